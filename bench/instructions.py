"""Instruction counts of a bench's phases under callgrind: figures that other
work on the machine leaves alone, where wall times under load say little.

A bench re-runs itself in a child under valgrind's callgrind (run() below);
the child calls mark() before each phase and once after the last, and prints
one line of its own facts last. Each mark makes callgrind write the counts
gathered since the previous one to a file of their own (it dumps before every
os.getppid call, which nothing else in a bench calls), so that phase i's count
is the total of dump i + 2 (dump 1 holds the set-up). The child may run on
another interpreter than the bench (2.7 names the function posix_getppid).
Needs valgrind on PATH.
"""

import glob
import os
import shutil
import subprocess
import sys
import tempfile

TRIGGERS = ("os_getppid*", "posix_getppid")


def mark():
    os.getppid()


def _total(path):
    with open(path) as f:
        for line in f:
            if line.startswith(("totals:", "summary:")):
                return int(line.split()[1])
    raise ValueError("no totals in %s" % path)


def run(script, args, python=None, env=None):
    """Runs `script` with `args` under callgrind (on `python`, else this
    interpreter, in `env`, else this environment); returns (the child's last output line, the instruction count
    of each phase in order)."""
    if not shutil.which("valgrind"):
        sys.exit("instructions: valgrind is not installed")
    out = tempfile.mkdtemp(prefix="bench-callgrind-")
    try:
        cmd = (["valgrind", "--tool=callgrind"] + ["--dump-before=" + name for name in TRIGGERS] +
               ["--callgrind-out-file=" + os.path.join(out, "cg.out"), python or sys.executable, script] + args)
        proc = subprocess.run(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
        if proc.returncode:
            sys.exit("instructions: the child failed:\n" + proc.stderr[-4000:])
        parts = sorted(glob.glob(os.path.join(out, "cg.out.*")), key=lambda p: int(p.rsplit(".", 1)[1]))
        return proc.stdout.strip().splitlines()[-1], [_total(p) for p in parts[1:]]
    finally:
        shutil.rmtree(out, ignore_errors=True)
