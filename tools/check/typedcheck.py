"""The typed half of the analysis against the running interpreter, over a
library: type variables, their binding and the specialised bases from the
details store, and the classes the engine gives for return and attribute
hints.

For the modules that the library's interpreter imports, a reference child
(tools/check/typedcheck_child.py, under that interpreter through
tools/check/refchildren.py) reports each generic class statement's __parameters__
and __orig_bases__, and what typing.get_type_hints names for each function's
and method's return and each class's annotated attributes. The store and the
engine, reading the same files as text, are checked against them (CHECKS):

    typevars    the names GetOrderedTypeVars lists are those of __parameters__
    binding     GetTypeVarSubstitionDict(loc, "[A0,...]") of a generic class
                binds __parameters__[i] to the i-th subscript
    bases       the immediate bases of the class specialised with those
                subscripts carry, in each argument of a base that
                __orig_bases__ subscripts with type variables, the
                subscripts those variables are bound to (typing.get_args)
    returns     the engine's resolution of a call of each function and
                method (and of each property), reduced as the completions
                builder is given it, is an instance of each class
                the return hint names, and of no other (a union's classes
                each; type[C] is the class C)
    attributes  likewise the resolution of an instance's annotated
                class attribute (`C().x`)
    bound       a return or attribute hint that is a type parameter of its
                class, through the class subscripted with distinct builtin
                classes its parameters accept (`C[int,str]().m()`), is an
                instance of the class at the parameter's place

A hint that names no class (Any, a type variable, a protocol, a callable, an
abstract class) is not compared; it is counted by kind. A difference that
follows from what the engine is meant to do is counted under its kind
(EXPECTED) and is no failure; every other one is unexplained.

Usage: typedcheck.py [--lib DIR] [--python EXE] [--jobs N] [--limit N] [--show N] [--check NAME]...
(default: the 3.12 standard library under pyenv's 3.12.1; for Debian's
dist-packages, --lib /usr/lib/python3/dist-packages --python /usr/bin/python3);
exit status 1 when a check has an unexplained difference.
"""

import os
import re
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import detailscheck as dc  # noqa: E402
from refchildren import checker_arguments  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "typedcheck_child.py")

EXPECTED = dict({k: dc.EXPECTED[k] for k in ("NamedTuple", "TypedDict", "not resolved here")}, **{
    "decorated": "a decorator made what the module holds; the runtime reads the hints of the __wrapped__ function",
    "several definitions": "the name is defined more than once in the file (conditionally, or a property's "
                           "setter); the engine gives every definition's",
    "overloaded": "the function has @overload definitions; the runtime reads the implementation's hints",
    "stub first": "the module has a stub too; the stub's annotation is read first",
    "named by a stub": "the class the hint names is read from a stub that names it otherwise than the runtime "
                       "(py.path.local for py._path.local.LocalPath)",
    "implicit Generic": "a class that declares type parameters gets Generic[...] in its __orig_bases__ at run time; "
                        "the statement does not name it",
})

# The subscripts a generic class is specialised with: names no library uses
_kArg = "_ZvArg%d"
_kArgPattern = re.compile(r"\b_ZvArg(\d+)\b")


def _split_args(text):
    """The top-level comma-separated parts of a subscripts text "[a,b[c,d]]"."""
    inner = text[text.index("[") + 1:text.rindex("]")]
    parts, depth, start = [], 0, 0
    for i, ch in enumerate(inner):
        depth += ch in "[("
        depth -= ch in "])"
        if ch == "," and depth == 0:
            parts.append(inner[start:i])
            start = i + 1
    parts.append(inner[start:])
    return [p.strip() for p in parts]


def _head_name(text):
    toks = dc.head(dc.tokens(text))
    return toks[-1] if toks else ""


def check_binding(ctx, rec, tally):
    for g, _, details in dc.resolved(ctx, rec["generics"], rec["file"], tally, "binding"):
        subs = "[%s]" % ",".join(_kArg % i for i in range(len(g["parameters"])))
        want = {p: _kArg % i for i, p in enumerate(g["parameters"])}
        try:
            got = {k: v.name for k, v in details.GetTypeVarSubstitionDict(ctx.loc, subs).items()}
        except Exception as e:  # noqa: BLE001  (a failure, reported)
            tally.count("binding", False, "raised %s" % type(e).__name__, (rec["file"], g["name"], str(e)[:80]))
            continue
        ok = got == want
        tally.count("binding", ok, None if ok else g["made"], (rec["file"], g["name"], got, want))


# Either stands for the other: a module may bind Protocol to Generic where
# the interpreter has no Protocol
_kGenericBases = {"Generic", "Protocol"}


