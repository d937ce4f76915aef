"""The base names of one class definition as its info bytes keep them,
against ast's bases and keywords as written, and the immediate base list
built from them: keywords left out (an "=" inside an expression is no
keyword), the builtin object base settled, resolved bases merged."""

import ast
import os
import sys

import pytest

from basefixture import Lib, requires

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "check"))
from detailscheck import tokens  # noqa: E402

# Class statements whose base lists ast reads as written; the names must be
# those texts, token for token.
STATEMENTS = [
    "class C: pass",
    "class C(): pass",
    "class C(A): pass",
    "class C(A, B,): pass",
    "class C(\n    A,\n    B  # why\n): pass",
    "class C((A)): pass",
    "class C((A), (B)): pass",
    "class C(A, metaclass=M): pass",
    "class C(A, metaclass = M, **kw): pass",
    "class C(*bases): pass",
    "class C(Annotated[int, 'a=b']): pass",
    "class C(X if sys.byteorder == 'little' else Y): pass",
    "class C(Dict[str, 'x, y'], (lambda: B)()): pass",
    "class C(a.b.c[d, e](f=1), total=False): pass",
    "class C(A[\"]\"], B): pass",
]


def written_bases(source):
    """ast's bases then keywords of the one class statement, in the order written."""
    node = ast.parse(source).body[0]
    parts = sorted(node.bases + node.keywords, key=lambda n: (n.lineno, n.col_offset))
    return [ast.get_source_segment(source, p) for p in parts]


@pytest.mark.parametrize("stmt", STATEMENTS)
def test_names_as_written(tmp_path, stmt):
    lib = Lib(tmp_path, {"m.py": stmt + "\n"})
    single = lib.single("C")
    got = lib.store._GetBaseNameList(single, lib.ctx())
    assert [tokens(t) for t in got] == [tokens(t) for t in written_bases(stmt)]
    assert all(t == t.strip() and t for t in got)
    # the caller's unpacked info gives the same
    from pysource import symbolinfo as si
    assert lib.store._GetBaseNameList(single, lib.ctx(), si.UnpackClassInfo(single.ibytes)) == got


def test_names_of_other_definitions(tmp_path):
    lib = Lib(tmp_path, {"m.py": "def f(): pass\nclass C(A): pass\n"})
    assert lib.store._GetBaseNameList(lib.single("f"), lib.ctx()) == []
    with pytest.raises(TypeError, match="Argument 'leaf_cls' has incorrect type"):
        lib.store._GetBaseNameList("C", lib.ctx())
    with pytest.raises(TypeError, match="Argument 'unpacked' has incorrect type"):
        lib.store._GetBaseNameList(lib.single("C"), lib.ctx(), "A")
    with pytest.raises(TypeError, match="takes"):
        lib.store._GetBaseNameList(lib.single("C"))


def test_stub_definition_without_bases_takes_the_first_found(tmp_path):
    # the source names no bases: the first class definition of the scope name
    # that the typing support finds (its stub or source) gives them
    lib = Lib(tmp_path, {"m.py": "class C: pass\n", "m.pyi": "class C(Base, Other): ...\n"})
    single = lib.single("C")
    found = lib.engine._fTypingSupportImpl._FindAllClsOrDefSingles(single.loc, "C|0|", single.kind, lib.ctx())
    from pysource import symbolinfo as si
    first = si.UnpackClassInfo(found[0].ibytes).bases_text if found else ""
    want = [t.strip() for t in first.split(",") if t.strip()]
    assert lib.store._GetBaseNameList(single, lib.ctx()) == want


# --- the immediate base list ------------------------------------------------------------------

