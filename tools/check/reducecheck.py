"""The reduction of resolved sets against run time and against the
properties every reduced set has.

run time    each module-level name of a module bound once, to a literal or a
            display, whose run-time value (read by a child interpreter that
            imports the module) has a builtin type: the reduced set of the
            name is exactly the instance single of that type at the primary
            builtin location (str and bytes: the location cache's prebuilt
            singles)
properties  the reduced set of every module-level name: only canonical
            members (always-canonical kinds, a typed literal without a
            class, a special form whose reduction is itself); the same set
            again from the same resolved set on a cleared reducer; no
            unspecialised class or instance beside a specialised one of its
            group; no builtin class, instance or module away from the
            primary builtin location

Counted apart, for its reason:

    literal without class   the name's set is the typed literal itself,
                            whose info bytes name the run-time type: the
                            symbol information gives a typed literal no
                            class scope, so the literal stands for itself
                            (the reducer's rule for a literal without a
                            class)

Usage: reducecheck.py [--limit N] [--show N] [path ... | --lib DIR]
(default: the 3.12 standard library); exit status 1 when a difference was found.
"""

import ast
import collections
import json
import os
import subprocess
import sys

import refchildren
from pysource import canonicalize as cz, inferenceengine as ie, symbolinfo as si
from zelvobase import location

STDLIB = os.path.dirname(os.__file__)
CANONICAL = {si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind, si.kClassKind, si.kInstanceKind,
             si.kModuleKind, si.kDefLineScopeKind}
# Modules whose import acts on the machine (a browser, a window, the console).
NOT_IMPORTED = {"antigravity", "this", "turtle", "turtledemo", "idlelib", "tkinter", "__main__", "__phello__",
                "pydoc_data", "ensurepip", "venv"}
LITERALS = (ast.Constant, ast.List, ast.Tuple, ast.Dict, ast.Set, ast.JoinedStr, ast.ListComp, ast.SetComp,
            ast.DictComp)
CHILD = """
import importlib, json, sys, warnings
warnings.simplefilter("ignore")
out = {}
for module, names in json.loads(sys.stdin.read()).items():
    try:
        m = importlib.import_module(module)
    except BaseException:
        continue
    got = {}
    for name in names:
        try:
            t = type(getattr(m, name))
        except BaseException:
            continue
        if t.__module__ == "builtins":
            got[name] = t.__name__
    out[module] = got
print(json.dumps(out))
"""


def module_name(path, root):
    rel = os.path.relpath(path, root)[:-3].split(os.sep)
    if rel[-1] == "__init__":
        rel = rel[:-1]
    return ".".join(rel) if rel and all(p.isidentifier() for p in rel) else None


def bound_once_to_literal(tree):
    """Module-level names bound exactly once in the module, that once to a
    literal or display (not None or Ellipsis)."""
    counts, literal = collections.Counter(), set()
    declared_global = {n for node in ast.walk(tree) if isinstance(node, ast.Global) for n in node.names}

    def stores(node):
        for sub in ast.walk(node):
            if isinstance(sub, ast.Name) and isinstance(sub.ctx, (ast.Store, ast.Del)):
                counts[sub.id] += 1

    def visit(body):
        for stmt in body:
            if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                counts[stmt.name] += 1
                continue
            if isinstance(stmt, (ast.Import, ast.ImportFrom)):
                for a in stmt.names:
                    counts[(a.asname or a.name).split(".")[0]] += 1
                continue
            if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name) \
                    and isinstance(stmt.value, LITERALS) and not (
                        isinstance(stmt.value, ast.Constant) and stmt.value.value in (None, Ellipsis)):
                literal.add(stmt.targets[0].id)
            if isinstance(stmt, (ast.AugAssign, ast.AnnAssign)):
                counts[getattr(stmt.target, "id", None)] += 1
            for field in ("body", "orelse", "finalbody", "handlers", "cases"):
                for child in getattr(stmt, field, ()) or ():
                    if isinstance(child, (ast.ExceptHandler, ast.match_case)):
                        if getattr(child, "name", None):
                            counts[child.name] += 1
                        visit(child.body)
                if isinstance(getattr(stmt, field, None), list):
                    visit([c for c in getattr(stmt, field) if isinstance(c, ast.stmt)])
            for part in ("targets", "target", "items", "test", "iter", "value", "subject"):
                value = getattr(stmt, part, None)
                for v in value if isinstance(value, list) else [value]:
                    if isinstance(v, ast.AST):
                        stores(v)

    visit(tree.body)
    return {n for n in literal if counts[n] == 1 and n not in declared_global}


def runtime_types(wanted):
    """{module: {name: builtin type name}} from a child interpreter."""
    run = subprocess.run([sys.executable, "-c", CHILD], input=json.dumps(wanted), capture_output=True, text=True,
                         timeout=600)
    try:
        return json.loads(run.stdout.strip().splitlines()[-1])
    except (ValueError, IndexError):
        return {}


