"""The single-scope name finder against CPython's symtable and ast over real
source, scope by scope.

A reference child (tools/check/findercheck_child.py, run under 3.12 through
tools/check/refchildren.py) reports, for the module and each def and class of a
file, the names symtable marks and what ast says of the scope's own code.
Here each scope's information, as the engine builds it from the same file,
goes through one CSingleScopeNameFinder.Find (plain names), and each check
compares a set of the finder with symtable's (CHECKS, one table):

    defined   fDefinedNames      assigned, imported or parameters, and not
                                 declared global or nonlocal
    used      fNamesUsed         referenced, and the from-__future__ names
    future    fFromFutureNames   ast's ImportFrom(module='__future__') names
    import    the import kinds   is_imported (GetNamesForKinds of the import,
                                 from-import and import-as kinds)
    argument  the argument kind  is_parameter
    global    the global kind    is_declared_global
    nonlocal  the nonlocal kind  is_nonlocal

A difference that follows from what the analysis means to do is counted
under its reason (EXPECTED, listed once each); every other one is
unexplained, and a bug.

Usage: findercheck.py [--lib DIR]... [--jobs N] [--limit N] [--show N] [file ...]
(default: the 3.12 standard library under pyenv's 3.12.1); runs as well
under python -O. Exit status 1 when a check has an unexplained difference.
"""

import argparse
import os
import re
import sys
import time
import unicodedata

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from refchildren import Tally, add_lib_option, child_records, lib_files, pyenv_exe, stdlib_files  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "findercheck_child.py")

# The names every module holds without binding them.
IMPLICIT_MODULE_NAMES = {"__name__", "__file__", "__doc__", "__spec__", "__loader__", "__package__", "__builtins__",
                         "__path__", "__cached__", "__annotations__", "__dict__"}
# A private name as symtable shows it inside a class: mangled to _Class__name.
MANGLED = re.compile(r"_[A-Za-z0-9]\w*?__\w+$")

# The differences the analysis means to have, by reason: the explanation, once.
EXPECTED = {
    "inner scope": "3.12's symtable inlines comprehensions into the enclosing scope and lists a lambda's "
                   "names nowhere else; the analysis keeps their names to the comprehension or lambda "
                   "(within-expression entries), so the enclosing scope neither binds nor uses them",
    "mangled": "symtable shows a class's private names mangled (_C__x), the analysis as written (__x)",
    "global binding": "a def's `global x` with an assignment binds the module's x: the analysis records the "
                      "binding in the module's scope, symtable only the module's own statements; and the "
                      "module's x is declared global for symtable when any def declares it",
    "nonlocal binding": "a def's `nonlocal x` with an assignment: the engine keeps the assignment in the def's "
                        "own entries and the finder's verdict, which gives global and nonlocal entries no say, "
                        "counts it defined there; for symtable the name is the enclosing def's",
    "implicit": "names every module holds (__name__, __file__, ...) that symtable lists once read, and the "
                "__class__ cell symtable adds to a method that calls super()",
    "augmented assignment": "`x += 1` reads x: the analysis records a use, symtable marks the target "
                            "assigned only",
    "del target": "`del x` reads x: the analysis records a use, symtable marks the target assigned only",
    "nfkc": "the analysis keeps an identifier as spelled; symtable holds its NFKC form",
    "string annotation": "a string annotation is read as the expression it holds: its names are uses",
    "def line not walked": "a def line the name walker could not walk (a string annotation that is no "
                           "expression): the scanner's def entry is there, not the binding and the "
                           "parameters that the walker records",
    "type parameters": "a generic def's or class's bounds, annotations and bases, and the value of a `type` "
                       "statement, are read in a scope of their own for symtable; the analysis records those "
                       "uses in the enclosing scope",
    "unevaluated annotation": "a local variable's annotation, or any annotation under `from __future__ import "
                              "annotations`, is never evaluated, so symtable reads nothing in it; the analysis "
                              "reads every annotation as a hint",
    "type comment": "the analysis reads `# type:` comments as hints: their names are uses",
    "nested f-string": "an f-string inside another f-string's field is not walked: its names are not uses",
    "target trailers": "a name read inside an assignment, for or with target (`f(x).a = 1`, `d[k] = v`, "
                       "`with m as os.environ`) is kept in the target's set-trailers entry, not recorded as a use",
    "declared encoding": "a file in another encoding than UTF-8 (its coding declaration): the engine reads "
                         "UTF-8, so the lines it cannot decode give no entries",
    "star import": "the engine records `from m import *` under the name \"*\"; symtable lists no name",
    "conditional": "a binding only under a condition false for the analysed version (`if 0:`, old-version "
                   "branches) is dropped by the info-bytes iterator; the compiler keeps the name bound",
    "redefined": "a def or class that its parent defines more than once (try/except variants): the engine's "
                 "numbering of them need not follow symtable's order, so the two may describe different "
                 "definitions",
    "no information": "the engine gives no scope information for the scope",
}


