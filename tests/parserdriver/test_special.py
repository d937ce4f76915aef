"""Special-case syntax: star rewriting only in subscripts and *args
annotations, parenthesized with only when ')' ends the header, except*, type
parameters and aliases, and the later versions' relaxed forms."""

import json
import os
import subprocess

import pytest

from pysource import nodelore, optpgen

from conftest import call, parse, parse_shape, shape, walk

INTERPRETERS = {"3.8": "3.8.18", "3.9": "3.9.18", "3.10": "3.10.13", "3.11": "3.11.7", "3.12": "3.12.1"}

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
    ("s += 0, *l", "ExprStmt('s', '+=', Atom('(', TestListStarExpr('0', ',', StarExpression('*', 'l')), ')'))"),
    ("if x: s += *l,; t -= 1", "IfStmt('if', 'x', ':', Node(ExprStmt('s', '+=', Atom('(', TestListStarExpr("
                               "StarExpression('*', 'l'), ','), ')')), ';', ExprStmt('t', '-=', '1'), '\\n'))"),
    ("s += a * b, c", "ExprStmt('s', '+=', TestListStarExpr(OperatorExpression('a', '*', 'b'), ',', 'c'))"),
    ("s += yield 0, *l", "ExprStmt('s', '+=', YieldExpr('yield', TestListStarExpr('0', ',', StarExpression('*', "
                         "'l'))))"),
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


@pytest.mark.parametrize("text", ["@b[0].c", "for x in *a, *b:", "x[y := 1]", "{y := 1}", "s += 0, *l"])
def test_relaxed_forms_refused_for_3_8(p38, text):
    with pytest.raises(optpgen.ParseError):
        parse(p38, text)


# A starred element on the right of an augmented assignment, by version, as
# each interpreter's own ast.parse answers; a lone '*l' (which ast.parse of
# 3.9 takes and its compiler refuses) stays refused, as in a `for` iterable.
AUG_ASSIGN = ["s += 0, *l", "s += *l,", "s[0] |= 0, *l, 1", "s.a //= (yield), *l", "if x: s += 0, *l",
              "s += 0, *l; t **= *m, 1", "s += a * b, c", "s += yield 0, *l", "s += f(*a), b", "s += 0, *l, = 1",
              "s += 0, **l", "s += (0, *l"]
AUG_ASSIGN_LONE = ["s += *l"]


def ast_accepts(version, texts):
    """What `version`'s own ast.parse answers for each text (judged in a function
    body, where yield is allowed)."""
    prefix = subprocess.check_output(["pyenv", "prefix", INTERPRETERS[version]], text=True).strip()
    code = ("import ast, json, sys\nout = []\nfor t in json.load(sys.stdin):\n    try:\n"
            "        ast.parse(t); out.append(True)\n    except SyntaxError:\n        out.append(False)\n"
            "print(json.dumps(out))")
    r = subprocess.run([os.path.join(prefix, "bin", "python" + version), "-c", code], input=json.dumps(texts),
                       capture_output=True, text=True, check=True)
    return json.loads(r.stdout)


@pytest.mark.parametrize("version", ["3.8", "3.9", "3.10", "3.11", "3.12"])
def test_augmented_assignment_starred_by_version(version):
    driver = nodelore.CPGenParserImpl(tuple(int(x) for x in version.split(".")) + (0,))
    expected = ast_accepts(version, AUG_ASSIGN + AUG_ASSIGN_LONE)
    expected[len(AUG_ASSIGN):] = [False] * len(AUG_ASSIGN_LONE)
    got = []
    for text in AUG_ASSIGN + AUG_ASSIGN_LONE:
        try:
            driver.DiscardNode(parse(driver, text))
            got.append(True)
        except optpgen.ParseError:
            got.append(False)
    assert dict(zip(AUG_ASSIGN + AUG_ASSIGN_LONE, got)) == dict(zip(AUG_ASSIGN + AUG_ASSIGN_LONE, expected))


# A star in a subscript unpacks any expression from 3.11 on: what follows it
# may begin with a name, a bracket, a literal or a unary operator.
STARRED_SUBSCRIPTS = ["a[*b]", "a[*(2)]", "a[*2]", "a[*.5]", "a[*1j]", "a[*0x1f]", "a[*'s']", "a[*b'x']",
                      "a[*rb'x']", "a[*f'{x}']", "a[*-b]", "a[*+b]", "a[*~b]", "a[*...]", "a[*None]",
                      "a[1, *2]", "a[*b, *3]", "a[*[1], *{2}]", "a[*]", "a[**b]", "a[*,]", "a[*.]", "a[*=]"]


@pytest.mark.parametrize("version", ["3.10", "3.12"])
def test_starred_subscripts_by_version(version):
    driver = nodelore.CPGenParserImpl(tuple(int(x) for x in version.split(".")) + (0,))
    got = []
    for text in STARRED_SUBSCRIPTS:
        try:
            driver.DiscardNode(parse(driver, text))
            got.append(True)
        except optpgen.ParseError:
            got.append(False)
    expected = ast_accepts(version, STARRED_SUBSCRIPTS)
    assert dict(zip(STARRED_SUBSCRIPTS, got)) == dict(zip(STARRED_SUBSCRIPTS, expected))


def test_starred_subscript_in_an_fstring_field(p312):
    node = parse(p312, "x = f'{a1[*2]} '")
    assert shape(node).startswith("ExprStmt('x', '=', ")
    p312.DiscardNode(node)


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


def leaves(node):
    return [(type(n).__name__, n.fText) for n in walk(node) if n.fText is not None]


def test_a_2_7_driver_takes_the_grammar_s_keywords():
    # Without a keyword sequence a driver of the 2.7 grammar takes that
    # grammar's keywords, which are 2.7's own (as its interpreter lists them).
    prefix = subprocess.check_output(["pyenv", "prefix", "2.7.18"], text=True).strip()
    kwlist = json.loads(subprocess.check_output([os.path.join(prefix, "bin", "python2.7"), "-c",
                                                 "import json, keyword; print(json.dumps(keyword.kwlist))"]))
    own = nodelore.CPGenParserImpl((2, 7, 18), nodelore.kPy2DefaultGrammar, None, False)
    given = nodelore.CPGenParserImpl((2, 7, 18), nodelore.kPy2DefaultGrammar, kwlist, False)
    for text in ["print x, None", "exec 'a' in d", "nonlocal = True", "x = async + await", "assert x, False"]:
        trees = [parse(d, text) for d in (own, given)]
        try:
            assert leaves(trees[0]) == leaves(trees[1]), text
            assert ("CKeywordLiteral", "print") in leaves(trees[0]) or "print" not in text
        finally:
            for d, t in zip((own, given), trees):
                d.DiscardNode(t)
