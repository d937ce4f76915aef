"""The ordered type variables of one definition: a class's declared type
parameters then its bases' direct subscripts that are type variables; a
def's Self (unless static), its declared parameters, then the annotations'
unbound type variables; and the per-file record made from them."""

import sys

import pytest

from basefixture import Lib, requires
from pysource import symbolinfo as si
from pysource import typeledger as tl

SELF = si.kSelfTypeVarName
HEAD = """\
from typing import Generic, Protocol, TypeVar, Mapping, List
T = TypeVar("T")
U = TypeVar("U")
K = TypeVar("K")
V = TypeVar("V")
class Base(Generic[T]): pass
class Other(Generic[T]): pass
class M(type): pass
"""

# (class statement, ordered type variables, declared type parameters)
CLASS_CASES = [
    ("class C(Generic[T, U]): pass", ["T", "U"], []),
    ("class C(Base[T], Other[T]): pass", ["T", "T"], []),
    ("class C[T](Base[int]): pass", ["T"], ["T"]),
    ("class C[T](Base[T]): pass", ["T", "T"], ["T"]),
    ("class C(Mapping[str, List[T]]): pass", [], []),
    ("class C(Protocol[K, V], Base[U]): pass", ["K", "V", "U"], []),
    ("class C(Base[T], metaclass=M): pass", ["T"], []),
    ("class C(Base[int], Other[str]): pass", [], []),
    ("class C(Base): pass", [], []),
    ("class C: pass", [], []),
    ("class C[X, *Ts, **P]: pass", ["X", "Ts", "P"], ["X", "Ts", "P"]),
]


@pytest.mark.parametrize("stmt,ordered,params", CLASS_CASES)
def test_class_order(tmp_path, stmt, ordered, params):
    lib = Lib(tmp_path, {"m.py": HEAD + stmt + "\n"})
    single = lib.single("C")
    assert lib.store._FindClassOrderedTypeVars(single, lib.ctx()) == (ordered, params)
    info = requires(lambda: lib.store._FindSingleFileTypeVarInfo(single, None, lib.ctx()))
    assert (info.fLoc, info.fOrderedTypeVars, info.fHasDeclTypeParams, info.fParentDetails) == (
        single.loc, ordered, bool(params), None)
    assert info.fSubscripts is None


# A name repeated among the bases is bound once: subscripts bind the distinct
# type variables in the interpreter's order (its __parameters__).
BINDING_CASES = [
    "class C(Base[K], Generic[K, V]): pass",
    "class C(Base[V], Generic[K, V]): pass",
    "class C(Base[V], Other[K], Generic[K, V]): pass",
    "class C(Base[T], Other[T]): pass",
    "class C(Base[U], Other[T]): pass",
    "class C[K, V](Base[V]): pass",
    "class C(Generic[T, U]): pass",
]


@pytest.mark.parametrize("stmt", BINDING_CASES)
def test_subscripts_bind_the_distinct_type_variables_as_the_runtime_does(tmp_path, stmt):
    source = HEAD + stmt + "\n"
    runtime = {}
    exec(compile(source, "m.py", "exec"), runtime)
    want = [p.__name__ for p in runtime["C"].__parameters__]
    lib = Lib(tmp_path, {"m.py": source})
    single = lib.single("C")
    info = requires(lambda: lib.store._FindSingleFileTypeVarInfo(single, None, lib.ctx()))
    assert info.fBindingTypeVars == want
    subscripts = ["int", "str", "bytes"][:len(want)]
    bound = info.GetTypeVarSubstitionDict("[%s]" % ",".join(subscripts))
    assert {k: v.name for k, v in bound.items()} == dict(zip(want, subscripts))
    # a specialised copy binds the same way
    assert info.Specialize("[int]").fBindingTypeVars == want


def test_binding_order_defaults_to_first_occurrences_and_is_kept_apart():
    info = tl._CSingleFileTypeVarInfo("a.py", ["T", "U", "T"], False, None)
    assert info.fBindingTypeVars == ["T", "U"] and info.fOrderedTypeVars == ["T", "U", "T"]
    given = tl._CSingleFileTypeVarInfo("a.py", ["T", "U"], False, None, None, ["U", "T"])
    assert given.fBindingTypeVars == ["U", "T"] and given.GetOrderedTypeVars() == ["T", "U"]
    with pytest.raises(TypeError):
        tl._CSingleFileTypeVarInfo("a.py", ["T"], False, None, None, 5)


