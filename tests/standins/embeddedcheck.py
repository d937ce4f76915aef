#!/usr/bin/env python3
"""Checks the embedded lines of CLogicalLine.GetExpLogicals against the
running interpreter's own `ast` over real files.

    PYTHONPATH=build/pkg python3.12 tests/standins/embeddedcheck.py [--show N] [FILE ... | --lib DIR]

Without files: every .py file of the interpreter's standard library (tests
included), or with --lib every .py file below DIR (such as a site-packages),
still judged by the running interpreter. Files that `ast.parse` refuses are left out.

F-string fields: the reference is every ast.FormattedValue (ast.Interpolation
where the interpreter has t-strings) of an outermost f-string, nested fields of
format specs included; fields of f-strings written inside another f-string's
field are not lines of their own. Stringified hints: every annotation that is
a str constant (a parameter's, a return's, an annotated assignment's). For
each, in source order, our embedded line of that kind must exist, the text
rebuilt from its tokens must parse to the same tree as the reference's
expression (for a hint: its value), and every token must stand at its
(row, UTF-8 column) in the file: the source there begins with the token's
text (a hint written with escapes is exempt from this last test). Lines of
ours that have no reference, and the reverse, are reported.
"""

import argparse
import ast
import io
import os
import sys
import sysconfig
import tokenize
import warnings

from pysource import logicalinspect, logicalline as ll, utils

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))), "tools", "check"))
from tokcheck import stdlib_files  # noqa: E402
from refchildren import add_lib_option, chosen_files  # noqa: E402

_FIELD_TYPES = tuple(getattr(ast, n) for n in ("FormattedValue", "Interpolation") if hasattr(ast, n))
_JOINED_TYPES = tuple(getattr(ast, n) for n in ("JoinedStr", "TemplateStr") if hasattr(ast, n))


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    encoding, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
    return data.decode(encoding).replace("\r\n", "\n")


def _fields_of(joined, out):
    for value in joined.values:
        if isinstance(value, _FIELD_TYPES):
            out.append(value.value)
            if value.format_spec is not None:
                _fields_of(value.format_spec, out)


def reference(tree):
    """(fields, hints): expression nodes of f-string fields, str constants of
    annotations; each sorted by position."""
    fields, hints = [], []
    stack = [tree]
    while stack:
        node = stack.pop()
        if isinstance(node, _JOINED_TYPES):
            _fields_of(node, fields)
            continue  # f-strings inside a field belong to the field
        annotations = []
        if isinstance(node, ast.arg):
            annotations.append(node.annotation)
        elif isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            annotations.append(node.returns)
        elif isinstance(node, ast.AnnAssign):
            annotations.append(node.annotation)
        hints += [a for a in annotations if isinstance(a, ast.Constant) and isinstance(a.value, str)]
        stack.extend(ast.iter_child_nodes(node))
    key = lambda n: (n.lineno, n.col_offset)  # noqa: E731
    return sorted(fields, key=key), sorted(hints, key=key)


def _same_tree(text, node):
    try:
        mine = ast.parse("(" + text + "\n)", mode="eval").body
    except SyntaxError:
        return False
    return ast.dump(mine) == ast.dump(node)


def _at_positions(exp, lines):
    """Whether each token of the embedded line stands at its position."""
    for tok, (row, col) in zip(exp.fToks, exp.fPositions):
        r = exp.fFirstLine - 1 + row
        if r >= len(lines) or not lines[r][col:].startswith(tok.split("\n")[0].encode("utf-8", "surrogatepass")):
            return False
    return True


def _position_of(exp):
    row, col = exp.fPositions[0]
    return exp.fFirstLine + row, col


def _end_of(exp):
    tok = exp.fToks[-1]
    row, col = exp.fPositions[-1]
    parts = tok.encode("utf-8", "surrogatepass").split(b"\n")
    if len(parts) > 1:
        return exp.fFirstLine + row + len(parts) - 1, len(parts[-1])
    return exp.fFirstLine + row, col + len(parts[0])


def _overlaps(node, exp):
    """Whether the embedded line's tokens and the node's range overlap."""
    return _position_of(exp) < (node.end_lineno, node.end_col_offset) and \
        (node.lineno, node.col_offset) < _end_of(exp)


def check_text(text, name, report):
    """Checks one file; returns (fields, hints) counted."""
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            tree = ast.parse(text)
        except (SyntaxError, ValueError):
            return 0, 0
    fields, hints = reference(tree)
    lines = [ln.encode("utf-8", "surrogatepass") for ln in text.split("\n")]
    ours = {ll.kFstringFieldExp: [], ll.kStringifiedTypeHint: []}
    for logical in utils.GetLogicalsFromText(text):
        for exp in logical.GetExpLogicals():
            if exp.fType in ours:
                ours[exp.fType].append(exp)
    for kind, refs in ((ll.kFstringFieldExp, fields), (ll.kStringifiedTypeHint, hints)):
        mine = sorted(ours[kind], key=_position_of)
        what = "field" if kind == ll.kFstringFieldExp else "hint"
        i = j = 0
        while i < len(refs) or j < len(mine):
            node = refs[i] if i < len(refs) else None
            exp = mine[j] if j < len(mine) else None
            if exp is not None and (node is None or _position_of(exp) < (node.lineno, node.col_offset)) \
                    and not (node is not None and _overlaps(node, exp)):
                report.append("%s:%d: extra %s %r" % (name, _position_of(exp)[0], what, exp.fToks))
                j += 1
                continue
            if exp is None or not _overlaps(node, exp):
                report.append("%s:%d:%d: missing %s %s" % (name, node.lineno, node.col_offset, what,
                                                            ast.get_source_segment(text, node)))
                i += 1
                continue
            rebuilt = logicalinspect.TextFromTokens(exp)
            target = node if kind == ll.kFstringFieldExp else _parsed_value(node.value)
            if target is not None and not _same_tree(rebuilt, target):
                report.append("%s:%d:%d: %s differs: ours %r, ast %r" % (
                    name, node.lineno, node.col_offset, what, rebuilt.strip(), ast.get_source_segment(text, node)))
            elif not _at_positions(exp, lines) and (kind == ll.kFstringFieldExp or _plain(text, node)):
                report.append("%s:%d:%d: %s tokens off their positions: %r at %r" % (
                    name, node.lineno, node.col_offset, what, exp.fToks, exp.fPositions))
            i += 1
            j += 1
    return len(fields), len(hints)


def _parsed_value(value):
    try:
        return ast.parse("(" + value + "\n)", mode="eval").body
    except SyntaxError:
        return None  # a hint that does not parse: only its presence and positions are checked


def _plain(text, node):
    """Whether a hint's source has no escapes (its text is its value)."""
    segment = ast.get_source_segment(text, node) or ""
    return "\\" not in segment


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("files", nargs="*")
    ap.add_argument("--show", type=int, default=30, help="differences listed")
    add_lib_option(ap)
    args = ap.parse_args(argv)
    files = chosen_files(args.files, args.lib, stdlib_files)
    base = os.path.commonpath(args.lib) if args.lib else sysconfig.get_paths()["stdlib"]
    report = []
    nfields = nhints = 0
    for path in files:
        try:
            text = read_text(path)
        except (OSError, UnicodeDecodeError, SyntaxError):
            continue
        f, h = check_text(text, os.path.relpath(path, base), report)
        nfields += f
        nhints += h
    print("%s: %d files, %d f-string fields, %d stringified hints, %d differences" % (
        sys.version.split()[0], len(files), nfields, nhints, len(report)))
    for line in report[:args.show]:
        print("  " + line)
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main())
