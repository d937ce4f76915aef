"""The name walker's records against CPython's symtable over real source.

Every logical line of each file is parsed by the parser driver and walked by
a CNodeWalker; its records are gathered per scope (the scope a line starts
in; a def line's argument records belong to its function) and compared with
the symbols of that scope in symtable.symtable:

    set       Set and SetTypeHint records     is_assigned() or is_imported()
              of identifiers
    annotated SetTypeHint records             is_annotated()
    import    Import / FromImport records     is_imported()
    global    Global records                  is_declared_global()
    nonlocal  Nonlocal records                is_nonlocal()
    param     Set records of the arguments    is_parameter()

Differences that follow from what the walker is meant to record are counted
under their reason and listed once; every other difference is unexplained:

    within         comprehension and lambda targets get within-expression
                   records (3.12's symtable inlines comprehensions into the
                   enclosing scope)
    read-target    augmented and del targets are read
    header-body    a body on a def or class header's row is not walked
    mangled        symtable's private names are mangled (_C__x)
    func-global    module names that functions declare global
    synthesized    names symtable makes up (__type_params__ of a generic class)
    nfkc           the walker keeps an identifier as spelled; symtable has
                   its NFKC form
    lambda-named   an assignment expression inside a lambda is recorded set
                   on its line (symtable binds it in the lambda's own scope)

A name bound on a line that failed to parse or walk is counted apart, as a
consequence of that failure; so is one bound on a line whose walk stopped at
the walker's limits (more than 10000 visits: a data table of thousands of
items), as what was gathered before the stop is all the line gives.

Usage: namescheck.py [--limit N] [--show N] [--jobs N] [path ... | --lib DIR]
(default: the 3.12 standard library; --lib: the .py files below DIR, such as
a site-packages; --jobs: the files in N groups, each checked by a child of
this tool); exit status 1 when an unexplained
difference, a parse failure or a failed walk was found.
"""

import argparse
import ast
import collections
import contextlib
import io
import os
import subprocess
import symtable
import sys
import unicodedata
import warnings

from pysource import logicalline, nodelore as nl, symbolinfo as si, utils

import nodeconsumer
from refchildren import add_lib_option, in_groups, lib_files, library_files

REASONS = ("within", "read-target", "header-body", "mangled", "func-global", "synthesized", "nfkc",
           "lambda-named")
SYNTHESIZED = {"__type_params__", "__classdict__"}
CATEGORIES = ("set", "annotated", "import", "global", "nonlocal", "param")
SKIP_KINDS = {"blank", "comment"}


def stdlib_dir():
    try:
        prefix = subprocess.run(["pyenv", "prefix", "3.12.1"], capture_output=True, text=True,
                                check=True).stdout.strip()
        return os.path.join(prefix, "lib", "python3.12")
    except (OSError, subprocess.CalledProcessError):
        return os.path.dirname(os.__file__)


def py_files(paths):
    for path in paths:
        yield from [path] if os.path.isfile(path) else library_files(path)


# --- scopes of the source ----------------------------------------------------------------------

class Scope:
    def __init__(self, key, node=None, parent=None):
        self.key = key          # ("module",) or (name, def line)
        self.node = node        # the ast def or class, None for the module
        self.parent = parent
        self.walker = {c: set() for c in CATEGORIES}
        self.within = set()
        self.read_targets = set()
        self.header_body = set()
        self.classes = []       # enclosing class names, innermost last (for mangling)
        self.failed = set()     # names bound on lines that failed
        self.limited = set()    # names bound on lines whose walk stopped at the limits
        self.lambda_named = set()  # targets of assignment expressions inside lambdas


def bound_names(node):
    """Names a statement binds (stores, imports, defs), for the header-row rule."""
    out = set()
    for n in ast.walk(node):
        if isinstance(n, ast.Name) and isinstance(n.ctx, (ast.Store, ast.Del)):
            out.add(n.id)
        elif isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            out.add(n.name)
        elif isinstance(n, ast.alias):
            out.add((n.asname or n.name).split(".")[0])
        elif isinstance(n, ast.arg):
            out.add(n.arg)
        elif isinstance(n, (ast.Global, ast.Nonlocal)):
            out.update(n.names)
        elif isinstance(n, ast.ExceptHandler) and n.name:
            out.add(n.name)
        elif isinstance(n, (ast.MatchAs, ast.MatchStar)) and n.name:
            out.add(n.name)
        elif isinstance(n, ast.MatchMapping) and n.rest:
            out.add(n.rest)
    return out


