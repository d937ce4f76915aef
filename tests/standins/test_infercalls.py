"""pysource.infercalls: def infos, builtin method decorators (checked against
inspect.getattr_static of the running interpreter), overloads and how call
texts bind to them, over files read with the analyzer (typingfake's engine)."""

import inspect

import pytest

import versionneeds

from pysource import infercalls as ic, symbolinfo as si

versionneeds.nodelore()
from typingfake import FakeEngine  # noqa: E402 (needs nodelore)

SOURCE = '''
import functools
from typing import overload
class C:
    def plain(self, a, /, b, *args, c=1, **kw): pass
    @staticmethod
    def stat(x): pass
    @classmethod
    def klass(cls, y: int = 2): pass
    @property
    def prop(self): pass
    @classmethod
    @functools.cache
    def outer_classmethod(cls): pass
    @functools.cache
    def wrapped(self): pass
    def __new__(cls): pass
    def __init_subclass__(cls): pass
    def __class_getitem__(cls, item): pass
    @overload
    def over(self, x: int) -> int: pass
    @overload
    def over(self, x: str, y: str) -> str: pass
    def over(self, x, y=None): pass
class staticmethod_shadow:
    pass
'''


@pytest.fixture(scope="module")
def engine():
    return FakeEngine({"m": SOURCE})


def method(engine, name, index=0):
    found = engine._fTypingGenericSupport._FindAllClsOrDefSingles(engine.locs["m"], "C|0|.%s|%d|" % (name, index),
                                                                  si.kMethodKind, None)
    assert len(found) == 1, name
    return found[0]


def test_builtin_decorators_match_getattr_static(engine):
    ns = {}
    exec(compile(SOURCE, "<fixture>", "exec"), ns)  # the fixture is the test's own text
    support = engine._fCallableSupport
    for name in ["plain", "stat", "klass", "prop", "outer_classmethod", "wrapped", "__new__", "__init_subclass__",
                 "__class_getitem__"]:
        obj = inspect.getattr_static(ns["C"], name)
        expected = next((d for d in ("staticmethod", "classmethod", "property") if type(obj).__name__ == d), None)
        assert support.GetBuiltinMethodDecorator(method(engine, name), None) == expected, name
    assert support.GetBuiltinMethodDecorator(None, None) is None
    assert support.GetBuiltinMethodDecorator(si.CreateSingleResolvedForClass(engine.locs["m"], "C|0|"), None) is None


def test_a_shadowed_builtin_decorator_is_none():
    engine = FakeEngine({"s": "class property: pass\nclass C:\n    @property\n    def p(self): pass\n"})
    found = engine._fTypingGenericSupport._FindAllClsOrDefSingles(engine.locs["s"], "C|0|.p|0|", si.kMethodKind,
                                                                  None)
    assert engine._fCallableSupport.GetBuiltinMethodDecorator(found[0], None) is None


def test_def_infos_under_the_stub_conventions():
    text = "def f(__a, b, __c__): pass\n"
    engine = FakeEngine({"q": text, "q_stub": text}, stubs={"q": "q_stub"})
    for loc, expected in [("q", [False, False, False]), ("q_stub", [True, False, False])]:
        found = engine._fTypingGenericSupport._FindAllClsOrDefSingles(engine.locs[loc], "f|0|", si.kFunctionKind,
                                                                      None)
        single = next(s for s in found if s.loc == engine.locs[loc])
        info = engine._fCallableSupport.GetUnpackedDefInfo(single)
        named = [a for a in info.arg_info_list if a.name is not None]
        assert [a.positional_only for a in named] == expected, loc


def test_overloads_in_the_order_written(engine):
    group = engine._fCallableSupport.GetOverloads(method(engine, "over", 1), None)
    assert group.fScopeName == "C|0|.over|1|"
    assert [o.fSingle.GetDefinedScopeName() for o in group.fOverloads] == \
        ["C|0|.over|0|", "C|0|.over|1|", "C|0|.over|2|"]
    first = group.fOverloads[0]
    assert [d.fArg.name for d in first.fArgData] == ["self", "x"]
    hint = first.fArgData[1].fHint
    assert (hint.fText, hint.AsFullyScoped().name, hint.AsFullyScoped().type_hint) == ("int", "int", True)
    assert first.fReturnHint.fText == "int"


@pytest.mark.parametrize("name, trailer, expected", [
    ("over", "(1)", [{"x": "1"}, {"x": "1"}]),
    ("over", "(1, 'a')", [{"x": "1", "y": "'a'"}, {"x": "1", "y": "'a'"}]),
    ("over", "(y='a', x=1)", [{"x": "1", "y": "'a'"}, {"x": "1", "y": "'a'"}]),
    ("over", "(1, 2, 3)", []),
    ("over", "(z=1)", []),
    ("plain", "(1, 2, 3, 4, c=5, d=6)", [{"a": "1", "b": "2", "args": "(3, 4)", "c": "5"}]),
    ("plain", "(a=1, b=2)", []),                 # a is positional-only
    ("plain", "(1, b=(2, x == 3))", [{"a": "1", "b": "(2, x == 3)"}]),
    ("plain", "(*xs)", [{}]),                    # starred: nothing is known to be missing
    ("stat", "(1)", []),                          # a static method's first argument is not self
    ("klass", "()", [{}]),
])
def test_calls_bind_by_position_and_keyword(engine, name, trailer, expected):
    single = method(engine, name)
    matches = engine._fCallableSupport.MatchCall(single, trailer, None)
    assert [m.fBound for m in matches] == expected
    for m in matches:
        for param, text in m.fBound.items():
            assert m.GetBoundText(param) == text
        assert m.GetBoundText("nope") is None


def test_type_hints_of_self(engine):
    support, loc = engine._fCallableSupport, engine.locs["m"]
    cls = si.Scope(loc, "C|0|")
    assert support._GetTypeHintForScope(si.Scope(loc, "C|0|()"), cls) == "C"
    assert support._GetTypeHintForScope(cls, cls) == "type[C]"
    assert support._GetTypeHintForScope(None, None) is None
    with pytest.raises(TypeError):
        support._GetTypeHintForScope("C", cls)


def test_records_and_bad_arguments(engine):
    data = ic._CCallableMatchData(["1", "k=2", "**kw"])
    assert (data.fPositional, data.fKeywords, data.fStarred) == (("1",), {"k": "2"}, True)
    with pytest.raises(TypeError):
        ic._CCallableMatchData([1])
    with pytest.raises(TypeError):
        data.MatchOverload(None)
    with pytest.raises(TypeError):
        engine._fCallableSupport.GetUnpackedDefInfo("f")
    assert engine._fCallableSupport.MatchCall(None, "()", None) == []
    assert ic._CHintInfo(None, None).AsFullyScoped() is None


def test_property_accessors_are_the_property_again():
    text = ("class C:\n    @property\n    def x(self): pass\n    @x.setter\n    def x(self, v): pass\n"
            "    @y.setter\n    def z(self, v): pass\n")
    engine = FakeEngine({"a": text})
    find = engine._fTypingGenericSupport._FindAllClsOrDefSingles
    loc = engine.locs["a"]
    got = [engine._fCallableSupport.GetBuiltinMethodDecorator(find(loc, name, si.kMethodKind, None)[0], None)
           for name in ("C|0|.x|0|", "C|0|.x|1|", "C|0|.z|0|")]
    assert got == ["property", "property", None]
