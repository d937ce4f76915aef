"""Special-case syntax: star rewriting only in subscripts and *args
annotations, parenthesized with only when ')' ends the header, except*, type
parameters and aliases, and the later versions' relaxed forms."""

import pytest

from pysource import optpgen

from conftest import call, parse, parse_shape, shape

SPECIAL = [
    ("x[*a]", "AtomExpr('x', Trailer('[', 'a', ']'))"),
    ("x = [*a, *b]", "ExprStmt('x', '=', Atom('[', TestListStarExpr(StarExpression('*', 'a'), ',', "
                     "StarExpression('*', 'b')), ']'))"),
    ("def f(*args: *Ts): pass", "FuncdefStmt('def', 'f', ParametersNode('(', DefiningArglistNode('*', "
                                "FunctionParameterDef('args', ':', 'Ts')), ')'), ':', 'pass')"),
    ("with (a as b, c as d,):", "WithStmt('with', WithItem('a', 'as', 'b'), ',', WithItem('c', 'as', 'd'), ':', "
                                "'pass')"),
    ("with (x := f()):", "WithStmt('with', Atom('(', NamedExpr('x', ':=', AtomExpr('f', Trailer('(', ')'))), ')'), "
                         "':', 'pass')"),
    ("with (a, b) as c:", "WithStmt('with', WithItem(Atom('(', TestListStarExpr('a', ',', 'b'), ')'), 'as', 'c'), "
                          "':', 'pass')"),
    ("with (a + b) * c as d:", "WithStmt('with', WithItem(OperatorExpression(Atom('(', OperatorExpression('a', '+', "
                               "'b'), ')'), '*', 'c'), 'as', 'd'), ':', 'pass')"),
    ("async with (a as b, c as d):", "Node('async', WithStmt('with', WithItem('a', 'as', 'b'), ',', WithItem('c', "
                                     "'as', 'd'), ':', 'pass'))"),
    ("except* E:", "Node('try', ':', 'pass', ExceptClause('except', 'E'), ':', 'pass')"),
    ("type X = int", "TypeAliasStmt('X', '=', 'int')"),
    ("type X[T] = list[T]", "TypeAliasStmt('X', TypeParameter('T'), '=', AtomExpr('list', Trailer('[', 'T', ']')))"),
    ("type X = int; y = 1", "Node(TypeAliasStmt('X', '=', 'int'), ';', ExprStmt('y', '=', '1'), '\\n')"),
    ("type = 1", "ExprStmt('type', '=', '1')"),
    ("class C[T: int = str, *Ts, **P]:", "WithTypeParameters(TypeParameter('T', ':', 'int', '=', 'str'), "
                                         "TypeParameter('*', 'Ts'), TypeParameter('**', 'P'), ClassdefStmt('class', "
                                         "'C', ':', 'pass'))"),
    ("@b[0].c", "SingleDecorator('@', AtomExpr('b', Trailer('[', '0', ']'), Trailer('.', 'c')), '\\n')"),
    ("for x in *a, *b:", "ForStmt('for', 'x', 'in', Atom('(', TestListStarExpr(StarExpression('*', 'a'), ',', "
                         "StarExpression('*', 'b')), ')'), ':', 'pass')"),
    ("x[y := 1]", "AtomExpr('x', Trailer('[', Atom('(', NamedExpr('y', ':=', '1'), ')'), ']'))"),
    ("{y := 1}", "Atom('{', Atom('(', NamedExpr('y', ':=', '1'), ')'), '}')"),
]


@pytest.mark.parametrize("text, expected", SPECIAL)
def test_special_shapes(p312, text, expected):
    assert parse_shape(p312, text) == expected


@pytest.mark.parametrize("text, context", [("def f[T U](x): pass", 4), ("type X", 1), ("@x, y", 2),
                                           ("with (a as b): x = = 1", 9), ("def f[](x): pass", 3),
                                           ("class C[ ]:", 3), ("type X[] = int", 3),
                                           ("async def f[ # c\n](): pass", 5)])
def test_special_refusals(p312, text, context):
    with pytest.raises(optpgen.ParseError) as info:
        parse(p312, text)
    assert info.value.context == context


@pytest.mark.parametrize("text", ["@b[0].c", "for x in *a, *b:", "x[y := 1]", "{y := 1}"])
def test_relaxed_forms_refused_for_3_8(p38, text):
    with pytest.raises(optpgen.ParseError):
        parse(p38, text)


# Decorators by version: 3.9 takes any named expression after '@' (as its
# own ast.parse does; tests/corpus/newsyntax/decorators_39.py judges the same
# forms by the real 3.9), 3.8 only a dotted name with one call.
DECORATORS = [
    ("@lambda f: f", True), ("@lambda x=1, *a, **k: x", True), ("@lambda: (yield)", True),
    ("@(a or b)", True), ("@(yield)", True), ("@-x", True), ("@[x]", True), ("@{x: 1}", True),
    ("@'s'", True), ("@1", True), ("@...", True), ("@None", True), ("@not x", True),
    ("@x[0].y", True), ("@a := b", True), ("@a if b else c", True), ("@f(x)(y)", True),
    ("@a.b", True), ("@a.b(c=1)", True),
    ("@a, b", False), ("@yield x", False), ("@*a", False), ("@x for x in y", False),
    ("@a := b := c", False), ("@x.y := z", False), ("@(a) := b", False), ("@lambda x: x, y", False),
    ("@a;", False), ("@", False), ("@a.", False), ("@a = b", False),
]


@pytest.mark.parametrize("text, accepted", DECORATORS)
def test_decorators_by_version(p38, p312, text, accepted):
    if accepted:
        node = parse(p312, text)
        assert type(node).__name__ == "CSingleDecorator" and shape(node).startswith("SingleDecorator('@', ")
        p312.DiscardNode(node)
    else:
        with pytest.raises(optpgen.ParseError):
            parse(p312, text)
    if text not in ("@a.b", "@a.b(c=1)"):
        with pytest.raises(optpgen.ParseError):
            parse(p38, text)
    else:
        p38.DiscardNode(parse(p38, text))


def test_type_parameter_nodes_lenient(p312):
    toks = ("def", "f", "[", "T", ":", "]", "(", "x", ")", ":", "pass")
    with pytest.raises(optpgen.ParseError):
        call(p312, "ParseToksToNode", toks, False, None)
    assert [shape(n) for n in call(p312, "GetTypeParameterNodes", toks)] == ["TypeParameter('T')"]
    assert call(p312, "GetTypeParameterNodes", ("x", "=", "1")) == []
    assert [shape(n) for n in call(p312, "GetTypeParameterNodes", ("async", "def", "f", "[", "T", "]"))] == \
        ["TypeParameter('T')"]
    with pytest.raises(optpgen.ParseError) as info:
        call(p312, "GetTypeParameterNodes", ("def", "f", "[", "T"))
    assert info.value.context == 2
    assert call(p312, "GetTypeParameterNodes", ("def", "f", "[", "*", "]")) == []
    assert call(p312, "GetTypeParameterNodes", ("def", "f", "[", "]", "(", ")", ":")) == []


def test_nonnested_search(p312):
    toks = ("(", "a", ",", "(", "b", ")", ")")
    assert call(p312, "_NonNestedFindTokenIndex", ")", toks, 1, 7) == 6
    assert call(p312, "_NonNestedFindTokenIndex", ")", toks, 1, 99) == 6
    assert call(p312, "_NonNestedFindTokenIndex", "x", toks, -5, 7) == -1
