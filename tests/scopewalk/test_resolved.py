"""CSingleResolvedIter: singles from one buffer or from name-lookup results,
the class-mismatch transform (decided per buffer read), specialization, the
special-form results, and the live lists Python can reach."""

import pytest

from pysource import inferenceengine as ie, scopewalk as sw, symbolinfo as si, typeledger

from walkfixtures import CLASS, FUNC, SCOPE, STDLIB, loc_of, url_prefix, write_tree


# a generic class, so that a scope such as "K|0|[int].m|0|" has specialized details in the
# engine's own store
GENERIC = """\
from typing import Generic, TypeVar
T = TypeVar("T")
class K(Generic[T]):
    def m(self, x: T) -> T:
        return x
"""


@pytest.fixture()
def env(tmp_path):
    root = str(tmp_path)
    write_tree(root, {"m.py": GENERIC})
    engine = ie.CInferenceEngine([root, STDLIB])
    return engine, engine.NewContext(), loc_of(root + "/m.py"), loc_of(root + "/m.pyi"), loc_of(root + "/other.py")


def specialized(details, engine, ctx, single):
    """What the iterator hands out for `single` read in the scope of the specialized class."""
    single = details.SpecializeSingle(single)
    return engine._PopPrefixesFromWithinTypeHint(single, ctx) if single.kind == si.kTypeHintKind else single


def ibytes_of(it):
    return [s.ibytes for s in it]


def test_none_buffer_and_empty_results_give_the_end_at_once(env):
    engine, ctx, py, pyi, other = env
    it = sw.SingleResolvedIter(None, py, "K|0|[int]", engine, ctx)
    end = it.GetNext()
    assert type(end) is object and it.GetNext() is end
    assert it._fSpecializedClsDetails is None   # no specialization looked up without a buffer
    fsn = si.FullyScopedName(py, "", "x")
    for results in ([], [(None, None, b"a")], ((None, None, b"a"), (None, None, b"b"))):
        it = sw.SingleResolvedIterForLookupResults(results, engine, ctx)
        assert it._fRemainingLookupResults is None and it.GetNext() is end
    assert ibytes_of(sw.SingleResolvedIterForLookupResults([(None, None, b"a"), (fsn, lookup(py), b"b")],
                                                           engine, ctx)) == [b"b"]


class lookup:
    def __init__(self, for_loc):
        self.for_loc = for_loc


def mismatch_buffer(env, fn_loc, cls_loc, mention=True):
    engine, ctx, py, pyi, other = env
    parts = [url_prefix(fn_loc) + FUNC + b"f|0| ('a' None None None)",
             url_prefix(cls_loc) + CLASS + b"f|0| (Base)", b"x"]
    buf = b";".join(parts)
    return buf if mention else buf.replace(b".pyi", b".pyx")


@pytest.mark.parametrize("fn, cls, expect_replaced", [
    ("py", "pyi", True),       # a function in the .py file, a class in the stub: the function takes the class
    ("py", "py", False),       # the class only in a .py file
    ("pyi", "pyi", False),     # the function only in the stub
])
def test_class_mismatch(env, fn, cls, expect_replaced):
    engine, ctx, py, pyi, other = env
    locs = {"py": py, "pyi": pyi}
    buf = mismatch_buffer(env, locs[fn], locs[cls])
    got = ibytes_of(sw.SingleResolvedIter(buf, py, "", engine, ctx))
    fn_ibytes = FUNC + b"f|0| ('a' None None None)"
    assert got == [CLASS + b"f|0| " if expect_replaced else fn_ibytes, CLASS + b"f|0| (Base)", b"x"]


def test_class_mismatch_needs_the_stub_named_and_the_transforms(env):
    engine, ctx, py, pyi, other = env
    fn_ibytes = FUNC + b"f|0| ('a' None None None)"
    # a buffer that never names a .pyi file, even read from a stub location
    buf = FUNC + b"f|0| ('a' None None None);" + CLASS + b"f|0| (Base)"
    assert ibytes_of(sw.SingleResolvedIter(buf, pyi, "", engine, ctx))[0] == fn_ibytes
    buf = mismatch_buffer(env, py, pyi)
    # a filter that admits neither classes nor functions turns the transform off
    filt = si.CKindFilter(si.kPlainEquivSpec)
    it = sw.SingleResolvedIter(buf, py, "", engine, ctx, filt)
    assert it._fPyiClassForMismatchTransform is None and ibytes_of(it) == [b"x"]
    # transforms off: singles as the engine makes them
    it = sw.ClearedSingleResolvedIter()
    it._Init(buf, py, "", engine, ctx, None, False)
    assert it._fPyiClassForMismatchTransform is None and ibytes_of(it)[0] == fn_ibytes
    it = sw.SingleResolvedIter(buf, py, "", engine, ctx)
    assert it._fPyiClassForMismatchTransform == CLASS + b"f|0| "


def test_class_mismatch_is_decided_per_lookup_result(env):
    engine, ctx, py, pyi, other = env
    first = (si.FullyScopedName(py, "", "f"), lookup(py), mismatch_buffer(env, py, pyi))
    second = (si.FullyScopedName(other, "Base|0|", "f"), lookup(other), FUNC + b"f|0| ('self' None None None)")
    got = ibytes_of(sw.SingleResolvedIterForLookupResults([first, second], engine, ctx))
    assert got == [CLASS + b"f|0| ", CLASS + b"f|0| (Base)", b"x", FUNC + b"f|0| ('self' None None None)"]


