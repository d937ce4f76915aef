"""Checks a grammar file against the parser of the interpreter it describes.

    grammarcheck.py --version 3.8|2.7 [--sample N] [--files PATH ...] [--grammar FILE]

A child process of that interpreter (pyenv's 3.8 or 2.7, which still have the
`parser` module) tokenizes each file of its standard library with its own
`tokenize` and parses it with `parser.suite`, the file as it is and a copy
with one token cut out (tools/check/grammarcheck_child.py). Here the tokens go to
pysource.optpgen through its Python API, with the tables the parser driver
uses (token names from pysource._quickbits, operators from optpgen.opmap),
and the two results are compared: accepted or rejected alike, and for
accepted text the same tree after single-child promotion (symbols by name,
leaves by text, NEWLINE/INDENT/DEDENT/ENDMARKER leaves by kind).

Expected differences, each counted under its reason:
  print_function   2.7 only: after `from __future__ import print_function` the
                   interpreter's parser takes `print` as a name. Verified per
                   file: with every `print` fed as a plain name the engine
                   agrees with the reference.
  tokenize         the child's `tokenize` refuses a text that the interpreter's
                   own tokenizer takes, or makes an ERRORTOKEN of what that
                   tokenizer takes as part of a name (3.8: the tokenize module's
                   names are narrower); the engine gets no tokens of the grammar
                   to compare.
  encoding         the interpreter's tokenizer refuses the declared encoding
                   before its grammar sees the text.

Prints one report; exits 1 when an unexpected difference was found.
"""

import json
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from enginefeed import Tables, grammar_arguments, grammar_file, sampled  # noqa: E402
from refchildren import pyenv_exe, stdlib_files  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "grammarcheck_child.py")
INTERPRETERS = {"3.8": "3.8.18", "2.7": "2.7.18"}
LAYOUT = ("NEWLINE", "INDENT", "DEDENT", "ENDMARKER")


def interpreter(version):
    return pyenv_exe(INTERPRETERS[version])


class Engine(Tables):
    """pysource.optpgen with the parser driver's tables, building plain
    promoted trees."""

    def __init__(self, grammar_path):
        super().__init__(grammar_path)
        symbols = self.grammar.number2symbol
        names = self.names

        class TreeConverter(self.optpgen.NodeConverter):
            def convert(self, type, value, context, children):
                if children is None:
                    return [names.get(type, str(type)), value]
                return [symbols[type]] + children

        self.parser = self.optpgen.CreateParser(self.grammar, TreeConverter(), promotesinglechild=True)

    def parse(self, tokens, rename=None):
        """(tree, None) when the engine accepts the tokens, (None, error) when not."""
        p = self.parser
        p.StartParse(self.file_input)
        done = 0
        try:
            for type_, text, i in self.feed(tokens, rename):
                done = p.addtoken(type_, text, i)
        except self.optpgen.ParseError as e:
            return None, "%s at token %s" % (e.msg, e.context)
        if done != 1:
            return None, "unfinished at the end of the tokens"
        return p.GetParseResult(), None


def first_difference(ours, theirs, path="root"):
    """Where two promoted trees differ (None when they do not)."""
    leaves = [len(n) == 2 and not isinstance(n[1], list) for n in (ours, theirs)]
    if leaves[0] and leaves[1]:
        if ours[0] in LAYOUT or theirs[0] in LAYOUT:
            same = ours[0] == theirs[0]
        else:
            same = ours[1] == theirs[1]
        return None if same else "%s: %s %r here, %s %r in the reference" % (path, ours[0], ours[1], theirs[0], theirs[1])
    if ours[0] != theirs[0]:
        return "%s: %s here, %s in the reference" % (path, ours[0], theirs[0])
    if leaves[0] != leaves[1] or len(ours) != len(theirs):
        return "%s (%s): %d children here, %d in the reference" % (path, ours[0], len(ours) - 1, len(theirs) - 1)
    for i in range(1, len(ours)):
        d = first_difference(ours[i], theirs[i], "%s/%s[%d]" % (path, ours[0], i - 1))
        if d:
            return d
    return None


