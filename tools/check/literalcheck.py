#!/usr/bin/env python3
"""Checks pysource.symbolinfo's literal decoding against the interpreter over
its standard library: for every STRING token that tokenize gives (3.12
splits f-strings into their own tokens, so these are the non-f literals),
ObjectForStringLiteral, DecodeStringLiteral and ObjectForConstantLiteral
must equal ast.literal_eval, type included, and EncodeStringLiteral must
give one info-bytes entry that decodes to the same value; for every NUMBER
token ObjectForConstantLiteral must equal ast.literal_eval. Text that is
code, not a literal (a call, an import, a name), must be refused with
ValueError and never run.

    PYTHONPATH=build/pkg python3.12 tools/check/literalcheck.py [--lib DIR] [files...]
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


# code that a reader of literals must refuse without running it (each would
# set the marker attribute below if it ran)
CODE = [
    "__import__('os').system('x')",
    "__import__('literalcheck').__setattr__('ran', 1)",
    "(lambda: __import__('literalcheck').__setattr__('ran', 1))()",
    "[__import__('literalcheck').__setattr__('ran', 1)]",
    "{'k': __import__('literalcheck').__setattr__('ran', 1)}",
    "'a' + __import__('literalcheck').__setattr__('ran', 1)",
    "open('/dev/null')",
    "x",
]
ran = 0  # set only by code that was run


def literal_tokens(path):
    """(token type, text) of each STRING and NUMBER token of a file."""
    try:
        with open(path, "rb") as f:
            for tok in tokenize.tokenize(f.readline):
                if tok.type in (tokenize.STRING, tokenize.NUMBER):
                    yield tok.type, tok.string
    except (SyntaxError, UnicodeDecodeError, tokenize.TokenError):
        return  # files that are meant not to tokenize (bad-syntax test data)


def same(got, expected):
    """Equal values of one type, containers item by item (so 1 and True differ)."""
    return type(got) is type(expected) and repr(got) == repr(expected)


def refusals():
    """The texts of CODE that a reader took or ran: [(reader, text, result)]."""
    from pysource import symbolinfo

    bad = []
    for text in CODE:
        for name in ("ObjectForConstantLiteral", "ObjectForStringLiteral", "DecodeStringLiteral"):
            try:
                got = getattr(symbolinfo, name)(text)
            except ValueError:
                got = None
            else:
                bad.append((name, text, got))
            if any(getattr(sys.modules.get(m), "ran", 0) for m in (__name__, "literalcheck")):
                bad.append((name, text, "ran"))
    return bad


def check(files, split_entries):
    from pysource import symbolinfo

    counts, report = {"STRING": 0, "NUMBER": 0}, []
    for path in files:
        for kind, text in literal_tokens(path):
            counts[tokenize.tok_name[kind]] += 1
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                try:
                    expected = ast.literal_eval(text)
                except (SyntaxError, ValueError):
                    continue  # a token the compiler refuses
                readers = [("ObjectForConstantLiteral", symbolinfo.ObjectForConstantLiteral)]
                if kind == tokenize.STRING:
                    readers += [("ObjectForStringLiteral", symbolinfo.ObjectForStringLiteral),
                                ("DecodeStringLiteral", symbolinfo.DecodeStringLiteral)]
                wrong = None
                for name, reader in readers:
                    try:
                        got = reader(text)
                    except Exception as e:  # noqa: BLE001  (a refusal of a literal is a difference)
                        got = e
                    if not same(got, expected):
                        wrong = (path, "%s %s" % (name, text), expected, got)
                        break
            if wrong:
                report.append(wrong)
                continue
            if kind != tokenize.STRING:
                continue
            enc = symbolinfo.EncodeStringLiteral(text)
            buf = b"a;" + enc + b";b"
            if split_entries(buf) != [b"a", enc, b"b"] or symbolinfo.ObjectForStringLiteral(enc) != expected:
                report.append((path, text, "encoded", enc))
    return counts, report


def main(argv):
    sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "standins"))
    from infobytes import split_entries

    files = refchildren.corpus_files(argv, __doc__, stdlib_files)
    counts, report = check(files, split_entries)
    for path, text, expected, got in report[:50]:
        print("%s: %r: expected %r, got %r" % (path, text[:80], expected, got))
    bad = refusals()
    for name, text, got in bad:
        print("%s took code %r: %r" % (name, text, got))
    print("%d string and %d number tokens in %d files, %d differences; %d code texts, %d taken" % (
        counts["STRING"], counts["NUMBER"], len(files), len(report), len(CODE), len(bad)))
    return 1 if report or bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
