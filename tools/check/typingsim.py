#!/usr/bin/env python3
"""A person typing, simulated over real files, through the IDE's completion
request (zelvocompletion.GetCompletionNames), in four kinds of request:

- prefix: the file cut at a position (every row's end, and columns within
  rows), the request at the cut;
- typed: one row being typed in place, the rest of the file as it is: the
  row cut at a column, the request there, one request per column (a
  keystroke each); its names are compared with those the finished file
  gives at the same position;
- hostile: a hostile fragment (open brackets, unterminated strings, a lone
  carriage return, lone surrogates, ...) put in as rows of their own at a row
  of the file; the request at the fragment's end, and at probe positions on
  later rows, whose names are compared with those of the file without it;
- files: the file on disk as an editor may find it (a byte-order mark, a
  coding cookie, a byte that is no UTF-8, CR LF or CR line ends), its names
  at probe positions compared with those of the plain file.

No request may raise or print. Names must be equal except those the edit
itself can change: the identifiers of the edited row's statement and of the
block it opens (of the fragment, for hostile requests). A row that opens a block under a condition, a star
import, a triple-quoted string left open, a typed name the row binds for
itself (a comprehension's target, a lambda's parameter), a probe inside the statement a
fragment was put into and the like are requested but not compared (counted
by reason).

    PYTHONPATH=build/pkg python3.12 tools/check/typingsim.py [--sample N] [--seed S] [--rows N]
        [--kinds prefix,typed,hostile,files] [--every-column] [--times] [--lib DIR] [FILE ...]

Exit status 1 when a request raised or printed, or names differed.
"""

import argparse
import os
import random
import re
import statistics
import sys
import tempfile
import time
import traceback

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refchildren  # noqa: E402
import tokcheck  # noqa: E402

ROW_END = re.compile(r"\r\n|\r|\n")
IDENT = re.compile(r"[^\W\d]\w*")
# what a row binds for itself: a comprehension's for targets, a lambda's parameters, a walrus's target
ROW_BINDS = re.compile(r"\bfor\s+([^:=]+?)\s+in\b|\blambda\b([^:]*):|([^\W\d]\w*)\s*:=")
HEAD = re.compile(r"([^\W\d]\w*)(?:\s*\.\s*[^\W\d]\w*)*\s*\.?\s*\w*$")
KINDS = ("prefix", "typed", "hostile", "files")

# Fragments a person may leave in a file while typing, or paste into it.
# Each is put in as rows of its own, indented as the row it stands before.
# A fragment marked "open" leaves a construct that runs to the end of the
# text as the interpreter reads it (a triple-quoted string), one marked
# "joins" takes the row after it into its line (a backslash at its end, in
# a string too):
# later rows are requested but not compared.
HOSTILE = [
    ("def f[", ""), ("class C[", ""), ("class C[T", ""), ("class C[T: (int, str)", ""), ("def f[T](a", ""),
    ("type X[T", ""), ("async def g[", ""), ("def f(a, b", ""), ("def f(a, b) -> ", ""),
    ("x = 'abc", ""), ("print('abc", ""), ("'", ""), ('"', ""), ("x = f'ab{c", ""), ("x = f'ab", ""),
    ("x = rb'\\", "joins"), ("s = 'a\\\\", ""), ('x = f"{a!r:{b', ""), ("x = (1, 'a", ""),
    ('x = """abc', "open"), ("'''", "open"),
    ("x = (", ""), ("foo(a, [b, {c", ""), ("d = {'k': [", ""), ("x = )", ""), ("]]]", ""),
    ("x = 1\ry = 2", ""), ("a = 1\r\rb = 2", ""), ("class K:\r    z = 1", ""), ("\r", ""), ("\x0c", ""),
    ("x = 1 \\", "joins"), ("\\", "joins"), ("\x00", ""), ("x = '\x00'", ""), ("\ufeffx = 1", ""),
    ("class K(B\ud800): pass", ""), ("def g(a='\ud800'): pass", ""), ("@dec('\udc80')", ""),
    ("x = '\udcff'  # \ud83d", ""), ("\ud800 = 1", ""), ("if x\ud800:", ""),
    ("from ", ""), ("import ", ""), ("from os import ", ""), ("from . import (", ""), ("import os.", ""),
    ("@", ""), ("lambda", ""), ("match x:", ""), ("case [", ""), ("async", ""), ("yield from", ""),
    ("x = " + "(" * 300, ""), ("x = " + "[" * 300 + "]" * 300, ""), ("f'" + "{" * 160, ""),
    ("x = " + "a." * 2000 + "b", ""), ("é = ü.", ""), ("x: 'List[", ""), ("def f(a: 'int", ""),
    ("x = 1  # type: List[", ""), ("x = 1  # type: \ud800", ""),
]


