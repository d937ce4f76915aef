"""Reproducers of faults found in the tracer, each kept as a test: the
exception stops at the bottom frame, thread records used across callbacks,
the mutex across a reset, the log file, argument and value checks."""

import os
import re
import shutil
import sys
import threading
import unittest

import framehook_x64 as tracer
from support import assert_child_done, quiet_init_args, run_child, run_server

# valgrind, for the interpreters with PYTHONMALLOC (3.6 and later, which have
# shutil.which too), unless the sanitizer runtime is already loaded: they do
# not mix.
VALGRIND = None
if sys.version_info >= (3, 6) and "asan" not in os.environ.get("LD_PRELOAD", ""):
    VALGRIND = shutil.which("valgrind")

PRELUDE = ("import sys, threading\n"
           "import framehook_x64 as t\n"
           "from support import quiet_init_args\n")


class UnhandledExceptionsStopOnce(unittest.TestCase):
    """An exception leaving the program's bottom frame stops once, also when a
    with or finally block is in the way (the interpreter reports the frame's
    end with None on 3.12 and with a block stack before 3.11)."""

    def test_table(self):
        for script in ("unhandled.py", "unhandled_with.py", "unhandled_finally.py"):
            for mode in (0, 1, 2, 3):
                got = run_server(["--exception-mode", str(mode), "--commands", "continue", script])
                exceptions = [s for s in got if s.startswith(script + ":") and ":exception:" in s]
                self.assertEqual(len(exceptions), 1, (script, mode, got))
                self.assertTrue(exceptions[0].endswith(":KeyError"), (script, got))


class IgnoredLocations(unittest.TestCase):
    def test_the_key_is_the_place_the_exception_was_raised(self):
        raised = ["eb.py:3:exception:ValueError", "ea.py:7:exception:ValueError"]
        base = ["--exception-mode", "1", "--commands", "continue"]

        def stops(extra):  # the import machinery's own exceptions stop too in mode 1
            return [s for s in run_server(base + extra + ["ea.py"]) if s.startswith(("ea.py:", "eb.py:"))
                    and ":exception:" in s]
        self.assertEqual(stops([]), raised)
        # eb.py has no line 7; the caller's line must not be mixed in.
        self.assertEqual(stops(["--ignore-exception", "eb.py:7"]), raised)
        self.assertEqual(stops(["--ignore-exception", "eb.py:3"]), [])
        self.assertEqual(stops(["--ignore-exception", "./sub/../eb.py:3"]), [])


