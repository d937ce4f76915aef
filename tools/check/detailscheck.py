"""The details store's base classes, type variables and method flags against
ast and the running interpreter, over a whole library.

Every class statement of every file is read by ast; for the modules that the
library's interpreter imports, a reference child (tools/check/detailscheck_child.py,
run under that interpreter through tools/check/refchildren.py) reports what the
runtime says of the module's top-level classes and functions. The store,
reading the same files as text, is checked against both, check by check
(CHECKS, one table: a check is its name and the function that judges one
file):

    names      _GetBaseNameList of each class definition is ast's bases and
               keywords as written, compared by tokens
    immediate  the names of fImmediateBaseList are the positional bases, up
               to the rewrites (object settled, a typing container's
               defaults, a subscript dropped or substituted)
    mro        fAllBaseDetailsList, as a set of classes, is cls.__mro__[1:]
    order      fAllBaseDetailsList is the flattening modelled in Python over
               the records' immediate and flattened lists
    typevars   GetOrderedTypeVars without repeats is the names of
               cls.__parameters__ for generic classes
    params     the declared type parameters are __type_params__ (classes and
               functions)
    flags      _FindMethodFlags of a method's definitions is 1, 3 or 5 as
               inspect.getattr_static shows a function, class or static method
    common     _GetCommonBaseDetails of neighbouring classes (and bool and int,
               int and str) is the most derived class of their __mro__s'
               intersection, where there is one

A difference that follows from what the store is meant to do is counted
under its kind (listed once, with its reason, in EXPECTED) and is no failure;
every other one is unexplained. The report gives, per check, the share that
agrees, the counts by kind and a few examples.

Usage: detailscheck.py [--lib DIR] [--python EXE] [--jobs N] [--limit N] [--show N] [--check NAME]...
(default: the 3.12 standard library under pyenv's 3.12.1); exit status 1
when a check has an unexplained difference.
"""

import ast
import collections
import io
import os
import sys
import time
import tokenize

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from refchildren import LibraryRun, Tally, checker_arguments, engine_scoped, library_files, parsed  # noqa: E402

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "detailscheck_child.py")

# The differences the store means to have, by kind: the reason, once.
EXPECTED = {
    "NamedTuple": "typing's NamedTuple makes a tuple subclass at run time; the statement names NamedTuple",
    "TypedDict": "typing's TypedDict makes a dict subclass at run time; the statement names TypedDict",
    "__mro_entries__": "a typing alias base (List[int], Callable[...]) enters the __mro__ through "
                       "__mro_entries__ as another class",
    "dynamic base": "a base that is an expression the store does not evaluate (a call, a conditional, a "
                    "name bound at run time)",
    "unresolved base": "a base the engine does not resolve: its ancestors are missing",
    "stub first": "the class, or a class of its bases, is defined in a stub too: the stub's bases come first",
    "one generic base": "typing's generic bases (Generic, Protocol and their subscripted forms) are set aside in "
                        "the flattening and only one of them enters the list",
    "decorated class": "a class decorator made the class the module holds (enum's _simple_enum, say): its "
                       "bases are not the statement's",
    "merged base": "two bases resolve to one class, which is listed once",
    "Generic lists its own": "with Generic[...] written, __parameters__ is Generic's order; the store's "
                             "order is the declared parameters, then every base's direct subscripts",
    "nested subscript": "a type variable inside a subscript's subscript (Mapping[str, List[T]]) is no direct "
                        "subscript",
    "rebound name": "the module binds the base's name again at run time (a compiled class imported over the "
                    "pure-Python one in a try block); the text's class is the store's",
    "flags of several defs": "the flags of every definition of the name (a property's setter, a "
                             "conditional redefinition) are combined",
    "not a def here": "the class attribute is no def statement of the class body (assigned, or made by a "
                      "decorator call)",
    "not resolved here": "the class or function does not resolve to one definition in its file",
    "__new__ replaced": "a class body's __new__ is a static method, but a metaclass (Enum's) puts another "
                        "in the class's dict",
}


# --- text helpers ----------------------------------------------------------------------------------

