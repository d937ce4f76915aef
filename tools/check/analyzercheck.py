"""Every logical line of a standard library through the analyzer, end to end.

    analyzercheck.py [--files PATH ... | --lib DIR] [--limit N] [--show N] [--jobs N]

Runs in the interpreter the package is built for (3.12). Corpus: every .py
file of that interpreter's standard library (tests and their data included;
no site-packages), of the library directory given (such as 3.13's, which
the analyzer cannot run in: the reference stays 3.12's), or the files given. Each file is cut into logical lines
by pysource.utils.GetLogicalsFromText and each line goes through one
CPGenAnalyzerImpl((3, 12, 0)).AnalyzeSingleLogical, with first_in_def set
for the line that follows a def header. The reference is 3.12's own
`ast.parse` of the whole file.

Found and counted, each listed with examples:
  report        the analyzer reported a failure (reflect.ReportCurrentException);
  print         something was printed while a line was analysed (a
                RecursionError, any other message);
  mismatch      a SyntaxError for a line of a file that `ast.parse` accepts;
Counted and listed, not failures:
  limit         a walk stopped at the walkers' own limits (more than 10000
                visits, or visits nested deeper than 40: the printed
                "Maximum ... in _VisitNode exceeded"), as on a data table
                of thousands of items in one statement;
  own-error     a SyntaxError of the design's own: a type comment or a string
                hint that does not parse ("invalid syntax in stringified type
                hint", or an error positioned inside a comment token);
  refused       SyntaxErrors in files that `ast.parse` refuses (and whether one
                falls on the line the reference names);
  unreadable    files that cannot be read or decoded, or whose text the
                logical-line cutter fails on.

With --jobs N the files are analysed in N groups, each by a child of this
tool with its own analyzer (the time per line is then measured under N at once).

Prints one report with the time per logical line and the files that took
longest; exits 1 when a report, a
print or a mismatch was found.
"""

import argparse
import ast
import contextlib
import io
import os
import sys
import sysconfig
import time
import tokenize
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

from pysource import logicalline as ll, nodelore as nl, utils  # noqa: E402
from zelvoutils import reflect  # noqa: E402
from refchildren import add_lib_option, chosen_files, in_groups, library_files  # noqa: E402

VERSION = (3, 12, 0)
HINT_MESSAGE = "invalid syntax in stringified type hint"


def stdlib_files():
    return library_files(sysconfig.get_paths()["stdlib"])


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
    return data.decode(encoding).replace("\r\n", "\n")


def reference_error(text):
    """None when 3.12's ast.parse accepts the text, else its error's line."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            ast.parse(text)
        except (SyntaxError, ValueError) as e:
            return getattr(e, "lineno", None) or 0
    return None


LIMIT_LINES = ("RuntimeError('Maximum number of calls to _VisitNode exceeded')",
               "RuntimeError('Maximum recurse count in _VisitNode exceeded')")


def walk_limit(printed):
    """Whether all that was printed is the walkers' notes of their limits."""
    lines = printed.strip().splitlines()
    return bool(lines) and all(ln.startswith("RuntimeError raised in C") and "Walk: " in ln and
                               ln.split("Walk: ", 1)[1] in LIMIT_LINES for ln in lines)


def in_comment(logical, err):
    """Whether the error's position lies inside a comment token of the line."""
    row, col = (err.lineno or 1) - 1, (err.offset or 1) - 1
    for tok, typ, (r, c) in zip(logical.fToks, logical.fTokTypes, logical.fPositions):
        if typ == 202 and r == row and c <= col < c + len(tok.encode()):
            return True
    return False


class Result:
    def __init__(self):
        self.files = self.lines = 0
        self.seconds = 0.0
        self.per_file = []  # (seconds, lines, path)
        self.found = {k: [] for k in ("report", "print", "mismatch", "limit", "own-error", "refused",
                                      "unreadable")}

    def add(self, kind, path, logical, what):
        self.found[kind].append((path, logical.fFirstLine if logical is not None else 0, what))

    def merge(self, part):
        """Adds a group's result to this one."""
        self.files += part.files
        self.lines += part.lines
        self.seconds += part.seconds
        self.per_file.extend(part.per_file)
        for kind, items in part.found.items():
            self.found[kind].extend(items)

    @property
    def failures(self):
        return sum(len(self.found[k]) for k in ("report", "print", "mismatch"))