def test_specialized_class_scope(env):
    engine, ctx, py, pyi, other = env
    it = sw.SingleResolvedIter(b"T;:yT;x", py, "K|0|[int].m|0|", engine, ctx)
    details = it._fSpecializedClsDetails
    assert isinstance(details, typeledger.CClassDetails) and details.fDefinedScopeName == "K|0|[int]"
    plain = sw.ClearedSingleResolvedIter()
    plain._Init(b"T;:yT;x", py, "K|0|[int].m|0|", engine, ctx, None, False)
    expected = [specialized(details, engine, ctx, s) for s in plain]
    got = list(it)
    assert [(s.ibytes, s.kind, s.scope_name) for s in got] == [(s.ibytes, s.kind, s.scope_name) for s in expected]
    assert got[1].kind == si.kTypeHintKind
    # no subscripts in the scope name: nothing to specialize
    it = sw.SingleResolvedIter(b"a", py, "K|0|.m|0|", engine, ctx)
    assert it._fSpecializedClsDetails is None and ibytes_of(it) == [b"a"]


def test_lookup_results_follow_their_own_scopes(env):
    engine, ctx, py, pyi, other = env
    plain = (si.FullyScopedName(py, "K|0|[int]", "a"), lookup(py), b"a")
    empty = (si.FullyScopedName(py, "", "b"), lookup(py), b"")
    last = (si.FullyScopedName(other, "", "c"), lookup(other), b"c;d")
    it = sw.SingleResolvedIterForLookupResults([plain, empty, last], engine, ctx)
    first = it.GetNext()
    details = it._fSpecializedClsDetails
    assert isinstance(details, typeledger.CClassDetails) and details.fDefinedScopeName == "K|0|[int]"
    expected = specialized(details, engine, ctx, engine._SingleResolvedInfo(b"a", py, "K|0|[int]", None, 0))
    assert (first.ibytes, first.loc, first.scope_name) == (expected.ibytes, py, "K|0|[int]")
    # the empty buffer yields nothing and leaves the specialization where it was; the next result follows
    nxt = it.GetNext()
    assert nxt.ibytes == b"c" and nxt.loc == other and it._fSpecializedClsDetails is None
    assert it.GetNext().ibytes == b"d" and type(it.GetNext()) is object


def test_special_forms_from_lookup_results(env):
    engine, ctx, py, pyi, other = env
    typing_loc = engine._fLocCache.GetTypingLoc()
    special = (si.FullyScopedName(typing_loc, "", ".Union"), lookup(py), b"ignored")
    it = sw.SingleResolvedIterForLookupResults([special, (si.FullyScopedName(py, "", "z"), lookup(py), b"z")],
                                               engine, ctx)
    single = it.GetNext()
    assert single.kind == si.kClassKind and "Union" in single.ibytes.decode()
    assert it.GetNext().ibytes == b"z"
    # a filter that rejects the form's kind: the result yields nothing, the next one follows in the same call
    it = sw.SingleResolvedIterForLookupResults([special, (si.FullyScopedName(py, "", "z"), lookup(py), b"z")],
                                               engine, ctx, si.CKindFilter(si.kPlainEquivSpec))
    assert it.GetNext().ibytes == b"z"


def test_pending_singles_come_first_and_live_lists_are_checked(env):
    engine, ctx, py, pyi, other = env
    fsn = si.FullyScopedName(py, "", "z")
    it = sw.SingleResolvedIterForLookupResults([(fsn, lookup(py), b"z")], engine, ctx)
    it._fRemainingLookupResults.append("not a result")
    assert it.GetNext().ibytes == b"z"
    with pytest.raises(TypeError):
        it.GetNext()
    it.Done()
    it = sw.SingleResolvedIterForLookupResults([(fsn, lookup(py), b"z")], engine, ctx)
    it._fRemainingLookupResults[:] = []
    assert type(it.GetNext()) is object


def test_python_callable_operations_check_what_they_are_given(env):
    engine, ctx, py, pyi, other = env
    it = sw.SingleResolvedIter(b"a", py, "", engine, ctx)
    with pytest.raises(TypeError):
        it._GetSingleForInfoBytes("scope", b"a")
    with pytest.raises(TypeError):
        it._TransformClassMismatch(b"a")
    with pytest.raises(TypeError):
        it._Init(b"a", py, "", ctx, ctx, None)
    with pytest.raises(TypeError):
        it._InitWithNameLookupResults([1], engine, ctx, None)
    cleared = sw.ClearedSingleResolvedIter()
    with pytest.raises(AttributeError):
        cleared._GetSingleForInfoBytes(si.Scope(py, ""), b"a")
    assert type(cleared._PopNextLookupResultAndGetNext()) is object
    it.Done()
    it.Done()


def test_entries_read_natively_in_turn_keep_their_own_location_and_scope(env):
    # The resolved-symbol iterator steps its info-bytes iterator natively, so
    # each step refills the one triple the inner iterator holds: every single
    # still carries its own entry's location and scope, across collections
    # made between the steps.
    import gc
    engine, ctx, py, pyi, other = env
    locs = [py, other, None, other, pyi]
    parts = [(url_prefix(loc) if loc else b"") + b"x%d" % i for i, loc in enumerate(locs)]
    it = sw.SingleResolvedIter(b";".join(parts + [SCOPE + b"S|0| tail"]), py, "K|0|", engine, ctx)
    got = []
    for _ in range(len(parts) + 2):
        single = it.GetNext()
        if type(single) is object:
            break
        got.append((single.loc, single.scope_name, single.ibytes))
        gc.collect()
        triple = it._fInfoBytesIter._fCurrentTriple
        assert gc.is_tracked(triple) or not any(gc.is_tracked(x) for x in triple)
        del triple
    want = [(loc or py, "K|0|", b"x%d" % i) for i, loc in enumerate(locs)] + [(py, "S|0|", b"tail")]
    assert got == want
