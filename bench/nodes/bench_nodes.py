"""Node accessors called from Python against the `ast` attribute read that
answers the same, interleaved in one run; and native calls through the table,
an exact node class against a Python subclass that overrides nothing.

    bench_nodes.py [--rounds N] [--files N]
    bench_nodes.py --callgrind [--files N]

Corpus: the 3.12 standard library outside its tests (the first N files in
path order), each logical line parsed with the 3.8 grammar as
tools/check/astcheck.py feeds a lone line, and the file parsed by 3.12's
`ast.parse`. Each pair reads one answer per node over every node of the
kind, the list repeated up to --calls calls (ours: the nodes of the accessor's class that have the child it reads;
ast: the nodes of the matching type). Per round the pairs run in turn, ours
and ast's alternating which goes first; each time is the median of N rounds
per call with the spread, the ratio ours / ast per pair, and the geometric
mean of the ratios for the fixed-position accessors and for the list
builders, and the load average before and after. With --callgrind the same
pairs are counted in instructions per call instead (bench/instructions.py;
one pass of three reads of each list, a smaller corpus by default): the
ratios that a loaded machine cannot give. Never fails: a benchmark, not a
test.
"""

import argparse
import ast
import gc
import math
import os
import statistics
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))

import astcheck  # noqa: E402
import astcheck_child  # noqa: E402

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import instructions  # noqa: E402

# (name, kind, our class, our call, the ast type, the ast read); kind "fixed"
# for accessors that read a child at a fixed place, "list" for list builders.
# Our operator expressions also stand for boolean operators, comparisons and
# `not`, which ast keeps apart from BinOp: the BinOp pairs read ours of a
# binary operator only ("COperatorExpression+"), like nodes on both sides.
PAIRS = [
    ("GetTarget()/For.target", "fixed", "CForStmt", "n.GetTarget()", "For", "a.target"),
    ("GetInExpression()/For.iter", "fixed", "CForStmt", "n.GetInExpression()", "For", "a.iter"),
    ("GetDotName()/Attribute.attr", "fixed", "CTrailer.", "n.GetDotName()", "Attribute", "a.attr"),
    ("GetNestedNode()/Subscript.slice", "fixed", "CTrailer[", "n.GetNestedNode()", "Subscript", "a.slice"),
    ("GetOperatorStr(0)/BinOp.op", "fixed", "COperatorExpression+", "n.GetOperatorStr(0)", "BinOp", "a.op"),
    ("GetTerm(0)/BinOp.left", "fixed", "COperatorExpression+", "n.GetTerm(0)", "BinOp", "a.left"),
    ("GetTestExpression()/If.test", "fixed", "CIfStmt", "n.GetTestExpression()", "If", "a.test"),
    ("GetClassName()/ClassDef.name", "fixed", "CClassdefStmt", "n.GetClassName()", "ClassDef", "a.name"),
    ("GetReturnType()/FunctionDef.returns", "fixed", "CFuncdefStmt", "n.GetReturnType()", "FunctionDef",
     "a.returns"),
    ("GetInitialTestExpr()/Assign.targets", "fixed", "CExprStmt", "n.GetInitialTestExpr()", "Assign",
     "a.targets"),
    ("GetPostEqualsTestExpr(0)/Assign.value", "fixed", "CExprStmt=", "n.GetPostEqualsTestExpr(0)", "Assign",
     "a.value"),
    ("GetValue()/Return.value", "fixed", "CReturnStmt", "n.GetValue()", "Return", "a.value"),
    ("GetAtom()/Call.func", "fixed", "CAtomExpr", "n.GetAtom()", "Call", "a.func"),
    ("GetUnaryOperator()/UnaryOp.op", "fixed", "CFactorExpr", "n.GetUnaryOperator()", "UnaryOp", "a.op"),
    ("GetAsNameList()/ImportFrom.names", "list", "CFromImportStmt", "n.GetAsNameList()", "ImportFrom",
     "a.names"),
    ("GetAsNameList()/Import.names", "list", "CImportNamesStmt", "n.GetAsNameList()", "Import", "a.names"),
    ("GetTrailers()/Call.args", "list", "CAtomExpr", "n.GetTrailers()", "Call", "a.args"),
    ("GetBaseClassList()/ClassDef.bases", "list", "CClassdefStmt", "n.GetBaseClassList()", "ClassDef",
     "a.bases"),
    ("GetDefiningArgInfoList()/FunctionDef.args", "list", "CParametersNode", "arglist(n)", "FunctionDef",
     "a.args"),
    ("GetUsedArgInfoList()/Call.args", "list", "CTrailer(args", "usedlist(n)", "Call", "a.args"),
    ("GetUtf8NameList()/Global.names", "list", "CGlobalStmt", "n.GetUtf8NameList()", "Global", "a.names"),
]


