"""The engine asks its special-cases dispatcher for every subscript, attribute
and call of an expression it resolves: what a real file's `Color.RED`,
`t[1:]` or `TypeVar(...)` resolves to comes from the handlers, with the
context's whole expression set while they run."""

import ast
import os
import pathlib
import textwrap

import pytest

from pysource import inferenceengine as ie
from pysource import quirkrules  # noqa: F401  (the engine's dispatcher is made from it)
from pysource import symbolinfo as si
from zelvobase import location

STDLIB = os.path.dirname(os.__file__)

SOURCE = """
import enum
import typing
from typing import Tuple, TypeVar

class Color(enum.Enum):
    RED = 1
    GREEN = "g"
    def shade(self):
        return 0
    class Inner:
        pass

class TypeVar2:
    pass

T = TypeVar("T", int, str)
B = typing.TypeVar("B", bound=int)
N = TypeVar2("N")
t: tuple[int, str, bytes]
v: Tuple[int, ...]
i = 0

def f(p: tuple[int, str]):
    return p
"""


class Lib:
    def __init__(self, root):
        root = pathlib.Path(root)
        (root / "m.py").write_text(textwrap.dedent(SOURCE), encoding="utf-8")
        self.loc = location.CreateFromUrl((root / "m.py").as_uri())
        self.engine = ie.CInferenceEngine([str(root), STDLIB])
        self.cache = self.engine._fLocCache

    def resolve(self, expr, ctx=None, scope=""):
        return self.engine.Resolve(si.FullyScopedName(self.loc, scope, expr), ctx or self.engine.NewContext())

    def texts(self, expr):
        return sorted(s.ibytes.decode() for s in self.resolve(expr))


@pytest.fixture(scope="module")
def lib(tmp_path_factory):
    return Lib(tmp_path_factory.mktemp("route"))


# (expression, the singles' info-byte texts); a tuple's subscripts as the
# tuple handler answers them, checked against Python's own tuples below.
ROUTED = [
    ("t[0]", [":Iint|0|"]),
    ("t[-1]", [":Ibytes|0|"]),
    ("t[1:]", [":Ituple|0|[str,bytes]"]),
    ("t[:]", [":Ituple|0|[int,str,bytes]"]),
    ("t[-5:10]", [":Ituple|0|[int,str,bytes]"]),
    ("t[i]", [":Iint|0|"]),            # i is 0 where the subscript is written
    ("t[3]", []),
    ("t[2:1]", []),
    ("t[::2]", []),
    ("t[0, 1]", []),                   # two subscripts: answered with nothing
    ("v[9]", [":Iint|0|"]),            # variable length: any index is the element
    ("v[1:]", [":Ituple|0|[int,...]"]),   # typing's Tuple read as the builtin tuple
    ("f(1)[0]", [":Iint|0|"]),         # f has no return hint: what it returns, its hinted p
    ("Color.shade", [":vshade|0| ('self' None None None)"]),  # a method is no value
    ("Color.Inner", [":cInner|0| (None None)"]),
]


@pytest.mark.parametrize("expr, want", ROUTED)
def test_trailers_reach_the_handlers(lib, expr, want):
    assert lib.texts(expr) == want


REAL = (1, "a", b"")


@pytest.mark.parametrize("sub", ["0", "1", "-1", "-3", "3", "-4", "1:", ":", ":2", "-2:", "1:-1", "2:1", "0:3"])
def test_tuple_subscripts_against_a_real_tuple(lib, sub):
    try:
        real = eval("t[%s]" % sub, {"t": REAL})  # the test's own literal subscripts only
    except IndexError:
        assert lib.texts("t[%s]" % sub) == []
        return
    if isinstance(real, tuple):
        want = [":Ituple|0|[%s]" % ",".join(type(x).__name__ for x in real)] if real else []
    else:
        want = [":I%s|0|" % type(real).__name__]
    assert lib.texts("t[%s]" % sub) == want


def test_an_enum_value_is_an_instance_of_its_literal_at_the_typing_module(lib):
    got = lib.resolve("Color.RED")
    single, = got
    assert single.loc == lib.cache.GetTypingLoc() and single.IsInstance()
    assert single.ibytes.startswith(b":ILiteral[") and single.ibytes.endswith(b"Color|0| RED]")
    # the name of the value, read in the class itself, is one of the class's attributes
    found = lib.engine.LookupName(si.FullyScopedName(lib.loc, "Color|0|", ".GREEN"), lib.engine.NewContext(), True)
    assert [(d.scope_name, d.name) for d, _, _ in found] == [("Color|0|", "GREEN")]


def test_a_leading_dot_name_in_a_class_scope_reads_the_class_and_its_bases(lib):
    ctx = lib.engine.NewContext()
    own = lib.engine.LookupName(si.FullyScopedName(lib.loc, "Color|0|", ".shade"), ctx, False)
    assert [(d.scope_name, d.name) for d, _, _ in own] == [("Color|0|", "shade")]
    inherited = lib.engine.LookupName(si.FullyScopedName(lib.loc, "Color|0|", ".name"), ctx, False)
    assert inherited and inherited[0][0].loc != lib.loc  # enum.Enum's property
    assert lib.engine.LookupName(si.FullyScopedName(lib.loc, "Color|0|", ".nothing_here"), ctx, True) == []
    # outside a class the scope alone is read
    module = lib.engine.LookupName(si.FullyScopedName(lib.loc, "f|0|", ".p"), ctx, False)
    assert [(d.scope_name, d.name) for d, _, _ in module] == [("f|0|", "p")]


