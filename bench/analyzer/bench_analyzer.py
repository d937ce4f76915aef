"""The analyzer per logical line against 3.12's ast.parse and lib2to3's
pure-Python driver, in one run.

    bench_analyzer.py [--rounds N] [--files N] [--lib2to3-files N] [--with-tests]

Corpus: the .py files of the running interpreter's (3.12's) standard library
that its ast.parse accepts, outside the test directories unless asked (the
first --files N when given). Lines: the logical lines of pysource.utils'
GetLogicalsFromText that hold a token (blank lines left out; comment lines
kept). Per round:
  ParseToNode            each line through the analyzer's parser driver, the
                         tree handed back with FinishedWithNode;
  AnalyzeSingleLogical   each line (a fresh copy per round: a line is analysed
                         once) parsed, walked by both walkers, its embedded
                         lines made (by the logical-line stand-in) and analysed;
  ast.parse              each file's text, the time divided by the same lines;
  lib2to3                lib2to3's pgen2 driver (pure Python) on the first
                         --lib2to3-files files, per line of those files;
  cut                    each file's text cut into logical lines by
                         GetLogicalsFromText (the native cutter);
  tokenize               each file's text through tokenize.generate_tokens;
  end to end             each file cut and every line of it analysed by a
                         warm analyzer, in the same round as ast.parse of
                         the file.
Ratios: end to end / ast.parse and tokenize / cut, one per round (both
sides timed in that round, so that a loaded machine slows both alike), as
the median with the spread.
Analyzer build: constructing CPGenAnalyzerImpl((3, 12, 0)) (grammar tables
of both drivers, walkers). Each figure is the median of N rounds with the
spread; one warm-up round first. A benchmark, never a test: it does not fail.
"""

import argparse
import ast
import gc
import io
import os
import statistics
import sys
import sysconfig
import time
import tokenize
import warnings

from pysource import logicalline as ll, nodelore as nl, utils

VERSION = (3, 12, 0)


def corpus(limit, with_tests):
    lib = sysconfig.get_paths()["stdlib"]
    out = []
    for d, dirs, files in os.walk(lib):
        dirs[:] = sorted(x for x in dirs if x not in ("site-packages", "__pycache__")
                         and (with_tests or x not in ("test", "tests", "idle_test")))
        for f in sorted(files):
            if not f.endswith(".py"):
                continue
            path = os.path.join(d, f)
            with open(path, "rb") as fh:
                data = fh.read()
            try:
                text = data.decode(tokenize.detect_encoding(io.BytesIO(data).readline)[0])
                with warnings.catch_warnings():
                    warnings.simplefilter("ignore")
                    ast.parse(text)
                lines = [x for x in utils.GetLogicalsFromText(text) if x.fToks]
            except Exception:  # noqa: BLE001  (refused or unreadable: left out)
                continue
            out.append((path, text, lines))
            if limit and len(out) >= limit:
                return out
    return out


def fresh(lines):
    return [ll.CLogicalLine(x.fToks, x.fTokTypes, x.fPositions, x.fFirstLine, x.fLineCount, x.fType) for x in lines]


def timed(fn, rounds):
    fn()  # warm-up
    times = []
    for _ in range(rounds):
        gc.collect()
        times.append(fn())
    return times


