"""Checks the node accessors of pysource.nodelore against the interpreters' `ast`.

    astcheck.py --version 3.8|2.7 [--sample N] [--files PATH ... | --lib DIR] [--python X.Y.Z] [--jobs N]

Corpus: every logical line of the .py files of the 3.8 to 3.12 standard
libraries (pyenv's interpreters; no site-packages) for the 3.8 grammar, of
2.7's for the 2.7 grammar; a text met twice is checked once, with the `ast` of
the first interpreter that has it. Files given, or the .py files below the
directories given with --lib (any code, such as installed packages), are
checked with one interpreter of the version (--python; the first by default). A child of each corpus's own interpreter
(tools/check/astcheck_child.py) reads and tokenizes each file, cuts it into logical
lines and emits the facts of its own `ast` placed on those lines by token
index.

Here each line is fed to pysource.optpgen with the grammar file and the node
factory as the parser driver feeds a lone logical line: "elif" as "if", a
synthesised "try: pass" before "except"/"finally", "if 0: pass" before
"else", a placeholder function after a decorator, "pass" after a closing
colon, a "finally" clause after a "try" header; the statement is dug out of
the file level. The accessors are then compared with the facts, node results
by token span (the first leaf's context to the end index; start only on 2.7,
whose ast has no end positions), in the families of ROWS below. An accessor
that raises where the ast has an answer is an unexplained difference.

Lines the grammar refuses are counted by kind (newer syntax than the
grammar's); any other refusal is unexplained. Deliberate differences (REASONS)
are counted per reason. Prints one report; exits 1 when an unexplained
difference was found.
"""

import collections
import os
import random
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
CHILD = os.path.join(ROOT, "tools", "check", "astcheck_child.py")
sys.path.insert(0, os.path.join(ROOT, "tools", "check"))
import nodecheck  # noqa: E402

LIBRARIES = nodecheck.LIBRARIES
REFERENCE = nodecheck.REFERENCE

# The differences that the node classes have on purpose, each with its reason.
REASONS = {
    "kept-parens": "a parenthesised expression stays an atom node holding its parentheses; ast drops them",
    "bare-star-record": "a bare \"*\" in a parameter list gives a record with only its prefix; ast has no parameter "
                        "for it (\"/\" gives no record, as in ast)",
    "argument-node-value": "the value of a starred, \"**\", \":=\" or generator argument read from an argument node "
                           "is the whole argument node (with its stars; a generator without the call's "
                           "parentheses, which ast's span includes)",
    "decorator-no-args": "a decorator without arguments (no parentheses or an empty pair) gives None, not an empty "
                         "argument list",
    "with-item-unlisted": "a with item without \"as\" is no with-item node and is not listed",
    "dstar-voids-pairs": "a \"**\" item in a dict display voids its pair list",
    "tuple-params-nested": "2.7 tuple parameters (a parenthesised single name too) are nested lists, and a default "
                           "after one is dropped",
    "py2-testlist-safe": "2.7's testlist_safe (the iterable list of a list comprehension) is a plain node: no "
                         "test-list class is given to it",
    "py2-old-lambdef": "2.7's old_lambdef (a lambda in a list comprehension's iterable) is a plain node: the driver's "
                       "table gives lambdef and lambdef_nocond their class only",
    "subscript-list": "a tuple of subscripts is the grammar's subscript list, no test-list node",
    "py2-not-equal": "2.7's \"<>\" is given as written; ast has only NotEq",
    "ast38-starred-end": "3.8's ast ends a starred expression before the closing parenthesis of its parenthesised "
                         "value (mended in 3.9)",
    "py2-positions": "2.7's ast places some nodes inside their first bracket (a list comprehension at its element, "
                     "an operand chain at a parenthesised operand) and a string that spans lines nowhere",
    "per-line": "lines are parsed one at a time: a line that holds a compound statement's header sees no body",
}

# Lines that the 3.8 grammar refuses, by kind (what the newer interpreters took on).
REFUSED_KINDS = ("match/case", "parenthesised with", "except*", "type parameters", "relaxed decorators",
                 "starred subscripts", "unparenthesised := in subscripts", "starred for iterables",
                 "reference tokenize error")

OPEN = {"(": ")", "[": "]", "{": "}"}


def node_span(node):
    first = last = node
    while first.fChildren:
        first = first.fChildren[0]
    while last.fChildren:
        last = last.fChildren[-1]
    return first.fContext, last.fContext + 1


def walk(root):
    stack = [root]
    while stack:
        node = stack.pop()
        yield node
        if node.fChildren:
            stack.extend(node.fChildren)


