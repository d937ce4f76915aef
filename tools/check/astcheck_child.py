# The reference side of astcheck.py, run under the interpreter whose library
# is being checked (2.7, 3.8 to 3.12; written for all of them). For each file
# named on stdin (one path a line) it writes one JSON line: the file's logical
# lines as its own `tokenize` gives them (comments, NL and layout tokens
# dropped; 3.12's f-string pieces joined back into one STRING token) and the
# facts of its own `ast` that the node accessors answer, each placed on a
# logical line by token index. A file left out says why ("skip"). The first
# line names the interpreter's version.
#
# A fact: [kind, line, start, end, fields]; start and end are token indexes in
# the line (end one past the last token; None on 2.7, whose ast has no end
# positions). A span inside the fields is [line, start, end] or None.
import ast
import io
import json
import sys
import token
import tokenize
import warnings

PY2 = sys.version_info[0] == 2
NEW_SLICES = sys.version_info[:2] >= (3, 9)
DROP = ("COMMENT", "NL", "INDENT", "DEDENT", "ENCODING", "ENDMARKER")

BINOPS = {"Add": "+", "Sub": "-", "Mult": "*", "MatMult": "@", "Div": "/", "FloorDiv": "//", "Mod": "%",
          "Pow": "**", "LShift": "<<", "RShift": ">>", "BitOr": "|", "BitXor": "^", "BitAnd": "&"}
GROUPS = {"+": 0, "-": 0, "*": 1, "/": 1, "//": 1, "%": 1, "@": 1, "<<": 2, ">>": 2, "&": 3, "^": 4, "|": 5}
CMPOPS = {"Eq": "==", "NotEq": "!=", "Lt": "<", "LtE": "<=", "Gt": ">", "GtE": ">=", "Is": "is", "IsNot": "is not",
          "In": "in", "NotIn": "not in"}
UNARY = {"UAdd": "+", "USub": "-", "Invert": "~"}


from childcommon import read_source, requested_paths, run_deep, transport


class Lines(object):
    """The logical lines of a text and the maps from (row, col) positions to
    (line, token index)."""

    def __init__(self, source):
        self.source = source
        nl = b"\n" if PY2 else "\n"
        self.rows = source.split(nl)
        self.lines = []
        self.starts = {}
        self.ends = {}
        cur = []
        pending = None  # an f-string being joined (3.12): [start, depth]
        readline = (io.BytesIO(source) if PY2 else io.StringIO(source)).readline
        for tok in tokenize.generate_tokens(readline):
            kind = token.tok_name.get(tok[0], str(tok[0]))
            if kind == "FSTRING_START":
                if pending is None:
                    pending = [tok[2], 0]
                pending[1] += 1
                continue
            if pending is not None:
                if kind == "FSTRING_END":
                    pending[1] -= 1
                    if pending[1] == 0:
                        start, pending = pending[0], None
                        self.add(cur, "STRING", self.slice(start, tok[3]), start, tok[3])
                continue
            if kind == "NEWLINE":
                if cur:
                    self.lines.append(cur)
                cur = []
                continue
            if kind in DROP:
                continue
            self.add(cur, kind, tok[1], tok[2], tok[3])
        if cur:
            self.lines.append(cur)

    def slice(self, start, end):
        (r0, c0), (r1, c1) = start, end
        if r0 == r1:
            return self.rows[r0 - 1][c0:c1]
        parts = [self.rows[r0 - 1][c0:]] + self.rows[r0:r1 - 1] + [self.rows[r1 - 1][:c1]]
        return "\n".join(parts)

    def add(self, cur, kind, text, start, end):
        where = (len(self.lines), len(cur))
        self.starts[tuple(start)] = where
        self.ends[tuple(end)] = (where[0], where[1] + 1)
        cur.append([kind, transport(text)])

    def col(self, row, col):
        """ast's columns count UTF-8 bytes under 3.x; tokenize's count characters."""
        if PY2 or col is None or col < 0 or row - 1 >= len(self.rows):
            return col
        text = self.rows[row - 1]
        try:
            text.encode("ascii")
            return col
        except UnicodeEncodeError:
            return len(text.encode("utf-8")[:col].decode("utf-8", "replace"))


