"""The engine's reading of generator expressions, generators, the names a
walrus assigns in a comprehension and the items of a comprehension with
nested for clauses (read through the calls they are passed to), against
the runtime: each name the program binds resolves to the class of the
value the interpreter gives it (a generator as the typing stub's
Generator, which stands for it)."""

import collections

import pytest

import versionneeds
from valueclasses import ProbeClasses, ProgramFixture, RuntimeClasses

versionneeds.nodelore()  # the scanner's analyzer

PROGRAM = '''\
import collections
import re

class Row:
    def __init__(self, name: str) -> None:
        self.name = name

def rows_of(names):
    for n in names:
        yield Row(n)
    return len(names)

class Shelf:
    def __init__(self, rows: list[Row]) -> None:
        self.rows = rows

def probe(xs: list[str], table: dict[str, Row], shelves: list[Shelf]):
    lazy = (x.upper() for x in xs)
    first = next(x.upper() for x in xs)
    chosen = next(r for r in table.values() if "a" in r.name)
    not_chosen = next((r for r in table.values() if r.name not in xs), None)
    biggest = max(len(x) for x in xs)
    listed = list(x.encode() for x in xs)
    listed_item = listed[0]
    counted = collections.Counter(x for x in xs)
    pairs = ((a, b) for a in xs for b in a)
    pair = next(pairs)
    pair_item = next(pairs)[1]
    joined = "-".join(x for x in xs)
    tupled = tuple(x.encode() for x in xs)
    made = rows_of(xs)
    made_item = next(made)
    found = [m for w in xs if (m := re.match("a", w))]
    lengths = [n := len(w) for w in xs]
    by_name = {r.name: r for s in shelves for r in s.rows}
    listed_row = list(by_name.values())[0]
    least_row = min(by_name.values(), key=lambda r: r.name)
    return locals()
'''

LEFT_OUT = {"xs", "table", "shelves"}


def runtime_classes():
    scope = {}
    exec(compile(PROGRAM, "<generators>", "exec"), scope)
    return RuntimeClasses(scope["probe"](["ab", "ca"], {"k": scope["Row"]("ax")},
                                         [scope["Shelf"]([scope["Row"]("b")])]))


program = ProgramFixture("generators", PROGRAM)


RUNTIME = runtime_classes()
# what a value's own class is not enough for: None beside the value where nothing is chosen
EITHER = {"not_chosen": {"Row", "NoneType"}, "m": {"Match", "NoneType"}}


@pytest.mark.parametrize("name", sorted(set(RUNTIME) - LEFT_OUT))
def test_a_generator_value_is_what_the_runtime_gives(program, name):
    engine, loc = program
    assert ProbeClasses(engine, loc, name) == EITHER.get(name, {RUNTIME[name]})


def test_a_counter_of_a_generator_counts_its_items(program):
    engine, loc = program
    assert collections.Counter(ProbeClasses(engine, loc, "counted.most_common()[0][0]")) == {"str": 1}