def tokens(text):
    """The tokens of an expression text, layout and comments left out, and
    parentheses around the whole dropped (ast's segments leave them out)."""
    out = []
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type not in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT, tokenize.INDENT,
                                tokenize.DEDENT, tokenize.ENDMARKER):
                out.append(tok.string)
    except (tokenize.TokenError, SyntaxError, IndentationError):
        return [text]
    while len(out) > 2 and out[0] == "(" and out[-1] == ")" and _closes_at_end(out):
        out = out[1:-1]
    return out


def _closes_at_end(toks):
    depth = 0
    for i, t in enumerate(toks):
        depth += t in ("(", "[", "{")
        depth -= t in (")", "]", "}")
        if depth == 0:
            return i == len(toks) - 1
    return False


def head(toks):
    """The tokens of an expression without its last subscript trailer."""
    if not toks or toks[-1] != "]":
        return toks
    depth = 0
    for i in range(len(toks) - 1, -1, -1):
        depth += toks[i] == "]"
        depth -= toks[i] == "["
        if depth == 0:
            return toks[:i]
    return toks


def resolved(ctx, classes, path, tally, check=None):
    """(class record, our node, details) of each of the child's `classes`
    whose details the store finds; one whose it does not is counted against
    `check` as "not resolved here" where a check is named."""
    for cls in classes:
        node, details = ctx.top_class(cls["name"])
        if details is not None:
            yield cls, node, details
        elif check:
            tally.count(check, False, "not resolved here", (path, cls["name"]))


def dedupe(names):
    return list(dict.fromkeys(names))


# --- the checks ------------------------------------------------------------------------------------

def check_names(ctx, rec, tally):
    for scope_name, node in ctx.class_nodes:
        single = ctx.class_single(scope_name)
        if single is None:
            tally.count("names", False, "not resolved here", (rec["file"], scope_name))
            continue
        got = ctx.store._GetBaseNameList(single, ctx.new())
        parts = sorted(node.bases + node.keywords, key=lambda n: (n.lineno, n.col_offset))
        want = [ast.get_source_segment(ctx.source, p) for p in parts]
        ok = [tokens(t) for t in got] == [tokens(t) for t in want]
        tally.count("names", ok, None, (rec["file"], scope_name, got, want))


def immediate_matches(got, want):
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        g, w = tokens(g), tokens(w)
        if g != w and g != head(w) and head(g) != head(w):
            return False
    return True


def check_immediate(ctx, rec, tally):
    for cls, node, details in resolved(ctx, rec["classes"], rec["file"], tally, "immediate"):
        got = [name for name, _ in details.fImmediateBaseList]
        want = [ast.get_source_segment(ctx.source, b) for b in node.bases] or ["object"]
        without_object = [w for w in want if w != "object"]
        if all(d is None for _, d in details.fImmediateBaseList[:-1]) and got[-1:] == ["object"]:
            want = without_object + ["object"]  # no base resolved: the builtin one is added
        if immediate_matches(got, want) or (without_object and immediate_matches(got, without_object)):
            tally.count("immediate", True)
        elif ctx.in_stub(cls["name"]):
            tally.count("immediate", False, "stub first", (rec["file"], cls["name"], got, want))
        elif len(got) < len(want) and all(d is not None for _, d in details.fImmediateBaseList):
            tally.count("immediate", False, "merged base", (rec["file"], cls["name"], got, want))
        else:
            tally.count("immediate", False, None, (rec["file"], cls["name"], got, want))


def explain_bases(ctx, cls, node, details):
    """The kind that explains a class whose bases the store cannot follow as the runtime does, or None."""
    if cls["made"]:
        return cls["made"]
    if node.decorator_list:
        return "decorated class"
    if any(not isinstance(b, (ast.Name, ast.Attribute, ast.Subscript)) for b in node.bases):
        return "dynamic base"
    if not details.fAllBasesResolved or any(d is None for _, d in details.fImmediateBaseList):
        return "unresolved base"
    if any(r.fAllBasesResolved is False or any(d is None for _, d in r.fImmediateBaseList)
           for r in details.fAllBaseDetailsList):
        return "unresolved base"
    if ctx.in_stub(cls["name"]) or any(ctx.from_real_stub(r) for r in details.fAllBaseDetailsList):
        return "stub first"
    return None


