"""ZGuiIdleCallbackSupport inside a real Qt event loop."""

import functools
import gc
import textwrap
import weakref

import pytest

from PyQt6.QtCore import QEventLoop, QTimer

from widgetkin import ZGuiIdleCallbackSupport

from conftest import run_python, spin, timers_of


@pytest.fixture
def removed(app):
    return []


@pytest.fixture
def support(removed):
    s = ZGuiIdleCallbackSupport(removed.append)
    yield s
    s.SetBlocked(True)


def calls_then_stops(log, name, true_calls):
    """A callable that logs `name` and returns True `true_calls` times, then False."""
    count = [0]

    def callback():
        log.append(name)
        count[0] += 1
        return count[0] <= true_calls
    return callback


def test_lower_priority_numbers_starve_higher_ones(support, removed):
    log = []
    ids = [support.AddCallback(calls_then_stops(log, "c", 0), 5),
           support.AddCallback(calls_then_stops(log, "a", 2), 0),
           support.AddCallback(calls_then_stops(log, "b", 4), 0)]
    spin(lambda: "c" in log)
    assert log == ["a", "b", "a", "b", "a", "b", "b", "b", "c"]
    assert removed == [ids[1], ids[2], ids[0]]
    spin(lambda: not timers_of(support))


def test_false_result_removes_and_notifies_once(support, removed):
    log = []
    idle_id = support.AddCallback(lambda: log.append(1), 0)  # returns None
    spin(lambda: removed)
    spin()
    assert log == [1] and removed == [idle_id]
    assert support.RemoveCallback(idle_id) is False


def test_raising_callback_is_printed_removed_and_logged_as_failed(support, removed, capsys):
    def broken():
        raise KeyError("idle failure")

    support.SetEnableDebugLogging(True)
    assert support.GetEnableDebugLogging() is True
    idle_id = support.AddCallback(broken, 3)
    spin(lambda: removed)
    out, err = capsys.readouterr()
    assert removed == [idle_id]
    assert "KeyError: 'idle failure'" in err and "Traceback" in err
    assert out == "Calling idle: %r\nIdle returned -1\n" % broken


def test_debug_log_reports_each_call_as_text(support, removed, capsys):
    class Named:
        calls = 0

        def __repr__(self):
            return "<idle job \u00e9>"

        def __call__(self):
            self.calls += 1
            return self.calls < 2

    support.SetEnableDebugLogging(True)
    support.AddCallback(Named(), 0)
    spin(lambda: removed)
    support.SetEnableDebugLogging(False)
    out = capsys.readouterr().out
    assert out == ("Calling idle: <idle job \u00e9>\nIdle returned 1\n"
                   "Calling idle: <idle job \u00e9>\nIdle returned 0\n")


def test_non_callable_fails_on_its_first_call_and_is_removed(support, removed, capsys):
    idle_id = support.AddCallback(42, 0)
    spin(lambda: removed)
    assert removed == [idle_id]
    assert "TypeError" in capsys.readouterr().err


def test_callback_added_during_a_tick_waits_for_the_next(support, removed):
    log = []
    first = calls_then_stops(log, "a", 1)

    def adder():
        if not log:
            support.AddCallback(calls_then_stops(log, "b", 0), 0)
        return first()

    support.AddCallback(adder, 0)
    spin(lambda: len(removed) == 2)
    assert log == ["a", "a", "b"]


def test_nested_loop_calls_others_of_the_bucket_but_never_the_running_one(support, removed):
    log = []
    loop = QEventLoop()

    def modal():
        log.append("modal")
        if log.count("modal") == 1:
            QTimer.singleShot(3000, loop.quit)
            loop.exec()
            log.append("modal returned")
        return False

    def other():
        log.append("other")
        if log.count("other") == 3:
            loop.quit()
        return True

    support.AddCallback(modal, 0)
    other_id = support.AddCallback(other, 0)
    spin(lambda: "modal returned" in log)
    # Then the outer run goes on with the next entry of the bucket.
    assert log[:6] == ["modal", "other", "other", "other", "modal returned", "other"]
    assert log.count("modal") == 1
    support.RemoveCallback(other_id)


def test_nested_loop_falls_through_to_later_buckets(support, removed):
    log = []
    loop = QEventLoop()

    def modal():
        log.append("modal")
        QTimer.singleShot(3000, loop.quit)
        loop.exec()
        return False

    def later():
        log.append("later")
        if log.count("later") == 2:
            loop.quit()
        return log.count("later") < 2

    support.AddCallback(modal, 0)
    support.AddCallback(later, 9)
    spin(lambda: len(removed) == 2)
    assert log == ["modal", "later", "later"]


