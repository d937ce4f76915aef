"""Attribute completion of a function's locals and parameters in real files,
ours against Jedi's.

Positions are found by rule in each file (default: Debian's dist-packages):
for each def, each parameter (self and cls left out) and each name a
statement of the def binds (an assignment, an annotated one, a for or with
target), the line `x.` is put where the name is bound: a parameter's before
the body's first statement, an assignment's right after it, a for or with
target's before the first statement of its body; only where that statement
starts its own row. From the candidates of a file a fixed number is taken
at even steps through them. Ours are zelvocompletion.GetCompletionNames
there; Jedi's Script.complete in a child under Debian's python3
(tools/check/completionsjedicheck_child.py), both over the same search path (the
file's package root, then the 3.12 standard library).

Reported, overall and by what the name is bound to (a call, a literal, a
parameter, ...): the share of Jedi's public names that ours offers (goal: at
least 90%), the positions where ours offers nothing while Jedi offers some,
the requests that raised; positions where Jedi offers nothing are counted
apart. With --goal, the exit status is 1 when the goal is missed.

Usage: localcompletionsjedicheck.py [--lib DIR]... [--limit N] [--per-file N] [--every N] [--goal] [-v] [file ...]
"""

import argparse
import ast
import collections
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import completions_positions  # noqa: E402
from completions_recall import Recall, public  # noqa: E402
from refchildren import add_lib_option, chosen_files  # noqa: E402

kDistPackages = "/usr/lib/python3/dist-packages"
kGoal = 0.9
_kSkip = ("self", "cls")


def _starts_row(rows, node):
    return not rows[node.lineno - 1][:node.col_offset].strip()


def _bound_to(value):
    """What an assigned value is, for grouping the positions."""
    if isinstance(value, ast.Await):
        value = value.value
    if isinstance(value, ast.Call):
        return "a call"
    if isinstance(value, (ast.Constant, ast.JoinedStr, ast.List, ast.Dict, ast.Set, ast.Tuple, ast.ListComp,
                          ast.DictComp, ast.SetComp)):
        return "a literal or display"
    if isinstance(value, ast.Attribute):
        return "an attribute"
    if isinstance(value, ast.Subscript):
        return "a subscript"
    if isinstance(value, ast.Name):
        return "a name"
    return "another expression"


def _names(target):
    if isinstance(target, ast.Name):
        return [target.id]
    if isinstance(target, (ast.Tuple, ast.List)):
        return [n for t in target.elts for n in _names(t)]
    if isinstance(target, ast.Starred):
        return _names(target.value)
    return []


def _body_start(rows, body):
    """(row index, indent) before a body's first statement (a docstring
    passed over), or None when it does not start its own row."""
    first = body[0]
    if isinstance(first, ast.Expr) and isinstance(first.value, ast.Constant) and isinstance(first.value.value, str) \
            and len(body) > 1:
        first = body[1]
    if not _starts_row(rows, first):
        return None
    return first.lineno - 1, rows[first.lineno - 1][:first.col_offset]


def candidates(source):
    """(function, name, what it is bound to, row index to insert before,
    indent) for each local's first binding and each parameter, in the order
    of the defs and of the bindings."""
    tree = ast.parse(source)
    rows = source.split("\n")
    found = []
    for fn in ast.walk(tree):
        if not isinstance(fn, (ast.FunctionDef, ast.AsyncFunctionDef)):
            continue
        seen = set()
        start = _body_start(rows, fn.body)
        args = fn.args
        for a in args.posonlyargs + args.args + args.kwonlyargs + [args.vararg, args.kwarg]:
            if a is None or a.arg in _kSkip or start is None:
                continue
            seen.add(a.arg)
            kind = "an annotated parameter" if a.annotation is not None else "a parameter"
            if a is args.vararg or a is args.kwarg:
                kind = "a * or ** parameter"
            found.append((fn.name, a.arg, kind) + start)
        for stmt in _own_statements(fn):
            if isinstance(stmt, (ast.Assign, ast.AnnAssign)) and _starts_row(rows, stmt):
                targets = stmt.targets if isinstance(stmt, ast.Assign) else [stmt.target]
                if stmt.value is None:
                    continue
                kind = _bound_to(stmt.value)
                if isinstance(stmt, ast.AnnAssign):
                    kind = "an annotated assignment"
                elif any(isinstance(t, (ast.Tuple, ast.List)) for t in targets):
                    kind = "unpacking " + kind
                where = (stmt.end_lineno, rows[stmt.lineno - 1][:stmt.col_offset])
            elif isinstance(stmt, (ast.For, ast.AsyncFor)):
                targets, kind, where = [stmt.target], "a for target", _body_start(rows, stmt.body)
            elif isinstance(stmt, (ast.With, ast.AsyncWith)):
                targets = [i.optional_vars for i in stmt.items if i.optional_vars is not None]
                kind, where = "a with target", _body_start(rows, stmt.body)
            else:
                continue
            if where is None:
                continue
            for name in (n for t in targets for n in _names(t)):
                if name not in seen:
                    seen.add(name)
                    found.append((fn.name, name, kind) + where)
    return found


def _own_statements(fn):
    """The statements of a def's body in source order, inside its compound
    statements but not inside nested defs and classes."""
    out, todo = [], list(fn.body)
    while todo:
        stmt = todo.pop()
        out.append(stmt)
        if isinstance(stmt, (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)):
            continue
        for field in ("body", "orelse", "finalbody"):
            todo.extend(c for c in getattr(stmt, field, ()) or () if isinstance(c, ast.stmt))
        for h in getattr(stmt, "handlers", ()) or ():
            todo.extend(h.body)
        for case in getattr(stmt, "cases", ()) or ():
            todo.extend(case.body)
    return sorted(out, key=lambda s: (s.lineno, s.col_offset))