class Capture:
    """Everything written to the standard streams' file descriptors while
    it is on (the native code writes there too) goes to a file; what each
    request added is read back."""

    def __init__(self):
        self.file = tempfile.TemporaryFile()
        self.saved = None

    def __enter__(self):
        sys.stdout.flush()
        sys.stderr.flush()
        self.saved = (os.dup(1), os.dup(2))
        os.dup2(self.file.fileno(), 1)
        os.dup2(self.file.fileno(), 2)
        return self

    def __exit__(self, *exc):
        sys.stdout.flush()
        sys.stderr.flush()
        os.dup2(self.saved[0], 1)
        os.dup2(self.saved[1], 2)
        os.close(self.saved[0])
        os.close(self.saved[1])

    def mark(self):
        sys.stdout.flush()
        sys.stderr.flush()
        return os.fstat(self.file.fileno()).st_size

    def since(self, mark):
        end = self.mark()
        if end == mark:
            return ""
        self.file.seek(mark)
        text = self.file.read(min(end - mark, 2000)).decode("utf-8", "replace")
        self.file.seek(0, 2)
        return text


class Run:
    """The requests made, their times and what went wrong."""

    def __init__(self, capture, times):
        self.capture = capture
        self.keep_times = times
        self.times = {k: [] for k in KINDS}
        self.counts = {k: 0 for k in KINDS}
        self.compared = 0
        self.uncompared = {}
        self.faults = []  # (kind, what, detail)

    def names(self, kind, path, line, column, text, search_path, what):
        """The request's names as a set (None when it raised)."""
        import zelvocompletion as zc
        mark = self.capture.mark()
        start = time.perf_counter()
        try:
            got = zc.GetCompletionNames(path, line, column, text=text, search_path=search_path)
        except Exception:  # noqa: BLE001  (every exception is a fault to report)
            got = None
            self.faults.append((kind, what, traceback.format_exc(limit=-3)))
        took = time.perf_counter() - start
        self.counts[kind] += 1
        self.times[kind].append(took)
        printed = self.capture.since(mark)
        if printed:
            self.faults.append((kind, what, "printed: " + printed[:600]))
        return None if got is None else {name for name, _ in got}

    def compare(self, kind, what, ours, finished, allowed):
        if ours is None or finished is None:
            return
        self.compared += 1
        extra, missing = ours - finished - allowed, finished - ours - allowed
        if extra or missing:
            self.faults.append((kind, what, "missing %s, extra %s" % (sorted(missing)[:12], sorted(extra)[:12])))

    def skip(self, reason):
        self.uncompared[reason] = self.uncompared.get(reason, 0) + 1


def rows_of(text):
    """(start offset, text) of each row: rows end at "\\r\\n", "\\r" or "\\n"."""
    rows, start = [], 0
    for m in ROW_END.finditer(text):
        rows.append((start, text[start:m.start()]))
        start = m.end()
    rows.append((start, text[start:]))
    return rows


def allowed_names(text):
    """The names an edit of this text can change: its identifiers, also as
    keyword names ("name=")."""
    found = set(IDENT.findall(text))
    return found | {n + "=" for n in found}


