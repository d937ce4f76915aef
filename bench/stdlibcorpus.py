"""What the analysis benches share: the standard library of the running
interpreter as a corpus (outside its test directories, in path order), and
a function timed over rounds."""

import os
import statistics
import time

LIB = os.path.dirname(os.__file__)
SKIPPED_DIRS = ("test", "tests", "idle_test", "site-packages", "__pycache__")


def corpus(limit, skip=()):
    """The first `limit` .py files of the library in path order, outside
    the test directories and the directories named in `skip`."""
    excluded = set(SKIPPED_DIRS) | set(skip)
    out = []
    for d, dirs, files in os.walk(LIB):
        dirs[:] = sorted(x for x in dirs if x not in excluded)
        out += [os.path.join(d, f) for f in sorted(files) if f.endswith(".py")]
    out.sort()
    return out[:limit]


def timed(fn, rounds):
    """(median, min, max) of `rounds` timed calls of `fn`, in seconds."""
    times = []
    for _ in range(rounds):
        t = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t)
    return statistics.median(times), min(times), max(times)
