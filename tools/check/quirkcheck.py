#!/usr/bin/env python3
"""Named tuples against the runtime: every class deriving from
typing.NamedTuple, every NamedTuple(...) and collections.namedtuple(...) call
that ast finds in a library, read by the named-tuple handler over the
inference engine, against the real class's _fields and the annotation texts.

    quirkcheck.py [--lib DIR] [--version V ...] [--jobs N] [--table] [FILE ...]

By default the standard libraries of 3.8 to 3.13 are read, each by an engine
over that library (the analysis modules run under 3.12) and imported in a
child interpreter of that version (tools/check/refchildren.py), which reports the
real classes; modules that cannot be imported are counted. With --lib the
directories given are read and imported under 3.12. Field names are compared
with the real _fields, hints with the annotation texts as the source writes
them. Differences of the kinds listed in EXPECTED are counted with their
reason; any other is unexplained and makes the exit status 1. --table prints
what p.x, p[i], p[-1], p.m() and p._asdict() of real instances resolve to.
"""

import argparse
import ast
import json
import os
import pathlib
import sys
import tempfile
import textwrap

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import refchildren  # noqa: E402

VERSIONS = {"3.8": "3.8.18", "3.9": "3.9.18", "3.10": "3.10.13", "3.11": "3.11.7", "3.12": "3.12.1",
            "3.13": "3.13.0"}

# Kinds of difference that are this system's rule or a limit of static
# reading, with the reason.
EXPECTED = {
    "made at run time": "the class is made inside a function or an expression the import does not keep",
    "fields not literal": "the field names are computed or given otherwise than as a literal list, tuple "
                          "or string (an expression, a name bound to a computed value, None): the value "
                          "finder reads literals only",
    "class name not literal": "the class name is given by keyword, computed or missing: the handler reads a "
                              "positional literal",
    "unparsable here": "a file 3.12's ast does not parse (test data written to be invalid, or Python 2)",
    "renamed": "rename=True replaces invalid field names at run time",
    "own _fields": "the class body sets _fields itself, which the runtime then reports",
    "no runtime class": "the module imports but the name is not a named-tuple class there",
}

# The child: imports each module named and prints, for each dotted path asked,
# the class's _fields and annotation names when it is a named-tuple class.
CHILD = r"""
import json, os, signal, sys, warnings
warnings.simplefilter("ignore")
lib = os.environ["QUIRKCHECK_LIB"]
if lib not in sys.path:
    sys.path.insert(0, lib)
print("quirkcheck child %d.%d" % sys.version_info[:2], flush=True)
def alarm(*_):
    raise TimeoutError("import took too long")
signal.signal(signal.SIGALRM, alarm)
for line in sys.stdin:
    path, module, wanted = json.loads(line)
    rec = {"path": path}
    signal.alarm(20)
    try:
        mod = __import__(module, fromlist=["_"])
    except BaseException as e:
        rec["error"] = "%s: %s" % (type(e).__name__, str(e)[:200])
        print(json.dumps(rec), flush=True)
        continue
    finally:
        signal.alarm(0)
    found = {}
    for dotted in wanted:
        obj = mod
        try:
            for part in dotted.split("."):
                obj = getattr(obj, part)
        except Exception:
            continue
        fields = getattr(obj, "_fields", None) if isinstance(obj, type) else None
        if isinstance(fields, tuple) and all(isinstance(f, str) for f in fields):
            found[dotted] = {"fields": list(fields), "annotations": list(vars(obj).get("__annotations__", {}))}
    rec["classes"] = found
    print(json.dumps(rec), flush=True)
"""

_kSkip = {"__main__", "antigravity", "this"}


def _dotted(node):
    parts = []
    while isinstance(node, ast.Attribute):
        parts.append(node.attr)
        node = node.value
    if isinstance(node, ast.Name):
        parts.append(node.id)
        return ".".join(reversed(parts))
    return None


def _call_kind(node):
    """'typing' or 'collections' for a call of NamedTuple or namedtuple, else None."""
    if not isinstance(node, ast.Call):
        return None
    name = _dotted(node.func) or ""
    leaf = name.rsplit(".", 1)[-1]
    return {"NamedTuple": "typing", "namedtuple": "collections"}.get(leaf)


