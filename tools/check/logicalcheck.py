#!/usr/bin/env python3
"""Checks pysource.utils.GetLogicalsFromText against the interpreter's own
tokenize over real files: per logical line the token texts, rows, UTF-8
columns and token types must agree, and so must the lines' first line
numbers. tokenize's stream is cut into logical lines at its NEWLINE tokens;
a comment alone on its line and a blank line are lines of their own, as ours
are. Both streams are normalised by the rules of tools/check/tokcheck.py that
apply to unsplit tokens (an f-string is one STRING on both sides here); what
differs after that is reported.

With --reference it compares instead the package's native cutter
(pysource.utils.GetLogicalsFromText) with its Python form, kept here as the
reference: per logical line the kind, tokens, types, positions, first line,
line count and token count, and the same of each embedded line. Files are
checked by --jobs children at once (one per file group).

    PYTHONPATH=build/pkg python3.12 tools/check/logicalcheck.py [--reference [--jobs N]] [--lib DIR] [FILE ...]
"""

import argparse
import io
import os
import re
import sys
import tokenize

sys.path.insert(0, os.path.dirname(__file__))
import refchildren  # noqa: E402
import tokcheck  # noqa: E402


def reference_logicals(text, counts, tokens=None):
    """[(first line, [(type name, row, utf8 col, text)])] from tokenize (or
    from the tokens given, tokenize's of the text)."""
    lines = io.StringIO(text).readlines()  # as tokenize reads them: "\f" and "\u2028" end no line
    out, pending, fstring = [], [], None

    def utf8_col(row, col):
        return len(lines[row - 1][:col].encode("utf-8", "surrogatepass")) if row - 1 < len(lines) else col

    def flush():
        nonlocal pending
        if pending:
            out.append((pending[0][1], pending))
        pending = []

    if tokens is None:
        tokens = tokenize.generate_tokens(io.StringIO(text).readline)
    for tok in tokens:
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
            if all(x == y or (x[0] == "ERRORTOKEN" and y[0] == "OP" and x[3] in ("$", "?"))
                   for x, y in zip(a[1], b[1])):
                counts["stray-character-is-error"] += 1
                continue
        return {"file": path, "logical": i, "ours": a, "reference": b}
    return None


def readable(paths):
    """(path, text) of each of the files that reads as source."""
    for path in paths:
        try:
            yield path, tokcheck.read_source(path)
        except (SyntaxError, UnicodeDecodeError):
            continue


def check(paths, counts, report):
    lines = 0
    for path, text in readable(paths):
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


# --- text being typed: single-quoted strings left open -------------------------------------

_UNTERMINATED = re.compile(r"unterminated (f-)?string literal \(detected at line (\d+)\)")

# Rows a person may leave in a file while typing: each leaves a single-quoted
# string open, which the interpreter's tokenizer refuses at its row's end
# (the last one continues its string onto the next row).
OPEN_STRINGS = ["x = 'abc", "print('abc", "'", '"', "x = f'ab", "f'{a}b", "x = rb'\\x", 's = u"\u00e9',
                "y = 'a\\\\", "d = {'k': 'v", "z = 'a\\"]
# Rows whose brackets never close, which the interpreter refuses at the end
# of the text: the native cutter is compared with its Python form over them.
OPEN_BRACKETS = ["x = (", "foo(a, [b, {c", "def f[", "class C[T", "def g(a, b", "d = {'k': [", "x = )",
                 "y = foo(\n    a = 1", "return (\n", "x = f'{a:>", "f'{a:{b}"]