def statement_spans(text):
    """Per row (from 0), the rows of the statement it is part of in the
    finished text, with the block that statement opens: an edit of the row
    can change what any of them binds. From tokenize's logical lines."""
    import io
    import tokenize
    rows = text.split("\n")
    spans = {}
    try:
        first = None
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type in (tokenize.NL, tokenize.COMMENT, tokenize.INDENT, tokenize.DEDENT, tokenize.ENDMARKER):
                continue
            if first is None:
                first = tok.start[0] - 1
            if tok.type == tokenize.NEWLINE:
                last = tok.end[0] - 1
                if tok.line.rstrip().endswith(":") or rows[last].rstrip().endswith(":"):
                    indent = len(rows[first]) - len(rows[first].lstrip(" \t"))
                    j = last + 1
                    while j < len(rows) and (not rows[j].strip() or rows[j].lstrip().startswith("#") or
                                             len(rows[j]) - len(rows[j].lstrip(" \t")) > indent):
                        j += 1
                    last = j - 1
                for r in range(first, tok.end[0]):
                    spans[r] = (first, last)
                first = None
    except (tokenize.TokenError, SyntaxError, IndentationError):
        pass
    return spans


def uncompared_reason(row):
    """Why a row's edit can change names beyond its own identifiers, or None."""
    code = row.split("#", 1)[0].strip()
    first = code.split(None, 1)[0] if code else ""
    first = re.split(r"\W", first, maxsplit=1)[0]
    if first in ("if", "elif", "else", "while", "match", "case"):
        return "condition of a block"
    if "import" in code and "*" in code:
        return "star import"
    if "__all__" in code:
        return "__all__"
    if '"""' in code or "'''" in code:
        return "triple quotes"
    if code.endswith("\\"):
        return "continued row"
    return None


def binds_head(row, column):
    """Whether the expression being completed at the column begins with a
    name the row binds for itself (a comprehension's target, a lambda's
    parameter): the finished row says what it holds, a row cut short does
    not."""
    head = HEAD.search(row[:column])
    if not head:
        return False
    bound = set()
    for m in ROW_BINDS.finditer(row):
        bound.update(IDENT.findall(" ".join(g for g in m.groups() if g)))
    return head.group(1) in bound


def probe_rows(rows, after, count, rng):
    """Rows after `after` with code on them, as (row index, column after the
    row's first word, or its indentation)."""
    found = []
    for i in range(after + 1, len(rows)):
        text = rows[i][1]
        stripped = text.lstrip(" \t")
        if stripped and not stripped.startswith("#") and IDENT.match(stripped):
            indent = len(text) - len(stripped)
            found.append((i, indent + rng.choice([0, len(IDENT.match(stripped).group())])))
    return sorted(rng.sample(found, min(count, len(found))))


def typed_columns(row, every, rng):
    """The columns at which a request is made while the row is typed."""
    indent = len(row) - len(row.lstrip(" \t"))
    if every:
        return list(range(indent, len(row) + 1))
    cols = {len(row)}
    for c in range(indent + 1, len(row) + 1):
        before = row[c - 1]
        if before in ".(,[= " or (c < len(row) and not row[c].isalnum() and before.isalnum()) or rng.random() < 0.08:
            cols.add(c)
    return sorted(cols)