GENERIC_BASES = {("typing", "Generic"), ("typing", "Protocol")}


def check_mro(ctx, rec, tally):
    for cls, node, details in resolved(ctx, rec["classes"], rec["file"], tally):
        got = [ctx.identify(r) for r in details.fAllBaseDetailsList]
        want = [tuple(w) for w in cls["mro"]]
        missing = [w for w in want if not any(ctx.same_class(g, w) for g in got)]
        extra = [g for g in got if not any(ctx.same_class(g, w) for w in want)]
        if not missing and not extra:
            tally.count("mro", True)
        elif not extra and all(w[:2] in GENERIC_BASES for w in missing):
            tally.count("mro", False, "one generic base", (rec["file"], cls["name"], missing))
        elif missing and len(missing) == len(extra) and all(
                m[1].lstrip("_") == e[1].lstrip("_") for m, e in zip(missing, extra)):
            tally.count("mro", False, "rebound name", (rec["file"], cls["name"], missing, extra))
        else:
            tally.count("mro", False, explain_bases(ctx, cls, node, details),
                        (rec["file"], cls["name"], "missing", missing[:4], "extra", extra[:4]))


def model(store, record, ctx):
    """The flattening written out in Python over the records' own lists."""
    seen, out, generic = {id(record)}, [], []
    for _, base in record.fImmediateBaseList:
        if base is None:
            continue
        for r in [base] + list(base.fAllBaseDetailsList):
            if r is None or id(r) in seen:
                continue
            seen.add(id(r))
            (generic if r.fIsGenericClass else out).append(r)
    if generic:
        def count(d):
            return len(d.fSubscripts[1:-1].split(",")) if d.fSubscripts else 0
        best = generic[0]
        for g in generic[1:]:
            if count(g) > count(best):
                best = g
        out.append(best)
    if store._IsBuiltinObjectClass(record):
        return out
    moved = [r for r in out[:-1] if store._IsBuiltinObjectClass(r)]
    out = [r for i, r in enumerate(out) if i == len(out) - 1 or not store._IsBuiltinObjectClass(r)]
    if not out or not store._IsBuiltinObjectClass(out[-1]):
        obj = moved[-1] if moved else store._GetBuiltinObjectDetails(ctx)
        if obj is not None:
            out.append(obj)
    return out


def check_order(ctx, rec, tally):
    for cls, _, details in resolved(ctx, rec["classes"], rec["file"], tally):
        want = model(ctx.store, details, ctx.new())
        ok = len(want) == len(details.fAllBaseDetailsList) and all(
            a is b for a, b in zip(want, details.fAllBaseDetailsList))
        tally.count("order", ok, None, (rec["file"], cls["name"], [ctx.identify(r)[1] for r in
                                                                    details.fAllBaseDetailsList]))


def check_typevars(ctx, rec, tally):
    declaring = [cls for cls in rec["classes"] if cls["parameters"] is not None]
    for cls, node, details in resolved(ctx, declaring, rec["file"], tally, "typevars"):
        got = dedupe(details.GetOrderedTypeVars(ctx.loc))
        want = cls["parameters"]
        if got == want:
            tally.count("typevars", True)
            continue
        written = [ast.get_source_segment(ctx.source, b) or "" for b in node.bases]
        kind = None
        if set(got) == set(want) and any(tokens(w)[:1] in (["Generic"], ["typing"]) and "[" in w for w in written):
            kind = "Generic lists its own"
        elif set(got) <= set(want) and any(w.count("[") > 1 for w in written):
            kind = "nested subscript"
        elif cls["made"]:
            kind = cls["made"]
        tally.count("typevars", False, kind, (rec["file"], cls["name"], got, want))


