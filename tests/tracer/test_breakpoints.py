"""Breakpoints against bdb: the same breakpoints in both, the stops
(file:line:function) and the final hit and ignore counts compared; then the
two intended differences, the table's own rules through the Python API, and
the canonical pathnames against os.path."""

import os
import shutil
import sys
import tempfile
import unittest

import framehook_x64 as tracer
from support import SCENARIOS, line_of, quiet_init_args, run_server

WORK = line_of("helper.py", "value = k + 1")
RETURN = line_of("helper.py", "return value")
METHOD = line_of("bps.py", "return self.n * 2")
COMPREHENSION = line_of("bps.py", "[i * i for i")
GENERATOR = line_of("bps.py", "yield n")
LOOP = line_of("bps.py", "total += Box(k)")
AFTER_LOOP = line_of("bps.py", "sum(squares(3))")
LAST = line_of("bps.py", "done = total")
X_LINE = line_of("helper2.py", "x = 1")
RETURN_X = line_of("helper2.py", "return x")


def both(args, counts="helper.py", script="bps.py", bdb_args=None):
    """(tracer's output, bdb's output) for the same breakpoints."""
    common = ["--commands", "continue", "--function", "--counts", counts]
    mine = run_server(common + args + [script])
    theirs = run_server(["--bdb"] + common + (args if bdb_args is None else bdb_args) + [script])
    return mine, theirs


def spelled_name(args):
    """The file name the first breakpoint of helper.py is set under."""
    for arg in args:
        if "helper.py" in arg:
            parts = arg.split(":")
            return parts[2] if parts[0].isdigit() else parts[0]
    return "helper.py"


# (what, options): the stops and counts must be bdb's.
CASES = [
    ("before the module loads", ["--break", "helper.py:%d" % WORK]),
    ("after the module loads", ["--break", "bps.py:%d" % LOOP, "--at", "1:break:helper.py:%d" % RETURN]),
    ("relative with ./", ["--break", "./helper.py:%d" % WORK]),
    ("through sub/../", ["--break", "sub/../helper.py:%d" % WORK]),
    ("absolute", ["--break", os.path.join(SCENARIOS, "helper.py") + ":%d" % WORK]),
    ("true condition", ["--break", "helper.py:%d:k == 1" % WORK]),
    ("false condition", ["--break", "helper.py:%d:k == 5" % WORK]),
    ("raising condition", ["--break", "helper.py:%d:no_such_name > 1" % WORK]),
    ("empty condition", ["--break", "helper.py:%d:" % WORK]),
    ("ignore count", ["--break", "helper.py:%d" % WORK, "--ignore-count", "helper.py:%d:2" % WORK]),
    ("ignore count and condition", ["--break", "helper.py:%d:k != 0" % WORK,
                                    "--ignore-count", "helper.py:%d:1" % WORK]),
    ("temporary", ["--tbreak", "helper.py:%d" % WORK]),
    ("disabled", ["--break", "helper.py:%d" % WORK, "--disable", "helper.py:%d" % WORK]),
    ("cleared while running", ["--break", "helper.py:%d" % WORK, "--at", "1:clear:helper.py:%d" % WORK]),
    ("disabled while running", ["--break", "helper.py:%d" % WORK, "--at", "2:disable:helper.py:%d" % WORK]),
    ("enabled while running", ["--break", "helper.py:%d" % WORK, "--disable", "helper.py:%d" % WORK,
                               "--break", "bps.py:%d" % AFTER_LOOP, "--at", "0:enable:helper.py:%d" % WORK]),
    ("in a method, a comprehension and a generator",
     ["--break", "bps.py:%d" % METHOD, "--break", "bps.py:%d" % COMPREHENSION, "--break", "bps.py:%d" % GENERATOR]),
    ("added to the running module frame", ["--break", "bps.py:%d" % LAST, "--at", "0:break:bps.py:%d" % AFTER_LOOP]),
]


