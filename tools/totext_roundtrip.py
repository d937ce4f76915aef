"""Round trip of the node-to-text converter over the 3.12 standard library.

    totext_roundtrip.py [--sample N] [--files PATH ...] [--jobs N] [--show N]

For every expression statement and every right-hand side (the values of
`Expr`, `Assign`, `AugAssign` and `AnnAssign` statements) of every .py file
of the 3.12 standard library (no site-packages) that 3.12's `ast` parses:
the expression's tokens (pysource.utils' logical lines on the tokenizer of
pysource._quickbits: f-strings whole; comments and continuation backslashes
left out, as the parser driver leaves them out) go through the grammar
engine with the 3.8 grammar into the node factory, the converter built with
its three flags on turns the expression's node back into text
(`TextForNode` with its default options), and the text, parsed again with
`ast.parse(text, mode="eval")` (a bare `yield`, named expression or
starred tuple in parentheses), must have the source expression's `ast.dump`.

Deliberate differences, each counted under its reason when the text's dump
equals that of the source with the rule applied to its tokens:
  unsafe-string     a string literal holding a character other than the
                    interpreter's alphanumerics (str.isalnum) and
                    space " ' , . _ is its prefix and two quotes;
  concatenation     adjacent string literals are the text of the first.

Left out, counted: files 3.12's ast refuses (`unparsable`), expressions the
3.8 grammar does not take, alone or in parentheses (`grammar`: syntax newer
than it, such as starred subscripts, which the parser driver rewrites).

Prints one report; exits 1 when an unexplained difference was found.
"""

import argparse
import ast
import collections
import keyword
import multiprocessing
import os
import random
import subprocess
import sys
import tokenize
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
GRAMMAR = os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")
SAFE = frozenset(" \"',._")
REASONS = ("unsafe-string", "concatenation")


def stdlib_files():
    root = subprocess.run(["pyenv", "prefix", "3.12.1"], capture_output=True, text=True).stdout.strip()
    lib = os.path.join(root, "lib", "python3.12")
    found = []
    for dirpath, dirnames, filenames in os.walk(lib):
        dirnames[:] = sorted(d for d in dirnames if d != "site-packages")
        found.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return found


def is_safe_literal(text):
    return all(c.isalnum() or c in SAFE for c in text)


def literal_prefix(text):
    i = 0
    while text[i] not in "'\"":
        i += 1
    return text[:i]


class Checker:
    """The engine, factory and converter of one process."""

    def __init__(self):
        from pysource import _quickbits, nodelore, optpgen, utils
        import nodeconsumer
        self.nl, self.utils, self.optpgen = nodelore, utils, optpgen
        names = {v: k[len("kTokenId_"):] for k, v in vars(_quickbits).items()
                 if k.startswith("kTokenId_") and isinstance(v, int)}
        self.tok = {name: number for number, name in names.items()}
        self.ops = dict(optpgen.opmap, **{"...": 52, "->": 51, ":=": 53})
        grammar = optpgen.ParserGenerator(GRAMMAR, tok_number2name=names, op_text2number=self.ops).make_grammar()
        factory = nodelore.CNodeFactory(grammar, nodeconsumer.build_cls_for_state_list(grammar),
                                        {k: None for k in keyword.kwlist}, names, self.ops)
        self.engine = optpgen.CreateParser(grammar, nodeconsumer.Converter(factory), True)
        self.file_input = grammar.symbol2number["file_input"]
        self.conv = nodelore.CNodeToTextConverter(True, True, True)
        self.skip_types = {self.tok["COMMENT"], self.tok["BACKSLASH"]}

    # --- tokens ---------------------------------------------------------------------------

    def file_tokens(self, text):
        """(text, type, line from 1, UTF-8 column) of every token of the text."""
        out = []
        for logical in self.utils.GetLogicalsFromText(text):
            for tok, typ, (row, col) in zip(logical.fToks, logical.fTokTypes, logical.fPositions):
                if typ not in self.skip_types:
                    out.append((tok, typ, logical.fFirstLine + row, col))
        return out

    def number(self, tok, typ):
        if tok in ("async", "await"):
            return self.tok[tok.upper()]
        if typ == self.tok["NAME"] or typ in (self.tok["NUMBER"], self.tok["STRING"]):
            return typ
        return self.ops.get(tok, typ)

    def parse(self, toks):
        e = self.engine
        e.StartParse(self.file_input)
        i = 0
        for i, (tok, typ) in enumerate(toks):
            e.addtoken(self.number(tok, typ), tok, i)
        e.addtoken(self.tok["NEWLINE"], "\n", i + 1)
        e.addtoken(self.tok["ENDMARKER"], None, i + 2)
        return e.GetParseResult()

    # --- one expression -------------------------------------------------------------------

    def check(self, expr, toks):
        """(outcome, detail): outcome "exact", a reason, "grammar" or "unexplained"."""
        try:
            root = self.parse(toks)
        except self.optpgen.ParseError:
            # An expression the source holds in parentheses that it needs
            # (`(a := 1)` as a statement): parsed in them, which the
            # conversion drops again as simple parentheses.
            try:
                root = self.parse([("(", 0)] + toks + [(")", 0)])
            except self.optpgen.ParseError:
                return "grammar", None
        try:
            node = root.fChildren[0]
            text = self.conv.TextForNode(node)
        finally:
            self.nl.FinishedWithNode(root)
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
        for reasons in (("unsafe-string",), ("concatenation",), REASONS):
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
        tokens = self.file_tokens(text)
        starts = [(t[2], t[3]) for t in tokens]
        for expr in expressions(tree):
            lo = lower_bound(starts, (expr.lineno, expr.col_offset))
            hi = lower_bound(starts, (expr.end_lineno, expr.end_col_offset))
            toks = [(t[0], t[1]) for t in tokens[lo:hi]]
            outcome, detail = self.check(expr, toks)
            counts[outcome] += 1
            if outcome == "unexplained":
                unexplained.append("%s:%d: %s" % (path, expr.lineno, detail))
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
        return ast.dump(ast.parse("(%s)" % " ".join(out), mode="eval").body)
    except SyntaxError:
        return None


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
    args = ap.parse_args()
    files = args.files or stdlib_files()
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
