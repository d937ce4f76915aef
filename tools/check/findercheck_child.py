# The reference side of findercheck.py, run under the interpreter
# whose library is checked (3.12). For each file named on stdin (one path a
# line) it writes one JSON line: per scope that symtable reports (the module,
# each def and class; not lambdas, comprehensions or type-parameter scopes),
# under the analysis's scope name ("f|0|.g|0|"), the names symtable marks
# assigned, imported, parameters, referenced, declared global, nonlocal, and
# what ast says of the same scope: its `from __future__` names, the names
# bound and read inside its comprehensions and lambdas, the targets of its
# augmented assignments and del statements, the names of its string
# annotations, the names read inside its assignment targets and in the
# type-parameter scopes of its generic defs, classes and type aliases, the
# names read in its annotations (local variables' apart), the names read
# in f-strings nested in another f-string's field, the names of a body on a def's or class's header
# row, the identifiers written in another form than their NFKC one, the
# names its nested
# scopes declare nonlocal and, for the module, the names any def or class
# declares global. A file left out says why
# ("skip"); a file's record also gives its encoding, the names its type
# comments read and whether its annotations are postponed. The first line names the interpreter's version.
import ast
import io
import json
import symtable
import sys
import tokenize
import unicodedata
import warnings

import childcommon
from childcommon import read_source

SYMBOL_TESTS = ("assigned", "imported", "parameter", "referenced", "declared_global", "nonlocal", "annotated")


def engine_scopes(table):
    """(analysis scope name, symtable scope) for the module and each def and class."""
    return [("", table)] + [(full, child) for full, child, _ in childcommon.engine_scopes(table)]


SCOPE_NODES = (ast.FunctionDef, ast.AsyncFunctionDef, ast.ClassDef)
INNER_NODES = (ast.ListComp, ast.SetComp, ast.DictComp, ast.GeneratorExp, ast.Lambda)


class Facts(ast.NodeVisitor):
    """Per (name, line) of each def and class, and ("", 0) for the module:
    what ast says of the scope's own code (nested defs and classes apart;
    comprehensions and lambdas counted as inner)."""

    def __init__(self):
        self.facts = {}
        self.current = self.new(("", 0))
        self.in_def = False

    def new(self, key):
        f = self.facts[key] = {"future": [], "inner_bound": set(), "inner_read": set(), "nested_global": set(),
                               "nested_nonlocal": set(), "aug": set(), "header_body": set(), "deleted": set(),
                               "hint_names": set(), "target_reads": set(), "type_param_reads": set(),
                               "nested_fstring_reads": set(), "annotation_reads": set(),
                               "local_annotation_reads": set()}
        return f

    def visit_scope(self, node):
        outer = self.current
        for expr in node.decorator_list + getattr(node, "bases", []) + [k.value for k in getattr(node, "keywords", [])]:
            self.visit(expr)
        if not isinstance(node, ast.ClassDef):
            for expr in node.args.defaults + [d for d in node.args.kw_defaults if d is not None]:
                self.visit(expr)
            args = node.args
            for arg in args.posonlyargs + args.args + args.kwonlyargs + [args.vararg, args.kwarg]:
                if arg is not None and arg.annotation is not None:
                    self.hint(arg.annotation, outer)
            if node.returns is not None:
                self.hint(node.returns, outer)
        for n in ast.walk(node):
            if isinstance(n, ast.Global):
                self.facts[("", 0)]["nested_global"].update(n.names)
            elif isinstance(n, ast.Nonlocal):
                outer["nested_nonlocal"].update(n.names)
        if getattr(node, "type_params", None):
            # what symtable reads in the type-parameter scope of a generic def or class
            parts = list(node.type_params) + getattr(node, "bases", []) + [k.value for k in getattr(node, "keywords", [])]
            if not isinstance(node, ast.ClassDef):
                args = node.args
                parts += [a.annotation for a in args.posonlyargs + args.args + args.kwonlyargs + [args.vararg, args.kwarg]
                          if a is not None and a.annotation is not None] + [node.returns]
            outer["type_param_reads"].update(n.id for p in parts if p is not None for n in ast.walk(p)
                                             if isinstance(n, ast.Name))
        if not isinstance(node, ast.ClassDef):
            args = node.args
            for part in [a.annotation for a in args.posonlyargs + args.args + args.kwonlyargs + [args.vararg, args.kwarg]
                         if a is not None] + [node.returns]:
                if part is not None:
                    outer["annotation_reads"].update(n.id for n in ast.walk(part) if isinstance(n, ast.Name))
        self.current = self.new((node.name, node.lineno))
        was_in_def, self.in_def = self.in_def, not isinstance(node, ast.ClassDef)
        for stmt in node.body:
            if stmt.lineno == node.lineno:   # a body on the header's row
                self.current["header_body"].update(n.id for n in ast.walk(stmt) if isinstance(n, ast.Name))
            self.visit(stmt)
        self.current, self.in_def = outer, was_in_def

    visit_FunctionDef = visit_AsyncFunctionDef = visit_ClassDef = visit_scope

    def visit_inner(self, node):
        for n in ast.walk(node):
            if isinstance(n, ast.Name):
                (self.current["inner_bound"] if isinstance(n.ctx, ast.Store) else self.current["inner_read"]).add(n.id)
            elif isinstance(n, ast.arg):
                self.current["inner_bound"].add(n.arg)

    visit_ListComp = visit_SetComp = visit_DictComp = visit_GeneratorExp = visit_Lambda = visit_inner

    def hint(self, expr, f):
        """The names of a string annotation, read as the expression it holds."""
        if isinstance(expr, ast.Constant) and isinstance(expr.value, str):
            try:
                inner = ast.parse(expr.value.strip(), mode="eval")
            except (SyntaxError, ValueError):
                return
            f["hint_names"].update(n.id for n in ast.walk(inner) if isinstance(n, ast.Name))

    def visit_AnnAssign(self, node):
        self.hint(node.annotation, self.current)
        names = {n.id for n in ast.walk(node.annotation) if isinstance(n, ast.Name)}
        self.current["local_annotation_reads" if self.in_def else "annotation_reads"].update(names)
        self.targets([node.target])
        self.generic_visit(node)

    def targets(self, targets):
        """Names read inside assignment targets (`f(x).a = 1`, `d[k] = v`)."""
        for t in targets:
            for n in ast.walk(t):
                if isinstance(n, (ast.Attribute, ast.Subscript)):
                    self.current["target_reads"].update(m.id for m in ast.walk(n) if isinstance(m, ast.Name))

    def visit_Assign(self, node):
        self.targets(node.targets)
        self.generic_visit(node)

    def visit_For(self, node):
        self.targets([node.target])
        self.generic_visit(node)

    visit_AsyncFor = visit_For

    def visit_With(self, node):
        self.targets([item.optional_vars for item in node.items if item.optional_vars is not None])
        self.generic_visit(node)

    visit_AsyncWith = visit_With

    def visit_TypeAlias(self, node):
        # the value and the parameters of `type X = ...` are read in the alias's own scope
        self.current["type_param_reads"].update(
            n.id for part in [node.value] + list(node.type_params) for n in ast.walk(part) if isinstance(n, ast.Name))
        self.generic_visit(node)

    def visit_JoinedStr(self, node):
        # an f-string inside another's field
        for inner in ast.walk(node):
            if isinstance(inner, ast.FormattedValue):
                for deeper in ast.walk(inner.value):
                    if isinstance(deeper, ast.JoinedStr):
                        self.current["nested_fstring_reads"].update(
                            n.id for n in ast.walk(deeper) if isinstance(n, ast.Name))
        self.generic_visit(node)

    def visit_AugAssign(self, node):
        if isinstance(node.target, ast.Name):
            self.current["aug"].add(node.target.id)
        self.generic_visit(node)

    def visit_Delete(self, node):
        self.current["deleted"].update(n.id for t in node.targets for n in ast.walk(t) if isinstance(n, ast.Name))
        self.generic_visit(node)

    def visit_ImportFrom(self, node):
        if node.module == "__future__":
            self.current["future"] += [a.asname or a.name for a in node.names]


