"""The five factories and the three pools: stack order, the limit of idle
iterators, what Done hands back (and that a second Done does not pool an
iterator twice), the iteration protocol, allocation without constructors,
the collector's view of the fields, and the module's set-up."""

import gc
import os
import subprocess
import sys

import pytest

from pysource import scopewalk as sw

from walkfixtures import engine_over, loc_of

LIMIT = 100


@pytest.fixture(scope="module")
def env(tmp_path_factory):
    root = str(tmp_path_factory.mktemp("fac"))
    engine = engine_over(root)
    return engine, engine.NewContext(), loc_of(root + "/m.py")


def empty_pool(factory):
    # Each factory takes the last idle iterator; a taken one is ours until we
    # hand it back, so taking LIMIT of them leaves the pool empty.
    return [factory() for _ in range(LIMIT)]


FACTORIES = {
    "single": lambda: sw.ClearedSingleResolvedIter(),
    "scope": lambda: sw.ScopeInfoIter(None, None, None, None, False, False),
}


@pytest.mark.parametrize("kind", sorted(FACTORIES))
def test_pool_is_a_stack_of_at_most_the_limit(kind):
    make = FACTORIES[kind]
    held = empty_pool(make)
    a, b = make(), make()
    a.Done()
    b.Done()
    assert make() is b and make() is a
    # LIMIT + 1 handed back: the pool keeps LIMIT of them, and not the last
    many = [make() for _ in range(LIMIT + 1)]
    for it in many:
        it.Done()
    back = [make() for _ in range(LIMIT + 1)]
    assert [id(x) for x in back[:LIMIT]] == [id(x) for x in reversed(many[:LIMIT])]
    assert all(back[LIMIT] is not x for x in many)
    del held


@pytest.mark.parametrize("kind", sorted(FACTORIES))
def test_a_second_done_does_not_pool_twice(kind):
    make = FACTORIES[kind]
    held = empty_pool(make)
    a = make()
    a.Done()
    a.Done()
    first, second = make(), make()
    assert first is a and second is not a
    del held


def test_cleared_iterator_from_an_empty_pool_has_transforms_on():
    held = empty_pool(FACTORIES["single"])
    it = sw.ClearedSingleResolvedIter()
    assert it._fTransformSingles is True and it._fInfoBytesIter is None and it._fEngine is None
    del held


def test_done_hands_the_inner_iterator_back_first(env):
    engine, ctx, loc = env
    it = sw.SingleResolvedIter(b"a;b", loc, "", engine, ctx)
    inner = it._fInfoBytesIter
    assert isinstance(inner, sw.CInfoBytesIter)
    it.Done()
    assert it._fInfoBytesIter is None and it._fTransformSingles is True
    again = sw.InfoBytesIter(b"x", loc, "", engine, ctx)
    assert again is inner and again._fNextPosition == 0 and list(again) == [(loc, "", b"x")]
    assert sw.ClearedSingleResolvedIter() is it


def test_a_pooled_info_bytes_iterator_behaves_as_a_new_one(env):
    engine, ctx, loc = env
    it = sw.SingleResolvedIter(b"q", loc, "", engine, ctx)
    inner = it._fInfoBytesIter
    it.Done()
    pooled = sw.InfoBytesIter(b"a;b(;);c", loc, "s", engine, ctx)
    made = sw.CInfoBytesIter(b"a;b(;);c", loc, "s", engine, ctx)
    assert pooled is inner
    assert (pooled._fNextPosition, type(pooled._fCurrentTriple)) == (made._fNextPosition, type(made._fCurrentTriple))
    assert list(pooled) == list(made)


def test_iteration_never_pools(env):
    engine, ctx, loc = env
    held = empty_pool(FACTORIES["single"])
    it = sw.SingleResolvedIter(b"a;b", loc, "", engine, ctx)
    assert iter(it) is it
    items = list(it)
    assert len(items) == 2 and all(type(x).__name__ == "CSingleResolvedInfo" for x in items)
    with pytest.raises(StopIteration):
        next(it)
    assert sw.ClearedSingleResolvedIter() is not it
    with pytest.raises(StopIteration):
        it.__next__()
    del held


def test_a_warm_factory_and_done_cycle_allocates_nothing(env):
    engine, ctx, loc = env

    def cycle():
        for _ in range(200):
            sw.ScopeInfoIter(None, None, engine, ctx, False, False).Done()
            sw.ClearedSingleResolvedIter().Done()
            s = sw.SingleResolvedIter(b"", loc, "", engine, ctx)
            s.GetNext()
            s.Done()

    cycle()
    gc.collect()
    before = sys.getallocatedblocks()
    cycle()
    gc.collect()
    assert sys.getallocatedblocks() - before <= 4


