"""What the analysis benches share: the standard library of the running
interpreter as a corpus (outside its test directories, in path order), and
a function timed over rounds.

A bench over this corpus takes its first N files (--files N) and prints
each figure as the median of its rounds with the spread (min-max), with
the load average before and after. It never fails: a benchmark, not a
test."""

import argparse
import os
import statistics
import symtable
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


def corpus_parser(doc, files):
    """An argument parser described by the first line of `doc`, with
    --rounds (5) and --files (`files`), the first N files of the corpus."""
    parser = argparse.ArgumentParser(description=doc.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--files", type=int, default=files)
    return parser


def scope_infos(engine, ctx, paths):
    """(location, scope, scope information) of every scope of the files
    `paths` that the engine has information for, each file's module scope
    ("") first, then its scopes as tools/check/scopecheck names them; files
    symtable refuses are passed over. Needs the built package and
    tools/check on the path."""
    import scopecheck
    from zelvobase import location

    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                table = symtable.symtable(f.read(), path, "exec")
        except (SyntaxError, UnicodeDecodeError, ValueError):
            continue
        loc = location.CreateFromUrl("file://" + path)
        for scope in [""] + [full for full, _, _ in scopecheck.engine_scopes(table)]:
            info = engine.GetScopeInfo(loc, scope, ctx)
            if info is not None:
                yield loc, scope, info