def check_params(ctx, rec, tally):
    si = ctx.si
    for cls in rec["classes"]:
        if not cls["type_params"]:
            continue
        single = ctx.class_single("%s|0|" % cls["name"])
        if single is None:
            tally.count("params", False, "not resolved here", (rec["file"], cls["name"]))
            continue
        got = ctx.store._FindTypeParamsNames(si.UnpackClassInfo(single.ibytes).decl_type_params)
        tally.count("params", got == cls["type_params"], None, (rec["file"], cls["name"], got, cls["type_params"]))
    for name, want in rec["functions"] or ():
        singles = ctx.def_singles("", name)
        if len(singles) != 1:
            tally.count("params", False, "not resolved here", (rec["file"], name))
            continue
        got = ctx.store._FindTypeParamsNames(si.UnpackDefInfoStr(singles[0].ibytes).decl_type_params)
        tally.count("params", got == want, None, (rec["file"], name, got, want))


FLAGS = {None: 1, "classmethod": 3, "staticmethod": 5}


def body_defs(node):
    """The names of the def statements of a class body (inside its if, try
    and with blocks too, not inside nested classes and defs)."""
    names, todo = set(), list(node.body)
    while todo:
        stmt = todo.pop()
        if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
            names.add(stmt.name)
        elif not isinstance(stmt, ast.ClassDef):
            todo.extend(c for c in ast.iter_child_nodes(stmt) if isinstance(c, ast.stmt))
    return names


def check_flags(ctx, rec, tally):
    for cname, attr, decorator in rec["methods"] or ():
        mangled = "_%s__" % cname.lstrip("_")
        if attr.startswith(mangled):
            attr = attr[len(mangled) - 2:]  # a private name as the def statement writes it
        singles = ctx.def_singles("%s|0|" % cname, attr)
        if not singles:
            node = ctx.class_node(cname)
            written = node is not None and attr in body_defs(node)
            tally.count("flags", False, None if written else "not a def here", (rec["file"], cname, attr))
            continue
        got = ctx.store._FindMethodFlags(singles, ctx.new())
        want = FLAGS[decorator]
        if got == want:
            tally.count("flags", True)
        else:
            kind = ("flags of several defs" if len(singles) > 1 else
                    "__new__ replaced" if attr == "__new__" and got == FLAGS["staticmethod"] else None)
            tally.count("flags", False, kind, (rec["file"], cname, attr, got, want))


def check_common(ctx, rec, tally):
    for a, b, want in rec["common"] or ():
        da, db = ctx.top_class(a)[1], ctx.top_class(b)[1]
        if da is None or db is None:
            continue
        got = ctx.store._GetCommonBaseDetails([da, db], ctx.new())
        ok = got is not None and ctx.same_class(ctx.identify(got), tuple(want))
        kind = "one generic base" if not ok and tuple(want[:2]) in GENERIC_BASES else None
        if not ok:
            for name in (a, b):
                cls = next((c for c in rec["classes"] if c["name"] == name), None)
                node, d = ctx.top_class(name)
                kind = kind or (cls and explain_bases(ctx, cls, node, d))
        tally.count("common", ok, kind, (rec["file"], a, b, got and ctx.identify(got), want))


def check_builtin_pairs(ctx, tally):
    """bool and int: int; int and str: object; as this interpreter's __mro__s say."""
    import builtins
    for a, b in (("bool", "int"), ("int", "str"), ("str", "object"), ("bool", "str")):
        ca, cb = getattr(builtins, a), getattr(builtins, b)
        common = [c for c in ca.__mro__ if c in cb.__mro__]
        want = [c for c in common if all(issubclass(c, o) for o in common)][0].__name__
        got = ctx.store._GetCommonBaseDetails([ctx.builtin(a), ctx.builtin(b)], ctx.new())
        tally.count("common", got is ctx.builtin(want), None, ("builtins", a, b, got))


CHECKS = {
    "names": check_names,
    "immediate": check_immediate,
    "mro": check_mro,
    "order": check_order,
    "typevars": check_typevars,
    "params": check_params,
    "flags": check_flags,
    "common": check_common,
}