class Ours:
    """The parser driver's way with one logical line: the factory of
    pysource.nodelore behind the test consumer's converter, fed natively."""

    def __init__(self, version, grammar_path):
        from pysource import nodelore
        import nodeconsumer
        self.nodelore = nodelore
        self.py3 = version != "2.7"
        self.tables = nodecheck.Tables(grammar_path)
        kwlist = nodecheck.header_kwlist(nodecheck.pyenv_exe(REFERENCE[version]))
        self.keywords = frozenset(kwlist)
        self.nodes = nodecheck.NodeParser(self.tables, kwlist)
        self.finished = self.nodes.finished
        self.ParseError = self.tables.optpgen.ParseError
        self.consumer = nodeconsumer
        self.as_name_fields = nodeconsumer.as_name_fields
        n = self.tables.numbers
        self.NAME, self.NEWLINE, self.COLON, self.AT = n["NAME"], n["NEWLINE"], n["COLON"], n["AT"]
        self.ASYNC, self.AWAIT = n.get("ASYNC", 56), n.get("AWAIT", 55)

    def kind_of(self, text):
        if text == "\n":
            return self.NEWLINE
        if text[:1].isdigit():
            return self.tables.numbers["NUMBER"]
        if text[:1].isalpha() or text[:1] == "_":
            return self.NAME
        return self.tables.opmap[text]

    def feed_line(self, toks, print_function=False):
        """The tokens fed for one line (type, text, context), completed as the
        driver completes a lone line, and the decorator flag."""
        n = len(toks)
        feed = []
        decorator = False
        first = None
        last_type = -1
        for i, (kind, text) in enumerate(toks):
            if print_function and kind == "NAME" and text == "print":
                text = "__print__"  # a name after the future import; the 2.7 grammar has no such switch
            type_ = self.tables.type_of(kind, text)
            if kind == "NAME" and self.py3 and text in ("async", "await"):
                type_ = self.ASYNC if text == "async" else self.AWAIT
            if first is None:
                if kind == "NAME":
                    if text == "elif":
                        text = "if"
                    elif text in ("except", "finally"):
                        feed += [(self.kind_of(t), t, i) for t in ("try", ":", "pass", "\n")]
                    elif text == "else":
                        feed += [(self.kind_of(t), t, i) for t in ("if", "0", ":", "pass", "\n")]
                elif type_ == self.AT:
                    decorator = True
                first = text
            feed.append((type_, text, i))
            last_type = type_
        tail = []
        if first == "try":
            tail = (["pass"] if last_type == self.COLON else []) + ["\n", "finally", ":", "pass"]
        elif decorator:
            tail = ["\n", "def", "function", "(", ")", ":", "pass"]
        elif last_type == self.COLON:
            tail = ["pass"]
        feed += [(self.kind_of(t), t, n) for t in tail]
        feed += [(self.NEWLINE, "\n", n), (0, None, n)]
        return feed, decorator

    def parse(self, toks, print_function=False):
        """(root, statement) of one line; raises ParseError when refused."""
        feed, decorator = self.feed_line(toks, print_function)
        root = self.nodes.parse(feed)
        kids = root.fChildren if root is not None else None
        if not kids or len(kids) != 2:
            return root, None
        stmt = kids[0]
        if decorator and stmt.fChildren and len(stmt.fChildren) == 2:
            stmt = stmt.fChildren[0]
        return root, stmt

    def native(self, node, name, *args):
        return self.consumer.call(node, name, *args)

    def func(self, name):
        return getattr(self.nodelore, name)


class Line:
    """One parsed line: our nodes indexed by span, start and trailer end, and
    the checks of the fact being compared."""

    def __init__(self, ours, toks, stmt, interpreter):
        self.ours = ours
        self.interpreter = interpreter
        self.toks = toks
        self.by_span = collections.defaultdict(list)
        self.by_start = collections.defaultdict(list)
        self.trailers_by_end = {}
        n = len(toks)
        for node in walk(stmt):
            if node is None or not hasattr(node, "fChildren"):
                continue
            s, e = node_span(node)
            if not (isinstance(s, int) and isinstance(e, int)) or s >= n:
                continue  # synthesised after the line
            self.by_span[(s, e)].append(node)
            self.by_start[s].append(node)
            if type(node).__name__ == "CTrailer" and node.fChildren:
                self.trailers_by_end[(e, node.fChildren[0].fText)] = node
        self.checks = []
        self.explained = set()

    # -- finding our nodes --------------------------------------------------------------------

    def find(self, sp, classes, state=None, accept=None):
        """Our node of one of the classes at the span, of the given state name
        when one is given. On 2.7 (no end) by start, also before the brackets
        that 2.7's positions leave out, the widest first; `accept` then picks
        among the nodes that start there (the first one met when none is
        accepted)."""
        _, s, e = sp
        if e is not None:
            for node in self.by_span.get((s, e), ()):
                if type(node).__name__ in classes and (state is None or node.GetStateName() == state):
                    return node
            return None
        met = []
        k = s
        while k >= 0:
            cands = [n for n in self.by_start.get(k, ()) if type(n).__name__ in classes and
                     (state is None or n.GetStateName() == state)]
            met += [(k, n) for n in sorted(cands, key=lambda n: -node_span(n)[1])]
            k -= 1
            if k < 0 or self.toks[k][1] not in "([{":
                break
        if not met:
            return None
        chosen = met[0]
        if accept is not None:
            for k, n in met:
                try:
                    if accept(n):
                        chosen = (k, n)
                        break
                except Exception:
                    continue
        k, node = chosen
        if k < s:
            self.explained.add("kept-parens" if all(t[1] == "(" for t in self.toks[k:s]) else "py2-positions")
        return node

    def at_start(self, s, classes):
        for node in self.by_start.get(s, ()):
            if type(node).__name__ in classes:
                return node
        return None

    # -- comparing --------------------------------------------------------------------------

    def span_status(self, node, sp):
        if sp == "?":
            return "py2-positions" if not self.ours.py3 else "ne"
        if node is None or sp is None:
            return "eq" if node is None and sp is None else "ne"
        if not hasattr(node, "fChildren"):
            return "ne"
        s, e = node_span(node)
        if e is not None and sp[2] is None:
            if s == sp[1]:
                return "eq"
            k = sp[1] - s
            if k > 0 and all(t[1] == "(" for t in self.toks[s:sp[1]]):
                return "kept-parens"
            if k > 0 and all(t[1] in "([{" for t in self.toks[s:sp[1]]):
                return "py2-positions"
            return "ne"
        if (s, e) == (sp[1], sp[2]):
            return "eq"
        k = sp[1] - s
        if k > 0 and e - sp[2] == k and all(t[1] == "(" for t in self.toks[s:sp[1]]) and \
                all(t[1] == ")" for t in self.toks[sp[2]:e]):
            return "kept-parens"
        return "ne"

    def show_node(self, node):
        if node is None or not hasattr(node, "fChildren"):
            return repr(node)
        s, e = node_span(node)
        return "%s[%s:%s] %r" % (type(node).__name__, s, e, " ".join(t[1] for t in self.toks[s:e])[:60])

    def show_span(self, sp):
        if sp is None or sp == "?":
            return "None" if sp is None else "unplaced"
        _, s, e = sp
        return "[%s:%s] %r" % (s, e, " ".join(t[1] for t in self.toks[s:e if e is not None else s + 1])[:60])

    def span(self, label, node, sp, explain=None, starred=False):
        status = self.span_status(node, sp)
        if status == "ne" and starred and self.interpreter.startswith("3.8.") and node_span(node)[0] == sp[1] \
                and all(t[1] == ")" for t in self.toks[sp[2]:node_span(node)[1]]):
            status = "ast38-starred-end"
        if status == "ne" and explain:
            self.explained.add(explain)
            return
        if status in ("kept-parens", "ast38-starred-end", "py2-positions"):
            self.explained.add(status)
        elif status == "ne":
            self.checks.append((label, self.show_node(node), self.show_span(sp)))

    def eq(self, label, ours, theirs, explain=None):
        if ours == theirs:
            return True
        if explain:
            self.explained.add(explain)
            return False
        self.checks.append((label, repr(ours), repr(theirs)))
        return False

    def fail(self, label, ours, theirs):
        self.checks.append((label, ours, theirs))

    def text(self, node):
        return None if node is None else node.fText


