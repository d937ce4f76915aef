"""The grammar files against the parsers of the interpreters they describe,
over a sample of each one's standard library (the whole of it is
tools/check/grammarcheck.py's own run)."""
import os
import subprocess
import sys

import pytest

from conftest import ROOT

CHECK = os.path.join(ROOT, "tools", "check", "grammarcheck.py")


def run(*args):
    r = subprocess.run([sys.executable, CHECK] + list(args), capture_output=True, text=True,
                       env=dict(os.environ), timeout=600)
    return r.returncode, r.stdout + r.stderr


def have(version):
    root = subprocess.run(["pyenv", "root"], capture_output=True, text=True).stdout.strip()
    full = {"3.8": "3.8.18", "2.7": "2.7.18"}[version]
    return os.path.exists(os.path.join(root, "versions", full, "bin", "python" + version))


@pytest.mark.parametrize("version", ["3.8", "2.7"])
def test_sample_of_the_standard_library_agrees(version):
    if not have(version):
        pytest.skip("no Python %s here" % version)
    code, out = run("--version", version, "--sample", "40")
    assert code == 0, out
    assert "40 files" in out and "unexpected differences: 0 accept/reject, 0 shape, 0 other" in out, out


def test_print_function_is_an_expected_difference_and_verified(tmp_path):
    if not have("2.7"):
        pytest.skip("no Python 2.7 here")
    ok = tmp_path / "uses_print_function.py"
    ok.write_text("from __future__ import print_function\nprint('x', end='')\n")
    code, out = run("--version", "2.7", "--files", str(ok))
    assert code == 0, out
    # The file itself (its cut copy depends on the path; either is verified).
    assert "expected differences, print_function:" in out and "accepted with the same tree" in out, out
    assert "agree: 0 accepted" in out, out


def test_a_real_difference_is_reported(tmp_path):
    if not have("3.8"):
        pytest.skip("no Python 3.8 here")
    grammar = tmp_path / "Python-Grammar-3.8"
    text = open(os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")).read()
    grammar.write_text(text.replace("pass_stmt: 'pass'", "pass_stmt: 'pass' ['pass']"))
    src = tmp_path / "passes.py"
    src.write_text("pass\n")
    bad = tmp_path / "double.py"
    bad.write_text("pass pass\n")
    code, out = run("--version", "3.8", "--grammar", str(grammar), "--files", str(src), str(bad))
    assert code == 1
    assert "double.py (file): accept/reject: the engine accepts; the reference refuses" in out, out
