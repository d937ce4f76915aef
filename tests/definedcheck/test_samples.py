"""Samples of the whole-library checkers of definedness (tools/check/definedcheck.py)
and of reduction (tools/check/reducecheck.py): a few library files each, every
difference a failure."""

import os
import subprocess
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
LIB = os.path.dirname(os.__file__)
SAMPLE = ["shlex.py", "json/decoder.py", "string.py", "keyword.py", "abc.py", "dataclasses.py"]


def run_tool(tool, files):
    argv = [sys.executable] + (["-O"] if sys.flags.optimize else []) + [os.path.join(ROOT, "tools", "check", tool)]
    env = dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path + [os.path.join(ROOT, "tools", "check")]))
    return subprocess.run(argv + [os.path.join(LIB, f) for f in files], capture_output=True, text=True, env=env,
                          timeout=900)


@pytest.mark.parametrize("tool", ["definedcheck.py", "reducecheck.py"])
def test_sample_has_no_difference(tool):
    run = run_tool(tool, SAMPLE)
    assert run.returncode == 0, run.stdout + run.stderr
    assert "differing 0" in run.stdout


def test_reducecheck_reads_run_time_types():
    # The literals of the sample reach the run-time comparison (a child
    # interpreter imported the modules): none is left uncompared.
    run = run_tool("reducecheck.py", ["string.py", "keyword.py"])
    words = run.stdout.split()
    compared = int(words[words.index("type") + 1].rstrip(","))
    assert compared > 5, run.stdout