# -- the families ------------------------------------------------------------------------------

LEVELS = {"|": "expr", "^": "xor_expr", "&": "and_expr", "<<": "shift_expr", ">>": "shift_expr", "+": "arith_expr",
          "-": "arith_expr", "*": "term", "/": "term", "//": "term", "%": "term", "@": "term"}


def fam_operators(L, f):
    kind, fields = f[0], f[4]
    if kind == "BoolOp":
        level = "or_test" if fields["op"] == "or" else "and_test"
    elif kind == "BinOp":
        level = LEVELS[fields["ops"][0]]
    else:
        level = "not_test" if kind == "Not" else "comparison"
    want = ["not"] if kind == "Not" else (
        [fields["op"]] * (len(fields["terms"]) - 1) if kind == "BoolOp" else fields["ops"])
    terms = [fields["term"]] if kind == "Not" else fields["terms"]
    node = L.find(f[1:4], ("COperatorExpression",), level,
                  accept=lambda n: [n.GetOperatorStr(i) for i in range(max(n.GetTermCount() - 1, 1))] == want and
                  all(L.span_status(n.GetTerm(i), t) != "ne" for i, t in enumerate(terms)))
    if node is None:
        return L.fail("node", "none", "COperatorExpression at " + L.show_span(f[1:4]))
    if kind == "Not":
        L.eq("GetTermCount()", node.GetTermCount(), 1)
        L.eq("GetOperatorStr(0)", node.GetOperatorStr(0), "not")
        L.span("GetTerm(0)", node.GetTerm(0), fields["term"])
        return
    terms = fields["terms"]
    ops = [fields["op"]] * (len(terms) - 1) if kind == "BoolOp" else fields["ops"]
    L.eq("GetTermCount()", node.GetTermCount(), len(terms))
    for i, op in enumerate(ops):
        got = node.GetOperatorStr(i)
        L.eq("GetOperatorStr(%d)" % i, got, op, explain="py2-not-equal" if got == "<>" and op == "!=" else None)
    for i, t in enumerate(terms):
        L.span("GetTerm(%d)" % i, node.GetTerm(i), t)


def fam_factor(L, f):
    node = L.find(f[1:4], ("CFactorExpr",))
    if node is None:
        return L.fail("node", "none", "CFactorExpr at " + L.show_span(f[1:4]))
    L.eq("GetUnaryOperator()", node.GetUnaryOperator(), f[4]["op"])
    L.span("child 1", node.GetChild(1), f[4]["term"])


def as_names(ours, lst):
    return [list(ours.as_name_fields(a)) for a in lst]


def fam_imports(L, f):
    fields = f[4]
    if f[0] == "Import":
        node = L.at_start(f[2], ("CImportNamesStmt",))
        if node is None:
            return L.fail("node", "none", "CImportNamesStmt")
        L.eq("GetAsNameList()", as_names(L.ours, node.GetAsNameList()), fields["names"])
        return
    node = L.at_start(f[2], ("CFromImportStmt",))
    if node is None:
        return L.fail("node", "none", "CFromImportStmt")
    L.eq("GetFromString()", node.GetFromString(), "." * fields["level"] + (fields["module"] or ""))
    L.eq("GetImportStar()", bool(node.GetImportStar()), fields["names"] == [["*", None]])
    L.eq("GetAsNameList()", as_names(L.ours, node.GetAsNameList()), fields["names"])


def compare_params(L, label, ours, params, nested=False):
    """Our CArgInfo list (nested lists for 2.7 tuple parameters) against the
    parameters of ast in source order."""
    expected = []
    for p in params:
        if p == ["/"]:
            continue
        if p == ["*"]:
            L.explained.add("bare-star-record")
            expected.append(["*", None, None, None, None])
            continue
        if p and isinstance(p[0], list) or (not nested and not L.ours.py3 and p[2] is not None and p[2][1] > 1 and
                                            L.toks[p[2][1] - 1][1] == "(" and L.toks[p[2][1] + 1][1] == ")" and
                                            L.toks[p[2][1] - 2][1] in ("(", ",", "lambda")):
            # a 2.7 tuple parameter; a parenthesised single name is one too
            L.explained.add("tuple-params-nested")
            expected.append([q for q in p if q[0] != "default"] if isinstance(p[0], list) else [p[:3] + [None, None]])
            continue
        expected.append(p)
    if not L.eq(label + " count", len(ours), len(expected)):
        return
    for i, (rec, p) in enumerate(zip(ours, expected)):
        where = "%s[%d]" % (label, i)
        if isinstance(p[0], list) or (p and p[0] is not None and isinstance(p[0], list)):
            if not isinstance(rec, list):
                L.fail(where, repr(rec), "a nested list")
                continue
            compare_params(L, where, rec, p, nested=True)
            continue
        if isinstance(rec, list):
            L.fail(where, "a nested list", repr(p))
            continue
        prefix, name, name_span, default, annotation = p
        L.eq(where + ".prefix", rec.prefix, prefix)
        L.eq(where + ".name", L.text(rec.name), name)
        if name_span is not None:  # 3.x's arg spans its annotation too: the name is its first token
            L.span(where + ".name", rec.name, [name_span[0], name_span[1],
                                               None if name_span[2] is None else name_span[1] + 1])
        L.span(where + ".value", rec.value, default)
        L.span(where + ".type_expr", rec.type_expr, annotation)


