"""The two walks of a logical line on trees parsed beforehand: the name
walker (CNodeWalker.Walk, all its records) and the dispatch walker
(CDispatchWalker.Walk with an empty dictionary: every node visited, no
handler), against 3.12's symtable.symtable and ast.walk over the same files,
in one run, all as microseconds per logical line.

    bench_walkers.py [--rounds N] [--files N]
    bench_walkers.py --callgrind [--files N]

Corpus: the 3.12 standard library outside its test directories, the first N
files in path order; each file cut into logical lines by pysource.utils and
each line parsed by the parser driver's ParseToNode (lines it refuses are left out of both
sides' counts). The references run per file (symtable.symtable of the source,
ast.walk of ast.parse's tree, parsed beforehand) and are divided by the
file's logical lines. ast.parse per line is shown for scale. Per round the
four run in turn; each figure is the median of the rounds with the spread
(min-max). It also prints what a walked line asks of pysource.symbolinfo:
JoinTokens calls (counted by wrapping the module function the converter looks
up at each use) and the records whose infos symbolinfo built (one Pack*,
BuildLiteralInfo or GetInstanceNameForClass call each), and the load
average before and after. With --callgrind the four are counted in
instructions per logical line instead, one pass each (bench/instructions.py;
60 files by default): the ratios that a loaded machine cannot give. Never
fails: a benchmark, not a test.
"""

import argparse
import ast
import gc
import os
import statistics
import sys
import symtable
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from benchsetup import use_build  # noqa: E402

use_build()

from pysource import nodelore as nl, symbolinfo as si, utils  # noqa: E402
import nodeconsumer  # noqa: E402  (the driver's native ParseToNode, through its table)

import instructions  # noqa: E402


def stdlib_files(limit):
    lib = os.path.dirname(ast.__file__)
    out = []
    for d, dirs, files in os.walk(lib):
        dirs[:] = sorted(x for x in dirs if x not in ("test", "tests", "idle_test", "site-packages", "__pycache__")
                         and not x.startswith("lib2to3"))
        for f in sorted(files):
            if f.endswith(".py"):
                out.append(os.path.join(d, f))
    out.sort()
    return out[:limit]


class File:
    def __init__(self, path, driver):
        with open(path, encoding="utf-8") as f:
            self.source = f.read()
        self.path = path
        self.tree = ast.parse(self.source)
        self.lines = []  # (node, logical)
        self.texts = []
        for lg in utils.GetLogicalsFromText(self.source):
            if not lg.fToks or lg.fToks[0].startswith("#"):
                continue
            try:
                node = nodeconsumer.call_slot("CPGenParserImpl", "ParseToNode", driver, lg, False)
            except Exception:
                continue
            if node is None or isinstance(node, SyntaxError):
                continue
            self.lines.append((node, lg))


def time_walks(files, walker):
    t0 = time.perf_counter()
    for f in files:
        for node, lg in f.lines:
            walker.Walk(node, lg)
    t = time.perf_counter() - t0
    for f in files:
        for _, lg in f.lines:
            lg.ClearDerivedInfo()
    return t


def time_dispatch(files, walker):
    t0 = time.perf_counter()
    for f in files:
        for node, lg in f.lines:
            walker.Walk(node, lg, False)
    return time.perf_counter() - t0


def time_symtable(files):
    t0 = time.perf_counter()
    for f in files:
        symtable.symtable(f.source, f.path, "exec")
    return time.perf_counter() - t0


def time_ast_walk(files):
    t0 = time.perf_counter()
    for f in files:
        for _ in ast.walk(f.tree):
            pass
    return time.perf_counter() - t0


def time_ast_parse(files):
    t0 = time.perf_counter()
    for f in files:
        ast.parse(f.source)
    return time.perf_counter() - t0


