"""Compares our tokenizer with CPython's own, over real files.

Split mode (f-strings taken apart) is compared with the running interpreter's
``tokenize`` (3.12); unsplit mode (an f-string is one STRING) with 3.8's
``tokenize``, run as a child process. Both token streams are brought to one
form by the rules in EXPECTED_DIFFERENCES, each a difference that our
tokenizer has on purpose; whatever differs after that is reported as a bug.

    python3.12 tools/check/tokcheck.py [--mode split|unsplit|both] [--sample N] [--lib DIR] [FILE ...]

Without files it checks every .py file of the running interpreter's standard
library, or of the directories given with --lib. Exit status 1 when an unexplained difference was found.
"""

import argparse
import io
import json
import os
import random
import subprocess
import sys
import sysconfig
import tokenize

from refchildren import add_lib_option, lib_files, library_files

# Each rule: (name, reason). The normalising code below names the rule it applies.
EXPECTED_DIFFERENCES = {
    "no-layout-tokens": "the tokenizer does not track indentation: it never produces INDENT, DEDENT, ENDMARKER "
                        "or ENCODING",
    "every-line-end-is-newline": "every line end is a NEWLINE token; there is no NL kind",
    "comment-takes-its-line-end": "a COMMENT runs up to and including its line end, and no NEWLINE follows it",
    "backslash-continuation": "a backslash before a line end is a BACKSLASH token followed by the NEWLINE",
    "no-synthetic-newline": "no NEWLINE is made up at the end of a text that does not end with one",
    "operators-have-exact-ids": "each operator has its own token number; tokenize reports OP with an exact type",
    "at-equal-is-op": "\"@=\" is one token with the generic operator number, the numbering having none of its own",
    "fstring-middle-is-raw": "literal text of an f-string is one FSTRING_MIDDLE with its doubled braces as written; "
                             "tokenize unescapes them, splits the text there and makes empty middles",
    "python2-long-suffix": "Python 2's long suffix stays part of the number (10L), as the 2.7 grammar needs; "
                           "a Python 3 tokenizer splits it off as a NAME",
    "non-letter-is-error": "a character from 0x80 up that is no letter is an ERRORTOKEN; the reference tokenizer "
                           "leaves such names to its parser to refuse",
    "stray-character-is-error": "the dollar sign and the question mark outside strings are ERRORTOKENs; tokenize "
                                "reports them as OP",
    "python2-not-equal": "\"<>\" is a second text for NOTEQUAL, as Python 2 wrote it; a Python 3 tokenizer has no "
                         "operator of that text",
    "python2-backquote": "the backquote of Python 2's repr syntax is a BACKQUOTE token; a Python 3 tokenizer has no "
                         "operator of that text",
    "nested-quotes-in-fields": "a replacement field may hold quotes of its f-string's own kind, as Python 3.12 allows; "
                               "3.8's tokenizer ends the f-string at the first such quote (the rest of that file is "
                               "not compared)",
    "reference-cannot-read": "the reference tokenizer refuses the file (newer syntax, or deliberately bad source)",
}

REF_38_DUMPER = r"""
import io, json, sys, tokenize
for line in sys.stdin:
    path = line.rstrip("\n")
    try:
        with open(path, "rb") as f:
            enc, _ = tokenize.detect_encoding(f.readline)
        with open(path, encoding=enc, newline="") as f:
            text = f.read()
        toks = [(tokenize.tok_name[t.exact_type], t.string, t.start, t.end)
                for t in tokenize.generate_tokens(io.StringIO(text).readline)]
        if any(t[0] == "ERRORTOKEN" for t in toks):
            raise SyntaxError("error token")
        out = {"tokens": toks}
    except Exception as e:
        out = {"error": "%s: %s" % (type(e).__name__, e)}
    sys.stdout.write(json.dumps(out) + "\n")
    sys.stdout.flush()
"""


def read_source(path):
    with open(path, "rb") as f:
        encoding, _ = tokenize.detect_encoding(f.readline)
    with open(path, encoding=encoding, newline="") as f:
        return f.read()


