"""Round trip of the node-to-text converter over the 3.12 standard library.

    totextcheck.py [--sample N] [--files PATH ... | --lib DIR] [--jobs N] [--show N]

For every expression statement and every right-hand side (the values of
`Expr`, `Assign`, `AugAssign` and `AnnAssign` statements) of every .py file
of the 3.12 standard library (no site-packages) that 3.12's `ast` parses (or of the directories given with --lib):
its logical line (pysource.utils' logical lines on the tokenizer of
pysource._quickbits: f-strings whole) goes through the parser driver
(version 3.12), the expression's node is the outermost node whose tokens
are exactly the expression's, and the converter built with its three flags
on turns it back into text
(`TextForNode` with its default options), and the text, parsed again with
`ast.parse(text, mode="eval")` (a bare `yield`, named expression or
starred tuple in parentheses), must have the source expression's `ast.dump`.

Deliberate differences, each counted under its reason when the text's dump
equals that of the source with the rule applied to its tokens:
  unsafe-string     a string literal holding a character other than the
                    interpreter's alphanumerics (str.isalnum) and
                    space " ' , . _ is its prefix and two quotes;
  concatenation     adjacent string literals are the text of the first;
  starred-subscript the parser driver sets aside the star of a starred
                    subscript (`tuple[*Ts]`), so the tree holds none.

Left out, counted: files 3.12's ast refuses (`unparsable`), expressions of
lines the parser driver refuses (`grammar`: match and case lines while their
parser is not built, syntax newer than the driver's).

Prints one report; exits 1 when an unexplained difference was found.
"""

import argparse
import ast
import collections
import itertools
import multiprocessing
import os
import random
import subprocess
import sys
import tokenize
import warnings

from refchildren import add_lib_option, lib_files, library_files

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMAR = os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")
SAFE = frozenset(" \"',._")
REASONS = ("unsafe-string", "concatenation", "starred-subscript")


COMBINATIONS = [c for n in range(1, len(REASONS) + 1) for c in itertools.combinations(REASONS, n)]


def stdlib_files():
    root = subprocess.run(["pyenv", "prefix", "3.12.1"], capture_output=True, text=True).stdout.strip()
    return library_files(os.path.join(root, "lib", "python3.12"))


def is_safe_literal(text):
    return all(c.isalnum() or c in SAFE for c in text)


def literal_prefix(text):
    i = 0
    while text[i] not in "'\"":
        i += 1
    return text[:i]


class Checker:
    """The parser driver and converter of one process."""

    def __init__(self):
        from pysource import _quickbits, nodelore, optpgen, utils
        import nodeconsumer
        self.nl, self.utils, self.optpgen, self.nc = nodelore, utils, optpgen, nodeconsumer
        self.tok = {k[len("kTokenId_"):]: v for k, v in vars(_quickbits).items()
                    if k.startswith("kTokenId_") and isinstance(v, int)}
        self.driver = nodelore.CPGenParserImpl((3, 12, 0))
        self.conv = nodelore.CNodeToTextConverter(True, True, True)
        self.skip_types = {self.tok["COMMENT"], self.tok["BACKSLASH"]}

    def parse(self, logical):
        """The tree of a logical line through the driver's table, or None when
        the driver refuses the line."""
        try:
            return self.nc.call_slot("CPGenParserImpl", "ParseToNode", self.driver, logical, False)
        except (self.optpgen.ParseError, SyntaxError, NotImplementedError):
            return None

    def spans(self, root):
        """{(first token index, last token index): outermost node}."""
        found = {}
        order, stack = [], [root]
        while stack:
            node = stack.pop()
            order.append(node)
            stack.extend(reversed(node.fChildren or ()))
        bounds = {}
        for node in reversed(order):  # children before parents
            if node.fChildren is None:
                c = node.fContext
                bounds[id(node)] = (c, c) if isinstance(c, int) else None
                continue
            kids = [bounds.get(id(c)) for c in node.fChildren if c is not None]
            kids = [k for k in kids if k is not None]
            bounds[id(node)] = (min(k[0] for k in kids), max(k[1] for k in kids)) if kids else None
        for node in order:  # parents first: the outermost wins
            b = bounds[id(node)]
            if b is not None:
                found.setdefault(b, node)
        return found

    # --- one expression -------------------------------------------------------------------

    def check(self, expr, node, toks):
        """(outcome, detail): outcome "exact", a reason or "unexplained"."""
        text = self.conv.TextForNode(node)
        if not isinstance(text, bytes):
            return "unexplained", "text is %r" % (text,)
        source = ast.dump(expr)
        ours_text = text.decode("utf-8")
        if isinstance(expr, (ast.Yield, ast.YieldFrom, ast.NamedExpr)) or (
                isinstance(expr, ast.Tuple) and any(isinstance(e, ast.Starred) for e in expr.elts)):
            ours_text = "(%s)" % ours_text  # no expression alone without them
        try:
            ours = ast.dump(ast.parse(ours_text, mode="eval").body)
        except SyntaxError as e:
            return "unexplained", "%r does not parse: %s" % (text, e.msg)
        if ours == source:
            return "exact", None
        if expected_dump(toks, (), self.tok["STRING"]) != source:
            return "unexplained", "the tokens are not the expression's"
        for reasons in COMBINATIONS:
            if ours == expected_dump(toks, reasons, self.tok["STRING"]):
                return "+".join(reasons), None
        return "unexplained", "%r gives %s" % (text, ours)

    def check_file(self, path):
        warnings.simplefilter("ignore", SyntaxWarning)  # invalid escapes of the library's own texts
        counts = collections.Counter()
        unexplained = []
        try:
            with tokenize.open(path) as f:
                text = f.read()
            tree = ast.parse(text)
        except (SyntaxError, ValueError, UnicodeDecodeError):
            counts["unparsable"] += 1
            return counts, unexplained
        # every token of the file: (line from 1, UTF-8 column), its logical, its index there
        logicals = self.utils.GetLogicalsFromText(text)
        starts, owners = [], []
        for li, logical in enumerate(logicals):
            for ti, (row, col) in enumerate(logical.fPositions):
                starts.append((logical.fFirstLine + row, col))
                owners.append((li, ti))
        by_line = collections.defaultdict(list)
        for expr in expressions(tree):
            lo = lower_bound(starts, (expr.lineno, expr.col_offset))
            hi = lower_bound(starts, (expr.end_lineno, expr.end_col_offset))
            li, first = owners[lo]
            by_line[li].append((expr, first, first + hi - lo))
        for li, found in sorted(by_line.items()):
            logical = logicals[li]
            root = self.parse(logical)
            if root is None:
                counts["grammar"] += len(found)
                continue
            try:
                spans = self.spans(root)
                for expr, first, end in found:
                    node = spans.get((first, end - 1))
                    toks = [(t, typ) for t, typ in zip(logical.fToks[first:end], logical.fTokTypes[first:end])
                            if typ not in self.skip_types]
                    if node is None:
                        outcome, detail = "unexplained", "no node spans the expression's tokens"
                    else:
                        outcome, detail = self.check(expr, node, toks)
                    counts[outcome] += 1
                    if outcome == "unexplained":
                        unexplained.append("%s:%d: %s" % (path, expr.lineno, detail))
            finally:
                self.driver.DiscardNode(root)
        return counts, unexplained


