"""The completion positions of the typed programs (tests/corpus/typed/):
comment lines `#? EXPR` (the static type is the runtime type) and `#?~ EXPR`
(the runtime value is of another type than the code declares). Shared by
tools/check/typedcompletionscheck.py, which completes `EXPR.` in place of
the comment, and its child, which evaluates EXPR at run time."""

import ast
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "tests", "corpus", "typed")

_kMarker = re.compile(r"^(\s*)#\?(~?)\s+(\S.*?)\s*$")


class Marker:
    __slots__ = ("line", "indent", "expr", "exact")

    def __init__(self, line, indent, expr, exact):
        self.line = line      # from 1
        self.indent = indent
        self.expr = expr
        self.exact = exact    # the static type is the runtime type

    def key(self):
        return "%d: %s" % (self.line, self.expr)


def markers(source):
    """The markers of a program's text, in line order."""
    found = []
    for i, row in enumerate(source.split("\n"), 1):
        m = _kMarker.match(row)
        if m:
            found.append(Marker(i, m.group(1), m.group(3), not m.group(2)))
    return found


def edited(source, marker):
    """(text, line from 1, column from 0): the program with `EXPR.` in place
    of the marker's comment, the cursor after the dot."""
    rows = source.split("\n")
    rows[marker.line - 1] = marker.indent + marker.expr + "."
    return "\n".join(rows), marker.line, len(rows[marker.line - 1])


def program_files(dirs=None):
    """The programs below the directories (default: the corpus), in path order."""
    out = []
    for d in dirs or [CORPUS]:
        for dirpath, dirnames, filenames in os.walk(d):
            dirnames[:] = sorted(n for n in dirnames if n != "__pycache__")
            out.extend(os.path.join(dirpath, f) for f in sorted(filenames) if f.endswith(".py"))
    return out


_kScopes = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)


def evaluation_points(source, found):
    """For each marker, (first line of the scope's code, the line whose
    execution it precedes): the marker's value is taken in the frame of the
    innermost def or class holding it (the module's: first line 0) just
    before the next statement after it in that scope runs. A marker with no
    statement after it in its scope gets None."""
    tree = ast.parse(source)
    rows = source.split("\n")
    scopes = [(0, tree, 0, 1 << 30)]
    for node in ast.walk(tree):
        if isinstance(node, _kScopes):
            first = min([node.lineno] + [d.lineno for d in node.decorator_list])
            scopes.append((first, node, node.lineno, _end(rows, node)))
    points = []
    for m in found:
        first, node, _, _ = min((s for s in scopes if s[2] < m.line <= s[3] or s[0] == 0),
                                key=lambda s: s[3] - s[2])
        lines = [s.lineno for s in _statements(node) if s.lineno > m.line]
        points.append((first, min(lines)) if lines else None)
    return points


def _end(rows, node):
    """The last row of a def or class, the comments indented into its body
    after its last statement included (ast's end leaves them out)."""
    end = node.end_lineno
    while end < len(rows):
        row = rows[end]
        text = row.lstrip()
        if text and not (text.startswith("#") and len(row) - len(text) > node.col_offset):
            break
        end += 1
    while end > node.end_lineno and not rows[end - 1].strip():
        end -= 1
    return end


def _statements(scope):
    """The statements of a scope's own code: inside its compound
    statements, not inside nested defs and classes (whose own statement
    line is still one)."""
    todo = list(scope.body)
    while todo:
        stmt = todo.pop()
        yield stmt
        if isinstance(stmt, _kScopes):
            continue
        for field in ("body", "orelse", "finalbody", "handlers", "cases"):
            for child in getattr(stmt, field, ()) or ():
                if isinstance(child, ast.stmt):
                    todo.append(child)
                elif isinstance(child, (ast.ExceptHandler, ast.match_case)):
                    todo.extend(child.body)