def line_starts(text):
    starts = [0, 0]  # rows count from 1
    for i, ch in enumerate(text):
        if ch == "\n":
            starts.append(i + 1)
    return starts


def reference_tokens(raw, text, counts):
    """CPython's tokens as (name, start, end, text), normalised."""
    starts = line_starts(text)

    def offset(pos):
        row, col = pos
        return starts[row] + col if row < len(starts) else len(text)

    out = []
    for name, string, start, end in raw:
        if name in ("INDENT", "DEDENT", "ENDMARKER", "ENCODING"):
            counts["no-layout-tokens"] += 1
            continue
        s, e = offset(start), offset(end)
        if name in ("NL", "NEWLINE"):
            if not string:
                counts["no-synthetic-newline"] += 1
                continue
            if name == "NL":
                counts["every-line-end-is-newline"] += 1
            if out and out[-1][0] == "COMMENT" and out[-1][2] == s and not out[-1][3].endswith(("\n", "\r")):
                counts["comment-takes-its-line-end"] += 1
                out[-1] = ("COMMENT", out[-1][1], e, out[-1][3] + string)
                continue
            name = "NEWLINE"
        if name == "NAME" and string in ("L", "l") and out and out[-1][0] == "NUMBER" and out[-1][2] == s:
            counts["python2-long-suffix"] += 1
            out[-1] = ("NUMBER", out[-1][1], e, out[-1][3] + string)
            continue
        if name == "OP" and string == "<>":
            counts["python2-not-equal"] += 1
            name = "NOTEQUAL"
        if name == "OP" and string == "`":
            counts["python2-backquote"] += 1
            name = "BACKQUOTE"
        if name == "ATEQUAL":
            counts["at-equal-is-op"] += 1
            name = "OP"
        out.append((name, s, e, string))
    return out


def our_tokens(text, split, counts):
    """Our tokens as (name, start, end, text), normalised."""
    from pysource import _quickbits as qb
    names = {v: k[len("kTokenId_"):] for k, v in vars(qb).items() if k.startswith("kTokenId_")}
    starts, types = [], []
    texts = qb.Tokenize(text, starts, types, split)
    out = []
    for s, t, string in zip(starts, types, texts):
        name = names[t]
        if name == "NEWLINE" and out and out[-1][0] == "BACKSLASH" and out[-1][2] == s:
            counts["backslash-continuation"] += 1
            out.pop()
            continue
        out.append((name, s, s + len(string), string))
    return out


def merge_middles(tokens, unescape, counts):
    """Consecutive FSTRING_MIDDLE tokens become one, compared by start and text."""
    out = []
    for name, s, e, string in tokens:
        if name == "FSTRING_MIDDLE":
            if unescape:
                string = string.replace("{{", "{").replace("}}", "}")
            if out and out[-1][0] == "FSTRING_MIDDLE":
                counts["fstring-middle-is-raw"] += 1
                out[-1] = ("FSTRING_MIDDLE", out[-1][1], None, out[-1][3] + string)
                continue
            if not string:
                counts["fstring-middle-is-raw"] += 1
                continue
            out.append(("FSTRING_MIDDLE", s, None, string))
        else:
            out.append((name, s, e, string))
    return out


def compare(path, ours, theirs, counts):
    """The first unexplained difference, or None. Tokens match by kind, start
    and text (the reference's end columns are unreliable on lines with
    characters outside ASCII)."""
    for i in range(max(len(ours), len(theirs))):
        a = ours[i] if i < len(ours) else None
        b = theirs[i] if i < len(theirs) else None
        if a and b and (a[0], a[1], a[3]) == (b[0], b[1], b[3]):
            continue
        if a and b and a[0] == "ERRORTOKEN" and b[0] == "NAME" and a[1] == b[1] and ord(a[3][0]) >= 0x80:
            counts["non-letter-is-error"] += 1
            return None
        if (a and b and a[0] == b[0] == "STRING" and a[1] == b[1] and a[3].startswith(b[3])
                and "f" in b[3][:3].lower()):
            counts["nested-quotes-in-fields"] += 1
            return None
        return {"file": path, "index": i, "ours": a, "reference": b,
                "context": [t[3] for t in ours[max(0, i - 4):i]]}
    return None