class Parent(tl.CTypeLedger):
    """An enclosing scope's details that bind the given names (the record's
    own set-up is not needed for the question asked of it)."""

    def __init__(self, names):
        self.names = names

    def GetOrderedTypeVars(self, loc):
        return list(self.names)


DEFS = HEAD + """\
def ret_only(x) -> T: pass
def declared[T](x: T, y: list[T]) -> T: pass
def plain(a: T, b: dict[U, T], *c: K, **d: V): pass
class C:
    def m(self, x: T): pass
    def m2(self, x: T, y: U): pass
    @staticmethod
    def s(x: T): pass
    @classmethod
    def c(cls, x: T): pass
    def d[S](self, x: S, y: T): pass
"""

# (def, type variables the enclosing scope binds or None, ordered, declared)
DEF_CASES = [
    ("ret_only", None, [], []),
    ("declared", None, ["T"], ["T"]),
    ("plain", None, ["T", "U", "K", "V"], []),
    ("plain", ["U", "K"], ["T", "V"], []),
    ("C.m", ["T"], [SELF], []),
    ("C.m2", ["T"], [SELF, "U"], []),
    ("C.s", [], ["T"], []),
    ("C.c", [], [SELF, "T"], []),
    ("C.d", [], [SELF, "S", "T"], ["S"]),
]


@pytest.mark.parametrize("dotted,bound,ordered,params", DEF_CASES)
def test_def_order(tmp_path, dotted, bound, ordered, params):
    lib = Lib(tmp_path, {"m.py": DEFS})
    parent = None if bound is None else Parent(bound)
    single = lib.single(dotted)
    assert lib.store._FindDefOrderedTypeVars(single, parent, lib.ctx()) == (ordered, params)


def test_def_order_of_other_kind(tmp_path):
    lib = Lib(tmp_path, {"m.py": DEFS})
    single = lib.single("C")
    if sys.flags.optimize:
        assert lib.store._FindDefOrderedTypeVars(single, None, lib.ctx()) == ([], [])
    else:
        with pytest.raises(AssertionError):
            lib.store._FindDefOrderedTypeVars(single, None, lib.ctx())


class Looping(tl.CTypeLedger):
    def GetOrderedTypeVars(self, loc):
        return ["U"]


def test_parent_chain_that_leads_back_ends(tmp_path):
    # a record set up again as its own parent: each record of the chain is asked once
    lib = Lib(tmp_path, {"m.py": DEFS})
    c = lib.single("C")
    parent = requires(lambda: Looping(c.GetDefinedScope(), c, None, lib.store))
    tl.CTypeLedger.__init__(parent, c.GetDefinedScope(), c, parent, lib.store)
    assert parent.fParentDetails is parent
    assert lib.store._FindDefOrderedTypeVars(lib.single("plain"), parent, lib.ctx())[0] == ["T", "K", "V"]


def test_type_param_names(tmp_path):
    p = si.CUnpackedDeclTypeParam
    store = Lib(tmp_path, {}).store
    assert store._FindTypeParamsNames(None) == []
    assert store._FindTypeParamsNames([p("A"), p("B", "*"), p("C", "**")]) == ["A", "B", "C"]
    with pytest.raises(TypeError, match="Argument 'unpacked_list' has incorrect type"):
        store._FindTypeParamsNames((p("A"),))


def test_bad_arguments(tmp_path):
    lib = Lib(tmp_path, {"m.py": DEFS})
    with pytest.raises(TypeError, match="Argument 'single' has incorrect type"):
        lib.store._FindClassOrderedTypeVars("C", lib.ctx())
    with pytest.raises(TypeError, match="Argument 'parent_details' has incorrect type"):
        lib.store._FindDefOrderedTypeVars(lib.single("plain"), 3, lib.ctx())
    with pytest.raises(AttributeError):
        lib.store._FindClassOrderedTypeVars(None, lib.ctx())
