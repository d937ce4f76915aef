"""The inference engine against the running interpreter, over a whole library.

For each module of the library that its interpreter imports, a reference
child (tools/check/enginecheck_child.py, run under that interpreter through
tools/check/refchildren.py) reports what the runtime says of it; the engine,
reading the same files as text, is checked against that, check by check
(CHECKS, one table: a check is its name, the reference fact it reads and
the function that judges one record):

    defs      the module-level classes and functions whose source file
              (inspect.getsourcefile) is the module's resolve to a single of
              that kind in that file                      (goal: 99%)
    imports   GetLocForNameInImportNamespace of every import as written,
              relative ones too, is importlib.util.find_spec(...).origin
    names     the names a scope's information binds are symtable's locals
              of that scope (module, classes and defs)
    __all__   literalvalues' FindValues of __all__ holds the runtime __all__
    typevar   infertyping's IsTypeVar of every module-level name is
              isinstance(obj, typing.TypeVar), ParamSpec or TypeVarTuple
    decorator infercalls' GetBuiltinMethodDecorator of each method of a
              module-level class is what inspect.getattr_static shows

A difference that follows from what the engine is meant to do is counted
under its kind (a compiled module read from its stub, a namespace package,
a comprehension's target, ...) and is no failure; every other one is
unexplained. The report gives, per check, the share that agrees, the counts
by kind and a few examples.

Usage: enginecheck.py [--lib DIR]... [--python EXE] [--jobs N] [--limit N] [--show N]
(default: the 3.12 standard library under pyenv's 3.12.1); exit status 1
when a check has an unexplained difference.
"""

import collections
import os
import sys
import time

from refchildren import LibraryRun, Tally, checker_arguments, engine_scoped, library_files, parsed

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "enginecheck_child.py")


# --- the checks ------------------------------------------------------------------------------------

def check_defs(ctx, rec, tally):
    """Each module-level class or function resolves to a single of its kind
    in its source file."""
    si, engine, loc = ctx.si, ctx.engine, ctx.loc
    for name, kind, src in rec["defs"] or ():
        want = si.kClassKind if kind == "class" else si.kFunctionKind
        got = engine.Resolve(si.FullyScopedName(loc, "", name), engine.NewContext())
        here = [s for s in got if s.loc == ctx.location_of(src)]
        if any(s.kind == want for s in here):
            tally.count("defs", True)
        elif any(s.kind == want and ctx.is_stub(s.loc) for s in got):
            # the runtime's object is a compiled module's, under this module's name (getsourcefile names this file)
            tally.count("defs", True)
            ctx.tally.kinds["defs (agreeing)"]["compiled: the compiled module's, re-exported"] += 1
        elif not got and not ctx.binds(name):
            tally.count("defs", False, "bound by code at run time, not in the file", (rec["file"], name))
        elif any(s.kind == want for s in got) and not ctx.defines(name):
            # defined in another file that gives its classes this module's name (_collections_abc)
            tally.count("defs", True)
            ctx.tally.kinds["defs (agreeing)"]["re-exported from a file that names this module"] += 1
        elif not got and ctx.from_loop(name):
            tally.count("defs", False, "bound from a loop's items", (rec["file"], name))
        elif ctx.made_by_call(name):
            tally.count("defs", False, "made by a call (namedtuple, type(), a factory)", (rec["file"], name))
        elif not got:
            tally.count("defs", False, "unexplained: resolves to nothing", (rec["file"], name))
        elif here:
            tally.count("defs", False, "unexplained: another kind", (rec["file"], name, sorted({chr(s.kind) for s in
                                                                                                 here})))
        else:
            tally.count("defs", False, "unexplained: another file", (rec["file"], name))


def check_imports(ctx, rec, tally):
    for written, origin, how in rec["imports"] or ():
        loc = ctx.engine.GetLocForNameInImportNamespace(written, ctx.loc)
        mine = loc.GetLocalName() if loc is not None else None
        if how in ("built-in", "extension"):
            # a compiled module is read from its stub
            ok = mine is not None and mine.endswith("/stubs/%s.pyi" % written.rsplit(".", 1)[-1]) or (
                mine is None and ctx.no_stub(written))
            tally.count("imports", ok, "compiled module without its stub", (rec["file"], written, mine))
            if ok:
                ctx.tally.kinds["imports (agreeing)"]["compiled, read from its stub"] += 1
            continue
        if how in ("installed", "frozen, no file"):
            # the runtime's module is another's (os.path is posixpath), or frozen with no file named
            tally.count("imports", False, {"installed": "a module its parent installs under this name",
                                           "frozen, no file": "frozen, its file not named"}[how],
                        (rec["file"], written, mine, origin))
            continue
        if how == "namespace":
            tally.count("imports", mine is None, "unexplained: a namespace package found", (rec["file"], written, mine))
            if mine is None:
                ctx.tally.kinds["imports (agreeing)"]["namespace package, no file"] += 1
            continue
        if mine == origin:
            tally.count("imports", True)
            if how == "frozen":
                ctx.tally.kinds["imports (agreeing)"]["frozen, its source file"] += 1
        elif origin is None:
            tally.count("imports", False, "unexplained: not found by the runtime", (rec["file"], written, mine))
        elif mine is None and (not origin.startswith(ctx.lib + os.sep) or "/site-packages/" in origin):
            tally.count("imports", False, "outside the checked library", (rec["file"], written, origin))
        elif mine is None and how == "frozen":
            tally.count("imports", False, "frozen under another name", (rec["file"], written, origin))
        elif mine is None:
            tally.count("imports", False, "unexplained: not found", (rec["file"], written, origin))
        else:
            tally.count("imports", False, "unexplained: another file", (rec["file"], written, mine, origin))