class Item:
    """One named tuple the source makes: a class statement or a call."""

    def __init__(self, kind, node, scope, dotted, reachable):
        self.kind = kind          # "class" or "typing" / "collections" (a call)
        self.node = node
        self.scope = scope        # the scope name the statement stands in
        self.dotted = dotted      # its path from the module when the import keeps it
        self.reachable = reachable


def find_items(tree):
    """The named tuples of a module tree: NamedTuple classes and the calls."""
    items = []

    def walk(body, scope, dotted, reachable):
        for stmt in body:
            if isinstance(stmt, ast.ClassDef):
                name = stmt.name
                here = dotted + [name]
                bases = [_dotted(b) or "" for b in stmt.bases]
                if any(b.rsplit(".", 1)[-1] == "NamedTuple" for b in bases) or any(
                        _call_kind(b) for b in stmt.bases):
                    items.append(Item("class", stmt, scope, ".".join(here), reachable))
                for b in stmt.bases:
                    if _call_kind(b):
                        items.append(Item(_call_kind(b), b, scope, None, False))
                walk(stmt.body, _join(scope, name + "|0|"), here, reachable)
                continue
            if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef)):
                walk(stmt.body, _join(scope, stmt.name + "|0|"), dotted + [stmt.name], False)
                continue
            target = None
            if isinstance(stmt, ast.Assign) and len(stmt.targets) == 1 and isinstance(stmt.targets[0], ast.Name):
                target = stmt.targets[0].id
            value = getattr(stmt, "value", None)
            if value is not None and _call_kind(value) and target:
                items.append(Item(_call_kind(value), value, scope, ".".join(dotted + [target]), reachable))
                continue
            for child in ast.walk(stmt):
                if child is not stmt and _call_kind(child):
                    items.append(Item(_call_kind(child), child, scope, None, False))
            for field in ("body", "orelse", "finalbody", "handlers"):
                inner = getattr(stmt, field, None)
                if isinstance(inner, list) and not isinstance(stmt, (ast.ClassDef, ast.FunctionDef)):
                    walk([s for s in inner if isinstance(s, ast.stmt)] +
                         [s for h in inner if isinstance(h, ast.ExceptHandler) for s in h.body], scope, dotted,
                         reachable)
    walk(tree.body, "", [], True)
    return items


def _join(a, b):
    return b if not a else a + "." + b


def _norm(text):
    return None if text is None else "".join(text.split()).replace('"', "'")


def _bare(hint):
    while hint and hint.startswith(":") and " " in hint:
        hint = hint.split(" ", 1)[1]
    return hint


class Analysis:
    """The engine over one library and its named-tuple handler."""

    def __init__(self, lib, version):
        from pysource import typeledger  # noqa: F401
        from pysource import inferenceengine as ie
        here = os.path.dirname(os.__file__)
        path = [lib] if os.path.exists(os.path.join(lib, "typing.py")) else [lib, here]
        # the special cases over the files' own code against the run time: no stub's definitions beside it
        from pysource._engine import stubs
        os.environ[stubs.kStdlibStubsSetting] = ""
        self.engine = ie.CInferenceEngine(path, tuple(int(p) for p in version.split(".")))
        self.handler = self.engine._fSpecialCasedTypesSupport._fSingleSpecialCasedList[1]

    def ctx(self, loc, scope, expr="x"):
        from pysource import symbolinfo as si
        ctx = self.engine.NewContext()
        ctx.fWholeExpr = si.FullyScopedName(loc, scope, expr)
        return ctx

    def resolve(self, loc, scope, expr):
        from pysource import symbolinfo as si
        return set(self.engine.Resolve(si.FullyScopedName(loc, scope, expr), self.ctx(loc, scope)) or ())

    def class_defn(self, loc, item):
        for single in self.resolve(loc, item.scope, item.node.name):
            if single.IsClass():
                defn = self.handler._GetDefnFromSubclass(single, self.ctx(loc, item.scope))
                if defn is not None:
                    return defn
        return None

    def call_defn(self, loc, item, src):
        call = item.node
        func = ast.get_source_segment(src, call.func)
        whole = ast.get_source_segment(src, call)
        trailer = whole[len(func):].strip() if whole and func and whole.startswith(func) else None
        if trailer is None:
            return None
        trailer = one_line(trailer)
        # the whole chain: the engine resolves the call, asking its dispatcher
        for single in self.resolve(loc, item.scope, one_line(func) + trailer):
            if single.IsClass():
                defn = self.handler._GetDefnFromSpecializedClsSingle(single)
                if defn is not None:
                    return defn
        return None