# The operators of ast's BinOp.
BINARY_OPERATORS = frozenset(["+", "-", "*", "@", "/", "//", "%", "**", "<<", ">>", "&", "|", "^"])


def loop(var, expr, env):
    """A function timing `expr` over every element of its list, named `var`."""
    src = ("def run(items, reps):\n    t0 = perf()\n    for _ in range(reps):\n        for %s in items:\n"
           "            %s\n    return (perf() - t0) / (reps * len(items))\n" % (var, expr))
    ns = dict(env, perf=time.perf_counter)
    exec(src, ns)
    return ns["run"]


def our_nodes(ours, files, limit):
    """Every node of our trees, by class (trailers also by initial token;
    expression statements with an "=" as "CExprStmt="; operator expressions
    of a binary operator, those ast makes a BinOp of, as
    "COperatorExpression+"; the argument nodes of calls as "CTrailer(args"),
    and the roots to hand back."""
    by = {}
    roots = []
    for path in files:
        try:
            lines = astcheck_child.Lines(astcheck_child.read_source(path))
        except Exception:
            continue
        for toks in lines.lines:
            try:
                root, stmt = ours.parse(toks)
            except ours.ParseError:
                continue
            if root is None:
                continue
            roots.append(root)
            if stmt is None:
                continue
            for node in astcheck.walk(stmt):
                name = type(node).__name__
                by.setdefault(name, []).append(node)
                if name == "CTrailer" and node.fChildren:
                    by.setdefault("CTrailer" + (node.fChildren[0].fText or ""), []).append(node)
                elif name == "CExprStmt" and node.GetEqualCount() > 0:
                    by.setdefault("CExprStmt=", []).append(node)
                elif (name == "COperatorExpression" and node.fChildren and len(node.fChildren) > 2
                      and node.fChildren[1].fText in BINARY_OPERATORS):
                    by.setdefault("COperatorExpression+", []).append(node)
        if len(roots) > limit:
            break
    # a fixed-position read of a node that has the child: trailers of their kind only
    by["CTrailer["] = [n for n in by.get("CTrailer[", []) if len(n.fChildren) == 3]
    by["CTrailer("] = [n for n in by.get("CTrailer(", []) if len(n.fChildren) == 3]
    # what stands between a call's parentheses, read beforehand: the list
    # builder's pair times the builder alone, as ast's times the read alone
    by["CTrailer(args"] = [n.GetNestedNode() for n in by["CTrailer("]]
    return by, roots


def ast_nodes(files):
    by = {}
    for path in files:
        try:
            with open(path, "rb") as f:
                tree = ast.parse(f.read())
        except (SyntaxError, ValueError):
            continue
        for node in ast.walk(tree):
            by.setdefault(type(node).__name__, []).append(node)
    return by


def geomean(xs):
    return math.exp(sum(math.log(x) for x in xs) / len(xs)) if xs else float("nan")


