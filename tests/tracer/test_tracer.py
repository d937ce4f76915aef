"""Scenario and API tests of the tracer framehook_x64, run under every
interpreter on the machine: plain unittest, source compatible with 2.7 and 3.x.

Each stepping scenario runs a script under the stand-in debug server in a
child process and compares the recorded stops (file:line:event) with the table;
rows marked bdb are also compared with the standard library's bdb."""

import os
import subprocess
import sys
import threading
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "scenarios")
VERSION = "%d.%d" % sys.version_info[:2]

import framehook_x64 as tracer  # noqa: E402
from debugserver import run_script  # noqa: E402
from support import LineLog  # noqa: E402


def stops(script, commands, bdb=False, mode=2):
    argv = [sys.executable, "-m", "debugserver", "--exception-mode", str(mode), "--commands", ",".join(commands)]
    if bdb:
        argv.append("--bdb")
    argv.append(os.path.join(SCENARIOS, script))
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    out, err = proc.communicate()
    if proc.returncode != 0 or err:
        raise AssertionError("%s failed (%d): %s" % (" ".join(argv), proc.returncode, err.decode("utf-8", "replace")))
    return out.decode("utf-8").split()


def into(n):
    return ["step_into"] * n


# One table per command: (script, commands, expected stops, compare with bdb,
# per-version expectations where the interpreter itself reports other events).
STEP_INTO = [
    ("nested.py", into(12),
     ["nested.py:1:line", "nested.py:6:line", "nested.py:12:line", "nested.py:7:line", "nested.py:2:line",
      "nested.py:3:line", "nested.py:3:return", "nested.py:8:line", "nested.py:2:line", "nested.py:3:line",
      "nested.py:3:return", "nested.py:9:line", "nested.py:9:return"], True, {}),
    ("recursion.py", into(6),
     ["recursion.py:1:line", "recursion.py:7:line", "recursion.py:2:line", "recursion.py:4:line",
      "recursion.py:2:line", "recursion.py:4:line", "recursion.py:2:line"], True, {}),
]

STEP_OVER = [
    ("nested.py", into(4) + ["step_over"] * 6,
     ["nested.py:1:line", "nested.py:6:line", "nested.py:12:line", "nested.py:7:line", "nested.py:2:line",
      "nested.py:3:line", "nested.py:3:return", "nested.py:8:line", "nested.py:9:line", "nested.py:9:return",
      "nested.py:13:line"], True, {}),
    # The stepped frame is one of several of the same function: inner calls pass.
    ("recursion.py", into(3) + ["step_over"] * 5,
     ["recursion.py:1:line", "recursion.py:7:line", "recursion.py:2:line", "recursion.py:4:line",
      "recursion.py:4:return", "recursion.py:8:line", "recursion.py:8:return"], True, {}),
    # A generator resumed: a step over its yield stops in the caller, and the
    # loop's own lines follow.
    ("generators.py", into(6) + ["step_over"] * 6,
     ["generators.py:1:line", "generators.py:6:line", "generators.py:13:line", "generators.py:7:line",
      "generators.py:8:line", "generators.py:2:line", "generators.py:2:return", "generators.py:9:line",
      "generators.py:8:line", "generators.py:9:line", "generators.py:8:line", "generators.py:10:line",
      "generators.py:10:return"], True,
     # 3.6 to 3.9 report the loop's StopIteration as an exception event of the stepped frame.
     dict.fromkeys(["3.6", "3.7", "3.8", "3.9"],
                   ["generators.py:1:line", "generators.py:6:line", "generators.py:13:line", "generators.py:7:line",
                    "generators.py:8:line", "generators.py:2:line", "generators.py:2:return",
                    "generators.py:9:line", "generators.py:8:line", "generators.py:9:line", "generators.py:8:line",
                    "generators.py:8:exception:StopIteration", "generators.py:10:line"])),
    # An exception raised in the callee stops where it reaches the stepped frame.
    ("raising.py", into(4) + ["step_over"] * 5,
     ["raising.py:1:line", "raising.py:5:line", "raising.py:13:line", "raising.py:6:line", "raising.py:7:line",
      "raising.py:7:exception:ValueError", "raising.py:8:line", "raising.py:9:line", "raising.py:10:line",
      "raising.py:10:return"], True, {}),
]