def compare_args(L, label, ours, args):
    """Our CArgInfo list of a call, a base list or a decorator against ast's
    arguments in source order."""
    if not L.eq(label + " count", len(ours), len(args)):
        return
    for i, (rec, (prefix, kw, value, kind)) in enumerate(zip(ours, args)):
        where = "%s[%d]" % (label, i)
        L.eq(where + ".prefix", rec.prefix, prefix)
        L.eq(where + ".name", L.text(rec.name), kw)
        arg_node = type(rec.value).__name__ == "CSingleUsedArgumentNode"
        explain = "argument-node-value" if arg_node and kind in ("star", "dstar", "gen", "named") else None
        L.span(where + ".value", rec.value, value, explain=explain, starred=kind == "star")


def fam_def(L, f):
    fields = f[4]
    node = L.at_start(f[2] + (1 if fields["is_async"] else 0), ("CFuncdefStmt",))
    if node is None:
        return L.fail("node", "none", "CFuncdefStmt")
    L.eq("GetFunctionName()", L.ours.native(node, "GetFunctionName"), fields["name"])
    L.span("GetReturnType()", node.GetReturnType(), fields["returns"])
    if fields["body"] is not None and L.toks[-1][1] != ":":
        L.span("GetSuite()", node.GetSuite(), fields["body"])


def fam_parameters(L, f):
    fields = f[4]
    if f[0] == "Def":
        node = L.at_start(f[2] + (1 if fields["is_async"] else 0), ("CFuncdefStmt",))
        if node is None:
            return L.fail("node", "none", "CFuncdefStmt")
        params = node.GetParameters()
    else:
        node = L.find(f[1:4], ("CLambdaExpr",))
        if node is None and old_lambdef(L, f):
            return
        if node is None:
            return L.fail("node", "none", "CLambdaExpr")
        params = L.ours.native(node, "GetArgumentsNode")
        if params is None:
            return L.eq("GetArgumentsNode()", None, None if not fields["params"] else "parameters")
    compare_params(L, "GetDefiningArgInfoList()", L.ours.func("GetDefiningArgInfoList")(params), fields["params"])


def old_lambdef(L, f):
    """2.7's lambda in a list comprehension's iterable: a plain node."""
    if L.ours.py3:
        return False
    if any(n.GetStateName() == "old_lambdef" for n in L.by_start.get(f[2], ())):
        L.explained.add("py2-old-lambdef")
        return True
    return False


def fam_lambda(L, f):
    node = L.find(f[1:4], ("CLambdaExpr",))
    if node is None and old_lambdef(L, f):
        return
    if node is None:
        return L.fail("node", "none", "CLambdaExpr")
    L.span("GetBodyExpr()", L.ours.native(node, "GetBodyExpr"), f[4]["body"])


def fam_class(L, f):
    node = L.at_start(f[2], ("CClassdefStmt",))
    if node is None:
        return L.fail("node", "none", "CClassdefStmt")
    L.eq("GetClassName()", node.GetClassName(), f[4]["name"])


def chain_node(L, f):
    """Our atom-expression or power node of a chain of trailers; "decorator"
    for the name and call of a decorator line (the decorator family's)."""
    fields = f[4]
    if f[2] == 1 and L.toks[0][1] == "@":
        return "decorator"
    _, s, e = f[1:4]
    if fields["awaited"]:
        s -= 1
    want = [t[0] for t in fields["trailers"]]
    return L.find((f[1], s, e), ("CAtomExpr", "CPower"),
                  accept=lambda n: [t.GetInitialToken() for t in n.GetTrailers()] == want)


def chain_or_verdict(L, f):
    """(our node of a chain of trailers, None), or (None, the family's
    verdict): "skip" on a decorator line, the failure where we have none."""
    node = chain_node(L, f)
    if node == "decorator":
        return None, "skip"
    if node is None:
        return None, L.fail("node", "none", "CAtomExpr/CPower at " + L.show_span(f[1:4]))
    return node, None


def fam_arguments(L, f):
    fields = f[4]
    used = L.ours.func("GetUsedArgInfoList")
    if f[0] == "Class":
        node = L.at_start(f[2], ("CClassdefStmt",))
        if node is None:
            return L.fail("node", "none", "CClassdefStmt")
        compare_args(L, "GetBaseClassList()", node.GetBaseClassList(), fields["bases"])
        return
    if f[0] == "Decorator":
        node = L.at_start(f[2] - 1, ("CSingleDecorator",))
        if node is None:
            return L.fail("node", "none", "CSingleDecorator")
        got = L.ours.native(node, "GetUsedArgList")
        if not fields["call"] or not fields["args"]:
            L.eq("GetUsedArgList()", got, None if not fields["call"] else [],
                 explain="decorator-no-args" if fields["call"] and got is None else None)
            return
        if got is None:
            return L.fail("GetUsedArgList()", "None", "%d arguments" % len(fields["args"]))
        compare_args(L, "GetUsedArgList()", got, fields["args"])
        return
    # Chain: each call trailer
    node, verdict = chain_or_verdict(L, f)
    if node is None:
        return verdict
    trailers = node.GetTrailers()
    if len(trailers) != len(fields["trailers"]):
        return  # counted by the atom-expression family
    for i, (tr, want) in enumerate(zip(trailers, fields["trailers"])):
        if want[0] != "(" or want[1] is False:
            continue
        nested = tr.GetNestedNode()
        if nested is None:
            L.eq("trailer %d GetNestedNode()" % i, None, None if not want[1] else "arguments")
            continue
        compare_args(L, "GetUsedArgInfoList(trailer %d)" % i, used(nested), want[1])


def fam_decorator(L, f):
    node = L.at_start(f[2] - 1, ("CSingleDecorator",))
    if node is None:
        return L.fail("node", "none", "CSingleDecorator")
    L.span("GetDottedName()", L.ours.native(node, "GetDottedName"), f[4]["name"])


def fam_if(L, f):
    s = f[2]
    node = L.at_start(s, ("CIfStmt",))
    if node is None and s > 0 and L.toks[s - 1][1] == "elif":  # 2.7 places an elif at its test
        node = L.at_start(s - 1, ("CIfStmt",))
    if node is None:
        return L.fail("node", "none", "CIfStmt")
    L.span("GetTestExpression()", node.GetTestExpression(), f[4]["test"])


