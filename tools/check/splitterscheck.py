#!/usr/bin/env python3
"""The symbol-information module's splitters against ast over real source.

For every base list of a class, every subscript and every argument list of a
call in each file, the text of the bracket group (comments blanked, as the
walkers' texts hold none) goes to its splitter, and the parts, stripped,
must be the source segments that ast gives for the group's items:

    bases      SplitArguments("(...)")   the bases and keywords, in order
    arguments  SplitArguments("(...)")   the arguments and keywords, in order
                                         (a lone generator argument without
                                         its own parentheses)
    subscript  SplitSubscripts("[...]")  the elements of an unparenthesized
                                         tuple, else the one slice
    split      NonNestedSplit(inner, ",", True)  the same items, for each
                                         group without a trailing comma

A difference in a group that holds a comma only the grammar tells from a
separator is counted apart, under its reason (no splitter of text reads the
grammar):

    generator  a call's lone generator argument with a bare tuple target
               (f(x for a, b in y))
    lambda     a lambda of more than one parameter (f(lambda a, b: 0))

Usage: splitterscheck.py [--show N] [--jobs N] [files ... | --lib DIR]
(default: the 3.12 standard library); exit status 1 when a difference was
found.
"""

import argparse
import ast
import collections
import io
import sys
import tokenize

import refchildren

KINDS = ("bases", "arguments", "subscript", "split")


def stdlib_files():
    return refchildren.stdlib_files(refchildren.pyenv_exe("3.12.1"))


def blank_comments(text):
    """The text with each comment's characters made blanks (positions kept),
    and its tokens; None for a text that does not tokenize."""
    lines = text.splitlines(keepends=True)
    try:
        toks = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return None, None
    for t in toks:
        if t.type == tokenize.COMMENT:
            (row, col), (_, end) = t.start, t.end
            line = lines[row - 1]
            lines[row - 1] = line[:col] + " " * (end - col) + line[end:]
    # a continuation backslash joins rows: the walkers' texts hold none either
    strings = {t.start[0] for t in toks if t.type == tokenize.STRING and t.start[0] != t.end[0]}
    for i, line in enumerate(lines):
        body = line.rstrip("\r\n")
        if body.endswith("\\") and i + 1 not in strings:
            lines[i] = body[:-1] + " " + line[len(body):]
    return "".join(lines), toks


class Source:
    """A file's text with its comments blanked, its tokens, and offsets of
    (row, column) positions (ast's columns are UTF-8 offsets)."""

    def __init__(self, text):
        self.text, toks = blank_comments(text)
        if self.text is None:
            return
        self.lines = self.text.splitlines(keepends=True)
        self.starts = [0]
        for line in self.lines:
            self.starts.append(self.starts[-1] + len(line))
        # the bracket tokens, by position, with the offset of their partners
        self.brackets = []
        stack = []
        for t in toks:
            if t.type == tokenize.OP and t.string in "([{)]}":
                at = self.offset(t.start[0], t.start[1])
                if t.string in "([{":
                    stack.append(len(self.brackets))
                    self.brackets.append([at, t.string, None])
                elif stack:
                    opener = self.brackets[stack.pop()]
                    opener[2] = at
        self.bracket_at = {b[0]: b for b in self.brackets}
        self.opening = [b[0] for b in self.brackets]

    def offset(self, row, col):
        """The character offset of a tokenize position (columns in characters)."""
        return self.starts[row - 1] + col

    def ast_offset(self, row, byte_col):
        line = self.lines[row - 1]
        return self.starts[row - 1] + len(line.encode("utf-8")[:byte_col].decode("utf-8", "replace"))

    def span(self, node, within=None):
        """(start, end) of a node; with `within` (a group's span), widened
        over the parentheses around it that ast leaves out."""
        a, b = self.ast_offset(node.lineno, node.col_offset), self.ast_offset(node.end_lineno, node.end_col_offset)
        while within is not None:
            i, j = a - 1, b
            while i > within[0] and self.text[i].isspace():
                i -= 1
            while j < within[1] - 1 and self.text[j].isspace():
                j += 1
            opener = self.bracket_at.get(i)
            if i <= within[0] or opener is None or opener[1] != "(" or opener[2] != j:
                break
            a, b = i, j + 1
        return a, b

    def segment(self, node):
        a, b = self.span(node)
        return self.text[a:b]

    def group_after(self, at, opener):
        """(start, end) of the bracket group opened by `opener` at or after
        offset `at` with only blanks and ')' between, or None."""
        i = at
        while i < len(self.text) and (self.text[i].isspace() or self.text[i] in ")\\"):
            if self.text[i] in self.bracket_at:
                break
            i += 1
        b = self.bracket_at.get(i)
        if b is None or b[1] != opener or b[2] is None:
            return None
        return b[0], b[2] + 1


def class_group(src, node):
    """The base list's group of a class statement: after 'class', its name and
    its type parameters."""
    start = src.ast_offset(node.lineno, node.col_offset)
    i = src.text.index("class", start) + len("class")
    while src.text[i].isspace() or src.text[i] == "\\":
        i += 1
    while i < len(src.text) and (src.text[i].isalnum() or src.text[i] == "_" or ord(src.text[i]) > 127):
        i += 1
    if node.type_params:
        g = src.group_after(i, "[")
        if g is None:
            return None
        i = g[1]
    return src.group_after(i, "(")