VISITED = {
    "CInfoBytesIter": ["_fDefaultLoc", "_fEngine", "_fCtx", "_fPrefixFilter", "_fCurrentTriple"],
    "CSingleResolvedIter": ["_fInfoBytesIter", "_fSpecializedClsDetails", "_fPendingSingleList",
                            "_fRemainingLookupResults", "_fEngine", "_fCtx", "_fPrefixFilter"],
    "CScopeInfoIter": ["_fEngine", "_fCtx", "fLeafLoc", "fFallbackLeafLoc", "_fInfoForNextScope",
                       "_fPendingNextInfoList", "_fRemainingClassScopeList", "_fPairsSeen", "fCurrScopeInfo"],
}


def test_the_collector_visits_the_object_fields_only(env):
    engine, ctx, loc = env
    its = {
        "CInfoBytesIter": sw.InfoBytesIter(b"a;b", loc, "scope", engine, ctx),
        "CSingleResolvedIter": sw.SingleResolvedIter(b"a;b", loc, "scope", engine, ctx),
        "CScopeInfoIter": sw.ScopeInfoIter(loc, "", engine, ctx, True, False, fallback_leaf_loc=loc),
    }
    for name, it in its.items():
        expected = [type(it)] + [getattr(it, f) for f in VISITED[name]]
        assert sorted(map(id, gc.get_referents(it))) == sorted(map(id, expected)), name


def test_a_cycle_through_a_live_list_is_collected(env):
    engine, ctx, loc = env
    fsn = sw.symbolinfo.FullyScopedName(loc, "", "x")

    def count():
        gc.collect()
        return sum(type(o) is sw.CSingleResolvedIter for o in gc.get_objects())

    before = count()
    it = sw.SingleResolvedIterForLookupResults([(fsn, None, b"a")], engine, ctx)
    it._fRemainingLookupResults.append(it)
    del it
    assert count() == before


def test_fields_are_read_only_and_the_classes_final(env):
    for cls in (sw.CInfoBytesIter, sw.CSingleResolvedIter, sw.CScopeInfoIter):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    it = sw.ClearedSingleResolvedIter()
    with pytest.raises(AttributeError):
        it._fEngine = None
    with pytest.raises(AttributeError):
        it.anything = 1


def test_scope_iterator_constructor_refuses():
    with pytest.raises(NotImplementedError, match="^Use _ScopeInfoIter\\(\\) function$"):
        sw.CScopeInfoIter()
    with pytest.raises(NotImplementedError, match="Use _ScopeInfoIter"):
        sw.CScopeInfoIter(1, 2, 3)
    with pytest.raises(TypeError):
        sw.CScopeInfoIter(loc=None)


def test_factory_docstrings():
    for name in ("InfoBytesIter", "SingleResolvedIter", "SingleResolvedIterForLookupResults"):
        assert "idle iterators" in getattr(sw, name).__doc__
    for name in ("ClearedSingleResolvedIter", "ScopeInfoIter"):
        assert not getattr(sw, name).__doc__
    assert "not a disaster if it isn't" in sw.CSingleResolvedIter.Done.__doc__
    assert "not a disaster if it isn't" in sw.CScopeInfoIter.Done.__doc__


def test_truth_values_of_the_scope_factory(env):
    engine, ctx, loc = env
    it = sw.ScopeInfoIter(loc, "", engine, ctx, include_builtins=[1], attrib_resolution=0, leaf_only="",
                          skip_import_star=())
    assert it._fIncludeBuiltins is True and it._fAttribResolution is False and it._fLeafOnly is False
    assert sw.ScopeInfoIter(loc, "", engine, ctx, 1, 1)._fIncludeBuiltins is False  # never in attribute walks


# --- the module -----------------------------------------------------------------------------------

def run(code, *flags):
    env = dict(os.environ)
    return subprocess.run([sys.executable, *flags, "-c", code], capture_output=True, text=True, env=env)


def test_the_namespace_and_the_hidden_state():
    import pysource.scopewalk as again
    assert again is sw
    for name in ("kExhaustedIterValue", "_kNotStartedIterValue", "_kMaxUnusedIterListLength", "_kFromImportOnly",
                 "_gUnusedInfoBytesIterList", "_gUnusedSingleResolvedIterList", "_gUnusedScopeInfoIterList"):
        assert not hasattr(sw, name)
    assert type(sw._kClassAndFunctionKindFilter).__name__ == "CKindFilter"
    for name in ("typing", "inferenceengine", "inferencectx", "typeledger", "literalvalues", "scopeinfo",
                 "symbolinfo", "strutils", "_quickbits", "location", "OrdAt", "FinishedWithNode", "IsDefKind"):
        assert hasattr(sw, name), name


def test_assertions_follow_the_interpreter():
    code = ("from pysource import scopewalk as sw\n"
            "try:\n    it = sw.InfoBytesIter(None, None, None, None, None)\n"
            "except AssertionError as e:\n    print('assert', repr(str(e)))\n"
            "else:\n    print('iter', it.__next__ if False else list(it))\n")
    assert run(code).stdout.strip() == "assert ''"
    assert run(code, "-O").stdout.strip() == "iter []"