def reference_open_string_logicals(text, counts):
    """tokenize's logical lines of a text in which single-quoted strings may
    be left open. CPython's tokenizer stops at such a string; read as the
    cutter reads it, the string runs to the end of the row where the
    tokenizer found it open (an ERRORTOKEN that ends its line) and the rows
    after it are a text of their own."""
    tokens = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            tokens.append(tok)
        return reference_logicals(text, counts, tokens)
    except tokenize.TokenError as e:
        m = _UNTERMINATED.match(str(e.args[0]))
        if not m:
            raise
        (row, col), last = e.args[1], int(m.group(2))
    rows = io.StringIO(text).readlines()
    start = col - 1
    while tokens and tokens[-1].start >= (row, start):  # an f-string's parts before the error
        tokens.pop()
    string = "".join(rows[row - 1:last])[start:].rstrip("\r\n")
    tokens.append(tokenize.TokenInfo(tokenize.ERRORTOKEN, string, (row, start), (last, 0), rows[row - 1]))
    tokens.append(tokenize.TokenInfo(tokenize.NEWLINE, "\n", (last, 0), (last, 1), ""))
    out = reference_logicals(text, counts, tokens)
    # the rows after it read where they stand, so that their indentation is read as before
    rest = "".join(rows[:row - 1]) + "\n" * (last - row + 1) + "".join(rows[last:])
    return out + [line for line in reference_open_string_logicals(rest, counts) if line[0] > last]


def logical_starts(text):
    """The rows (from 1) at which a logical line of the text starts, outside strings."""
    from pysource import utils
    return [line.fFirstLine for line in utils.GetLogicalsFromText(text) if line.fToks]


def edited(text, row, fragment):
    """The text with the fragment put in as rows of its own before `row`
    (from 1), indented as that row."""
    rows = text.splitlines(keepends=True)
    indent = rows[row - 1][:len(rows[row - 1]) - len(rows[row - 1].lstrip(" \t"))]
    return "".join(rows[:row - 1]) + indent + fragment + "\n" + "".join(rows[row - 1:])


def check_edits(paths, counts, report, per_file=4, seed=50):
    """Each file with rows of OPEN_STRINGS put in at a few logical lines'
    starts, against tokenize as reference_open_string_logicals reads it, and
    with rows of both lists against the Python cutter. Returns how many
    edited texts were checked."""
    import random
    checked = 0
    for path, text in readable(paths):
        if "\r" in text or "\f" in text or "\u2028" in text:  # rows as tokenize's readline cuts them
            continue
        rng = random.Random("%d %s" % (seed, path))
        starts = logical_starts(text)
        for row in rng.sample(starts, min(per_file, len(starts))):
            fragment = rng.choice(OPEN_STRINGS)
            changed = edited(text, row, fragment)
            try:
                theirs = reference_open_string_logicals(changed, counts)
            except (SyntaxError, tokenize.TokenError):
                counts["reference-cannot-read"] += 1
                theirs = None
            if theirs is not None:
                diff = compare(path, our_logicals(changed, counts), theirs, counts)
                if diff:
                    report.append(dict(diff, edit=(row, fragment)))
            other = edited(text, row, rng.choice(OPEN_BRACKETS))
            for t in (changed, other):
                diff = cut_difference(t, embedded=False)
                if diff:
                    report.append({"file": path, "edit": row, "logical": diff[0], "ours": diff[1],
                                   "reference": diff[2]})
            checked += 2
    return checked


# --- the Python cutter, the reference of the native one -----------------------------------

_ROW_END = re.compile(r"\r\n|\r|\n")
# the keywords that only begin a statement: inside brackets they show that the brackets never close
_STATEMENT_WORDS = frozenset(["assert", "break", "class", "continue", "def", "del", "elif", "except", "finally",
                              "global", "import", "nonlocal", "pass", "raise", "return", "try", "while", "with"])


def _row_starts(text):
    """The character offset at which each row starts: rows end at "\r\n", "\r" or "\n"."""
    return [0] + [m.end() for m in _ROW_END.finditer(text)]


def _unescaped_line_end(text, i, end):
    """The index of the first line end in text[i:end] that no backslash escapes, else None."""
    while i < end:
        c = text[i]
        if c == "\\":
            i += 3 if i + 2 < end and text[i + 1:i + 3] == "\r\n" else 2
        elif c in "\r\n":
            return i
        else:
            i += 1
    return None


def _string_cut(tok):
    """Where a single-quoted string token must end (its first unescaped line end), else None."""
    i = 0
    while i < len(tok) and tok[i] not in "'\"":
        i += 1
    if i == len(tok) or tok[i:i + 3] == tok[i] * 3:
        return None
    return _unescaped_line_end(tok, i + 1, len(tok))