class Context:
    def __init__(self, lib, stdlib):
        from pysource import typeledger  # noqa: F401  (the engine's store is made from it)
        from pysource import inferenceengine as ie, symbolinfo as si
        self.si = si
        self.engine = ie.CInferenceEngine([lib] if lib == stdlib else [lib, stdlib])
        self.store = self.engine._fDetailsStore
        self.cache = self.engine._fLocCache
        self.typing = self.engine._fTypingSupportImpl
        self.def_kinds = (si.kFunctionKind, si.kMethodKind, si.kUnboundMethodKind)
        self.stub_dir = os.path.dirname(self.cache.GetBuiltinLoc().GetLocalName())
        self.loc = None
        self._builtins = {}
        self.errors = []  # (file, class, error) of each class whose details failed

    def new(self):
        return self.engine.NewContext()

    def location_of(self, path):
        from zelvobase import location
        import pathlib
        return location.CreateFromUrl(pathlib.Path(path).as_uri())

    def start(self, rec):
        self.loc = self.location_of(rec["file"])
        self.source, self.tree = parsed(rec["file"])
        self.class_nodes = [(scope, node) for node, scope in engine_scoped(self.tree) if isinstance(node, ast.ClassDef)]
        self._details = {}

    def class_single(self, scope_name):
        found = self.typing._FindAllClsOrDefSingles(self.loc, scope_name, self.si.kClassKind, self.new())
        here = [s for s in found if s.loc == self.loc]
        return here[0] if len(here) == 1 else None

    def from_real_stub(self, details):
        """Whether the class's primary definition is in a stub that is not
        one the build generated of a compiled module."""
        loc = details.fPrimarySingle.loc if details is not None and details.fPrimarySingle is not None else None
        path = loc.GetLocalName() if hasattr(loc, "GetLocalName") else None
        return bool(path) and path.endswith(".pyi") and os.path.dirname(path) != self.engine._fState.stub_dir

    def in_stub(self, name):
        found = self.typing._FindAllClsOrDefSingles(self.loc, "%s|0|" % name, self.si.kClassKind, self.new())
        return any(self.cache.IsPyiLocation(s.loc) for s in found if s.loc != self.loc)

    def def_singles(self, scope, name):
        got = self.engine.Resolve(self.si.FullyScopedName(self.loc, scope, name), self.new()) or ()
        return sorted(s for s in got if s.loc == self.loc and s.kind in self.def_kinds)

    def class_node(self, name):
        """The first top-level class statement of the name, or None."""
        return next((n for s, n in self.class_nodes if s == "%s|0|" % name), None)

    def top_class(self, name):
        """(the ast node, the store's details) of the first top-level class statement of the name."""
        if name not in self._details:
            node = self.class_node(name)
            details = None
            if node is not None:
                found = self.typing._FindAllClsOrDefSingles(self.loc, "%s|0|" % name, self.si.kClassKind,
                                                            self.new())
                own = {s for s in found if s.loc == self.loc}  # (a compiled twin's stub defines another class)
                if own:
                    try:
                        details = self.store.GetDetails(own, self.new())
                    except Exception as e:  # noqa: BLE001  (reported, and the run goes on)
                        self.errors.append((self.loc.GetLocalName(), name, "%s: %s" % (type(e).__name__, e)))
            self._details[name] = (node, details)
        return self._details[name]

    def builtin(self, name):
        if name not in self._builtins:
            ctx = self.new()
            got = self.engine.Resolve(self.si.FullyScopedName(self.cache.GetBuiltinLoc(), "", name), ctx)
            self._builtins[name] = self.store.GetDetails(got, ctx)
        return self._builtins[name]

    def identify(self, details):
        """(module, qualified name, file) of a class's details."""
        loc = details.fPrimarySingle.loc if details.fPrimarySingle is not None else None
        path = loc.GetLocalName() if hasattr(loc, "GetLocalName") else None
        module = self.cache.GetImportNameForLoc(loc) if loc is not None else None
        if path and (os.path.dirname(path) == self.stub_dir or path.endswith(".pyi")):  # a stub: by its module
            module = module or os.path.basename(path)[:-len(".pyi")]
            path = None
        name = self.si.RemoveAllScopeIndicies(details.fNoSubscriptsDefinedScopeName or "")
        return (module, name, os.path.realpath(path) if path else None)

    @staticmethod
    def same_class(got, want):
        """One class: the same qualified name, from the same file or module
        where both sides know it (a class can be named by the module that
        re-exports it, as collections.abc's are, and a compiled module's class
        is read from its stub)."""
        if got[1] != want[1]:
            return False
        if got[2] and want[2] and got[2] == want[2]:
            return True
        # _collections_abc's classes are collections.abc's
        plain = lambda module: module.lstrip("_").replace(".", "_")
        if got[0] and want[0] and plain(got[0]) == plain(want[0]):
            return True
        return not (got[0] and want[0] and got[2] and want[2])