def one_line(text):
    """A bracketed text of several lines as one logical line, as the engine
    reads it: line breaks and comments outside string literals left out."""
    import io
    import tokenize
    out, last = [], None
    try:
        for tok in tokenize.generate_tokens(io.StringIO(text).readline):
            if tok.type in (tokenize.NL, tokenize.NEWLINE, tokenize.COMMENT, tokenize.ENDMARKER, tokenize.INDENT,
                            tokenize.DEDENT):
                continue
            if last is not None and (tok.start[0] != last[0] or tok.start[1] > last[1]) and \
                    out[-1] not in "([{" and tok.string not in ")]}":
                out.append(" ")
            out.append(tok.string)
            last = tok.end
    except (tokenize.TokenError, IndentationError, SyntaxError):
        return text
    return "".join(out)


def ast_fields(item, src):
    """(names, hints) of a named tuple as its source writes it, or None when
    the source does not write them out."""
    node = item.node
    if item.kind == "class":
        if not any((_dotted(b) or "").rsplit(".", 1)[-1] == "NamedTuple" for b in node.bases):
            return None
        names, hints = [], []
        for stmt in node.body:
            if isinstance(stmt, ast.AnnAssign) and isinstance(stmt.target, ast.Name):
                names.append(stmt.target.id)
                ann = stmt.annotation
                hints.append(ann.value if isinstance(ann, ast.Constant) and isinstance(ann.value, str)
                             else ast.get_source_segment(src, ann))
        return names, hints
    args = list(node.args)
    if item.kind == "typing":
        if len(args) >= 2 and isinstance(args[1], (ast.List, ast.Tuple)):
            pairs = [e.elts for e in args[1].elts if isinstance(e, (ast.Tuple, ast.List))]
            if len(pairs) != len(args[1].elts) or not all(len(p) == 2 and isinstance(p[0], ast.Constant)
                                                          for p in pairs):
                return None
            return [p[0].value for p in pairs], [ast.get_source_segment(src, p[1]) for p in pairs]
        if len(args) == 1 and node.keywords:
            return [k.arg for k in node.keywords], [ast.get_source_segment(src, k.value) for k in node.keywords]
        return None
    fields = args[1] if len(args) >= 2 else next((k.value for k in node.keywords if k.arg == "field_names"), None)
    try:
        value = ast.literal_eval(fields) if fields is not None else None
    except ValueError:
        return None
    if isinstance(value, str):
        return value.replace(",", " ").split(), []
    if isinstance(value, (list, tuple)) and all(isinstance(v, str) for v in value):
        return list(value), []
    return None


def classify(item, got, ast_read, real, base_fields=None):
    """The kind of a difference, or None when the handler agrees."""
    node = item.node
    if item.kind != "class" and any(k.arg == "rename" for k in node.keywords):
        if real is not None and got is not None and got.field_name_list != real["fields"]:
            return "renamed"
    if item.kind == "class" and any(isinstance(t, ast.Name) and t.id == "_fields" for stmt in node.body
                                    if isinstance(stmt, (ast.Assign, ast.AnnAssign))
                                    for t in getattr(stmt, "targets", [getattr(stmt, "target", None)])):
        if real is not None and (got.field_name_list if got else base_fields) != real["fields"]:
            return "own _fields"
    if got is None:
        if item.kind == "class" and base_fields is not None:
            return "base call" if real is None or base_fields == real["fields"] else "base call fields differ"
        if item.kind != "class":
            args = node.args
            if not args or not isinstance(args[0], ast.Constant):
                return "class name not literal"
            if ast_read is None:
                return "fields not literal"
        return "no definition"
    names = got.field_name_list
    if real is not None and names != real["fields"]:
        return "fields differ"
    if ast_read is not None:
        if names != ast_read[0]:
            return "fields differ from the source"
        if item.kind != "collections" and [_norm(_bare(h)) for h in got.field_hint_list] != [
                _norm(h) for h in ast_read[1]]:
            return "hints differ"
    return None


