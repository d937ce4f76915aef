"""Import times in a fresh interpreter.

First the whole analysis package as the IDE loads it (the eight native
modules, everything they bind, and the completion code), the best of 5
fresh processes, beside `import asyncio` timed the same way (goal: at most
2x asyncio's).

Then pysource.nodelore alone (with everything it binds imported first), for
one package tree or two side by side (--against), the runs of the two taken
in turns so that both see the same load: milliseconds per import, the median
of --rounds rounds with the spread (min-max) and the machine's load average;
with --against, the ratio of the build's median to the other tree's.
With --callgrind, the first of the two figures is counted in instructions
instead (bench/instructions.py), one fresh process each: what load leaves alone.
A benchmark: it never fails.

    $(pyenv prefix 3.12.1)/bin/python3.12 bench/imports/bench_imports.py [--rounds N] [--against OTHER_BUILD]
    $(pyenv prefix 3.12.1)/bin/python3.12 bench/imports/bench_imports.py --callgrind
"""

import argparse
import os
import statistics
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import instructions  # noqa: E402
from benchsetup import BUILD  # noqa: E402

# Everything nodelore binds is imported first (and timed apart), so that the
# figure is the node module's own set-up: publishing, classes, binding, body.
CHILD = """
import time
t0 = time.perf_counter()
import lib2to3.pgen2.pgen, typing, re, keyword, token, array
from pysource import strutils, bytebuffer, _quickbits, symbolinfo, pycodeutils, locationcache, logicalline, optpgen
from zelvobase import destroyable
import config, zelvoutils.reflect
from pysource import utils, logicalinspect
t1 = time.perf_counter()
import pysource.nodelore
t2 = time.perf_counter()
print(t1 - t0, t2 - t1)
"""

# The whole package, from nothing imported: what the IDE's first completion request needs.
WHOLE = """
import time
t0 = time.perf_counter()
from pysource import _quickbits, nodelore, typeledger, scopewalk, quirkrules, canonicalize, boundprobe, suggestforge
import zelvocompletion
print(time.perf_counter() - t0)
"""

ASYNCIO = """
import time
t0 = time.perf_counter()
import asyncio
print(time.perf_counter() - t0)
"""


def fresh(code, build):
    """Milliseconds a child of `code` prints, the best of 5 fresh processes."""
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "pkg"))
    return min(float(subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True,
                                    check=True).stdout) * 1e3 for _ in range(5))


def counted(code, build):
    """Instructions of the import in `code` alone (between its first and last
    lines), in a fresh process under callgrind."""
    lines = code.strip().splitlines()
    child = "\n".join(["import os", "os.getppid()"] + lines[2:-1] + ["os.getppid()", "print('done')"])
    env = dict(os.environ, PYTHONPATH=os.path.join(build, "pkg"))
    return instructions.run("-c", [child], env=env)[1][0]


def one(build):
    env = dict(os.environ, PYTHONPATH=os.pathsep.join([os.path.join(build, "pkg"), os.path.join(build, "testpkg")]))
    out = subprocess.run([sys.executable, "-c", CHILD], env=env, capture_output=True, text=True, check=True).stdout
    deps, own = (float(x) * 1e3 for x in out.split())
    return deps, own


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=21)
    ap.add_argument("--against", help="another build tree (its pkg/), timed in turns with this one")
    ap.add_argument("--callgrind", action="store_true", help="the whole package's import in instructions")
    args = ap.parse_args()
    if args.callgrind:
        whole, asyncio = counted(WHOLE, BUILD), counted(ASYNCIO, BUILD)
        print("first import of the whole package, instructions (callgrind, one fresh process each)")
        print("  package  %12d\n  asyncio  %12d\n  ratio    %12.2f  (goal: at most 2)" % (whole, asyncio, whole / asyncio))
        return
    whole, asyncio = fresh(WHOLE, BUILD), fresh(ASYNCIO, BUILD)
    print("first import of the whole package, ms (best of 5 fresh processes; load average %.2f %.2f %.2f)"
          % os.getloadavg())
    print("  package  %8.2f\n  asyncio  %8.2f\n  ratio    %8.2f  (goal: at most 2)" % (whole, asyncio, whole / asyncio))
    trees = [("build", BUILD)] + ([("against", args.against)] if args.against else [])
    times = {name: [] for name, _ in trees}
    for _ in range(args.rounds):
        for name, tree in trees:
            times[name].append(one(tree)[1])
    print("import of pysource.nodelore (its dependencies imported first), ms: median (min-max) of %d rounds; "
          "load average %.2f %.2f %.2f" % ((args.rounds,) + os.getloadavg()))
    for name, tree in trees:
        t = times[name]
        print("  %-8s %8.2f  (%.2f-%.2f)  %s" % (name, statistics.median(t), min(t), max(t), tree))
    if args.against:
        print("  ratio build/against: %.3f" % (statistics.median(times["build"]) / statistics.median(times["against"])))


if __name__ == "__main__":
    main()
