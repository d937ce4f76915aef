"""The driver against the interpreters' ast.parse on a sample of each
standard library (tools/parse_vs_ast.py: accepted lines, lines broken on
purpose, root classes by statement type)."""

import os
import subprocess
import sys


from conftest import ROOT


def test_sample_of_the_standard_libraries():
    env = dict(os.environ)
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "parse_vs_ast.py"), "--sample", "4",
                        "--broken-every", "3", "--classes", "--newsyntax"],
                       capture_output=True, text=True, env=env, timeout=900)
    assert r.returncode == 0, r.stdout[-4000:] + r.stderr[-2000:]
    assert r.stdout.rstrip().endswith("0 mismatches")
