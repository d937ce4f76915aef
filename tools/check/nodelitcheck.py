#!/usr/bin/env python3
"""Checks the number and string literal nodes of pysource.nodelore against
the interpreter over its standard library: every NUMBER and STRING token that
tokenize gives (3.12 splits f-strings into their own tokens, so the STRING
tokens are the non-f literals) becomes a leaf node of its class, and its
answers are compared with what the interpreter says of the same text.

Numbers: a decimal int or float literal must give the value ast.literal_eval
gives, type included (a decimal with leading zeros, which the compiler
refuses, must give int(text, 10)); hexadecimal, octal, binary and imaginary
literals give None; IsFloat is true exactly for decimal literals with ".",
"e" or "E". Strings: GetStringValue must equal ast.literal_eval, type
included; GetStringPrefix, GetNonRawPrefixChar and GetStringContents must
give the prefix letters, the lower-cased letter other than r, and the text
between the quotes.

    PYTHONPATH=build/pkg:build/testpkg python3.12 tools/check/nodelitcheck.py [--lib DIR] [files...]
"""

import ast
import os
import re
import sys
import tokenize
import warnings

sys.path.insert(0, os.path.dirname(__file__))
import refchildren  # noqa: E402
import tokcheck  # noqa: E402
from literalcheck import literal_tokens  # noqa: E402

DECIMAL_INT = re.compile(r"[0-9](?:_?[0-9])*\Z")
OTHER_BASE = re.compile(r"0[xXoObB]")
PREFIX = re.compile(r"[A-Za-z]*")


def literal_eval(text):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        try:
            return True, ast.literal_eval(text)
        except (SyntaxError, ValueError):
            return False, None


def expected_number(text):
    """(is_float, value) by the node's rules; value None where it gives none."""
    if OTHER_BASE.match(text) or text[-1] in "jJ":
        return False if OTHER_BASE.match(text) else any(c in text for c in ".eE"), None
    is_float = any(c in text for c in ".eE")
    ok, value = literal_eval(text)
    if not ok and DECIMAL_INT.match(text):
        try:
            value = int(text, 10)  # 017: the compiler refuses it, base 10 reads it
        except ValueError:
            value = None  # past the interpreter's digit limit
    return is_float, value


def expected_string(text):
    prefix = PREFIX.match(text).group()
    body = text[len(prefix):]
    q = body[:3] if body[:3] in ('"""', "'''") else body[:1]
    letter = next((c.lower() for c in prefix if c not in "rR"), "\0")
    return prefix, letter, body[len(q):len(body) - len(q)]


def check(files, make_leaf, nodelore):
    counts, report = {"number": 0, "string": 0}, []
    for path in files:
        for kind, text in literal_tokens(path):
            if kind == tokenize.NUMBER:
                counts["number"] += 1
                node = make_leaf(nodelore.CNumberLiteral, text)
                want = expected_number(text)
                got = (node.IsFloat(), node.GetNumericValue())
                if got[0] != want[0] or type(got[1]) is not type(want[1]) or got[1] != want[1]:
                    report.append((path, text, want, got))
                continue
            counts["string"] += 1
            node = make_leaf(nodelore.CStringLiteral, text)
            ok, value = literal_eval(text)
            if ok:
                got = node.GetStringValue()
                if type(got) is not type(value) or got != value:
                    report.append((path, text, value, got))
            want = expected_string(text)
            got = (node.GetStringPrefix(), node.GetNonRawPrefixChar(), node.GetStringContents())
            if got != want:
                report.append((path, text, want, got))
    return counts, report


def main(argv):
    from pysource import nodelore
    from nodeleafprobe import make_node

    files = refchildren.corpus_files(argv, __doc__, tokcheck.stdlib_files)
    counts, report = check(files, make_node, nodelore)
    for path, text, expected, got in report[:50]:
        print("%s: %r: expected %r, got %r" % (path, text[:80], expected, got))
    print("%d number and %d string tokens in %d files, %d differences"
          % (counts["number"], counts["string"], len(files), len(report)))
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