def items_of(src, items, group):
    items = sorted(items, key=lambda n: (n.lineno, n.col_offset))
    out = []
    for n in items:
        if isinstance(n, ast.GeneratorExp) and src.span(n)[0] == group[0]:
            a, b = src.span(n)
            a, b = a + 1, b - 1  # the call's own parentheses are the generator's
        else:
            a, b = src.span(n, group)
        out.append(src.text[a:b])
    return out


def grammar_commas(node, items):
    """The reason a group's items may hold a comma that only the grammar
    tells from a separator, or None."""
    if isinstance(node, ast.Call) and len(node.args) == 1 and not node.keywords and \
            isinstance(node.args[0], ast.GeneratorExp) and \
            any(isinstance(g.target, ast.Tuple) for g in node.args[0].generators):
        return "generator"
    for item in items:
        for n in ast.walk(item):
            if isinstance(n, ast.Lambda):
                a = n.args
                if len(a.posonlyargs) + len(a.args) + len(a.kwonlyargs) + bool(a.vararg) + bool(a.kwarg) > 1:
                    return "lambda"
    return None


def items_of_subscript(src, node, group):
    s = node.slice
    inner = src.text[group[0] + 1:group[1] - 1].strip()
    if isinstance(s, ast.Tuple):
        a, b = src.span(s)
        opener = src.bracket_at.get(a)
        parenthesized = opener is not None and opener[1] == "(" and opener[2] == b - 1
        if not parenthesized:
            return items_of(src, s.elts, group)
    return [inner] if inner else []


def groups(src, tree):
    """(kind, group text, expected items) of each group of the file."""
    for node in ast.walk(tree):
        if isinstance(node, ast.ClassDef):
            if not node.bases and not node.keywords:
                continue
            kind, g, items = "bases", class_group(src, node), list(node.bases) + list(node.keywords)
        elif isinstance(node, ast.Call):
            kind, g = "arguments", src.group_after(src.span(node.func)[1], "(")
            items = list(node.args) + list(node.keywords)
        elif isinstance(node, ast.Subscript):
            kind, g, items = "subscript", src.group_after(src.span(node.value)[1], "["), [node.slice]
        else:
            continue
        if g is None:
            yield kind, None, node, None
            continue
        expected = items_of_subscript(src, node, g) if kind == "subscript" else items_of(src, items, g)
        yield kind, src.text[g[0]:g[1]], expected, grammar_commas(node, items)


class Checker:
    RESULTS = ("counts", "explained", "differences", "files", "lines", "skipped", "unlocated")

    def __init__(self):
        from pysource import symbolinfo
        self.si = symbolinfo
        self.counts = collections.Counter()
        self.explained = collections.Counter()
        self.differences = []
        self.files = self.lines = self.skipped = self.unlocated = 0

    def check_file(self, path):
        try:
            text, tree = refchildren.parsed(path)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            self.skipped += 1
            return
        src = Source(text)
        if src.text is None:
            self.skipped += 1
            return
        self.files += 1
        self.lines += len(src.lines)
        for kind, group, expected, reason in groups(src, tree):
            if group is None:
                self.unlocated += 1
                continue
            split = self.si.SplitSubscripts if kind == "subscript" else self.si.SplitArguments
            self.compare(path, kind, group, expected, reason, lambda: split(group))
            inner = group[1:-1]
            if inner.strip() and not inner.rstrip().endswith(","):
                self.compare(path, "split", group, expected, reason,
                             lambda: self.si.NonNestedSplit(inner, ",", True))

    def compare(self, path, kind, group, expected, reason, run):
        self.counts[kind] += 1
        try:
            got = [p.strip() for p in run()]
        except Exception as e:  # noqa: BLE001  (a refusal is a difference too)
            got = "%s: %s" % (type(e).__name__, e)
        want = [e.strip() for e in expected]
        if got != want:
            if reason:
                self.explained[reason] += 1
            else:
                self.differences.append((path, kind, group[:200], want, got))

    def results(self):
        return {name: getattr(self, name) for name in self.RESULTS}

    def merge(self, part):
        self.counts.update(part["counts"])
        self.explained.update(part["explained"])
        self.differences.extend(part["differences"])
        for name in ("files", "lines", "skipped", "unlocated"):
            setattr(self, name, getattr(self, name) + part[name])

    def report(self, show):
        print("files %d (skipped %d), lines %d" % (self.files, self.skipped, self.lines))
        print("groups: " + ", ".join("%s %d" % (k, self.counts[k]) for k in KINDS) +
              "; not located %d" % self.unlocated)
        print("differences explained: generator %d, lambda %d" % (self.explained["generator"],
                                                                   self.explained["lambda"]))
        by_kind = collections.Counter(d[1] for d in self.differences)
        print("differences %d (%s)" % (len(self.differences), ", ".join("%s %d" % kv for kv in by_kind.items())))
        for path, kind, group, want, got in self.differences[:show]:
            print("  %s %s %r\n    ast  %r\n    ours %r" % (path, kind, group, want, got))
        return not self.differences


def check_group(paths):
    checker = Checker()
    for path in paths:
        checker.check_file(path)
    return checker.results()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*")
    refchildren.add_lib_option(ap)
    ap.add_argument("--show", type=int, default=30, help="list at most this many differences")
    ap.add_argument("--jobs", type=int, default=1, help="check the files in this many groups at once")
    args = ap.parse_args(argv)
    files = refchildren.chosen_files(args.files, args.lib, stdlib_files)
    checker = Checker()
    for part in refchildren.in_groups(check_group, files, args.jobs):
        checker.merge(part)
    return 0 if checker.report(args.show) else 1


if __name__ == "__main__":
    sys.exit(main())
