"""Type comments: the type-comment walker against CPython's ast.

For every file given (default: the 3.12 standard library and
tests/corpus/typecomments; --lib DIR: the .py files below DIR, such as a
site-packages), every logical line that holds a type comment is
analysed as the analyzer does (parse, name walk, type-comment walk), and its
type-hint records are compared with what ast.parse(src, type_comments=True)
gives the same line's Assign, For, With, arg and FunctionDef nodes:

- which target gets which hint text (hint texts compared as parsed
  expressions, string literals read as the hints they hold);
- signature comments accepted or refused as ast.parse(hint, mode="func_type")
  does;
- a call written in a hint is compared without its arguments (hint texts
  give a call as "f()"), counted apart;
- a refused hint's error column against tokenize's comment token, in UTF-8
  bytes: it must point inside the comment, at the byte ast's own error names.

Run with the built package on the path (build/pkg). Prints a summary and every
unexplained difference; exits 1 when there is one.
"""

import argparse
import ast
import glob
import io
import os
import sys
import sysconfig
import tokenize
import warnings

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GRAMMAR = os.path.join(ROOT, "resources", "pgen-grammars", "Python-Grammar-3.8")

from pysource import logicalline, nodelore as nl, symbolinfo, utils  # noqa: E402
from refchildren import add_lib_option, chosen_files  # noqa: E402

HINT = symbolinfo.kTypeHintPrefix
SRC_LINES = [[]]  # the lines of the file being checked
RAW = {}  # (name, normal form) of an expected record: its text without quotes and blanks
NOCALL = {}  # normal form -> the same with every call's arguments left out


def norm(text):
    """A hint as a comparable form: its expression dump, string literals that
    hold expressions read as those expressions."""
    try:
        tree = ast.parse(text.strip(), mode="eval")
    except SyntaxError:
        return "<unparsed %r>" % text.strip()
    # (a string that is no expression came back as a name of its text)

    class Unstring(ast.NodeTransformer):
        def visit_Constant(self, node):
            if isinstance(node.value, str):
                try:
                    if "#" in node.value:
                        raise SyntaxError
                    return self.visit(ast.parse(node.value.strip(), mode="eval").body)
                except SyntaxError:
                    return ast.Name(id=node.value.replace(" ", ""), ctx=ast.Load())
            return node

    class NoArgs(ast.NodeTransformer):
        def visit_Call(self, node):
            self.generic_visit(node)
            node.args, node.keywords = [], []
            return node

    body = Unstring().visit(tree.body)
    form = ast.dump(body)
    NOCALL[form] = ast.dump(NoArgs().visit(body))
    return form


def unquoted(recs):
    def u(h):
        return h[len("<unparsed "):-1].strip("'\"").replace(" ", "") if h.startswith("<unparsed") else h
    return sorted((n, u(h)) for n, h in recs)


def dotted(node):
    if isinstance(node, ast.Name):
        return node.id
    if isinstance(node, ast.Attribute):
        base = dotted(node.value)
        return base and base + "." + node.attr
    return None


def pair(target, hint, out):
    """Targets paired with a hint expression, element by element for tuples."""
    if isinstance(target, (ast.Tuple, ast.List)):
        if isinstance(hint, ast.Tuple):
            for t, h in zip(target.elts, hint.elts):
                pair(t, h, out)
        return
    name = dotted(target)
    if name:
        text = ast.unparse(hint)
        RAW[(name, norm(text))] = text.replace("'", "").replace('"', "").replace(" ", "")
        out.append((name, norm(text)))