def analyze_lines(an, logicals):
    """Yields (logical, result, printed, reports) for each line, timed apart
    from the bookkeeping."""
    after_def = False
    for logical in logicals:
        out = io.StringIO()
        del reflect.gReported[:]
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(io.StringIO()):
            t0 = time.perf_counter()
            r = an.AnalyzeSingleLogical(logical, False, after_def)
            elapsed = time.perf_counter() - t0
        yield logical, r, out.getvalue(), list(reflect.gReported), elapsed
        if logical.fType not in (ll.kBlankLine, ll.kComment):
            after_def = logical.fType == ll.kFunctionDef and logical.fToks[-1:] == (":",)
    del reflect.gReported[:]


def analyze_file(an, path, result):
    try:
        text = read_text(path)
        logicals = utils.GetLogicalsFromText(text)
    except Exception as e:  # noqa: BLE001  (a file the cutter fails on is counted, not fatal)
        result.add("unreadable", path, None, repr(e))
        return
    refused_at = reference_error(text)
    result.files += 1
    seconds = lines = 0
    for logical, r, printed, reports, elapsed in analyze_lines(an, logicals):
        result.lines += 1
        result.seconds += elapsed
        seconds += elapsed
        lines += 1
        if printed:
            result.add("limit" if walk_limit(printed) else "print", path, logical,
                       " / ".join(printed.strip().splitlines())[:200])
        for etype, value, tb, _ in reports:
            result.add("report", path, logical, "%s: %s" % (etype.__name__, str(value)[:300]))
        if r is None:
            continue
        what = "%s at %s:%s" % (r.msg, r.lineno, r.offset)
        if r.msg == HINT_MESSAGE or in_comment(logical, r):
            result.add("own-error", path, logical, what)
        elif refused_at is None:
            result.add("mismatch", path, logical, what + " | " + " ".join(logical.fToks)[:150])
        else:
            first = logical.fFirstLine
            on = first <= refused_at < first + logical.fLineCount
            result.add("refused", path, logical, what + (" (the reference's line)" if on else ""))
    result.per_file.append((seconds, lines, path))


def analyze_group(files):
    """The files through one analyzer: their Result."""
    an = nl.CPGenAnalyzerImpl(VERSION)
    result = Result()
    for path in files:
        analyze_file(an, path, result)
    return result


def report(result, show, libs=None):
    per_line = result.seconds / result.lines * 1e6 if result.lines else 0.0
    print("%d files, %d logical lines, %.2f us per line in AnalyzeSingleLogical" % (
        result.files, result.lines, per_line))
    base = os.path.commonpath(libs) if libs else sysconfig.get_paths()["stdlib"]
    for kind, items in result.found.items():
        print("  %-10s %d" % (kind, len(items)))
        for path, first, what in items[:show]:
            print("    %s:%d: %s" % (os.path.relpath(path, base), first, what))
    print("  slowest files:")
    for seconds, lines, path in sorted(result.per_file, reverse=True)[:min(show, 10)]:
        print("    %8.3f s  %6d lines  %s" % (seconds, lines, os.path.relpath(path, base)))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--files", nargs="*")
    add_lib_option(ap)
    ap.add_argument("--limit", type=int, default=0, help="only the first N files")
    ap.add_argument("--show", type=int, default=10, help="examples listed per kind")
    ap.add_argument("--jobs", type=int, default=1, help="analyse the files in this many groups at once")
    args = ap.parse_args(argv)
    files = chosen_files(args.files, args.lib, stdlib_files)
    if args.limit:
        files = files[:args.limit]
    result = Result()
    for part in in_groups(analyze_group, files, args.jobs):
        result.merge(part)
    report(result, args.show, args.lib)
    return 1 if result.failures else 0


if __name__ == "__main__":
    sys.exit(main())