def run(lib, exe, jobs, checks, show, files=None, limit=0, out=sys.stdout):
    """(the tally, the exit status) of the checks over the files of `lib`
    (all of them, or those given), the report written to `out`."""
    return check_library(lib, exe, jobs, checks, show, files, limit, out, CHECKS, CHILD, EXPECTED, "detailscheck",
                         text_checks=("names",), before=check_builtin_pairs if "common" in checks else None)


def check_library(lib, exe, jobs, checks, show, files, limit, out, table, child, expected, title, text_checks=(),
                  before=None, context=None, needs=None):
    """The run loop of a checker of the details store (this one's, and
    tools/check/typedcheck.py's): the reference child's records of the files,
    each file started in one Context (or `context`), the checks of `table`
    run on it when the record has the fact a check needs (`needs`: check ->
    the record's key, else "classes"; only `text_checks` on a module the
    child did not import), and the report."""
    stdlib = os.path.dirname(os.__file__)
    files = library_files(lib) if files is None else files
    if limit:
        files = files[:limit]
    tally = Tally(expected)
    ctx = (context or Context)(lib, stdlib)
    skipped = collections.Counter()
    checked = 0
    started = time.time()
    if before is not None:
        before(ctx, tally)
    run = LibraryRun(exe, child, lib, files, jobs, skipped, out=out, keep_skips=True)
    for rec in run:
        try:
            ctx.start(rec)
        except (OSError, SyntaxError, UnicodeDecodeError, ValueError):
            skipped["no source here"] += 1
            continue
        if "skip" in rec:
            # not imported: what ast alone tells is still checked
            skipped[rec["skip"]] += 1
            for name in text_checks:
                if name in checks:
                    table[name](ctx, rec, tally)
            continue
        checked += 1
        for name in checks:
            if name in text_checks or rec.get((needs or {}).get(name, "classes")) is not None:
                table[name](ctx, rec, tally)
    if run.failed:
        return tally, 1
    for example in ctx.errors:
        tally.count("details", False, None, example)
    return tally, report(tally, checks + ["details"] * bool(ctx.errors), checked, skipped,
                         time.time() - started, show, out, expected, title)


def report(tally, checks, checked, skipped, seconds, show, out, expected=EXPECTED, title="detailscheck"):
    failed = False
    print("%s: %d modules checked in %.0f s; left out: %s" % (
        title, checked, seconds, ", ".join("%s %d" % kv for kv in sorted(skipped.items())) or "none"), file=out)
    for name in checks:
        total, agree = tally.total[name], tally.agree[name]
        share = 100.0 * agree / total if total else 100.0
        print("%-9s %6d of %6d agree (%.2f%%)" % (name, agree, total, share), file=out)
        for kind, n in sorted(tally.kinds[name].items(), key=lambda kv: -kv[1]):
            print("    %6d  %s" % (n, kind), file=out)
            for ex in tally.examples[(name, kind)][:show]:
                print("            %r" % (ex,), file=out)
            failed = failed or kind.startswith("unexplained")
    used = sorted({k for c in tally.kinds.values() for k in c if k in expected})
    if used:
        print("expected kinds:", file=out)
        for kind in used:
            print("    %s: %s" % (kind, expected[kind]), file=out)
    return 1 if failed else 0


def main(argv=None):
    args, exe, lib = checker_arguments(__doc__, CHECKS, argv)
    checks = [k for k in CHECKS if not args.check or k in args.check]
    return run(lib, exe, args.jobs, checks, args.show, limit=args.limit)[1]


if __name__ == "__main__":
    sys.exit(main())