def expected_for(node, comment_rows):
    """(line first row, kind, records) entries ast gives for one node."""
    out = []
    tc = getattr(node, "type_comment", None)
    # inline annotations are recorded too, whatever the comments
    if isinstance(node, ast.AnnAssign) and dotted(node.target):
        out.append((node.lineno, "plain", [(dotted(node.target), norm(ast.unparse(node.annotation)))]))
    if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.returns is not None:
        out.append((node.lineno, "arg", [("return", norm(ast.unparse(node.returns)))]))
    if isinstance(node, ast.arg):
        if node.annotation is not None:
            out.append((node.lineno, "arg", [(node.arg, norm(ast.unparse(node.annotation)))]))
        elif tc:
            out.append((node.lineno, "arg", [(node.arg, norm(tc))]))
        return out
    if not tc:
        return out
    if isinstance(node, (ast.Assign, ast.For, ast.AsyncFor, ast.With, ast.AsyncWith)):
        try:
            hint = ast.parse(tc.strip(), mode="eval").body
        except SyntaxError:
            return [(node.end_lineno if isinstance(node, ast.Assign) else node.lineno, "error", tc)]
        recs = []
        if isinstance(node, ast.Assign):
            targets = [node.targets[0]]
        elif isinstance(node, (ast.For, ast.AsyncFor)):
            targets = [node.target]
        else:
            targets = [i.optional_vars for i in node.items if i.optional_vars is not None]
        if len(targets) == 1:
            pair(targets[0], hint, recs)
        elif isinstance(hint, ast.Tuple):
            for t, h in zip(targets, hint.elts):
                pair(t, h, recs)
        out.append((node.lineno, "plain", recs))
    elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
        try:
            sig = ast.parse(tc, mode="func_type")
        except SyntaxError:
            out.append((node.lineno, "sig-error", tc))
            return out
        a = node.args
        params = a.posonlyargs + a.args + ([a.vararg] if a.vararg else []) + a.kwonlyargs + (
            [a.kwarg] if a.kwarg else [])
        names = [p.arg for p in params]
        types = sig.argtypes
        if len(types) == 1 and isinstance(types[0], ast.Constant) and types[0].value is Ellipsis:
            types = []  # (...) -> R: no parameter types
        # Where the comment stands: after the header (argument records of the
        # def line) or alone on the body's first line (plain records, keys by position).
        row = node.lineno
        end = node.body[0].lineno if node.body else node.lineno
        for r in range(node.lineno, end + 1):
            if any(c.split("type:", 1)[1].split("#")[0].strip() == tc.strip() for _, c in comment_rows.get(r, ())):
                row = r
        body_line = row > node.lineno and row < end and not comment_rows.get(row, [(1, "")])[0][0] > \
            len(SRC_LINES[0][row - 1]) - len(SRC_LINES[0][row - 1].lstrip())
        if body_line:
            names = []
        if len(names) == len(types) + 1 and names and names[0] in ("self", "cls"):
            names = names[1:]
        recs = []
        for i, t in enumerate(types):
            key = names[i] if i < len(names) else symbolinfo.BuildArgInfo(i, None)
            if isinstance(key, bytes):
                key = key.decode()
            recs.append((key, norm(ast.unparse(t))))
        recs.append(("return", norm(ast.unparse(sig.returns))))
        out.append((row, "sig", recs))
    return out