def check_split(paths, counts, report):
    for path in paths:
        try:
            text = read_source(path)
            raw = [(tokenize.tok_name[t.exact_type], t.string, t.start, t.end)
                   for t in tokenize.generate_tokens(io.StringIO(text).readline)]
            if any(t[0] == "ERRORTOKEN" for t in raw):
                raise SyntaxError("error token")
        except Exception:
            counts["reference-cannot-read"] += 1
            continue
        theirs = merge_middles(reference_tokens(raw, text, counts), False, counts)
        ours = merge_middles(our_tokens(text, True, counts), True, counts)
        diff = compare(path, ours, theirs, counts)
        if diff:
            report.append(diff)


def check_unsplit(paths, counts, report, python38):
    proc = subprocess.Popen([python38, "-c", REF_38_DUMPER], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                            universal_newlines=True, bufsize=1)
    try:
        for path in paths:
            proc.stdin.write(path + "\n")
            proc.stdin.flush()
            result = json.loads(proc.stdout.readline())
            if "error" in result:
                counts["reference-cannot-read"] += 1
                continue
            try:
                text = read_source(path)
            except (SyntaxError, UnicodeDecodeError):
                counts["reference-cannot-read"] += 1
                continue
            raw = [(n, s, tuple(a), tuple(b)) for n, s, a, b in result["tokens"]]
            theirs = reference_tokens(raw, text, counts)
            ours = our_tokens(text, False, counts)
            diff = compare(path, ours, theirs, counts)
            if diff:
                report.append(diff)
    finally:
        proc.stdin.close()
        proc.wait()


def stdlib_files():
    return library_files(sysconfig.get_paths()["stdlib"])


def line_count(paths):
    total = 0
    for path in paths:
        try:
            with open(path, "rb") as f:
                total += f.read().count(b"\n")
        except OSError:
            pass
    return total


def find_python38():
    try:
        prefix = subprocess.run(["pyenv", "prefix", "3.8.18"], capture_output=True, text=True).stdout.strip()
    except OSError:
        prefix = ""
    exe = os.path.join(prefix, "bin", "python3.8")
    return exe if prefix and os.path.exists(exe) else None


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    parser.add_argument("--mode", choices=("split", "unsplit", "both"), default="both")
    parser.add_argument("--sample", type=int, help="check a random sample of this many files")
    parser.add_argument("--seed", type=int, default=12)
    parser.add_argument("--json", action="store_true", help="print the report as JSON")
    add_lib_option(parser)
    args = parser.parse_args(argv)

    paths = args.files or (lib_files(args.lib) if args.lib else stdlib_files())
    if args.sample and args.sample < len(paths):
        paths = sorted(random.Random(args.seed).sample(paths, args.sample))
    results = {}
    for mode in (("split", "unsplit") if args.mode == "both" else (args.mode,)):
        counts = dict.fromkeys(EXPECTED_DIFFERENCES, 0)
        report = []
        if mode == "split":
            check_split(paths, counts, report)
        else:
            python38 = find_python38()
            if not python38:
                print("unsplit mode needs pyenv's 3.8.18", file=sys.stderr)
                return 2
            check_unsplit(paths, counts, report, python38)
        results[mode] = {"files": len(paths), "lines": line_count(paths), "expected": counts, "unexplained": report}

    if args.json:
        print(json.dumps(results, indent=1, default=str))
    else:
        for mode, r in results.items():
            print("%s mode: %d files (%d lines), %d with unexplained differences" % (
                mode, r["files"], r["lines"], len(r["unexplained"])))
            for rule, n in r["expected"].items():
                if n:
                    print("  expected %-28s %8d  (%s)" % (rule, n, EXPECTED_DIFFERENCES[rule]))
            for d in r["unexplained"]:
                print("  UNEXPLAINED %s token %d: ours %r, reference %r, after %r" % (
                    d["file"], d["index"], d["ours"], d["reference"], d["context"]))
    return 1 if any(r["unexplained"] for r in results.values()) else 0


if __name__ == "__main__":
    sys.exit(main())