def simulate_file(run, path, args, rng):
    text = tokcheck.read_source(path)
    rows = rows_of(text)
    code_rows = [i for i, (_, r) in enumerate(rows) if r.strip() and not r.lstrip().startswith("#")]
    if not code_rows:
        return
    chosen = sorted(rng.sample(code_rows, min(args.rows, len(code_rows))))
    name = os.path.relpath(path, os.path.dirname(os.path.dirname(path)))

    if "prefix" in args.kinds:
        for i in chosen:
            start, row = rows[i]
            for c in sorted({len(row), rng.randint(0, len(row))}):
                run.names("prefix", path, i + 1, c, text[:start + c], None, "%s:%d:%d" % (name, i + 1, c))

    spans = statement_spans(text)
    if "typed" in args.kinds:
        for i in chosen:
            start, row = rows[i]
            end = start + len(row)
            reason = uncompared_reason(row)
            first, last = spans.get(i, (i, i))
            allowed = allowed_names("\n".join(r for _, r in rows[first:last + 1]))
            cols = typed_columns(row, args.every_column, rng)
            finished = {c: run.names("typed", path, i + 1, c, text, None, "%s:%d:%d finished" % (name, i + 1, c))
                        for c in cols}
            for c in cols:
                partial = text[:start + c] + text[end:]
                what = "%s:%d:%d typed %r" % (name, i + 1, c, row[:c])
                ours = run.names("typed", path, i + 1, c, partial, None, what)
                if reason:
                    run.skip(reason)
                elif binds_head(row, c):
                    run.skip("a name the row binds for itself")
                else:
                    run.compare("typed", what, ours, finished[c], allowed)

    if "hostile" in args.kinds:
        fragments = HOSTILE if args.all_hostile else rng.sample(HOSTILE, min(len(HOSTILE), args.rows))
        for fragment, mark in fragments:
            i = rng.choice(code_rows)
            start, row = rows[i]
            indent = row[:len(row) - len(row.lstrip(" \t"))]
            inserted = indent + ROW_END.sub(lambda m: m.group() + indent, fragment) + "\n"
            edited = text[:start] + inserted + text[start:]
            added = len(rows_of(inserted)) - 1
            frows = rows_of(inserted)
            what = "%s:%d %r" % (name, i + 1, fragment[:40])
            allowed = allowed_names(fragment)
            first, end = spans.get(i, (i, i))
            if first < i:  # put in inside a statement: it may break that statement and its block
                allowed |= allowed_names("\n".join(r for _, r in rows[first:end + 1]))
            last = frows[-2][1]
            run.names("hostile", path, i + added, len(last), edited, None, what + " at its end")
            for j, c in probe_rows(rows, i, 2, rng):
                probe = "%s, probe %d:%d" % (what, j + 1, c)
                finished = run.names("hostile", path, j + 1, c, text, None, probe + " finished")
                ours = run.names("hostile", path, j + 1 + added, c, edited, None, probe)
                if first < i and j <= end:
                    run.skip("in the statement the fragment broke")  # (an import list read as an expression...)
                elif mark == "open":
                    run.skip("open triple-quoted string")
                elif mark == "joins":
                    run.skip("joins the next row")
                elif uncompared_reason(rows[j][1]) == "triple quotes":
                    run.skip("triple quotes")
                else:
                    run.compare("hostile", probe, ours, finished, allowed)

    if "files" in args.kinds:
        simulate_disk_forms(run, path, name, text, rows, rng)


def disk_forms(text):
    """(form name, bytes) of the file as an editor may find it on disk."""
    utf8 = text.encode("utf-8", "surrogatepass")
    forms = [("bom", b"\xef\xbb\xbf" + utf8),
             ("crlf", ROW_END.sub("\r\n", text).encode("utf-8", "surrogatepass")),
             ("cr", ROW_END.sub("\r", text).encode("utf-8", "surrogatepass"))]
    # one byte that is no UTF-8, in the first comment (else at the end)
    at = text.find("#")
    at = len(utf8) if at < 0 else len(text[:at + 1].encode("utf-8", "surrogatepass"))
    forms.append(("bad byte", utf8[:at] + b"\xff" + utf8[at:]))
    for codec in ("latin-1", "koi8-r"):
        cookie = "# -*- coding: %s -*-\n" % codec
        try:
            body = (cookie + text).encode(codec)
        except UnicodeEncodeError:
            continue
        forms.append((codec, body))
    return forms