class AgainstBdb(unittest.TestCase):
    maxDiff = None

    def test_cases(self):
        for what, args in CASES:
            # Breakpoints are listed by the name they were set under.
            mine, _ = both(args, counts=spelled_name(args))
            _, theirs = both(args)
            self.assertEqual(mine, theirs, what)
            self.assertTrue(any(":" in s and not s.startswith(("counts", "bps.py:1:")) for s in mine) or
                            what.startswith(("disabled", "false")), (what, mine))

    def test_temporary_breakpoint_is_reported_deleted(self):
        mine = run_server(["--commands", "continue", "--counts", "helper.py", "--tbreak", "helper.py:%d" % WORK,
                           "bps.py"])
        self.assertEqual([s for s in mine if s.startswith("helper.py")], ["helper.py:%d:line" % WORK])
        self.assertEqual([s for s in mine if s.startswith(("deleted", "counts"))], ["deleted 1"])

    def test_links_name_the_same_file(self):
        if not hasattr(os, "symlink"):
            return
        directory = tempfile.mkdtemp()
        try:
            for kind, make in (("symlink", os.symlink), ("hard link", os.link)):
                name = os.path.join(directory, kind.replace(" ", "") + ".py")
                make(os.path.join(SCENARIOS, "helper.py"), name)
                self.assertTrue(os.path.samefile(name, os.path.join(SCENARIOS, "helper.py")))
                mine = run_server(["--commands", "continue", "--function", "--break", "%s:%d" % (name, WORK),
                                   "bps.py"])
                theirs = run_server(["--bdb", "--commands", "continue", "--function",
                                     "--break", "helper.py:%d" % WORK, "bps.py"])
                self.assertEqual(mine, theirs, kind)
        finally:
            shutil.rmtree(directory)


class IntendedDifferences(unittest.TestCase):
    def test_every_breakpoint_of_a_line_counts_its_hit(self):
        # bdb stops counting at the breakpoint that fires; the tracer counts
        # every enabled breakpoint of the line that the frame reaches.
        args = ["--break", "helper.py:%d" % WORK, "--break", "helper.py:%d" % WORK]
        mine, theirs = both(args)
        stops = [s for s in mine if not s.startswith("counts")]
        self.assertEqual(stops, [s for s in theirs if not s.startswith("counts")])
        self.assertEqual([s for s in mine if s.startswith("counts")], ["counts %d:3:0" % WORK] * 2)
        self.assertEqual(sorted(s for s in theirs if s.startswith("counts")),
                         ["counts %d:0:0" % WORK, "counts %d:3:0" % WORK])

    def test_breakpoint_added_to_a_running_frame_of_a_file_without_one(self):
        # At the stop in marker.here, loop() of helper2.py is running; helper2.py
        # had no breakpoint when loop() was called.
        args = ["--break", "marker.py:2", "--at", "1:break:helper2.py:%d" % X_LINE]
        mine, theirs = both(args, counts="helper2.py", script="running.py")
        self.assertIn("helper2.py:%d:loop" % X_LINE, mine)
        if sys.version_info < (3, 13):
            self.assertEqual([s for s in mine if s != "helper2.py:%d:loop" % X_LINE],
                             [s for s in theirs if not s.startswith("counts")] + ["counts %d:1:0" % X_LINE])
        # With a breakpoint in the file already, bdb sees it too.
        args = ["--break", "marker.py:2", "--break", "helper2.py:%d" % RETURN_X,
                "--at", "1:break:helper2.py:%d" % X_LINE]
        mine, theirs = both(args, counts="helper2.py", script="running.py")
        self.assertEqual(mine, theirs)


