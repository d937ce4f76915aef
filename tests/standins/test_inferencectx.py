"""pysource.inferencectx: contexts (deadline, sub-contexts, incompleteness,
recursion, isolation, the log) and the context-aware cache's rule."""

import pytest

from pysource import inferencectx as ic

C = ic.CInferContext


def test_published_variables_and_the_reasons():
    assert list(ic.__zelvo_capi__) == ["kMaxInferenceTime", "kMaxTriplesToLookFor", "kLogIndent",
                                       "_gUnusedInferContextImpl"]
    assert ic.kMaxInferenceTime > 0 and ic.kMaxTriplesToLookFor > 0 and ic.kLogIndent == "  "
    assert isinstance(ic.kMaxInferenceTime, float)  # published as the native double (declprobe reads it)
    reasons = {C.kRecursiveInference, C.kTooManyTerms, C.kMissingImportStar}
    assert len(reasons) == 3 and all(isinstance(r, str) for r in reasons)


def test_the_deadline_is_the_clocks_and_shared_by_sub_contexts():
    import time
    before = time.time()
    ctx = C(1000.0)
    sub = ctx.SubContext().SubContext()
    assert before + 1000.0 <= ctx.fDeadline <= time.time() + 1000.0 and sub.fDeadline == ctx.fDeadline
    assert not ctx.OutOfTime() and not sub.OutOfTime()
    spent = C(0.0)
    assert spent.OutOfTime() and spent.SubContext(True).OutOfTime()
    assert C().fDeadline - time.time() <= ic.kMaxInferenceTime


# A child whose clock stands still until the test moves it: the package reads
# time.time when it is set up, and the limit from ZELVO_INFER_SECONDS.
CLOCKED = """
import time
now = [1000.0]
time.time = lambda: now[0]
from pysource import inferencectx as ic
ctx = ic.CInferContext()
before = ctx.OutOfTime()
now[0] += {step}
print(ic.kMaxInferenceTime, ctx.fDeadline, before, ctx.OutOfTime(), ctx.SubContext().OutOfTime())
"""


@pytest.mark.parametrize("setting, step, out", [
    (None, 1.9, "2.0 1002.0 False False False"),     # the IDE's 2 seconds
    (None, 2.0, "2.0 1002.0 False True True"),
    ("0.25", 0.25, "0.25 1000.25 False True True"),  # a budget of its own
    ("", 1.9, "2.0 1002.0 False False False"),       # (empty: not set)
    ("0", 1e300, "inf inf False False False"),        # no deadline at all
])
def test_the_deadline_is_the_settings_against_a_clock_the_test_moves(setting, step, out):
    import os
    import subprocess
    import sys
    env = dict(os.environ)
    env.pop("ZELVO_INFER_SECONDS", None)
    if setting is not None:
        env["ZELVO_INFER_SECONDS"] = setting
    got = subprocess.run([sys.executable, "-c", CLOCKED.format(step=step)], env=env, capture_output=True, text=True)
    assert (got.returncode, got.stdout.strip(), got.stderr) == (0, out, "")


@pytest.mark.parametrize("setting", ["-1", "nan", "two", "1s"])
def test_a_setting_that_is_no_time_fails_the_import(setting):
    import os
    import subprocess
    import sys
    env = dict(os.environ, ZELVO_INFER_SECONDS=setting)
    got = subprocess.run([sys.executable, "-c", "from pysource import inferencectx"], env=env, capture_output=True,
                         text=True)
    assert got.returncode == 1
    assert "ValueError: ZELVO_INFER_SECONDS must be a number of seconds, 0 or more (0: no deadline), not %r" % (
        setting,) in got.stderr


def test_sub_contexts_are_counted_and_hand_incompleteness_up():
    root = C()
    a = root.SubContext()
    b = a.SubContext()
    assert root.fOpenSubContexts == 2 and (a.fDepth, b.fDepth) == (1, 2) and b.fParent is a
    b.MarkAsIncomplete("first")
    b.MarkAsIncomplete("second")
    assert b.fReasonIncomplete == "first"
    b.Done()
    b.Done()  # once
    assert a.fIncomplete and a.fReasonIncomplete == "first" and not root.fIncomplete
    a.Done()
    assert root.fIncomplete and root.fOpenSubContexts == 0
    with pytest.raises(RuntimeError):
        a.SubContext()


@pytest.mark.parametrize("reason, kept", [(C.kRecursiveInference, True), (C.kTooManyTerms, True),
                                          (C.kMissingImportStar, True), ("other", False)])
def test_a_keeping_sub_context_keeps_the_three_reasons(reason, kept):
    root = C()
    sub = root.SubContext(True)
    sub.MarkAsIncomplete(reason)
    sub.Done()
    assert bool(root.fIncomplete) == (not kept)


