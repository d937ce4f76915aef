"""Helpers of the tracer's test modules: running the stand-in debug server in a
child process, and finding lines of the scenario scripts by their text."""

import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SCENARIOS = os.path.join(HERE, "scenarios")
VERSION = "%d.%d" % sys.version_info[:2]


def run_server(args, cwd=SCENARIOS):
    """The output lines of `python -m debugserver ARGS`; fails on a non-zero exit or any stderr."""
    argv = [sys.executable, "-m", "debugserver"] + list(args)
    proc = subprocess.Popen(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, cwd=cwd)
    out, err = proc.communicate()
    if proc.returncode != 0 or err:
        raise AssertionError("%s failed (%d): %s" % (" ".join(argv), proc.returncode, err.decode("utf-8", "replace")))
    return out.decode("utf-8").splitlines()


def run_child(code, cwd=HERE, prefix=(), env=None, timeout=None):
    """Runs Python code in a child process, under the command PREFIX if given;
    (exit status, stdout, stderr). With a TIMEOUT (3.3 and later) a child still
    running after so many seconds is killed and the call fails."""
    proc = subprocess.Popen(list(prefix) + [sys.executable, "-c", code], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, cwd=cwd, env=env)
    if timeout is None:
        out, err = proc.communicate()
    else:
        try:
            out, err = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.communicate()
            raise AssertionError("the child still ran after %s s" % timeout)
    return proc.returncode, out.decode("utf-8", "replace"), err.decode("utf-8", "replace")


def assert_child_done(case, code):
    """Runs Python code in a child process (run_child) and checks through the
    unittest case `case` that it ended well, wrote nothing to stderr and
    printed "done" alone."""
    status, out, err = run_child(code)
    case.assertEqual((status, err), (0, ""), out + err)
    case.assertEqual(out.split(), ["done"])


def line_of(script, text):
    """The number of the first line of the scenario script that contains the text."""
    with open(os.path.join(SCENARIOS, script)) as f:
        for number, line in enumerate(f, 1):
            if text in line:
                return number
    raise ValueError("%r not in %s" % (text, script))


class LineLog(object):
    """A debug-log file that keeps the lines written to it."""

    def __init__(self):
        self.lines = []

    def write(self, text):
        self.lines.append(text)

    def flush(self):
        pass


# The callbacks of a tracer that stops nowhere: for API tests.
def quiet_init_args():
    builtin = __import__("builtins" if sys.version_info[0] >= 3 else "__builtin__")
    return [0.0, 2, lambda on: None, lambda f: None, lambda: None, lambda f: None, lambda f, v: None,
            lambda f, e: None, lambda: None, None, builtin.__import__, {}]
