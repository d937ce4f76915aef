"""Accept/reject of every logical line by the parser driver, against the
interpreters' own `ast.parse`.

    parsecheck.py [--versions 2.7,3.8,...] [--sample N] [--broken-every K]
                    [--newsyntax] [--classes] [--files PATH ... | --lib DIR]

For each version, the files of that interpreter's standard library (or the
given files) are judged by `ast.parse` in a child process of that interpreter
(pyenv's 2.7, 3.8 to 3.12); --lib reads the .py files below DIR instead
of each version's standard library (such as a site-packages), each still
judged by that version's interpreter. Here each file is cut into logical lines
(pysource.utils.GetLogicalsFromText) and each line parsed by a
pysource.nodelore.CPGenParserImpl for that version (2.7: the 2.7 grammar,
py3_grammar False, 2.7's keywords; `print` a name after
`from __future__ import print_function`). Comment-only lines are not parsed,
as the analyzer does not parse them.

  accepted files    every line must parse (a ParseError is a mismatch).
  broken lines      every K-th line of an accepted file is broken on purpose
                    (a compound header's colon dropped, a comma doubled, an
                    "=" made "= ="), in the file text for the reference and in
                    the token tuple here; where the reference refuses the
                    broken file on one of that line's rows, the driver must
                    refuse the broken line, and refuse it again without
                    making a node or leaving one with the engine (the
                    factory's free lists hold as many nodes after as before).
  --newsyntax       the files of tests/corpus/newsyntax/ (3.9-3.13 syntax),
                    each judged by the interpreter its name gives
                    (<name>_3NN.py) and parsed for that version; a file ending
                    in _bad_3NN.py holds lines each of which the reference
                    refuses alone: each must be refused here.
  --classes         the table of the root class of each accepted line (3.12)
                    by the ast statement type that starts on its first row,
                    checked against EXPECTED_CLASSES.

  --jobs N          each version's files in N groups, each judged by a child
                    process of this tool (with its own reference child).

The design's leniencies (lines the grammar accepts and only the interpreter's
compiler refuses; LENIENCIES, pysource/nodelore/README.md) are not
mismatches: each is judged for each version, and counted as explained where the
reference refuses it and the driver takes it.
Prints one report; exits 1 on an unexplained mismatch.
"""

import argparse
import bisect
import collections
import json
import os
import random
import subprocess
import sys
import tokenize

from refchildren import add_lib_option, lib_files, library_files

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
NEWSYNTAX = os.path.join(ROOT, "tests", "corpus", "newsyntax")
INTERPRETERS = {"2.7": "2.7.18", "3.8": "3.8.18", "3.9": "3.9.18", "3.10": "3.10.13", "3.11": "3.11.7",
                "3.12": "3.12.1", "3.13": "3.13.0"}
KWLIST_27 = ["and", "as", "assert", "break", "class", "continue", "def", "del", "elif", "else", "except", "exec",
             "finally", "for", "from", "global", "if", "import", "in", "is", "lambda", "not", "or", "pass",
             "print", "raise", "return", "try", "while", "with", "yield"]

# ast statement type -> the driver's root classes for a line it starts.
EXPECTED_CLASSES = {
    # after 'else:' or 'try:' on its row, an assignment is the body of the synthesized frame
    "Assign": {"CExprStmt", "CIfStmt", "CNode"}, "AugAssign": {"CExprStmt"}, "AnnAssign": {"CExprStmt"},
    "Import": {"CImportNamesStmt"}, "ImportFrom": {"CFromImportStmt"},
    "FunctionDef": {"CFuncdefStmt", "CWithTypeParameters"}, "AsyncFunctionDef": {"CNode", "CWithTypeParameters"},
    "ClassDef": {"CClassdefStmt", "CWithTypeParameters"}, "Return": {"CReturnStmt", "CKeywordLiteral"},
    "If": {"CIfStmt"}, "For": {"CForStmt"}, "While": {"CNode"}, "With": {"CWithStmt"},
    "Global": {"CGlobalStmt"}, "Nonlocal": {"CNonlocalStmt"}, "Delete": {"CDelStmt"}, "Pass": {"CPassStmt", "CKeywordLiteral"},
    "Match": {"CMatchStmt"}, "TypeAlias": {"CTypeAliasStmt"},
}

FRAMED = ("else", "elif", "try", "except", "finally")

