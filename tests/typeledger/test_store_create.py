"""Creation and caching of details: one record per scope, what each kind of
scope gets, a sub-context closed on every way out, classes that reach
themselves, and what a failure leaves behind."""

import pytest

from pysource import inferencectx as ictx
from pysource import inferenceengine as ie
from pysource import symbolinfo as si
from pysource import typeledger as tl
from basefixture import FailingDone
from storesupport import Lib, lib, requires  # noqa: F401  (lib is a fixture)


def test_module_and_instance_scopes_get_nothing_and_touch_nothing(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    ctx = lib.ctx()
    for scope in (lib.scope(""), lib.scope("Color|0|()")):
        assert store._GetDetailsForScope(scope, ctx) is None
    assert len(store._fClassDetailsCache) == 0 and ctx.fOpenSubContexts == 0 and ctx.fScopesSeen is None


def test_a_second_request_is_the_cached_record_and_ignoring_the_cache_makes_a_new_one(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    scope = lib.scope("Color|0|")
    first = requires(store._GetDetailsForScope, scope, lib.ctx())
    assert store._GetDetailsForScope(scope, lib.ctx()) is first
    fresh = store._GetDetailsForScope(scope, lib.ctx(fIgnoreCache=True))
    assert fresh is not first and fresh.fDefinedScopeName == "Color|0|"
    assert store._GetDetailsForScope(scope, lib.ctx(fIgnoreCache=True)) not in (first, fresh)


# (scope name, file, the class of its details or None)
KIND_CASES = [
    ("Color|0|", "shapes.py", tl.CClassDetails),
    ("Box|0|", "shapes.py", tl.CClassDetails),
    ("helper|0|", "shapes.py", tl.CCallableDetails),
    ("helper|0|.inner|0|", "shapes.py", tl.CCallableDetails),
    ("Box|0|.get|0|", "shapes.py", tl.CCallableDetails),
    ("ident|0|.<def-line>", "shapes.py", tl.CDefLineDetails),
    ("Gen|0|.<def-line>", "shapes.py", tl.CDefLineDetails),
    ("Pair|type|", "shapes.py", tl.CTypeAliasDetails),
    ("NoSuch|0|", "shapes.py", None),
]


@pytest.mark.parametrize("name, file, kind", KIND_CASES)
def test_each_kind_of_scope_gets_its_kind_of_details(lib, name, file, kind):
    got = requires(lib.store._GetDetailsForScope, lib.scope(name, file), lib.ctx(fDontScan=True))
    assert type(got) is kind if kind is not None else got is None


def test_a_scope_without_details_is_a_fault_under_assertions_unless_scanning_is_off(lib):
    # (an instance scope has its information but defines no class or def;
    # a scope without information gets None in every case)
    assert lib.store._CreateDetailsForScope(lib.scope("NoSuch|0|"), lib.ctx()) is None
    scope = lib.scope("Color|0|()")
    if __debug__:
        with pytest.raises(AssertionError, match=r"^Could not create CTypeLedger: scope=CScope\("):
            requires(lib.store._CreateDetailsForScope, scope, lib.ctx())
    else:
        assert requires(lib.store._CreateDetailsForScope, scope, lib.ctx()) is None
    assert requires(lib.store._CreateDetailsForScope, scope, lib.ctx(fDontScan=True)) is None


def test_the_builtin_none_class_has_details_though_no_source_defines_it(lib):
    got = requires(lib.store._GetDetailsForScope, lib.builtin_scope("None"), lib.ctx())
    assert isinstance(got, tl.CClassDetails) and got.fPrimarySingle.loc == lib.engine._fLocCache.GetBuiltinLoc()


def test_method_flags_only_for_callables_of_classes(lib):
    ctx = lib.ctx()
    method = requires(lib.store._GetDetailsForScope, lib.scope("Box|0|.make|0|"), ctx)
    assert method.fMethodFlags & tl.kIsClassMethodFlag
    for name in ("helper|0|", "helper|0|.inner|0|"):
        assert lib.store._GetDetailsForScope(lib.scope(name), ctx).fMethodFlags == 0


@pytest.mark.parametrize("ignore_cache", [False, True])
@pytest.mark.parametrize("name", ["Looped|0|", "Ping|0|", "Pong|0|"])
def test_classes_that_reach_themselves_end_whatever_the_context(lib, name, ignore_cache):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    got = requires(store._GetDetailsForScope, lib.scope(name), lib.ctx(fIgnoreCache=ignore_cache))
    assert got.fDefinedScopeName == name
    # the record under construction is what the inner lookup received
    assert all(b is got or b.fDefinedScopeName != name for b in got.fAllBaseDetailsList or ())


class MarkingEngine(ie.CInferenceEngine):
    """An engine whose every scope lookup leaves the context incomplete."""

    def GetScopeInfo(self, loc, scope_name, ctx=None):
        if ctx is not None:
            ctx.MarkAsIncomplete("test")
        return super().GetScopeInfo(loc, scope_name, ctx)


def test_an_incomplete_creation_is_logged_once():
    lib = Lib(MarkingEngine)
    lines = []
    ctx = lib.ctx(fLog=lines.append)
    scope = lib.scope("helper|0|")
    got = requires(lib.store._GetDetailsForScope, scope, ctx)
    assert isinstance(got, tl.CCallableDetails) and ctx.fIncomplete
    assert [line.strip() for line in lines if "Incomplete in _GetDetailsForScope" in line] == [
        "Incomplete in _GetDetailsForScope: %r" % (scope,)]


class FailingEngine(ie.CInferenceEngine):
    def GetScopeInfo(self, loc, scope_name, ctx=None):
        raise KeyError("no scope info")


def test_an_error_of_done_keeps_the_one_in_flight_as_its_context():
    lib = Lib(FailingEngine)
    with pytest.raises(RuntimeError, match="Done failed") as e:
        lib.store._GetDetailsForScope(lib.scope("helper|0|"), FailingDone())
    assert isinstance(e.value.__context__, KeyError)
    # and with nothing in flight, it is the error
    with pytest.raises(RuntimeError, match="Done failed"):
        lib.store._GetDetailsForScope(lib.scope("NoSuch|0|"), FailingDone(dont_scan=True))


def test_the_sub_context_is_closed_on_every_way_out():
    lib = Lib(FailingEngine)
    ctx = lib.ctx()
    with pytest.raises(KeyError):
        lib.store._GetDetailsForScope(lib.scope("helper|0|"), ctx)
    assert ctx.fOpenSubContexts == 0


class NoWholeExpr(ictx.CInferContext):
    """A context on which the class being made cannot be recorded."""

    @property
    def fWholeExpr(self):
        return None

    @fWholeExpr.setter
    def fWholeExpr(self, value):
        raise ValueError("not here")


def test_a_class_record_whose_initialisation_fails_leaves_the_cache(lib):
    store = tl._CDetailsStoreImpl(lib.engine, lib.typing)
    scope = lib.scope("Color|0|")
    singles = lib.typing._FindAllClsOrDefSingles(scope.loc, scope.name, si.kClassKind, lib.ctx())
    with pytest.raises(ValueError, match="not here"):
        requires(store._CreateClassDetails, scope, singles, NoWholeExpr())
    assert store._fClassDetailsCache.FindCachedResult(scope, lib.ctx()) is None
    # the next lookup makes a whole record
    again = store._GetDetailsForScope(scope, lib.ctx())
    assert again.fAllBaseDetailsList is not None and again._fSingleFileDetailsDict


def test_a_class_defined_in_a_stub_and_its_source_has_a_record_per_file():
    lib = Lib()
    lib.engine._fLocCache.fPrimaryLocs[lib.loc("widget.py")] = lib.loc("widget.pyi")
    got = requires(lib.store._GetDetailsForScope, lib.scope("Widget|0|", "widget.py"), lib.ctx())
    assert set(got._fSingleFileDetailsDict) == {lib.loc("widget.pyi"), lib.loc("widget.py")}


def test_planted_and_wrong_arguments_are_refused(lib):
    store, ctx = lib.store, lib.ctx()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'kind'"):
        store._GetDetailsForSingle(None, ctx)
    with pytest.raises(AttributeError, match="IsTopLevelModule"):
        store._GetDetailsForScope(None, ctx)
    with pytest.raises(AttributeError, match="fIgnoreCache"):
        store._GetDetailsForScope(lib.scope("Color|0|"), None)
    with pytest.raises(TypeError, match="Cannot convert int to pysource.inferencectx.CInferContext"):
        store._GetDetailsForSingle(lib.single("Color"), 5)
    with pytest.raises(TypeError, match="Argument 'all_singles' has incorrect type"):
        store._CreateClassDetails(lib.scope("Color|0|"), (), ctx)


def _chain_engine(directory, n):
    directory.mkdir()
    (directory / "chain.py").write_text(
        "class C0:\n    pass\n" + "".join("class C%d(C%d):\n    pass\n" % (i, i - 1) for i in range(1, n)))
    engine = ie.CInferenceEngine([str(directory)])
    loc = engine.GetLocForNameInImportNamespace("chain", None)
    return engine, lambda i: si.Scope(loc, "C%d|0|" % i)


def test_a_chain_of_bases_past_the_bound_marks_the_caller_and_keeps_none_of_its_records(tmp_path):
    # 600 classes, each the base of the next: a lookup of the last follows 64
    # bases. Every record made along the chain lacks what lies past the bound:
    # none may be kept, and the caller's context says it is incomplete.
    engine, scope = _chain_engine(tmp_path / "one", 600)
    ctx = engine.NewContext()
    last = engine._fDetailsStore.GetDetails(scope(599), ctx)
    assert len(last.fAllBaseDetailsList) == 65  # 64 bases and object
    assert ctx.fIncomplete and ctx.fReasonIncomplete == ictx.CInferContext.kTooManyTerms
    later = engine._fDetailsStore.GetDetails(scope(540), engine.NewContext())
    fresh_engine, fresh_scope = _chain_engine(tmp_path / "two", 600)
    fresh_ctx = fresh_engine.NewContext()
    fresh = fresh_engine._fDetailsStore.GetDetails(fresh_scope(540), fresh_ctx)
    assert len(later.fAllBaseDetailsList) == len(fresh.fAllBaseDetailsList) == 65
    assert fresh_ctx.fIncomplete
    # a chain within the bound is complete and kept
    near = engine._fDetailsStore.GetDetails(scope(30), engine.NewContext())
    again_ctx = engine.NewContext()
    assert engine._fDetailsStore.GetDetails(scope(30), again_ctx) is near and not again_ctx.fIncomplete
    assert len(near.fAllBaseDetailsList) == 31