def finder_sets(sf, si, engine, ctx, loc, scope):
    info = engine.GetScopeInfo(loc, scope, ctx)
    if info is None:
        return None, None
    finder = sf.CSingleScopeNameFinder(engine)
    finder.Find(info, False, ctx)

    def kinds(*names):
        got = finder.GetNamesForKinds(*(getattr(si, n) for n in names))
        return set(got or ())

    return info, {
        "defined": set(finder.fDefinedNames),
        "used": set(finder.fNamesUsed),
        "future": set(finder.fFromFutureNames),
        "import": kinds("kImportKind", "kFromImportKind", "kImportAsNameKind"),
        "argument": kinds("kArgKind"),
        "global": kinds("kGlobalKind"),
        "nonlocal": kinds("kNonlocalKind"),
    }


def reference_sets(rec):
    sym, facts = rec["symbols"], rec["ast"] or {}
    module = rec["scope"] == ""
    exclude = set() if module else set(sym["declared_global"]) | set(sym["nonlocal"])
    return {
        "defined": (set(sym["assigned"]) | set(sym["imported"]) | set(sym["parameter"])) - exclude,
        "used": set(sym["referenced"]) | set(facts.get("future", ())),
        "future": set(facts.get("future", ())),
        "import": set(sym["imported"]),
        "argument": set(sym["parameter"]),
        "global": set(sym["declared_global"]),
        "nonlocal": set(sym["nonlocal"]),
    }


def entries_of(info, name):
    ibytes = info.GetInfoBytes(name, b"") or b""
    return ibytes.encode("utf-8") if isinstance(ibytes, str) else ibytes


def bare_def(ibytes, si):
    """A def or class entry without the assignment the name walker records beside it."""
    kinds = {e[:2] for e in ibytes.split(b";")}
    return bool(kinds & {si.kFunctionPrefix, si.kMethodPrefix, si.kClassPrefix}) and si.kSetPrefix not in kinds


def reason(check, name, ours, rec, info, si, bare_scope=False, file_rec=None):
    """Why `name` is in one side of `check` only (`ours`: on the finder's side), or None."""
    sym, facts = rec["symbols"], rec["ast"] or {}
    file_rec = file_rec or {}
    if ours and check == "used":
        if name in facts.get("local_annotation_reads", ()) or (
                file_rec.get("postponed") and name in facts.get("annotation_reads", ())):
            return "unevaluated annotation"
        if name in file_rec.get("type_comment_names", ()):
            return "type comment"
    module = rec["scope"] == ""
    if rec["scope"] and not name.endswith("__") and (MANGLED.match(name) if not ours else name.startswith("__")):
        return "mangled"
    if not ours and (name in IMPLICIT_MODULE_NAMES if module else name == "__class__"):
        return "implicit"
    if ours and name == "*" and check == "import":
        return "star import"
    if check in ("defined", "used") and name in facts.get("inner_bound", ()) or (
            check == "used" and name in facts.get("inner_read", ())):
        return "inner scope"
    if ours and check == "used" and name in facts.get("aug", ()):
        return "augmented assignment"
    if name in facts.get("deleted", ()) and (ours and check == "used" or not ours and check == "defined"):
        return "del target"
    if ours and check == "used" and name in facts.get("hint_names", ()):
        return "string annotation"
    if ours and check == "used" and name in facts.get("type_param_reads", ()):
        return "type parameters"
    if not ours and check == "used" and name in facts.get("target_reads", ()):
        return "target trailers"
    if not ours and check == "used" and name in facts.get("nested_fstring_reads", ()):
        return "nested f-string"
    if unicodedata.normalize("NFKC", name) != name or any(
            unicodedata.normalize("NFKC", n) == name and n != name for n in facts.get("spelled", ())):
        return "nfkc"
    if (name in facts.get("nested_global", ()) if module else name in sym["declared_global"]) and check != "global" or (
            module and check == "global" and name in facts.get("nested_global", ())):
        return "global binding"
    if name in facts.get("nested_nonlocal", ()) or name in sym["nonlocal"]:
        return "nonlocal binding"
    ibytes = entries_of(info, name)
    if not ours and si.kConditionalPrefix in ibytes:
        return "conditional"
    if not ours and check == "defined" and (bare_def(ibytes, si) or (name in sym["parameter"] and bare_scope)):
        return "def line not walked"
    return None


CHECKS = ("defined", "used", "future", "import", "argument", "global", "nonlocal")