def test_a_scope_seen_twice_on_one_chain_is_recursive():
    root = C()
    assert root.AddScopeToScopesSeen("s") is False
    sub = root.SubContext()
    assert sub.AddScopeToScopesSeen("t") is False
    assert sub.AddScopeToScopesSeen("s") is True
    assert sub.fIncomplete and sub.fReasonIncomplete == C.kRecursiveInference
    other = C().SubContext()
    assert other.AddScopeToScopesSeen("s") is False  # another chain
    with pytest.raises(TypeError):
        root.AddScopeToScopesSeen([])


def test_isolation():
    ctx = C()
    for reason in ("a", None):
        assert ctx._CInferContext__Isolated(reason) is False
    ctx.Isolate()
    assert all(ctx._CInferContext__Isolated(r) for r in ("a", "b", None))
    ctx.EndIsolation()
    ctx.Isolate({"a": 1})
    assert ctx._CInferContext__Isolated("a") and ctx._CInferContext__Isolated(None)
    assert not ctx._CInferContext__Isolated("b") and ctx.fIsolationLevel == 1
    assert ctx.SubContext()._CInferContext__Isolated("a")
    with pytest.raises(TypeError):
        ctx._CInferContext__Isolated([])
    with pytest.raises(TypeError):
        ctx._CInferContext__Isolated()
    ctx.EndIsolation()
    with pytest.raises(RuntimeError):
        ctx.EndIsolation()


def test_log_lines_are_indented_by_depth_and_whole_expr():
    lines = []
    root = C(log=lines.append)
    root.Log("Incomplete in _GetDetailsForScope: %r", ("x",))
    root.SubContext().Log("plain", None)
    assert lines == ["Incomplete in _GetDetailsForScope: 'x'", "  plain"]
    C().Log("nowhere %d", (1,))  # no log: nothing
    root.SetWholeExpr("e1")
    root.SetWholeExpr("e2", True)
    assert root.fWholeExpr == "e1" and root.SubContext().fWholeExpr == "e1"
    root.fWholeExpr = "e3"
    assert root.fWholeExpr == "e3"


def test_a_python_override_is_reached_from_native_code():
    seen = []

    class Ctx(C):
        def MarkAsIncomplete(self, reason):
            seen.append(reason)
    root = Ctx()
    sub = root.SubContext()
    sub.MarkAsIncomplete("r")
    sub.Done()  # hands the reason up through the parent's table: the override
    assert seen == ["r"] and not root.fIncomplete


# --- the cache -------------------------------------------------------------------------------

def test_a_miss_gives_the_callers_absent_value_and_a_stored_none_is_found():
    cache = ic.CContextAwareCache("ClassDetailsCache", 20000)
    absent = object()
    assert cache.FindCachedResult("k", None) is None
    assert cache.FindCachedResult("k", None, absent) is absent
    cache.StoreCachedResult("k", None, C())
    assert cache.FindCachedResult("k", C(), absent) is None and len(cache) == 1


def test_a_result_of_an_incomplete_context_is_not_kept_and_removes_the_entry():
    cache = ic.CContextAwareCache("TypeAliasDetailsCache", 2000)
    cache.StoreCachedResult("k", "whole", C())
    ctx = C()
    ctx.MarkAsIncomplete(C.kTooManyTerms)
    cache.StoreCachedResult("k", "half", ctx)
    assert cache.FindCachedResult("k", C(), "absent") == "absent" and len(cache) == 0
    ignoring = C(ignore_cache=True)
    cache.StoreCachedResult("j", 1, ignoring)
    assert len(cache) == 0
    cache.StoreCachedResult("j", 1, None)
    assert cache.FindCachedResult("j", ignoring, "absent") == "absent" and cache.FindCachedResult("j", None) == 1


def test_the_least_recently_used_entry_goes_past_the_size():
    cache = ic.CContextAwareCache("c", 3)
    for k in "abc":
        cache.StoreCachedResult(k, k.upper(), None)
    assert cache.FindCachedResult("a", None) == "A"  # now the most recent
    cache.StoreCachedResult("d", "D", None)
    assert [cache.FindCachedResult(k, None, "-") for k in "bcd"] == ["-", "C", "D"]
    assert cache.FindCachedResult("a", None) == "A" and len(cache) == 3
    cache.destroy()
    assert len(cache) == 0
    with pytest.raises(RuntimeError):
        cache.FindCachedResult("a", None)
    with pytest.raises(ValueError):
        ic.CContextAwareCache("c", 0)


def test_contexts_of_another_kind_are_read_by_their_attributes():
    class Other:
        fIgnoreCache = False
        fIncomplete = True
    cache = ic.CContextAwareCache("c", 3)
    cache.StoreCachedResult("k", 1, Other())
    assert len(cache) == 0
    with pytest.raises(AttributeError):
        cache.StoreCachedResult("k", 1, object())