_kBinding = None


def own_info(entry):
    """An entry's own info bytes, its special prefixes passed over."""
    from pysource._engine import entries
    return entries.SplitPrefixes(entry)[4]


def bound_names(si, info):
    global _kBinding
    if _kBinding is None:
        _kBinding = {si.kSetKind, si.kSetTypeHintKind, si.kImportKind, si.kFromImportKind, si.kArgKind}
    out = set()
    for name, ibytes in (info.type_equivs or {}).items():
        if not name.isidentifier():
            continue
        for entry in si.NonNestedSplit(ibytes, b";"):
            entry = own_info(entry)
            if len(entry) >= 2 and entry[0] == 0x3A and entry[1] in _kBinding:
                out.add(name)
                break
    return out


def check_names(ctx, rec, tally):
    si, engine, loc = ctx.si, ctx.engine, ctx.loc
    module_info = engine.GetScopeInfo(loc, "")
    func_globals = set()
    for scope_name, _ in rec["names"] or ():
        info = engine.GetScopeInfo(loc, scope_name) if scope_name else module_info
        if info is not None and info.scope_kind in ctx.def_kinds:
            func_globals |= {n for n, ib in (info.type_equivs or {}).items() if b":G" in ib}
    for scope_name, theirs in rec["names"] or ():
        info = engine.GetScopeInfo(loc, scope_name) if scope_name else module_info
        if info is None:
            tally.count("names", False, "unexplained: no scope information", (rec["file"], scope_name))
            continue
        ours, theirs = bound_names(si, info), set(theirs)
        # symtable's mangled private names against the engine's as written
        for name in sorted(theirs - ours):
            plain = name[name.find("__"):] if name.startswith("_") and name.find("__") > 1 else None
            if plain and plain in ours:
                theirs.discard(name)
                ours.discard(plain)
                ctx.tally.kinds["names (agreeing)"]["mangled: symtable's private name"] += 1
        diff = [(n, "symtable") for n in theirs - ours] + [(n, "engine") for n in ours - theirs]
        if not diff:
            tally.count("names", True)
            continue
        kinds = set()
        for name, side in diff:
            kinds.add(explain_name(ctx, info, scope_name, name, side, func_globals))
        unexplained = sorted(k for k in kinds if k.startswith("unexplained"))
        kind = unexplained[0] if unexplained else "explained: " + ", ".join(sorted(kinds))
        tally.count("names", not unexplained and True, kind, (rec["file"], scope_name, sorted(diff)[:6]))
        if not unexplained:
            for k in kinds:
                ctx.tally.kinds["names (agreeing)"][k] += 1


def explain_name(ctx, info, scope_name, name, side, func_globals):
    """The kind of one name's difference (namescheck.py's kinds and
    the engine's own)."""
    ibytes = info.GetInfoBytes(name) or b""
    if side == "symtable":
        if ctx.within(scope_name, name):
            return "within: a comprehension's target"
        if name.startswith("_") and "__" in name[1:] and name.split("__", 1)[1] not in ibytes.decode(
                "utf-8", "replace"):
            return "mangled: symtable's private name"
        if ctx.header_body(scope_name):
            return "header-body: a body on the def or class row"
        if name == "__type_params__" or name == ".type_params":
            return "synthesized"
        if b":x" in ibytes:
            return "read-target: augmented"
        if scope_name == "" and name in func_globals:
            return "func-global"
        if b":G" in ibytes:
            return "func-global: assigned in the def, bound in the module"
        return "unexplained: symtable only"
    if b":P" in ibytes:
        return "type-parameter: read in the class or def"
    if scope_name == "" and name in func_globals:
        return "func-global"
    if ctx.is_class(info) and name in func_globals:
        return "func-global"
    return "unexplained: engine only"