def test_callback_removing_itself_is_notified_once_and_the_run_goes_on(support, removed):
    log = []
    ids = {}

    def remover():
        log.append("remover")
        assert support.RemoveCallback(ids["remover"]) is True
        return False

    ids["remover"] = support.AddCallback(remover, 0)
    ids["next"] = support.AddCallback(calls_then_stops(log, "next", 0), 0)
    spin(lambda: len(removed) == 2)
    assert log == ["remover", "next"]
    assert removed == [ids["remover"], ids["next"]]


def test_callable_removed_during_its_own_call_is_not_freed_while_running(support, removed):
    state = {"after": None}

    def make():
        data = list(range(100))

        def job(tag):
            support.RemoveCallback(state["id"])
            gc.collect()
            state["after"] = sum(data)  # the frame and closure must still be alive
            return [tag] * 3
        # A cached function: its C code stores the result in its own cache
        # after the call returns.
        return functools.lru_cache(maxsize=None)(functools.partial(job, "tag"))

    state["id"] = support.AddCallback(make(), 0)
    spin(lambda: state["after"] is not None)
    assert state["after"] == 4950 and removed == [state["id"]]


def test_scheduler_deleted_from_inside_its_callback(removed, app):
    holder = [ZGuiIdleCallbackSupport(removed.append)]
    log = []

    def deleter():
        log.append("deleter")
        holder.clear()  # the last reference: the scheduler is destroyed here
        gc.collect()
        return False

    holder[0].AddCallback(deleter, 0)
    holder[0].AddCallback(lambda: log.append("after"), 0)
    spin(lambda: log)
    spin()
    assert log == ["deleter"] and removed == []


def test_scheduler_deleted_from_inside_the_removal_callback(app):
    log = []
    holder = []

    def on_removed(idle_id):
        log.append(idle_id)
        holder.clear()

    holder.append(ZGuiIdleCallbackSupport(on_removed))
    holder[0].AddCallback(lambda: False, 0)
    holder[0].AddCallback(lambda: log.append("second") or False, 0)
    spin(lambda: log)
    spin()
    assert log == [1]


def test_failing_removal_callback_is_printed(app, capsys):
    def on_removed(idle_id):
        raise RuntimeError("removal %d" % idle_id)

    support = ZGuiIdleCallbackSupport(on_removed)
    support.AddCallback(lambda: False, 0)
    spin(lambda: not timers_of(support))
    assert "RuntimeError: removal 1" in capsys.readouterr().err


def test_blocked_scheduler_calls_nothing_and_keeps_its_callbacks(support, removed):
    log = []
    support.SetBlocked(True)
    assert support.GetBlocked() is True
    support.AddCallback(calls_then_stops(log, "a", 0), 0)
    for _ in range(20):
        spin()
    assert log == [] and timers_of(support)
    support.SetBlocked(False)
    spin(lambda: removed)
    assert log == ["a"]


def test_ids_grow_and_are_never_reused(support, removed):
    assert [support.AddCallback(lambda: True, 0) for _ in range(3)] == [1, 2, 3]
    assert all(support.RemoveCallback(i) for i in (1, 2, 3))
    assert support.AddCallback(lambda: True, 1) == 4
    assert support.RemoveCallback(99) is False
    assert ZGuiIdleCallbackSupport(print).AddCallback(print, 0) == 1


def test_timers_exist_only_while_callbacks_are_registered(support, removed):
    assert timers_of(support) == []
    idle_id = support.AddCallback(lambda: True, 0)
    assert len(timers_of(support)) == 1
    spin(lambda: len(timers_of(support)) == 2)  # a tick keeps one for a nested loop
    assert support.RemoveCallback(idle_id)
    assert timers_of(support) == []


def test_destruction_releases_callables_without_notification(removed, app):
    class Job:
        def __call__(self):
            return True

    job = Job()
    ref = weakref.ref(job)
    support = ZGuiIdleCallbackSupport(removed.append)
    support.AddCallback(job, 0)
    del job, support
    gc.collect()
    assert ref() is None and removed == []


def test_add_callback_before_the_application_exists_does_not_hang():
    proc = run_python(textwrap.dedent("""
        import widgetkin
        from PyQt6.QtCore import QCoreApplication
        log = []
        support = widgetkin.ZGuiIdleCallbackSupport(log.append)
        print(support.AddCallback(lambda: False, 0))
        app = widgetkin.ZGuiApplication.CreateInstance(["x"])
        support.AddCallback(lambda: False, 0)
        while len(log) < 2:
            QCoreApplication.processEvents()
        print(log)
    """))
    assert proc.returncode == 0, proc.stderr
    assert proc.stdout == "1\n[1, 2]\n"