def binds_by_row(tree):
    """Row -> the names bound by the nodes that start on it."""
    out = collections.defaultdict(set)
    for n in ast.walk(tree):
        row = getattr(n, "lineno", None)
        if row is None:
            continue
        if isinstance(n, ast.Name) and isinstance(n.ctx, (ast.Store, ast.Del)):
            out[row].add(n.id)
        elif isinstance(n, (ast.MatchAs, ast.MatchStar)) and n.name:
            out[row].add(n.name)
        elif isinstance(n, ast.MatchMapping) and n.rest:
            out[row].add(n.rest)
        elif isinstance(n, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            out[row].add(n.name)
    return out


def build_scopes(tree):
    """The scopes of a module: a list of Scope (module first) and, for each
    def and class, its header row and the rows its body spans."""
    module = Scope(("module",))
    scopes, spans, func_globals = [module], [], set()

    def visit(node, scope):
        for child in ast.iter_child_nodes(node):
            own = scope
            if isinstance(child, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
                own = Scope((child.name, child.lineno), child, scope)
                own.classes = scope.classes + ([child.name] if isinstance(child, ast.ClassDef) else [])
                scopes.append(own)
                spans.append((child.lineno, child.end_lineno, own))
                for stmt in child.body:
                    if stmt.lineno == child.lineno:
                        own.header_body |= bound_names(stmt)
                if not isinstance(child, ast.ClassDef):
                    for n in ast.walk(child):
                        if isinstance(n, ast.Global):
                            func_globals.update(n.names)
            if isinstance(child, ast.AugAssign) and isinstance(child.target, ast.Name):
                scope.read_targets.add(child.target.id)
            elif isinstance(child, ast.Delete):
                for t in child.targets:
                    for n in ast.walk(t):
                        if isinstance(n, ast.Name):
                            scope.read_targets.add(n.id)
            if isinstance(child, ast.Lambda):
                scope.lambda_named |= {n.target.id for n in ast.walk(child) if isinstance(n, ast.NamedExpr)}
            else:
                visit(child, own)

    visit(tree, module)
    return scopes, spans, func_globals


def scope_of_row(row, spans, module):
    """The innermost def or class whose body holds `row` (a header row is its parent's)."""
    best = module
    best_start = -1
    for start, end, scope in spans:
        if start < row <= end and start > best_start:
            best, best_start = scope, start
    return best


def def_of_row(row, spans):
    for start, _, scope in spans:
        if start == row and isinstance(scope.node, (ast.FunctionDef, ast.AsyncFunctionDef)):
            return scope
    return None


# --- symtable side -------------------------------------------------------------------------

def symtable_sets(table):
    out = {c: set() for c in CATEGORIES}
    for s in table.get_symbols():
        n = s.get_name()
        if s.is_assigned() or s.is_imported():
            out["set"].add(n)
        if s.is_imported():
            out["import"].add(n)
        if s.is_declared_global():
            out["global"].add(n)
        if s.is_nonlocal():
            out["nonlocal"].add(n)
        if s.is_parameter():
            out["param"].add(n)
        if s.is_annotated():
            out["annotated"].add(n)
    return out


def symtable_by_key(top):
    found = {("module",): top}

    def visit(t):
        for c in t.get_children():
            if c.get_type() in ("function", "class") and c.get_name() not in ("lambda", "genexpr", "listcomp",
                                                                                "setcomp", "dictcomp"):
                found.setdefault((c.get_name(), c.get_lineno()), c)
            visit(c)

    visit(top)
    return found


def demangle(name, classes):
    for cls in reversed(classes):
        stripped = cls.lstrip("_")
        prefix = "_" + stripped + "__"
        if stripped and name.startswith(prefix) and not name.endswith("__"):
            return name[len(prefix) - 2:]
    return None


# --- the walker side -----------------------------------------------------------------------

KIND_OF = {}
for _attr, _value in vars(si).items():
    if _attr.startswith("k") and _attr.endswith("Prefix") and isinstance(_value, bytes):
        KIND_OF[_value] = _attr[1:-len("Prefix")]


def kind(info):
    return KIND_OF.get(bytes(info[:2]))


class Checker:
    # what a group's checker hands back to be merged into the whole run's
    RESULTS = ("reasons", "reason_examples", "unexplained", "parse_failures", "walk_failures", "files", "lines",
               "skipped_files", "embedded_failures", "limited", "consequences", "limit_consequences")

    def __init__(self):
        self.driver = nl.CPGenParserImpl((3, 12, 0))
        self.walker = nl.CNodeWalker((3, 12))
        self.reasons = collections.Counter()
        self.reason_examples = {}
        self.unexplained = []
        self.parse_failures = []
        self.walk_failures = []
        self.files = self.lines = self.skipped_files = self.embedded_failures = self.limited = 0
        self.consequences = self.limit_consequences = 0

    def walk_line(self, logical):
        """Walks a line and the expressions embedded in it (f-string fields,
        hints in strings and comments), whose records join the line's; true
        when a walk stopped at the walker's limits."""
        limited = self.walk_one(logical)
        for inner in logical.GetExpLogicals():
            if inner.fType != logicalline.kFstringFieldExp:  # hints bind nothing
                continue
            try:
                limited = self.walk_one(inner) or limited
            except Exception:  # a string that is no expression: nothing embedded
                self.embedded_failures += 1
                continue
            for pair in inner.fTypeEquivs or ():
                logical.AppendTypeEquiv(*pair)
        return limited

    def walk_one(self, logical):
        root = nodeconsumer.call_slot("CPGenParserImpl", "ParseToNode", self.driver, logical, False)
        try:
            out = io.StringIO()
            with contextlib.redirect_stdout(out):
                self.walker.Walk(root, logical)
            printed = out.getvalue()
            if "Maximum " in printed:  # a line past the walk's limits: what was gathered still counts
                self.limited += 1
                return True
            elif printed:
                raise RuntimeError(printed.strip())
            return False
        finally:
            self.driver.DiscardNode(root)

    def check_file(self, path):
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read()
            with warnings.catch_warnings():  # a file's own SyntaxWarnings are not ours
                warnings.simplefilter("ignore")
                tree = ast.parse(text)
                top = symtable.symtable(text, path, "exec")
        except (SyntaxError, UnicodeDecodeError, ValueError):
            self.skipped_files += 1
            return
        self.files += 1
        scopes, spans, func_globals = build_scopes(tree)
        module = scopes[0]
        binds = binds_by_row(tree)
        for logical in utils.GetLogicalsFromText(text):
            if logical.fType in SKIP_KINDS or not logical.fToks:
                continue
            self.lines += 1
            row = logical.fFirstLine
            try:
                limited = self.walk_line(logical)
            except Exception as e:  # a parse error, or a walk that failed
                name = type(e).__name__
                target = self.parse_failures if name == "ParseError" else self.walk_failures
                target.append((path, row, repr(e)[:200]))
                failed = scope_of_row(row, spans, module).failed
                for r in range(row, row + max(1, logical.fLineCount)):
                    failed |= binds.get(r, set())
                continue
            scope = scope_of_row(row, spans, module)
            if limited:
                for r in range(row, row + max(1, logical.fLineCount)):
                    scope.limited |= binds.get(r, set())
            for n, info in logical.fTypeEquivs or ():
                name = n.decode("utf-8")
                k = kind(info)
                if k == "WithinExpr":
                    scope.within.add(name)
                if not name.isidentifier():
                    continue
                if k == "Set":
                    scope.walker["set"].add(name)
                elif k == "SetTypeHint":
                    scope.walker["set"].add(name)
                    scope.walker["annotated"].add(name)
                elif k in ("Import", "FromImport"):
                    scope.walker["import"].add(name)
                elif k == "Global":
                    scope.walker["global"].add(name)
                elif k == "Nonlocal":
                    scope.walker["nonlocal"].add(name)
            func = def_of_row(row, spans)
            for n, info in logical.fArgTypeEquivs or ():
                name = n.decode("utf-8")
                if kind(info) == "Set" and func is not None and name.isidentifier():
                    func.walker["param"].add(name)
        tables = symtable_by_key(top)
        for scope in scopes:
            table = tables.get(scope.key)
            if table is None:
                continue
            self.compare(path, scope, symtable_sets(table), func_globals)

    def explain(self, category, side, name, scope, func_globals):
        if side == "symtable" and demangle(name, scope.classes):
            return self.explain(category, side, demangle(name, scope.classes), scope, func_globals)
        if side == "symtable":
            if name in SYNTHESIZED:
                return "synthesized"
            if category == "set" and name in scope.within:
                return "within"
            if category == "set" and name in scope.read_targets:
                return "read-target"
            if name in scope.header_body:
                return "header-body"
            if category == "global" and scope.key == ("module",) and name in func_globals:
                return "func-global"
        elif category == "set" and name in scope.lambda_named:
            return "lambda-named"
        return None

    def compare(self, path, scope, st, func_globals):
        for category in CATEGORIES:
            ours, theirs = scope.walker[category], set(st[category])
            # symtable's mangled private names against the walker's own
            for name in sorted(theirs - ours):
                plain = demangle(name, scope.classes)
                if plain is not None and plain in ours:
                    theirs.discard(name)
                    ours = ours - {plain}
                    self.count("mangled", path, scope, category, name)
            for name in sorted(ours - theirs):
                folded = unicodedata.normalize("NFKC", name)
                if folded != name and folded in theirs:
                    ours = ours - {name}
                    theirs.discard(folded)
                    self.count("nfkc", path, scope, category, name)
            for side, names in (("symtable", theirs - ours), ("walker", ours - theirs)):
                for name in sorted(names):
                    if name in scope.failed:
                        self.consequences += 1
                        continue
                    if name in scope.limited:
                        self.limit_consequences += 1
                        continue
                    reason = self.explain(category, side, name, scope, func_globals)
                    if reason:
                        self.count(reason, path, scope, category, name)
                    else:
                        self.unexplained.append((path, scope.key, category, "only in " + side, name))

    def count(self, reason, path, scope, category, name):
        self.reasons[reason] += 1
        self.reason_examples.setdefault(reason, (path, scope.key, category, name))

    def results(self):
        return {name: getattr(self, name) for name in self.RESULTS}

    def merge(self, part):
        """Adds a group's results (Checker.results) to this checker's."""
        self.reasons.update(part["reasons"])
        for reason, example in part["reason_examples"].items():
            self.reason_examples.setdefault(reason, example)
        for name in self.RESULTS[2:5]:
            getattr(self, name).extend(part[name])
        for name in self.RESULTS[5:]:
            setattr(self, name, getattr(self, name) + part[name])

    def report(self, show):
        print("files %d (skipped %d), logical lines %d" % (self.files, self.skipped_files, self.lines))
        print("parse failures %d, failed walks %d (embedded texts that did not parse: %d)" % (
            len(self.parse_failures), len(self.walk_failures), self.embedded_failures))
        for item in (self.parse_failures + self.walk_failures)[:show]:
            print("  %s:%d %s" % item)
        print("deliberate differences, once each:")
        for r in REASONS:
            ex = self.reason_examples.get(r)
            print("  %-12s %6d%s" % (r, self.reasons[r], "   e.g. %s %s %s %s" % ex if ex else ""))
        print("walks past the limits %d (differences on their lines %d); differences on lines that failed %d" % (
            self.limited, self.limit_consequences, self.consequences))
        print("unexplained %d" % len(self.unexplained))
        for item in self.unexplained[:show]:
            print("  %s %s %s %s: %s" % item)
        return not (self.unexplained or self.parse_failures or self.walk_failures)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("paths", nargs="*")
    add_lib_option(ap)
    ap.add_argument("--limit", type=int, default=0, help="check at most this many files")
    ap.add_argument("--show", type=int, default=40, help="list at most this many entries of each kind")
    ap.add_argument("--jobs", type=int, default=1, help="check the files in this many groups at once")
    args = ap.parse_args(argv)
    if args.paths:
        files = list(py_files(args.paths))
    else:
        files = lib_files(args.lib) if args.lib else library_files(stdlib_dir())
    if args.limit:
        files = files[:args.limit]
    checker = Checker()
    for part in in_groups(check_group, files, args.jobs):
        checker.merge(part)
    return 0 if checker.report(args.show) else 1


def check_group(paths):
    """One child's share of the files: its checker's results."""
    checker = Checker()
    for path in paths:
        checker.check_file(path)
    return checker.results()


if __name__ == "__main__":
    sys.exit(main())