def expressions(tree):
    for stmt in ast.walk(tree):
        if isinstance(stmt, (ast.Expr, ast.Assign, ast.AugAssign)) or (
                isinstance(stmt, ast.AnnAssign) and stmt.value is not None):
            yield stmt.value


def lower_bound(starts, key):
    lo, hi = 0, len(starts)
    while lo < hi:
        mid = (lo + hi) // 2
        if starts[mid] < key:
            lo = mid + 1
        else:
            hi = mid
    return lo


class _Unstar(ast.NodeTransformer):
    """Subscripts without their stars: `a[*b]` as `a[b]`."""

    def visit_Subscript(self, node):
        self.generic_visit(node)
        s = node.slice
        if isinstance(s, ast.Starred):
            node.slice = s.value
        elif isinstance(s, ast.Tuple):
            if len(s.elts) == 1 and isinstance(s.elts[0], ast.Starred):
                node.slice = s.elts[0].value  # `a[*b]` is a one-item tuple, `a[b]` is not
            else:
                s.elts = [e.value if isinstance(e, ast.Starred) else e for e in s.elts]
        return node


def expected_dump(toks, reasons, string_type):
    """The dump of the expression with the deliberate differences applied to
    its tokens, or None when that text does not parse."""
    out = []
    prior_string = False
    for tok, typ in toks:
        is_string = typ == string_type
        if is_string and prior_string and "concatenation" in reasons:
            continue
        if is_string and "unsafe-string" in reasons and not is_safe_literal(tok):
            tok = literal_prefix(tok) + "''"
        prior_string = is_string
        out.append(tok)
    try:
        tree = ast.parse("(%s)" % " ".join(out), mode="eval").body
    except SyntaxError:
        return None
    if "starred-subscript" in reasons:
        tree = _Unstar().visit(tree)
    return ast.dump(tree)


_checker = None


def _work(path):
    global _checker
    if _checker is None:
        _checker = Checker()
    return _checker.check_file(path)


def run(files, jobs):
    counts = collections.Counter()
    unexplained = []
    if jobs > 1:
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            results = pool.imap_unordered(_work, files, chunksize=8)
            for c, u in results:
                counts.update(c)
                unexplained.extend(u)
    else:
        for path in files:
            c, u = _work(path)
            counts.update(c)
            unexplained.extend(u)
    return counts, sorted(unexplained)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--sample", type=int, help="check N files chosen at random (seed 0)")
    ap.add_argument("--files", nargs="+", help="check these files instead of the library")
    ap.add_argument("--jobs", type=int, default=3)
    ap.add_argument("--show", type=int, default=30, help="unexplained differences to print")
    add_lib_option(ap)
    args = ap.parse_args()
    files = args.files or (lib_files(args.lib) if args.lib else stdlib_files())
    if args.sample:
        files = sorted(random.Random(0).sample(files, min(args.sample, len(files))))
    counts, unexplained = run(files, args.jobs)
    total = sum(counts[k] for k in counts if k != "unparsable")
    print("files: %d (unparsable by 3.12's ast: %d)" % (len(files), counts["unparsable"]))
    print("expressions: %d" % total)
    for key in ["exact"] + [k for k in sorted(counts) if k not in ("exact", "unparsable", "grammar",
                                                                  "unexplained")] + ["grammar", "unexplained"]:
        print("  %-30s %d" % (key, counts[key]))
    for line in unexplained[:args.show]:
        print(line)
    return 1 if unexplained else 0


if __name__ == "__main__":
    sys.exit(main())
