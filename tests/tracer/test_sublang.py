"""Sub-language hooks: a small language (scenarios/minilang.py) whose
statements are compiled under its program's file name, prog.mini, and run by
Python functions of the language's implementation."""

import sys
import unittest

import framehook_x64 as tracer
from support import SCENARIOS, quiet_init_args, run_server

sys.path.insert(0, SCENARIOS)
import minilang  # noqa: E402

IN_PROGRAM = ["sublang_prog.py:1:line", "sublang_prog.py:3:line"]


class Stepping(unittest.TestCase):
    maxDiff = None

    def test_table(self):
        cases = [
            # The implementation's own frames (run, step) never stop; its
            # directory is given in other letter case. The marker frames are
            # only there at the hook's second asking.
            (["step_into"] * 8, IN_PROGRAM + ["prog.mini:1:line", "prog.mini:2:line", "prog.mini:3:line",
                                              "sublang_prog.py:4:line", "sublang_prog.py:4:return"]),
            # Step out: where _GetStepOutFrame says (None: the next event).
            (["step_into"] * 3 + ["step_out", "step_into"],
             IN_PROGRAM + ["prog.mini:1:line", "prog.mini:2:line", "prog.mini:2:return", "prog.mini:3:line"]),
        ]
        for commands, expected in cases:
            got = run_server(["--hook", "minilang", "--commands", ",".join(commands), "sublang_prog.py"])
            self.assertEqual(got, expected, commands)

    def test_breakpoint_conditions_go_to_the_hook(self):
        got = run_server(["--hook", "minilang", "--commands", "continue", "--break", "prog.mini:2:a == 1",
                          "--break", "prog.mini:3:a == 5", "--counts", "prog.mini", "sublang_prog.py"])
        self.assertEqual(got, ["sublang_prog.py:1:line", "prog.mini:2:line", "counts 2:1:0", "counts 3:1:0"])


class Categories(unittest.TestCase):
    def tearDown(self):
        tracer.reset()

    def test_categories_while_the_hook_is_active(self):
        categories = []

        class Watching(minilang.Hook):
            def _StopHere(self, frame, event, mode):
                me = tracer.get_current_tstate_id()
                categories.append((frame.f_code.co_filename, tracer.sub_language_get_frame_category(me, frame),
                                   tracer.sub_language_get_frame_category(me, frame.f_back),
                                   tracer.sub_language_get_active_hook(me) is hook))
                return False
        hook = Watching()
        tracer.init(*quiet_init_args())
        tracer.register_sub_language_hook(hook)
        tracer.start_trace()
        try:
            tracer.continue_run()
            minilang.run()
        finally:
            tracer.stop_trace()
        me = tracer.get_current_tstate_id()
        self.assertEqual(tracer.sub_language_get_frame_category(me, sys._getframe()), -1)
        self.assertTrue(categories)
        self.assertEqual(set(categories), set([("prog.mini", 1, 0, True)]))
        self.assertGreaterEqual(hook.marker_calls, 2)


if __name__ == "__main__":
    unittest.main()
