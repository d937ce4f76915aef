"""The definedness test against CPython's symtable over real source.

For every scope symtable reports (the module, each def and class; not
lambdas or comprehensions), each name symtable lists there is tested with
CIsDefinedSupport's complete test (names and type parameters, local_only),
through the test module boundprobeconsumer. The answer must be the scope's
own location exactly for the names that are assigned, imported or
parameters there and not declared global or nonlocal, and None for the
others. Counted apart, each for its reason:

    comprehension   3.12's symtable inlines comprehensions, so it lists their
                    targets in the enclosing scope; they stay the
                    comprehension's own (a NameError after it), and the
                    walker keeps them there
    outer global    a nested scope's `global x` with an assignment or import binds the
                    module's x: the walker records it in the module's scope,
                    symtable counts only the module's own statements
    conditional     bindings only under conditions false for the analysed
                    version (`if 0:`, old-version branches): the info-bytes
                    iterator drops them, the compiler keeps the name local
    redefined       scopes of a def or class whose name one parent defines
                    more than once (try/except/else variants): the walker's
                    numbering of them need not follow symtable's order, so
                    the two tables may describe different definitions
    refused         scopes the engine gives no information for

Names not compared: mangled private names (symtable shows them unmangled),
the names every module holds without binding them.

Usage: definedcheck.py [--limit N] [--show N] [path ... | --lib DIR]
(default: the 3.12 standard library); exit status 1 when a difference was found.
"""

import ast
import collections
import os
import re
import sys

import refchildren
from pysource import boundprobe as bp, inferenceengine as ie, symbolinfo as si
from zelvobase import location

import boundprobeconsumer as bc
import scopecheck

STDLIB = os.path.dirname(os.__file__)
# A private name as symtable shows it inside a class: mangled to _Class__name.
MANGLED = re.compile(r"_[A-Za-z0-9]\w*?__\w*$")
FLAGS = (0, 1, 0, 1, 1)   # include_used, local_only, pyi_only, include_names, include_type_params


def comprehension_names(tree):
    """Names bound inside comprehensions (targets and walrus targets)."""
    out = set()
    for node in ast.walk(tree):
        if isinstance(node, (ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp)):
            for sub in ast.walk(node):
                if isinstance(sub, ast.Name) and isinstance(sub.ctx, ast.Store):
                    out.add(sub.id)
    return out


def outer_globals(table):
    """Names a nested scope declares global and binds (assigns or imports)."""
    out = set()
    stack = list(table.get_children())
    while stack:
        t = stack.pop()
        for sym in t.get_symbols():
            if sym.is_declared_global() and (sym.is_assigned() or sym.is_imported()):
                out.add(sym.get_name())
        stack.extend(t.get_children())
    return out


def bound_here(sym, module_level):
    """A nested scope's `global x` marks the module's own x declared global too: at module level only the
    binding counts."""
    return (sym.is_assigned() or sym.is_imported() or sym.is_parameter()) and (
        module_level or not (sym.is_declared_global() or sym.is_nonlocal()))


def check_file(path, engine, support):
    import symtable
    ctx = engine.NewContext()
    with open(path, encoding="utf-8") as f:
        text = f.read()
    module_table = symtable.symtable(text, path, "exec")
    tree = ast.parse(text)
    in_comprehensions = comprehension_names(tree)
    globals_from_inner = outer_globals(module_table)
    loc = location.CreateFromUrl("file://" + path)
    counts = collections.Counter()
    differ = []
    scopes = [("", module_table)] + [(full, tab) for full, tab, _ in scopecheck.engine_scopes(module_table)]
    defined = collections.Counter(full.rsplit("|", 2)[0] for full, _ in scopes if full)
    for full, tab in scopes:
        info = engine.GetScopeInfo(loc, full, ctx)
        if info is None:
            counts["refused"] += 1
            continue
        for sym in tab.get_symbols():
            name = sym.get_name()
            if (name.startswith("__") and not name.endswith("__")) or (full and MANGLED.match(name) and not name.endswith("__")) or (
                    not full and name in scopecheck.IMPLICIT_MODULE_NAMES):
                counts["not compared"] += 1
                continue
            want = bound_here(sym, not full)
            ibytes = info.GetInfoBytes(name, b"") or b""
            if isinstance(ibytes, str):
                ibytes = ibytes.encode("utf-8")
            got = bc.is_defined_in_bytes(support, si.FullyScopedName(loc, full, name), ibytes, info, FLAGS, ctx)
            if got is not None and got is not info.key.for_loc:
                differ.append((os.path.basename(path), full, name, want, "another location"))
                continue
            got = got is not None
            if got == want:
                counts["agree"] += 1
            elif want and name in in_comprehensions:
                counts["comprehension"] += 1
            elif not want and not full and name in globals_from_inner:
                counts["outer global"] += 1
            elif want and si.kConditionalPrefix in ibytes:
                counts["conditional"] += 1
            elif full and defined[full.rsplit("|", 2)[0]] > 1:
                counts["redefined"] += 1
            else:
                differ.append((os.path.basename(path), full, name, want, got))
    return counts, differ


def main(argv=None):
    args, paths, _ = refchildren.files_arguments(__doc__, STDLIB, argv)
    engine = ie.CInferenceEngine([STDLIB])
    support = bp.CIsDefinedSupport(engine, engine._fLocCache)
    total = collections.Counter()
    differ = []
    for p in paths:
        try:
            c, d = check_file(p, engine, support)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            total["files refused"] += 1
            continue
        total["files"] += 1
        total.update(c)
        differ += d
    print("files %d (refused %d): names agreeing %d, differing %d; comprehension targets %d; outer globals %d; "
          "conditional %d; redefined scopes %d; scopes without information %d; names not compared %d"
          % (total["files"], total["files refused"], total["agree"], len(differ), total["comprehension"],
             total["outer global"], total["conditional"], total["redefined"], total["refused"], total["not compared"]))
    for d in differ[:args.show]:
        print("  %s %s %s: CPython bound %r, test %r" % d)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
