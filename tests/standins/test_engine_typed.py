"""The engine's reading of typed code: what a call, an attribute, a
subscript, a loop, a with statement or an alias gives is what the hints of
the definitions say (stubs of our own stand for a library's)."""

import os
import textwrap

import pytest

import versionneeds

from pysource import inferenceengine as ie, symbolinfo as si
from pysource._engine import entries

versionneeds.nodelore()  # the scanner's analyzer

STDLIB = os.path.dirname(os.__file__)

LIB = '''\
from typing import Generic, Iterator, Self, TypeVar, overload

T = TypeVar("T")
K = TypeVar("K")
N = TypeVar("N", int, float)

class Item:
    def name(self) -> str: ...

class Box(Generic[T]):
    def __init__(self, v: T) -> None: ...
    def get(self) -> T: ...
    def all(self) -> list[T]: ...
    def me(self) -> Self: ...
    @classmethod
    def make(cls) -> Self: ...
    @property
    def label(self) -> bytes: ...
    def __iter__(self) -> Iterator[T]: ...
    def __getitem__(self, i: int) -> T: ...
    def __enter__(self) -> T: ...

class StrBox(Box[str]):
    def extra(self) -> int: ...

class Wrap(Generic[T]):
    def __new__(cls, v: T) -> "Wrap[T]": ...
    def get(self) -> T: ...

def first(xs: list[T]) -> T: ...
def same(x: T) -> T: ...
def made(cls: type[T]) -> T: ...
def number(x: N) -> N: ...
def pair() -> tuple[int, Item]: ...
@overload
def ov(x: int) -> int: ...
@overload
def ov(x: str, y: int) -> str: ...
@overload  # type: ignore[misc]
def by_type(x: int) -> int: ...
@overload
def by_type(x: str) -> str: ...
'''

PROG = '''\
import contextlib
from typing import Callable, Dict, Iterator, TypeAlias
from lib import Box, Item, StrBox, Wrap, first, same, made, number, pair, ov, by_type

class Local:
    def hello(self) -> str: ...

class New[U]:
    def get(self) -> U: ...

@contextlib.contextmanager
def opened() -> Iterator[Local]:
    yield Local()

type Items = list[Item]
type Table[V] = dict[str, V]
Handler: TypeAlias = Callable[[str], Local]

def plain():
    return Local()

def gen():
    yield Local()

def pairs():
    yield 1, Local()

def f(flag: bool, box: Box[Local], items: Items, table: Table[Local], n: int = None, handler: Handler = None,
      users: Dict[str, Local] = None, *rest: Item, **named: Local):
    a, b = pair()
    either = Local() if flag else Item()
    for x in box:
        pass
    for ch in "abc":
        pass
    with box as inside:
        pass
    with opened() as res:
        pass
    built = Box(Local())
    listed = [box.get()]
    for p, q in pairs():
        pass
'''

# (expression read in f, what it resolves to: (kind, class scope name, file))
CASES = [
    ("box.get()", [("I", "Local|0|", "prog.py")]),          # a type variable the subscript binds
    ("box.me()", [("I", "Box|0|[Local]", "lib.pyi")]),     # Self: the value it is called on
    ("StrBox.make()", [("I", "StrBox|0|", "lib.pyi")]),     # Self of a class method, the subclass
    ("StrBox(1).get()", [("I", "str|0|", "builtins.pyi")]),  # a base specialised in the class statement
    ("box.label", [("I", "bytes|0|", "builtins.pyi")]),     # a property: its getter's hint
    ("box[0]", [("I", "Local|0|", "prog.py")]),             # __getitem__
    ("inside", [("I", "Local|0|", "prog.py")]),             # __enter__
    ("res", [("I", "Local|0|", "prog.py")]),                # a @contextmanager's yield type
    ("same(Local())", [("I", "Local|0|", "prog.py")]),
    ("made(Local)", [("I", "Local|0|", "prog.py")]),        # type[T]
    ("number(1)", [("l", "", "builtins.pyi")]),             # the argument's own value
    ("b", [("I", "Item|0|", "lib.pyi")]),                   # unpacking by tuple position
    ("a", [("I", "int|0|", "builtins.pyi")]),
    ("pair()[1]", [("I", "Item|0|", "lib.pyi")]),
    ("ov(1)", [("I", "int|0|", "builtins.pyi")]),           # the overload whose parameters fit
    ("ov('a', 2)", [("I", "str|0|", "builtins.pyi")]),
    ("by_type(1)", [("I", "int|0|", "builtins.pyi")]),      # of overloads of one arity, the argument's type's
    ("by_type('a')", [("I", "str|0|", "builtins.pyi")]),    # (a comment after a decorator is none of it)
    ("either", [("I", "Item|0|", "lib.pyi"), ("I", "Local|0|", "prog.py")]),  # either branch
    ("box.get() or Item()", [("I", "Item|0|", "lib.pyi"), ("I", "Local|0|", "prog.py")]),
    ("(box.get()) or (Item())", [("I", "Item|0|", "lib.pyi"), ("I", "Local|0|", "prog.py")]),  # bracketed operands
    ("(box)[0]", [("I", "Local|0|", "prog.py")]),           # ... with no operator between them
    ("not box", [("l", "", "builtins.pyi")]),               # a bool
    ("New[Local]().get()", [("I", "Local|0|", "prog.py")]),  # declared type parameters
    ("built.get()", [("I", "Local|0|", "prog.py")]),        # a generic class made from its __init__'s arguments
    ("n", [("I", "int|0|", "builtins.pyi")]),              # the annotation, not the default
    ("handler('a')", [("I", "Local|0|", "prog.py")]),      # a Callable alias: what its call gives
    ("Wrap(Local()).get()", [("I", "Local|0|", "prog.py")]),  # what the class's own __new__ says it makes
    ("plain()", [("I", "Local|0|", "prog.py")]),            # no return hint: what the def returns
    ("rest[0]", [("I", "Item|0|", "lib.pyi")]),             # *args: a tuple of what its annotation names
    ("type(box.get())", [("c", "Local|0|", "prog.py")]),    # type(x): the class of x
]