def compare(engine, rec, renamed=False):
    """None when the engine and the reference agree, else what differs."""
    rename = {"print": "__print__"} if renamed else None
    ours, error = engine.parse(rec["tokens"], rename)
    theirs = rec["tree"]
    if ours is None and theirs is None:
        return None
    if ours is None:
        return "accept/reject: the reference accepts; the engine refuses (%s)" % error
    if theirs is None:
        return "accept/reject: the engine accepts; the reference refuses (%s)" % rec["parse_error"]
    if renamed:
        ours = json.loads(json.dumps(ours).replace('"__print__"', '"print"'))
    d = first_difference(ours, theirs)
    return "shape: " + d if d else None


def run(version, files, grammar_path, out):
    exe = interpreter(version)
    engine = Engine(grammar_path)
    counts = {"files": 0, "variants": 0, "accepted": 0, "rejected": 0, "unreadable": 0}
    unreadable = []
    expected = {"print_function": 0, "tokenize": 0, "encoding": 0}
    unexpected = []
    child = subprocess.Popen([exe, CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                             encoding="utf-8")
    feeder_input = "".join(f + "\n" for f in files)
    import threading
    feeder = threading.Thread(target=lambda: (child.stdin.write(feeder_input), child.stdin.close()))
    feeder.start()
    for line in child.stdout:
        rec = json.loads(line)
        if rec["variant"] == "unreadable":
            counts["unreadable"] += 1
            unreadable.append("%s (%s)" % (os.path.relpath(rec["file"], os.path.dirname(files[0])) if files else rec["file"],
                                           rec["error"]))
            continue
        counts["variants"] += 1
        if rec["variant"] == "file":
            counts["files"] += 1
        where = "%s (%s)" % (rec["file"], rec["variant"])
        if rec["tokens"] is None:
            if rec["tree"] is not None:
                expected["tokenize"] += 1
            else:
                counts["rejected"] += 1
            continue
        diff = compare(engine, rec)
        if diff and rec["tree"] is not None and any(kind == "ERRORTOKEN" for kind, _ in rec["tokens"]):
            expected["tokenize"] += 1
            continue
        if diff and rec["tree"] is None and "unknown encoding" in rec["parse_error"]:
            expected["encoding"] += 1
            continue
        if diff is None:
            counts["accepted" if rec["tree"] is not None else "rejected"] += 1
            continue
        if version == "2.7" and rec.get("print_function") and compare(engine, rec, renamed=True) is None:
            expected["print_function"] += 1
            continue
        unexpected.append("%s: %s" % (where, diff))
    feeder.join()
    if child.wait() != 0:
        unexpected.append("the reference child failed with status %d" % child.returncode)

    out.write("grammar %s against the parser of Python %s (%s)\n" % (os.path.basename(grammar_path), version, exe))
    out.write("  %(files)d files, %(variants)d texts (each file and a copy with one token cut out)\n" % counts)
    out.write("  agree: %(accepted)d accepted with the same tree, %(rejected)d rejected by both\n" % counts)
    if counts["unreadable"]:
        out.write("  unreadable by the reference's own tokenize (skipped): %d\n" % counts["unreadable"])
        for u in unreadable:
            out.write("    " + u + "\n")
    for reason, n in expected.items():
        if n:
            out.write("  expected differences, %s: %d\n" % (reason, n))
    accept = sum(1 for u in unexpected if "accept/reject" in u)
    shape = sum(1 for u in unexpected if ": shape: " in u)
    out.write("  unexpected differences: %d accept/reject, %d shape, %d other\n"
              % (accept, shape, len(unexpected) - accept - shape))
    for u in unexpected[:50]:
        out.write("    " + u + "\n")
    return 1 if unexpected else 0


def main(argv=None):
    args = grammar_arguments(__doc__, INTERPRETERS, "check this many standard library files, chosen by a fixed seed",
                             "check these files instead of the standard library").parse_args(argv)
    files = args.files or sampled(stdlib_files(interpreter(args.version)), args.sample)
    return run(args.version, files, grammar_file(args), sys.stdout)


if __name__ == "__main__":
    sys.exit(main())
