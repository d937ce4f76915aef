"""The engine's reading of what a case pattern captures, against the
runtime: each capture is resolved where its case's body reads it, and the
class it resolves to must be the class of the value the interpreter binds
when the match runs over a subject of the annotated type."""

import dataclasses
import os
import textwrap

import pytest

import versionneeds
from valueclasses import ProbeClasses

from pysource import inferenceengine as ie

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)

CLASSES = '''\
import dataclasses
from typing import Generic, NamedTuple, TypedDict, TypeVar

T = TypeVar("T")

@dataclasses.dataclass
class Point:
    x: float
    y: int
    def norm(self) -> float: return abs(self.x) + abs(self.y)

@dataclasses.dataclass
class Tagged(Point):
    tag: str = ""

@dataclasses.dataclass
class Keyed:
    size: int
    _: dataclasses.KW_ONLY
    label: str = ""

class Circle:
    __match_args__ = ("center", "radius")
    def __init__(self, center: Point, radius: float) -> None:
        self.center = center
        self.radius = radius

class Pair(NamedTuple):
    left: str
    right: bytes

@dataclasses.dataclass
class Box(Generic[T]):
    item: T

class Order(TypedDict):
    ident: int
    who: str
'''


@dataclasses.dataclass
class Case:
    hint: str       # the subject's annotation
    pattern: str    # the case pattern
    subject: str    # a subject the pattern matches, as the runtime makes it
    capture: str    # the name whose value is compared
    either: bool = False  # the pattern's alternatives: the runtime's class is one of ours


CASES = {
    "class_keyword": Case("Point | Circle", "Point(x=px)", "Point(1.5, 2)", "px"),
    "class_positional_dataclass": Case("Point | Circle", "Point(_, py)", "Point(1.5, 2)", "py"),
    "class_positional_match_args": Case("Point | Circle", "Circle(c, r)", "Circle(Point(0, 0), 2.0)", "r"),
    "class_positional_through_bases": Case("Tagged", "Tagged(_, _, t)", "Tagged(1.0, 2, 'a')", "t"),
    "class_positional_before_kw_only": Case("Keyed", "Keyed(n)", "Keyed(3, label='x')", "n"),
    "class_positional_named_tuple": Case("Pair", "Pair(_, r)", "Pair('a', b'b')", "r"),
    "class_narrows_the_subject": Case("Point | Circle", "Circle() as shape", "Circle(Point(0, 0), 2.0)", "shape"),
    "class_keeps_a_subclass": Case("Tagged | Circle", "Point() as p", "Tagged(1.0, 2)", "p"),
    "class_of_a_base_subject": Case("Point", "Tagged() as t", "Tagged(1.0, 2)", "t"),
    "class_generic_keeps_its_subscript": Case("Box[Point]", "Box(item=inner)", "Box(Point(1.0, 2))", "inner"),
    "builtin_matches_itself": Case("int | str", "str(s)", "'abc'", "s"),
    "builtin_subclass_is_kept": Case("bool | str", "int(n)", "True", "n"),
    "builtin_as": Case("int | bytes", "bytes() as b", "b'x'", "b"),
    "nested_class": Case("Circle", "Circle(center=Point(x=cx))", "Circle(Point(0.5, 0), 2.0)", "cx"),
    "sequence_item": Case("list[Point]", "[first, *_]", "[Point(1.0, 2)]", "first"),
    "sequence_last_after_star": Case("list[Point]", "[_, *_, last]", "[Point(1.0, 2), Point(0, 0)]", "last"),
    "sequence_star_is_a_list": Case("tuple[int, ...]", "(_, *rest)", "(1, 2, 3)", "rest"),
    "sequence_of_a_tuple_by_position": Case("tuple[str, Point]", "(_, p)", "('a', Point(1.0, 2))", "p"),
    "sequence_open_at_the_top": Case("tuple[str, Point]", "name, _", "('a', Point(1.0, 2))", "name"),
    "sequence_leaves_strings_out": Case("str | list[Point]", "[only]", "[Point(1.0, 2)]", "only"),
    "sequence_nested_class": Case("list[Point]", "[Point(y=y0), *_]", "[Point(1.0, 2)]", "y0"),
    "mapping_value": Case("dict[str, Point]", "{'a': found}", "{'a': Point(1.0, 2)}", "found"),
    "mapping_rest_is_a_dict": Case("dict[str, int]", "{'a': _, **others}", "{'a': 1, 'b': 2}", "others"),
    "mapping_typed_dict_key": Case("Order", "{'who': who}", "Order(ident=1, who='me')", "who"),
    "mapping_class_of_any_value": Case("dict[str, object]", "{'n': int(n)}", "{'n': 3}", "n"),
    "literal_alternatives_as": Case("str", "'get' | 'put' as verb", "'put'", "verb"),
    "class_alternatives_as": Case("int | str | Point", "(int() | str()) as scalar", "'a'", "scalar", either=True),
    "capture_of_the_whole": Case("Point", "whole", "Point(1.0, 2)", "whole"),
    "value_pattern_as": Case("float", "1.5 | -2.0 as f", "1.5", "f", either=True),
}


def program(case):
    return CLASSES + textwrap.dedent('''
        def probe(subject: {hint}):
            match subject:
                case {pattern}:
                    return {capture}
        ''').format(hint=case.hint, pattern=case.pattern, capture=case.capture)


def runtime_class(case):
    scope = {}
    exec(compile(program(case), "<captures>", "exec"), scope)
    value = scope["probe"](eval(case.subject, scope))
    return type(value).__name__


@pytest.mark.parametrize("name", sorted(CASES))
def test_a_capture_is_what_its_pattern_matches(tmp_path, name):
    case = CASES[name]
    (tmp_path / "prog.py").write_text(program(case), encoding="utf-8")
    engine = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    want = runtime_class(case)
    got = ProbeClasses(engine, loc, case.capture)
    if case.either:
        assert want in got, got
    else:
        assert got == {want}


NESTED = '''\
def probe(outer: list[int], inner: dict[str, bytes]):
    match outer:
        case [first, *_]:
            match inner:
                case {"k": value}:
                    pass
        case _:
            pass
'''


def test_a_case_reads_the_subject_of_its_own_match(tmp_path):
    (tmp_path / "prog.py").write_text(NESTED, encoding="utf-8")
    engine = ie.CInferenceEngine([str(tmp_path), STDLIB])
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    assert ProbeClasses(engine, loc, "first") == {"int"}
    assert ProbeClasses(engine, loc, "value") == {"bytes"}


def test_a_capture_follows_an_edited_subject(tmp_path):
    import zelvocompletion as zc
    path = tmp_path / "prog.py"
    before = "def probe(a: list[int], b: list[str]):\n    match a:\n        case [x]:\n            x.\n"
    path.write_text(before, encoding="utf-8")
    got = dict(zc.GetCompletionNames(str(path), 4, 14, before))
    assert "bit_length" in got and "upper" not in got
    after = before.replace("match a:", "match b:")  # (the case line is the same line, kept from the last scan)
    got = dict(zc.GetCompletionNames(str(path), 4, 14, after))
    assert "upper" in got and "bit_length" not in got
