"""The driver against the interpreters' ast.parse on a sample of each
standard library (tools/check/parsecheck.py: accepted lines, lines broken on
purpose, root classes by statement type)."""

import os
import subprocess
import sys

import pytest

from conftest import ROOT


def test_sample_of_the_standard_libraries():
    env = dict(os.environ)
    r = subprocess.run([sys.executable, os.path.join(ROOT, "tools", "check", "parsecheck.py"), "--sample", "4",
                        "--broken-every", "3", "--classes", "--newsyntax"],
                       capture_output=True, text=True, env=env, timeout=900)
    assert r.returncode == 0, r.stdout[-4000:] + r.stderr[-2000:]
    assert r.stdout.rstrip().endswith("0 mismatches")



# A file whose broken lines need what the short context keeps or knows: an
# encoding comment (the reference decodes the bytes by it), a __future__
# import (2.7's parser reads print_function), a clause at column 0 that
# belongs to the statement before it, a decorated def, nested blocks.
CONTEXT_FILE = (
    "# -*- coding: latin-1 -*-\n"
    "from __future__ import print_function\n"
    "x = 'caf\u00e9'\n"
    "if x != 1:\n"
    "    y = 1\n"
    "else:\n"
    "    y = 2\n"
    "@dec(1, 2)\n"
    "def f(a, b):\n"
    "    return a, b\n"
    "class C:\n"
    "    def g(self, a=1):\n"
    "        if a:\n"
    "            print(a, end='')\n"
)


@pytest.mark.parametrize("version", ["2.7", "3.12"])
def test_a_broken_line_is_judged_alike_after_its_statement_alone(version):
    sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
    import parsecheck as pva
    ref, ours = pva.Reference(version), pva.Ours(version)
    try:
        assert ref.judge(text=CONTEXT_FILE)["ok"]
        logicals = ours.logicals(CONTEXT_FILE)
        context = pva.statement_context(logicals)
        assert context == ([2, 3, 4, 8, 9, 11], {1, 2})
        judged = 0
        for logical in logicals:
            how = pva.breakage(logical.fToks) if logical.fToks else None
            if not how:
                continue
            _, whole, _, _ = pva.broken(CONTEXT_FILE, logical, *how)
            _, short, _, _ = pva.broken(CONTEXT_FILE, logical, *how, context)
            assert len(short.splitlines()) == len(whole.splitlines())
            verdict = ref.judge(text=whole)
            assert not verdict["ok"]
            assert ref.judge(text=short) == verdict, (logical.fFirstLine, short)
            judged += 1
        assert judged == 12
    finally:
        ref.close()
