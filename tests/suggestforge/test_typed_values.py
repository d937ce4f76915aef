"""Attribute completions of typed values against the runtime: each small
program runs here, and the public names of dir() of the completed
expression must all be offered, with none of the names only its class
object has (a value annotated List[C] is a list, not the class list); the
domain words of literal and instance names."""

import textwrap

import pytest

import zelvocompletion as zc

CLASS_WITH_A_MAKER = """\
class C:
    def meth(self): pass
    @classmethod
    def make(cls): return cls()
"""

# name: (program, the completed expression as the program ends with it, the
# runtime value of that expression, evaluated after the program has run)
PROGRAMS = {
    "named_tuple_field": ("""
        from typing import NamedTuple
        class P(NamedTuple):
            x: float
            y: int
        p = P(1.0, 2)
        """, "p.x", "p.x"),
    "collections_namedtuple_field": ("""
        import collections
        Pair = collections.namedtuple("Pair", ["left", "right"])
        pair = Pair(1, "x")
        """, "pair.right", "pair.right"),  # what the call passed
    "enum_member": ("""
        import enum
        class Color(enum.Enum):
            RED = 1
            def describe(self): return self.name
        """, "Color.RED", "Color.RED"),
    "literal_form": ("""
        from typing import Literal
        def f(mode: Literal["r", "w"]):
        """, "    mode", "'r'"),
    "str_literal": ("""
        q = "abc"
        """, "q", "q"),
    "list_of_user_class": ("""
        from typing import List
        class C:
            def meth(self): pass
        def f(v: List[C]):
        """, "    v", "[C()]"),
    "typing_type_of_user_class": ("from typing import Type\n" + CLASS_WITH_A_MAKER + "def f(t: Type[C]):\n",
                                  "    t", "C"),
    "bound_type_variable_result": ("""
        from typing import TypeVar
        class Base:
            def hello(self): pass
        B = TypeVar("B", bound=Base)
        def make() -> B: return Base()
        """, "make()", "make()"),  # a type variable bound to nothing stands for its bound
    "builtin_type_of_user_class": (CLASS_WITH_A_MAKER + "def f(t: type[C]):\n", "    t", "C"),
}


def runtime_names(source, value):
    scope = {}
    exec(compile(source + "    pass\n" if source.rstrip().endswith(":") else source, "<typed>", "exec"), scope)
    got = eval(value, scope)
    return {n for n in dir(got) if not n.startswith("_")}, isinstance(got, type)


def offered(tmp_path, source, expr):
    path = tmp_path / "prog.py"
    text = source + expr + ".\n"
    path.write_text(text)
    lines = text.splitlines()
    return dict(zc.GetCompletionNames(str(path), len(lines), len(lines[-1]), text))


@pytest.mark.parametrize("name", sorted(PROGRAMS))
def test_typed_values_offer_the_runtime_names(tmp_path, name):
    source, expr, value = PROGRAMS[name]
    source = textwrap.dedent(source)
    want, is_class = runtime_names(source, value)
    got = offered(tmp_path, source, expr)
    assert want <= set(got), sorted(want - set(got))
    if not is_class:
        assert "mro" not in got  # a value offers no names of its class object


def test_a_literal_offers_its_class_names_as_its_own(tmp_path):
    got = offered(tmp_path, 'q = "abc"\n', "q")
    assert "inherited" not in got["upper"] and "method" in got["upper"]
    assert "inherited" in got["__class__"]  # from object


def test_instance_attributes_are_told_apart_from_class_names(tmp_path):
    source = textwrap.dedent("""
        class C:
            k = 2
            def __init__(self):
                self.xyz = 1
        c = C()
        """)
    got = offered(tmp_path, source, "c")
    assert "instance-attribute" in got["xyz"] and "class" not in got["xyz"]
    assert "instance-attribute" not in got["k"] and "class" in got["k"]


def test_a_parameter_of_a_bound_type_variable_offers_the_bounds_names(tmp_path):
    source = textwrap.dedent("""
        from typing import TypeVar
        class Base:
            def hello(self): pass
        B = TypeVar("B", bound=Base)
        def f(x: B):
        """)
    assert "hello" in offered(tmp_path, source, "    x")


def test_the_items_of_a_list_of_classes_are_classes(tmp_path):
    source = "from typing import List, Type\n" + CLASS_WITH_A_MAKER + "def f(c: List[Type[C]]):\n"
    got = offered(tmp_path, source, "    c[0]")
    assert {"make", "meth", "mro"} <= set(got)  # the class object's names, its metaclass's among them


# (program, completed expression, a name its value's class has)
SPECIAL_ATTRIBUTES = [("import os\n", "os.__name__", "upper"), ("import os\n", "os.__dict__", "keys"),
                      ("def h(): pass\n", "h.__name__", "upper"), ("class K: pass\n", "K.__name__", "upper")]


@pytest.mark.parametrize("source, expr, name", SPECIAL_ATTRIBUTES, ids=[c[1] for c in SPECIAL_ATTRIBUTES])
def test_attributes_that_the_objects_type_defines_have_their_values(tmp_path, source, expr, name):
    assert name in offered(tmp_path, source, expr)


WRITTEN = """\
import dataclasses
import re

@dataclasses.dataclass
class Item:
    sku: str
    price: float

def main(words: list[str], items: list[Item], counts: dict[str, int]):
"""

# (the line being written in main, the cursor at "$", the runtime value of the name before the cursor's dot)
IN_THE_LINE = {
    "comprehension_target": ("[w.$strip() for w in words]", "words[0]"),
    "later_clause": ("[c for w in words for c in w.$split()]", "words[0]"),
    "lambda_passed_to_a_call": ("sorted(items, key=lambda it: it.$price)", "items[0]"),
    "line_still_being_written": ("sorted(items, key=lambda it: it.$", "items[0]"),
    "dict_comprehension_key": ("{k.$upper(): n for k, n in counts.items()}", "list(counts)[0]"),
    "set_comprehension_value": ("{n.$bit_length() for k, n in counts.items()}", "list(counts.values())[0]"),
    "walrus_in_a_condition": ("[m.$group() for w in words if (m := re.match('a', w))]", "re.match('a', 'a b')"),
}


@pytest.mark.parametrize("name", sorted(IN_THE_LINE))
def test_a_name_the_line_being_written_binds_offers_the_runtime_names(tmp_path, name):
    line, value = IN_THE_LINE[name]
    scope = {}
    exec(compile(WRITTEN + "    pass\n", "<typed>", "exec"), scope)
    got = eval(value, scope, {"words": ["a b"], "items": [scope["Item"]("x", 1.0)], "counts": {"a": 1}})
    want = {n for n in dir(got) if not n.startswith("_")}
    path = tmp_path / "prog.py"
    text = WRITTEN + "    " + line.replace("$", "") + "\n"
    path.write_text(text)
    column = len("    ") + line.index("$")
    offered = dict(zc.GetCompletionNames(str(path), len(text.splitlines()), column, text))
    assert want <= set(offered), sorted(want - set(offered))
    assert "mro" not in offered