class Facts(object):
    def __init__(self, lines):
        self.lines = lines
        self.out = []

    def start(self, node):
        if not hasattr(node, "lineno"):
            return None
        if PY2:
            node = self.leftmost(node)
            if isinstance(node, (ast.FunctionDef, ast.ClassDef)) and node.decorator_list:
                return self.decorated_start(node)
        return self.lines.starts.get((node.lineno, self.lines.col(node.lineno, node.col_offset)))

    def leftmost(self, node):
        """2.7 places an operator chain at an operator and a conditional
        expression at its condition: the node that holds the first token."""
        while True:
            if isinstance(node, (ast.BinOp, ast.Compare)):
                node = node.left
            elif isinstance(node, (ast.Attribute, ast.Subscript)):
                node = node.value
            elif isinstance(node, ast.Call):
                node = node.func
            elif isinstance(node, ast.BoolOp):
                node = node.values[0]
            elif isinstance(node, ast.IfExp):
                node = node.body
            else:
                return node

    def decorated_start(self, node):
        """2.7 places a decorated def or class at its first decorator: its own
        line is the first after the last decorator's that opens with its keyword."""
        last = self.start(node.decorator_list[-1])
        if last is None:
            return None
        keyword = "def" if isinstance(node, ast.FunctionDef) else "class"
        for li in range(last[0] + 1, len(self.lines.lines)):
            if self.lines.lines[li][0][1] == keyword:
                return (li, 0)
        return None

    def span(self, node):
        """[line, start, end] of a node (end None on 2.7), None for no node,
        "?" for a node that cannot be placed (2.7 places a string that spans
        lines at column -1)."""
        if node is None:
            return None
        s = self.start(node)
        if s is None:
            return "?"
        if PY2 or getattr(node, "end_lineno", None) is None:
            return [s[0], s[1], None]
        e = self.lines.ends.get((node.end_lineno, self.lines.col(node.end_lineno, node.end_col_offset)))
        if e is None:  # 3.12's tokenize ends a string that spans lines at a byte column
            e = self.lines.ends.get((node.end_lineno, node.end_col_offset))
        if e is None:
            return "?"
        if e[0] != s[0]:  # a compound statement with its body: placed by its start
            return [s[0], s[1], None]
        return [s[0], s[1], e[1]]

    def fact(self, kind, node, **fields):
        sp = self.span(node)
        if sp is None or sp == "?":
            return
        self.out.append([kind, sp[0], sp[1], sp[2], fields])

    # -- per node kind ---------------------------------------------------------------------

    def visit(self, node):
        stack = [node]
        while stack:
            node = stack.pop()
            name = type(node).__name__
            handler = getattr(self, "do_" + name, None)
            if handler is not None:
                handler(node)
            if name in ("JoinedStr", "Repr"):  # positions inside f-strings are not the line's tokens;
                continue                       # 2.7's backquotes hold no test-list node
            stack.extend(reversed(list(ast.iter_child_nodes(node))))

    def do_BoolOp(self, node):
        self.fact("BoolOp", node, op="and" if type(node.op).__name__ == "And" else "or",
                  terms=[self.span(v) for v in node.values])

    def do_BinOp(self, node):
        if getattr(node, "_inner", False):  # a link of a chain already given
            left = node.left
            if isinstance(left, ast.BinOp) and GROUPS.get(BINOPS[type(left.op).__name__]) == \
                    GROUPS.get(BINOPS[type(node.op).__name__]):
                left._inner = True
            return
        op = BINOPS[type(node.op).__name__]
        if op == "**":
            atom, n = node.left, 0
            while isinstance(atom, (ast.Call, ast.Attribute, ast.Subscript)) and not self.parenthesized(atom):
                atom = atom.func if isinstance(atom, ast.Call) else atom.value
                n += 1
            self.fact("Pow", node, left=self.span(node.left), right=self.span(node.right), atom=self.span(atom),
                      trailers=n, awaited=isinstance(node.left, getattr(ast, "Await", ())))
            return
        ops, terms = [op], [node.right]
        left = node.left
        s = self.start(node)
        if PY2:  # no end positions: a parenthesised link cannot be told; one-level chains only
            if isinstance(left, ast.BinOp) and GROUPS.get(BINOPS[type(left.op).__name__]) == GROUPS[op]:
                left._inner = True
                return
        while isinstance(left, ast.BinOp) and GROUPS.get(BINOPS[type(left.op).__name__]) == GROUPS[op] \
                and self.start(left) == s:
            left._inner = True
            ops.append(BINOPS[type(left.op).__name__])
            terms.append(left.right)
            left = left.left
        terms.append(left)
        self.fact("BinOp", node, ops=ops[::-1], terms=[self.span(t) for t in terms[::-1]])

    def do_Compare(self, node):
        self.fact("Compare", node, ops=[CMPOPS[type(o).__name__] for o in node.ops],
                  terms=[self.span(t) for t in [node.left] + list(node.comparators)])

    def do_UnaryOp(self, node):
        op = type(node.op).__name__
        if op == "Not":
            self.fact("Not", node, term=self.span(node.operand))
        else:
            self.fact("Factor", node, op=UNARY[op], term=self.span(node.operand))

    def do_Import(self, node):
        self.fact("Import", node, names=[[a.name, a.asname] for a in node.names])

    def do_ImportFrom(self, node):
        self.fact("ImportFrom", node, module=node.module, level=node.level or 0,
                  names=[[a.name, a.asname] for a in node.names])

    def params(self, args):
        """The parameters in source order: [prefix, name, name span, default span,
        annotation span]; a 2.7 tuple parameter is a nested list; the markers
        ["/"] and ["*"] (a bare star) stand where the source has them."""
        out = []
        if PY2:
            positional = list(args.args)
        else:
            positional = list(getattr(args, "posonlyargs", [])) + list(args.args)
        defaults = [None] * (len(positional) - len(args.defaults)) + list(args.defaults)
        n_posonly = len(getattr(args, "posonlyargs", []))
        for i, (a, d) in enumerate(zip(positional, defaults)):
            out.append(self.param(None, a, d))
            if n_posonly and i == n_posonly - 1:
                out.append(["/"])
        if args.vararg is not None:
            out.append(self.param("*", args.vararg, None))
        elif getattr(args, "kwonlyargs", None):
            out.append(["*"])
        for a, d in zip(getattr(args, "kwonlyargs", []), getattr(args, "kw_defaults", [])):
            out.append(self.param(None, a, d))
        if args.kwarg is not None:
            out.append(self.param("**", args.kwarg, None))
        return out

    def param(self, prefix, a, default):
        if PY2:
            if isinstance(a, ast.Tuple):
                a._param = True
                return [self.param(None, e, None) for e in a.elts] + ([["default", self.span(default)]]
                                                                        if default is not None else [])
            if isinstance(a, str):  # *args, **kw
                return [prefix, a, None, None, None]
            if isinstance(a, ast.Name):
                return [prefix, a.id, self.span(a), self.span(default), None]
            return [prefix, None, None, self.span(default), None]
        return [prefix, a.arg, self.span(a), self.span(default), self.span(a.annotation)]

    def call_args(self, args, keywords, starargs=None, kwargs=None):
        """[prefix, keyword, value span, kind] per argument, in source order."""
        items = []
        for a in args:
            if not PY2 and isinstance(a, ast.Starred):
                items.append(("*", None, a, "star", self.span(a)))
            elif type(a).__name__ == "NamedExpr":
                items.append((None, None, a, "named", self.span(a)))
            elif isinstance(a, ast.GeneratorExp):
                items.append((None, None, a, "gen", self.span(a)))
            else:
                items.append((None, None, a, "plain", self.span(a)))
        for k in keywords:
            if k.arg is None:
                items.append(("**", None, k.value, "dstar", self.span(k.value)))
            else:
                items.append((None, k.arg, k.value, "kw", self.span(k.value)))
        if starargs is not None:
            items.append(("*", None, starargs, "star", self.span(starargs)))
        if kwargs is not None:
            items.append(("**", None, kwargs, "dstar", self.span(kwargs)))
        if any(sp is None or sp == "?" for _, _, _, _, sp in items):
            return None
        items.sort(key=lambda it: (it[4][0], it[4][1]))
        return [[p, k, sp, kind] for p, k, _, kind, sp in items]

    def do_FunctionDef(self, node, is_async=False):
        self.decorators(node)
        self.fact("Def", node, name=node.name, is_async=is_async, params=self.params(node.args),
                  returns=self.span(getattr(node, "returns", None)),
                  body=self.span(node.body[0]) if len(node.body) == 1 else None)

    def do_AsyncFunctionDef(self, node):
        self.do_FunctionDef(node, True)

    def decorators(self, node):
        for d in node.decorator_list:
            name, args = d, None
            if isinstance(d, ast.Call):
                name = d.func
                args = self.call_args(d.args, d.keywords, getattr(d, "starargs", None), getattr(d, "kwargs", None))
                if args is None:
                    continue
            self.fact("Decorator", d, name=self.span(name), args=args, call=isinstance(d, ast.Call))

    def do_ClassDef(self, node):
        self.decorators(node)
        bases = self.call_args(node.bases, getattr(node, "keywords", []), getattr(node, "starargs", None),
                               getattr(node, "kwargs", None))
        if bases is not None:
            self.fact("Class", node, name=node.name, bases=bases)

    def do_Lambda(self, node):
        self.fact("Lambda", node, params=self.params(node.args), body=self.span(node.body))

    def parenthesized(self, node):
        """Whether the token after the node is a ")" (3.x; 2.7 cannot tell)."""
        sp = self.span(node)
        if sp is None or sp == "?" or sp[2] is None:
            return False
        line = self.lines.lines[sp[0]]
        return sp[2] < len(line) and line[sp[2]][1] == ")"

    def trailer(self, node):
        """One trailer of a chain: [".", attr], ["(", arguments or False], ["[", slice span]."""
        if isinstance(node, ast.Attribute):
            return [".", node.attr]
        if isinstance(node, ast.Call):
            args = self.call_args(node.args, node.keywords, getattr(node, "starargs", None),
                                  getattr(node, "kwargs", None))
            return ["(", args if args is not None else False]
        sl = node.slice
        if not NEW_SLICES and type(sl).__name__ == "Index":
            sl = sl.value
        return ["[", self.span(sl) if hasattr(sl, "lineno") else False]

    def do_Call(self, node):
        self.trailer_chain(node)

    do_Attribute = do_Subscript = do_Call

    def trailer_chain(self, node):
        """The outermost node of a chain of trailers: its atom and its trailers
        in source order."""
        if getattr(node, "_inner", False):
            return
        trailers = []
        cur = node
        while isinstance(cur, (ast.Call, ast.Attribute, ast.Subscript)):
            inner = cur.func if isinstance(cur, ast.Call) else cur.value
            trailers.append(self.trailer(cur))
            if self.parenthesized(inner):  # an atom of its own: the chain stops there
                cur = inner
                break
            if isinstance(inner, (ast.Call, ast.Attribute, ast.Subscript)):
                inner._inner = True
            cur = inner
        self.fact("Chain", node, atom=self.span(cur), trailers=trailers[::-1],
                  awaited=getattr(node, "_awaited", False))

    def do_Await(self, node):
        node.value._awaited = True
        self.fact("Await", node, value=self.span(node.value),
                  chained=isinstance(node.value, (ast.Call, ast.Attribute, ast.Subscript)))

    def do_If(self, node):
        self.fact("If", node, test=self.span(node.test))

    def do_Assign(self, node):
        self.fact("Assign", node, targets=[self.span(t) for t in node.targets], value=self.span(node.value))

    def do_AugAssign(self, node):
        self.fact("AugAssign", node, op=BINOPS[type(node.op).__name__] + "=", target=self.span(node.target),
                  value=self.span(node.value))

    def do_AnnAssign(self, node):
        self.fact("AnnAssign", node, target=self.span(node.target), annotation=self.span(node.annotation),
                  value=self.span(node.value))

    def do_For(self, node):
        self.fact("For", node, target=self.span(node.target), iter=self.span(node.iter), is_async=False)

    def do_AsyncFor(self, node):
        self.fact("For", node, target=self.span(node.target), iter=self.span(node.iter), is_async=True)

    def do_With(self, node, is_async=False):
        if getattr(node, "_inner", False):
            return
        if PY2:
            items = []
            cur = node
            while True:
                items.append([self.span(cur.context_expr), self.span(cur.optional_vars)])
                inner = cur.body[0] if len(cur.body) == 1 else None
                if isinstance(inner, ast.With) and (self.start(inner) or [None])[0] == self.start(node)[0]:
                    cur = cur.body[0]
                    cur._inner = True
                    continue
                break
        else:
            items = [[self.span(i.context_expr), self.span(i.optional_vars)] for i in node.items]
        self.fact("With", node, items=items, is_async=is_async)

    def do_AsyncWith(self, node):
        self.do_With(node, True)

    def do_ExceptHandler(self, node):
        name = node.name
        if PY2 and name is not None:
            self.fact("Except", node, type=self.span(node.type), name=getattr(name, "id", None),
                      name_span=self.span(name))
            return
        self.fact("Except", node, type=self.span(node.type), name=name, name_span=None)

    def do_Delete(self, node):
        self.fact("Del", node, targets=[self.span(t) for t in node.targets])

    def do_Global(self, node):
        self.fact("Global", node, names=list(node.names))

    def do_Nonlocal(self, node):
        self.fact("Nonlocal", node, names=list(node.names))

    def do_Return(self, node):
        self.fact("Return", node, value=self.span(node.value))

    def do_Yield(self, node):
        self.fact("Yield", node, value=self.span(node.value), is_from=False)

    def do_YieldFrom(self, node):
        self.fact("Yield", node, value=self.span(node.value), is_from=True)

    def do_Tuple(self, node):
        if getattr(node, "_param", False):  # a 2.7 tuple parameter
            return
        self.fact("Tuple", node, elts=[self.span(e) for e in node.elts])

    def do_List(self, node):
        self.fact("List", node, elts=[self.span(e) for e in node.elts])

    def do_Set(self, node):
        self.fact("Set", node, elts=[self.span(e) for e in node.elts])

    def do_Dict(self, node):
        self.fact("Dict", node, keys=[self.span(k) if k is not None else None for k in node.keys],
                  values=[self.span(v) for v in node.values], dstar=any(k is None for k in node.keys))

    def do_ListComp(self, node):
        self.fact("Comp", node, comp="list")

    def do_SetComp(self, node):
        self.fact("Comp", node, comp="set")

    def do_DictComp(self, node):
        self.fact("Comp", node, comp="dict")

    def do_GeneratorExp(self, node):
        self.fact("Comp", node, comp="gen")

    def do_Starred(self, node):
        self.fact("Starred", node, value=self.span(node.value))

    def do_NamedExpr(self, node):
        self.fact("NamedExpr", node, target=self.span(node.target), value=self.span(node.value))