def check_all(ctx, rec, tally):
    runtime = rec["__all__"]
    if runtime is None:
        return
    from pysource import literalvalues
    finder = literalvalues.CreateValueFinder(ctx.engine)
    try:
        values = finder.FindValues(ctx.si.FullyScopedName(ctx.loc, "", "__all__"), ctx.engine.NewContext())
    finally:
        finder.destroy()
    if any(isinstance(v, (list, tuple)) and list(v) == list(runtime) for v in values):
        tally.count("__all__", True)
    elif any(isinstance(v, (list, tuple)) and list(runtime)[:len(v)] == list(v) for v in values):
        tally.count("__all__", False, "changed by code after its literal (append, extend)", (rec["file"],))
    elif not values:
        tally.count("__all__", False, "not static: built by code", (rec["file"],))
    else:
        tally.count("__all__", False, "unexplained: other values", (rec["file"], [v[:3] for v in values][:2]))


def check_typevars(ctx, rec, tally):
    """IsTypeVar (and the kind GetTypeVarInfo gives) of every module-level
    name is what the imported object is an instance of."""
    support = ctx.engine._fTypingGenericSupport
    scope = ctx.si.Scope(ctx.loc, "")
    for name, want in rec["typevars"]:
        info = support.GetTypeVarInfo(scope.ExprIn(name), ctx.engine.NewContext())
        got = None if info is None else info.kind
        if got == want:
            tally.count("typevar", True)
        else:
            tally.count("typevar", False, "unexplained: other kind", (rec["file"], name, want, got))


def check_methods(ctx, rec, tally):
    """GetBuiltinMethodDecorator of the last def of each name in a class is
    the builtin decorator inspect.getattr_static shows."""
    si, engine = ctx.si, ctx.engine
    support, calls = engine._fTypingGenericSupport, engine._fCallableSupport
    for cname, attr, want in rec["methods"]:
        mangled = "_%s__" % cname.lstrip("_")
        if attr.startswith(mangled) and not attr.endswith("__"):
            attr = attr[len(mangled) - 2:]  # the class body spells a private name unmangled
        last = None
        for i in range(64):
            found = [s for s in support._FindAllClsOrDefSingles(ctx.loc, "%s|0|.%s|%d|" % (cname, attr, i),
                                                               si.kMethodKind, engine.NewContext())
                     if s.loc == ctx.loc]
            if not found:
                break
            last = found[0]
        got = "no def" if last is None else calls.GetBuiltinMethodDecorator(last, engine.NewContext())
        if got == want:
            tally.count("decorator", True)
        elif last is None:
            tally.count("decorator", False, "not a def of the class body (assigned, made by code or a metaclass)",
                        (rec["file"], cname, attr))
        elif attr == "__new__" and want is None and got == "staticmethod":
            tally.count("decorator", False, "a metaclass replaced __new__ after the class was made",
                        (rec["file"], cname))
        else:
            tally.count("decorator", False, "unexplained: other decorator", (rec["file"], cname, attr, want, got))


# check -> (the reference fact it reads, the judge of one record)
CHECKS = {
    "defs": ("defs", check_defs),
    "imports": ("imports", check_imports),
    "names": ("names", check_names),
    "__all__": ("__all__", check_all),
    "typevar": ("typevars", check_typevars),
    "decorator": ("methods", check_methods),
}


