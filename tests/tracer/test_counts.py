"""The counts that every trace event keeps, whether the event is dismissed on
the quick paths or goes through the full dispatch (a debug log that writes the
events' lines sends every call and return there): the statistics count that
stop_trace logs, the idle callback's event count, and each code's file name
after dict mode's collection lets dead codes go and new ones take their
addresses."""

import sys
import unittest

from support import run_child

PROGRAM = """
import sys
import framehook_x64 as t
from support import LineLog, quiet_init_args

log = LineLog()
progress = [0]
calls = []

def idle():
    calls.append(progress[0])

def leaf(n):
    return n

def nothing():
    pass

def raising():
    try:
        raise ValueError
    except ValueError:
        return 1

def work(step):
    for i in range(200):
        progress[0] = (step, i)
        leaf(i)
        nothing()
        if i % 50 == 0:
            raising()

def logged():
    t.set_dprintf_mask(4)
    t.set_dprintf_file(log, -1, 0)

args = quiet_init_args()
args[0] = 60.0  # due once at the start, then only when fork_ok makes it due
args[4] = idle
t.init(*args)
if LOGGED:
    logged()
t.start_trace()
t.continue_run()
work(0)
for step in (1, 2, 3):
    t.fork_ok()
    work(step)
logged()
t.stop_trace()
print(calls)
print([line.strip() for line in log.lines if "STOP TRACE AFTER" in line])
"""


class CountsOnEveryPath(unittest.TestCase):
    def counts(self, logged):
        status, out, err = run_child("LOGGED = %s\n%s" % (logged, PROGRAM))
        self.assertEqual((status, err), (0, ""), out + err)
        return out.splitlines()

    def test_the_same_with_and_without_the_full_dispatch(self):
        quick, full = self.counts(False), self.counts(True)
        self.assertEqual(quick, full)
        # The first check comes at the start; each fork_ok brings one more.
        self.assertEqual(quick[0].count("("), 4, quick)
        self.assertIn("STOP TRACE AFTER", quick[1])


@unittest.skipUnless(sys.version_info < (3, 7), "dict mode: interpreters without code extra slots")
class DictModeAddressesReused(unittest.TestCase):
    def test_new_codes_get_their_own_names(self):
        status, out, err = run_child(
            "import gc, sys\n"
            "import framehook_x64 as t\n"
            "from support import quiet_init_args\n"
            "def batch(prefix):\n"
            "    functions = []\n"
            "    for i in range(200):\n"
            "        ns = {'t': t, 'sys': sys}\n"
            "        exec(compile('def f():\\n    return t.get_frame_file(sys._getframe())\\n',\n"
            "                     '%s%d.py' % (prefix, i), 'exec'), ns)\n"
            "        functions.append(ns['f'])\n"
            "    return functions\n"
            "def tick():\n"
            "    return 1\n"
            "t.init(*quiet_init_args()); t.start_trace(); t.continue_run()\n"
            "old = batch('old')\n"
            "addresses = set(id(f.__code__) for f in old)\n"
            "names = [f() for f in old]\n"
            "old = None\n"
            "gc.collect()\n"
            "for _ in range(6000):\n"
            "    tick()\n"  # the collection lets the dead codes go
            "new = batch('new')\n"
            "reused = len([f for f in new if id(f.__code__) in addresses])\n"
            "wrong = [n for i, (f, n) in enumerate(zip(new, [f() for f in new])) if not n.endswith('new%d.py' % i)]\n"
            "t.stop_trace()\n"
            "print(reused > 0)\n"
            "print(wrong)\n")
        self.assertEqual((status, err), (0, ""), out + err)
        self.assertEqual(out.split("\n")[:-1], ["True", "[]"])


if __name__ == "__main__":
    unittest.main()
