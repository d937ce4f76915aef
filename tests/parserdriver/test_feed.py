"""Token feeding: the synthesized context of a lone line, keywords by version,
skips, the Python 2 ellipsis, the unwrapping, the searches, and the nodes of
a tree coming from and going back to the free lists."""

import pytest

from pysource import optpgen

from conftest import call, parse, parse_shape, shape, walk

# line -> tree shape, parsed for 3.12 outside an async function
FEED_3_12 = [
    ("x = 1", "ExprStmt('x', '=', '1')"),
    ("f(x)", "AtomExpr('f', Trailer('(', 'x', ')'))"),
    ("elif x:", "IfStmt('if', 'x', ':', 'pass')"),
    ("else:", "IfStmt('if', '0', ':', 'pass', 'else', ':', 'pass')"),
    ("except ValueError as e:",
     "Node('try', ':', 'pass', ExceptClause('except', 'ValueError', 'as', 'e'), ':', 'pass')"),
    ("finally:", "Node('try', ':', 'pass', 'finally', ':', 'pass')"),
    ("try:", "Node('try', ':', 'pass', 'finally', ':', 'pass')"),
    ("try: x = 1", "Node('try', ':', ExprStmt('x', '=', '1'), 'finally', ':', 'pass')"),
    ("@dec", "SingleDecorator('@', 'dec', '\\n')"),
    ("@a.b(c)", "SingleDecorator('@', DottedName('a', '.', 'b'), '(', 'c', ')', '\\n')"),
    ("for x in y:", "ForStmt('for', 'x', 'in', 'y', ':', 'pass')"),
    ("class C(B):", "ClassdefStmt('class', 'C', '(', 'B', ')', ':', 'pass')"),
    ("x = 1  # note", "ExprStmt('x', '=', '1')"),
    ("x = (1 +\n     2)", "ExprStmt('x', '=', Atom('(', OperatorExpression('1', '+', '2'), ')'))"),
    ("x = 1 + \\\n    2", "ExprStmt('x', '=', OperatorExpression('1', '+', '2'))"),
    ("x = 1; y = 2", "Node(ExprStmt('x', '=', '1'), ';', ExprStmt('y', '=', '2'), '\\n')"),
    ("async def f(): await x",
     "Node('async', FuncdefStmt('def', 'f', ParametersNode('(', ')'), ':', AtomExpr('await', 'x')))"),
    ("x[...]", "AtomExpr('x', Trailer('[', '...', ']'))"),
]


@pytest.mark.parametrize("text, expected", FEED_3_12)
def test_feed_shapes(p312, text, expected):
    assert parse_shape(p312, text) == expected


def test_context_is_the_token_index(p312):
    node = parse(p312, "else: x = 1")
    leaves = [n for n in walk(node) if n.fChildren is None]
    # the synthesized 'if 0: pass' leaves carry the index of 'else'
    assert [(n.fText, n.fContext) for n in leaves] == [
        ("if", 0), ("0", 0), (":", 0), ("pass", 0), ("else", 0), (":", 1), ("x", 2), ("=", 3), ("1", 4)]
    p312.DiscardNode(node)
    node = parse(p312, "for x in y:")
    assert node.fChildren[-1].fText == "pass" and node.fChildren[-1].fContext == 5
    p312.DiscardNode(node)


def test_async_await_by_version_and_context(p36, p312):
    # 3.6 outside an async def: 'async def' by lookahead, 'await' is a name
    assert parse_shape(p36, "async def f(): pass").startswith("Node('async', FuncdefStmt(")
    with pytest.raises(optpgen.ParseError):
        parse_shape(p36, "await x")
    assert parse_shape(p36, "await = 1") == "ExprStmt('await', '=', '1')"
    assert parse_shape(p36, "await x", in_async_def=True) == "AtomExpr('await', 'x')"
    assert parse_shape(p312, "await x") == "AtomExpr('await', 'x')"
    with pytest.raises(optpgen.ParseError):
        parse_shape(p312, "async = 1")


def test_python2_ellipsis_is_three_dots(p27):
    node = parse(p27, "x[...]")
    texts = [n.fText for n in walk(node) if n.fChildren is None]
    assert texts == ["x", "[", ".", ".", ".", "]"]
    p27.DiscardNode(node)
    assert parse_shape(p27, "print x") == "Node('print', 'x')"


def test_backslash_skipped_only_as_continuation(p312):
    toks = ("x", "=", "\\", "1")
    assert shape(call(p312, "ParseToksToNode", toks, False, ((0, 0), (0, 2), (0, 4), (1, 0)))) == \
        "ExprStmt('x', '=', '1')"
    with pytest.raises(optpgen.ParseError):
        call(p312, "ParseToksToNode", toks, False, ((0, 0), (0, 2), (0, 4), (0, 6)))
    assert shape(call(p312, "ParseToksToNode", toks, False, None)) == "ExprStmt('x', '=', '1')"


def test_none_tokens_ignored_and_empty_tuple(p312):
    assert call(p312, "_ParseToksToNodeImpl", (), False, None) is None
    toks = ("with", None, "a", "as", "b", None, ":")
    assert shape(call(p312, "_ParseToksToNodeImpl", toks, False, None)) == \
        "WithStmt('with', WithItem('a', 'as', 'b'), ':', 'pass')"
    with pytest.raises(TypeError):
        call(p312, "_ParseToksToNodeImpl", ("x", 1), False, None)
    with pytest.raises(TypeError):
        call(p312, "ParseToksToNode", ["x"], False, None)


