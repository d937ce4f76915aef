#!/usr/bin/env python3
"""Checks pysource.utils.GetLogicalsFromText against the interpreter's own
tokenize over real files: per logical line the token texts, rows, UTF-8
columns and token types must agree, and so must the lines' first line
numbers. tokenize's stream is cut into logical lines at its NEWLINE tokens;
a comment alone on its line and a blank line are lines of their own, as ours
are. Both streams are normalised by the rules of tools/tokcheck.py that
apply to unsplit tokens (an f-string is one STRING on both sides here); what
differs after that is reported.

With --reference it compares instead the package's native cutter
(pysource.utils.GetLogicalsFromText) with its Python form, kept here as the
reference: per logical line the kind, tokens, types, positions, first line,
line count and token count, and the same of each embedded line. Files are
checked by --jobs children at once (one per file group).

    PYTHONPATH=build/pkg python3.12 tools/logicalcheck.py [--reference [--jobs N]] [--lib DIR] [FILE ...]
"""

import argparse
import io
import multiprocessing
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


# --- the Python cutter, the reference of the native one -----------------------------------

def _line_starts(text):
    starts = [0]
    i = 0
    while True:
        j = text.find("\n", i)
        if j < 0:
            break
        starts.append(j + 1)
        i = j + 1
    return starts


def _tokens_with_positions(text):
    """(text, type, row, utf8 column) for each token, f-strings whole."""
    from pysource import utils
    toks, starts, types = utils._tokenize(text)
    lines = _line_starts(text)
    out = []
    row = 0
    for tok, start, typ in zip(toks, starts, types):
        while row + 1 < len(lines) and lines[row + 1] <= start:
            row += 1
        col = len(text[lines[row]:start].encode("utf-8", "surrogatepass"))
        out.append((tok, typ, row, col))
    return out


def reference_cut(text):
    """The logical lines of a text as the package's Python cutter made them."""
    from pysource import _quickbits, logicalline, utils
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    logicals = []
    pending = []
    depth = 0
    for tok, typ, row, col in _tokens_with_positions(text):
        if typ == _quickbits.kTokenId_COMMENT and tok.endswith("\n"):
            tok = tok[:-2] if tok.endswith("\r\n") else tok[:-1]
            pending.append((tok, typ, row, col))
            ends = depth <= 0
        elif typ == _quickbits.kTokenId_NEWLINE:
            ends = depth <= 0 and not (pending and pending[-1][0] == "\\" and pending[-1][2] == row)
            if not pending and ends:
                logicals.append(utils._make([], row, logicalline.kBlankLine, 1))
                continue
        else:
            pending.append((tok, typ, row, col))
            if tok in ("(", "[", "{"):
                depth += 1
            elif tok in (")", "]", "}"):
                depth -= 1
            continue
        if ends and pending:
            logicals.append(utils._make(pending, pending[0][2]))
            pending = []
            depth = 0
    if pending:
        logicals.append(utils._make(pending, pending[0][2]))
    return logicals


def record(line, embedded=True):
    """What a logical line holds, its embedded lines' records included."""
    out = (line.fType, line.fToks, line.fTokTypes, line.fPositions, line.fFirstLine, line.fLineCount,
           line.fTokenCount)
    if embedded:
        try:
            exps = tuple(record(x, False) for x in line.GetExpLogicals())
        except Exception as e:  # noqa: BLE001  (the same failure on both sides is agreement)
            exps = ("raised", type(e).__name__, str(e))
        out += (exps,)
    return out


def cut_difference(text, embedded=True):
    """None when the native cutter and the reference agree on the text, else
    (index of the first differing line, native record, reference record)."""
    from pysource import utils
    try:
        theirs = [record(x, embedded) for x in reference_cut(text)]
    except Exception as e:  # noqa: BLE001
        theirs = ("raised", type(e).__name__)
    try:
        ours = [record(x, embedded) for x in utils.GetLogicalsFromText(text)]
    except Exception as e:  # noqa: BLE001
        ours = ("raised", type(e).__name__)
    if ours == theirs:
        return None
    if isinstance(ours, tuple) or isinstance(theirs, tuple):
        return (-1, ours, theirs)
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else None
        b = theirs[i] if i < len(theirs) else None
        if a != b:
            return (i, a, b)
    return None


def check_reference(paths):
    """(files read, logical lines, [difference records]) of the native cutter against the reference."""
    files = lines = 0
    report = []
    for path in paths:
        try:
            text = tokcheck.read_source(path)
        except (OSError, SyntaxError, UnicodeDecodeError):
            continue
        files += 1
        diff = cut_difference(text)
        if diff:
            report.append({"file": path, "logical": diff[0], "ours": diff[1], "reference": diff[2]})
        else:
            lines += text.count("\n") + (not text.endswith("\n"))
    return files, lines, report


def main_reference(files, jobs):
    groups = [files[i::jobs] for i in range(jobs)]
    if jobs > 1:
        with multiprocessing.get_context("fork").Pool(jobs) as pool:
            results = pool.map(check_reference, groups)
    else:
        results = [check_reference(files)]
    read = sum(r[0] for r in results)
    lines = sum(r[1] for r in results)
    report = [d for r in results for d in r[2]]
    for diff in report[:20]:
        print({k: (repr(v)[:300] if isinstance(v, (list, tuple)) else v) for k, v in diff.items()})
    print("native cutter against the reference: %d files (%d lines), %d files differ" % (read, lines, len(report)))
    return 1 if report else 0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--reference", action="store_true",
                        help="compare the native cutter with its Python reference instead of tokenize")
    parser.add_argument("--jobs", type=int, default=1, help="children at once for --reference")
    refchildren.add_lib_option(parser)
    args = parser.parse_args(argv)
    files = refchildren.chosen_files(args.files, args.lib, tokcheck.stdlib_files)
    if args.reference:
        return main_reference(files, max(1, args.jobs))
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