def chosen(found, count):
    """`count` of the candidates at even steps through them (all when fewer)."""
    if len(found) <= count:
        return list(found)
    step = len(found) / count
    return [found[int(i * step)] for i in range(count)]


def positions(path, per_file):
    """(function, name, kind, text, line, column) of the file's chosen positions."""
    try:
        with open(path, encoding="utf-8") as f:
            source = f.read()
        found = candidates(source)
    except (OSError, SyntaxError, UnicodeDecodeError, ValueError, RecursionError):
        return []
    rows = source.split("\n")
    out = []
    for fn, name, kind, at, indent in chosen(found, per_file):
        text, line, column = completions_positions.insert_line(rows, at, indent, name + ".")
        out.append((fn, name, kind, text, line, column))
    return out


class Tally:
    def __init__(self):
        self.overall = Recall()
        self.by_kind = collections.defaultdict(Recall)
        self.jedi_empty = collections.Counter()   # kind -> positions where Jedi offers nothing
        self.jedi_raised = collections.Counter()

    def add(self, kind, jedi, ours, raised):
        """Counts a position (a request of ours that raised, wherever it was);
        returns its recall, None where Jedi offers nothing."""
        self.jedi_empty[kind] += not jedi
        self.by_kind[kind].add(jedi, ours or set(), raised)
        return self.overall.add(jedi, ours or set(), raised)


def run(files, jedi, per_file, verbose, out=sys.stdout):
    import zelvocompletion as zc
    tally = Tally()
    started = time.time()
    for path in files:
        for fn, name, kind, text, line, column in positions(path, per_file):
            try:
                ours, raised = public(n for n, _ in zc.GetCompletionNames(path, line, column, text=text)), None
            except Exception as e:  # noqa: BLE001  (counted and shown)
                ours, raised = None, "%s: %s" % (type(e).__name__, str(e)[:100])
            try:
                answer = jedi.ask(path, text, line, column, zc._SearchPathKey(path, None))
                theirs = public(n for n, _ in answer["names"])
            except RuntimeError as e:
                tally.jedi_raised[str(e)[:100]] += 1
                continue
            share = tally.add(kind, theirs, ours, raised)
            if verbose:
                print("%s:%d %s() %s (%s): ours %d, Jedi %d%s%s" % (
                    path, line, fn, name, kind, len(ours or ()), len(theirs),
                    "" if share is None else ", %.0f%% of Jedi's" % (100 * share),
                    ", raised " + raised if raised else ""), file=out)
    seconds = time.time() - started
    print("local completions: %d files, %d positions compared in %.0f s (Jedi offers nothing at %d more)" % (
        len(files), tally.overall.positions, seconds, sum(tally.jedi_empty.values())), file=out)
    print("  all: ours offers %s" % tally.overall.summary(kGoal), file=out)
    for kind, recall in sorted(tally.by_kind.items(), key=lambda kv: -kv[1].positions):
        print("  %-34s %4d positions: %5.1f%% of Jedi's names, nothing at %d%s" % (
            kind, recall.positions, 100 * recall.pooled(), recall.empty,
            "; Jedi nothing at %d more" % tally.jedi_empty[kind] if tally.jedi_empty[kind] else ""), file=out)
    for what, n in (tally.overall.raised + tally.jedi_raised).most_common(6):
        print("  raised %d times: %s" % (n, what), file=out)
    met = tally.overall.pooled() >= kGoal and not tally.overall.raised
    print("goal (>= %.0f%% of Jedi's public names, none raised): %s" % (100 * kGoal, "met" if met else "not met"),
          file=out)
    return tally, met


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("files", nargs="*")
    add_lib_option(ap)
    ap.add_argument("--limit", type=int, default=40, help="files taken at even steps through the library (0: all)")
    ap.add_argument("--per-file", type=int, default=4, help="positions per file")
    ap.add_argument("--jedi-python", default="/usr/bin/python3", help="the interpreter that has Jedi")
    ap.add_argument("--goal", action="store_true", help="exit status 1 when the goal is not met")
    ap.add_argument("-v", "--verbose", action="store_true", help="a line per position")
    args = ap.parse_args(argv)
    files = chosen_files(args.files, args.lib, lambda: completions_library(kDistPackages))
    if args.limit and not args.files:
        files = chosen(files, args.limit)
    from completionsjedicheck import Jedi
    jedi = Jedi(args.jedi_python)
    try:
        print("Jedi %s under Python %s" % (jedi.header["jedi"], ".".join(map(str, jedi.header["version"]))))
        _, met = run([os.path.abspath(f) for f in files], jedi, args.per_file, args.verbose)
    finally:
        jedi.close()
    return 1 if args.goal and not met else 0


def completions_library(lib):
    """The library's .py files that have a def (the test suites of its
    packages left out)."""
    from refchildren import library_files
    out = []
    for path in library_files(lib):
        rel = os.path.relpath(path, lib).split(os.sep)
        if any(part in ("tests", "test", "testing") for part in rel[:-1]) or rel[-1].startswith("test_"):
            continue
        try:
            with open(path, encoding="utf-8") as f:
                if "def " in f.read():
                    out.append(path)
        except (OSError, UnicodeDecodeError):
            continue
    return out


if __name__ == "__main__":
    sys.exit(main())