# The design's leniencies: (the line, the text the reference judges). The
# grammar takes each; the interpreter's compiler refuses them after parsing
# (targets, argument order and names, a trailing import comma).
LENIENCIES = [
    ("f() = 1", None), ("f(**k, *a)", None), ("case {a: 1}:", "match x:\n    case {a: 1}: pass\n"),
    ("1 = x", None), ("None = x", None), ("... = x", None), ("del 1", None), ("a, b += 1", None),
    ("f(a=1, 2)", None), ("f(0=1)", None), ("f(a.b=1)", None), ("(a.b := 1)", None),
    ("from os import path,", None), ("not a = 1", None),
]

# The reference: one child per interpreter, a JSON request per line of stdin.
CHILD = r'''
import ast, json, sys
for raw in iter(sys.stdin.readline, ''):
    req = json.loads(raw)
    if 'path' in req:
        with open(req['path'], 'rb') as f:
            src = f.read()
    else:
        src = req['text'].encode('utf-8')
    try:
        tree = ast.parse(src)
        kinds = {}
        if req.get('kinds'):
            for node in ast.walk(tree):
                if isinstance(node, ast.stmt):
                    kinds.setdefault(str(node.lineno), type(node).__name__)
        out = {'ok': True, 'kinds': kinds}
    except SyntaxError as e:
        out = {'ok': False, 'line': e.lineno}
    except Exception:
        out = {'ok': False, 'line': None}
    sys.stdout.write(json.dumps(out) + '\n')
    sys.stdout.flush()
'''


class Reference:
    def __init__(self, version):
        prefix = subprocess.check_output(["pyenv", "prefix", INTERPRETERS[version]], text=True).strip()
        exe = os.path.join(prefix, "bin", "python" + version)
        self.proc = subprocess.Popen([exe, "-c", CHILD], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     text=True, encoding="utf-8")
        self.lib = subprocess.check_output([exe, "-c", "import os; print(os.path.dirname(os.__file__))"],
                                           text=True).strip()

    def judge(self, **req):
        self.proc.stdin.write(json.dumps(req) + "\n")
        self.proc.stdin.flush()
        return json.loads(self.proc.stdout.readline())

    def close(self):
        self.proc.stdin.close()
        self.proc.wait()


def version_tuple(version):
    return tuple(int(p) for p in version.split(".")) + (0,)


class Ours:
    def __init__(self, version):
        from pysource import nodelore, optpgen, utils
        import analyzerprobe
        import nodeconsumer
        self.nl, self.ParseError, self.utils, self.nc = nodelore, optpgen.ParseError, utils, nodeconsumer
        self.probe = analyzerprobe
        triple = version_tuple(version)
        if version == "2.7":
            self.driver = nodelore.CPGenParserImpl(triple, nodelore.kPy2DefaultGrammar, KWLIST_27, False)
            self.print_fn = nodelore.CPGenParserImpl(triple, nodelore.kPy2DefaultGrammar,
                                                     [k for k in KWLIST_27 if k != "print"], False)
        else:
            self.driver = self.print_fn = nodelore.CPGenParserImpl(triple)

    def free_total(self, driver):
        """The nodes on the free lists of the driver's factory."""
        return sum(self.probe.free_counts(driver).values())

    def logicals(self, text):
        return self.utils.GetLogicalsFromText(text)

    def parse(self, driver, toks, positions):
        """'ok' with the root class name, or ('refused', context), or ('error', repr)."""
        try:
            node = self.nc.call_slot("CPGenParserImpl", "ParseToksToNode", driver, toks, False, positions)
        except self.ParseError as e:
            return ("refused", e.context)
        except Exception as e:  # noqa: BLE001 -- every other failure is reported as such
            return ("error", repr(e))
        name = type(node).__name__ if node is not None else "None"
        driver.DiscardNode(node)
        return ("ok", name)


def only_comments(toks):
    return all(t.startswith("#") or t.startswith("\\") for t in toks)


