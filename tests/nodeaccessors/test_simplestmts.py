"""del, decorator, dotted-name, lambda, global and nonlocal nodes: parsed
lines, native-only operations through the table, overrides and failure
modes."""

import pytest

from conftest import L, S, T, build, nc, nl, src

BASE_SLOTS = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
              "_DoesChildTextMatch"]
EXPR_SLOTS = BASE_SLOTS + ["GetSubExpr", "GetSubExprCount"]


@pytest.mark.parametrize("cls,slots,python", [
    (nl.CDelStmt, BASE_SLOTS + ["GetExpressions"], ["GetExpressions"]),
    (nl.CSingleDecorator, BASE_SLOTS + ["GetDottedName", "GetUsedArgList"], []),
    (nl.CDottedName, EXPR_SLOTS, []),
    (nl.CMultipleDecorators, BASE_SLOTS, []),
    (nl.CLambdaExpr, EXPR_SLOTS + ["GetArgumentsNode", "GetBodyExpr"], []),
    (nl.CGlobalStmt, BASE_SLOTS + ["GetUtf8NameList"], ["GetUtf8NameList"]),
    (nl.CNonlocalStmt, BASE_SLOTS + ["GetUtf8NameList"], ["GetUtf8NameList"]),
])
def test_tables(cls, slots, python):
    assert nc.slots(cls) == slots
    assert [k for k, v in vars(cls).items() if callable(v) and not k.startswith("__")] == python


def test_del_lines(p38):
    assert [src(n) for n in p38.stmt("del a").GetExpressions()] == ["a"]
    assert [src(n) for n in p38.stmt("del (a, b)").GetExpressions()] == ["( a , b )"]
    assert [src(n) for n in p38.stmt("del a[0]").GetExpressions()] == ["a [ 0 ]"]
    node = p38.stmt("del a, b.c")
    assert [src(n) for n in node.GetExpressions()] == ["a", "b . c"]


class Targets(nl.CTestListStarExpr):
    """A target list answering by its Python methods."""

    def GetSubExprCount(self):
        return 2

    def GetSubExpr(self, i):
        return self.fChildren[2 * i]


class BadCount(nl.CTestListStarExpr):
    def GetSubExprCount(self):
        return "2"


def test_del_targets_by_python_lookup():
    node = build(S(nl.CDelStmt, T("del"), S(Targets, L("a"), T(","), L("b"))))
    assert [n.fText for n in node.GetExpressions()] == ["a", "b"]
    assert [n.fText for n in nc.call(node, "GetExpressions")] == ["a", "b"]
    with pytest.raises(TypeError):
        build(S(nl.CDelStmt, T("del"), S(BadCount, L("a")))).GetExpressions()
    with pytest.raises(IndexError):
        build(S(nl.CDelStmt, T("del"), S(Targets, L("a")))).GetExpressions()
    assert build(S(nl.CDelStmt, T("del"), None)).GetExpressions() == [None]
    assert build(S(nl.CDelStmt, T("del"), L("a"), L("b"))).GetExpressions() == []
    with pytest.raises(TypeError, match=r"object of type 'NoneType' has no len\(\)"):
        build((nl.CDelStmt, None, None, None)).GetExpressions()


def decorator(p, line):
    return p.parse_file(line + "\ndef f(): pass\n").fChildren[0].fChildren[0]


def test_decorator_lines(p38, p27):
    for p in (p38, p27):
        plain = decorator(p, "@dec")
        assert type(plain) is nl.CSingleDecorator
        assert nc.call(plain, "GetDottedName").fText == "dec"
        assert nc.call(plain, "GetUsedArgList") is None
        assert nc.call(decorator(p, "@dec()"), "GetUsedArgList") is None
        called = decorator(p, "@a.b.c(x, k=1)")
        dotted = nc.call(called, "GetDottedName")
        assert type(dotted) is nl.CDottedName and src(dotted) == "a . b . c" and dotted.GetSubExprCount() == 0
        records = nc.call(called, "GetUsedArgList")
        assert [(src(r.name), src(r.value)) for r in records] == [(None, "x"), ("k", "1")]
        assert [src(r.value) for r in nc.call(decorator(p, "@d(x)"), "GetUsedArgList")] == ["x"]
    both = p38.parse_file("@a\n@b(1)\ndef f(): pass\n").fChildren[0].fChildren[0]
    assert type(both) is nl.CMultipleDecorators
    assert [type(c) for c in both.fChildren] == [nl.CSingleDecorator, nl.CSingleDecorator]


