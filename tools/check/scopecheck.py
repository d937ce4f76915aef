"""The scope walk's name resolution against CPython's symtable over real source.

For each def and class scope of a file (not lambdas or comprehensions) and
each name that symtable marks local, free or global there, the first scope
of the walk (builtins included) that binds the name with its names visible
(fCurrIncludeNames) must be the scope CPython resolves the name to:

    local    the scope itself
    free     the nearest enclosing function that binds it (class bodies skipped)
    global   the module when it binds the name, else the builtins module, else
             nowhere (NameError at run time: the walk must find none)

A scope binds a name when its information records an entry of a binding kind
for it (an assignment, a def, a class, an import, a parameter) and does not
declare it global or nonlocal. Counted apart, as explained: comprehension
targets (3.12's symtable inlines them into the enclosing scope; the analysis
keeps them to the comprehension), names bound by star imports (symtable
cannot see them), builtins the builtins stub does not declare. Scopes the engine gives no information for (its analysis
refused their lines) are counted apart, as namescheck.py counts the
lines it refuses; so are names of scopes the engine records under another
name (mangled private names), and the names every module holds without
binding them (__name__, __file__, ...), are not compared.

Usage: scopecheck.py [--limit N] [--show N] [path ... | --lib DIR]
(default: the 3.12 standard library); exit status 1 when a difference was found.
"""

import builtins
import collections
import os
import symtable
import sys

import refchildren
from childcommon import engine_scopes
from pysource import inferenceengine as ie, scopewalk as sw, symbolinfo as si
from zelvobase import location

STDLIB = os.path.dirname(os.__file__)

# Kinds of entries that only use or declare a name.
USE_KINDS = {si.kGetKind, si.kGlobalKind, si.kNonlocalKind, si.kWithinExprKind, si.kCalledKind,
             si.kSetTrailersKind, si.kDiscardCallResultStatementKind, si.kLogicalIndexKind, si.kDecoratorKind}
SKIPPED_SCOPE_TYPES = {"lambda"}
BUILTIN_NAMES = set(dir(builtins))
# What every module holds without binding it; the analysis records none of it.
IMPLICIT_MODULE_NAMES = {"__name__", "__file__", "__doc__", "__spec__", "__loader__", "__package__", "__builtins__",
                         "__path__", "__cached__", "__annotations__", "__dict__"}


def kinds(engine, ctx, info, name):
    """The kinds of the entries a scope records for name."""
    ibytes = info.GetInfoBytes(name)
    if ibytes is None:
        return set()
    return {entry[1] if len(entry) >= 2 and entry[0:1] == b":" and entry[1] else si.kPlainEquivKind
            for _, _, entry in sw.InfoBytesIter(ibytes, info.loc, info.key.for_scope, engine, ctx)}


def binds(engine, ctx, info, name):
    found = kinds(engine, ctx, info, name)
    # a name declared global or nonlocal there is bound elsewhere
    return not found & {si.kGlobalKind, si.kNonlocalKind} and bool(found - USE_KINDS)


def expected_scope(module_table, full, tab, chain, name):
    sym = tab.lookup(name)
    if sym.is_local() and not sym.is_global():
        return full
    if sym.is_free():
        for outer_full, outer in reversed(chain):
            t = outer.get_type()
            if getattr(t, "value", t) == "function":
                try:
                    osym = outer.lookup(name)
                except KeyError:
                    continue
                if osym.is_local() and not osym.is_free():
                    return outer_full
        return "?"
    if sym.is_global() or sym.is_declared_global():
        try:
            msym = module_table.lookup(name)
            if msym.is_assigned() or msym.is_imported() or msym.is_local():
                return ""
        except KeyError:
            pass
        return "<builtins>" if name in BUILTIN_NAMES else None
    return "?"


def walked_scope(engine, ctx, loc, scope, name):
    it = sw.ScopeInfoIter(loc, scope, engine, ctx, True, False)
    builtins_loc = engine._fLocCache.GetBuiltinLoc()
    try:
        for info in it:
            if info is not None and it.fCurrIncludeNames and binds(engine, ctx, info, name):
                if info.loc == builtins_loc and loc != builtins_loc:
                    return "<builtins>", False
                return info.key.for_scope, bool(info.from_import_star)
        return None, False
    finally:
        it.Done()


def check_file(path, engine=None):
    """Counts of one file: agree, refused (scopes without information) and the differences."""
    engine = engine or ie.CInferenceEngine([os.path.dirname(path), STDLIB])
    ctx = engine.NewContext()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    module_table = symtable.symtable(text, path, "exec")
    loc = location.CreateFromUrl("file://" + path)
    counts = {"agree": 0, "refused": 0, "unknown": 0, "within": 0, "star": 0, "stub": 0, "differ": []}
    for full, tab, chain in engine_scopes(module_table):
        if engine.GetScopeInfo(loc, full, ctx) is None:
            counts["refused"] += 1
            continue
        for sym in tab.get_symbols():
            name = sym.get_name()
            if name.startswith("__") and not name.endswith("__") and name != "__class__":
                counts["unknown"] += 1   # mangled in symtable
                continue
            if not (sym.is_local() or sym.is_free() or sym.is_global()):
                continue
            want = expected_scope(module_table, full, tab, chain, name)
            if want == "?" or name in ("__class__", "super") and sym.is_free() or (
                    want in (None, "<builtins>") and name in IMPLICIT_MODULE_NAMES):
                counts["unknown"] += 1
                continue
            got, starred = walked_scope(engine, ctx, loc, full, name)
            if got == want:
                counts["agree"] += 1
            elif want in (None, "<builtins>") and got == "" and starred:
                # bound by a star import, which symtable cannot see
                counts["star"] += 1
            elif want == "<builtins>" and got is None:
                # a builtin the builtins stub does not declare
                counts["stub"] += 1
            elif want == full and not binds(engine, ctx, engine.GetScopeInfo(loc, full, ctx), name):
                # symtable (3.12) places a comprehension's targets in the enclosing
                # scope; the analysis keeps them to the comprehension
                counts["within"] += 1
            else:
                counts["differ"].append((os.path.basename(path), full, name, want, got))
    return counts


def main(argv=None):
    args, paths, _ = refchildren.files_arguments(__doc__, STDLIB, argv)
    total = collections.Counter()
    differ = []
    engine = ie.CInferenceEngine([STDLIB])
    for p in paths:
        try:
            c = check_file(p, engine)
        except (SyntaxError, UnicodeDecodeError, ValueError) as e:
            total["files refused"] += 1
            continue
        total["files"] += 1
        for k in ("agree", "refused", "unknown", "within", "star", "stub"):
            total[k] += c[k]
        differ += c["differ"]
    print("files %d (refused %d): names agreeing %d, differing %d; scopes without information %d; "
          "comprehension targets %d; bound by star imports %d; builtins the stub lacks %d; names not compared %d"
          % (total["files"], total["files refused"], total["agree"], len(differ), total["refused"], total["within"],
             total["star"], total["stub"], total["unknown"]))
    for d in differ[:args.show]:
        print("  %s %s %s: CPython %r, walk %r" % d)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