STEP_OUT = [
    ("nested.py", into(5) + ["step_out", "step_over", "step_over"],
     ["nested.py:1:line", "nested.py:6:line", "nested.py:12:line", "nested.py:7:line", "nested.py:2:line",
      "nested.py:3:line", "nested.py:3:return", "nested.py:8:line", "nested.py:9:line"], True, {}),
    ("recursion.py", into(5) + ["step_out", "step_over"],
     ["recursion.py:1:line", "recursion.py:7:line", "recursion.py:2:line", "recursion.py:4:line",
      "recursion.py:2:line", "recursion.py:4:line", "recursion.py:4:return", "recursion.py:4:return"], True, {}),
    # The stepped-out frame leaves by an exception: the stop is at its return,
    # then in the caller where the exception arrives.
    ("raising.py", into(6) + ["step_out", "step_over", "step_over"],
     ["raising.py:1:line", "raising.py:5:line", "raising.py:13:line", "raising.py:6:line", "raising.py:7:line",
      "raising.py:2:line", "raising.py:2:exception:ValueError", "raising.py:2:return",
      "raising.py:7:exception:ValueError", "raising.py:8:line"], True, {}),
    ("generators.py", into(6) + ["step_out", "step_over", "step_over"],
     ["generators.py:1:line", "generators.py:6:line", "generators.py:13:line", "generators.py:7:line",
      "generators.py:8:line", "generators.py:2:line", "generators.py:2:return", "generators.py:9:line",
      "generators.py:8:line", "generators.py:9:line"], False, {}),
]

CONTINUE = [
    ("nested.py", ["continue"], ["nested.py:1:line"], True, {}),
    ("nested.py", into(4) + ["continue"],
     ["nested.py:1:line", "nested.py:6:line", "nested.py:12:line", "nested.py:7:line", "nested.py:2:line"], True, {}),
]

# stop: the thread stops at its next line, wherever it is.
STOP = [
    ("nested.py", into(3) + ["stop", "stop", "continue"],
     ["nested.py:1:line", "nested.py:6:line", "nested.py:12:line", "nested.py:7:line", "nested.py:2:line",
      "nested.py:3:line"], True, {}),
]


class SteppingTables(unittest.TestCase):
    maxDiff = None

    def check(self, table):
        for script, commands, expected, compare_bdb, per_version in table:
            expected = per_version.get(VERSION, expected)
            got = stops(script, commands)
            self.assertEqual(got, expected, "%s %s" % (script, commands))
            if compare_bdb and VERSION not in per_version:
                self.assertEqual(got, stops(script, commands, bdb=True), "bdb, %s %s" % (script, commands))

    def test_step_into(self):
        self.check(STEP_INTO)

    def test_step_over(self):
        self.check(STEP_OVER)

    def test_step_out(self):
        self.check(STEP_OUT)

    def test_continue(self):
        self.check(CONTINUE)

    def test_stop(self):
        self.check(STOP)

    def test_exception_mode_one_stops_at_every_raise(self):
        got = stops("raising.py", ["continue"], mode=1)
        self.assertEqual(got, ["raising.py:1:line", "raising.py:2:exception:ValueError",
                               "raising.py:7:exception:ValueError"])


class ThreadsBlockOnTheServerMutex(unittest.TestCase):
    def tearDown(self):
        tracer.reset()

    def test_worker_waits_while_main_is_stopped(self):
        progress = []

        def watch(server, frame):
            if frame.f_lineno != 16:
                return
            namespace = frame.f_globals
            before = namespace["counter"][0]
            time.sleep(0.2)  # the worker gets the interpreter lock, and blocks on the mutex
            progress.append(namespace["counter"][0] - before)
            self.assertEqual(tracer.is_dbgserver_mutex_held(), 1)

        commands = ["step_over"] * 12
        got = run_script(os.path.join(SCENARIOS, "threads.py"), commands, label_threads=True, on_line=watch)
        # The worker may finish the line it is on, then waits at its next one;
        # running free it counts many thousands in that time.
        self.assertEqual(len(progress), 1)
        self.assertLessEqual(progress[0], 1)
        self.assertIn("MainThread threads.py:16:line", got)
        self.assertTrue(all(s.startswith("MainThread ") for s in got), got)


