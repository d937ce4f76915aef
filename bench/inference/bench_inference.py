"""The inference engine's two costs that the rest of the analysis builds on,
each against its reference, in one run:

    cold scan   a fresh CInferenceEngine reading each file's module scope
                (GetScopeInfo of "": the file read, cut into logical lines,
                every line analysed and the scopes built) against ast.parse +
                symtable.symtable of the same text        (goal: <= 3x)
    warm look   GetScopeInfo of scopes already read, in one context,
                against dict.get on a dict of the same keys (location, scope
                name) to the same objects                 (goal: <= 2x)

    bench_inference.py [--rounds N] [--files N]
    bench_inference.py --callgrind [--files N]

Corpus: the 3.12 standard library outside its test directories, the first N
files in path order (files that do not parse are left out of both sides).
Each round runs each side in turn; each figure is the median of the rounds
with the spread (min-max), with the load average before and after. With
--callgrind both are counted in instructions instead, one pass each
(bench/instructions.py; 40 files by default). Never fails: a benchmark, not
a test.
"""

import argparse
import ast
import gc
import os
import pathlib
import statistics
import sys
import symtable
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build()

from pysource import inferenceengine as ie  # noqa: E402
from zelvobase import location  # noqa: E402

import instructions  # noqa: E402

LIB = os.path.dirname(ast.__file__)


def stdlib_files(limit):
    out = []
    for d, dirs, files in os.walk(LIB):
        dirs[:] = sorted(x for x in dirs if x not in ("test", "tests", "idle_test", "site-packages", "__pycache__"))
        for f in sorted(files):
            if f.endswith(".py"):
                path = os.path.join(d, f)
                try:
                    with open(path, encoding="utf-8") as fh:
                        ast.parse(fh.read())
                except (SyntaxError, UnicodeDecodeError, ValueError):
                    continue
                out.append(path)
    out.sort()
    return out[:limit]


def reference_scan(paths):
    for p in paths:
        with open(p, encoding="utf-8") as f:
            text = f.read()
        ast.parse(text)
        symtable.symtable(text, p, "exec")


def engine_scan(paths, locs):
    e = ie.CInferenceEngine([LIB])
    for loc in locs:
        e.GetScopeInfo(loc, "")
    return e


def warm_keys(e, locs):
    """Every scope of the files, as (location, scope name), with its information."""
    keys = []
    for loc in locs:
        f = e._fState.files[loc.GetLocalName()]
        keys.extend((loc, name) for name in f.scopes)
    table = {k: e.GetScopeInfo(*k) for k in keys}
    return keys, table


def engine_warm(e, keys, reps):
    get = e.GetScopeInfo
    for _ in range(reps):
        for loc, name in keys:
            get(loc, name)


def dict_warm(table, keys, reps):
    get = table.get
    for _ in range(reps):
        for key in keys:
            get(key)


def timed(fn, *args):
    gc.collect()
    t = time.perf_counter()
    fn(*args)
    return time.perf_counter() - t


def figure(values):
    return "%.3f (%.3f-%.3f)" % (statistics.median(values), min(values), max(values))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--files", type=int, default=None, help="the first N files (200; 40 with --callgrind)")
    ap.add_argument("--reps", type=int, default=20, help="warm passes over every scope per round")
    ap.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    ap.add_argument("--callgrind-child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.callgrind:
        return callgrind(args)
    paths = stdlib_files(args.files or (40 if args.callgrind_child else 200))
    locs = [location.CreateFromUrl(pathlib.Path(p).as_uri()) for p in paths]
    if args.callgrind_child:
        return callgrind_child(paths, locs, args.reps)
    load_before = os.getloadavg()
    cold_ref, cold_eng, warm_ref, warm_eng = [], [], [], []
    engine_scan(paths[:5], locs[:5])  # imports and the analyzer made before the first round
    e = keys = table = None
    for _ in range(args.rounds):
        cold_ref.append(timed(reference_scan, paths))
        t = time.perf_counter()
        e = engine_scan(paths, locs)
        cold_eng.append(time.perf_counter() - t)
        keys, table = warm_keys(e, locs)
        warm_ref.append(timed(dict_warm, table, keys, args.reps))
        warm_eng.append(timed(engine_warm, e, keys, args.reps))
    load_after = os.getloadavg()
    lines = sum(f.lines for f in e._fState.files.values())
    looks = len(keys) * args.reps
    cold = [a / b for a, b in zip(cold_eng, cold_ref)]
    warm = [a / b for a, b in zip(warm_eng, warm_ref)]
    print("inference engine: %d files, %d logical lines, %d scopes; %d rounds" % (len(paths), lines, len(keys),
                                                                                 args.rounds))
    print("  cold scan, s:        engine %s   ast.parse + symtable %s" % (figure(cold_eng), figure(cold_ref)))
    print("     ratio %s   (goal <= 3x); %.1f us per logical line" % (
        figure(cold), 1e6 * statistics.median(cold_eng) / lines))
    print("  warm GetScopeInfo, ns per look:  engine %s   dict.get %s" % (
        figure([1e9 * t / looks for t in warm_eng]), figure([1e9 * t / looks for t in warm_ref])))
    print("     ratio %s   (goal <= 2x)" % figure(warm))
    print("  load average before %.1f %.1f %.1f, after %.1f %.1f %.1f" % (load_before + load_after))
    return 0


def callgrind(args):
    files = args.files or 40
    facts, counts = instructions.run(os.path.abspath(__file__), ["--callgrind-child", "--files", str(files),
                                                                "--reps", str(args.reps)])
    ref_cold, eng_cold, ref_warm, eng_warm = counts[:4]
    lines, looks = (int(x) for x in facts.split())
    print("inference engine under callgrind: %d files, %d logical lines, %d looks (instructions)" % (
        files, lines, looks))
    print("  cold scan:          engine %.0f   ast.parse + symtable %.0f per logical line   ratio %.2f" % (
        eng_cold / lines, ref_cold / lines, eng_cold / ref_cold))
    print("  warm GetScopeInfo:  engine %.0f   dict.get %.0f per look   ratio %.2f" % (
        eng_warm / looks, ref_warm / looks, eng_warm / ref_warm))
    return 0


def callgrind_child(paths, locs, reps):
    engine_scan(paths[:3], locs[:3])
    instructions.mark()
    reference_scan(paths)
    instructions.mark()
    e = engine_scan(paths, locs)
    keys, table = warm_keys(e, locs)
    dict_warm(table, keys, 1)
    engine_warm(e, keys, 1)
    instructions.mark()
    dict_warm(table, keys, reps)
    instructions.mark()
    engine_warm(e, keys, reps)
    instructions.mark()
    print(sum(f.lines for f in e._fState.files.values()), len(keys) * reps)
    return 0


if __name__ == "__main__":
    sys.exit(main())
