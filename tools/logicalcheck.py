#!/usr/bin/env python3
"""Checks pysource.utils.GetLogicalsFromText against the interpreter's own
tokenize over real files: per logical line the token texts, rows, UTF-8
columns and token types must agree, and so must the lines' first line
numbers. tokenize's stream is cut into logical lines at its NEWLINE tokens;
a comment alone on its line and a blank line are lines of their own, as ours
are. Both streams are normalised by the rules of tools/tokcheck.py that
apply to unsplit tokens (an f-string is one STRING on both sides here); what
differs after that is reported.

    PYTHONPATH=build/pkg python3.12 tools/logicalcheck.py [--lib DIR] [FILE ...]
"""

import io
import os
import sys
import tokenize

sys.path.insert(0, os.path.dirname(__file__))
import refchildren  # noqa: E402
import tokcheck  # noqa: E402


def reference_logicals(text, counts):
    """[(first line, [(type name, row, utf8 col, text)])] from tokenize."""
    lines = io.StringIO(text).readlines()  # as tokenize reads them: "\f" and "\u2028" end no line
    out, pending, fstring = [], [], None

    def utf8_col(row, col):
        return len(lines[row - 1][:col].encode("utf-8", "surrogatepass")) if row - 1 < len(lines) else col

    def flush():
        nonlocal pending
        if pending:
            out.append((pending[0][1], pending))
        pending = []

    for tok in tokenize.generate_tokens(io.StringIO(text).readline):
        name = tokenize.tok_name[tok.exact_type]
        if name in ("INDENT", "DEDENT", "ENDMARKER", "ENCODING"):
            continue
        if name == "FSTRING_START":
            if fstring is None:
                fstring = [tok.start, 0]
            fstring[1] += 1
            continue
        if fstring is not None:
            if name == "FSTRING_END":
                fstring[1] -= 1
                if fstring[1] == 0:
                    (r0, c0), (r1, c1) = fstring[0], tok.end
                    src = "".join(lines[r0 - 1:r1])
                    start = c0
                    end = len("".join(lines[r0 - 1:r1 - 1])) + c1
                    pending.append(("STRING", r0, utf8_col(r0, c0), src[start:end]))
                    fstring = None
            continue
        if name == "NEWLINE":
            flush()
            continue
        if name == "NL":
            if not pending:
                out.append((tok.start[0], []))  # a blank line
            elif all(p[0] == "COMMENT" for p in pending):
                flush()  # a comment alone on its line
            continue
        if (name == "NAME" and tok.string in ("L", "l") and pending and pending[-1][0] == "NUMBER"
                and pending[-1][1] == tok.start[0] and pending[-1][2] + len(pending[-1][3]) == utf8_col(*tok.start)):
            counts["python2-long-suffix"] += 1
            pending[-1] = pending[-1][:3] + (pending[-1][3] + tok.string,)
            continue
        if name == "OP" and tok.string in ("<>", "`"):
            counts["python2-not-equal" if tok.string == "<>" else "python2-backquote"] += 1
            name = "NOTEQUAL" if tok.string == "<>" else "BACKQUOTE"
        if name == "ATEQUAL":
            counts["at-equal-is-op"] += 1
            name = "OP"
        pending.append((name, tok.start[0], utf8_col(*tok.start), tok.string))
    flush()
    return [(first, [(n, r - first, c, s) for n, r, c, s in toks]) for first, toks in out]


def our_logicals(text, counts):
    from pysource import _quickbits as qb
    from pysource import utils
    names = {v: k[len("kTokenId_"):] for k, v in vars(qb).items() if k.startswith("kTokenId_")}
    out = []
    for line in utils.GetLogicalsFromText(text):
        toks = []
        for tok, typ, (row, col) in zip(line.fToks, line.fTokTypes, line.fPositions):
            if tok == "\\":
                counts["backslash-continuation"] += 1
                continue
            toks.append((names[typ], row, col, tok))
        assert line.fTokenCount == len(line.fToks)
        out.append((line.fFirstLine, toks))
    return out


def compare(path, ours, theirs, counts):
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else None
        b = theirs[i] if i < len(theirs) else None
        if a == b:
            continue
        if a and b and a[0] == b[0] and len(a[1]) == len(b[1]):
            if all(x == y or (x[0] == "ERRORTOKEN" and y[0] == "NAME" and ord(x[3][0]) >= 0x80)
                   for x, y in zip(a[1], b[1])):
                counts["non-letter-is-error"] += 1
                continue
        return {"file": path, "logical": i, "ours": a, "reference": b}
    return None


def check(paths, counts, report):
    lines = 0
    for path in paths:
        try:
            text = tokcheck.read_source(path)
        except (SyntaxError, UnicodeDecodeError):
            continue
        try:
            theirs = reference_logicals(text, counts)
        except (SyntaxError, tokenize.TokenError):
            counts["reference-cannot-read"] += 1
            continue
        ours = our_logicals(text, counts)
        lines += len(ours)
        diff = compare(path, ours, theirs, counts)
        if diff:
            report.append(diff)
    return lines


def main(argv):
    files = refchildren.corpus_files(argv, __doc__, tokcheck.stdlib_files)
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    lines = check(files, counts, report)
    for diff in report[:20]:
        print(diff)
    print("%d logical lines in %d files, %d files differ; expected differences: %s" % (
        lines, len(files), len(report), {k: v for k, v in counts.items() if v}))
    return 1 if report else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