def test_the_module_imports_first_in_a_fresh_process_and_under_warnings_as_errors():
    for flags in ([], ["-W", "error"]):
        r = run("import pysource.scopewalk as sw; print(sorted(n for n in dir(sw) if n.startswith('C') and n.endswith('Iter')))", *flags)
        assert r.returncode == 0, r.stderr
        assert r.stdout.strip() == "['CInfoBytesIter', 'CScopeInfoIter', 'CSingleResolvedIter', 'ClearedSingleResolvedIter']"


def test_an_importer_with_another_declaration_of_a_factory_is_refused():
    code = ("import capiconsumer as cc, pysource.scopewalk\n"
            "try:\n    cc.bind_function_as('pysource.scopewalk', 'InfoBytesIter', 'object(object)')\n"
            "except TypeError as e:\n    print(e)\n")
    r = run(code)
    assert r.returncode == 0, r.stderr
    message = r.stdout
    assert "pysource.scopewalk" in message and "InfoBytesIter" in message
    assert "PyObject * (PyObject *)" in message and "(PyObject *, PyObject *, PyObject *, PyObject *, PyObject *, " \
                                                  "PyObject *)" in message


def test_an_importer_bound_before_the_body_reads_the_later_end_marker():
    # an importer that binds the end marker while this module is still binding its own imports
    # (so before the body gave the marker its value) reads it through the published address, and
    # finds the marker that every GetNext returns at the end
    code = ("import sys\n"
            "early = []\n"
            "class Hook:\n"
            "    @staticmethod\n"
            "    def find_spec(name, path, target=None):\n"
            "        if not early and 'pysource.scopewalk' in sys.modules and name != 'pysource.scopewalk':\n"
            "            early.append(None)\n"
            "            import capiconsumer as cc\n"
            "            cap = cc.bind_object_variable('pysource.scopewalk', 'kExhaustedIterValue')\n"
            "            early[:] = [cc, cap, cc.read_bound_object(cap)]\n"
            "        return None\n"
            "sys.meta_path.insert(0, Hook)\n"
            "import pysource.scopewalk as sw\n"
            "cc, cap, before = early\n"
            "end = sw.ScopeInfoIter(None, None, None, None, False, False).GetNext()\n"
            "print(before is None, type(end) is object, cc.read_bound_object(cap) is end)\n")
    r = run(code)
    assert r.returncode == 0, r.stderr
    assert r.stdout.split() == ["True", "True", "True"]


SHARED_FORMS = ("OrdAt Utf8Concat2 Utf8Concat3 Utf8Concat4 GetUtf8Ptr AdjustUtf8Pos Ucs4CharAtUtf8Pos IsSpaceAtUtf8Pos "
                "IsDigitAtUtf8Pos IsAlnumAtUtf8Pos IsIdentifierChar IsIdentifierCharAtUtf8Pos PtrFindByte BytesFindByte "
                "AdjustPosArg StrInStr IsAlnum IsDigit ULongLongValueForDoubleBits DoubleValueForULongLongBits "
                "DoubleValueForPyIntBits GetNowTime OutOfTime LocationsEqual UpdateNestingLevel IsDefKind "
                "IsDefOrClassKind GetInfoBytesKind IsTopLevelModuleScope IsDefLineScope IsParentOfDefLineScope "
                "NextNonNestedUtf8PtrIndex FinishedWithNode").split()
SHARED_METHODS = [("_quickbits", "CLogger", "Log1"), ("_quickbits", "CLogger", "Log2"), ("_quickbits", "CLogger", "Log3"),
                  ("_quickbits", "CNonNestedSearch", "InitWith"), ("_quickbits", "CNonNestedSearch", "FindNext"),
                  ("_quickbits", "CNonNestedSearch", "Clear"), ("symbolinfo", "CScope", "UnspecializedName"),
                  ("symbolinfo", "CScope", "ParentName"), ("symbolinfo", "CScope", "ParentAndLeaf"),
                  ("symbolinfo", "CScope", "IsTopLevelModule"), ("symbolinfo", "CScope", "ExprIn"),
                  ("symbolinfo", "CKindFilter", "KindMatches"), ("locationcache", "CLocationCache", "GetBuiltinLoc"),
                  ("scopeinfo", "CScopeInfo", "GetInfoBytes"), ("inferencectx", "CInferContext", "_CInferContext__Isolated")]


def test_the_shared_primitives_forms_are_in_place():
    import importlib
    assert [n for n in SHARED_FORMS if not callable(getattr(sw, n, None))] == []
    missing = [(c, m) for mod, c, m in SHARED_METHODS
               if not callable(getattr(getattr(importlib.import_module("pysource." + mod), c), m, None))]
    assert missing == []
    assert sw.IsDefKind(sw.symbolinfo.kFunctionKind) and not sw.IsDefKind(sw.symbolinfo.kClassKind)