def test_token_list_entry_takes_no_special_case(p312):
    assert shape(call(p312, "ParseTokenListToNode", ["x", "[", "1", "]"], False)) == \
        "AtomExpr('x', Trailer('[', '1', ']'))"
    with pytest.raises(optpgen.ParseError):
        call(p312, "ParseTokenListToNode", ["match", "x", ":"], False)
    with pytest.raises(TypeError):
        call(p312, "ParseTokenListToNode", ("x",), False)


@pytest.mark.parametrize("text, context", [("x = = 1", 2), ("f(", 2), ("if x", 2), ("x = (", 3)])
def test_refusals_carry_the_token_index(p312, text, context):
    with pytest.raises(optpgen.ParseError) as info:
        parse(p312, text)
    assert info.value.context == context


def test_raise_parse_error(p312):
    with pytest.raises(optpgen.ParseError) as info:
        call(p312, "_RaiseParseError", -1)
    assert str(info.value).startswith("syntax error")
    assert (info.value.type, info.value.value, info.value.context) == (None, None, -1)


SEARCHES = [
    ("_FindNextNonSkipIndex", ("#c", "x"), -1, 1),
    ("_FindNextNonSkipIndex", ("x",), 0, 1),
    ("_FindNextNonSkipIndex", ("x", None, "", "\\", "y"), 0, 4),
    ("_FindNextNonSkipIndex", ("x",), 99, 1),
    ("_FindPrevNonSkipIndex", ("x", "\\"), 2, 0),
    ("_FindPrevNonSkipIndex", ("#c", None), 2, -1),
    ("_FindPrevNonSkipIndex", ("x", "y"), 99, 1),
    ("_FindNextNonSkipToken", ("#c", "x"), -1, "x"),
    ("_FindNextNonSkipToken", ("x",), 0, None),
    ("_FindPrevNonSkipToken", ("x", "#c"), 2, "x"),
]


@pytest.mark.parametrize("op, toks, i, expected", SEARCHES)
def test_searches(p312, op, toks, i, expected):
    assert call(p312, op, toks, i) == expected


def test_searches_check_types(p312):
    for op, bad, i in (("_FindNextNonSkipIndex", (3, "x"), -1), ("_FindPrevNonSkipIndex", ("x", 3), 2),
                       ("_FindNextNonSkipToken", (3, "x"), -1), ("_FindPrevNonSkipToken", ("x", 3), 2)):
        with pytest.raises(TypeError):
            call(p312, op, None, 0)
        with pytest.raises(TypeError):
            call(p312, op, bad, i)


def test_should_skip_slash(p312):
    pos = ((0, 0), (0, 2), (1, 0))
    assert p312._ShouldSkipSlash(1, None) is True
    assert p312._ShouldSkipSlash(1, pos) is True
    assert p312._ShouldSkipSlash(0, ((0, 0), (0, 2))) is False
    assert p312._ShouldSkipSlash(1, ((0, 0), (0, 2))) is True
    assert p312._ShouldSkipSlash(5, pos) is False
    with pytest.raises(IndexError):
        p312._ShouldSkipSlash(-1, pos)
    with pytest.raises(TypeError):
        p312._ShouldSkipSlash(0)


def test_slice_parse(p312):
    toks = ("def", "f", "[", "T", ":", "int", "]")
    assert shape(call(p312, "_ParseSliceOfToksToNode", toks, False, None, 5, 6, True)) == "'int'"
    with pytest.raises(optpgen.ParseError) as info:
        call(p312, "_ParseSliceOfToksToNode", toks, False, None, 5, 5, True)
    assert info.value.context == 5
    assert call(p312, "_ParseSliceOfToksToNode", toks, False, None, 5, 5, False) is None
    assert call(p312, "_ParseSliceOfToksToNode", toks, False, None, 4, 6, False) is None
    with pytest.raises(optpgen.ParseError):
        call(p312, "_ParseSliceOfToksToNode", toks, False, None, 4, 6, True)


def test_slice_parse_without_the_engine_error_class(p312, monkeypatch):
    # A ParseError that cannot be told for one (the class gone from the
    # engine's module) is not taken for a refused slice: the failed look-up
    # stands in its place.
    toks = ("def", "f", "[", "T", ":", "int", "]")
    monkeypatch.delattr(optpgen, "ParseError")
    with pytest.raises(AttributeError, match="ParseError"):
        call(p312, "_ParseSliceOfToksToNode", toks, False, None, 4, 6, False)


RECYCLED = ["x = f(a, *b, **c)", "else:", "@dec(1)", "try:", "class C[T: int](B):",
            "type A[T] = list[T]", "for x in *a, *b:", "with (a as b, c as d):"]


@pytest.mark.parametrize("text", RECYCLED)
def test_nodes_come_back_and_are_reused(p312, text):
    first = parse(p312, text)
    nodes = [n for n in walk(first) if n.fClsInfo is not None]
    ids = {id(n) for n in nodes}
    p312.DiscardNode(first)
    assert all(n.fChildren is None and n.fText is None and n.fContext is None for n in nodes)
    second = parse(p312, text)
    again = {id(n) for n in walk(second) if n.fClsInfo is not None}
    assert again == ids
    p312.DiscardNode(second)


MATCH_CASE = [
    ("case [a, *rest]:", "CaseStmt('case', SequencePatternNode('[', 'a', ',', PatternNode('*', 'rest'), ']'), ':')"),
    ("case [*_]:", "CaseStmt('case', SequencePatternNode('[', PatternNode('*', '_'), ']'), ':')"),
    ("match x:", "MatchStmt('match', 'x', ':')"),
    ("match = 1", "ExprStmt('match', '=', '1')"),
    ("case(x)", "AtomExpr('case', Trailer('(', 'x', ')'))"),
]


@pytest.mark.parametrize("text, expected", MATCH_CASE)
def test_match_and_case_get_the_line_with_its_stars(p312, text, expected):
    assert parse_shape(p312, text) == expected
