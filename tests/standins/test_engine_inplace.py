"""What a name bound inside the line being written holds (a comprehension's
target, a walrus target in a comprehension, a lambda's parameter), against
the runtime: the expression before the cursor, as ExprInLine writes it, must
resolve to the class of the value the interpreter gives it there."""

import os

import pytest

import typedcompletions_positions as tp
import versionneeds
from valueclasses import ProgramFixture, ResolvedClasses

from pysource import inferenceengine as ie
from pysource._engine.inplace import ExprInLine, kMaxLineText

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)

PROGRAM = '''\
import re
from typing import Callable, TypeVar

T = TypeVar("T")
R = TypeVar("R")

class Shelf:
    def __init__(self, name: str, tags: list[str]) -> None:
        self.name = name
        self.tags = tags

def apply(value: T, f: Callable[[T], R]) -> R:
    return f(value)

def each(f: Callable[[Shelf, int], str]) -> None:
    f(Shelf("x", []), 1)

words: list[str] = ["ab", "cd"]
shelves: list[Shelf] = [Shelf("a", ["x", "y"])]
table: dict[str, Shelf] = {"k": shelves[0]}
PATTERN = re.compile(r"a")
'''

LINES = [
    "[w.$strip() for w in words]",
    "[t.$upper() for s in shelves for t in s.tags]",
    "[t for s in shelves for t in s.$tags]",             # a later clause's iterable sees the earlier targets
    "[s for s in shelves if s.$tags]",                   # ... and so does a condition
    "{k.$upper(): v for k, v in table.items()}",
    "{k: v.$name for k, v in table.items()}",
    "{t.$title() for s in shelves for t in s.tags}",
    "(w.$upper() for w in words)",
    "[(i, w.$upper()) for i, w in enumerate(words)]",
    "[m.$group(0) for w in words if (m := PATTERN.match(w))]",
    "[x.$bit_length() for x in [len(w) for w in words]]",  # an inner comprehension's item, read from outside
    "sorted(shelves, key=lambda s: s.$name)",
    "max(shelves, key=lambda s: len(s.$tags))",
    "list(map(lambda s: s.$name, shelves))",
    "list(filter(lambda w: w.$isalpha(), words))",
    "apply(shelves[0], lambda s: s.$name)",              # the callee's own type variables, bound by its arguments
    "[sorted(s.tags, key=lambda t: t.$lower()) for s in shelves]",  # a lambda's call reads the line's names
]


def marker(line):
    return tp.markers("#? " + line)[0]


def runtime_class(line):
    scope = {}
    exec(compile(PROGRAM, "<inplace>", "exec"), scope)
    seen = []
    scope[tp.kTake] = lambda value: seen.append(value) or value
    eval(tp.cursor_code(marker(line)), scope)
    return type(seen[0]).__name__


def written(line):
    """(the expression before the cursor, the line, the expression's offset)."""
    m = marker(line)
    start = tp._primary_start(m.expr, m.cursor - 1)
    return m.expr[start:m.cursor - 1], m.expr, start


program = ProgramFixture("inplace", PROGRAM)


def classes(engine, loc, text):
    return ResolvedClasses(engine, loc, "", text)


# where the engine follows no flow: the condition that assigns m lets no None through to the item
BESIDE_NONE = {"[m.$group(0) for w in words if (m := PATTERN.match(w))]"}


@pytest.mark.parametrize("line", LINES)
def test_a_name_the_line_binds_is_what_the_runtime_gives(program, line):
    engine, loc = program
    expr, text, at = written(line)
    value = ExprInLine(expr, text, at)
    assert value is not None
    want = {runtime_class(line)} | ({"NoneType"} if line in BESIDE_NONE else set())
    assert classes(engine, loc, value) == want


def test_each_lambda_parameter_has_its_place_in_the_callable():
    expr, text, at = written("each(lambda shelf, n: n.$bit_length())")
    assert "<lambda 1 of each(lambda)>" in ExprInLine(expr, text, at)


@pytest.mark.parametrize("line", [
    "[w for w in words] + words.$copy()",          # a name the comprehension does not hold
    "shelves.$copy()",
])
def test_a_name_bound_elsewhere_is_left_to_its_scope(line):
    assert ExprInLine(*written(line)) is None


def test_a_parameter_no_call_tells_of_holds_nothing(program):
    engine, loc = program
    for line in ["[(lambda w: w.$upper()) for w in words]",  # the lambda's w, not the comprehension's
                 "f = lambda w: w.$upper()"]:
        value = ExprInLine(*written(line))
        assert value is not None and not classes(engine, loc, value)


@pytest.mark.parametrize("args", [
    (None, "[w for w in words]", 0), ("w", 1, 0), ("w", "[w for w in words]", -1), ("w", "[w for w in words]", 99),
    ("w", "x" * (kMaxLineText + 1), 0), ("", "w", 0),
])
def test_what_is_no_line_reads_as_none(args):
    assert ExprInLine(*args) is None


def test_a_line_being_written_is_read_as_far_as_it_goes(program):
    engine, loc = program
    value = ExprInLine("w", "sorted([w.", 9)
    assert value is None  # (no comprehension yet)
    value = ExprInLine("s", "sorted(shelves, key=lambda s: s.", 30)
    assert classes(engine, loc, value) == {"Shelf"}


def test_the_engine_reads_a_place_s_line(tmp_path):
    path = tmp_path / "prog.py"
    text = "def f(words: list[str]):\n    [w.strip() for w in words]\n"
    path.write_text(text, encoding="utf-8")
    engine = ie.CInferenceEngine([str(tmp_path), STDLIB])
    engine.SetEditorText(str(path), text)
    place = engine.GetPlace(str(path), text.index("w.") + 2, engine.NewContext())
    assert place.tokens[-2:] == ("w", ".") and place.following[:2] == ("strip", "(")
    n = len(place.tokens)
    assert engine.ExprAtPlace(place, n - 2, n - 1) == "((words).__iter__().__next__())"
    assert engine.ExprAtPlace(place, 0, 1) is None  # ("[" is no name the line binds)


@pytest.mark.parametrize("place, start, end", [
    (None, 0, 1), (object(), 0, 1), ("[w for w in x]", 0, 1), (tp.Marker(1, "", "", True), 0, 1),
])
def test_what_is_no_place_reads_as_none(place, start, end):
    engine = ie.CInferenceEngine([STDLIB])
    assert engine.ExprAtPlace(place, start, end) is None


def test_a_place_s_tokens_are_checked(tmp_path):
    import collections
    fake = collections.namedtuple("Fake", "tokens positions following")
    engine = ie.CInferenceEngine([STDLIB])
    for place, start, end in [
        (fake(("[", "w", "."), ((0, 0), (0, 1)), ("for",)), 1, 2),        # fewer positions than tokens
        (fake(("[", 5, "."), ((0, 0), (0, 1), (0, 2)), ("for",)), 1, 2),   # a token that is no text
        (fake(("[", "w", "."), ((0, 0), (0, 1), None), ("for",)), 1, 2),   # a position that is none
        (fake(("[", "w", "."), ((0, 0), (0, 1), (0, 2)), ("for", 3)), 1, 2),
        (fake(("[", "w", "."), ((0, 0), (0, 1), (0, 2)), ("for",)), -1, 2),
        (fake(("[", "w", "."), ((0, 0), (0, 1), (0, 2)), ("for",)), 2, 1),
    ]:
        assert engine.ExprAtPlace(place, start, end) is None
    with pytest.raises((OverflowError, TypeError)):
        engine.ExprAtPlace(None, 2 ** 80, 1)