class PythonApi(unittest.TestCase):
    def setUp(self):
        self.args = [0.0, 2, lambda on: None, lambda f: None, lambda: None, lambda f: None, lambda f, v: None,
                     lambda f, e: None, lambda: None, None, __import__, {}]

    def tearDown(self):
        tracer.reset()

    def test_init_checks_its_callbacks(self):
        cases = [(4, 1, "idle_cb must be callable"), (9, 1, "import_cb must be None or callable"),
                 (10, 1, "default_import must be callable"), (11, [], "internal_modules_map must be a dict")]
        for index, value, message in cases:
            args = list(self.args)
            args[index] = value
            with self.assertRaises(TypeError) as caught:
                tracer.init(*args)
            self.assertEqual(str(caught.exception), message)

        class Map(dict):
            pass
        args = list(self.args)
        args[11] = Map()
        self.assertIsNone(tracer.init(*args))

    def test_arguments_are_checked(self):
        tracer.init(*self.args)
        with self.assertRaises(IndexError):
            tracer.get_curr_frame(123456)
        self.assertRaises(TypeError, tracer.get_curr_frame)
        self.assertRaises(TypeError, tracer.get_curr_frame, "x")
        self.assertRaises(TypeError, tracer.sub_language_get_frame_category, 1)
        self.assertIsNone(tracer.get_thread_ident_for_tstate_id(123456))
        with self.assertRaises(TypeError) as caught:
            tracer.get_use_idle_thread(1)
        self.assertIn("get_use_idle_thread", str(caught.exception))
        with self.assertRaises(TypeError) as caught:
            tracer.register_module(object())
        self.assertEqual(str(caught.exception), "object is not a module instance")
        self.assertRaises(TypeError, tracer.trace_dispatch, 1, 2)
        self.assertRaises(TypeError, tracer.is_internal_frame, 1)

    def test_exception_filters(self):
        tracer.init(*self.args)
        self.assertEqual(tracer.get_always_stop_excepts(), ())
        tracer.set_always_stop_excepts((ValueError,))
        self.assertEqual(tracer.get_always_stop_excepts(), (ValueError,))
        tracer.set_always_stop_excepts(())
        self.assertEqual(tracer.get_always_stop_excepts(), ())
        tracer.ignore_exception_loc("mod.py", (3, 4), 1)
        self.assertEqual(tracer.exception_loc_ignored("mod.py", 7), 1)
        tracer.ignore_exception_loc("mod.py", 7, 0)
        self.assertEqual(tracer.exception_loc_ignored("mod.py", 7), 0)
        tracer.raise_exception(0, ValueError("later"))
        tracer.raise_exception(0, None)

    def test_mutex_is_recursive_per_thread(self):
        tracer.init(*self.args)
        for _ in range(3):
            self.assertEqual(tracer.acquire_dbgserver_mutex(), 1)
        for _ in range(2):
            tracer.release_dbgserver_mutex()
            self.assertEqual(tracer.is_dbgserver_mutex_held(), 1)
        tracer.release_dbgserver_mutex()
        self.assertEqual(tracer.is_dbgserver_mutex_held(), 0)

        got = []
        tracer.acquire_dbgserver_mutex()
        other = threading.Thread(target=lambda: (got.append(tracer.acquire_dbgserver_mutex()),
                                                 tracer.release_dbgserver_mutex()))
        other.start()
        time.sleep(0.1)
        self.assertEqual(got, [])  # waits, with the interpreter lock released
        tracer.release_dbgserver_mutex()
        other.join()
        self.assertEqual(got, [1])

    def test_low_level_functions(self):
        buf = bytearray(16)
        self.assertEqual(tracer.CopyIntoBuffer(buf, 8, b"0123456789"), 8)
        self.assertEqual(bytes(buf[8:]), b"01234567")
        for offset in (-1, 17):
            self.assertRaises(ValueError, tracer.CopyIntoBuffer, buf, offset, b"x")
        base = tracer.get_tstate_tracing()
        tracer.add_to_tstate_tracing(2)
        self.assertEqual(tracer.get_tstate_tracing(), base + 2)
        tracer.add_to_tstate_tracing(-2)
        self.assertEqual(tracer.get_tstate_tracing(), base)
        if sys.version_info >= (3, 10):
            self.assertEqual(tracer.get_tstate_use_tracing(), 1)
        self.assertEqual(tracer.getpid(), os.getpid())
        self.assertEqual(tracer.GetFileBufferCount(sys.stdout), -1)
        self.assertIs(tracer.kUsesSysMonitoring, False)
        self.assertTrue(tracer.get_frame_file(sys._getframe()).endswith("test_tracer.py"))

    def test_functions_before_init_fail_cleanly(self):
        code = ("import framehook_x64 as t\n"
                "try:\n    t.start_trace()\nexcept RuntimeError as e:\n    print(e)\n"
                "t.stop_trace(); t.reset(); print(t.get_threads())\n")
        out = subprocess.check_output([sys.executable, "-c", code]).decode()
        self.assertEqual(out.split("\n")[0], "framehook_x64.init() has not been called")

    def test_log_keeps_the_pending_exception_out_of_user_code(self):
        log = LineLog()
        tracer.set_dprintf_file(log, -1, 0)
        try:
            tracer.init(*self.args)
            tracer.set_dprintf_mask(8)
            tracer.reset()
            tracer.set_dprintf_mask(84)
            tracer.reset()
        finally:
            tracer.set_dprintf_file(None, -1, 0)
        self.assertEqual(log.lines.count("RESET REACHED\n"), 1)
        self.assertIn("STARTING FRAMEHOOK INIT\n", log.lines)


if __name__ == "__main__":
    unittest.main()