class TableThroughTheApi(unittest.TestCase):
    def setUp(self):
        tracer.init(*quiet_init_args())

    def tearDown(self):
        tracer.reset()

    def test_ids_lists_and_conditions(self):
        first = tracer.set_break("a.py", "", 5, 1, 0, None, 0)
        second = tracer.set_break("a.py", "", 5, 1, 0, "x > 1", 2)
        self.assertEqual(second, first + 1)
        self.assertEqual(tracer.get_breaks("a.py", 5), [(second, 1, 0, "x > 1", 2, 0), (first, 1, 0, None, 0, 0)])
        tracer.set_break("a.py", "", 9, 0, 1, None, 0)
        self.assertEqual(sorted(b[0] for b in tracer.get_file_breaks("a.py")), [5, 5, 9])
        tracer.set_breaks_cond("a.py", 5, "")
        self.assertEqual([b[3] for b in tracer.get_breaks("a.py", 5)], ["", ""])
        tracer.set_breaks_cond("a.py", 5, None)
        tracer.ignore_breaks("a.py", 5, 4)
        tracer.enable_breaks("a.py", 5, 0)
        self.assertEqual(tracer.get_breaks("a.py", 5), [(second, 0, 0, None, 4, 0), (first, 0, 0, None, 4, 0)])
        self.assertEqual(tracer.get_breaks("b.py", 5), [])
        tracer.clear_breaks("a.py", 5)
        self.assertEqual(tracer.get_breaks("a.py", 5), [])
        tracer.clear_all_breaks()
        self.assertEqual(tracer.get_file_breaks("a.py"), [])
        self.assertEqual(tracer.get_changed_bps_lists(), ([], []))

    def test_bad_arguments(self):
        self.assertRaises(TypeError, tracer.set_break, "a.py", "", 5, 1, 0, 42, 0)
        self.assertRaises(TypeError, tracer.set_break, "a.py", "", "5", 1, 0, None, 0)
        self.assertRaises(TypeError, tracer.set_breaks_cond, "a.py", 5, 3.5)
        self.assertRaises(TypeError, tracer.get_breaks, None, 5)
        if sys.version_info[0] >= 3:
            # a condition with no UTF-8 form is refused, not dropped
            lone = u"x == '\ud800'"
            tracer.set_break("a.py", "", 5, 1, 0, None, 0)
            self.assertRaises(UnicodeEncodeError, tracer.set_breaks_cond, "a.py", 5, lone)
            self.assertRaises(UnicodeEncodeError, tracer.set_break, "a.py", "", 6, 1, 0, lone, 0)
            self.assertEqual([b[3] for b in tracer.get_breaks("a.py", 5)], [None])
            self.assertEqual(tracer.get_breaks("a.py", 6), [])

    def test_condition_cannot_change_the_table(self):
        # A condition runs inside the hit rule, while the table is walked.
        here = os.path.abspath(__file__)
        tracer.start_trace()
        try:
            line = sys._getframe().f_lineno + 3
            tracer.set_break(here, "", line, 1, 0, "__import__('framehook_x64').clear_all_breaks()", 0)
            tracer.continue_run()
            value = 1  # the condition's error makes this line stop, and is dropped
        finally:
            tracer.stop_trace()
        self.assertEqual(value, 1)
        self.assertEqual(len(tracer.get_file_breaks(here)), 1)