def fam_assign(L, f):
    fields = f[4]
    node = L.at_start(f[2], ("CExprStmt",))
    if node is None:
        return L.fail("node", "none", "CExprStmt")
    if f[0] == "Assign":
        targets = fields["targets"]
        L.eq("GetEqualCount()", node.GetEqualCount(), len(targets))
        L.eq("GetAugAssignOp()", node.GetAugAssignOp(), None)
        L.span("GetInitialTestExpr()", node.GetInitialTestExpr(), targets[0])
        for i, t in enumerate(targets[1:] + [fields["value"]]):
            L.span("GetPostEqualsTestExpr(%d)" % i, node.GetPostEqualsTestExpr(i), t)
    elif f[0] == "AugAssign":
        L.eq("GetAugAssignOp()", node.GetAugAssignOp(), fields["op"])
        L.eq("GetEqualCount()", node.GetEqualCount(), 0)
        L.span("GetInitialTestExpr()", node.GetInitialTestExpr(), fields["target"])
        L.span("GetPostEqualsTestExpr(0)", node.GetPostEqualsTestExpr(0), fields["value"])
    else:
        ann = node.GetAnnotatedAssignNode()
        if ann is None:
            return L.fail("GetAnnotatedAssignNode()", "None", "an annotation")
        L.span("GetInitialTestExpr()", node.GetInitialTestExpr(), fields["target"])
        L.span("GetTypeHintNode()", ann.GetTypeHintNode(), fields["annotation"])
        L.span("annassign GetPostEqualsTestExpr()", ann.GetPostEqualsTestExpr(), fields["value"])


def fam_for(L, f):
    fields = f[4]
    node = L.at_start(f[2] + (1 if fields["is_async"] else 0), ("CForStmt",))
    if node is None:
        return L.fail("node", "none", "CForStmt")
    L.span("GetTarget()", node.GetTarget(), fields["target"])
    L.span("GetInExpression()", node.GetInExpression(), fields["iter"])


def fam_with(L, f):
    fields = f[4]
    s = f[2] + (1 if fields["is_async"] else 0)
    if not L.ours.py3:
        s -= 1  # 2.7 places a with statement at its first item
    node = L.at_start(s, ("CWithStmt",))
    if node is None:
        return L.fail("node", "none", "CWithStmt")
    items = L.ours.native(node, "GetWithItems")
    named = [it for it in fields["items"] if it[1] is not None]
    if len(named) != len(fields["items"]):
        L.explained.add("with-item-unlisted")
    if not L.eq("GetWithItems() count", len(items), len(named)):
        return
    for i, (item, (expr, target)) in enumerate(zip(items, named)):
        L.span("item %d GetExpression()" % i, L.ours.native(item, "GetExpression"), expr)
        L.span("item %d GetTarget()" % i, L.ours.native(item, "GetTarget"), target)


def fam_except(L, f):
    fields = f[4]
    if fields["type"] is None:
        return "skip"  # a bare except is the keyword alone
    node = L.at_start(f[2], ("CExceptClause",))
    if node is None:
        return L.fail("node", "none", "CExceptClause")
    L.span("GetExceptionType()", L.ours.native(node, "GetExceptionType"), fields["type"])
    target = L.ours.native(node, "GetTarget")
    if fields["name_span"] is not None:
        L.span("GetTarget()", target, fields["name_span"])
    else:
        L.eq("GetTarget()", L.text(target), fields["name"])


def fam_del(L, f):
    node = L.at_start(f[2], ("CDelStmt",))
    if node is None:
        return L.fail("node", "none", "CDelStmt")
    got = node.GetExpressions()
    targets = f[4]["targets"]
    if L.eq("GetExpressions() count", len(got), len(targets)):
        for i, (g, t) in enumerate(zip(got, targets)):
            L.span("GetExpressions()[%d]" % i, g, t)


def fam_global(L, f):
    cls = "CGlobalStmt" if f[0] == "Global" else "CNonlocalStmt"
    node = L.at_start(f[2], (cls,))
    if node is None:
        return L.fail("node", "none", cls)
    L.eq("GetUtf8NameList()", node.GetUtf8NameList(), f[4]["names"])


def fam_return(L, f):
    if f[4]["value"] is None:
        return "skip"  # the keyword alone
    node = L.at_start(f[2], ("CReturnStmt",))
    if node is None:
        return L.fail("node", "none", "CReturnStmt")
    L.span("GetValue()", node.GetValue(), f[4]["value"])


def fam_yield(L, f):
    fields = f[4]
    if fields["value"] is None:
        return "skip"
    node = L.find(f[1:4], ("CYieldExpr",))
    if node is None:
        return L.fail("node", "none", "CYieldExpr at " + L.show_span(f[1:4]))
    L.span("GetValue()", node.GetValue(), fields["value"])
    L.eq("IsYieldFrom()", bool(node.IsYieldFrom()), fields["is_from"])


