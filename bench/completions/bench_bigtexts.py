"""Requests on large editor texts, ours alone, in one process:

    end      `os.` typed at the end of the standard library's files put
             together to --end-mb (default 5.9) MB, search path the text's
             directory (the library's stubs answer `os`): each request's time
             and names, the opening one apart
    middle   a row typed one character at a time in the middle of such a text
             of --middle-mb (default 3) MB (a statement of the top level)
    defs     --defs-mb (default 20) MB of top-level defs, `os.` typed at the end

Each prints the opening request, then the median, spread and max of the
others, and how many answered no name; the deadline is the inference
context's (kMaxInferenceTime). The load average is printed before and after.

    bench_bigtexts.py [--only end,middle,defs] [--rounds N]

A benchmark, not a test: it never fails.
"""

import argparse
import os
import statistics
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build(testpkg=False)


def library_text(mb):
    """The 3.12 library's top-level files put together up to `mb` MB."""
    import zelvocompletion as zc
    lib = zc._Stdlib312()
    parts, size = [], 0
    for name in sorted(os.listdir(lib)):
        if not name.endswith(".py"):
            continue
        with open(os.path.join(lib, name), encoding="utf-8", errors="replace") as f:
            body = f.read()
        parts.append(body if body.endswith("\n") else body + "\n")
        size += len(body)
        if size >= mb * 1e6:
            break
    return "".join(parts)


def timed(zc, path, texts, search_path):
    out = []
    for text, line, column in texts:
        started = time.perf_counter()
        names = zc.GetCompletionNames(path, line, column, text=text, search_path=search_path)
        out.append((1000.0 * (time.perf_counter() - started), len(names)))
    return out


def report(label, got, limit):
    ms = [t for t, _ in got[1:]]
    print("%-8s opening %7.0f ms (%d names); then %d: median %6.1f ms (min %.1f, max %.1f), %d over %.1f s, "
          "%d with no name" % (label, got[0][0], got[0][1], len(ms), statistics.median(ms), min(ms), max(ms),
                               sum(1 for t in ms if t > 1000 * limit), limit, sum(1 for _, n in got[1:] if not n)))


def at_end(base, rounds):
    line = base.count("\n") + 1
    return [(base + typed, line, len(typed)) for typed in ["os.", "os.p", "os.pa"] * rounds][:rounds + 1]


def in_middle(base):
    rows = base.split("\n")
    at = len(rows) // 2
    while not rows[at][:1].isalpha():
        at += 1
    row = "zz = os.path.jo"
    return [("\n".join(rows[:at] + [row[:i]] + rows[at:]), at + 1, i) for i in range(1, len(row) + 1)]


def defs_text(mb):
    parts, size, i = ["import os\n"], 0, 0
    while size < mb * 1e6:
        part = "def f%d(a, b=1):\n    x = a + b\n    return os.path.join(str(x), 'y')\n\n" % i
        parts.append(part)
        size += len(part)
        i += 1
    return "".join(parts)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--only", default="end,middle,defs")
    ap.add_argument("--rounds", type=int, default=24, help="requests after the opening one (end, defs)")
    ap.add_argument("--end-mb", type=float, default=5.9)
    ap.add_argument("--middle-mb", type=float, default=3.0)
    ap.add_argument("--defs-mb", type=float, default=20.0)
    args = ap.parse_args(argv)
    import zelvocompletion as zc
    from pysource import inferencectx
    limit = inferencectx.kMaxInferenceTime
    print("load before: %.2f %.2f %.2f" % os.getloadavg())
    with tempfile.TemporaryDirectory() as tmp:
        only = args.only.split(",")
        if "end" in only:
            path = os.path.join(tmp, "end.py")
            report("end", timed(zc, path, at_end(library_text(args.end_mb) + "\n", args.rounds), [tmp]), limit)
        if "middle" in only:
            path = os.path.join(tmp, "middle.py")
            report("middle", timed(zc, path, in_middle(library_text(args.middle_mb)), [tmp]), limit)
        if "defs" in only:
            path = os.path.join(tmp, "defs.py")
            report("defs", timed(zc, path, at_end(defs_text(args.defs_mb) + "\n", min(args.rounds, 8)), [tmp]),
                   limit)
    print("load after: %.2f %.2f %.2f" % os.getloadavg())
    return 0


if __name__ == "__main__":
    sys.exit(main())