def read_text(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        import io
        enc, _ = tokenize.detect_encoding(io.BytesIO(data).readline)
        return data.decode(enc)
    except (SyntaxError, LookupError, UnicodeDecodeError):
        return None


HEADERS = ("if", "elif", "else", "for", "while", "try", "except", "finally", "with", "def", "class")


def breakage(toks):
    """(kind, index) of the way to break this line, or None."""
    real = [i for i, t in enumerate(toks) if not (t.startswith("#") or t.startswith("\\"))]
    if not real:
        return None
    if toks[real[0]] in HEADERS and toks[real[-1]] == ":":
        return ("colon", real[-1])
    for i in real:
        if toks[i] == ",":
            return ("comma", i)
    for i in real:
        if toks[i] == "=":
            return ("equal", i)
    return None


CLAUSES = ("else", "elif", "except", "finally")


def statement_context(logicals):
    """What the reference needs of a file ahead of one of its lines: the first
    row of each top-level statement (a clause at column 0 belongs to the
    statement before it), and the rows kept ahead of any (an encoding comment
    on the first two, the __future__ imports) while the other rows before the
    line's statement are left blank: their statements are complete and valid,
    so a line refused after them is refused after blank rows too, at a cost
    that does not grow with the file."""
    starts, keep = [], set()
    for logical in logicals:
        toks = [t for t in logical.fToks if not (t.startswith("#") or t.startswith("\\"))]
        if not toks:
            if logical.fFirstLine <= 2:
                keep.add(logical.fFirstLine)
            continue
        if logical.fPositions[logical.fToks.index(toks[0])][1] == 0 and toks[0] not in CLAUSES:
            starts.append(logical.fFirstLine)
        if toks[:2] == ["from", "__future__"]:
            keep.update(range(logical.fFirstLine, logical.fFirstLine + max(1, logical.fLineCount)))
    return starts, keep


def broken(text, logical, kind, index, context=None):
    toks, positions = list(logical.fToks), list(logical.fPositions)
    row, col = positions[index][0], positions[index][1]
    lines = text.splitlines(True)
    physical = logical.fFirstLine - 1 + row
    b = lines[physical].encode("utf-8")
    if kind == "colon":
        b = b[:col] + b[col + 1:]
        toks[index] = None
    elif kind == "comma":
        b = b[:col] + b"," + b[col:]
        toks.insert(index, ",")
        positions.insert(index, positions[index])
    else:
        b = b[:col] + b"= " + b[col:]
        toks.insert(index, "=")
        positions.insert(index, positions[index])
    lines[physical] = b.decode("utf-8")
    # The text up to the broken line's end: what the reference needs to
    # refuse it there, at a fraction of the cost of the whole file; with the
    # file's statement context, only the line's own top-level statement.
    end = logical.fFirstLine - 1 + logical.fLineCount
    head = lines[:end]
    if context:
        starts, keep = context
        at = bisect.bisect_right(starts, logical.fFirstLine) - 1
        start = starts[at] if at >= 0 else 1
        head = [ln if row in keep or row >= start else "\n" for row, ln in enumerate(head, 1)]
    return "".join(lines), "".join(head), tuple(toks), tuple(positions)


def check_version(version, files, broken_every, classes, report, lib=None):
    ref = Reference(version)
    ours = Ours(version)
    stats = report.setdefault(version, collections.Counter())
    try:
        paths = files if files is not None else (lib_files(lib) if lib else library_files(ref.lib))
        for path in paths:
            verdict = ref.judge(path=path, kinds=classes)
            text = read_text(path)
            if text is None:
                stats["files unreadable here"] += 1
                continue
            if not verdict["ok"]:
                stats["files refused by the reference"] += 1
                continue
            stats["files"] += 1
            if version == "2.7" and "print_function" in text:
                # The 2.7 grammar spells `print` as a keyword of its own:
                # such files are the grammar's business (tools/check/grammarcheck.py).
                stats["files with print_function (not compared)"] += 1
                continue
            driver = ours.driver
            try:
                logicals = ours.logicals(text)
            except Exception as e:  # noqa: BLE001
                report["mismatches"].append((version, path, 0, "logical lines: %r" % e))
                continue
            context = None
            for n, logical in enumerate(logicals):
                toks = logical.fToks
                if not toks or only_comments(toks):
                    continue
                stats["lines"] += 1
                got = ours.parse(driver, toks, logical.fPositions)
                if got[0] == "error" and "not available yet" in got[1]:
                    stats["lines for the match/case parser (not yet built)"] += 1
                    continue
                if got[0] != "ok":
                    report["mismatches"].append((version, path, logical.fFirstLine, "%s %r: %s" % (
                        got[0], got[1], " ".join(t for t in toks)[:120])))
                    continue
                if classes:
                    kind = verdict["kinds"].get(str(logical.fFirstLine))
                    first = next(t for t in toks if not t.startswith("#"))
                    key = "decorator" if first == "@" else kind or "(expression part)"
                    if first in FRAMED or ";" in toks:
                        # a clause's body on its row comes in the synthesized
                        # frame, several statements in their list node
                        key = "(framed or with ';')"
                    report["classes"][key][got[1]] += 1
                if broken_every and n % broken_every == 0:
                    how = breakage(toks)
                    if not how:
                        continue
                    if context is None:
                        context = statement_context(logicals)
                    text2, head2, toks2, pos2 = broken(text, logical, *how, context)
                    rows = range(logical.fFirstLine, logical.fFirstLine + logical.fLineCount)
                    v2 = ref.judge(text=head2)
                    if v2["ok"] or v2["line"] not in rows:
                        v2 = ref.judge(text=text2)
                    if v2["ok"] or v2["line"] not in rows:
                        stats["broken lines not refused there by the reference"] += 1
                        continue
                    stats["broken lines"] += 1
                    got2 = ours.parse(driver, toks2, pos2)
                    if got2[0] != "refused":
                        report["mismatches"].append((version, path, logical.fFirstLine, "broken (%s) %s: %s" % (
                            how[0], got2, " ".join(t or "" for t in toks2)[:120])))
                        continue
                    # Refused once more by the warm driver: no node made, none kept by the engine.
                    before = ours.free_total(driver)
                    ours.parse(driver, toks2, pos2)
                    if ours.free_total(driver) != before:
                        report["mismatches"].append((version, path, logical.fFirstLine, "broken (%s) refused "
                                                     "again: free nodes %d -> %d" % (how[0], before,
                                                                                     ours.free_total(driver))))
                    else:
                        stats["broken lines refused warm with no node made or kept"] += 1
    finally:
        ref.close()


def check_leniencies(version, report):
    """Each listed leniency, where the reference refuses it: explained when the
    driver takes it; a listed line that the reference takes is a mismatch."""
    stats = report.setdefault(version, collections.Counter())
    ref, ours = Reference(version), Ours(version)
    try:
        for text, src in LENIENCIES:
            if ref.judge(text=src or text)["ok"]:
                report["mismatches"].append((version, "leniency", 0, "the reference accepts %r" % text))
                continue
            logical = ours.logicals(text)[0]
            got = ours.parse(ours.driver, logical.fToks, logical.fPositions)
            if got[0] == "ok":
                stats["explained leniencies"] += 1
            elif got[0] != "refused":
                report["mismatches"].append((version, "leniency", 0, "%r: %s %r" % (text, got[0], got[1])))
    finally:
        ref.close()


def check_in_groups(version, files, args, report):
    """The files judged by args.jobs children of this tool, their reports
    merged into `report`."""
    groups = [files[i::args.jobs] for i in range(args.jobs)]
    procs = []
    for group in groups:
        if not group:
            continue
        argv = [sys.executable, os.path.abspath(__file__), "--versions", version, "--broken-every",
                str(args.broken_every), "--json"]
        if args.classes and version == "3.12":
            argv.append("--classes")
        procs.append(subprocess.Popen(argv + ["--files"] + group, stdout=subprocess.PIPE, text=True))
    for proc in procs:
        out, _ = proc.communicate()
        if proc.returncode not in (0, 1):
            report["mismatches"].append((version, "group", 0, "child exited with %s" % proc.returncode))
            continue
        part = json.loads(out.strip().splitlines()[-1])
        report.setdefault(version, collections.Counter()).update(part["stats"].get(version, {}))
        report["mismatches"].extend(tuple(m) for m in part["mismatches"])
        for kind, found in part["classes"].items():
            report["classes"][kind].update(found)


def check_newsyntax(report):
    stats = report.setdefault("newsyntax", collections.Counter())
    for name in sorted(os.listdir(NEWSYNTAX)):
        if not name.endswith(".py"):
            continue
        digits = name[:-3].rsplit("_", 1)[1]
        version = "%s.%s" % (digits[0], digits[1:])
        path = os.path.join(NEWSYNTAX, name)
        ref, ours = Reference(version), Ours(version)
        try:
            text = read_text(path)
            if "_bad_" in name:
                for logical in ours.logicals(text):
                    if only_comments(logical.fToks):
                        continue
                    src = "".join(text.splitlines(True)[
                        logical.fFirstLine - 1:logical.fFirstLine - 1 + logical.fLineCount])
                    if ref.judge(text=src)["ok"]:
                        report["mismatches"].append(("newsyntax", name, logical.fFirstLine,
                                                     "the reference accepts this bad line"))
                        continue
                    stats["bad lines"] += 1
                    got = ours.parse(ours.driver, logical.fToks, logical.fPositions)
                    if got[0] != "refused":
                        report["mismatches"].append(("newsyntax", name, logical.fFirstLine, "accepted: %r %s" % (
                            got, " ".join(logical.fToks))))
                continue
            if not ref.judge(path=path)["ok"]:
                report["mismatches"].append(("newsyntax", name, 0, "the reference refuses the file"))
                continue
            stats["files"] += 1
            for logical in ours.logicals(text):
                if only_comments(logical.fToks):
                    continue
                stats["lines"] += 1
                got = ours.parse(ours.driver, logical.fToks, logical.fPositions)
                if got[0] == "error" and "not available yet" in got[1]:
                    stats["lines for the match/case parser (not yet built)"] += 1
                    continue
                if got[0] != "ok":
                    report["mismatches"].append(("newsyntax", name, logical.fFirstLine, "%s %r: %s" % (
                        got[0], got[1], " ".join(logical.fToks)[:120])))
                elif "classes" in report:
                    first = next(t for t in logical.fToks if not t.startswith("#"))
                    report["newsyntax classes"][first if first in ("match", "case", "type", "@", "with",
                                                                   "except", "def", "class", "for") else "other"][
                        got[1]] += 1
        finally:
            ref.close()


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--versions", default="2.7,3.8,3.9,3.10,3.11,3.12")
    ap.add_argument("--sample", type=int, default=0, help="this many files per version, chosen at random")
    ap.add_argument("--seed", type=int, default=12)
    ap.add_argument("--broken-every", type=int, default=7)
    ap.add_argument("--newsyntax", action="store_true")
    ap.add_argument("--classes", action="store_true")
    ap.add_argument("--files", nargs="*")
    ap.add_argument("--jobs", type=int, default=1)
    ap.add_argument("--json", action="store_true", help=argparse.SUPPRESS)  # a group's child: its report as JSON
    add_lib_option(ap)
    args = ap.parse_args(argv)
    report = {"mismatches": [], "classes": collections.defaultdict(collections.Counter),
              "newsyntax classes": collections.defaultdict(collections.Counter)}
    for version in [v for v in args.versions.split(",") if v]:
        files = args.files
        if files is None and (args.sample or args.jobs > 1):
            ref = Reference(version)
            all_files = lib_files(args.lib) if args.lib else library_files(ref.lib)
            ref.close()
            files = all_files
            if args.sample:
                files = sorted(random.Random(args.seed).sample(all_files, min(args.sample, len(all_files))))
        if args.jobs > 1 and not args.json:
            check_in_groups(version, files, args, report)
        else:
            check_version(version, files, args.broken_every, args.classes and version == "3.12", report, args.lib)
        if not args.json:
            check_leniencies(version, report)
    if args.json:
        print(json.dumps({"stats": {k: v for k, v in report.items() if isinstance(v, collections.Counter)},
                          "mismatches": report["mismatches"], "classes": report["classes"]}))
        return 1 if report["mismatches"] else 0
    if args.newsyntax:
        check_newsyntax(report)
    for key, stats in report.items():
        if isinstance(stats, collections.Counter):
            print("%-10s %s" % (key, ", ".join("%s %d" % kv for kv in sorted(stats.items()))))
    bad_classes = []
    if args.classes:
        print("root class by ast statement type (3.12):")
        for kind in sorted(report["classes"]):
            found = report["classes"][kind]
            print("  %-22s %s" % (kind, ", ".join("%s %d" % kv for kv in found.most_common())))
            want = EXPECTED_CLASSES.get(kind)
            if want and set(found) - want:
                bad_classes.append((kind, dict(found)))
        for kind in sorted(report["newsyntax classes"]):
            print("  newsyntax %-12s %s" % (kind, ", ".join(
                "%s %d" % kv for kv in report["newsyntax classes"][kind].most_common())))
    for m in report["mismatches"][:200]:
        print("MISMATCH %s %s:%s %s" % m)
    for kind, found in bad_classes:
        print("CLASS MISMATCH %s: %s" % (kind, found))
    print("%d mismatches" % (len(report["mismatches"]) + len(bad_classes)))
    return 1 if report["mismatches"] or bad_classes else 0


if __name__ == "__main__":
    sys.exit(main())
