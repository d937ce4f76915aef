"""The completion positions of the typed programs (tests/corpus/typed/ and
the kinds' programs): comment lines `#? EXPR` (the static type is the
runtime type) and `#?~ EXPR` (the runtime value is of another type than the
code declares). Shared by tools/check/typedcompletionscheck.py, which
completes `EXPR.` in place of the comment, and its child, which evaluates
EXPR at run time.

A marker whose text holds `.$` puts the cursor there instead, inside the
text written on the line: `#? [w.$strip() for w in words]` completes after
`w.` within the written comprehension, `#? sorted(xs, key=lambda x: x.$)`
inside a lambda. Its value is the first one the expression before that dot
takes while the line's expression (or an assignment's value) is evaluated,
a generator expression around the cursor run as a list; so the text must
reach the cursor when evaluated, and do nothing else worth noticing."""

import ast
import os
import re

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CORPUS = os.path.join(ROOT, "tests", "corpus", "typed")

_kMarker = re.compile(r"^(\s*)#\?(~?)\s+(\S.*?)\s*$")


_kCursor = ".$"
kTake = "__zv_take"  # the name the cursor's value is passed through at run time


class Marker:
    __slots__ = ("line", "indent", "expr", "exact", "cursor")

    def __init__(self, line, indent, expr, exact, cursor=None):
        self.line = line      # from 1
        self.indent = indent
        self.expr = expr      # without the cursor's `$`
        self.exact = exact    # the static type is the runtime type
        self.cursor = cursor  # where in expr the completion is asked (None: after `expr.`)

    def shown(self):
        """The marker's text as written."""
        return self.expr if self.cursor is None else self.expr[:self.cursor] + "$" + self.expr[self.cursor:]

    def key(self):
        return "%d: %s" % (self.line, self.shown())


def markers(source):
    """The markers of a program's text, in line order."""
    found = []
    for i, row in enumerate(source.split("\n"), 1):
        m = _kMarker.match(row)
        if m:
            expr, cursor = m.group(3), None
            if _kCursor in expr:
                cursor = expr.index(_kCursor) + 1
                expr = expr[:cursor] + expr[cursor + 1:]
            found.append(Marker(i, m.group(1), expr, not m.group(2), cursor))
    return found


def edited(source, marker):
    """(text, line from 1, column from 0): the program with `EXPR.` in place
    of the marker's comment, the cursor after the dot (or the marker's text
    with the cursor where it says)."""
    rows = source.split("\n")
    if marker.cursor is None:
        rows[marker.line - 1] = marker.indent + marker.expr + "."
        column = len(rows[marker.line - 1])
    else:
        rows[marker.line - 1] = marker.indent + marker.expr
        column = len(marker.indent) + marker.cursor
    return "\n".join(rows), marker.line, column


def cursor_code(marker):
    """The code object that evaluates a cursor marker's text with the
    expression before the cursor's dot passed through `kTake(...)` (the
    dot dropped where no name follows it). SyntaxError where the text is no
    expression or assignment."""
    text, dot = marker.expr, marker.cursor - 1
    start = _primary_start(text, dot)
    if start == dot:
        raise SyntaxError("no expression before the cursor in %r" % text)
    rest = marker.cursor
    named = rest < len(text) and (text[rest].isalpha() or text[rest] == "_")
    source = text[:start] + kTake + "(" + text[start:dot] + ")" + text[dot if named else rest:]
    tree = ast.parse(source.strip())
    if len(tree.body) != 1 or not isinstance(tree.body[0], (ast.Expr, ast.Assign, ast.AnnAssign)) \
            or tree.body[0].value is None:
        raise SyntaxError("a cursor marker's text is one expression or assignment: %r" % text)
    value = _ListsForGenerators().visit(tree.body[0].value)
    return compile(ast.fix_missing_locations(ast.Expression(value)), "<marker>", "eval")


def _primary_start(text, end):
    """Where the primary (names, attributes, calls, subscripts) ending at
    `end` starts."""
    i = end
    while True:
        while i > 0 and (text[i - 1].isalnum() or text[i - 1] == "_"):
            i -= 1
        if i > 0 and text[i - 1] in ")]":
            depth, i = 0, i - 1
            while i >= 0:
                depth += text[i] in ")]"
                depth -= text[i] in "(["
                if not depth:
                    break
                i -= 1
            if i < 0:
                return end
            continue
        if i > 0 and text[i - 1] == ".":
            i -= 1
            continue
        return i


class _ListsForGenerators(ast.NodeTransformer):
    """A generator expression holding the cursor becomes a list display, so
    that evaluating the text runs it."""

    def visit_GeneratorExp(self, node):
        self.generic_visit(node)
        holds = any(isinstance(n, ast.Call) and isinstance(n.func, ast.Name) and n.func.id == kTake
                    for n in ast.walk(node))
        return ast.ListComp(elt=node.elt, generators=node.generators) if holds else node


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
