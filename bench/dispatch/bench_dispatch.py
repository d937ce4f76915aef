"""Native calls of one overridable operation (capiconsumer's CProbe.Count),
in one run: on the declaring class itself, on a native subclass that
overrides it natively, and on Python subclasses without and with an override.

Prints nanoseconds per call: the median of --rounds rounds with the spread
(min-max), the rounds of the four kinds taken in turns, and the ratios to the
exact class. A benchmark: it never fails.

    scripts/build && $(pyenv prefix 3.12.1)/bin/python3.12 bench/dispatch/bench_dispatch.py [--rounds N]
"""

import argparse
import os
import statistics
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build()

import capiconsumer as cc  # noqa: E402


class PyNoOverride(cc.CProbe):
    pass


class PyOverride(cc.CProbe):
    def Count(self):
        return 1


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=9)
    ap.add_argument("--calls", type=int, default=2_000_000)
    args = ap.parse_args()
    kinds = [("exact class", cc.CProbe(), args.calls),
             ("native subclass", cc.CProbeNative(), args.calls),
             ("Python subclass, no override", PyNoOverride(), args.calls),
             ("Python subclass, override", PyOverride(), args.calls // 20)]
    times = {name: [] for name, _, _ in kinds}
    for _ in range(args.rounds):
        for name, obj, n in kinds:
            times[name].append(cc.count_loop(obj, n) / n * 1e9)
    base = statistics.median(times["exact class"])
    print("native calls of CProbe.Count, ns per call: median (min-max) of %d rounds" % args.rounds)
    for name, _, _ in kinds:
        t = times[name]
        m = statistics.median(t)
        print("  %-30s %8.2f  (%.2f-%.2f)  %6.2fx" % (name, m, min(t), max(t), m / base))


if __name__ == "__main__":
    main()
