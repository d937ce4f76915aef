"""The idle callback: from the idle thread while the program sleeps and while
another thread holds the interpreter lock in C, never while the debug-server
mutex is held, stop_trace from inside it, a quick
exit while the idle thread runs, and fork_ok making the next check due."""

import sys
import unittest

from support import run_child

PRELUDE = ("import sys, time, threading, atexit\n"
           "import framehook_x64 as t\n"
           "from support import quiet_init_args\n"
           "calls = []\n"
           "def start(period=0.1, idle=None, thread=True):\n"
           "    args = quiet_init_args(); args[0] = period\n"
           "    args[4] = idle or (lambda: calls.append(time.time()))\n"
           "    t.init(*args); t.set_use_idle_thread(1 if thread else 0); atexit.register(t.atexit_func)\n"
           "    t.start_trace(); t.continue_run()\n"
           "def wait_for(ready):\n"  # (waits for what must come, however loaded the machine; a hang never ends)
           "    while not ready():\n"
           "        time.sleep(0.05)\n")

IDLE_THREAD = sys.version_info >= (3, 7)


class IdleCallback(unittest.TestCase):
    def child(self, code, timeout=None):
        status, out, err = run_child(PRELUDE + code, timeout=timeout)
        self.assertEqual((status, err), (0, ""), out + err)
        return out.split()

    @unittest.skipUnless(IDLE_THREAD, "the idle thread needs 3.7")
    def test_calls_while_the_program_sleeps(self):
        out = self.child("start(); wait_for(lambda: len(calls) >= 5); t.stop_trace(); print(len(calls) >= 5)\n")
        self.assertEqual(out, ["True"])

    @unittest.skipUnless(IDLE_THREAD, "the idle thread needs 3.7")
    def test_calls_while_another_thread_holds_the_lock_in_c(self):
        # A C call through ctypes.PyDLL keeps the interpreter lock: the other
        # thread holds it 0.15 s at a time, with only a few bytecodes (and
        # hardly a trace event) between, while the main thread sleeps.
        out = self.child("import ctypes\n"
                         "hold = ctypes.PyDLL(None).usleep\n"
                         "hold.argtypes = [ctypes.c_uint]\n"
                         "done = []\n"
                         "def busy():\n"
                         "    while not done:\n"
                         "        hold(150000)\n"
                         "start(); worker = threading.Thread(target=busy); worker.start()\n"
                         "wait_for(lambda: calls); begun = len(calls)\n"
                         "wait_for(lambda: len(calls) >= begun + 2)\n"
                         "done.append(1); worker.join(); t.stop_trace()\n"
                         "print('calls')\n")
        # About one call in each gap between the holds; without the idle
        # thread there are none, and the wait for them never ends.
        self.assertEqual(out, ["calls"])

    @unittest.skipUnless(IDLE_THREAD, "the idle thread needs 3.7")
    def test_none_while_the_mutex_is_held(self):
        out = self.child("start(); wait_for(lambda: calls); t.acquire_dbgserver_mutex(); n = len(calls)\n"
                         "time.sleep(0.6); m = len(calls); t.release_dbgserver_mutex(); t.stop_trace()\n"
                         "print(m - n)\n")
        self.assertEqual(out, ["0"])

    @unittest.skipUnless(IDLE_THREAD, "the idle thread needs 3.7")
    def test_stop_trace_from_the_callback(self):
        out = self.child("def idle():\n    calls.append(1); t.stop_trace()\n"
                         "start(idle=idle); wait_for(lambda: calls); time.sleep(0.3)\n"  # (room for a wrong second call)
                         "print(\"%d %d\" % (len(calls), t.get_use_idle_thread()))\n")
        self.assertEqual(out, ["1", "1"])

    @unittest.skipUnless(IDLE_THREAD, "the idle thread needs 3.7")
    def test_exit_while_the_idle_thread_runs(self):
        # The exit hands the waiting idle thread the interpreter lock for at
        # most 0.1 s and does not wait for it otherwise: with a period of an
        # hour, an exit that waited for the thread's next turn would not end.
        out = self.child("start(); wait_for(lambda: calls)\n"
                         "t.init(*quiet_init_args()); args = quiet_init_args(); args[0] = 3600.0\n"
                         "t.init(*args); t.set_use_idle_thread(1); t.start_trace(); t.continue_run()\n"
                         "print(t.get_use_idle_thread())\n")
        self.assertEqual(out, ["1"])

    def test_fork_ok_makes_the_next_check_due(self):
        out = self.child("t.init(*quiet_init_args())\n"
                         "args = quiet_init_args(); args[0] = 60.0; args[4] = lambda: calls.append(1)\n"
                         "t.init(*args); t.start_trace(); t.continue_run()\n"
                         "def f():\n    return 1\n"
                         "def run():\n    for _ in range(200):\n        f()\n"
                         "run(); first = len(calls); run(); second = len(calls)\n"
                         "t.fork_ok(); run(); third = len(calls); t.stop_trace()\n"
                         "print(\"%d %d %d\" % (first, second, third))\n")
        self.assertEqual(out, ["1", "1", "2"])

    def test_old_interpreters_never_use_the_thread(self):
        out = self.child("t.init(*quiet_init_args()); t.set_use_idle_thread(1); print(t.get_use_idle_thread())\n")
        self.assertEqual(out, ["1" if IDLE_THREAD else "0"])


if __name__ == "__main__":
    unittest.main()