class RecordsStayWhileInUse(unittest.TestCase):
    def check_child(self, code):
        assert_child_done(self, PRELUDE + code)

    def test_debug_thread_cb_that_ends_the_thread(self):
        self.check_child(
            "t.init(*quiet_init_args())\n"
            "def policy(tid):\n    t.thread_exiting()\n    return 1\n"
            "t.set_debug_thread_cb(policy)\n"
            "threading.settrace(t.bootstrap_new_thread)\n"
            "t.start_trace()\n"
            "def work():\n    return sum(range(100))\n"
            "for _ in range(5):\n"
            "    th = threading.Thread(target=work); th.start(); th.join()\n"
            "t.stop_trace(); threading.settrace(None)\n"
            "print('done')\n")

    def test_reset_while_another_thread_waits_for_the_mutex(self):
        self.check_child(
            "import time\n"
            "t.init(*quiet_init_args())\n"
            "got = []\n"
            "def waiter():\n"
            "    got.append(t.acquire_dbgserver_mutex()); got.append(t.is_dbgserver_mutex_held())\n"
            "    t.release_dbgserver_mutex(); got.append(t.is_dbgserver_mutex_held())\n"
            "t.acquire_dbgserver_mutex()\n"
            "th = threading.Thread(target=waiter); th.start(); time.sleep(0.2)\n"
            "t.reset(); t.release_dbgserver_mutex(); th.join()\n"
            "assert got == [1, 1, 0], got\n"
            "print('done')\n")

    def test_a_hold_taken_before_reset_is_released_after_it(self):
        tracer.init(*quiet_init_args())
        try:
            self.assertEqual(tracer.acquire_dbgserver_mutex(), 1)
            tracer.reset()
            self.assertEqual(tracer.is_dbgserver_mutex_held(), 1)
            tracer.release_dbgserver_mutex()
            self.assertEqual(tracer.is_dbgserver_mutex_held(), 0)
            got = []
            other = threading.Thread(target=lambda: (got.append(tracer.acquire_dbgserver_mutex()),
                                                     tracer.release_dbgserver_mutex()))
            other.start()
            other.join(5)
            self.assertEqual(got, [1])
        finally:
            tracer.reset()

    @unittest.skipUnless(VALGRIND, "needs valgrind and PYTHONMALLOC")
    def test_stop_after_threads_ended_unannounced(self):
        # Without the thread hooks the records of ended threads stay in the
        # table while the interpreter frees their states; stopping wrote into
        # those. Only a memory checker sees the write, hence valgrind.
        code = (PRELUDE + "import time\n"
                "t.init(*quiet_init_args())\n"
                "t.start_trace()\n"
                "def work():\n    time.sleep(0.01); return sum(range(100))\n"
                "for _ in range(3):\n"
                "    ths = [threading.Thread(target=work) for _ in range(4)]\n"
                "    [th.start() for th in ths]; [th.join() for th in ths]\n"
                "    t.stop_trace(); t.start_trace()\n"
                "t.stop_trace()\n"
                "print('done')\n")
        env = dict(os.environ, PYTHONMALLOC="malloc")
        status, out, err = run_child(code, prefix=[VALGRIND, "-q"], env=env)
        self.assertEqual((status, out.split()), (0, ["done"]), err)
        self.assertEqual(re.findall(r"Invalid (?:read|write|free).*", err), [], err)

    def test_log_file_replaced_from_its_own_write(self):
        self.check_child(
            "class Log(object):\n"
            "    def write(self, text):\n        t.set_dprintf_file(None, -1, 0)\n"
            "    def flush(self):\n        pass\n"
            "t.set_dprintf_file(Log(), -1, 0)\n"
            "t.set_dprintf_mask(4)\n"
            "t.init(*quiet_init_args()); t.reset()\n"
            "print('done')\n")

    def test_thread_hooks_callback_that_stops_tracing(self):
        # Stopping calls the thread-hooks callback with 0, which stopped again
        # and so on without end (a crash on 3.11). Stopping from inside it
        # works once: tracing is off, and the callback is not called again.
        self.check_child(
            "args = quiet_init_args()\n"
            "seen = []\n"
            "def hooks(on):\n"
            "    seen.append(on)\n"
            "    if stopping:\n        t.stop_trace()\n"
            "args[2] = hooks\n"
            "t.init(*args)\n"
            "stopping = True\n"
            "t.start_trace()\n"
            "assert seen == [1] and sys.gettrace() is None, (seen, sys.gettrace())\n"
            "stopping = False\n"
            "t.start_trace()\n"
            "assert sys.gettrace() is not None\n"
            "stopping = True\n"
            "t.stop_trace()\n"
            "assert seen == [1, 1, 0] and sys.gettrace() is None, (seen, sys.gettrace())\n"
            "print('done')\n")

    def test_callback_replaced_while_it_runs(self):
        # The line callback re-initialises the tracer with new callbacks: the
        # old one is dropped by the tracer while it is still being called.
        self.check_child(
            "args = quiet_init_args()\n"
            "class Line(object):\n"
            "    def __call__(self, frame):\n"
            "        t.init(*args)\n"
            "        t.start_trace()\n"
            "        t.continue_run()\n"
            "a = list(args); a[5] = Line()\n"
            "t.init(*a); del a\n"
            "t.start_trace(); t.step_into()\n"
            "x = 1\n"
            "y = 2\n"
            "t.stop_trace()\n"
            "print('done')\n")


class ArgumentsAndValues(unittest.TestCase):
    def setUp(self):
        tracer.init(*quiet_init_args())

    def tearDown(self):
        tracer.reset()

    def test_idle_periods_out_of_range(self):
        for bad in (-1.0, float("nan"), float("inf"), 1e30):
            self.assertRaises(ValueError, tracer.set_idle_period, bad)
            args = quiet_init_args()
            args[0] = bad
            self.assertRaises(ValueError, tracer.init, *args)
        tracer.set_idle_period(0.5)

    def test_file_encoding_needs_a_file(self):
        if sys.version_info[0] == 2:
            self.assertRaises(TypeError, tracer.PyFile_SetEncoding, 42, "x")
        self.assertRaises(TypeError, tracer.raise_exception, 0, 42)
        self.assertRaises(TypeError, tracer.raise_exception, 0, "text")
        tracer.raise_exception(0, ValueError)
        tracer.raise_exception(0, ValueError("x"))
        tracer.raise_exception(0, None)

    def test_line_numbers(self):
        self.assertRaises(TypeError, tracer.ignore_exception_loc, "n", "abc", 1)
        self.assertRaises(TypeError, tracer.exception_loc_ignored, "n", "abc")
        self.assertRaises(ValueError, tracer.ignore_exception_loc, "f", (2 ** 62, 2 ** 62 + 5), 1)
        self.assertRaises(ValueError, tracer.ignore_exception_loc, "f", 2 ** 32 + 7, 1)
        tracer.ignore_exception_loc("g", 7, 1)
        self.assertEqual(tracer.exception_loc_ignored("g", 2 ** 32 + 7), 0)
        self.assertEqual(tracer.exception_loc_ignored("g", 7), 1)
        self.assertEqual(tracer.exception_loc_ignored("g", (3, 4)), 1)  # a pair is keyed at its sum

    def test_tracing_depth_stays_at_zero_or_more(self):
        base = tracer.get_tstate_tracing()
        self.assertRaises(ValueError, tracer.add_to_tstate_tracing, -(base + 3))
        self.assertEqual(tracer.get_tstate_tracing(), base)
        self.assertRaises(ValueError, tracer.add_to_tstate_tracing, 2 ** 30)
        self.assertEqual(tracer.get_tstate_tracing(), base)


if __name__ == "__main__":
    unittest.main()