def check_bases(ctx, rec, tally):
    for g, _, details in dc.resolved(ctx, rec["generics"], rec["file"], tally):
        params = g["parameters"]
        subs = "[%s]" % ",".join(_kArg % i for i in range(len(params)))
        try:
            c = ctx.new()
            single = details.Specialize(subs, c)
            special = ctx.store.GetDetails({single}, c) if single is not None else None
        except Exception as e:  # noqa: BLE001
            tally.count("bases", False, "raised %s" % type(e).__name__, (rec["file"], g["name"], str(e)[:80]))
            continue
        if special is None:
            tally.count("bases", False, g["made"], (rec["file"], g["name"], "no specialised record"))
            continue
        ours = [text for text, _ in special.fImmediateBaseList]
        for head, args in g["bases"]:
            if not any(args):
                continue  # no type variable in its arguments
            want = [sorted(_kArg % params.index(p) for p in a if p in params) for a in args]
            found = [t for t in ours if _head_name(t) == head or {_head_name(t), head} <= _kGenericBases]
            if not found:
                implicit = head == "Generic" and g["declared"]
                tally.count("bases", False, g["made"] or ("implicit Generic" if implicit else "base not listed"),
                            (rec["file"], g["name"], head, ours))
                continue
            text = found[0]
            got = [sorted(_kArg % int(n) for n in _kArgPattern.findall(a)) for a in _split_args(text)] \
                if "[" in text else []
            ok = got == want
            tally.count("bases", ok, None if ok else g["made"], (rec["file"], g["name"], text, want))


_kCall = {"function": "%s()", "method": "%s().%s()", "classmethod": "%s.%s()", "staticmethod": "%s.%s()",
          "property": "%s().%s", "attribute": "%s().%s"}


def _unsubscripted(name):
    out, depth = [], 0
    for ch in name:
        depth += ch == "["
        if depth == 0:
            out.append(ch)
        depth -= ch == "]"
    return "".join(out)


def identify(ctx, single):
    """(what, module, qualified name, file) of a resolved single: an
    instance's class or a class; anything else as ("other", its kind)."""
    from pysource import symbolinfo as si
    if single.IsInstance():
        name = single.GetClassNameOfInstance()
    elif single.IsClass():
        name = single.GetDefinedScopeName()
    else:
        return ("other", chr(single.kind), None, None)
    loc = single.loc
    path = loc.GetLocalName() if hasattr(loc, "GetLocalName") else None
    module = ctx.cache.GetImportNameForLoc(loc)
    if path and (os.path.dirname(path) == ctx.stub_dir or path.endswith(".pyi")):  # a stub: by its module
        module = module or os.path.basename(path)[:-len(".pyi")]
        path = None
    what = "instance" if single.IsInstance() else "class"
    return (what, module, si.RemoveAllScopeIndicies(_unsubscripted(name or "")), os.path.realpath(path) if path
            else None)


def _same(got, want):
    return got[0] == want[0] and dc.Context.same_class(got[1:], want[1:])


def check_hint(check, ctx, rec, tally, expr, how, desc):
    if "error" in desc:
        tally.kinds[check + " (not compared)"]["get_type_hints fails: %s" % desc["error"]] += 1
        return
    if "special" in desc:
        tally.kinds[check + " (not compared)"][desc["special"]] += 1
        return
    parts = expr.split(".")
    text = _kCall[how] % tuple(parts)
    try:
        got = {identify(ctx, s) for s in ctx.resolve(text)}
    except Exception as e:  # noqa: BLE001
        tally.count(check, False, "raised %s" % type(e).__name__, (rec["file"], text, str(e)[:80]))
        return
    want = [tuple(w) for w in desc["classes"]]
    ok = all(any(_same(g, w) for g in got) for w in want) and all(any(_same(g, w) for w in want) for g in got)
    kind = None
    if not ok:
        kind = explain_hint(ctx, parts, desc, got)
    tally.count(check, ok, kind, (rec["file"], text, sorted(got, key=str)[:4], want[:4]))


def explain_hint(ctx, parts, desc, got):
    """The kind that explains the engine's classes `got` where the hint names
    desc's, or None."""
    if desc.get("wrapped"):
        return "decorated"
    want = [tuple(w) for w in desc.get("classes", ())]
    if ctx.definitions(parts) > 1:
        # every definition's hint is given: the runtime's is among them, or,
        # for overloads, the engine gives theirs instead of the implementation's
        if ctx.overloaded(parts):
            if got and all(g[0] != "other" for g in got):
                return "overloaded"
        elif all(any(_same(g, w) for g in got) for w in want):
            return "several definitions"
    if ctx.in_stub(parts[0]):
        return "stub first"
    odd = [g for g in got if not any(_same(g, w) for w in want)]
    if odd and len(odd) == sum(1 for w in want if not any(_same(g, w) for g in got)) and all(
            g[3] and g[3].endswith(".pyi") for g in odd):
        return "named by a stub"
    if not got:
        return "nothing resolved"
    return None


