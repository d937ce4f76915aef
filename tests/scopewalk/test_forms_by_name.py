"""The iterators' operations that the walks reach natively, called one by one
from Python: each does alone what its step of the walk does (the walks
themselves: test_resolved, test_scopes)."""

import os

import pytest

from pysource import scopewalk as sw, symbolinfo as si, typeledger

from walkfixtures import CLASS, FUNC, loc_of, tree_fixture, url_prefix

TREE = {
    "m.py": """\
        from typing import Generic, TypeVar
        T = TypeVar("T")
        class K(Generic[T]):
            def m(self, x: T) -> T:
                return x
        def f(): pass
        def f(): pass
        def f(): pass
        """,
    "star.py": "from m import *\nS = 1\n",
    "pkg/__init__.py": "P = 1\n",
    "pkg/sub.py": "Q = 1\n",
}


tree = tree_fixture(TREE)


def scope_iter(engine, ctx, loc, scope, **kw):
    return sw.ScopeInfoIter(loc, scope, engine, ctx, kw.pop("include_builtins", False), kw.pop("attrib", False), **kw)


def described(infos):
    """(file, scope) of each queued record (None as None)."""
    return [None if i is None else (os.path.basename(str(i.loc)), i.key.for_scope) for i in infos or ()]


# --- CSingleResolvedIter ---------------------------------------------------------------------------------------

SINGLE_FIELDS = ("_fInfoBytesIter", "_fSpecializedClsDetails", "_fPendingSingleList", "_fRemainingLookupResults",
                 "_fEngine", "_fCtx", "_fPrefixFilter", "_fPyiClassForMismatchTransform")


def mismatch_buffer(fn_loc, cls_loc):
    """A function read from fn_loc and a class of the same name from cls_loc."""
    return url_prefix(fn_loc) + FUNC + b"f|0| ('a' None None None);" + url_prefix(cls_loc) + CLASS + b"f|0| (Base)"


def test_clear_lets_go_of_everything_and_turns_the_transforms_on(env):
    engine, ctx, root = env
    py, pyi = loc_of(root + "/m.py"), loc_of(root + "/m.pyi")
    it = sw.ClearedSingleResolvedIter()
    it._Init(mismatch_buffer(py, pyi), py, "K|0|[int].m|0|", engine, ctx, si.CKindFilter(FUNC), False)
    assert not it._fTransformSingles and it._fInfoBytesIter is not None and it._fSpecializedClsDetails is not None
    assert it._Clear() is None
    assert [getattr(it, name) for name in SINGLE_FIELDS] == [None] * len(SINGLE_FIELDS)
    assert it._fTransformSingles is True
    assert type(it.GetNext()) is object  # nothing left to read


def test_specialized_class_details_depend_on_the_arguments_alone(env):
    engine, ctx, root = env
    py = loc_of(root + "/m.py")
    it = sw.ClearedSingleResolvedIter()  # no engine, context or buffer of its own
    assert it._InitSpecializedClsInfo(py, "K|0|[int].m|0|", engine, ctx) is None
    details = it._fSpecializedClsDetails
    assert isinstance(details, typeledger.CClassDetails) and details.fDefinedScopeName == "K|0|[int]"
    assert it._fEngine is None and it._fInfoBytesIter is None
    # any argument None, or no specialized class in the scope name: none (an earlier one is dropped)
    for args in [(None, "K|0|[int].m|0|", engine, ctx), (py, None, engine, ctx), (py, "K|0|[int].m|0|", None, ctx),
                 (py, "K|0|[int].m|0|", engine, None), (py, "K|0|.m|0|", engine, ctx)]:
        it._InitSpecializedClsInfo(py, "K|0|[int].m|0|", engine, ctx)
        it._InitSpecializedClsInfo(*args)
        assert it._fSpecializedClsDetails is None, args
    with pytest.raises(TypeError):
        it._InitSpecializedClsInfo(py, "K|0|[int].m|0|", ctx, ctx)


