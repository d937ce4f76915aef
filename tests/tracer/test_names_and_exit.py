"""File names that are not UTF-8, relative breakpoint names across a change
of directory, init's import function, the idle thread at interpreter exit, and
the collection of dict-mode code entries; each run in a child process, which
these change for good."""

import sys
import unittest

from support import run_child

PY3 = sys.version_info[0] >= 3
PRELUDE = ("import atexit, gc, os, shutil, sys, tempfile, threading, time, weakref\n"
           "import framehook_x64 as t\n"
           "from support import quiet_init_args\n"
           "stops = []\n"
           "def line_cb(frame):\n"
           "    stops.append((t.get_frame_file(frame), frame.f_lineno))\n"
           "    t.continue_run()\n"
           "def start():\n"
           "    args = quiet_init_args(); args[5] = line_cb\n"
           "    t.init(*args); t.start_trace(); t.continue_run()\n")


class ChildTest(unittest.TestCase):
    def child(self, code):
        status, out, err = run_child(PRELUDE + code)
        self.assertEqual((status, err), (0, ""), out + err)
        return out.split("\n")[:-1]


@unittest.skipUnless(PY3, "2.x file names are bytes")
class NamesThatAreNotUtf8(ChildTest):
    """A module whose file name holds a byte that is not UTF-8: os.fsdecode
    carries it as a lone surrogate, and so do the tracer's names, both ways."""

    def test_frame_file_breakpoints_and_canonical_names(self):
        out = self.child(
            "top = os.path.realpath(tempfile.mkdtemp())\n"
            "raw = os.fsencode(top) + b'/caf\\xe9.py'\n"
            "with open(raw, 'wb') as f:\n"
            "    f.write(b'import sys\\ndef where():\\n    return sys._getframe()\\n')\n"
            "name = os.fsdecode(raw)\n"
            "sys.path.insert(0, top)\n"
            "start()\n"
            "t.set_break(name, '', 3, 1, 0, None, 0)\n"
            "mod = __import__(os.fsdecode(b'caf\\xe9'))\n"
            "frame = mod.where()\n"
            "t.stop_trace()\n"
            "print(ascii(t.get_frame_file(frame) == name))\n"
            "print(ascii(stops == [(name, 3)]))\n"
            "print(ascii(name in t.get_new_imports()))\n"
            "print(ascii(t.get_changed_bps_lists()[1][0][:2] == (name, 3)))\n"
            "print(ascii([b[0] for b in t.get_file_breaks(name)]))\n"
            "print(ascii(t.register_canonical_pathname(name)[0] == name))\n"
            "print(ascii(t.lookup_canonical_pathname(name) == name))\n"
            "t.ignore_exception_loc(name, 7, 1)\n"
            "print(ascii(t.exception_loc_ignored(name, 7)))\n"
            "for bad in ('\\ud800.py', 'a\\0b.py', b'x.py', 7):\n"
            "    try:\n"
            "        t.set_break(bad, '', 2, 1, 0, None, 0)\n"
            "    except Exception as e:\n"
            "        print(type(e).__name__)\n"
            "try:\n"
            "    t.lookup_canonical_pathname('\\udc80\\ud800')\n"
            "except UnicodeEncodeError:\n"
            "    print('UnicodeEncodeError')\n"
            "shutil.rmtree(top)\n")
        self.assertEqual(out, ["True", "True", "True", "True", "[3]", "True", "True", "1",
                               "UnicodeEncodeError", "ValueError", "TypeError", "TypeError",
                               "UnicodeEncodeError"])


