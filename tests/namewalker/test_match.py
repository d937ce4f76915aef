"""Named expressions, match and case, type parameters and type aliases: the
record table (lines through the parser driver; case clauses built in the
match/case parser's shapes), and the mended pattern cases: a pattern of one
capture name records it, a dotted value is read, and m.C reads m and m.C,
never the attribute C alone."""

import pytest

import nodeconsumer
from visits import walk_line, rows
from pysource import nodelore as nl, utils

LINES = [
    ("x = (y := f(a))", ["x: set", "y: set", "y: f(a)", "f: Called(, (a))", "f: get", "a: get"], []),
    ("g(y := f(a))", ["y: set", "y: f(a)", "f: Called(, (a))", "g: Called(, (y:=f(a)))", "g: Discard(g(y:=f(a)))",
                      "g: get", "f: get", "a: get"], []),
    ("def f[T: int = str, *Ts, **P](x): pass", ["f: set", "int: get", "str: get"],
     ["T: TypeParam(None, int, str)", "Ts: TypeParam(*, None, None)", "P: TypeParam(**, None, None)", "x: set"]),
    ("class C[T](B): pass", ["C: set", "B: get"], ["T: TypeParam(None, None, None)"]),
    ("type X[T] = list[T]", ["T: WithinExpr 3", "X: set", "X: TypeAlias(X, [T], list[T])", "list: get", "T: get"], []),
    ("type X[T: int, *Ts, **P] = Callable[P, T]",
     ["T: WithinExpr 3", "Ts: WithinExpr 8", "P: WithinExpr 11", "X: set",
      "X: TypeAlias(X, [T: int,*Ts,**P], Callable[P, T])", "Callable: get", "P: get", "T: get"], []),
    ("type A = int", ["A: set", "A: TypeAlias(A, , int)", "int: get"], []),
    # match and case lines through the driver's match/case parser
    ("match s:", ["s: get"], []),
    ("case point:", ["point: set"], []),
    ("case Color.RED:", ["Color: get", "Color.RED: get"], []),
    ("case m.C(a, k=z) if x:", ["a: set", "z: set", "m: get", "m.C: get", "x: get"], []),
    ("case [a, *b, _]:", ["a: set", "b: set"], []),
    ('case {"k": v, **r}:', ["v: set", "r: set"], []),
    ("case 1 | 2 as n:", ["n: set"], []),
    ("case _: y = 1", ["y: set", "y: literal int() 1"], []),
]


@pytest.mark.parametrize("text,equivs,args", LINES, ids=[c[0] for c in LINES])
def test_lines(text, equivs, args):
    assert walk_line(text) == (equivs, args)


def test_type_parameter_off_a_scope_start():
    # A parameter node met on a line that opens no scope only notes the names it reads.
    w = nl.CNodeWalker((3, 12))
    lg = utils.GetLogicalsFromText("x = 1")[0]
    param = build(S(nl.CTypeParameter, N("T", 0), T(":", 1), N("int", 2), T("=", 3), N("str", 4)))
    w.Walk(param, lg)
    assert rows(lg.fTypeEquivs) == ["int: get", "str: get"] and lg.fArgTypeEquivs == []


# --- case clauses in the shapes of the match/case parser ---------------------------------------

def build(tree):
    return nodeconsumer.build(tree)


def N(text, ctx=None):
    return (nl.CNameLiteral, text, ctx, None)


def K(text, ctx=None):
    return (nl.CKeywordLiteral, text, ctx, None)


def T(text, ctx=None):
    return (nl.CNode, text, ctx, None)


def NUM(text, ctx=None):
    return (nl.CNumberLiteral, text, ctx, None)


def STR(text, ctx=None):
    return (nl.CStringLiteral, text, ctx, None)


def S(cls, *children):
    return (cls, None, None, list(children))


def DOT(*names):
    parts = []
    for i, n in enumerate(names):
        if i:
            parts.append(T("."))
        parts.append(N(n))
    return S(nl.CExpression, *parts)


