"""Completion requests of the IDE against Jedi's, in one run, at the
positions of tools/check/completions_positions.py (3.12 standard-library files):

    warm    ms per request: ours, zelvocompletion.GetCompletionNames with
            the file and its imports analysed (one request before, and its
            reading of the imports after it); Jedi's,
            Script.complete on the same text after one warm-up, in a child
            under Debian's python3. Median and p95 over the rounds of every
            position, and per position the median       (goal: ours >= 10x
            faster at the median)
    cold    the first request of a fresh process, ours and Jedi's, at each
            position, timed as whole processes from outside (start-up,
            import, engine, the file and its imports read, exit): ours a
            python3.12 that imports zelvocompletion and makes one
            GetCompletionNames, with an empty scan cache of its own; Jedi's
            a fresh Debian python3 that makes one Script.complete. The two
            run in turn, round by round; per position the median and spread
            of the rounds, and Jedi / ours at the medians; over the
            positions the median of those ratios (goal: ours >= 2x faster)

    bench_completions.py [--rounds N] [--cold-positions N] [--cold-rounds N]

Never fails: a benchmark, not a test. The load average is printed before
and after; under load, take the figures as a ratio, not as times.
"""

import argparse
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import BUILD, use_build  # noqa: E402

use_build("tools/check", testpkg=False)

import completions_positions  # noqa: E402
from completionsjedicheck import JEDI_CHILD, Jedi  # noqa: E402

_kColdOurs = """
import json, sys
sys.path[:0] = [%r]
import zelvocompletion as zc
req = json.loads(sys.stdin.read())
zc.GetCompletionNames(req["path"], req["line"], req["column"], text=req["text"])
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
        zc._ImportsRead(zc._SearchPathKey(path, None))  # (the opening request's reading of its imports)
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


def whole_process(argv, stdin, env=None):
    """Milliseconds from just before the process starts to just after it is
    reaped, or None where it failed."""
    started = time.perf_counter()
    out = subprocess.run(argv, input=stdin, capture_output=True, text=True, env=env)
    ms = 1000.0 * (time.perf_counter() - started)
    return ms if out.returncode == 0 else None


def cold(zc, lib, names, rounds):
    """{position: (ours ms, Jedi's ms)}: whole fresh processes in turn, each
    of ours with an empty scan cache of its own."""
    ours_argv = [sys.executable, "-c", _kColdOurs % os.path.join(BUILD, "pkg")]
    per = {}
    for name in names:
        path, text, line, column = completions_positions.make(lib, name)
        ours_req = json.dumps({"path": path, "text": text, "line": line, "column": column})
        jedi_req = json.dumps({"path": path, "text": text, "line": line, "column": column,
                               "sys_path": list(zc._SearchPathKey(path, None))}) + "\n"
        ours, theirs = [], []
        for _ in range(rounds):
            cache = tempfile.mkdtemp(prefix="zelvo-cold-scans-")
            try:
                ours.append(whole_process(ours_argv, ours_req, dict(os.environ, ZELVO_SCAN_CACHE=cache)))
            finally:
                shutil.rmtree(cache, ignore_errors=True)
            theirs.append(whole_process(["/usr/bin/python3", JEDI_CHILD], jedi_req))
        per[name] = ([t for t in ours if t is not None], [t for t in theirs if t is not None])
    return per


def cold_report(per):
    ratios = []
    print("cold  %-22s %21s %23s %8s   (whole processes)" % ("position", "ours ms (min-max)", "Jedi ms (min-max)",
                                                            "ratio"))
    for name, (ours, theirs) in per.items():
        if not ours or not theirs:
            print("cold  %-22s failed: ours %d runs, Jedi %d" % (name, len(ours), len(theirs)))
            continue
        a, b = statistics.median(ours), statistics.median(theirs)
        ratios.append(b / a)
        print("cold  %-22s %8.0f (%5.0f-%5.0f) %11.0f (%5.0f-%5.0f) %7.1fx" % (
            name, a, min(ours), max(ours), b, min(theirs), max(theirs), b / a))
    if ratios:
        print("cold  Jedi / ours, median over %d positions: %.1fx (min %.1fx, max %.1fx)" % (
            len(ratios), statistics.median(ratios), min(ratios), max(ratios)))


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
    ap.add_argument("--cold-rounds", type=count(1), default=5, help="fresh processes per cold position and side")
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
    if args.cold_positions:
        cold_report(cold(zc, lib, names[:args.cold_positions], args.cold_rounds))
    print("load after: %s" % load())
    return 0


if __name__ == "__main__":
    sys.exit(main())