def fam_displays(L, f):
    kind, fields = f[0], f[4]
    classes = ("CAtom", "CTestListStarExpr") if kind == "Tuple" and fields["elts"] else ("CAtom",)
    accept = None
    if kind == "Comp":
        if not L.ours.py3:
            classes = ("CAtom", "CSingleUsedArgumentNode")
        bracket = {"list": "[", "set": "{", "dict": "{", "gen": "("}[fields["comp"]]
        accept = lambda n: n.IsComprehension() and n.GetInitialBracket() == bracket \
            if type(n).__name__ == "CAtom" else n.IsUnparenthesizedGenExpr()
    elif kind in ("Tuple", "List"):
        accept = lambda n: n.GetSubExprCount() == len(fields["elts"]) and all(
            L.span_status(n.GetSubExpr(i), e) != "ne" for i, e in enumerate(fields["elts"]))
    node = L.find(f[1:4], classes, accept=accept)
    if node is not None and type(node).__name__ == "CSingleUsedArgumentNode":
        L.explained.add("argument-node-value")
        L.eq("IsUnparenthesizedGenExpr()", bool(node.IsUnparenthesizedGenExpr()), True)
        return
    if node is None and not L.ours.py3 and any(n.GetStateName() == "testlist_safe"
                                               for n in L.by_start.get(f[2], ())):
        L.explained.add("py2-testlist-safe")
        return
    if node is None and kind == "Tuple":
        if any(type(n).__name__ == "CNode" and n.GetStateName() == "subscriptlist"
               for n in L.by_start.get(f[2], ())):
            L.explained.add("subscript-list")
            return
    if node is None and kind == "Comp" and fields["comp"] == "gen":
        tr = L.trailers_by_end.get((f[3], "(")) if f[3] is not None else None
        arg = tr.GetNestedNode() if tr is not None else None
        if arg is not None and type(arg).__name__ == "CSingleUsedArgumentNode":
            L.explained.add("argument-node-value")
            L.eq("IsUnparenthesizedGenExpr()", bool(arg.IsUnparenthesizedGenExpr()), True)
            return
    if node is None:
        return L.fail("node", "none", "/".join(classes) + " at " + L.show_span(f[1:4]))
    tuple_literal = L.ours.func("IsTupleLiteralNode")
    if kind == "Comp":
        L.eq("IsComprehension()", bool(node.IsComprehension()), True)
        L.eq("IsLiteral()", bool(node.IsLiteral()), False)
        L.eq("GetInitialBracket()", node.GetInitialBracket(),
             {"list": "[", "set": "{", "dict": "{", "gen": "("}[fields["comp"]])
        L.eq("IsSetLiteral()", bool(node.IsSetLiteral()), fields["comp"] == "set")
        L.eq("IsGenExpression()", bool(L.ours.func("IsGenExpression")(node)), fields["comp"] == "gen")
        return
    if kind in ("Tuple", "List"):
        elts = fields["elts"]
        if type(node).__name__ == "CTestListStarExpr":
            L.eq("IsTuple()", bool(node.IsTuple()), True)
            L.eq("IsGenExpr()", bool(node.IsGenExpr()), False)
        else:
            L.eq("GetInitialBracket()", node.GetInitialBracket(), "(" if kind == "Tuple" else "[")
            L.eq("IsComprehension()", bool(node.IsComprehension()), False)
        L.eq("IsTupleLiteralNode()", bool(tuple_literal(node)), kind == "Tuple")
        if L.eq("GetSubExprCount()", node.GetSubExprCount(), len(elts)):
            for i, e in enumerate(elts):
                L.span("GetSubExpr(%d)" % i, node.GetSubExpr(i), e)
        return
    L.eq("GetInitialBracket()", node.GetInitialBracket(), "{")
    L.eq("IsSetLiteral()", bool(node.IsSetLiteral()), kind == "Set")
    L.eq("IsSetLiteral(atom)", bool(L.ours.func("IsSetLiteral")(node)), kind == "Set")
    if kind == "Set":
        got = node.GetSetLiteralMemberList()
        if got is None:
            return L.fail("GetSetLiteralMemberList()", "None", "%d members" % len(fields["elts"]))
        if L.eq("GetSetLiteralMemberList() count", len(got), len(fields["elts"])):
            for i, (g, e) in enumerate(zip(got, fields["elts"])):
                L.span("GetSetLiteralMemberList()[%d]" % i, g, e)
        return
    got = node.GetDictLiteralPairList()
    if fields["dstar"]:
        L.explained.add("dstar-voids-pairs")
        return
    if got is None:
        return L.fail("GetDictLiteralPairList()", "None", "%d pairs" % len(fields["keys"]))
    if L.eq("GetDictLiteralPairList() count", len(got), len(fields["keys"])):
        for i, (pair, k, v) in enumerate(zip(got, fields["keys"], fields["values"])):
            L.span("pair %d key" % i, pair[0], k)
            L.span("pair %d value" % i, pair[1], v)


def fam_atomexpr(L, f):
    fields = f[4]
    if f[0] == "Await":
        node = L.find(f[1:4], ("CAtomExpr",))
        if node is None:
            return L.fail("node", "none", "CAtomExpr at " + L.show_span(f[1:4]))
        L.eq("GetPrefix()", L.text(node.GetPrefix()), "await")
        if not fields["chained"]:
            L.span("GetAtom()", node.GetAtom(), fields["value"])
            L.eq("GetTrailers()", node.GetTrailers(), [])
        return
    if f[0] == "Pow":
        node = L.find(f[1:4], ("CPower",), accept=lambda n: L.span_status(n.GetExponentNode(), fields["right"]) != "ne")
        if node is None:
            return L.fail("node", "none", "CPower at " + L.show_span(f[1:4]))
        L.span("GetExponentNode()", node.GetExponentNode(), fields["right"])
        if not fields["awaited"]:
            L.span("GetAtom()", node.GetAtom(), fields["atom"])
            n = len(node.GetTrailers())
            L.eq("GetTrailers() count", n, fields["trailers"],
                 explain="kept-parens" if n < fields["trailers"] and L.toks[f[2] - 1][1] == "(" else None)
        return
    node, verdict = chain_or_verdict(L, f)
    if node is None:
        return verdict
    if type(node).__name__ == "CAtomExpr":
        L.eq("GetPrefix()", L.text(node.GetPrefix()), "await" if fields["awaited"] else None)
    L.span("GetAtom()", node.GetAtom(), fields["atom"])
    n = len(node.GetTrailers())
    L.eq("GetTrailers() count", n, len(fields["trailers"]),
         explain="kept-parens" if n < len(fields["trailers"]) and not L.ours.py3 else None)


def fam_trailers(L, f):
    fields = f[4]
    node, verdict = chain_or_verdict(L, f)
    if node is None:
        return verdict
    trailers = node.GetTrailers()
    if len(trailers) != len(fields["trailers"]):
        return "skip"  # counted by the atom-expression family
    for i, (tr, want) in enumerate(zip(trailers, fields["trailers"])):
        if type(tr).__name__ != "CTrailer":
            L.fail("trailer %d" % i, L.show_node(tr), "a trailer")
            continue
        L.eq("trailer %d GetInitialToken()" % i, tr.GetInitialToken(), want[0])
        L.eq("trailer %d GetDotName()" % i, tr.GetDotName(), want[1] if want[0] == "." else None)
        if want[0] == "[" and want[1] is not False:
            L.span("trailer %d GetNestedNode()" % i, tr.GetNestedNode(), want[1])
        elif want[0] == "(" and want[1] is not False:
            L.eq("trailer %d GetNestedNode() is None" % i, tr.GetNestedNode() is None, not want[1])


