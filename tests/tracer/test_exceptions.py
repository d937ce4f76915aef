"""Exception stops: the modes, the always- and never-stop types, ignored
locations under other spellings, catch information, and the regular
expression parser's own exceptions."""

import unittest

import framehook_x64 as tracer
from support import line_of, quiet_init_args, run_server

HANDLED = line_of("excmodes.py", 'raise ValueError("handled")')
PRINTED = line_of("excmodes.py", 'raise TypeError("printed")')
REPORTED = line_of("excmodes.py", 'raise LookupError("reported")')


def exception_stops(args, script="excmodes.py"):
    got = run_server(["--commands", "continue"] + args + [script])
    return [s for s in got if ":exception:" in s and s.startswith(script + ":")], got


class Modes(unittest.TestCase):
    maxDiff = None

    def test_table(self):
        every = ["excmodes.py:%d:exception:ValueError" % HANDLED, "excmodes.py:%d:exception:TypeError" % PRINTED,
                 "excmodes.py:%d:exception:LookupError" % REPORTED]
        cases = [
            (["--exception-mode", "0"], []),
            (["--exception-mode", "2"], []),
            (["--exception-mode", "1"], every),
            (["--exception-mode", "4"], []),
            (["--exception-mode", "2", "--always", "TypeError"], every[1:2]),
            (["--exception-mode", "2", "--always", "LookupError", "--never", "LookupError"], []),
            (["--exception-mode", "1", "--never", "ValueError"], every),  # mode 1 goes by no tuple
            (["--exception-mode", "1", "--ignore-exception", "./sub/../excmodes.py:%d" % PRINTED],
             every[:1] + every[2:]),
            (["--exception-mode", "4", "--catch", "printer:__main__:*:1:0"], every[1:2]),
            (["--exception-mode", "4", "--catch", "printer:*:*:1:1"], []),  # the caller prints
            (["--exception-mode", "4", "--catch", "printer:other:*:1:0"], []),
            (["--exception-mode", "4", "--catch", "report:__main__:Reporter:1:0"], every[2:]),
            (["--exception-mode", "4", "--catch", "report:*:Elsewhere:1:0"], []),
            (["--exception-mode", "4", "--catch", "printer:__main__:Reporter:1:0"], []),  # not a method
        ]
        for args, expected in cases:
            got, everything = exception_stops(args)
            self.assertEqual(got, expected, (args, everything))

    def test_regex_parser_never_stops_in_mode_one(self):
        _, everything = exception_stops(["--exception-mode", "1"])
        self.assertEqual([s for s in everything if "_parse" in s or "_parser" in s], [])

    def test_unhandled_never_stop_type(self):
        got, everything = exception_stops(["--exception-mode", "2", "--never", "KeyError"], "unhandled.py")
        self.assertEqual(got, [], everything)


class CatchInfoList(unittest.TestCase):
    def tearDown(self):
        tracer.reset()

    def test_items_need_a_code_name(self):
        tracer.init(*quiet_init_args())
        self.assertRaises(AttributeError, tracer.set_exc_catch_info_list, [object()])
        self.assertRaises(TypeError, tracer.set_exc_catch_info_list, (1,))
        self.assertIsNone(tracer.set_exc_catch_info_list([]))


if __name__ == "__main__":
    unittest.main()
