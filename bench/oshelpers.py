"""fileprobe against the standard library's own way of doing the same, over
pyenv 3.12's standard library, in one process.

Run: PYTHONPATH=build/pkg $(pyenv prefix 3.12.1)/bin/python3.12 bench/oshelpers.py [rounds]

Sequence: StatFileSeq(files, 8, None) against [os.stat(p).st_mtime for p in
files]. Listing: ListFilesAndDirs(root, 1, 1, d, 8) against os.walk with
os.stat of every file into a dict keyed by lower-cased path; a recursive
os.scandir that takes the mtime from its DirEntry is shown for information.
Each figure is files per second: the median of the rounds (taken in turns, so
that a slow spell of the shared machine falls on all of them) and the spread
from the fastest to the slowest round.
"""

import os
import statistics
import sys
import sysconfig
import time

import fileprobe

ROOT = sysconfig.get_paths()["stdlib"]


def stat_loop(files):
    return [os.stat(p).st_mtime for p in files]


def walk_and_stat(root):
    d = {}
    for dirpath, dirnames, filenames in os.walk(root, followlinks=True):
        for name in filenames:
            p = os.path.join(dirpath, name)
            d[p.lower()] = os.stat(p).st_mtime
    return d


def scandir_recursive(root, d):
    with os.scandir(root) as it:
        for entry in it:
            d[entry.path.lower()] = entry.stat().st_mtime
            if entry.is_dir():
                scandir_recursive(entry.path, d)
    return d


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 9
    files = []
    for dirpath, _, filenames in os.walk(ROOT, followlinks=True):
        files += [os.path.join(dirpath, n) for n in filenames]
    n = len(files)
    cases = {
        "StatFileSeq(files, 8, None)": lambda: fileprobe.StatFileSeq(files, 8, None),
        "os.stat(p).st_mtime loop": lambda: stat_loop(files),
        "ListFilesAndDirs(root, 1, 1, d, 8)": lambda: fileprobe.ListFilesAndDirs(ROOT, 1, 1, {}, 8),
        "os.walk + os.stat into a dict": lambda: walk_and_stat(ROOT),
        "os.scandir recursion (information)": lambda: scandir_recursive(ROOT, {}),
    }
    for case in cases.values():  # warm the caches
        case()
    times = {name: [] for name in cases}
    for _ in range(rounds):
        for name, case in cases.items():
            start = time.perf_counter()
            case()
            times[name].append(time.perf_counter() - start)
    print("%d files, %d rounds; files per second (median, spread from fastest to slowest round)" % (n, rounds))
    rate = {}
    for name, spent in times.items():
        rate[name] = n / statistics.median(spent)
        print("  %-38s %9.0f  (%.0f .. %.0f)" % (name, rate[name], n / max(spent), n / min(spent)))
    print("  StatFileSeq speed-up over the loop:        %.2fx" % (
        rate["StatFileSeq(files, 8, None)"] / rate["os.stat(p).st_mtime loop"]))
    print("  ListFilesAndDirs speed-up over os.walk:    %.2fx" % (
        rate["ListFilesAndDirs(root, 1, 1, d, 8)"] / rate["os.walk + os.stat into a dict"]))


if __name__ == "__main__":
    main()