def _fstring_cut(tok, complete):
    """Where an f-string token must end, when it is single-quoted and cannot
    be right: a line end in the literal text of it or of an f-string in it
    (a format spec may go on over rows), a row of a field that opens a
    statement, a line end in a single-quoted string of a field, the text
    ending first. It then ends at its first unescaped
    line end, in a field too; else None."""
    from pysource import _quickbits as qb, utils
    starts, types = [], []
    # (a lone surrogate tokenized as a character of as many bytes that is no letter, as the cutter takes it)
    parts = qb.Tokenize(utils._SURROGATE.sub("\ufffd", tok), starts, types, True)
    single = len(parts[0].lstrip("rRbBuUfFtT")) == 1
    # The tokenizer's nesting frames: the text's own, then one per field,
    # each [in an f-string, its quotes triple, in a format spec, (), [], {} depths].
    frames = [[False, False, False, 0, 0, 0]]
    depth, line_end, first_end, cut = 0, None, None, None
    counts = {qb.kTokenId_LPAR: (3, 1), qb.kTokenId_RPAR: (3, -1), qb.kTokenId_LSQB: (4, 1),
              qb.kTokenId_RSQB: (4, -1), qb.kTokenId_LBRACE: (5, 1), qb.kTokenId_RBRACE: (5, -1)}
    for part, start, typ in zip(parts, starts, types):
        at_end, line_end = line_end, None
        frame = frames[-1]
        if typ == qb.kTokenId_NEWLINE:
            line_end = start
        elif typ == qb.kTokenId_COMMENT and part[-1:] in ("\n", "\r"):
            line_end = start + len(part) - (2 if part.endswith("\r\n") else 1)
        elif typ == qb.kTokenId_NAME and at_end is not None and single and part in _STATEMENT_WORDS:
            cut = at_end
        elif typ in (qb.kTokenId_STRING, qb.kTokenId_ERRORTOKEN) and single and _string_cut(part) is not None:
            cut = start + _string_cut(part)
        elif typ == qb.kTokenId_FSTRING_START:
            body = part.lstrip("rRbBuUfFtT")
            frame[0], frame[1] = True, body[:3] == body[0] * 3
            depth += 1
        elif typ == qb.kTokenId_FSTRING_END:
            frame[0] = False
            depth -= 1
        elif typ == qb.kTokenId_FSTRING_MIDDLE:
            at = _unescaped_line_end(part, 0, len(part))
            if at is None:
                pass
            elif frame[2]:
                line_end = start + at
            elif not frame[1]:
                cut = start + at
        if typ == qb.kTokenId_LBRACE and (frame[0] or frame[2]):
            frame = [False, False, False, 0, 0, 0]
            frames.append(frame)
        if len(frames) > 1 and typ in counts:
            k, step = counts[typ]
            frame[k] += step
        if len(frames) > 1 and typ == qb.kTokenId_COLON and frame[3:] == [0, 0, 1]:
            frame[2] = True
        if len(frames) > 1 and typ == qb.kTokenId_RBRACE and frame[5] == 0:
            frames.pop()
        if line_end is not None and single and first_end is None:
            first_end = line_end
        if cut is not None or depth == 0:
            break
    if cut is None and complete:
        return None
    if cut is None:
        cut = _string_cut(tok)
    return first_end if first_end is not None and (cut is None or first_end < cut) else cut


def _tokens_from(text, offset):
    """(text, type, character start) of each token of text[offset:], f-strings whole."""
    from pysource import utils
    toks, starts, types = utils._tokenize(text[offset:])
    return [(tok, typ, start + offset) for tok, start, typ in zip(toks, starts, types)]