def row(name, times, count, unit=1e6, what="us per line"):
    med = statistics.median(times)
    return "  %-24s %8.2f %s  (spread %.2f-%.2f, %d rounds)" % (
        name, med / count * unit, what, min(times) / count * unit, max(times) / count * unit, len(times))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--files", type=int, default=0)
    ap.add_argument("--lib2to3-files", type=int, default=60)
    ap.add_argument("--with-tests", action="store_true")
    args = ap.parse_args()

    build = []
    for _ in range(args.rounds):
        t0 = time.perf_counter()
        an = nl.CPGenAnalyzerImpl(VERSION)
        build.append(time.perf_counter() - t0)

    files = corpus(args.files, args.with_tests)
    all_lines = [x for _, _, lines in files for x in lines]
    n = len(all_lines)
    print("Corpus: %d files of %s, %d logical lines with tokens" % (len(files), sysconfig.get_paths()["stdlib"], n))

    def parse_round():
        t0 = time.perf_counter()
        for x in all_lines:
            tree = an.ParseToNode(x, False)
            if tree is not None:
                nl.FinishedWithNode(tree)
        return time.perf_counter() - t0

    def analyze_round():
        copies = fresh(all_lines)
        t0 = time.perf_counter()
        for x in copies:
            an.AnalyzeSingleLogical(x, False)
        return time.perf_counter() - t0

    def ast_round():
        t0 = time.perf_counter()
        for _, text, _ in files:
            ast.parse(text)
        return time.perf_counter() - t0

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        from lib2to3 import pygram, pytree
        from lib2to3.pgen2 import driver as l2t_driver
    l2t = l2t_driver.Driver(pygram.python_grammar_no_print_statement, convert=pytree.convert)
    l2t_files = []
    for path, text, lines in files:
        if len(l2t_files) >= args.lib2to3_files:
            break
        try:
            l2t.parse_string(text if text.endswith("\n") else text + "\n")
        except Exception:  # noqa: BLE001  (newer syntax than lib2to3 knows)
            continue
        l2t_files.append((text if text.endswith("\n") else text + "\n", len(lines)))
    l2t_lines = sum(c for _, c in l2t_files) or 1

    def l2t_round():
        t0 = time.perf_counter()
        for text, _ in l2t_files:
            l2t.parse_string(text)
        return time.perf_counter() - t0

    def cut_round():
        t0 = time.perf_counter()
        for _, text, _ in files:
            utils.GetLogicalsFromText(text)
        return time.perf_counter() - t0

    def tokenize_round():
        t0 = time.perf_counter()
        for _, text, _ in files:
            for _ in tokenize.generate_tokens(io.StringIO(text).readline):
                pass
        return time.perf_counter() - t0

    def end_to_end_round():
        t0 = time.perf_counter()
        for _, text, _ in files:
            for x in utils.GetLogicalsFromText(text):
                an.AnalyzeSingleLogical(x, False)
        return time.perf_counter() - t0

    def paired(fn_a, fn_b):
        """Per round (after a warm-up): the times of both and their ratio a / b."""
        fn_a(), fn_b()
        a, b = [], []
        for _ in range(args.rounds):
            gc.collect()
            a.append(fn_a())
            gc.collect()
            b.append(fn_b())
        return a, b, [x / y for x, y in zip(a, b)]

    def ratio_row(name, ratios):
        return "  %-24s %8.2fx             (spread %.2f-%.2f, %d rounds)" % (
            name, statistics.median(ratios), min(ratios), max(ratios), len(ratios))

    print(row("ParseToNode", timed(parse_round, args.rounds), n))
    print(row("AnalyzeSingleLogical", timed(analyze_round, args.rounds), n))
    print(row("ast.parse", timed(ast_round, args.rounds), n))
    print(row("lib2to3 driver (%d files)" % len(l2t_files), timed(l2t_round, max(1, args.rounds // 2)), l2t_lines))
    print(row("analyzer build", build, 1, 1e3, "ms        "))
    tok, cut, r_cut = paired(tokenize_round, cut_round)
    print(row("cut", cut, n))
    print(row("tokenize", tok, n))
    print(ratio_row("tokenize / cut", r_cut))
    e2e, ast_t, r_e2e = paired(end_to_end_round, ast_round)
    print(row("end to end", e2e, n))
    print(row("ast.parse (same rounds)", ast_t, n))
    print(ratio_row("end to end / ast.parse", r_e2e))
    print("  load average: %s" % " ".join("%.1f" % x for x in os.getloadavg()))
    return 0


if __name__ == "__main__":
    sys.exit(main())