def test_typing_typevar_is_accepted_where_it_resolves(lib):
    cls, = lib.resolve("typing.TypeVar")
    # from 3.12 on typing takes TypeVar from its compiled half, read from its stub
    assert cls.IsClass() and lib.cache.IsTypingLoc(cls.loc)
    support = lib.engine._fTypingGenericSupport
    for name in ("T", "B"):
        single, = lib.resolve(name)
        assert support.IsTypeVar(single, lib.engine.NewContext()), name
    text, = lib.texts("T")  # the name, then the constraints, each read where the call is written
    assert text.startswith(':ITypeVar|0|["T",') and text.count(",") == 2 and text.endswith(" str]")
    # a user class of that shape outside the typing module is called the ordinary way
    assert lib.texts("N") == [":ITypeVar2|0|"]


def test_the_whole_expression_is_set_while_the_handlers_run_and_restored(lib):
    seen = []

    class Watcher(quirkrules._CSingleSpecialCasedSupport):
        def ResolveGetItem(self, left, trailer, ctx):
            seen.append((ctx.fWholeExpr.name, ctx.fWholeExpr.scope_name, trailer))
            return None

    handlers = lib.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList
    watcher = Watcher(lib.engine, lib.engine._fTypingGenericSupport)
    handlers.append(watcher)  # the live list: the dispatcher asks it too
    try:
        ctx = lib.engine.NewContext()
        lib.resolve("t[i]", ctx, scope="f|0|")
        assert ctx.fWholeExpr is None
    finally:
        handlers.remove(watcher)
    # t's hint is a subscript too, read where it is written; the outer
    # subscript's whole expression is the one in place when it is asked
    assert seen == [("tuple[int, str, bytes]", "", "[int, str, bytes]"), ("t[i]", "f|0|", "[i]")]


def test_a_context_of_none_still_reaches_the_handlers(lib):
    got = lib.engine.Resolve(si.FullyScopedName(lib.loc, "", "t[1:]"), None)
    assert sorted(s.ibytes for s in got) == [b":Ituple|0|[str,bytes]"]


# --- the engine's road to the dispatcher -------------------------------------------------------

def test_the_road_checks_its_arguments(lib):
    d = lib.engine._fSpecialCasedTypesSupport
    ctx = lib.engine.NewContext()
    bad = [
        ((object(), 0, set(), "[0]", ctx), TypeError),
        ((lib.engine, 0, set(), "[0]", ctx), TypeError),
        ((d, 3, set(), "[0]", ctx), ValueError),
        ((d, -1, set(), "[0]", ctx), ValueError),
        ((d, 0, [], "[0]", ctx), TypeError),
        ((d, 0, set(), b"[0]", ctx), TypeError),
        ((d, 0, set(), "[0]", 5), TypeError),
        ((d, "0", set(), "[0]", ctx), TypeError),
    ]
    for args, error in bad:
        with pytest.raises(error):
            ie._SpecialCasesResolve(*args)


def test_an_empty_set_reaches_every_handler_and_nothing_answers(lib):
    d = lib.engine._fSpecialCasedTypesSupport
    ctx = lib.engine.NewContext()
    ctx.fWholeExpr = si.FullyScopedName(lib.loc, "", "x")
    for which, trailer in enumerate(["[0]", ".x", "()"]):
        assert ie._SpecialCasesResolve(d, which, set(), trailer, ctx) is None


# --- dataclasses are no special case ------------------------------------------------------------

DATACLASS_FILES = ["pstats.py", "test/libregrtest/runtests.py", "test/libregrtest/result.py", "test/test_pprint.py"]


def dataclasses_of(path):
    """(class name, field names) of the module-level @dataclass classes of a file."""
    tree = ast.parse(pathlib.Path(path).read_bytes())
    for node in tree.body:
        if not isinstance(node, ast.ClassDef):
            continue
        decorators = [d.func if isinstance(d, ast.Call) else d for d in node.decorator_list]
        if any(ast.unparse(d) in ("dataclass", "dataclasses.dataclass") for d in decorators):
            yield node.name, [n.target.id for n in node.body
                              if isinstance(n, ast.AnnAssign) and isinstance(n.target, ast.Name)]


@pytest.mark.parametrize("rel", DATACLASS_FILES)
def test_the_stdlib_dataclasses_get_no_answer(rel):
    path = os.path.join(STDLIB, rel)
    classes = list(dataclasses_of(path))
    assert classes
    engine = ie.CInferenceEngine([os.path.dirname(path), STDLIB])
    d = engine._fSpecialCasedTypesSupport
    loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
    for name, fields in classes:
        ctx = engine.NewContext()
        singles = engine.Resolve(si.FullyScopedName(loc, "", name), ctx)
        singles |= engine.Resolve(si.FullyScopedName(loc, "", name + "()"), ctx)
        assert any(s.IsClass() for s in singles) and any(s.IsInstance() for s in singles), name
        trailers = [(1, "." + f) for f in fields] + [(0, "[0]"), (0, "[1:]"), (2, "()")]
        for which, trailer in trailers:
            left = set(singles)
            ctx.fWholeExpr = si.FullyScopedName(loc, "", name + trailer)
            assert ie._SpecialCasesResolve(d, which, left, trailer, ctx) is None, (name, trailer)
            assert left == singles, (name, trailer)