def module_name(lib, path):
    rel = os.path.relpath(path, lib)[:-3].replace(os.sep, ".")
    return rel[: -len(".__init__")] if rel.endswith(".__init__") else rel


def check(lib, files, version, exe, jobs, tally, verbose=False):
    from zelvobase import location
    analysis = Analysis(lib, version)
    per_file = {}
    for path in files:
        try:
            src = pathlib.Path(path).read_text(encoding="utf-8")
            tree = ast.parse(src)
        except (SyntaxError, UnicodeDecodeError, ValueError, OSError):
            tally.count("files", False, "unparsable here")
            continue
        items = find_items(tree)
        if items:
            per_file[path] = (src, items)
    requests = [json.dumps([p, module_name(lib, p), [i.dotted for i in items if i.reachable and i.dotted]])
                for p, (src, items) in per_file.items()
                if module_name(lib, p).rsplit(".", 1)[-1] not in _kSkip and "-" not in module_name(lib, p)]
    real = {}
    script = tempfile.NamedTemporaryFile("w", suffix="_quirkchild.py", delete=False)
    try:
        script.write(CHILD)
        script.close()
        os.environ["QUIRKCHECK_LIB"] = lib
        for rec in refchildren.child_records(exe, script.name, requests, jobs):
            if "statuses" in rec:
                continue
            if "error" in rec:
                tally.count("imports", False, "module does not import", rec["path"] + ": " + rec["error"])
            else:
                tally.count("imports", True)
                real[rec["path"]] = rec["classes"]
    finally:
        os.unlink(script.name)
    for path, (src, items) in sorted(per_file.items()):
        loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
        for item in items:
            got = analysis.class_defn(loc, item) if item.kind == "class" else analysis.call_defn(loc, item, src)
            real_cls = real.get(path, {}).get(item.dotted) if item.reachable and item.dotted else None
            base_fields = None
            if item.kind == "class" and got is None:
                # a base made by a call: the fields the handler reads from the call
                for b in item.node.bases:
                    if _call_kind(b):
                        made = analysis.call_defn(loc, Item(_call_kind(b), b, item.scope, None, False), src)
                        base_fields = made.field_name_list if made is not None else base_fields
            kind = classify(item, got, ast_fields(item, src), real_cls, base_fields)
            if kind is None and item.reachable and item.dotted and path in real and real_cls is None:
                kind = "no runtime class"
            if kind is None and real_cls is None and not item.reachable:
                kind = None  # compared with the source only
            where = "%s:%d %s" % (os.path.relpath(path, lib), item.node.lineno, item.dotted or item.kind)
            if kind == "no definition" and not item.reachable:
                kind = "made at run time"
            tally.count(item.kind, kind is None, kind, where + ("" if got is None else " -> %r" % (
                got.field_name_list,)))
            if verbose and kind:
                print("  %s: %s" % (kind, where))


# --- the table of real instances ----------------------------------------------------------

TABLE_SOURCE = """
import collections
from typing import NamedTuple

class P(NamedTuple):
    x: int
    y: str
    def m(self) -> bytes:
        return b""

p = P(1, "a")
N = NamedTuple("N", [("u", float), ("v", bytes)])
n = N(1.0, b"")
Q = collections.namedtuple("Q", "a b")
q = Q(1, "s")
"""

# (instance, trailer, operation, how the real value is had)
TABLE = [("p", ".x", "ResolveGetAttr"), ("p", "[1]", "ResolveGetItem"), ("p", "[-1]", "ResolveGetItem"),
         ("p", ".m", "ResolveGetAttr"), ("p", "._asdict", "ResolveGetAttr"),
         ("n", ".u", "ResolveGetAttr"), ("n", "[1]", "ResolveGetItem"), ("n", "._asdict", "ResolveGetAttr")]