class CanonicalPathnames(unittest.TestCase):
    # The registry keeps what it learnt for the life of the process: files
    # stay until the end, so that no later file reuses a number it knows.
    made = []

    @classmethod
    def tearDownClass(cls):
        for directory in cls.made:
            shutil.rmtree(directory)

    def setUp(self):
        tracer.init(*quiet_init_args())
        self.directory = os.path.realpath(tempfile.mkdtemp())
        self.made.append(self.directory)
        self.saved = os.getcwd()

    def tearDown(self):
        os.chdir(self.saved)
        tracer.reset()

    def make(self, name, text="x = 1\n"):
        path = os.path.join(self.directory, name)
        if not os.path.isdir(os.path.dirname(path)):
            os.makedirs(os.path.dirname(path))
        with open(path, "w") as f:
            f.write(text)
        return path

    def test_names_of_one_file(self):
        mod = self.make("pkg/mod.py")
        other = self.make("pkg/other.py")
        os.symlink(mod, os.path.join(self.directory, "link.py"))
        os.link(mod, os.path.join(self.directory, "hard.py"))
        os.chdir(self.directory)
        canonical, added = tracer.register_canonical_pathname(mod)
        self.assertEqual((canonical, added), (mod, 1))
        self.assertEqual(tracer.register_canonical_pathname(mod), (mod, 0))
        for name in ("pkg/mod.py", "./pkg/mod.py", "pkg/../pkg/mod.py", "link.py", "hard.py", mod + "c",
                     os.path.join(self.directory, "pkg", ".", "mod.py")):
            self.assertTrue(os.path.samefile(name.rstrip("c") if name.endswith("pyc") else name, mod), name)
            self.assertEqual(tracer.lookup_canonical_pathname(name), mod, name)
        self.assertIsNone(tracer.lookup_canonical_pathname(other))
        # A copy with the same content is another file here.
        copy = self.make("copy.py")
        self.assertFalse(os.path.samefile(copy, mod))
        self.assertIsNone(tracer.lookup_canonical_pathname(copy, "sum"))
        tracer.register_canonical_pathname(mod, "sum")
        self.assertIsNone(tracer.lookup_canonical_pathname(copy, "sum"))
        # A name of no file here (a copy elsewhere) is known by its content.
        self.assertEqual(tracer.lookup_canonical_pathname("/nowhere/mod.py", "sum"), mod)
        missing = os.path.join(self.directory, "missing.py")
        self.assertEqual(tracer.register_canonical_pathname(missing), (missing, 1))

    def test_relative_names_follow_the_directory(self):
        first = self.make("one/mod.py")
        second = self.make("two/mod.py")
        os.chdir(os.path.dirname(first))
        tracer.register_canonical_pathname(first)
        tracer.register_canonical_pathname(second)
        self.assertEqual(tracer.lookup_canonical_pathname("mod.py"), os.path.abspath("mod.py"))
        os.chdir(os.path.dirname(second))
        self.assertEqual(tracer.lookup_canonical_pathname("mod.py"), os.path.abspath("mod.py"))
        self.assertEqual(tracer.lookup_canonical_pathname("mod.py"), second)

    def test_frame_files(self):
        self.assertEqual(tracer.get_frame_file(sys._getframe()), os.path.abspath(__file__.rstrip("co")))
        namespace = {}
        exec(compile("import sys\nframe = sys._getframe()\n", "<string>", "exec"), namespace)
        self.assertEqual(tracer.get_frame_file(namespace["frame"]), "<string>")
        exec(compile("import sys\nframe = sys._getframe()\n", "x-zelvoide-python-shell://7", "exec"), namespace)
        self.assertEqual(tracer.get_frame_file(namespace["frame"]), "x-zelvoide-python-shell://7")



class CodePathnameTable(unittest.TestCase):
    def setUp(self):
        tracer.init(*quiet_init_args())

    def tearDown(self):
        tracer.reset()

    def test_entries_hold_the_code_only_in_dict_mode(self):
        namespace = {}
        exec(compile("def f():\n    return 1\n", os.path.join(SCENARIOS, "made.py"), "exec"), namespace)
        code = namespace["f"].__code__
        before = sys.getrefcount(code)
        tracer.start_trace()
        try:
            namespace["f"]()
        finally:
            tracer.stop_trace()
        # Extra-slot mode from 3.7 keeps the entry in the code object itself;
        # before, the table's dict holds the code while the entry lives.
        self.assertEqual(sys.getrefcount(code) - before, 0 if sys.version_info >= (3, 7) else 1)

    def test_walk_reaches_classes_and_stops_at_depth_nine(self):
        # Class C<k> holds a function at walk depth k + 2: the walk of the
        # module's globals registers it under the module's file up to depth 9.
        source = []
        for depth in range(11):
            indent = "    " * depth
            source.append(indent + "class C%d(object):" % depth)
            source.append(indent + "    def f(self):\n" + indent + "        return sys._getframe()")
        source.append("def top():\n    return sys._getframe()")
        module = type(sys)("walked")
        module.__file__ = os.path.join(SCENARIOS, "walked.py")
        module.sys = sys
        # Compiled under the name of another file that exists: a code the
        # walk does not reach is known by that name.
        elsewhere = os.path.join(SCENARIOS, "marker.py")
        exec(compile("\n".join(source) + "\n", elsewhere, "exec"), module.__dict__)
        self.assertEqual(tracer.register_module(module), module.__file__)
        cls = module.C0
        files = {}
        for depth in range(11):
            files[depth] = tracer.get_frame_file(cls.__dict__["f"](None))
            cls = getattr(cls, "C%d" % (depth + 1), None)
        self.assertEqual(tracer.get_frame_file(module.top()), module.__file__)
        self.assertEqual([d for d in files if files[d] == module.__file__], list(range(8)))
        self.assertEqual([d for d in files if files[d] == elsewhere], [8, 9, 10])


if __name__ == "__main__":
    unittest.main()