def native_calls(rounds):
    """call(node, name) on nodes of an exact class against nodes of a
    subclass that overrides nothing, through the consumer's `call`."""
    from pysource import nodelore
    import nodeconsumer as consumer
    if not hasattr(consumer, "call"):
        return ["  native calls: the test consumer has no call() yet"]

    class Plain(nodelore.COperatorExpression):
        pass

    class PlainFor(nodelore.CForStmt):
        pass

    out = []
    n = 200000
    cases = [("COperatorExpression.GetTermCount", nodelore.COperatorExpression, Plain, "GetTermCount", ()),
             ("COperatorExpression.GetOperatorStr", nodelore.COperatorExpression, Plain, "GetOperatorStr", (0,)),
             ("CForStmt.GetTarget", nodelore.CForStmt, PlainFor, "GetTarget", ())]
    ratios = []
    for label, exact, sub, name, args in cases:
        kids = [(nodelore.CNameLiteral, "a", 0, None), (nodelore.CNode, "+", 1, None),
                (nodelore.CNameLiteral, "b", 2, None)]
        if exact is nodelore.CForStmt:
            kids = [(nodelore.CKeywordLiteral, "for", 0, None), (nodelore.CNameLiteral, "x", 1, None),
                    (nodelore.CKeywordLiteral, "in", 2, None), (nodelore.CNameLiteral, "y", 3, None),
                    (nodelore.CNode, ":", 4, None), (nodelore.CPassStmt, "pass", 5, None)]
        a = [consumer.build((exact, None, 0, kids)) for _ in range(50)] * (n // 50)
        b = [consumer.build((sub, None, 0, kids)) for _ in range(50)] * (n // 50)
        call = consumer.call
        ta, tb = [], []
        gc.disable()
        for r in range(rounds):
            for first in ((a, ta), (b, tb)) if r % 2 == 0 else ((b, tb), (a, ta)):
                t0 = time.perf_counter()
                for node in first[0]:
                    call(node, name, *args)
                first[1].append((time.perf_counter() - t0) / len(first[0]))
        gc.enable()
        ma, mb = statistics.median(ta), statistics.median(tb)
        ratios.append(mb / ma)
        out.append("  %-40s exact %6.1f ns (%.1f-%.1f), subclass %6.1f ns (%.1f-%.1f): %.2fx" % (
            label, ma * 1e9, min(ta) * 1e9, max(ta) * 1e9, mb * 1e9, min(tb) * 1e9, max(tb) * 1e9, mb / ma))
    out.append("  native calls, subclass / exact, geometric mean: %.2fx" % geomean(ratios))
    return out


def load():
    return "load average %.2f %.2f %.2f" % os.getloadavg()


def ratio_lines(rows):
    """The geometric means of (name, kind, ratio) rows, by kind."""
    out = []
    for kind in ("fixed", "list"):
        rs = [r for _, k, r in rows if k == kind]
        if rs:
            out.append("  %s: geometric mean %.2fx, highest %.2fx" % (
                "fixed-position accessors" if kind == "fixed" else "list builders", geomean(rs), max(rs)))
    return out


def callgrind(args):
    """The pairs counted in a child under callgrind: instructions per call."""
    child_args = ["--callgrind-child", "--files", str(args.files or 30), "--lines", str(args.lines)]
    facts, counts = instructions.run(os.path.abspath(__file__), child_args)
    pairs = ast.literal_eval(facts)
    print("nodes bench under callgrind: %d files of the 3.12 library outside its tests, instructions per call "
          "(the loop's own included on both sides)" % (args.files or 30))
    rows = []
    for k, (name, kind, n_ours, n_ast) in enumerate(pairs):
        ours, theirs = counts[2 * k] / n_ours, counts[2 * k + 1] / n_ast
        rows.append((name, kind, ours / theirs))
        print("  %-44s %-5s ours %7.0f, ast %7.0f: %.2fx" % (name, kind, ours, theirs, ours / theirs))
    for line in ratio_lines(rows):
        print(line)
    return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--rounds", type=int, default=7)
    ap.add_argument("--files", type=int, default=None, help="the first N files (400; 30 with --callgrind)")
    ap.add_argument("--callgrind", action="store_true", help="count instructions instead of timing")
    ap.add_argument("--callgrind-child", action="store_true", help=argparse.SUPPRESS)
    ap.add_argument("--lines", type=int, default=120000, help="stop reading files after this many lines")
    ap.add_argument("--calls", type=int, default=200000, help="calls per pair and round (the node list repeated)")
    args = ap.parse_args()
    if args.callgrind:
        return callgrind(args)
    before = load()
    sys.setrecursionlimit(20000)
    exe = astcheck.nodecheck.pyenv_exe("3.12.1")
    files = [f for f in astcheck.nodecheck.stdlib_files(exe) if "/test/" not in f and "/tests/" not in f]
    files = files[:args.files or 400]
    ours = astcheck.Ours("3.8", os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8"))
    ob, roots = our_nodes(ours, files, args.lines)
    ab = ast_nodes(files)
    from pysource import nodelore
    env = {"arglist": nodelore.GetDefiningArgInfoList, "usedlist": nodelore.GetUsedArgInfoList}

    runs = []
    for name, kind, cls, call, atype, read in PAIRS:
        mine, theirs = ob.get(cls, []), ab.get(atype, [])
        if not mine or not theirs:
            continue
        try:
            loop("n", call, env)(mine[:1], 1)
        except NotImplementedError:
            continue
        runs.append([name, kind, mine, theirs, loop("n", call, env), loop("a", read, env), [], []])
    if args.callgrind_child:
        return count_child(runs, roots, ours)
    gc.disable()  # no collection inside a timing
    for run in runs:  # warm
        run[4](run[2], 1)
        run[5](run[3], 1)
    for r in range(args.rounds):
        for run in runs:
            _, _, mine, theirs, f_ours, f_ast, t_ours, t_ast = run
            n_ours, n_ast = max(1, args.calls // len(mine)), max(1, args.calls // len(theirs))
            if r % 2:
                t_ast.append(f_ast(theirs, n_ast))
                t_ours.append(f_ours(mine, n_ours))
            else:
                t_ours.append(f_ours(mine, n_ours))
                t_ast.append(f_ast(theirs, n_ast))
    gc.enable()

    print("nodes bench: %d files of the 3.12 library outside its tests, %d lines parsed, %d rounds; %s"
          % (len(files), len(roots), args.rounds, before))
    rows = []
    for name, kind, mine, theirs, _, _, t_ours, t_ast in runs:
        mo, ma = statistics.median(t_ours), statistics.median(t_ast)
        rows.append((name, kind, mo / ma))
        print("  %-44s %-5s ours %6.1f ns (%.1f-%.1f, %d nodes), ast %6.1f ns (%.1f-%.1f, %d): %.2fx "
              "(spread %.2f-%.2fx)" % (name, kind, mo * 1e9, min(t_ours) * 1e9, max(t_ours) * 1e9, len(mine),
                                      ma * 1e9, min(t_ast) * 1e9, max(t_ast) * 1e9, len(theirs), mo / ma,
                                      min(t_ours) / max(t_ast), max(t_ours) / min(t_ast)))
    for line in ratio_lines(rows):
        print(line)
    for line in native_calls(args.rounds):
        print(line)
    print("  after the run: %s" % load())
    for root in roots:
        ours.finished(root)
    return 0


def count_child(runs, roots, ours):
    """Under callgrind: each side of each pair read over its list three times
    between two marks; prints the pairs with their call counts."""
    for run in runs:  # warm, outside the counts
        run[4](run[2], 1)
        run[5](run[3], 1)
    gc.disable()
    for run in runs:
        instructions.mark()
        run[4](run[2], 3)
        instructions.mark()
        run[5](run[3], 3)
    instructions.mark()
    gc.enable()
    for root in roots:
        ours.finished(root)
    print(repr([(r[0], r[1], 3 * len(r[2]), 3 * len(r[3])) for r in runs]))
    return 0


if __name__ == "__main__":
    sys.exit(main())