def table():
    """Rows (expression, what the handler answers, the real value's class, agrees)."""
    from pysource import symbolinfo as si
    from zelvobase import location
    root = tempfile.mkdtemp(prefix="quirktable")
    path = os.path.join(root, "t.py")
    with open(path, "w", encoding="utf-8") as f:
        f.write(TABLE_SOURCE)
    ns = {}
    exec(compile(TABLE_SOURCE, path, "exec"), ns)  # the tool's own text: the real instances
    analysis = Analysis(root, "%d.%d" % sys.version_info[:2])
    loc = location.CreateFromUrl(pathlib.Path(path).as_uri())
    rows = []
    for name, trailer, op in TABLE:
        left = analysis.resolve(loc, "", name)
        if not left and name == "n":  # a call-made class: the handler makes it from the call
            call = analysis.resolve(loc, "", "NamedTuple")
            made = analysis.handler.ResolveCall(call, '("N", [("u", float), ("v", bytes)])',
                                                analysis.ctx(loc, "", "N"))
            left = {si.CreateSingleResolvedForInstance(s.loc, s.GetDefinedScopeName()) for s in made or ()}
        before = set(left)
        got = getattr(analysis.handler, op)(left, trailer, analysis.ctx(loc, ""))
        real = eval(name + trailer, ns)
        if got is None:
            # not answered: the instance stays for ordinary resolution, which
            # finds the attribute (the engine indexes no tuple)
            ordinary = analysis.resolve(loc, "", name + trailer) if name == "p" and trailer[0] == "." else None
            answer = "left" + ("" if ordinary is None else ", resolves to %d" % len(ordinary))
            rows.append((name + trailer, answer, type(real).__name__, left == before and ordinary != set()))
            continue
        classes = set()
        for single in got:
            # (an inferred hint is read where its prefixes place it)
            hint = analysis.engine._UnwrapTermAndPopPrefixes(si.FullyScopedName(
                single.loc, single.scope_name, single.ibytes[si.kPrefixLen:].decode()))
            for found in analysis.engine.ResolveHint(hint, analysis.ctx(loc, "")) or ():
                classes.add(found.GetClassNameOfInstance() or found.GetDefinedScopeName())
        names = sorted(c.split("|", 1)[0] for c in classes)
        rows.append((name + trailer, ",".join(names), type(real).__name__, names == [type(real).__name__]))
    return rows


def main(argv=None):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("files", nargs="*")
    refchildren.add_lib_option(parser)
    parser.add_argument("--version", action="append", help="a standard library to read (3.8 ... 3.13)")
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--table", action="store_true")
    parser.add_argument("-v", action="store_true", help="print every difference")
    args = parser.parse_args(argv)
    tally = refchildren.Tally(set(EXPECTED))
    runs = []
    if args.lib or args.files:
        exe = sys.executable
        for lib in args.lib or [os.path.dirname(os.__file__)]:
            files = [os.path.abspath(f) for f in args.files] or refchildren.library_files(lib)
            runs.append((os.path.abspath(lib), files, "%d.%d" % sys.version_info[:2], exe))
    else:
        for v in args.version or sorted(VERSIONS, key=lambda s: tuple(map(int, s.split(".")))):
            exe = refchildren.pyenv_exe(VERSIONS[v])
            lib = _stdlib(exe)
            runs.append((lib, refchildren.library_files(lib), v, exe))
    for lib, files, version, exe in runs:
        print("%s (%s): %d files" % (lib, version, len(files)))
        check(lib, files, version, exe, args.jobs, tally, args.v)
    report(tally)
    bad = sum(n for kinds in tally.kinds.values() for k, n in kinds.items() if k and k.startswith("unexplained"))
    if args.table:
        rows = table()
        print("\n%-12s %-30s %-8s %s" % ("expression", "answer", "real", "agrees"))
        for r in rows:
            print("%-12s %-30s %-8s %s" % r)
        bad += sum(1 for r in rows if not r[3])
    return 1 if bad else 0


def _stdlib(exe):
    import subprocess
    return subprocess.run([exe, "-c", "import os; print(os.path.dirname(os.__file__))"], capture_output=True,
                          text=True).stdout.strip()


def report(tally):
    for check_name in sorted(tally.total):
        print("%-12s %6d compared, %6d agree" % (check_name, tally.total[check_name], tally.agree[check_name]))
        for kind, n in tally.kinds[check_name].most_common():
            reason = EXPECTED.get(kind, "")
            print("    %6d %s%s" % (n, kind, " (%s)" % reason if reason else ""))
            for ex in tally.examples[(check_name, kind)][:3]:
                print("           e.g. %s" % ex)


if __name__ == "__main__":
    sys.exit(main())
