"""The breakpoint tables while a walk of them runs Python code (a condition,
the checksum callback): the walk's own thread cannot change them or reset the
tracer; other threads wait for the walk to end and then succeed, also when
they hold the dbgserver mutex that the walk asks for."""

import unittest

from support import SCENARIOS, assert_child_done, line_of

LINE = line_of("gated.py", "value = k + 1")

PRELUDE = ("import os, sys, threading, time\n"
           "sys.path.insert(0, %r)\n"
           "import framehook_x64 as t\n"
           "from support import quiet_init_args\n"
           "import gated\n"
           "F = gated.__file__\n"
           "LINE = %d\n"
           "args = quiet_init_args()\n"
           # a deadlock ends the child instead of the run
           "watchdog = threading.Timer(60, os._exit, (3,))\n"
           "watchdog.daemon = True\n"
           "watchdog.start()\n" % (SCENARIOS, LINE))
# (2.7 reports a daemon thread still waiting when the interpreter ends.)
DONE = "watchdog.cancel(); watchdog.join()\nprint('done')\n"

# What a condition or another thread does to the tables, and what a condition
# of the same thread is told.
RESETS = "the tracer cannot be reset while a breakpoint condition runs"
BREAKS = "breakpoints cannot change while a breakpoint condition runs"
OPERATIONS = [
    ("t.reset()", RESETS),
    ("t.destroy()", RESETS),
    ("t.init(*args)", RESETS),
    ("t.set_break(F, '', 99, 1, 0, None, 0)", BREAKS),
    ("t.clear_breaks(F, LINE)", BREAKS),
    ("t.clear_all_breaks()", BREAKS),
    ("t.enable_breaks(F, LINE, 0)", BREAKS),
    ("t.set_breaks_cond(F, LINE, None)", BREAKS),
    ("t.get_changed_bps_lists()", BREAKS),
]


class TableWalks(unittest.TestCase):
    def check_child(self, code):
        assert_child_done(self, PRELUDE + code + DONE)

    def test_a_condition_cannot_change_the_tables_under_its_walk(self):
        # Two breakpoints on the line: the newer one's condition runs first,
        # and the walk goes on to the older one after it.
        self.check_child(
            "for op, message in %r:\n"
            "    t.init(*args)\n"
            "    t.set_break(F, '', LINE, 1, 0, None, 0)\n"
            "    t.set_break(F, '', LINE, 1, 0, 'gate()', 0)\n"
            "    told = []\n"
            "    def gate():\n"
            "        try:\n"
            "            exec(op)\n"
            "        except RuntimeError as e:\n"
            "            told.append(str(e))\n"
            "        return False\n"
            "    gated.gate = gate\n"
            "    t.start_trace(); t.continue_run()\n"
            "    gated.work(1)\n"
            "    t.stop_trace()\n"
            "    assert told == [message], (op, told)\n"
            "    assert [b[0] for b in t.get_file_breaks(F)] == [LINE, LINE], op\n"
            "    assert [b[6] for b in t.get_file_breaks(F)] == [1, 1], op\n"
            "t.reset()\n" % (OPERATIONS,))

    def test_another_thread_waits_for_a_condition(self):
        # The debug server's thread (not debugged itself) acts while a program
        # thread's condition sleeps; it returns once the condition is over,
        # without an error.
        self.check_child(
            "server = t.get_current_tstate_id()\n"
            "for op, _ in %r:\n"
            "    t.init(*args)\n"
            "    t.set_debug_thread_cb(lambda tid: int(tid != server))\n"
            "    t.set_break(F, '', LINE, 1, 0, None, 0)\n"
            "    t.set_break(F, '', LINE, 1, 0, 'gate()', 0)\n"
            "    started = threading.Event()\n"
            "    order = []\n"
            "    def gate():\n"
            "        started.set()\n"
            "        time.sleep(0.5)\n"
            "        order.append('condition over')\n"
            "        return False\n"
            "    gated.gate = gate\n"
            "    threading.settrace(t.bootstrap_new_thread)\n"
            "    t.start_trace(); t.continue_run()\n"
            "    program = threading.Thread(target=gated.work, args=(1,))\n"
            "    program.start()\n"
            "    assert started.wait(600), op\n"
            "    try:\n"
            "        exec(op)\n"
            "        order.append('returned')\n"
            "    except Exception as e:\n"
            "        order.append(repr(e))\n"
            "    program.join()\n"
            "    t.stop_trace(); threading.settrace(None)\n"
            "    assert order == ['condition over', 'returned'], (op, order)\n"
            "t.reset()\n" % (OPERATIONS,))

    def test_another_thread_waits_for_the_checksum_callback(self):
        # No condition anywhere: resolving a module file asks the server for
        # its checksum, and the callback lets other threads run meanwhile.
        self.check_child(
            "asked = threading.Event()\n"
            "def checksum(path):\n"
            "    asked.set()\n"
            "    time.sleep(0.2)\n"
            "    return 'sum'\n"
            "a = list(args); a[3] = checksum\n"
            "import helper, helper2, marker, nested\n"
            "modules = [helper, helper2, marker, nested]\n"
            "for canonical in (1, 0):\n"
            "    t.init(*a)\n"
            "    t.set_use_canonical_pathnames(canonical)\n"
            "    t.set_break('elsewhere.py', 'sum', 5, 1, 0, None, 0)\n"
            "    program = threading.Thread(target=lambda: [t.register_module(m) for m in modules])\n"
            "    asked.clear()\n"
            "    program.start()\n"
            "    failures = []\n"
            "    line = 10\n"
            "    while program.is_alive():\n"
            "        if not asked.wait(0.05):\n"
            "            continue\n"
            "        asked.clear()\n"
            "        try:\n"
            "            t.set_break('other.py', '', line, 1, 0, None, 0)\n"
            "        except RuntimeError as e:\n"
            "            failures.append(str(e))\n"
            "        line += 1\n"
            "    program.join()\n"
            "    assert failures == [], (canonical, failures)\n"
            "    assert line > 10, canonical\n"
            "    assert len(t.get_file_breaks('other.py')) == line - 10, canonical\n"
            "t.reset()\n")

    def test_a_change_with_the_mutex_held_and_a_walk_that_asks_for_it(self):
        # The server's thread holds the dbgserver mutex and sets a breakpoint
        # while a program thread's walk waits for that mutex to ask for a
        # checksum: the walk goes without it rather than deadlock.
        self.check_child(
            "a = list(args); a[3] = lambda path: 'sum'\n"
            "t.init(*a)\n"
            "t.set_use_canonical_pathnames(0)\n"
            "import helper\n"
            "t.register_module(helper)\n"
            "assert t.acquire_dbgserver_mutex() == 1\n"
            "near = threading.Event()\n"
            "got = []\n"
            "def program():\n"
            "    near.set()\n"
            "    got.append(t.set_break('elsewhere.py', 'sum', 5, 1, 0, None, 0))\n"
            "th = threading.Thread(target=program)\n"
            "th.start()\n"
            "assert near.wait(600)\n"
            "time.sleep(0.3)\n"
            "got.append(t.set_break('other.py', '', 7, 1, 0, None, 0))\n"
            "t.release_dbgserver_mutex()\n"
            "th.join()\n"
            "assert sorted(got) == [1, 2], got\n"
            "t.reset()\n")


if __name__ == "__main__":
    unittest.main()
