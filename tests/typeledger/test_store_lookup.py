"""The details store's construction, its destroy step and its lookups: what
each kind of argument gives, the preference within a set, the caller's set
left alone, and the enum test."""

import os
import subprocess
import sys

import pytest

from pysource import inferencectx as ictx
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from pysource import typeledger as tl
from storesupport import FIXTURES, lib, requires  # noqa: F401  (lib is a fixture)


def test_construction_keeps_the_engine_its_support_and_two_fresh_caches(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    assert store._fEngine is lib.engine and store._fTypingSupportImpl is lib.typing
    assert store._fLocCache is lib.engine._fLocCache
    caches = (store._fClassDetailsCache, store._fTypeAliasDetailsCache)
    assert [(c.fName, c.fSize) for c in caches] == [("ClassDetailsCache", 20000), ("TypeAliasDetailsCache", 2000)]
    assert caches[0] is not lib.store._fClassDetailsCache


def test_construction_without_an_engine_fails_on_its_location_cache_with_the_fields_set_before(lib):
    store = tl._CDetailsStoreImpl.__new__(tl._CDetailsStoreImpl)
    with pytest.raises(AttributeError, match="_fLocCache"):
        store.__init__(None, lib.typing)
    assert store._fTypingSupportImpl is lib.typing and store._fClassDetailsCache is None
    with pytest.raises(TypeError, match="Argument 'engine' has incorrect type"):
        tl._CDetailsStoreImpl(lib.typing, lib.typing)


def test_destroy_step_destroys_the_class_cache_only(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    ctx = lib.ctx()
    store._fClassDetailsCache.StoreCachedResult("k", 1, ctx)
    store._fTypeAliasDetailsCache.StoreCachedResult("k", 1, ctx)
    assert store._destroy_impl() is None
    assert (len(store._fClassDetailsCache), len(store._fTypeAliasDetailsCache)) == (0, 1)


class SetSub(set):
    pass


@pytest.mark.parametrize("arg, error, text", [
    (5, TypeError, "GetDetails() arg cannot be 5"),
    (None, TypeError, "GetDetails() arg cannot be None"),
    (frozenset(), TypeError, "GetDetails() arg cannot be frozenset()"),
    (SetSub(), TypeError, "Expected set, got SetSub"),
    ({1}, TypeError, "Cannot convert int to pysource.symbolinfo.CSingleResolvedInfo"),
])
def test_get_details_refuses_what_is_neither_scope_single_nor_set_of_singles(lib, arg, error, text):
    with pytest.raises(error) as e:
        lib.store.GetDetails(arg, lib.ctx())
    assert str(e.value) == text


def test_none_in_a_set_is_refused_before_any_work(lib):
    # (the suite also runs under -O, where the test is not made)
    if not __debug__:
        pytest.skip("an assertion")
    with pytest.raises(AssertionError):
        lib.store.GetDetails({None, 1}, lib.ctx())
    with pytest.raises(AssertionError):
        lib.store.GetDetailsForInstance({None}, lib.ctx())


def test_empty_sets_and_plain_refusals(lib):
    ctx = lib.ctx()
    assert lib.store.GetDetails(set(), ctx) is None
    assert lib.store.GetDetailsSet(set(), ctx) == set()
    assert lib.store.GetDetailsForInstance(5, ctx) is None
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        lib.store.GetDetailsSet(None, ctx)
    with pytest.raises(TypeError, match="Argument 'resolved' has incorrect type"):
        lib.store.GetDetailsSet([], ctx)
    with pytest.raises(TypeError):
        lib.store.GetDetailsSetForInstances(None, ctx)


def test_a_single_a_scope_and_a_set_give_the_same_cached_record(lib):
    color = lib.single("Color")
    ctx = lib.ctx()
    by_single = requires(lib.store.GetDetails, color, ctx)
    assert by_single is lib.store.GetDetails(color.GetDefinedScope(), ctx)
    assert by_single is lib.store.GetDetails({color}, ctx)
    assert lib.store.GetDetailsSet({color}, ctx) == {by_single}
    assert by_single.fDefinedScopeName == "Color|0|"


CHOICE_CHILD = """
import sys
sys.path.insert(0, sys.argv[1])
from storesupport import Lib
lib = Lib()
singles = set(lib.resolve("Widget", file="widget.py"))  # the module's class and its stub's
assert len(singles) == 2
print(lib.store.GetDetails(singles, lib.ctx()).fDefinedScope.loc.fUrl)
"""


def test_the_choice_within_a_set_does_not_hang_on_hashes():
    # a class defined by a module and by its stub: the same record whichever
    # way the set's hashes fall, the stub's (the module's primary location)
    here = os.path.dirname(os.path.abspath(__file__))
    got = set()
    for seed in range(6):
        env = dict(os.environ, PYTHONHASHSEED=str(seed))
        got.add(subprocess.run([sys.executable, "-c", CHOICE_CHILD, here], env=env, check=True,
                               capture_output=True, text=True).stdout.strip())
    assert len(got) == 1 and got.pop().endswith("widget.pyi")


def test_within_a_set_any_class_wins_over_the_none_class_and_the_set_is_not_changed(lib):
    none_class = si.CreateSingleResolvedForClass(lib.engine._fLocCache.GetBuiltinLoc(), "None")
    color = lib.single("Color")
    mixed = {none_class, color}
    got = requires(lib.store.GetDetails, mixed, lib.ctx())
    assert got.fDefinedScopeName == "Color|0|"
    assert mixed == {none_class, color}
    # only None classes: the details of one of them
    assert requires(lib.store.GetDetails, {none_class}, lib.ctx()).fDefinedScopeName == "None"


def test_the_reduction_works_on_a_copy(lib):
    class Dropping(type(lib.typing)):
        def RemoveRedundantSingles(self, resolved):
            resolved.clear()

    store = tl._CDetailsStoreImpl(lib.engine, Dropping(lib.engine))
    resolved = {lib.single("Color"), lib.single("Box")}
    assert store.GetDetails(resolved, lib.ctx()) is None
    assert store.GetDetailsSet(resolved, lib.ctx()) == set()
    assert store.GetDetailsForInstance(resolved, lib.ctx()) is None
    assert len(resolved) == 2


def test_instances_give_the_details_of_their_class(lib):
    store, ctx = lib.store, lib.ctx()
    color = requires(store.GetDetails, lib.single("Color"), ctx)
    assert store.GetDetailsForInstance(lib.scope(""), ctx) is None
    assert store.GetDetailsForInstance(lib.scope("Color|0|()"), ctx) is color
    instance = si.CreateSingleResolvedForInstance(lib.loc(), "Color|0|")
    assert store.GetDetailsForInstance(instance, ctx) is color
    assert store.GetDetailsSetForInstances({instance, lib.scope("Color|0|()")}, ctx) == {color}
    # a definition: nothing
    assert store.GetDetailsForInstance(lib.single("helper"), ctx) is None


@pytest.mark.parametrize("text,cls", [("1", "int|0|"), ("'s'", "str|0|"), ("[1]", "list|0|"), ("b''", "bytes|0|")])
def test_a_literal_gives_the_details_of_its_builtin_class(lib, text, cls):
    store, ctx = lib.store, lib.ctx()
    cache = lib.engine._fLocCache
    # written anywhere, a literal's class is the builtin one (the builtins'
    # real stub's class where that stub is read, else the generated one's)
    made = si.SingleResolvedInfo(si.BuildLiteralInfo(cls[:-3] + "()", text), lib.loc(), "")
    for literal in [made] + [s for s in lib.resolve(text) if s.IsLiteral()]:
        got = requires(store.GetDetailsForInstance, literal, ctx)
        assert got.fDefinedScopeName == cls and cache.IsBuiltinLoc(got.fPrimarySingle.loc)


def test_a_class_object_is_described_by_the_type_special_form(lib):
    got = requires(lib.store.GetDetailsForInstance, lib.single("Color"), lib.ctx())
    assert isinstance(got, tl.CSpecialFormDetails) and got.fSpecialFormName == "Type"


def test_a_scope_that_is_no_instance_and_no_def_is_a_fault_under_assertions(lib):
    scope = lib.scope("Color|0|")
    if __debug__:
        with pytest.raises(AssertionError):
            lib.store.GetDetailsForInstance(scope, lib.ctx())
    else:
        assert lib.store.GetDetailsForInstance(scope, lib.ctx()) is None
    assert lib.store.GetDetailsForInstance(lib.scope("helper|0|"), lib.ctx()) is None


# (class, whether it derives from the enum module's classes)
ENUM_CASES = [("Color", True), ("Perm", True), ("Bits", True), ("NotAnEnum", False), ("Box", False)]


@pytest.mark.parametrize("name, is_enum", ENUM_CASES)
def test_enum_subclasses_are_known_by_the_enum_modules_bases(lib, name, is_enum):
    got = requires(lib.store.GetClassDetailsIfEnumSubClass, lib.single(name), lib.ctx())
    assert (got is not None) == is_enum
    if got is not None:
        assert got.fDefinedScopeName == name + "|0|" and lib.store._IsEnumSubClass(got)


def test_only_the_enum_modules_enum_and_int_enum_bases_count(lib):
    # a record whose flattened bases are set by hand: Flag alone is no enum base
    # (a class of Flag is an enum through Enum, which Flag's own bases hold)
    ctx = lib.ctx()
    bits = requires(lib.store.GetDetails, lib.single("Bits"), ctx)
    by_name = {b.fDefinedScopeName: b for b in bits.fAllBaseDetailsList}
    flag_base = lib.store.GetDetails(si.Scope(by_name["Enum|0|"].fPrimarySingle.loc, "Flag|0|"), ctx)
    planted = tl.CClassDetails(lib.scope("Planted|0|"), lib.single("Box"), None, lib.store)
    for bases, is_enum in [([flag_base], False), ([None, by_name["Enum|0|"]], True), ([], False),
                           ([lib.store.GetDetails(lib.single("NotAnEnum"), ctx)], False)]:
        planted._SetAllBaseDetailsList(bases)
        assert lib.store._IsEnumSubClass(planted) == is_enum, bases


def test_no_enum_subclasses_for_python_2(lib):
    engine = ie.CInferenceEngine([str(FIXTURES)], (2, 7))
    assert engine._fLocCache.GetPythonMajorVersion() == 2
    assert engine._fDetailsStore.GetClassDetailsIfEnumSubClass(lib.single("Color"), engine.NewContext()) is None


def test_enum_test_refusals(lib):
    with pytest.raises(AttributeError, match="fAllBaseDetailsList"):
        lib.store._IsEnumSubClass(None)
    with pytest.raises(TypeError, match="Argument 'cls_details' has incorrect type"):
        lib.store._IsEnumSubClass(5)


def test_the_interface_and_the_store_reach_the_same_lookup(lib):
    color = lib.single("Color")
    ctx = lib.ctx()
    got = requires(tl.CDetailsStore.GetDetails, lib.store, color, ctx)
    assert got is lib.store.GetDetails(color, ctx)
    assert isinstance(ctx, ictx.CInferContext)