def parse(source):
    if PY2:
        return compile(source.decode("utf-8"), "<astcheck>", "exec", ast.PyCF_ONLY_AST, True)
    return ast.parse(source)


def main():
    warnings.simplefilter("ignore")  # the library's own invalid escapes and the like
    out = sys.stdout
    out.write(json.dumps({"version": list(sys.version_info[:3])}) + "\n")
    for path in requested_paths():
        rec = {"file": path}
        try:
            source = read_source(path)
            tree = parse(source)
        except (IOError, OSError, SyntaxError, UnicodeDecodeError, ValueError, MemoryError, LookupError, RecursionError
                if not PY2 else RuntimeError) as e:
            rec["skip"] = "refused"
            rec["error"] = "%s: %s" % (type(e).__name__, e)
            out.write(json.dumps(rec) + "\n")
            out.flush()
            continue
        try:
            lines = Lines(source)
        except Exception as e:  # the tokenize module refuses what the parser takes
            rec["skip"] = "tokenize"
            rec["error"] = "%s: %s" % (type(e).__name__, e)
            out.write(json.dumps(rec) + "\n")
            out.flush()
            continue
        facts = Facts(lines)
        facts.visit(tree)
        rec["print_function"] = PY2 and any(
            isinstance(n, ast.ImportFrom) and n.module == "__future__" and any(a.name == "print_function"
                                                                             for a in n.names)
            for n in tree.body)
        rec["lines"] = lines.lines
        rec["facts"] = facts.out
        out.write(json.dumps(rec) + "\n")
        out.flush()


if __name__ == "__main__":
    run_deep(main, 100000)
