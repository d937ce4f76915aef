"""Completion requests of the IDE against Jedi's, in one run, at the
positions of tools/check/completions_positions.py (3.12 standard-library files):

    warm    ms per request: ours, zelvocompletion.GetCompletionNames with
            the file and its imports analysed (one request before); Jedi's,
            Script.complete on the same text after one warm-up, in a child
            under Debian's python3. Median and p95 over the rounds of every
            position, and per position the median       (goal: ours >= 10x
            faster at the median)
    cold    the first request of a fresh process, ours and Jedi's, at each
            position (import, engine, file and imports read)

    bench_completions.py [--rounds N] [--cold-positions N]

Never fails: a benchmark, not a test. The load average is printed before
and after; under load, take the figures as a ratio, not as times.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import BUILD, use_build  # noqa: E402

use_build("tools/check", testpkg=False)

import completions_positions  # noqa: E402
from completionsjedicheck import Jedi  # noqa: E402

_kColdOurs = """
import json, sys, time
started = time.perf_counter()
sys.path[:0] = [%r]
import zelvocompletion as zc
req = json.loads(sys.stdin.read())
zc.GetCompletionNames(req["path"], req["line"], req["column"], text=req["text"])
print(1000.0 * (time.perf_counter() - started))
"""


def p95(values):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(0.95 * (len(values) - 1))))]


def load():
    return "%.2f %.2f %.2f" % os.getloadavg()


def ours_warm(zc, lib, names, rounds):
    per = {}
    for name in names:
        path, text, line, column = completions_positions.make(lib, name)
        zc.GetCompletionNames(path, line, column, text=text)
        times = []
        for _ in range(rounds):
            started = time.perf_counter()
            zc.GetCompletionNames(path, line, column, text=text)
            times.append(1000.0 * (time.perf_counter() - started))
        per[name] = times
    return per


def jedi_warm(zc, lib, names, rounds):
    jedi = Jedi()
    per = {}
    try:
        for name in names:
            path, text, line, column = completions_positions.make(lib, name)
            answer = jedi.ask(path, text, line, column, zc._SearchPathKey(path, None), repeat=rounds + 1)
            per[name] = answer["ms"][1:]
    finally:
        jedi.close()
    return per, jedi.header


def cold(zc, lib, names):
    ours, theirs = [], []
    for name in names:
        path, text, line, column = completions_positions.make(lib, name)
        req = json.dumps({"path": path, "text": text, "line": line, "column": column})
        out = subprocess.run([sys.executable, "-c", _kColdOurs % os.path.join(BUILD, "pkg")], input=req,
                             capture_output=True, text=True)
        if out.returncode == 0:
            ours.append(float(out.stdout.split()[-1]))
        jedi = Jedi()
        try:
            theirs.append(jedi.ask(path, text, line, column, zc._SearchPathKey(path, None))["ms"][0])
        finally:
            jedi.close()
    return ours, theirs


def count(least):
    """An argparse type: an int of at least `least`."""
    def parse(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a whole number" % text)
        if value < least:
            raise argparse.ArgumentTypeError("%d is less than %d" % (value, least))
        return value
    return parse


def figure(times):
    return "median %8.2f ms  p95 %8.2f ms" % (statistics.median(times), p95(times))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=count(1), default=15, help="warm requests per position")
    ap.add_argument("--cold-positions", type=count(0), default=5, help="positions timed in fresh processes (0: none)")
    args = ap.parse_args(argv)
    import zelvocompletion as zc
    lib = zc._Stdlib312()
    names = list(completions_positions.POSITIONS)
    print("load before: %s" % load())
    ours = ours_warm(zc, lib, names, args.rounds)
    theirs, header = jedi_warm(zc, lib, names, args.rounds)
    print("Jedi %s under Python %s; %d positions, %d rounds each" % (
        header["jedi"], ".".join(map(str, header["version"])), len(names), args.rounds))
    print("%-22s %12s %12s %8s" % ("position", "ours ms", "Jedi ms", "ratio"))
    for name in names:
        a, b = statistics.median(ours[name]), statistics.median(theirs[name])
        print("%-22s %12.2f %12.2f %7.1fx" % (name, a, b, b / a if a else float("inf")))
    all_ours = [t for v in ours.values() for t in v]
    all_theirs = [t for v in theirs.values() for t in v]
    print("warm  ours: %s" % figure(all_ours))
    print("warm  Jedi: %s" % figure(all_theirs))
    print("warm  Jedi / ours at the median: %.1fx" % (statistics.median(all_theirs) / statistics.median(all_ours)))
    cold_ours, cold_theirs = cold(zc, lib, names[:args.cold_positions])
    for who, times in (("ours", cold_ours), ("Jedi", cold_theirs)):
        if times:
            print("cold  %s: %s  (min %.0f, max %.0f)" % (who, figure(times), min(times), max(times)))
    print("load after: %s" % load())
    return 0


if __name__ == "__main__":
    sys.exit(main())