# what needs the standard library's stubs (list's, dict's and Iterator's methods say what they give)
STUBBED_CASES = [
    ("box.all()[0]", [("I", "Local|0|", "prog.py")]),       # a type variable inside another class's subscript
    ("x", [("I", "Local|0|", "prog.py")]),                  # __iter__ / __next__
    ("first(['a'])", [("I", "str|0|", "builtins.pyi")]),    # a def's type variable from what iterating gives
    ("items[0]", [("I", "Item|0|", "lib.pyi")]),            # a type statement's value
    ("table['k']", [("I", "Local|0|", "prog.py")]),         # ... with its parameters bound
    ("ch", [("I", "str|0|", "builtins.pyi")]),              # a loop over a literal
    ("users['k']", [("I", "Local|0|", "prog.py")]),         # typing's alias of dict
    ("named['k']", [("I", "Local|0|", "prog.py")]),         # **kwargs: a dict of what its annotation names
    ("gen().__next__()", [("I", "Local|0|", "prog.py")]),   # a generator: an iterator of what it yields
    ("q", [("I", "Local|0|", "prog.py")]),                  # ... a tuple's items read where it is yielded
    ("listed[0]", [("I", "Local|0|", "prog.py")]),          # a display's items read where it is written
    ("[Item(), box.get()][1]", [("I", "Local|0|", "prog.py")]),  # ... by position, where nothing is added
    ("next(iter(listed))", [("I", "Local|0|", "prog.py")]),  # protocols' type variables through the arguments
]


@pytest.fixture(scope="module")
def engine(tmp_path_factory):
    root = tmp_path_factory.mktemp("typed")
    (root / "lib.pyi").write_text(LIB, encoding="utf-8")
    (root / "prog.py").write_text(PROG, encoding="utf-8")
    return ie.CInferenceEngine([str(root), STDLIB])


def described(singles):
    """(kind, class scope name, file name) of each single, sorted; a
    subscript term read in another module is shown by its text alone."""
    out = []
    for s in singles:
        name = s.GetDefinedScopeName() if s.IsClass() else "" if s.IsLiteral() else s.GetClassNameOfInstance()
        out.append((chr(s.kind), entries.Unplaced(name), os.path.basename(str(s.loc))))
    return sorted(out)


def resolve(engine, text):
    loc = engine.GetLocForNameInImportNamespace("prog", None)
    return engine.Resolve(si.FullyScopedName(loc, "f|0|", text), engine.NewContext())


@pytest.mark.parametrize("text, want", CASES)
def test_typed_values(engine, text, want):
    assert described(resolve(engine, text)) == sorted(want)


@pytest.mark.parametrize("text, want", STUBBED_CASES)
def test_typed_values_through_the_standard_library(engine, text, want):
    if not resolve(engine, "[''].pop()"):
        pytest.skip("the builtins' stub says nothing of what list's methods give")
    assert described(resolve(engine, text)) == sorted(want)


@pytest.mark.xfail(strict=True, reason="the engine writes its typed literals without the place of their class "
                                       "(the builtins), so the symbol information gives them no class scope")
@pytest.mark.parametrize("text, cls", [("'a'", "str|0|"), ("[1]", "list|0|"), ("n or 2", "int|0|")])
def test_a_literal_has_its_class_among_the_builtins(engine, text, cls):
    literals = [s for s in resolve(engine, text) if s.IsLiteral()]
    assert literals and all(s.GetClassScope() == si.Scope(engine._fLocCache.GetBuiltinLoc(), cls) for s in literals)


@pytest.mark.parametrize("arg, values, want", [
    ("lambda pair: pair[0]", ["(xs)"], "xs[0]"),
    ("lambda p: p.p + q", ["v"], "v.p + q"),  # (an attribute of the same name, a free name: kept)
    ("lambda a, b: a * b", ["x", "y"], "x * y"),
    ("lambda: 1", [], "1"),
    ("lambda p: p", [None], None),  # a parameter whose value is not known
    ("lambda p=1: p", ["v"], None),
    ("lambda *ps: ps", ["v"], None),
    ("lambda p: [p for p in p]", ["v"], None),  # (a body that binds names of its own)
    ("lambda p: p", ["v", "w"], None),
    ("lambda p: (", ["v"], None),
])
def test_a_lambda_body_reads_its_parameters_values(arg, values, want):
    from pysource._engine.arguments import _LambdaBody
    assert _LambdaBody(arg, values) == want