class RelativeBreakpointNames(ChildTest):
    """A relative name means the file in the directory the breakpoint was set
    in, as bdb has it, even when the program changes directory before the
    module loads."""

    def test_change_of_directory_before_the_import(self):
        out = self.child(
            "import bdb\n"
            "top = os.path.realpath(tempfile.mkdtemp())\n"
            "os.mkdir(os.path.join(top, 'pkg')); os.mkdir(os.path.join(top, 'elsewhere'))\n"
            "for name in ('m1', 'm2'):\n"
            "    with open(os.path.join(top, 'pkg', name + '.py'), 'w') as f:\n"
            "        f.write('def work():\\n    return 1\\n')\n"
            "sys.path.insert(0, os.path.join(top, 'pkg'))\n"
            "os.chdir(top)\n"
            "class Quiet(bdb.Bdb):\n"
            "    def user_line(self, frame):\n"
            "        stops.append(('bdb', self.canonic(frame.f_code.co_filename), frame.f_lineno))\n"
            "        self.set_continue()\n"
            "db = Quiet(); db.set_break(os.path.join('pkg', 'm1.py'), 2)\n"
            "db.reset(); db.botframe = sys._getframe(); db.set_continue(); sys.settrace(db.trace_dispatch)\n"
            "os.chdir('elsewhere'); __import__('m1').work()\n"
            "sys.settrace(None); os.chdir(top)\n"
            "start()\n"
            "t.set_break(os.path.join('pkg', 'm2.py'), '', 2, 1, 0, None, 0)\n"
            "os.chdir('elsewhere'); __import__('m2').work()\n"
            "t.stop_trace()\n"
            "print(stops[0][1:] == (os.path.join(top, 'pkg', 'm1.py'), 2))\n"
            "print(stops[1:] == [(os.path.join(top, 'pkg', 'm2.py'), 2)])\n"
            "print([b[:2] for b in t.get_file_breaks(os.path.join('pkg', 'm2.py'))])\n"
            "os.chdir(os.path.dirname(top)); shutil.rmtree(top)\n")
        self.assertEqual(out, ["True", "True", "[(2, 1)]"])


class InitImportFunction(ChildTest):
    """default_import must be an import function: a callable that is not one
    is refused, and nothing that init does imports through the hook it
    replaces."""

    def test_refused_and_the_next_init_is_sound(self):
        out = self.child(
            "args = quiet_init_args()\n"
            "bad = list(args); bad[10] = len\n"
            "for wrong in (len, lambda *a, **k: None, t.__import__):\n"
            "    bad[10] = wrong\n"
            "    try:\n"
            "        t.init(*bad)\n"
            "    except TypeError as e:\n"
            "        print(e)\n"
            "t.init(*args)\n"
            "import json\n"
            "t.init(*args)\n"  # the builtins' __import__ is now the hook: what it wraps is kept
            "import xml.dom\n"
            "print(json.__name__ + ' ' + xml.dom.__name__)\n")
        self.assertEqual(out, ["default_import must be an import function"] * 3 + ["json xml.dom"])


@unittest.skipUnless(sys.version_info >= (3, 7), "the idle thread needs 3.7")
class IdleThreadAtExit(ChildTest):
    """The interpreter's finalisation begins long before the exit hooks run
    (the program's own exit functions run first): the idle thread ends
    quietly meanwhile."""

    def test_exit_functions_that_take_their_time(self):
        for period in (0.01, 0.05):
            out = self.child(
                "args = quiet_init_args(); args[0] = %r\n"
                "t.init(*args); t.set_use_idle_thread(1); atexit.register(t.atexit_func)\n"
                "atexit.register(time.sleep, 0.3)\n"  # runs before the tracer's exit hook
                "t.start_trace(); t.continue_run()\n"
                "time.sleep(0.2)\n"
                "print('done')\n" % period)
            self.assertEqual(out, ["done"])


@unittest.skipUnless(sys.version_info < (3, 7), "dict mode: interpreters without code extra slots")
class DictModeCollection(ChildTest):
    """In dict mode the table holds the code objects it knows; every 5000
    lookups it lets go those that only it holds, 100 at a time."""

    def test_dead_codes_are_collected(self):
        out = self.child(
            "functions = []\n"
            "for i in range(250):\n"
            "    ns = {}\n"
            "    exec(compile('def f():\\n    return %d\\n' % i, 'gen%d.py' % i, 'exec'), ns)\n"
            "    functions.append(ns['f'])\n"
            "refs = [weakref.ref(f.__code__) for f in functions]\n"
            "def tick():\n"
            "    return sys._getframe()\n"
            "start()\n"
            "before = t.get_frame_file(tick())\n"
            "for f in functions:\n"
            "    f()\n"
            "del f, ns\n"
            "functions = None\n"
            "gc.collect()\n"  # each function and its globals hold each other
            "alive = 0\n"
            "for r in refs:\n"
            "    if r() is not None:\n"
            "        alive += 1\n"
            "for _ in range(6000):\n"
            "    frame = tick()\n"
            "t.stop_trace()\n"
            "print(alive)\n"
            "print(len([r for r in refs if r() is not None]))\n"
            "print(t.get_frame_file(frame) == before)\n")  # a live code keeps its entry
        self.assertEqual(out, ["250", "0", "True"])


if __name__ == "__main__":
    unittest.main()