def fam_starred(L, f):
    classes = ("CStarExpression", "CSingleUsedArgumentNode")
    node = L.find(f[1:4], classes)
    if node is None and L.interpreter.startswith("3.8.") and f[3] is not None:
        e = f[3]
        while node is None and e < len(L.toks) and L.toks[e][1] == ")":
            e += 1
            node = L.find((f[1], f[2], e), classes)
        if node is not None:
            L.explained.add("ast38-starred-end")
    if node is None:
        if not L.ours.py3 or any(type(n).__name__ == "CUsedArglistNode" for n in L.by_start.get(f[2], ())):
            return "skip"
        return L.fail("node", "none", "CStarExpression at " + L.show_span(f[1:4]))
    if type(node).__name__ == "CSingleUsedArgumentNode":
        return "skip"  # an argument: the arguments family
    L.span("GetStarredExpression()", node.GetStarredExpression(), f[4]["value"])


def fam_named(L, f):
    node = L.find(f[1:4], ("CNamedExpr", "CSingleUsedArgumentNode"))
    if node is None:
        return L.fail("node", "none", "CNamedExpr at " + L.show_span(f[1:4]))
    if type(node).__name__ == "CNamedExpr":
        L.span("GetAssignedName()", node.GetAssignedName(), f[4]["target"])
        L.span("GetRightHandExpression()", node.GetRightHandExpression(), f[4]["value"])
    else:
        L.span("GetNameAssigned()", node.GetNameAssigned(), f[4]["target"])
        L.span("GetNamedRightHandExpression()", node.GetNamedRightHandExpression(), f[4]["value"])


# (family, fact kinds, comparison): each family switches on when its accessors answer.
ROWS = [
    ("operators", ("BoolOp", "BinOp", "Compare", "Not"), fam_operators),
    ("factors", ("Factor",), fam_factor),
    ("imports", ("Import", "ImportFrom"), fam_imports),
    ("defining arguments", ("Def", "Lambda"), fam_parameters),
    ("used arguments", ("Chain", "Class", "Decorator"), fam_arguments),
    ("class", ("Class",), fam_class),
    ("def", ("Def",), fam_def),
    ("decorator", ("Decorator",), fam_decorator),
    ("if", ("If",), fam_if),
    ("assignments", ("Assign", "AugAssign", "AnnAssign"), fam_assign),
    ("for", ("For",), fam_for),
    ("with items", ("With",), fam_with),
    ("except", ("Except",), fam_except),
    ("del", ("Del",), fam_del),
    ("global/nonlocal", ("Global", "Nonlocal"), fam_global),
    ("lambda", ("Lambda",), fam_lambda),
    ("return", ("Return",), fam_return),
    ("yield", ("Yield",), fam_yield),
    ("test lists and atoms", ("Tuple", "List", "Set", "Dict", "Comp"), fam_displays),
    ("trailers", ("Chain",), fam_trailers),
    ("atom expressions and powers", ("Chain", "Await", "Pow"), fam_atomexpr),
    ("starred", ("Starred",), fam_starred),
    ("named expressions", ("NamedExpr",), fam_named),
]
ROWS_FOR_KIND = collections.defaultdict(list)
for _row in ROWS:
    for _kind in _row[1]:
        ROWS_FOR_KIND[_kind].append(_row)


def in_subscript(texts, i):
    """Whether token i is directly inside a subscript's brackets."""
    depth = 0
    for j in range(i - 1, -1, -1):
        t = texts[j]
        if t in (")", "]", "}"):
            depth += 1
        elif t in ("(", "[", "{"):
            if depth:
                depth -= 1
                continue
            return t == "[" and j > 0 and (texts[j - 1] in (")", "]") or texts[j - 1].isidentifier() and
                                           texts[j - 1] not in ("in", "return", "yield", "and", "or", "not"))
    return False


def refused_kind(toks):
    texts = [t[1] for t in toks]
    if any(t[0] == "ERRORTOKEN" for t in toks):
        return "reference tokenize error"
    i = 1 if texts[:1] == ["async"] else 0
    head = texts[i:i + 3]
    if texts[:1] in (["match"], ["case"]):
        return "match/case"
    if head[:2] == ["with", "("]:
        return "parenthesised with"
    if head[:2] == ["except", "*"]:
        return "except*"
    if head[:1] in (["def"], ["class"]) and len(head) > 2 and head[2] == "[" or (head[:1] == ["type"]
                                                                                  and len(head) > 2):
        return "type parameters"
    if texts[:1] == ["@"]:
        return "relaxed decorators"
    for i, t in enumerate(texts):
        if t == "*" and i and (texts[i - 1] in ("[", ",") and in_subscript(texts, i) or
                               texts[i - 1] == ":" and head[:1] == ["def"]):
            return "starred subscripts"
        if t == ":=" and in_subscript(texts, i):
            return "unparenthesised := in subscripts"
    if head[:1] == ["for"] and "in" in texts and texts[texts.index("in") + 1:texts.index("in") + 2] == ["*"]:
        return "starred for iterables"
    return None


class Tally:
    def __init__(self):
        self.families = collections.OrderedDict(
            (name, {"compared": 0, "equal": 0, "explained": collections.Counter(), "unexplained": []})
            for name, _, _ in ROWS)
        self.lines = 0
        self.refused = collections.Counter()
        self.refused_other = []
        self.files = 0
        self.skipped = collections.Counter()