class Checker:
    def __init__(self):
        # the files' own literal names against the run time: no stub's definitions beside them
        from pysource._engine import stubs
        os.environ[stubs.kStdlibStubsSetting] = ""
        self.engine = ie.CInferenceEngine([STDLIB])
        self.cache = self.engine._fLocCache
        self.builtins = self.cache.GetBuiltinLoc()
        self.reducer = cz.ResolvedReducer(self.engine, 0, 0)
        self.counts = collections.Counter()
        self.differ = []

    def reduce(self, resolved, ctx):
        self.reducer.Clear()
        return self.reducer.ReduceResolved(resolved, ctx)

    def names_of(self, loc):
        info = self.engine.GetScopeInfo(loc, "", self.engine.NewContext())
        return [] if info is None else [n for n in info.fInfoBytesDict if isinstance(n, str)]

    def resolved(self, loc, name):
        try:
            return self.engine.Resolve(si.FullyScopedName(loc, "", name), self.engine.NewContext())
        except Exception:  # a name the stand-in engine cannot follow
            self.counts["unresolvable"] += 1
            return None

    def class_name(self, s):
        return s.GetDefinedScopeName() if s.IsClass() else s.GetClassNameOfInstance()

    def properties(self, where, resolved):
        ctx = self.engine.NewContext()
        reduced = self.reduce(resolved, ctx)
        self.counts["sets"] += 1
        problems = []
        groups = collections.defaultdict(list)
        for m in reduced:
            if m.kind not in CANONICAL and not (m.kind == si.kTypedLiteralKind and m.GetClassScope() is None) and not (
                    self.engine._fTypingSupportImpl.IsSpecialForm(m)
                    and self.reducer._ReduceSpecialFormSingle(m, ctx, True) == {m}):
                problems.append("not canonical: %r" % m)
            if m.kind in (si.kClassKind, si.kInstanceKind, si.kModuleKind) and self.cache.IsBuiltinLoc(m.loc) \
                    and m.loc != self.builtins:
                problems.append("builtin away from the primary location: %r" % m)
            if m.kind in (si.kClassKind, si.kInstanceKind):
                base, index, subscripts = si.SplitScopeNameFromSuffixes(self.class_name(m))
                groups[(m.kind, m.loc, si.AppendScopeSuffixes(base, index, None))].append(subscripts is not None)
        for key, specialised in groups.items():
            if any(specialised) and not all(specialised):
                problems.append("unspecialised beside specialised: %s" % (key[2],))
        if self.reduce(resolved, self.engine.NewContext()) != reduced:
            problems.append("a second reduction differs")
        for p in problems:
            self.differ.append("%s: %s" % (where, p))
        return reduced

    def runtime(self, where, reduced, type_name):
        self.counts["run-time names"] += 1
        prebuilt = {"str": self.cache.fStrSingleResolved, "bytes": self.cache.fBytesSingleResolved}
        want = prebuilt.get(type_name) or si.CreateSingleResolvedForInstance(self.builtins, type_name + "|0|")
        only = next(iter(reduced)) if len(reduced) == 1 else None
        if reduced == {want} and (type_name not in prebuilt or only is want):
            self.counts["run-time agree"] += 1
        elif only is not None and only.kind == si.kTypedLiteralKind and only.GetClassScope() is None and \
                si.SplitScopeNameFromSuffixes(si.packedops.UnpackTypedLiteral(only.ibytes)[0])[0] == type_name:
            self.counts["literal without class"] += 1
        else:
            self.differ.append("%s: run time %s, reduced %r" % (where, type_name, sorted(map(repr, reduced))))


def main(argv=None):
    args, paths, root = refchildren.files_arguments(__doc__, STDLIB, argv)
    check = Checker()
    literal_names = {}
    for path in paths:
        try:
            with open(path, encoding="utf-8") as f:
                tree = ast.parse(f.read())
        except (SyntaxError, UnicodeDecodeError, ValueError):
            check.counts["files refused"] += 1
            continue
        check.counts["files"] += 1
        module = module_name(path, root) if os.path.dirname(os.path.abspath(path)).startswith(root) else None
        if module and module.split(".")[0] not in NOT_IMPORTED:
            names = bound_once_to_literal(tree)
            if names:
                literal_names[(module, path)] = names
    types = runtime_types({m: sorted(n) for (m, _), n in literal_names.items()}) if literal_names else {}
    for path in paths:
        if not os.path.exists(path):
            continue
        loc = location.CreateFromUrl("file://" + os.path.abspath(path))
        module = next((m for (m, p) in literal_names if p == path), None)
        for name in check.names_of(loc):
            resolved = check.resolved(loc, name)
            if not resolved:
                continue
            where = "%s %s" % (os.path.relpath(path, root), name)
            try:
                reduced = check.properties(where, resolved)
            except Exception as e:  # noqa: BLE001 (a failing reduction is a difference)
                check.differ.append("%s: the reduction fails: %s: %s" % (where, type(e).__name__, e))
                continue
            type_name = types.get(module, {}).get(name) if module else None
            if type_name and name in literal_names.get((module, path), ()):
                check.runtime(where, reduced, type_name)
    c = check.counts
    print("files %d (refused %d): reduced sets %d, differing %d; names bound once to a literal or display with a "
          "builtin run-time type %d, agreeing %d, literals without class %d; names the engine cannot follow %d"
          % (c["files"], c["files refused"], c["sets"], len(check.differ), c["run-time names"], c["run-time agree"],
             c["literal without class"], c["unresolvable"]))
    for d in check.differ[:args.show]:
        print("  " + d)
    return 1 if check.differ else 0


if __name__ == "__main__":
    sys.exit(main())