SOURCE = """\
import sys
from typing import Annotated, Generic, NamedTuple, TypeVar
T = TypeVar("T")
class A: pass
class B(A): pass
Alias = A
class Meta(type): pass
class NoBases: pass
class Unresolved(Nope): pass
class UnresolvedAndObject(Nope, object): pass
class ObjectAndA(object, A): pass
class ObjectTwice(object, object): pass
class Keywords(A, metaclass=Meta, total=False): pass
class Chosen(A if sys.byteorder == "little" else B): pass
class Annotated1(Annotated[A, "a=b"]): pass
class Merged(A, Alias): pass
class UnresolvedTwice(Nope, Nope): pass
class Box(Generic[T]): pass
class Unbound(Box[T]): pass
def factory(): pass
class Record(NamedTuple):
    x: int
class FromDef(factory, A): pass
"""

# (class, [(name, dotted name of the details or None or "object")])
IMMEDIATE_CASES = [
    ("NoBases", [("object", "object")]),
    ("Unresolved", [("Nope", None), ("object", "object")]),
    ("UnresolvedAndObject", [("Nope", None)]),
    ("ObjectAndA", [("A", "A")]),
    ("ObjectTwice", [("object", "object")]),
    ("Keywords", [("A", "A")]),
    # expressions with "=" in them are bases (a conditional one resolves to either class)
    ("Chosen", [('A if sys.byteorder == "little" else B', "*")]),
    # a subscript that is not all unbound type variables is rebuilt without blanks
    ("Annotated1", [('Annotated[A,"a=b"]', "*")]),
    ("Merged", [("A", "A")]),
    ("UnresolvedTwice", [("Nope", None), ("Nope", None), ("object", "object")]),
    ("Unbound", [("Box", "Box")]),
    # typing's NamedTuple, a function, stands as a base for the typing-class stub's NamedTuple class
    ("Record", [("NamedTuple", "*")]),
    ("FromDef", [("factory", None), ("A", "A")]),
]


@pytest.mark.parametrize("cls,want", IMMEDIATE_CASES)
def test_immediate_bases(tmp_path, cls, want):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    details = requires(lambda: lib.details(cls))
    got = lib.store._FindImmediateBaseList(details, lib.singles(cls), lib.ctx())
    obj = lib.builtin("object")
    assert [name for name, _ in got] == [name for name, _ in want]
    for (name, base), (_, expect) in zip(got, want):
        if expect is None:
            assert base is None, name
        elif expect == "object":
            assert base is obj
        elif expect != "*":  # an expression: resolving it is the engine's matter
            assert base is lib.details(expect), name
    assert details.fImmediateBaseList == got


@pytest.mark.parametrize("shape", [tuple, set, iter])
def test_the_definitions_may_come_as_any_iterable(tmp_path, shape):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    details = requires(lambda: lib.details("Merged"))
    want = lib.store._FindImmediateBaseList(details, lib.singles("Merged"), lib.ctx())
    assert lib.store._FindImmediateBaseList(details, shape(lib.singles("Merged")), lib.ctx()) == want


def test_builtin_object_has_no_bases(tmp_path):
    lib = Lib(tmp_path, {"m.py": ""})
    obj = requires(lambda: lib.builtin("object"))
    singles = sorted(lib.engine.Resolve(
        __import__("pysource.symbolinfo").symbolinfo.FullyScopedName(lib.engine._fLocCache.GetBuiltinLoc(), "",
                                                                     "object"), lib.ctx()))
    assert lib.store._FindImmediateBaseList(obj, singles, lib.ctx()) == []
    assert obj.fAllBaseDetailsList == []


def test_immediate_bad_arguments(tmp_path):
    lib = Lib(tmp_path, {"m.py": SOURCE})
    details = requires(lambda: lib.details("A"))
    with pytest.raises(TypeError, match="Cannot convert"):
        lib.store._FindImmediateBaseList(details, ["not a single"], lib.ctx())
    with pytest.raises(TypeError, match="not iterable"):
        lib.store._FindImmediateBaseList(details, None, lib.ctx())
    with pytest.raises(TypeError, match="Argument 'partial_details' has incorrect type"):
        lib.store._FindImmediateBaseList(lib.single("A"), [], lib.ctx())