def test_decorator_failures():
    with pytest.raises(TypeError):
        nc.call(build((nl.CSingleDecorator, None, None, None)), "GetDottedName")
    with pytest.raises(IndexError):
        nc.call(build(S(nl.CSingleDecorator, T("@"))), "GetDottedName")
    assert nc.call(build((nl.CSingleDecorator, None, None, None)), "GetUsedArgList") is None
    bad = build(S(nl.CSingleDecorator, T("@"), L("d"), T("("), 4, T(")"), T("\n")))
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        nc.call(bad, "GetUsedArgList")
    none_args = build(S(nl.CSingleDecorator, T("@"), L("d"), T("("), None, T(")"), T("\n")))
    assert [(r.name, r.value) for r in nc.call(none_args, "GetUsedArgList")] == [(None, None)]
    with pytest.raises(AttributeError):
        nc.call(build(S(nl.CSingleDecorator, T("@"), L("d"), None, L("x"), T(")"))), "GetUsedArgList")


LAMBDAS = [
    ("lambda: 0", None, "0"),
    ("lambda x: x", "x", "x"),
    ("lambda x=1: x", "x = 1", "x"),
    ("lambda x, *y: (x, y)", "x , * y", "( x , y )"),
]


@pytest.mark.parametrize("line,args,body", LAMBDAS)
def test_lambda_lines(p38, line, args, body):
    node = p38.expr(line)
    assert type(node) is nl.CLambdaExpr
    assert src(nc.call(node, "GetArgumentsNode")) == args
    assert src(nc.call(node, "GetBodyExpr")) == body
    assert node.GetSubExprCount() == 0


def test_lambda_failures():
    leaf = build((nl.CLambdaExpr, None, None, None))
    with pytest.raises(TypeError):
        nc.call(leaf, "GetArgumentsNode")
    with pytest.raises(TypeError):
        nc.call(leaf, "GetBodyExpr")
    with pytest.raises(IndexError):
        nc.call(build(S(nl.CLambdaExpr)), "GetBodyExpr")
    with pytest.raises(IndexError):
        nc.call(build(S(nl.CLambdaExpr, T("lambda"))), "GetArgumentsNode")
    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        nc.call(build(S(nl.CLambdaExpr, T("lambda"), T(":"), "x")), "GetBodyExpr")


def test_global_and_nonlocal_lines(p38, p27):
    assert p38.stmt("global a, b").GetUtf8NameList() == ["a", "b"]
    assert p27.stmt("global a").GetUtf8NameList() == ["a"]
    node = p38.stmt("nonlocal x")
    assert type(node) is nl.CNonlocalStmt and node.GetUtf8NameList() == ["x"]
    assert nc.call(node, "GetUtf8NameList") == ["x"]


@pytest.mark.parametrize("cls", [nl.CGlobalStmt, nl.CNonlocalStmt])
def test_declared_name_shapes(cls):
    node = build(S(cls, T("global"), L("a"), T(","), None, L("b"), (nl.CKeywordLiteral, "c", None, None)))
    assert node.GetUtf8NameList() == ["a", "b"]  # None entries and other classes skipped
    assert build(S(cls, T("global"))).GetUtf8NameList() == []
    with pytest.raises(TypeError, match="'NoneType' object is not subscriptable"):
        build((cls, None, None, None)).GetUtf8NameList()
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        build(S(cls, T("global"), 1)).GetUtf8NameList()

    class Names(cls):
        def GetUtf8NameList(self):
            return self.result

    sub = build(S(Names, T("global"), L("a")))
    sub.__class__.result = ("a",)
    with pytest.raises(TypeError, match="Expected list, got tuple"):
        nc.call(sub, "GetUtf8NameList")
    Names.result = None
    assert nc.call(sub, "GetUtf8NameList") is None
    Names.result = ["z"]
    assert nc.call(sub, "GetUtf8NameList") == ["z"] and cls.GetUtf8NameList(sub) == ["a"]
