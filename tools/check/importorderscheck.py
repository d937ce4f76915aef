"""Every import order of the analysis package, each in a fresh interpreter.

Runs, each under `python`, `python -O` and `python -W error`: each of the
eight native modules of pysource imported first, and every order of the six
inference modules (typeledger, scopewalk, quirkrules, canonicalize,
boundprobe, suggestforge: 720). Every run (tools/check/importorderscheck_child.py)
ends with all eight bound, nodelore's node tables intact (kSupportedRules;
kClsForState 30 entries after the imports, 61 after the first parse), the
chain answering for a small file and, where zelvocompletion is importable, a
completion request answered.

Under the 3.13 variant (--py313 PKG), each of the eight imported first: what
binds nodelore fails with the ModuleNotFoundError for lib2to3, never a crash.

Usage: importorderscheck.py [--jobs N] [--modes python,-O,-W error] [--sample N] [--seed S] [--show N]
                        [--py313 PKG]
(--sample: the eight first-imports and N of the orders, chosen with the
seed, each under one mode in turn); exit status 1 when a run failed.
"""

import argparse
import collections
import concurrent.futures
import itertools
import json
import os
import random
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
CHILD = os.path.join(HERE, "importorderscheck_child.py")
EIGHT = ("_quickbits", "nodelore", "typeledger", "scopewalk", "quirkrules", "canonicalize", "boundprobe",
         "suggestforge")
SIX = EIGHT[2:]
MODES = {"python": [], "-O": ["-O"], "-W error": ["-W", "error"]}


def runs(modes, sample=None, seed=0):
    """(mode, order) of every run: the first-imports under every mode, then the orders."""
    firsts = [(mode, (name,)) for mode in modes for name in EIGHT]
    orders = list(itertools.permutations(SIX))
    if sample is None:
        return firsts + [(mode, o) for mode in modes for o in orders]
    chosen = random.Random(seed).sample(orders, sample)
    return firsts + [(modes[i % len(modes)], o) for i, o in enumerate(chosen)]


def run_one(mode, order, python=sys.executable, timeout=300):
    started = time.time()
    try:
        done = subprocess.run([python] + MODES[mode] + [CHILD] + list(order), capture_output=True, text=True,
                              timeout=timeout)
    except subprocess.TimeoutExpired:
        return {"mode": mode, "order": list(order), "failed": ["timed out"], "skipped": [], "seconds": timeout}
    lines = done.stdout.strip().splitlines()
    try:
        rec = json.loads(lines[-1])
    except (IndexError, ValueError):
        rec = {"failed": ["no result (exit status %d): %s" % (done.returncode, done.stderr.strip()[-400:])],
               "skipped": []}
    if done.returncode and not rec["failed"]:
        rec["failed"] = ["exit status %d: %s" % (done.returncode, done.stderr.strip()[-400:])]
    elif done.stderr.strip() and not rec["failed"] and mode == "-W error":
        rec["failed"] = ["output on stderr: " + done.stderr.strip()[-400:]]
    rec.update(mode=mode, order=list(order), seconds=time.time() - started)
    return rec


def run_all(plan, jobs):
    with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        return list(pool.map(lambda r: run_one(*r), plan))


def py313_runs(pkg):
    """Each of the eight imported first by 3.13 from the 3.13 variant's package
    directory `pkg`: every module that binds nodelore fails with the
    ModuleNotFoundError for lib2to3 (gone in 3.13), _quickbits imports; none
    crashes. A list of what differed."""
    from refchildren import pyenv_exe
    exe = pyenv_exe("3.13.0")
    env = dict(os.environ, PYTHONPATH=pkg)
    env.pop("LD_PRELOAD", None)
    differ = []
    for name in EIGHT:
        done = subprocess.run([exe, "-c", "import pysource." + name], capture_output=True, text=True, env=env,
                              timeout=120)
        last = (done.stderr.strip().splitlines() or [""])[-1]
        want = (0, "") if name == "_quickbits" else (1, "ModuleNotFoundError: No module named 'lib2to3'")
        if (done.returncode, last) != want:
            differ.append("%s: exit status %d, %s" % (name, done.returncode, last))
    return differ


def report(results, show=10, out=sys.stdout):
    failed = [r for r in results if r["failed"]]
    by_mode = collections.Counter(r["mode"] for r in results)
    skipped = collections.Counter(s for r in results for s in r["skipped"])
    secs = sorted(r["seconds"] for r in results)
    print("runs %d (%s), failed %d; per run median %.2f s, slowest %.2f s" % (
        len(results), ", ".join("%s %d" % kv for kv in sorted(by_mode.items())), len(failed),
        secs[len(secs) // 2] if secs else 0, secs[-1] if secs else 0), file=out)
    for text, n in skipped.items():
        print("  skipped in %d runs: %s" % (n, text), file=out)
    kinds = collections.Counter(f.split(":")[0] for r in failed for f in r["failed"])
    for kind, n in kinds.most_common():
        print("  %-40s %d" % (kind, n), file=out)
    for r in failed[:show]:
        print("  %s %s: %s" % (r["mode"], " ".join(r["order"]), "; ".join(r["failed"])), file=out)
    return not failed


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--modes", default="python,-O,-W error", help="comma-separated: python, -O, -W error")
    ap.add_argument("--sample", type=int, default=None, help="only this many of the 720 orders")
    ap.add_argument("--seed", type=int, default=0)
    ap.add_argument("--show", type=int, default=10)
    ap.add_argument("--py313", metavar="PKG", help="also the eight first-imports under 3.13 from this package "
                                                   "directory (the 3.13 variant's build/py313/pkg)")
    args = ap.parse_args(argv)
    modes = [m.strip() for m in args.modes.split(",") if m.strip()]
    unknown = [m for m in modes if m not in MODES]
    if unknown:
        ap.error("unknown modes: %s" % ", ".join(unknown))
    started = time.time()
    results = run_all(runs(modes, args.sample, args.seed), args.jobs)
    ok = report(results, args.show)
    if args.py313:
        differ = py313_runs(args.py313)
        print("3.13 variant: %s" % ("each module binding nodelore refused for lib2to3, _quickbits imported"
                                    if not differ else "; ".join(differ)))
        ok = ok and not differ
    print("%.0f s with %d jobs (%s)" % (time.time() - started, args.jobs, os.getloadavg()[0] and
                                         "load %.1f at the end" % os.getloadavg()[0]))
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
