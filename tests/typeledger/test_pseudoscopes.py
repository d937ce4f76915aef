"""The details of type aliases and definition lines over a small module the
engine reads: the scope information of each pseudo scope, built on first
request from the declared type parameters, kept once built."""

import os

import pytest

from pysource import inferencectx, scopeinfo, symbolinfo as si, typeledger as tl
from recsupport import engine_over, loc_of

SOURCE = """\
    type Pair[K, V] = tuple[K, V]
    B = Pair
    type Plain = int
    class Box[T, *Ts]:
        def get(self) -> T: ...
    def f[T: int = bool](x: T): ...
    value = 3
    """


@pytest.fixture(scope="module")
def world():
    engine, root = engine_over({"m.py": SOURCE})
    return engine, loc_of(os.path.join(root, "m.py")), root


def resolved(world, name):
    engine, loc, _ = world
    (single,) = engine.Resolve(si.FullyScopedName(loc, "", name), engine.NewContext())
    return single


def alias_details(world, name, subscripts=""):
    engine, loc, _ = world
    top = si.Scope(loc, "")
    scope = top.ChildTypeAliasScope(name + subscripts)
    return tl.CTypeAliasDetails(si.FullyScopedName(loc, "", name), scope, resolved(world, name), None, None,
                                engine._fDetailsStore)


def def_line_details(world, name, leaf):
    engine, loc, _ = world
    return tl.CDefLineDetails(si.Scope(loc, leaf + ".<def-line>"), resolved(world, name), None, engine._fDetailsStore)


def entries(info):
    return {k: v for k, v in info.fInfoBytesDict.items()}


def param(prefix=None, expr=None, default=None):
    return si.packedops.PackTypeParameter(prefix, expr, default)


# (how the details are made, the entries of their scope information)
CASES = [
    (lambda w: alias_details(w, "Pair"), {"K": param(), "V": param()}),
    (lambda w: alias_details(w, "B"), {"K": param(), "V": param()}),
    (lambda w: alias_details(w, "Plain"), {}),
    (lambda w: def_line_details(w, "Box", "Box|0|"), {"T": param(), "Ts": param("*")}),
    (lambda w: def_line_details(w, "f", "f|0|"), {"T": param(None, "int", "bool")}),
    (lambda w: def_line_details(w, "value", "Box|0|"), {}),
]


@pytest.mark.parametrize("make, want", CASES)
def test_the_scope_information_holds_the_declared_type_parameters(world, make, want):
    details = make(world)
    getter = details.GetTypeAliasScopeInfo if isinstance(details, tl.CTypeAliasDetails) else details.GetDefLineScopeInfo
    info = getter(world[0].NewContext())
    assert isinstance(info, scopeinfo.CScopeInfo) and info.fFinished
    assert entries(info) == want
    bare = details.fDefinedScope.Unspecialized()
    assert info.key.AsTuple() == (bare.loc, bare.name, "primary", bare.loc, bare.name)
    assert info.scope_kind == details.fPrimarySingle.kind and info.specialized_cls_name is None
    # kept: the very object again, whatever the context, or none
    assert getter() is info and getter(inferencectx.CInferContext()) is info


def test_a_specialized_alias_scope_names_itself_in_its_information(world):
    details = alias_details(world, "Pair", "[int,str]")
    info = details.GetTypeAliasScopeInfo()
    assert info.specialized_cls_name == details.fDefinedScope.name == "Pair|type|[int,str]"
    assert info.key.for_scope == "Pair|type|"


def test_nothing_is_kept_until_the_engine_knows_the_parent_scope(world):
    engine, _, root = world
    path = os.path.join(root, "later.py")
    later = loc_of(path)
    single = si.SingleResolvedInfo(si.packedops.PackTypeAlias("L", "[X]", "list[X]"), later, "")
    details = tl.CTypeAliasDetails(si.FullyScopedName(later, "", "L"), si.Scope(later, "").ChildTypeAliasScope("L"),
                                   single, None, "list[X]", engine._fDetailsStore)
    assert details.GetTypeAliasScopeInfo(engine.NewContext()) is None and details._fTypeAliasScopeInfo is None
    with open(path, "w", encoding="utf-8") as f:
        f.write("type L[X] = list[X]\n")
    info = details.GetTypeAliasScopeInfo(engine.NewContext())
    assert entries(info) == {"X": param()} and details._fTypeAliasScopeInfo is info


def test_a_context_of_another_class_is_refused(world):
    with pytest.raises(TypeError):
        alias_details(world, "Pair").GetTypeAliasScopeInfo(3)
    assert alias_details(world, "Pair")._fTypeAliasScopeInfo is None