def test_the_class_mismatch_transform_reads_the_fields_set_before(env):
    engine, ctx, root = env
    py, pyi = loc_of(root + "/m.py"), loc_of(root + "/m.pyi")
    it = sw.ClearedSingleResolvedIter()
    assert it._InitClassMismatchTransform() is None  # nothing to scan
    assert it._fPyiClassForMismatchTransform is None
    it = sw.SingleResolvedIter(mismatch_buffer(py, pyi), py, "", engine, ctx)
    assert it._fPyiClassForMismatchTransform == CLASS + b"f|0| "
    it._InitClassMismatchTransform()  # the same buffer scanned again: the same class
    assert it._fPyiClassForMismatchTransform == CLASS + b"f|0| "
    # transforms off (after _Init with transform_singles false): nothing scanned
    it = sw.ClearedSingleResolvedIter()
    it._Init(mismatch_buffer(py, pyi), py, "", engine, ctx, None, False)
    it._InitClassMismatchTransform()
    assert it._fPyiClassForMismatchTransform is None
    # a filter that admits functions only still lets the scan run
    it = sw.SingleResolvedIter(mismatch_buffer(py, pyi), py, "", engine, ctx, si.CKindFilter(FUNC))
    assert it._fPyiClassForMismatchTransform == CLASS + b"f|0| "


# --- CScopeInfoIter ----------------------------------------------------------------------------------------------

def blank(engine, ctx, loc, **kw):
    """An iterator with no leaf: nothing fetched, nothing queued."""
    it = scope_iter(engine, ctx, loc, None, **kw)
    assert it._fPendingNextInfoList is None and it._fNextScope is None
    return it