class Checker:
    def __init__(self, version, grammar_path):
        self.version = version
        self.ours = Ours(version, grammar_path)
        self.tally = Tally()

    def check_file(self, rec, label):
        t = self.tally
        t.files += 1
        facts_by_line = collections.defaultdict(list)
        for fact in rec["facts"]:
            facts_by_line[fact[1]].append(fact)
        for li, toks in enumerate(rec["lines"]):
            t.lines += 1
            try:
                root, stmt = self.ours.parse(toks, rec.get("print_function", False))
            except self.ours.ParseError:
                kind = refused_kind(toks) if self.version != "2.7" else None
                if kind:
                    t.refused[kind] += 1
                else:
                    t.refused["other"] += 1
                    t.refused_other.append("%s:%d (%s): %s" % (rec["file"], li, label,
                                                               " ".join(x[1] for x in toks)[:100]))
                continue
            try:
                if stmt is not None:
                    self.check_line(rec["file"], li, toks, stmt, facts_by_line.get(li, ()), label)
            finally:
                if root is not None:
                    self.ours.finished(root)

    def check_line(self, path, li, toks, stmt, facts, interpreter):
        L = Line(self.ours, toks, stmt, interpreter)
        for fact in facts:
            for name, _, fn in ROWS_FOR_KIND.get(fact[0], ()):
                fam = self.tally.families[name]
                L.checks, L.explained = [], set()
                try:
                    result = fn(L, fact)
                except Exception as e:  # an accessor failing where the ast has an answer
                    L.checks.append(("raised", "%s: %s" % (type(e).__name__, e), fact[0]))
                    result = None
                if result == "skip":
                    continue
                fam["compared"] += 1
                if L.checks:
                    fam["unexplained"].append("%s:%d %s  %s: ours %s, ast %s" % (
                        path, li, " ".join(x[1] for x in toks)[:80], L.checks[0][0], L.checks[0][1],
                        L.checks[0][2]))
                elif L.explained:
                    for reason in L.explained:
                        fam["explained"][reason] += 1
                else:
                    fam["equal"] += 1


def records(exe, files, jobs):
    """The child records of the files from `jobs` children of `exe`."""
    for rec in nodecheck.child_records(exe, CHILD, files, jobs):
        if "statuses" in rec:
            failed = [s for s in rec["statuses"] if s]
            if failed:
                raise RuntimeError("a reference child failed with status %s" % failed[0])
            continue
        yield rec


def corpus(version, sample=None, seed=1):
    """(interpreter, files) per corpus, each text once."""
    import hashlib
    seen = set()
    out = []
    for full in LIBRARIES[version]:
        files = nodecheck.stdlib_files(nodecheck.pyenv_exe(full))
        if sample:
            files = sorted(random.Random(seed).sample(files, min(sample, len(files))))
        keep = []
        for path in files:
            with open(path, "rb") as f:
                digest = hashlib.sha1(f.read()).digest()
            if digest not in seen:
                seen.add(digest)
                keep.append(path)
        out.append((full, keep))
    return out


def run(version, corpora, grammar_path, out, jobs=3):
    started = time.time()
    checker = Checker(version, grammar_path)
    t = checker.tally
    for full, files in corpora:
        exe = nodecheck.pyenv_exe(full)
        for rec in records(exe, files, jobs):
            if "skip" in rec:
                t.skipped["%s %s" % (full, rec["skip"])] += 1
                continue
            checker.check_file(rec, full)
    return report(version, grammar_path, corpora, t, out, time.time() - started)


LIST_LIMIT = 15


def report(version, grammar_path, corpora, t, out, seconds):
    out.write("node accessors of the %s grammar against ast (%s)\n"
              % (os.path.basename(grammar_path), ", ".join("%s: %d files" % (full, len(files))
                                                         for full, files in corpora)))
    out.write("  %d files, %d logical lines\n" % (t.files, t.lines))
    for k, n in sorted(t.skipped.items()):
        out.write("  files left out, %s: %d\n" % (k, n))
    for kind in REFUSED_KINDS + ("other",):
        if t.refused.get(kind):
            out.write("  lines the grammar refuses, %s: %d\n" % (kind, t.refused[kind]))
    unexplained = len(t.refused_other)
    out.write("  %-28s %9s %9s %9s %11s\n" % ("family", "compared", "equal", "explained", "unexplained"))
    reasons = collections.Counter()
    for name, fam in t.families.items():
        n_expl = sum(fam["explained"].values())
        reasons.update(fam["explained"])
        unexplained += len(fam["unexplained"])
        out.write("  %-28s %9d %9d %9d %11d\n" % (
            name, fam["compared"], fam["equal"], n_expl, len(fam["unexplained"])))
    for reason, n in sorted(reasons.items()):
        out.write("  explained, %s: %d  -- %s\n" % (reason, n, REASONS[reason]))
    out.write("  unexplained: %d\n" % unexplained)
    for u in t.refused_other[:30]:
        out.write("    refused: %s\n" % u)
    for name, fam in t.families.items():
        for u in fam["unexplained"][:LIST_LIMIT]:
            out.write("    %s: %s\n" % (name, u))
    out.write("  %.1f s\n" % seconds)
    return 1 if unexplained else 0


def main(argv=None):
    ap = nodecheck.grammar_arguments(__doc__, REFERENCE, "this many files of each library, chosen by a fixed seed",
                                     "check these files (with the first interpreter of the version)")
    nodecheck.add_lib_option(ap)
    ap.add_argument("--python", help="the interpreter of the version whose ast checks --files or --lib")
    ap.add_argument("--jobs", type=int, default=3, help="reference children at once")
    ap.add_argument("--list", type=int, default=LIST_LIMIT, help="unexplained differences listed per family")
    args = ap.parse_args(argv)
    globals()["LIST_LIMIT"] = args.list
    sys.setrecursionlimit(max(sys.getrecursionlimit(), 20000))
    grammar = nodecheck.grammar_file(args)
    full = args.python or LIBRARIES[args.version][0]
    if full not in LIBRARIES[args.version]:
        ap.error("--python must be one of %s" % ", ".join(LIBRARIES[args.version]))
    if args.files or args.lib:
        files = args.files or nodecheck.sampled(nodecheck.lib_files(args.lib), args.sample)
        corpora = [(full, files)]
    else:
        corpora = corpus(args.version, args.sample)
    return run(args.version, corpora, grammar, sys.stdout, args.jobs)


if __name__ == "__main__":
    sys.exit(main())