def symbolinfo_calls(files):
    """(JoinTokens calls, records with symbolinfo-built infos, records) per line."""
    walker = nl.CNodeWalker((3, 12))
    count = [0]
    original = si.JoinTokens

    def counted(tokens):
        count[0] += 1
        return original(tokens)

    si.JoinTokens = counted
    built = total = lines = 0
    built_prefixes = (si.kTypedLiteralPrefix, si.kCalledPrefix, si.kDiscardCallResultStatementPrefix,
                      si.kPlainEquivSpec, si.kSetTrailersPrefix, si.kTypeParameterPrefix, si.kGenericTypeAliasPrefix,
                      si.kWithinExprPrefix, si.kExpressionEquivPrefix)
    try:
        for f in files:
            for node, lg in f.lines:
                walker.Walk(node, lg)
                lines += 1
                for _, info in list(lg.fTypeEquivs or []) + list(lg.fArgTypeEquivs or []):
                    total += 1
                    # infos that are neither a bare prefix nor an import text came from symbolinfo
                    if info.startswith(built_prefixes) or not info.startswith(b":"):
                        built += 1
                lg.ClearDerivedInfo()
    finally:
        si.JoinTokens = original
    return count[0] / lines, built / lines, total / lines


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def callgrind(args):
    files = args.files or 60
    facts, counts = instructions.run(os.path.abspath(__file__), ["--callgrind-child", "--files", str(files)])
    n = int(facts)
    walk, dispatch, table, ast_walk = (c / n for c in counts)
    print("walkers under callgrind: %d files, %d logical lines (instructions per logical line)" % (files, n))
    print("  %-46s %9.0f" % ("name walk (CNodeWalker)", walk))
    print("  %-46s %9.0f" % ("dispatch walk (CDispatchWalker, no handlers)", dispatch))
    print("  %-46s %9.0f" % ("symtable.symtable", table))
    print("  %-46s %9.0f" % ("ast.walk", ast_walk))
    print("  both walks / symtable: %.3f   name walk / ast.walk: %.3f" % ((walk + dispatch) / table, walk / ast_walk))
    return 0


def count_child(files, name_walker, dispatch_walker):
    """Under callgrind: one warm pass of each, then one counted pass each
    between marks; prints the logical lines."""
    passes = [lambda: time_walks(files, name_walker), lambda: time_dispatch(files, dispatch_walker),
              lambda: time_symtable(files), lambda: time_ast_walk(files)]
    for p in passes:
        p()
    gc.disable()
    for p in passes:
        instructions.mark()
        p()
    instructions.mark()
    gc.enable()
    print(sum(len(f.lines) for f in files))


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--files", type=int, default=None, help="the first N files (300; 60 with --callgrind)")
    ap.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    ap.add_argument("--callgrind-child", action="store_true", help=argparse.SUPPRESS)
    args = ap.parse_args()
    if args.callgrind:
        return callgrind(args)
    before = load()
    driver = nl.CPGenParserImpl((3, 12, 0))
    files = []
    for p in stdlib_files(args.files or (60 if args.callgrind_child else 300)):
        try:
            files.append(File(p, driver))
        except (SyntaxError, UnicodeDecodeError, ValueError):
            pass
    n = sum(len(f.lines) for f in files)
    name_walker = nl.CNodeWalker((3, 12))
    dispatch_walker = nl.CDispatchWalker({})
    if args.callgrind_child:
        count_child(files, name_walker, dispatch_walker)
        for f in files:
            for node, _ in f.lines:
                driver.DiscardNode(node)
        return 0
    kinds = [("name walk (CNodeWalker)", lambda: time_walks(files, name_walker)),
             ("dispatch walk (CDispatchWalker, no handlers)", lambda: time_dispatch(files, dispatch_walker)),
             ("symtable.symtable", lambda: time_symtable(files)),
             ("ast.walk", lambda: time_ast_walk(files)),
             ("ast.parse (for scale)", lambda: time_ast_parse(files))]
    times = {k: [] for k, _ in kinds}
    gc.disable()
    try:
        for r in range(args.rounds):
            order = kinds if r % 2 == 0 else kinds[::-1]
            for k, fn in order:
                times[k].append(fn() / n * 1e6)
    finally:
        gc.enable()
    print("%d files, %d logical lines, %d rounds (us per logical line: median [min-max]); %s" % (
        len(files), n, args.rounds, before))
    med = {k: statistics.median(v) for k, v in times.items()}
    for k, _ in kinds:
        v = times[k]
        print("  %-46s %7.2f  [%.2f-%.2f]" % (k, med[k], min(v), max(v)))
    both = med[kinds[0][0]] + med[kinds[1][0]]
    print("  both walks / symtable: %.2f   name walk / ast.walk: %.2f" % (
        both / med["symtable.symtable"], med[kinds[0][0]] / med["ast.walk"]))
    joins, built, total = symbolinfo_calls(files)
    print("  per line into symbolinfo: %.2f JoinTokens calls, %.2f infos it built, of %.2f records" % (
        joins, built, total))
    print("  after the run: %s" % load())
    for f in files:
        for node, _ in f.lines:
            driver.DiscardNode(node)


if __name__ == "__main__":
    sys.exit(main())
