"""Parameter and argument lists: the CArgInfo lists of parsed def, lambda and
call lines of both grammars, the argument and parameter accessors, the
assertion paths (python and python -O), and where a subtree's tokens end."""

import re

import pytest

from conftest import ASSERTS, L, S, T, build, nc, nl, src


def rec(r):
    """A record as (name, value, prefix, type_expr), nodes by their source."""
    if isinstance(r, list):
        return [rec(x) for x in r]
    return (src(r.name), src(r.value), r.prefix, src(r.type_expr))


def params(p, line):
    node = p.stmt(line)
    if type(node) is nl.CFuncdefStmt:
        return rec(nl.GetDefiningArgInfoList(node.GetParameters()))
    return rec(nl.GetDefiningArgInfoList(nc.call(node, "GetArgumentsNode")))


DEFS = [
    ("def f(): pass", []),
    ("def f(a): pass", [("a", None, None, None)]),
    ("def f(a: int = 1, *args, b, **kw): pass",
     [("a", "1", None, "int"), ("args", None, "*", None), ("b", None, None, None), ("kw", None, "**", None)]),
    ("def f(a, *, b): pass", [("a", None, None, None), (None, None, "*", None), ("b", None, None, None)]),
    ("def f(a, /, b): pass", [("a", None, None, None), ("b", None, None, None)]),
    ("def f(a: int): pass", [("a", None, None, "int")]),
    ("def f(*args: str): pass", [("args", None, "*", "str")]),
    ("def f(**kw): pass", [("kw", None, "**", None)]),
    ("def f(a=[1, 2], b=x.y): pass", [("a", "[ 1 , 2 ]", None, None), ("b", "x . y", None, None)]),
    ("def f(a,): pass", [("a", None, None, None)]),
]


@pytest.mark.parametrize("line,expected", DEFS)
def test_defining_lists(p38, line, expected):
    assert params(p38, line) == expected


LAMBDAS = [
    ("lambda x: 0", [("x", None, None, None)]),
    ("lambda x, y=2: 0", [("x", None, None, None), ("y", "2", None, None)]),
    ("lambda *a, **k: 0", [("a", None, "*", None), ("k", None, "**", None)]),
    ("lambda *, k: 0", [(None, None, "*", None), ("k", None, None, None)]),
]


@pytest.mark.parametrize("line,expected", LAMBDAS)
def test_lambda_lists(p38, line, expected):
    assert params(p38, line) == expected


DEFS27 = [
    ("def f(a, (b, c)): pass", [("a", None, None, None), [("b", None, None, None), ("c", None, None, None)]]),
    ("def f((a, b)): pass", [[("a", None, None, None), ("b", None, None, None)]]),
    # The default after a tuple parameter belongs to no record.
    ("def f(a, (b, c)=(1, 2)): pass", [("a", None, None, None), [("b", None, None, None), ("c", None, None, None)]]),
    ("def f(a, (b, (c, d)), e=1): pass",
     [("a", None, None, None), [("b", None, None, None), [("c", None, None, None), ("d", None, None, None)]],
      ("e", "1", None, None)]),
    ("def f(a, *args, **kw): pass", [("a", None, None, None), ("args", None, "*", None), ("kw", None, "**", None)]),
    # A tuple parameter's dropped default is not the next parameter's.
    ("def f((a, b)=(1, 2), *args): pass", [[("a", None, None, None), ("b", None, None, None)],
                                          ("args", None, "*", None)]),
    ("def f((a, b)=x, c=3): pass", [[("a", None, None, None), ("b", None, None, None)], ("c", "3", None, None)]),
    ("lambda (a, b)=x, **k: 0", [[("a", None, None, None), ("b", None, None, None)], ("k", None, "**", None)]),
]


@pytest.mark.parametrize("line,expected", DEFS27)
def test_defining_lists_27(p27, line, expected):
    assert params(p27, line) == expected


def call_args(p, line):
    trailer = p.expr(line).fChildren[-1]
    return trailer.fChildren[1]


CALLS38 = [
    ("f(a, b)", [(None, "a", None, None), (None, "b", None, None)]),
    ("f(a, b,)", [(None, "a", None, None), (None, "b", None, None)]),
    ("f(x=1)", [("x", "1", None, None)]),
    ("f(a)", [(None, "a", None, None)]),
    ("f(a, *args, **kw)", [(None, "a", None, None), (None, "* args", "*", None), (None, "** kw", "**", None)]),
    # A lone starred argument keeps its prefix, as among others.
    ("f(*args)", [(None, "* args", "*", None)]),
    ("f(**kw)", [(None, "** kw", "**", None)]),
    ("f(i for i in range(9))", [(None, "i for i in range ( 9 )", None, None)]),
    ("f((i for i in range(9)))", [(None, "( i for i in range ( 9 ) )", None, None)]),
    ("f(y := 5)", [(None, "y := 5", None, None)]),
    ("f(a, k=v, *b)", [(None, "a", None, None), ("k", "v", None, None), (None, "* b", "*", None)]),
]