def test_the_leaf_set_up_runs_again_on_the_leaf_it_was_given(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    it = scope_iter(engine, ctx, loc, "K|0|.m|0|")
    assert (it.fLeafIsClass, it.fLeafIsDefLine, it._fLexicalDefSeen) == (False, False, True)
    assert it._fInfoForNextScope.key.for_scope == "K|0|.m|0|"
    it._InitNonBlank()
    assert it._fInfoForNextScope.key.for_scope == "K|0|.m|0|" and not it.fLeafIsClass
    # an instance leaf of an attribute walk queues the instance scopes each time
    it = scope_iter(engine, ctx, loc, "K|0|()", attrib=True)
    once = described(it._fPendingNextInfoList)
    assert it.fLeafIsInstance and once[0] == ("m.py", "K|0|()") and it._fNextScope is None
    assert it._InitNonBlank() is None
    assert described(it._fPendingNextInfoList) == once * 2
    # a leaf with no information: one None queued, and the walk has no next scope
    it = scope_iter(engine, ctx, loc, "nosuch|0|")
    assert it._fPendingNextInfoList == [None] and it._fNextScope is None


def test_the_def_test(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    it = blank(engine, ctx, loc)
    for scope, is_def in [("K|0|.m|0|", True), ("K|0|", False), ("", False), ("f|1|", True)]:
        assert it._IsDefScope(it._FetchScope(loc, scope, False)) is is_def, scope
    with pytest.raises(TypeError):
        it._IsDefScope("K|0|")


def test_index_suffixed_scopes_come_as_index_0_with_the_others_queued(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    it = blank(engine, ctx, loc)
    info = it._FetchNonGlobalNoIndexScope(loc, "f", False)
    assert info.key.for_scope == "f|0|"
    assert described(it._fPendingNextInfoList) == [("m.py", "f|1|"), ("m.py", "f|2|")]
    it = blank(engine, ctx, loc)
    for scope in ("", "nosuch"):
        assert it._FetchNonGlobalNoIndexScope(loc, scope, True) is None
    assert it._fPendingNextInfoList is None
    with pytest.raises(TypeError):
        it._FetchNonGlobalNoIndexScope(loc, b"f", False)


def test_the_builtins_module(env):
    engine, ctx, root = env
    it = blank(engine, ctx, loc_of(root + "/m.py"))
    assert described([it._FetchBuiltins()]) == [("builtins.pyi", "")]
    assert it._fPendingNextInfoList is None and it._fPairsSeen is None


def test_instance_scopes_are_what_the_engine_lists(env):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    listed = described(engine._GetInstanceScopeList(loc, "K|0|()", None, ctx))
    assert listed[:1] == [("m.py", "K|0|()")] and len(listed) > 1
    it = blank(engine, ctx, loc)
    assert it._AddInstanceScopesToExtraList(loc, "K|0|()", None) is None
    assert described(it._fPendingNextInfoList) == listed
    it._AddInstanceScopesToExtraList(loc, "K|0|()", None)
    assert described(it._fPendingNextInfoList) == listed * 2  # appended after what is queued
    it = blank(engine, ctx, loc, leaf_only=True)
    it._AddInstanceScopesToExtraList(loc, "K|0|()", None)
    assert described(it._fPendingNextInfoList) == listed[:1]
    it = blank(engine, ctx, loc)
    it._AddInstanceScopesToExtraList(loc, "NoSuch|0|()", None)
    assert not it._fPendingNextInfoList


# (the interpreter's types module makes ModuleType and FunctionType by calls:
# the engine lists the instance scopes of its stub of the two classes)
@pytest.mark.parametrize("leaf, is_def, cls, listed", [
    ("", False, ("types", "ModuleType|0|"), True),   # a module leaf gets the module type whatever is_def says
    ("", True, ("types", "ModuleType|0|"), True),
    ("K|0|.m|0|", True, ("types", "FunctionType|0|"), True),
    ("K|0|", False, ("builtins", "type|0|"), True),
])
def test_implicit_bases_of_a_non_instance(env, leaf, is_def, cls, listed):
    engine, ctx, root = env
    loc = loc_of(root + "/m.py")
    cache = engine._fLocCache
    module_loc = cache.GetTypesLoc() if cls[0] == "types" else cache.GetBuiltinLoc()
    want = described(engine._GetInstanceScopeList(module_loc, si.GetInstanceNameForClass(cls[1]), None, ctx))
    assert bool(want) is listed
    it = scope_iter(engine, ctx, loc, leaf)
    before = list(it._fPendingNextInfoList or ())
    assert it._AddNonInstanceScopeBasesToExtraList(is_def) is None
    assert described(it._fPendingNextInfoList) == described(before) + want
    it = scope_iter(engine, ctx, loc, leaf, leaf_only=True)
    before = list(it._fPendingNextInfoList or ())
    it._AddNonInstanceScopeBasesToExtraList(is_def)
    assert described(it._fPendingNextInfoList) == described(before)  # nothing with leaf_only


def test_star_imports_queue_the_imported_module_once(env):
    engine, ctx, root = env
    loc = loc_of(root + "/star.py")
    it = blank(engine, ctx, loc)
    info = it._FetchScope(loc, "", False)
    assert it._AddImportStarInfoToExtraList(info) is None
    queued = it._fPendingNextInfoList
    assert described(queued) == [("m.py", "")]
    assert queued[0].from_import_star and queued[0].import_all_set is None
    # the importing module was marked by its own fetch, the imported one by the star import
    assert it._fPairsSeen == {(loc, si.kWildcardScope), (loc_of(root + "/m.py"), si.kWildcardScope)}
    it._AddImportStarInfoToExtraList(info)
    assert len(it._fPendingNextInfoList) == 1  # the module was added once in this walk


def test_the_star_imported_copy_of_a_module(env):
    engine, ctx, root = env
    loc = loc_of(root + "/star.py")
    it = blank(engine, ctx, loc)
    info = it._FetchScope(loc, "", False)
    m_loc = loc_of(root + "/m.py")
    copy = it._GetScopeInfoForImportStar(m_loc, info)
    assert described([copy]) == [("m.py", "")] and copy.from_import_star and copy.import_all_set is None
    assert copy is not it._FetchScope(m_loc, "", False)
    assert it._GetScopeInfoForImportStar(loc_of(root + "/nosuch.py"), info) is None
    assert it._fPendingNextInfoList is None  # it queues nothing itself


def test_implicit_package_names_are_queued_once_per_walk(env):
    engine, ctx, root = env
    init = loc_of(root + "/pkg/__init__.py")
    it = blank(engine, ctx, init)
    assert engine._fLocCache.GetImplicitImportPairs(init)  # pkg/sub.py
    assert it._AddImplicitPackageInfoToExtraList(init, None) is None
    queued = list(it._fPendingNextInfoList)
    assert len(queued) == 1 and queued[0] is not None
    assert it._fPairsSeen == {(init, si.kPackageDirScope)}
    it._AddImplicitPackageInfoToExtraList(init, None)
    assert it._fPendingNextInfoList == queued
    it = blank(engine, ctx, init)
    it._AddImplicitPackageInfoToExtraList(loc_of(root + "/m.py"), None)  # not a package: nothing
    assert not it._fPendingNextInfoList