def case(pattern, guard=None, body=None):
    kids = [K("case"), pattern]
    if guard is not None:
        kids.append(guard)
    kids.append(T(":"))
    if body is not None:
        kids.append(body)
    return S(nl.CCaseStmt, *kids)


PATTERNS = [
    # a pattern of one node: a capture records, the wildcard and literals do not, a dotted value is read
    ("case point:", N("point"), ["point: set"]),
    ("case _:", N("_"), []),
    ("case 1:", NUM("1"), []),
    ("case None:", K("None"), []),
    ("case Color.RED:", DOT("Color", "RED"), ["Color: get", "Color.RED: get"]),
    ("case [a, *b, _]:", S(nl.CSequencePatternNode, T("["), N("a"), T(","), S(nl.CPatternNode, T("*"), N("b")), T(","),
                           N("_"), T("]")), ["a: set", "b: set"]),
    ("case 1 | 2 as n:", S(nl.CPatternNode, S(nl.CPatternNode, NUM("1"), T("|"), NUM("2")), K("as"), N("n")),
     ["n: set"]),
    ("case {'k': v, **r}:", S(nl.CMappingPatternNode, T("{"), STR("'k'"), T(":"), N("v"), T("**"), N("r"), T("}")),
     ["v: set", "r: set"]),
    ("case m.C(a, k=z):", S(nl.CClassPatternNode, DOT("m", "C"), T("("), N("a"), T(","),
                            S(nl.CClassArgumentPatternNode, N("k"), T("="), N("z"))),
     ["a: set", "z: set", "m: get", "m.C: get"]),
    ("case C():", S(nl.CClassPatternNode, DOT("C"), T("(")), ["C: get"]),
    ("case {m.K: v}:", S(nl.CMappingPatternNode, T("{"), DOT("m", "K"), T(":"), N("v"), T("}")),
     ["v: set", "m: get", "m.K: get"]),
    ("case (-1 | x):", S(nl.CPatternNode, T("("), S(nl.CPatternNode, S(nl.CPatternNode, T("-"), NUM("1")), T("|"),
                                                      N("x")), T(")")), ["x: set"]),
]


@pytest.mark.parametrize("source,pattern,expected", PATTERNS, ids=[p[0] for p in PATTERNS])
def test_patterns(source, pattern, expected):
    w = nl.CNodeWalker((3, 12))
    lg = utils.GetLogicalsFromText(source)[0]
    w.Walk(build(case(pattern)), lg)
    assert rows(lg.fTypeEquivs) == expected


def test_guard_body_and_match():
    w = nl.CNodeWalker((3, 12))
    lg = utils.GetLogicalsFromText("case p if x: y = 1")[0]
    guard = S(nl.CIfStmt, K("if"), N("x"))
    body = S(nl.CExprStmt, N("y"), T("="), NUM("1"))
    w.Walk(build(case(N("p"), guard, body)), lg)
    assert rows(lg.fTypeEquivs) == ["p: set", "y: set", "y: literal int() 1", "x: get"]
    lg = utils.GetLogicalsFromText("match s:")[0]
    w.Walk(build(S(nl.CMatchStmt, K("match"), N("s"), T(":"))), lg)
    assert rows(lg.fTypeEquivs) == ["s: get"]


def test_pattern_that_holds_itself(capsys):
    w = nl.CNodeWalker((3, 12))
    p = build(S(nl.CPatternNode, NUM("1")))
    p.fChildren.append(p)
    lg = utils.GetLogicalsFromText("x")[0]
    c = build(case(NUM("2")))
    c.fChildren[1] = p
    w.Walk(c, lg)  # the RecursionError is a RuntimeError: the walk reports it
    assert capsys.readouterr().out.startswith("RuntimeError raised in CNodeWalker.Walk: RecursionError(")
    with pytest.raises(RecursionError):
        w._VisitPatternNode(p)
    p.fChildren.clear()
    w.Walk(None, None)


def test_named_expression_of_another_node():
    w = nl.CNodeWalker((3, 12))
    if __debug__:
        with pytest.raises(AssertionError):
            w._VisitNamedExpr(build(N("x")))
    else:
        assert w._VisitNamedExpr(build(N("x"))) is None
