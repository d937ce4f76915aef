"""A tiny language run by Python: each statement is compiled under the
program's own file name, prog.mini, at its line, and run by step()."""
import os

STATEMENTS = ["a = 1", "b = a + 1", "c = b * 2"]
CODES = [compile("\n" * i + text, "prog.mini", "exec") for i, text in enumerate(STATEMENTS)]


def run():
    env = {}
    for code in CODES:
        step(code, env)
    return env


def step(code, env):
    exec(code, env)


class Hook(object):
    """The hook the debug server registers for the language."""

    def __init__(self):
        self.marker_calls = 0
        self.evaluated = []

    def _GetMarkerFrames(self):
        self.marker_calls += 1
        return [] if self.marker_calls == 1 else [run.__code__]  # not ready at first

    def _GetModulePaths(self):
        # The implementation's directory, in other letter case.
        return [(os.path.dirname(os.path.abspath(__file__)).upper(), 1)]

    def _GetSubLanguageFrames(self):
        return list(CODES)

    def _StopHere(self, frame, event, step_mode):
        return event == 1 and step_mode != -1

    def _TranslateFrame(self, frame, for_exception):
        return ("prog.mini", frame.f_lineno)

    def _GetStepOutFrame(self, frame):
        return None

    def _Eval(self, condition, frame):
        self.evaluated.append(condition)
        return eval(condition, frame.f_globals)


def make_hook():
    return Hook()