@pytest.mark.parametrize("line,expected", CALLS38)
def test_used_lists(p38, line, expected):
    assert rec(nl.GetUsedArgInfoList(call_args(p38, line))) == expected


CALLS27 = [
    ("f(a, *args, **kw)", [(None, "a", None, None), (None, "args", "*", None), (None, "kw", "**", None)]),
    ("f(*args)", [(None, "args", "*", None)]),
    ("f(a, k=1)", [(None, "a", None, None), ("k", "1", None, None)]),
]


@pytest.mark.parametrize("line,expected", CALLS27)
def test_used_lists_27(p27, line, expected):
    assert rec(nl.GetUsedArgInfoList(call_args(p27, line))) == expected


def test_single_argument_accessors(p38):
    gen = call_args(p38, "f(i for i in range(9))")
    assert type(gen) is nl.CSingleUsedArgumentNode
    assert gen.IsUnparenthesizedGenExpr() is True and gen.GetValue() is gen and gen.GetPrefix() is None
    second = call_args(p38, "f(a, i for i in x)").fChildren[2]
    assert second.IsUnparenthesizedGenExpr() is True
    named = call_args(p38, "f(y := 5)")
    assert named.GetNameAssigned().fText == "y" and named.GetNamedRightHandExpression().fText == "5"
    assert named.GetName() is None and named.GetValue() is named and not named.IsUnparenthesizedGenExpr()
    kw = call_args(p38, "f(x=1)")
    assert kw.GetName().fText == "x" and kw.GetValue().fText == "1"
    assert kw.GetNameAssigned() is None and kw.GetNamedRightHandExpression() is None
    star = call_args(p38, "f(*a)")
    assert star.GetPrefix() == "*" and star.GetName() is None and star.GetValue() is star
    assert nc.call(star, "GetPrefix") == "*"
    # Shapes no parser makes.
    leaf = build((nl.CSingleUsedArgumentNode, None, None, None))
    assert [leaf.GetPrefix(), leaf.GetName(), leaf.GetNameAssigned()] == [None, None, None]
    assert leaf.GetValue() is leaf and leaf.IsUnparenthesizedGenExpr() is False
    short = build(S(nl.CSingleUsedArgumentNode, L("x"), T("=")))
    assert short.GetName().fText == "x" and short.GetValue() is None
    with pytest.raises(AttributeError):
        build(S(nl.CSingleUsedArgumentNode, L("x"), None)).GetName()


def test_parameter_def_accessors():
    nested = build(S(nl.CFunctionParameterDef, T("("), S(nl.CDefiningArglistNode, L("a"), T(","), L("b")), T(")")))
    assert src(nested.GetNestedListNode()) == "a , b" and nested.GetName() is None
    assert nested.GetTypeExpr() is None
    annotated = build(S(nl.CFunctionParameterDef, L("a"), T(":"), L("int")))
    assert annotated.GetNestedListNode() is None
    assert annotated.GetName().fText == "a" and annotated.GetTypeExpr().fText == "int"
    empty_parens = build(S(nl.CFunctionParameterDef, T("("), None, T(")")))
    assert empty_parens.GetNestedListNode() is None and empty_parens.GetName().fText == "("
    leaf = build((nl.CFunctionParameterDef, "a", None, None))
    assert [leaf.GetNestedListNode(), leaf.GetName(), leaf.GetTypeExpr()] == [None, None, None]
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        build(S(nl.CFunctionParameterDef, L("a"), T(":"), 5)).GetTypeExpr()


def test_parameter_list_shapes():
    assert nl.GetDefiningArgInfoList(build(S(nl.CParametersNode, T("("), T(")")))) == []
    with pytest.raises(TypeError):
        nl.GetDefiningArgInfoList(build((nl.CParametersNode, None, None, None)))
    with pytest.raises(IndexError):
        nl.GetDefiningArgInfoList(build(S(nl.CParametersNode, T("("))))
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        nl.GetDefiningArgInfoList(build((nl.CDefiningArglistNode, None, None, None)))
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
        nl.GetDefiningArgInfoList(build(S(nl.CDefiningArglistNode, L("a"), None)))
    # Brackets are skipped; a comma with nothing before it adds no record.
    got = nl.GetDefiningArgInfoList(build(S(nl.CDefiningArglistNode, T(","), T("("), L("a"), T(")"), T(","))))
    assert rec(got) == [("a", None, None, None)]


