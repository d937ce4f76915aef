"""The info-bytes iterator's literal skipping against the real tokenizers.

Every STRING token and every f-string (FSTRING_START to its FSTRING_END) that
the 3.12 tokenizer finds in the 3.12 library, and every STRING token that
2.7's tokenize finds in 2.7's library (u'', ur'', b'' prefixes), is placed
in a buffer as

    b"a;" + literal + b";(x;y);z"

and walked by CInfoBytesIter, which must give exactly the four entries
a, literal, (x;y), z: the literal is skipped whole, whatever it holds.

Usage: infobytescheck.py [--limit N] [--show N] [--no-py27] [--lib DIR] [--lib27 DIR]
(--limit: the first N files of each library); exit status 1 when a literal
was split otherwise.
"""

import argparse
import io
import os
import subprocess
import sys
import tokenize

import refchildren
from pysource import scopewalk as sw

STDLIB = os.path.dirname(os.__file__)

# The 2.7 side runs in 2.7 itself: its tokenize reads its own library and
# writes each STRING token as one line of hex.
PY27_CHILD = r"""
import os, sys, tokenize, binascii
root, limit = sys.argv[1], int(sys.argv[2])
n = 0
for d, dirs, files in sorted(os.walk(root)):
    dirs[:] = sorted(x for x in dirs if x not in ("test", "site-packages", "lib2to3"))
    for f in sorted(files):
        if not f.endswith(".py"):
            continue
        n += 1
        if limit and n > limit:
            sys.exit(0)
        path = os.path.join(d, f)
        try:
            with open(path, "rb") as fh:
                for tok in tokenize.generate_tokens(fh.readline):
                    if tok[0] == tokenize.STRING:
                        sys.stdout.write(path + "\t" + binascii.hexlify(tok[1]) + "\n")
        except (tokenize.TokenError, IndentationError, SyntaxError):
            pass
"""


def library_files(root, limit):
    out = sorted(refchildren.library_files(root, ("test", "lib2to3")))
    return out[:limit] if limit else out


def literals_312(path):
    """The STRING tokens and whole f-strings of one file, as UTF-8 bytes."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        return []
    lines = text.splitlines(keepends=True)
    starts = [0]
    for line in lines:
        starts.append(starts[-1] + len(line))

    def offset(pos):
        return starts[pos[0] - 1] + pos[1]

    out, depth, fstart = [], 0, None
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type == tokenize.STRING and depth == 0:
                out.append(tok.string.encode("utf-8"))
            elif tok.type == tokenize.FSTRING_START:
                if depth == 0:
                    fstart = offset(tok.start)
                depth += 1
            elif tok.type == tokenize.FSTRING_END:
                depth -= 1
                if depth == 0:
                    out.append(text[fstart:offset(tok.end)].encode("utf-8"))
    except (tokenize.TokenError, SyntaxError):
        pass
    return out


def literals_27(lib27, limit):
    exe = os.path.join(os.popen("pyenv prefix 2.7.18").read().strip() or "", "bin", "python2.7")
    if not os.path.exists(exe):
        return None
    r = subprocess.run([exe, "-c", PY27_CHILD, lib27 or os.path.join(os.path.dirname(os.path.dirname(exe)),
                                                                    "lib", "python2.7"), str(limit)],
                       capture_output=True, text=True)
    out = []
    for line in r.stdout.splitlines():
        path, hexed = line.split("\t")
        out.append((path, bytes.fromhex(hexed)))
    return out


def split_ok(literal):
    buf = b"a;" + literal + b";(x;y);z"
    got = [ib for _, _, ib in sw.InfoBytesIter(buf, None, None, None, None)]
    return got == [b"a", literal, b"(x;y)", b"z"], got


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--limit", type=int, default=0)
    parser.add_argument("--show", type=int, default=10)
    parser.add_argument("--lib", default=STDLIB)
    parser.add_argument("--lib27")
    parser.add_argument("--no-py27", action="store_true")
    args = parser.parse_args(argv)
    bad = []
    n312 = 0
    for path in library_files(args.lib, args.limit):
        for lit in literals_312(path):
            n312 += 1
            ok, got = split_ok(lit)
            if not ok:
                bad.append(("3.12", path, lit, got))
    print("3.12: %d literals, %d split otherwise" % (n312, len(bad)))
    if not args.no_py27:
        lits = literals_27(args.lib27, args.limit)
        if lits is None:
            print("2.7: no interpreter")
        else:
            before = len(bad)
            for path, lit in lits:
                ok, got = split_ok(lit)
                if not ok:
                    bad.append(("2.7", path, lit, got))
            prefixes = sorted({lit[:lit.find(lit[-1:])].lower() for _, lit in lits if lit[:1] not in b"'\""})
            print("2.7: %d literals (prefixes %s), %d split otherwise" % (
                len(lits), ", ".join(p.decode() for p in prefixes), len(bad) - before))
    # prefix runs the tokenizer does not take end with a defined split
    for lit in (b"sub'x'", b"Bub'x'", b"rr'x'", b"fb'x'", b"bu'x'"):
        got = [ib for _, _, ib in sw.InfoBytesIter(b"a;" + lit + b";(x;y);z", None, None, None, None)]
        print("  %-8s -> %s" % (lit.decode(), b" | ".join(got).decode()))
    for version, path, lit, got in bad[:args.show]:
        print("  %s %s: %r -> %r" % (version, os.path.relpath(path, args.lib), lit[:80], got))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