def ast_scopes(tree):
    v = Facts()
    v.visit(tree)
    return v.facts


def record(path):
    try:
        text = read_source(path)
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            tree = ast.parse(text)
            table = symtable.symtable(text, path, "exec")
    except (SyntaxError, UnicodeDecodeError, ValueError, OSError) as e:
        return {"file": path, "skip": type(e).__name__}
    facts = ast_scopes(tree)
    # identifiers written in a form other than their NFKC one (symtable holds the NFKC form)
    spelled = sorted({t.string for t in tokenize.generate_tokens(io.StringIO(text).readline)
                      if t.type == tokenize.NAME and not t.string.isascii()
                      and unicodedata.normalize("NFKC", t.string) != t.string})
    scopes = []
    for full, tab in engine_scopes(table):
        key = ("", 0) if not full else (tab.get_name(), tab.get_lineno())
        f = facts.get(key)
        syms = {t: [] for t in SYMBOL_TESTS}
        for sym in tab.get_symbols():
            for t in SYMBOL_TESTS:
                if getattr(sym, "is_" + t)():
                    syms[t].append(sym.get_name())
        scopes.append({"scope": full, "kind": tab.get_type() if isinstance(tab.get_type(), str) else
                       tab.get_type().value, "symbols": syms,
                       "ast": None if f is None else dict({k: sorted(v) if isinstance(v, set) else v
                                                           for k, v in f.items()}, spelled=spelled)})
    with open(path, "rb") as f:
        encoding = tokenize.detect_encoding(f.readline)[0]
    return {"file": path, "scopes": scopes, "encoding": encoding, "type_comment_names": type_comment_names(text),
            "postponed": "annotations" in facts[("", 0)]["future"]}


def type_comment_names(text):
    """The names read in the file's type comments (`# type: List[int]`, `# type: (int) -> str`)."""
    names = set()
    try:
        tokens = list(tokenize.generate_tokens(io.StringIO(text).readline))
    except (tokenize.TokenError, SyntaxError):
        return []
    for t in tokens:
        if t.type != tokenize.COMMENT:
            continue
        body = t.string[1:].strip()
        if not body.startswith("type:"):
            continue
        hint = body[5:].strip()
        if hint.startswith("ignore"):
            continue
        for mode in ("func_type", "eval"):
            try:
                tree = ast.parse(hint, mode=mode)
            except (SyntaxError, ValueError):
                continue
            names.update(n.id for n in ast.walk(tree) if isinstance(n, ast.Name))
            break
    return sorted(names)


def main():
    sys.stdout.write(json.dumps({"version": list(sys.version_info[:3])}) + "\n")
    sys.stdout.flush()
    for line in sys.stdin:
        path = line.rstrip("\n")
        if path:
            sys.stdout.write(json.dumps(record(path)) + "\n")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