def reference_cut(text):
    """The logical lines of a text as the package's Python cutter made them,
    with the same reading of text being typed (a single-quoted string ends at
    its first unescaped line end; brackets that never close are cut again by
    the rows' indentation)."""
    import bisect
    from pysource import _quickbits as qb, logicalline, utils
    if isinstance(text, bytes):
        text = text.decode("utf-8")
    row_starts = _row_starts(text)

    def place(offset):
        row = bisect.bisect_right(row_starts, offset) - 1
        return row, len(text[row_starts[row]:offset].encode("utf-8", "surrogatepass"))

    logicals, pending = [], []
    state = {"depth": 0, "newline_row": -1}

    def emit(part):
        if part:
            first = part[0][2]
            last = max(t[4] for t in part)
            logicals.append(utils._make([t[:4] for t in part], first, None, last - first + 1))

    def blanks_after(tok, last):
        for r in range(tok[4] + 1 + (tok[1] == qb.kTokenId_BACKSLASH), last + 1):
            logicals.append(utils._make([], r, logicalline.kBlankLine, 1))

    def recut(blank_until):
        first, depth = 0, 0
        for k, t in enumerate(pending):
            if k > first:
                prev = pending[k - 1]
                backslash = prev[1] == qb.kTokenId_BACKSLASH
                if t[2] > prev[4] and not (backslash and t[2] == prev[4] + 1):
                    if depth <= 0 or (t[1] != qb.kTokenId_COMMENT and t[0] not in ")]}" and
                                      t[3] <= pending[first][3]):
                        emit(pending[first:k])
                        blanks_after(prev, t[2] - 1)
                        first, depth = k, 0
            if t[0] in ("(", "[", "{"):
                depth += 1
            elif t[0] in (")", "]", "}"):
                depth -= 1
        if first < len(pending):
            emit(pending[first:])
            blanks_after(pending[-1], blank_until)
        pending.clear()

    def end_line(blank_until):
        if state["depth"] > 0:
            recut(blank_until)
        else:
            emit(pending)
            pending.clear()
        state["depth"] = 0

    def push(tok, typ, start):
        row, col = place(start)
        pending.append((tok, typ, row, col, place(start + len(tok))[0]))

    tokens, i = _tokens_from(text, 0), 0
    while i < len(tokens):
        tok, typ, start = tokens[i]
        i += 1
        cut = None
        if typ in (qb.kTokenId_STRING, qb.kTokenId_ERRORTOKEN) and ("\n" in tok or "\r" in tok):
            prefix = utils._prefix_of(tok)
            cut = _fstring_cut(tok, typ == qb.kTokenId_STRING) if "f" in prefix or "t" in prefix else \
                _string_cut(tok)
        if cut is not None:
            push(tok[:cut], qb.kTokenId_ERRORTOKEN, start)
            end_line(-1)
            resume = start + cut + (2 if tok[cut:cut + 2] == "\r\n" else 1)
            tokens, i = _tokens_from(text, resume), 0
            continue
        if typ == qb.kTokenId_COMMENT and tok[-1:] in ("\n", "\r"):
            push(tok[:-2] if tok.endswith("\r\n") else tok[:-1], typ, start)
            ends = state["depth"] <= 0
        elif typ == qb.kTokenId_NEWLINE:
            row = place(start)[0]
            state["newline_row"] = row
            ends = state["depth"] <= 0 and not (pending and pending[-1][0] == "\\" and pending[-1][2] == row)
            if not pending and ends:
                logicals.append(utils._make([], row, logicalline.kBlankLine, 1))
                continue
        else:
            if state["depth"] > 0 and typ == qb.kTokenId_NAME and tok in _STATEMENT_WORDS and \
                    place(start)[0] > pending[-1][4]:
                recut(place(start)[0] - 1)
                state["depth"] = 0
            push(tok, typ, start)
            if tok in ("(", "[", "{"):
                state["depth"] += 1
            elif tok in (")", "]", "}"):
                state["depth"] -= 1
            continue
        if ends and pending:
            emit(pending)
            pending.clear()
            state["depth"] = 0
    if pending:
        end_line(state["newline_row"])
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
    results = refchildren.in_groups(check_reference, files, jobs)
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
    parser.add_argument("--edits", action="store_true",
                        help="check texts being typed: rows that leave strings and brackets open put in")
    refchildren.add_lib_option(parser)
    args = parser.parse_args(argv)
    files = refchildren.chosen_files(args.files, args.lib, tokcheck.stdlib_files)
    if args.reference:
        return main_reference(files, max(1, args.jobs))
    if args.edits:
        counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
        report = []
        checked = check_edits(files, counts, report)
        for diff in report[:20]:
            print({k: (repr(v)[:300] if isinstance(v, (list, tuple)) else v) for k, v in diff.items()})
        print("%d edited texts of %d files, %d differ" % (checked, len(files), len(report)))
        return 1 if report else 0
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
