#!/usr/bin/env python3
"""Checks pysource.symbolinfo's literal decoding against the interpreter over
its standard library: for every STRING token that tokenize gives (3.12
splits f-strings into their own tokens, so these are the non-f literals),
ObjectForStringLiteral must equal ast.literal_eval, type included, and
EncodeStringLiteral must give one info-bytes entry that decodes to the same
value.

    PYTHONPATH=build/pkg python3.12 tools/literalcheck.py [--lib DIR] [files...]
"""

import ast
import os
import sys
import sysconfig
import tokenize
import warnings

import refchildren


def stdlib_files():
    return refchildren.library_files(sysconfig.get_paths()["stdlib"])


def string_tokens(path):
    try:
        with open(path, "rb") as f:
            for tok in tokenize.tokenize(f.readline):
                if tok.type == tokenize.STRING:
                    yield tok.string
    except (SyntaxError, UnicodeDecodeError, tokenize.TokenError):
        return  # files that are meant not to tokenize (bad-syntax test data)


def check(files, split_entries):
    from pysource import symbolinfo

    count, report = 0, []
    for path in files:
        for text in string_tokens(path):
            count += 1
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    expected = ast.literal_eval(text)
                except (SyntaxError, ValueError):
                    continue  # a token the compiler refuses
            got = symbolinfo.ObjectForStringLiteral(text)
            if type(got) is not type(expected) or got != expected:
                report.append((path, text, expected, got))
                continue
            enc = symbolinfo.EncodeStringLiteral(text)
            buf = b"a;" + enc + b";b"
            if split_entries(buf) != [b"a", enc, b"b"] or symbolinfo.ObjectForStringLiteral(enc) != expected:
                report.append((path, text, "encoded", enc))
    return count, report


def main(argv):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "standins"))
    from infobytes import split_entries

    files = refchildren.corpus_files(argv, __doc__, stdlib_files)
    count, report = check(files, split_entries)
    for path, text, expected, got in report[:50]:
        print("%s: %r: expected %r, got %r" % (path, text[:80], expected, got))
    print("%d string tokens in %d files, %d differences" % (count, len(files), len(report)))
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