def test_texts_that_only_begin_like_tokens():
    # "*" or "," followed by a NUL is a text of its own, not the token.
    starred = build(S(nl.CDefiningArglistNode, T("*\x00"), L("a")))
    if ASSERTS:
        with pytest.raises(AssertionError, match=re.escape("text = '*\\x00'")):
            nl.GetDefiningArgInfoList(starred)
    else:
        assert rec(nl.GetDefiningArgInfoList(starred)) == [("a", None, None, None)]
    args = build(S(nl.CUsedArglistNode, L("a"), T(",\x00"), L("b")))
    assert rec(nl.GetUsedArgInfoList(args)) == [(None, "b", None, None)]


def test_nested_tuple_parameters_past_any_depth():
    inner = build(L("a"))
    for _ in range(100000):
        outer = build(S(nl.CFunctionParameterDef, T("("), L("x"), T(")")))
        outer.fChildren[1] = inner
        inner = outer
    with pytest.raises(RecursionError):
        nl.GetDefiningArgInfoList(inner)
    shallow = build(S(nl.CFunctionParameterDef, T("("), S(nl.CDefiningArglistNode, L("a"), T(","), L("b")), T(")")))
    assert rec(nl.GetDefiningArgInfoList(shallow)) == [[("a", None, None, None), ("b", None, None, None)]]


def test_assertion_paths():
    odd = build(S(nl.CDefiningArglistNode, L("a"), T(","), T("x"), L("b")))
    stray = build(T("q"))
    if ASSERTS:
        with pytest.raises(AssertionError) as e:
            nl.GetDefiningArgInfoList(odd)
        assert str(e.value) == "Text is not ( or ): text = 'x', type(child) = <class 'pysource.nodelore.CNode'>"
        with pytest.raises(AssertionError) as e:
            nl.GetDefiningArgInfoList(stray)
        assert e.value.args == ((stray, "q"),)
        with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
            nl.GetDefiningArgInfoList(None)
    else:
        assert rec(nl.GetDefiningArgInfoList(odd)) == [("a", None, None, None), ("b", None, None, None)]
        assert nl.GetDefiningArgInfoList(stray)[0].name is stray
        assert rec(nl.GetDefiningArgInfoList(None)) == [(None, None, None, None)]
    assert rec(nl.GetDefiningArgInfoList(build(L("x")))) == [("x", None, None, None)]


def test_used_list_shapes():
    assert rec(nl.GetUsedArgInfoList(None)) == [(None, None, None, None)]
    with pytest.raises(TypeError, match="'NoneType' object is not iterable"):
        nl.GetUsedArgInfoList(build((nl.CUsedArglistNode, None, None, None)))
    # A comma with nothing before it gives an empty record; a trailing one none.
    got = nl.GetUsedArgInfoList(build(S(nl.CUsedArglistNode, T(","), L("a"), T(","))))
    assert rec(got) == [(None, None, None, None), (None, "a", None, None)]
    listed = build(S(nl.CTestListStarExpr, L("a"), T(","), L("b")))
    assert rec(nl.GetUsedArgInfoList(listed)) == [(None, "a", None, None), (None, "b", None, None)]
    with pytest.raises(AttributeError):
        nl.GetUsedArgInfoList(build(S(nl.CUsedArglistNode, L("a"), None)))
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        nl.GetUsedArgInfoList(build(S(nl.CUsedArglistNode, L("a"), 1)))
    with pytest.raises(TypeError, match=r"Argument 'node' has incorrect type"):
        nl.GetUsedArgInfoList(1)


def test_arg_info_records():
    r = nl.CArgInfo()
    assert rec(r) == (None, None, None, None)
    with pytest.raises(TypeError):
        nl.CArgInfo(1)
    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        r.name = "x"
    with pytest.raises(TypeError, match="Expected str, got int"):
        r.prefix = 3
    r.name = build(L("a"))
    del r.name
    assert r.name is None


def test_token_end_index(p38):
    assert nl.GetTokenEndIndex(build(L("x", ctx=7))) == 8
    call = p38.expr("f(a, b)")
    assert nl.GetTokenEndIndex(call) == 6  # one past the ")" at index 5
    assert nl.GetTokenEndIndex(p38.stmt("x = [1, (2, 3)]")) == 11
    assert nl.GetTokenEndIndex(build(L("x", ctx=-3))) == -2  # a value, not a failure
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'GetChildCount'"):
        nl.GetTokenEndIndex(None)
    with pytest.raises(AttributeError):
        nl.GetTokenEndIndex(build(S(nl.CNode, L("a", ctx=1), None)))
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        nl.GetTokenEndIndex(build(S(nl.CNode, L("a", ctx=1), 4)))
    for context in ("x", None, 2.0):
        with pytest.raises(TypeError):
            nl.GetTokenEndIndex(build(L("x", ctx=context)))
    with pytest.raises(OverflowError):
        nl.GetTokenEndIndex(build(L("x", ctx=2 ** 63 - 1)))