def simulate_disk_forms(run, path, name, text, rows, rng):
    probes = probe_rows(rows, -1, 3, rng)
    with tempfile.TemporaryDirectory() as tmp:
        plain_dir = os.path.join(tmp, "plain")
        os.mkdir(plain_dir)
        base = os.path.join(plain_dir, os.path.basename(path))
        with open(base, "wb") as f:
            f.write(text.encode("utf-8", "surrogatepass"))
        import zelvocompletion as zc
        stdlib = zc._Stdlib312()
        finished = {(j, c): run.names("files", base, j + 1, c, None, [plain_dir, stdlib], "%s plain" % name)
                    for j, c in probes}
        for form, data in disk_forms(text):
            shift = 1 if form in ("latin-1", "koi8-r") else 0  # the cookie's row
            d = os.path.join(tmp, form.replace(" ", "_"))
            os.mkdir(d)
            p = os.path.join(d, os.path.basename(path))
            with open(p, "wb") as f:
                f.write(data)
            for j, c in probes:
                what = "%s as %s, probe %d:%d" % (name, form, j + 1, c)
                ours = run.names("files", p, j + 1 + shift, c, None, [d, stdlib], what)
                allowed = allowed_names(rows[j][1]) if form == "bad byte" else set()
                run.compare("files", what, ours, finished[(j, c)], allowed)


def percentile(values, q):
    values = sorted(values)
    return values[min(len(values) - 1, int(q * len(values)))] if values else 0.0


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--sample", type=int, default=0, help="this many files, chosen at random (0: all)")
    parser.add_argument("--seed", type=int, default=50)
    parser.add_argument("--rows", type=int, default=6, help="rows (and hostile fragments) per file")
    parser.add_argument("--kinds", default=",".join(KINDS))
    parser.add_argument("--every-column", action="store_true", help="a request at every column of a typed row")
    parser.add_argument("--all-hostile", action="store_true", help="every hostile fragment in every file")
    parser.add_argument("--times", action="store_true", help="report the requests' times per kind")
    parser.add_argument("--max-bytes", type=int, default=200000, help="files larger than this are left out")
    refchildren.add_lib_option(parser)
    args = parser.parse_args(argv)
    args.kinds = [k for k in args.kinds.split(",") if k]
    unknown = [k for k in args.kinds if k not in KINDS]
    if unknown:
        parser.error("unknown kinds %s (known: %s)" % (unknown, ", ".join(KINDS)))
    files = refchildren.chosen_files(args.files, args.lib, tokcheck.stdlib_files)
    files = [f for f in files if os.path.getsize(f) <= args.max_bytes]
    rng = random.Random(args.seed)
    if args.sample and not args.files:
        files = sorted(rng.sample(files, min(args.sample, len(files))))

    capture = Capture()
    run = Run(capture, args.times)
    with capture:
        for path in files:
            try:
                simulate_file(run, path, args, random.Random("%d %s" % (args.seed, path)))
            except (OSError, SyntaxError, UnicodeDecodeError):
                continue  # a file that cannot be read is no typing
    for kind, what, detail in run.faults[:30]:
        print("[%s] %s\n    %s" % (kind, what, detail.strip().replace("\n", "\n    ")))
    total = sum(run.counts.values())
    print("typing simulator: %d files, %d requests (%s), %d compared, %d not compared %s; %d faults; %d passed" % (
        len(files), total, ", ".join("%s %d" % (k, run.counts[k]) for k in KINDS if run.counts[k]), run.compared,
        sum(run.uncompared.values()), run.uncompared, len(run.faults), total - len(run.faults)))
    if args.times:
        for kind in KINDS:
            t = run.times[kind]
            if t:
                print("  %-8s median %.1f ms, p95 %.1f ms, max %.1f ms over %d" % (
                    kind, 1000 * statistics.median(t), 1000 * percentile(t, 0.95), 1000 * max(t), len(t)))
    return 1 if run.faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
