#!/usr/bin/env python3
"""How long a completion request takes while a person types, ours against
the reference completer's (Jedi, in a child under Debian's python3), over
real files.

For each file a row is typed in the middle of it, one character between two
requests (a statement naming a module the file imports, its attribute, then
a call being opened), each request with the whole edited text, as an editor
sends it. The file's first request (the editor opening it) is timed apart:
it reads what the file imports. Jedi gets the same texts and positions,
after ours for the file (its child goes on working after it answers).

With --big, texts of the standard library put together up to the sizes
given (MB) are typed into too, by us only: no request may take longer than
the inference context's deadline (kMaxInferenceTime), and --slack more.

    PYTHONPATH=build/pkg python3.12 tools/check/typingspeed.py [--sample N] [--seed S] [--no-jedi]
        [--big 1,3,6] [FILE ...]

Exit status 1 when a request raised, or a big text's request ran past the
deadline by more than --slack seconds.
"""

import argparse
import os
import random
import re
import statistics
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refchildren  # noqa: E402
import tokcheck  # noqa: E402

IMPORT = re.compile(r"^import ([A-Za-z_][\w.]*)\s*$|^from [\w.]+ import ([A-Za-z_]\w*)\s*$", re.M)


def typed_row(text, rng):
    """The row typed: a name the file imports, an attribute of it, a call."""
    found = [m.group(1) or m.group(2) for m in IMPORT.finditer(text)]
    name = rng.choice(found) if found else "len"
    return "zz_typed = %s.%s(" % (name, "a") if found else "zz_typed = %s(" % name


def middle_row(rows, rng):
    """A row at the top level of the file, around its middle, where a new
    statement may go: before a row that starts a statement at column 0."""
    candidates = [i for i in range(1, len(rows)) if rows[i][:1].isalpha() and not rows[i - 1].rstrip().endswith(
        ("\\", ",", "(", "[", "{"))]
    if not candidates:
        return len(rows)
    candidates.sort(key=lambda i: abs(i - len(rows) // 2))
    return rng.choice(candidates[:5])


def keystrokes(text, rng):
    """(edited text, line from 1, column) of each keystroke of the typed row."""
    rows = text.split("\n")
    at = middle_row(rows, rng)
    row = typed_row(text, rng)
    for c in range(1, len(row) + 1):
        yield "\n".join(rows[:at] + [row[:c]] + rows[at:]), at + 1, c


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else 0.0


def ours(path, text, line, column, search_path=None):
    import zelvocompletion as zc
    started = time.perf_counter()
    zc.GetCompletionNames(path, line, column, text=text, search_path=search_path)
    return time.perf_counter() - started


def figures(values):
    return "median %6.1f ms, p95 %6.1f ms, max %7.1f ms over %d" % (
        1000 * statistics.median(values), 1000 * percentile(values, 0.95), 1000 * max(values), len(values))


def big_texts(sizes, files):
    """(size in MB, text) of the library's files put together to each size."""
    out, parts, total = [], [], 0
    want = sorted(sizes)
    for path in files:
        if not want:
            break
        try:
            with open(path, encoding="utf-8") as f:
                body = f.read()
        except (OSError, UnicodeDecodeError):
            continue
        parts.append(body)
        total += len(body)
        while want and total >= want[0] * 1e6:
            out.append((want.pop(0), "\n".join(parts)))
    return out


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--sample", type=int, default=12, help="this many files, chosen at random (0: all)")
    parser.add_argument("--seed", type=int, default=50)
    parser.add_argument("--no-jedi", action="store_true", help="time our requests only")
    parser.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    parser.add_argument("--big", default="", help="sizes in MB of library texts to type into, as 1,3,6")
    parser.add_argument("--slack", type=float, default=0.0, help="seconds past the deadline a big request may take")
    parser.add_argument("--max-bytes", type=int, default=200000, help="files larger than this are left out")
    refchildren.add_lib_option(parser)
    args = parser.parse_args(argv)
    files = refchildren.chosen_files(args.files, args.lib, tokcheck.stdlib_files)
    every = files
    files = [f for f in files if 2000 <= os.path.getsize(f) <= args.max_bytes]
    rng = random.Random(args.seed)
    if args.sample and not args.files:
        files = sorted(rng.sample(files, min(args.sample, len(files))))
    jedi = None
    if not args.no_jedi:
        import completionsjedicheck
        jedi = completionsjedicheck.Jedi(args.jedi_python)
    mine, theirs, opened, faults = [], [], [], []
    for path in files:
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError):
            continue
        file_rng = random.Random("%d %s" % (args.seed, path))
        typed = list(keystrokes(text, file_rng))
        try:
            opened.append(ours(path, text, 1, 0))
            for edited, line, column in typed:
                mine.append(ours(path, edited, line, column))
        except Exception as e:  # noqa: BLE001  (a request that raised is a fault to report)
            faults.append("%s: %s: %s" % (path, type(e).__name__, e))
        # Jedi's child goes on working after it answers: its requests come after ours, not between
        # them, so that neither completer runs beside the other one's timed requests.
        for edited, line, column in typed if jedi is not None else ():
            theirs.append(jedi.ask(path, edited, line, column, [os.path.dirname(path)])["ms"][0] / 1000.0)
    if jedi is not None:
        jedi.close()
    print("typing speed: %d files, %d keystrokes; load %s" % (len(files), len(mine), " ".join(
        "%.1f" % v for v in os.getloadavg())))
    if mine:
        print("  ours      %s" % figures(mine))
        print("  opening   %s" % figures(opened))
    if theirs:
        print("  jedi      %s" % figures(theirs))
        print("  median ratio (jedi / ours) %.1fx" % (statistics.median(theirs) / statistics.median(mine)))
    past = 0
    if args.big:
        from pysource import inferencectx
        limit = inferencectx.kMaxInferenceTime
        import tempfile
        with tempfile.TemporaryDirectory() as tmp:
            for size, text in big_texts([float(s) for s in args.big.split(",") if s], every):
                path = os.path.join(tmp, "big%g.py" % size)
                with open(path, "w", encoding="utf-8") as f:
                    f.write(text)
                times = []
                try:
                    times.append(ours(path, text, 1, 0, [tmp]))
                    for edited, line, column in keystrokes(text, random.Random(size)):
                        times.append(ours(path, edited, line, column, [tmp]))
                except Exception as e:  # noqa: BLE001
                    faults.append("big %g MB: %s: %s" % (size, type(e).__name__, e))
                over = [t for t in times if t > limit + args.slack]
                past += len(over)
                print("  %4g MB   %s; %d past the deadline (%.1f s) by more than %.1f s" % (
                    size, figures(times), len(over), limit, args.slack))
    for fault in faults[:20]:
        print("  fault: " + fault)
    return 1 if faults or past else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