class Checker:
    def __init__(self):
        self.walker = nl.CTypeHintWalker((3, 12, 0), GRAMMAR, nl.CNodeWalker((3, 12, 0)))
        self.files = self.comments = self.lines = 0
        self.matched = 0
        self.problems = []
        self.kept = {}

    def keep(self, kind):
        self.kept[kind] = self.kept.get(kind, 0) + 1

    def analyse(self, line, text, first_in_def):
        w = self.walker
        tree = None
        if line.fType != logicalline.kComment:
            tree = w._ParseHint(text, 0, False)
            if tree is None:
                return None
            w._fGeneralNodeWalker.Walk(tree, line)
        try:
            w.Walk(tree, line, first_in_def)
        finally:
            if tree is not None:
                nl.FinishedWithNode(tree)
        recs = [(n.decode(), i[len(HINT):].decode()) for n, i in (line.fTypeEquivs or []) if i.startswith(HINT)]
        recs += [(n.decode(), i[len(HINT):].decode()) for n, i in (line.fArgTypeEquivs or []) if i.startswith(HINT)]
        return [(n, norm(h)) for n, h in recs]

    def check_file(self, path):
        with open(path, "rb") as f:
            data = f.read()
        try:
            src = data.decode("utf-8")
            with warnings.catch_warnings():  # a file's own SyntaxWarnings are not ours
                warnings.simplefilter("ignore")
                tree = ast.parse(src, type_comments=True)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            return
        if "type:" not in src:
            return
        self.files += 1
        src_lines = src.splitlines(keepends=True)
        SRC_LINES[:] = [src_lines]
        # tokenize's comment tokens: (row, byte column, text)
        comments = {}
        try:
            for t in tokenize.generate_tokens(io.StringIO(src).readline):
                if t.type == tokenize.COMMENT and "type:" in t.string:
                    col = len(src_lines[t.start[0] - 1][:t.start[1]].encode())
                    comments.setdefault(t.start[0], []).append((col, t.string))
        except (tokenize.TokenError, SyntaxError, IndentationError):
            return
        expected = {}
        for node in ast.walk(tree):
            for row, kind, recs in expected_for(node, comments):
                expected.setdefault(row, []).append((kind, recs))
        logicals = utils.GetLogicalsFromText(src)
        prev = None
        for line in logicals:
            if line.fType == logicalline.kBlankLine:
                continue
            first = line.fFirstLine
            rows = range(first, first + line.fLineCount)
            has_comment = any(r in comments for r in rows)
            first_in_def = (prev is not None and prev.fType == logicalline.kFunctionDef and
                            [t for t in prev.fToks if not t.startswith("#")][-1:] == [":"])
            if line.fType != logicalline.kComment:
                prev = line
            if not has_comment:
                continue
            self.lines += 1
            self.comments += sum(len(comments.get(r, ())) for r in rows)
            text = "".join(src_lines[first - 1:first - 1 + line.fLineCount]).rstrip("\n")
            want = []
            errors = []
            for r in rows:
                for kind, recs in expected.get(r, []):
                    if kind in ("error", "sig-error"):
                        errors.append((kind, recs))
                    else:
                        want.extend(recs)
            try:
                got = self.analyse(line, text.lstrip() if line.fType == logicalline.kComment else
                                   text, first_in_def)
            except SyntaxError as e:
                self.check_error(path, line, comments, rows, e, errors)
                continue
            except Exception as e:  # noqa: BLE001
                self.problems.append("%s:%d: %s: %s" % (path, first, type(e).__name__, e))
                continue
            if got is None:
                self.keep("line the driver gives no tree")
                continue
            if errors:
                self.problems.append("%s:%d: ast refuses %r, the walker records %r" % (path, first, errors, got))
                continue
            if sorted(got) == sorted(want):
                self.matched += 1
            elif not want and all(not c.lstrip("#").lstrip().startswith("type:")
                                  for r in rows for _, c in comments.get(r, ())):
                self.keep("a type comment after another comment (# a # type: T)")
            elif unquoted(got) == sorted((n, RAW.get((n, h), h)) for n, h in want):
                self.keep("a string in a hint that is no expression loses its quotes")
            elif sorted(got) == sorted((n, NOCALL.get(h, h)) for n, h in want):
                # the hints' converter leaves the argument text of calls out
                self.keep("a call in a hint keeps no arguments: f()")
            else:
                self.problems.append("%s:%d: walker %r, ast %r" % (path, first, sorted(got), sorted(want)))

    def check_error(self, path, line, comments, rows, err, errors):
        row = line.fFirstLine + err.lineno - 1
        inside = any(col < err.offset <= col + len(c.encode()) + 1 for col, c in comments.get(row, ()))
        if not inside:
            self.problems.append("%s:%d: error column %d outside the comments of row %d" % (
                path, line.fFirstLine, err.offset, row))
        elif errors:
            self.matched += 1
        else:
            self.problems.append("%s:%d: walker refuses, ast accepts: %s" % (path, line.fFirstLine, err))


def default_files():
    stdlib = sysconfig.get_paths()["stdlib"]
    files = sorted(glob.glob(os.path.join(stdlib, "**", "*.py"), recursive=True))
    files = [f for f in files if "site-packages" not in f]
    return files + sorted(glob.glob(os.path.join(ROOT, "tests", "corpus", "typecomments", "*.py")))


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("files", nargs="*")
    ap.add_argument("--show", type=int, default=40)
    add_lib_option(ap)
    args = ap.parse_args(argv)
    c = Checker()
    for path in chosen_files(args.files, args.lib, default_files):
        c.check_file(path)
    print("%d files with type comments, %d comments on %d lines, %d lines agree, %d differ" % (
        c.files, c.comments, c.lines, c.matched, len(c.problems)))
    for kind, n in sorted(c.kept.items()):
        print("  kept: %s: %d" % (kind, n))
    for p in c.problems[:args.show]:
        print("  " + p)
    return 1 if c.problems else 0


if __name__ == "__main__":
    sys.exit(main())