def check_bound(ctx, rec, tally):
    """A return or attribute hint that is a type parameter of its class,
    through the class subscripted with distinct builtin classes: an instance
    of the one at the parameter's place."""
    generics = {g["name"]: g for g in rec.get("generics") or ()}
    for expr, how, desc in rec["hints"]:
        if "bound" not in desc:
            continue
        cname, attr = expr.split(".")
        g = generics.get(cname)
        args = g and g["bound_args"]
        if not args:
            continue
        text = _kCall[how] % ("%s[%s]" % (cname, ",".join(args)), attr)
        try:
            got = {identify(ctx, s) for s in ctx.resolve(text)}
        except Exception as e:  # noqa: BLE001
            tally.count("bound", False, "raised %s" % type(e).__name__, (rec["file"], text, str(e)[:80]))
            continue
        want = ("instance", "builtins", args[desc["bound"]], None)
        ok = len(got) == 1 and _same(next(iter(got)), want)
        kind = None if ok else (g["made"] or explain_hint(ctx, [cname, attr], desc, got))
        tally.count("bound", ok, kind, (rec["file"], text, sorted(got, key=str)[:4], want[2]))


def check_typevars(ctx, rec, tally):
    """The names GetOrderedTypeVars lists are __parameters__' (repeats and
    order are the store's own)."""
    for g, _, details in dc.resolved(ctx, rec["generics"], rec["file"], tally):
        got = details.GetOrderedTypeVars(ctx.loc)
        tally.count("typevars", set(got) == set(g["parameters"]), g["made"], (rec["file"], g["name"], got,
                                                                             g["parameters"]))


def check_returns(ctx, rec, tally):
    for expr, how, desc in rec["hints"]:
        if how != "attribute":
            check_hint("returns", ctx, rec, tally, expr, how, desc)


def check_attributes(ctx, rec, tally):
    for expr, how, desc in rec["hints"]:
        if how == "attribute":
            check_hint("attributes", ctx, rec, tally, expr, how, desc)


CHECKS = {"typevars": check_typevars, "binding": check_binding, "bases": check_bases, "returns": check_returns,
          "attributes": check_attributes, "bound": check_bound}
NEEDS = {"typevars": "generics", "binding": "generics", "bases": "generics", "returns": "hints",
         "attributes": "hints", "bound": "hints"}


class Context(dc.Context):
    def __init__(self, lib, stdlib):
        # What the files' own hints name, against the runtime's reading of
        # the same hints: the standard library's stubs are left out.
        from pysource._engine import stubs
        os.environ[stubs.kStdlibStubsSetting] = ""
        super().__init__(lib, stdlib)

    def resolve(self, text):
        """The reduced set of an expression at the file's top level, as the
        completions builder is given it."""
        from pysource import canonicalize, symbolinfo as si
        if not hasattr(self, "_reducer"):
            self._reducer = canonicalize.ResolvedReducer(self.engine, 0, 0)
        ctx = self.new()
        resolved = self.engine.Resolve(si.FullyScopedName(self.loc, "", text), ctx) or set()
        self._reducer.Clear()
        return self._reducer.ReduceResolved(resolved, ctx) or set()

    def definitions(self, parts):
        """How many def statements (or class-body bindings) of the name the file has where the runtime's is."""
        import ast
        scope = self.tree
        for name in parts[:-1]:
            scope = next((n for n in scope.body if isinstance(n, ast.ClassDef) and n.name == name), None)
            if scope is None:
                return 0
        found = 0
        for node in ast.walk(scope) if len(parts) == 1 else ast.iter_child_nodes(scope):
            if isinstance(node, (ast.FunctionDef, ast.AsyncFunctionDef)) and node.name == parts[-1]:
                found += 1
        return found

    def overloaded(self, parts):
        pattern = re.compile(r"@(?:typing\.)?overload\s*\n\s*(?:async\s+)?def %s\b" % re.escape(parts[-1]))
        return pattern.search(self.source) is not None


def run(lib, exe, jobs, checks, show, files=None, limit=0, out=sys.stdout):
    """(the tally, the exit status) of the checks over the files of `lib`."""
    return dc.check_library(lib, exe, jobs, checks, show, files, limit, out, CHECKS, CHILD, EXPECTED, "typedcheck",
                            context=Context, needs=NEEDS)


def main(argv=None):
    args, exe, lib = checker_arguments(__doc__, CHECKS, argv, files=True)
    checks = [k for k in CHECKS if not args.check or k in args.check]
    files = [os.path.abspath(f) for f in args.files] or None
    return run(lib, exe, args.jobs, checks, args.show, files=files, limit=args.limit)[1]


if __name__ == "__main__":
    sys.exit(main())