class Context:
    def __init__(self, lib, tally):
        from pysource import inferenceengine as ie, symbolinfo as si
        self.si = si
        self.tally = tally
        # The files' own scans and the import system's finding, against the
        # runtime's: the standard library's stubs (merged into the modules'
        # scopes, read for compiled modules) are left out.
        from pysource._engine import stubs
        os.environ[stubs.kStdlibStubsSetting] = ""
        self.engine = ie.CInferenceEngine([lib])
        self.lib = lib
        self.def_kinds = (si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind)
        self.loc = None
        self.tree_info = None
        self.stub_dir = os.path.dirname(self.engine._fLocCache.GetBuiltinLoc().GetLocalName())

    def location_of(self, path):
        from zelvobase import location
        import pathlib
        return location.CreateFromUrl(pathlib.Path(path).as_uri())

    def no_stub(self, written):
        return not os.path.exists(os.path.join(self.stub_dir, written.rsplit(".", 1)[-1] + ".pyi"))

    def is_stub(self, loc):
        path = loc.GetLocalName() if hasattr(loc, "GetLocalName") else None
        return bool(path) and os.path.dirname(path) == self.stub_dir

    def _entries(self, name):
        info = self.engine.GetScopeInfo(self.loc, "")
        ibytes = info.GetInfoBytes(name) if info is not None else None
        return [own_info(e) for e in self.si.NonNestedSplit(ibytes, b";")] if ibytes else []

    def binds(self, name):
        """Whether the module's scope binds the name itself."""
        return any(e[:2] == self.si.kSetPrefix for e in self._entries(name))

    def defines(self, name):
        """Whether a class or def statement of the module defines the name."""
        return any(e[:2] in (self.si.kClassPrefix, self.si.kFunctionPrefix) for e in self._entries(name))

    def from_loop(self, name, depth=0):
        """Whether the name is bound to a loop's target, through names (a few deep)."""
        marker = self.si.kIterationSubscript
        for entry in self._entries(name):
            if marker in entry:
                return True
            if depth < 4 and entry[:1] != b":" and entry.decode("utf-8", "replace").isidentifier():
                inner = self._entries(entry.decode("utf-8"))
                # a loop's target: its value is the items' (a literal list's the walker writes none of)
                if inner and all(e[:2] in (self.si.kSetPrefix, self.si.kGetPrefix) for e in inner):
                    return True
                if self.from_loop(entry.decode("utf-8"), depth + 1):
                    return True
        return False

    def made_by_call(self, name):
        """Whether the module binds the name only to calls."""
        info = self.engine.GetScopeInfo(self.loc, "")
        ibytes = info.GetInfoBytes(name) if info is not None else None
        if not ibytes:
            return False
        texts = []
        for entry in self.si.NonNestedSplit(ibytes, b";"):
            entry = own_info(entry)
            if entry[:1] != b":":
                texts.append(entry)
            elif entry[:2] == self.si.kExpressionEquivPrefix:
                texts.append(entry[2:])
        return bool(texts) and all(t.rstrip().endswith((b")", b")'")) for t in texts)

    def is_class(self, info):
        return info.scope_kind == self.si.kClassKind

    def start(self, rec):
        """Names comprehensions and assignment expressions bind, by the scope
        they bind them in, and the classes and defs with a body on their row."""
        import ast
        self.loc = self.location_of(rec["file"])
        self.tree = parsed(rec["file"])[1]
        self.comprehension_targets = collections.defaultdict(set)
        self.header_rows = set()
        for node, scope in engine_scoped(self.tree):
            if not isinstance(node, (ast.ClassDef, ast.FunctionDef, ast.AsyncFunctionDef)):
                self._targets(node, scope)
            elif node.body and node.body[0].lineno == node.lineno:
                self.header_rows.add(scope)

    def _targets(self, node, scope):
        import ast
        if isinstance(node, ast.comprehension):
            for t in ast.walk(node.target):
                if isinstance(t, ast.Name):
                    self.comprehension_targets[scope].add(t.id)
        if isinstance(node, ast.NamedExpr) and isinstance(node.target, ast.Name):
            self.comprehension_targets[scope].add(node.target.id)

    def within(self, scope, name):
        return name in self.comprehension_targets.get(scope, ())

    def header_body(self, scope):
        return scope in self.header_rows


def main(argv=None):
    args, exe, lib = checker_arguments(__doc__, CHECKS, argv)
    files = library_files(lib)
    if args.limit:
        files = files[:args.limit]
    checks = {k: v for k, v in CHECKS.items() if not args.check or k in args.check}
    tally = Tally()
    ctx = Context(lib, tally)
    skipped = collections.Counter()
    checked = 0
    started = time.time()
    run = LibraryRun(exe, CHILD, lib, files, args.jobs, skipped)
    for rec in run:
        try:
            ctx.start(rec)
        except (SyntaxError, UnicodeDecodeError, ValueError):
            skipped["no source here"] += 1
            continue
        checked += 1
        for name, (fact, judge) in checks.items():
            if rec.get(fact) is not None or fact == "__all__":
                judge(ctx, rec, tally)
    if run.failed:
        return 1
    return report(tally, checks, checked, skipped, time.time() - started, args.show)


def report(tally, checks, checked, skipped, seconds, show):
    failed = False
    print("enginecheck: %d modules checked in %.0f s; left out: %s" % (
        checked, seconds, ", ".join("%s %d" % kv for kv in sorted(skipped.items())) or "none"))
    for name in checks:
        total, agree = tally.total[name], tally.agree[name]
        share = 100.0 * agree / total if total else 100.0
        explained = sum(n for k, n in tally.kinds[name].items() if not k.startswith("unexplained"))
        rest = total - explained
        print("%-8s %6d of %6d agree (%.2f%%; %.2f%% of the %d that no explained kind covers)" % (
            name, agree, total, share, 100.0 * agree / rest if rest else 100.0, rest))
        for kind, n in sorted(tally.kinds[name].items(), key=lambda kv: -kv[1]):
            print("    %6d  %s" % (n, kind))
            for ex in tally.examples[(name, kind)][:show]:
                print("            %s" % (ex,))
            failed = failed or kind.startswith("unexplained")
        for kind, n in sorted(tally.kinds[name + " (agreeing)"].items(), key=lambda kv: -kv[1]):
            print("    %6d  agreeing, %s" % (n, kind))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
