#!/usr/bin/env python3
"""Checks pysource.nodelore.CreateSyntaxError against the interpreter's own
tokenize over real files. Every logical line that tokenize gives (cut as
tools/check/logicalcheck.py cuts them) becomes a CLogicalLine with tokenize's rows
and UTF-8 columns; then, for every token, the error made at that token index
must point, in the error's own text (the line rebuilt by TextFromTokens),
at the place where that token's text stands. The same holds for every later
line of a token that spans lines (a position inside the token given as
TextPosInfo), and the index past the last token (the count, and -1) must
point just past the last token when that token is on one line.

Each error holds the whole line's text, so a line's check costs its length
for every token and every later line of a token: on a line of more than
LONG_LINE tokens (a generated table written as one literal) the first and
last EDGE tokens and SPREAD tokens evenly spread between are checked, and so
are the later lines of a token of more than LONG_LINE lines (a generated
text held in one string); such lines are counted.

    PYTHONPATH=build/pkg python3.12 tools/check/syntaxerrcheck.py [--lib DIR] [FILE ...]
"""

import os
import sys

sys.path.insert(0, os.path.dirname(__file__))
import logicalcheck  # noqa: E402
import refchildren  # noqa: E402
import tokcheck  # noqa: E402


def points_at(err, expected_text, nodelore_text):
    """Whether the error's line and offset name the place where expected_text starts."""
    if err.filename != "<string>" or err.text != nodelore_text:
        return False
    rows = err.text.split("\n")
    if not 1 <= err.lineno <= len(rows):
        return False
    line = rows[err.lineno - 1].encode("utf-8", "surrogatepass")
    return line[err.offset - 1:].startswith(expected_text.encode("utf-8", "surrogatepass"))


LONG_LINE, EDGE, SPREAD = 2000, 100, 100


def checked_indexes(count):
    if count <= LONG_LINE:
        return list(range(count))
    between = range(EDGE, count - EDGE, (count - 2 * EDGE) // SPREAD + 1)
    return sorted(set(range(EDGE)) | set(between) | set(range(count - EDGE, count)))


def check_line(nodelore, strutils, logicalinspect, line, toks, report, where):
    text = logicalinspect.TextFromTokens(line)
    checked = 0
    for i in checked_indexes(len(toks)):
        tok = toks[i]
        parts = tok.split("\n")
        err = nodelore.CreateSyntaxError("invalid syntax", line, i)
        if not points_at(err, parts[0], text):
            report.append((where, i, tok, err.lineno, err.offset))
        checked += 1
        for k in checked_indexes(len(parts))[1:]:
            # A later line of the token, two bytes into it (past the character
            # there), or at its start.
            col = 0
            for ch in parts[k]:
                if col >= 2:
                    break
                col += len(ch.encode("utf-8", "surrogatepass"))
            info = strutils.TextPosInfo(lineno=k, utf8_col=col)
            err = nodelore.CreateSyntaxError("invalid syntax", line, i, info)
            rest = parts[k].encode("utf-8", "surrogatepass")[col:].decode("utf-8", "surrogatepass")
            if not points_at(err, rest, text):
                report.append((where, (i, k), tok, err.lineno, err.offset))
            checked += 1
    if "\n" not in toks[-1]:
        for past in (len(toks), -1):
            err = nodelore.CreateSyntaxError("invalid syntax", line, past)
            rows = err.text.split("\n")
            if err.text != text or err.offset - 1 != len(rows[err.lineno - 1].encode("utf-8", "surrogatepass")) \
                    or err.lineno != len(rows):
                report.append((where, past, toks[-1], err.lineno, err.offset))
            checked += 1
    return checked


def check(paths, report):
    check.long_lines = 0
    from pysource import logicalinspect, logicalline, nodelore, strutils

    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    lines = errors = 0
    for path in paths:
        try:
            text = tokcheck.read_source(path)
            logicals = logicalcheck.reference_logicals(text, counts)
        except Exception:  # noqa: BLE001 - files tokenize refuses are not this check's data
            continue
        for first, toks in logicals:
            if not toks:
                continue
            texts = tuple(t[3] for t in toks)
            line = logicalline.CLogicalLine(texts, (0,) * len(toks), tuple((t[1], t[2]) for t in toks), first)
            check.long_lines += len(toks) > LONG_LINE or any(t.count("\n") >= LONG_LINE for t in texts)
            errors += check_line(nodelore, strutils, logicalinspect, line, texts, report, (path, first))
            lines += 1
    return lines, errors


def main(argv):
    files = refchildren.corpus_files(argv, __doc__, tokcheck.stdlib_files)
    report = []
    lines, errors = check(files, report)
    for entry in report[:20]:
        print(entry)
    print("%d errors on %d logical lines in %d files (%d lines of more than %d tokens or token lines sampled), "
          "%d wrong" % (errors, lines, len(files), check.long_lines, LONG_LINE, len(report)))
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