def check_record(rec, engine, ctx, tally, modules, redefined):
    sf, si, location = modules
    loc = location.CreateFromUrl("file://" + rec["file"])
    for scope_rec in rec["scopes"]:
        scope = scope_rec["scope"]
        info, ours = finder_sets(sf, si, engine, ctx, loc, scope)
        if info is None:
            tally.count("scopes", False, "no information", (rec["file"], scope))
            continue
        tally.count("scopes", True)
        theirs = reference_sets(scope_rec)
        again = scope and scope.rsplit("|", 2)[0] in redefined
        encoded = rec.get("encoding", "utf-8") not in ("utf-8", "utf-8-sig")
        bare_scope = False
        if scope:   # the def's own line: is its binding in the parent there?
            parent, _, leaf = scope[:-1].rpartition(".")
            parent_info = engine.GetScopeInfo(loc, parent, ctx)
            if parent_info is not None:
                bare_scope = bare_def(entries_of(parent_info, leaf.split("|")[0]), si)
        for check in CHECKS:
            for name in sorted(ours[check] | theirs[check]):
                mine = name in ours[check]
                if mine == (name in theirs[check]):
                    tally.count(check, True)
                    continue
                why = reason(check, name, mine, scope_rec, info, si, bare_scope, rec)
                if why is None and again:
                    why = "redefined"
                if why is None and encoded:
                    why = "declared encoding"
                example = (shown(rec["file"]), scope, name, "finder only" if mine else "symtable only")
                tally.count(check, False, why, example)
                if why is None:
                    UNEXPLAINED.append((check,) + example)


SHOWN_ROOT = []
UNEXPLAINED = []


def shown(path):
    """A file as the report names it: below the library read."""
    for root in SHOWN_ROOT:
        if path.startswith(root + os.sep):
            return path[len(root) + 1:]
    return path


def redefined_scopes(rec):
    """The scope names (without their index) that one parent defines more than once."""
    seen = {}
    for s in rec["scopes"]:
        if s["scope"]:
            base = s["scope"].rsplit("|", 2)[0]
            seen[base] = seen.get(base, 0) + 1
    return {b for b, n in seen.items() if n > 1}


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("files", nargs="*")
    add_lib_option(ap)
    ap.add_argument("--jobs", type=int, default=2, help="reference children at once")
    ap.add_argument("--limit", type=int, default=0, help="check at most this many files")
    ap.add_argument("--show", type=int, default=3, help="examples listed per reason")
    ap.add_argument("--list", type=int, default=40, help="unexplained differences listed")
    args = ap.parse_args(argv)
    exe = pyenv_exe("3.12.1")
    files = args.files or (lib_files(args.lib) if args.lib else stdlib_files(exe))
    files = [os.path.abspath(f) for f in files]
    if args.limit:
        files = files[:args.limit]

    SHOWN_ROOT[:] = [os.path.abspath(d) for d in args.lib or ()] + [os.path.dirname(os.__file__)]
    from pysource import inferenceengine as ie, suggestforge as sf, symbolinfo as si
    from zelvobase import location
    lib = os.path.dirname(os.__file__)
    roots = sorted({os.path.dirname(f) for f in files} - {lib})[:1]
    search_path = roots + [lib] if args.lib or args.files else [lib]
    # the files' own scopes against symtable's: no stub's names merged in
    from pysource._engine import stubs
    os.environ[stubs.kStdlibStubsSetting] = ""
    engine = ie.CInferenceEngine(search_path)
    tally = Tally(EXPECTED)
    started = time.time()
    skipped = checked = 0
    statuses = []
    for rec in child_records(exe, CHILD, files, max(1, args.jobs)):
        if "statuses" in rec:
            statuses = rec["statuses"]
            continue
        if "skip" in rec:
            skipped += 1
            continue
        checked += 1
        ctx = engine.NewContext()  # one request's context a file: its deadline is one request's
        try:
            check_record(rec, engine, ctx, tally, (sf, si, location), redefined_scopes(rec))
        except Exception as e:  # the finder failed on this file: a bug of its own
            tally.count("files", False, "finder failed: " + type(e).__name__, (rec["file"], str(e)[:200]))
        if checked % 200 == 0:  # a fresh engine now and then: what it caches grows with every file
            engine = ie.CInferenceEngine(search_path)
    print("finder against symtable: %d files (%d the reference refused), %.1f s, %s%s" % (
        checked, skipped, time.time() - started, "python -O" if not __debug__ else "python",
        "" if not any(statuses) else "; reference children failed: %r" % statuses))
    print("scopes compared %d, without information %d" % (
        tally.agree["scopes"], tally.total["scopes"] - tally.agree["scopes"]))
    unexplained = 0
    for check in CHECKS + ("files",):
        total, agree = tally.total[check], tally.agree[check]
        if not total and check == "files":
            continue
        print("%-9s names %7d  agree %7d (%5.1f%%)" % (check, total, agree, 100.0 * agree / max(1, total)))
        for kind, n in tally.kinds[check].most_common():
            print("    %-24s %6d   e.g. %s" % (kind, n, "; ".join(
                "%s %s %s (%s)" % ex for ex in tally.examples[(check, kind)][:args.show])
                if check != "files" else tally.examples[(check, kind)][:args.show]))
            if kind.startswith("unexplained"):
                unexplained += n
    print("deliberate differences, once each:")
    for kind, text in EXPECTED.items():
        print("  %-24s %s" % (kind, text))
    print("unexplained %d" % unexplained)
    for item in UNEXPLAINED[:args.list]:
        print("  %s: %s %s %s (%s)" % item)
    return 1 if unexplained or any(statuses) else 0


if __name__ == "__main__":
    sys.exit(main())
