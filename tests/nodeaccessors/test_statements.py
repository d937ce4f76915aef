"""Class, def, if, match and case statements: parsed lines, hand-built
match/case layouts, failure modes and the assertion path under python and
python -O."""

import pytest

from conftest import ASSERTS, L, S, T, build, nc, nl, src

BASE_SLOTS = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
              "_DoesChildTextMatch"]

SLOTS = [
    (nl.CClassdefStmt, ["GetClassName", "GetBaseClassList"]),
    (nl.CFuncdefStmt, ["GetFunctionName", "GetParameters", "GetReturnType", "GetSuite"]),
    (nl.CIfStmt, ["GetTestExpression"]),
    (nl.CMatchStmt, ["GetTestExpression"]),
    (nl.CCaseStmt, ["GetPattern", "GetGuard", "GetBody"]),
]


@pytest.mark.parametrize("cls,own", SLOTS)
def test_tables_and_finality(cls, own):
    assert nc.slots(cls) == BASE_SLOTS + own
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})
    assert cls.kSupportedRules is nl.CNode.kSupportedRules or cls is nl.CIfStmt
    assert not hasattr(nl.CFuncdefStmt, "GetFunctionName")  # native only


def bases(records):
    return [(src(r.name), src(r.value), r.prefix) for r in records]


CLASSES = [
    ("class C: pass", []),
    ("class C(): pass", []),
    ("class C(B): pass", [(None, "B", None)]),
    ("class C(B, metaclass=M): pass", [(None, "B", None), ("metaclass", "M", None)]),
    ("class C(*bases, **kw): pass", [(None, "* bases", "*", None), (None, "** kw", "**", None)]),
]


@pytest.mark.parametrize("line,expected", CLASSES)
def test_class_lines(p38, line, expected):
    node = p38.stmt(line)
    assert type(node) is nl.CClassdefStmt and node.GetClassName() == "C"
    assert bases(node.GetBaseClassList()) == [e[:3] for e in expected]
    assert bases(nc.call(node, "GetBaseClassList")) == [e[:3] for e in expected]


def test_class_lines_27(p27):
    node = p27.stmt("class C(A, B): pass")
    assert bases(node.GetBaseClassList()) == [(None, "A", None), (None, "B", None)]
    assert bases(p27.stmt("class C(A): pass").GetBaseClassList()) == [(None, "A", None)]


def test_def_lines(p38):
    node = p38.stmt("def f(a) -> int: return a")
    assert type(node) is nl.CFuncdefStmt
    assert nc.call(node, "GetFunctionName") == "f"
    assert type(node.GetParameters()) is nl.CParametersNode
    assert node.GetReturnType().fText == "int"
    assert type(node.GetSuite()) is nl.CReturnStmt
    plain = p38.stmt("def g(): pass")
    assert plain.GetReturnType() is None and plain.GetSuite().fText == "pass"
    suite = p38.stmt("def h():\n    x = 1\n    return x\n").GetSuite()
    assert suite.GetStateName() == "suite"
    # async def: a plain node around the def, whose accessors answer the same.
    wrapper = p38.stmt("async def f(a) -> int: pass")
    assert type(wrapper) is nl.CNode and wrapper.GetChildText(0) == "async"
    inner = wrapper.fChildren[1]
    assert nc.call(inner, "GetFunctionName") == "f" and inner.GetReturnType().fText == "int"


def test_if_lines(p38, p27):
    assert p38.stmt("if x: pass").GetTestExpression().fText == "x"
    assert src(p38.stmt("if (a and b): pass").GetTestExpression()) == "( a and b )"
    assert src(p27.stmt("if not x: pass\nelse: pass\n").GetTestExpression()) == "not x"
    assert src(nc.call(p38.stmt("if a < b: pass"), "GetTestExpression")) == "a < b"


@pytest.mark.parametrize("cls", [nl.CIfStmt, nl.CMatchStmt])
def test_test_expression_of_a_non_expression(cls):
    node = build(S(cls, T("if"), T("x"), T(":")))
    if ASSERTS:
        with pytest.raises(AssertionError) as e:
            node.GetTestExpression()
        assert str(e.value) == "Not a CExpression: self.fChildren[1]=" + repr(node.fChildren[1])
    else:
        assert node.GetTestExpression() is None
    with pytest.raises(IndexError):
        build(S(cls, T("if"))).GetTestExpression()
    with pytest.raises(TypeError):
        build((cls, None, None, None)).GetTestExpression()


def test_match_layouts():
    node = build(S(nl.CMatchStmt, T("match"), L("command"), T(":")))
    assert node.GetTestExpression().fText == "command"
    listed = build(S(nl.CMatchStmt, T("match"), S(nl.CTestListStarExpr, L("a"), T(","), L("b")), T(":")))
    assert type(listed.GetTestExpression()) is nl.CTestListStarExpr
    assert node.GetStateName() == "CMatchStmt"  # made without class info


# Rows: the children after the pattern, guard and body as their source.
CASES = [
    ([T(":")], None, None),
    ([S(nl.CNode, T("if"), L("x"), T(":")), T(":")], "if x :", None),
    ([T(":"), (nl.CReturnStmt, None, None, [T("return")])], None, "return"),
    ([S(nl.CNode, T("if"), L("x"), T(":")), T(":"), (nl.CPassStmt, "pass", None, None)], "if x :", "pass"),
]


@pytest.mark.parametrize("rest,guard,body", CASES)
def test_case_layouts(rest, guard, body):
    pattern = S(nl.CSequencePatternNode, T("["), L("a"), T("]"))
    node = build(S(nl.CCaseStmt, T("case"), pattern, *rest))
    assert type(node.GetPattern()) is nl.CSequencePatternNode
    assert src(node.GetGuard()) == guard and src(nc.call(node, "GetGuard")) == guard
    assert src(node.GetBody()) == body


@pytest.mark.parametrize("tree,method,error,text", [
    ((nl.CFuncdefStmt, None, None, None), "GetParameters", TypeError, "'NoneType' object is not subscriptable"),
    (S(nl.CFuncdefStmt, T("def"), L("f")), "GetParameters", IndexError, "list index out of range"),
    (S(nl.CFuncdefStmt, T("def"), L("f"), T("(")), "GetParameters", TypeError,
     "Cannot convert pysource.nodelore.CNode to pysource.nodelore.CParametersNode"),
    (S(nl.CFuncdefStmt, T("def"), L("f"), S(nl.CParametersNode, T("("), T(")")), T("->"), T("x"), T(":")),
     "GetReturnType", TypeError, "Cannot convert pysource.nodelore.CNode to pysource.nodelore.CExpression"),
    (S(nl.CFuncdefStmt, T("def"), 3), "GetSuite", TypeError, "Cannot convert int to pysource.nodelore.CNode"),
    ((nl.CClassdefStmt, None, None, None), "GetBaseClassList", TypeError, "object of type 'NoneType' has no len()"),
    (S(nl.CClassdefStmt, T("class"), L("C"), None, L("B"), T(")")), "GetBaseClassList", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    (S(nl.CClassdefStmt, T("class"), L("C"), T("("), 5, T(")")), "GetBaseClassList", AttributeError,
     "'int' object has no attribute 'fText'"),
    (S(nl.CClassdefStmt, T("class"), L("C"), T("("), None, T(")")), "GetBaseClassList", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    ((nl.CCaseStmt, None, None, None), "GetPattern", TypeError, "'NoneType' object is not subscriptable"),
    (S(nl.CCaseStmt, T("case")), "GetPattern", IndexError, "list index out of range"),
    ((nl.CCaseStmt, None, None, None), "GetGuard", TypeError, "object of type 'NoneType' has no len()"),
    (S(nl.CCaseStmt), "GetBody", IndexError, "list index out of range"),
    ((nl.CCaseStmt, None, None, None), "GetBody", TypeError, "'NoneType' object is not subscriptable"),
])
def test_statement_failures(tree, method, error, text):
    node = build(tree)
    with pytest.raises(error) as e:
        nc.call(node, method) if method == "GetFunctionName" else getattr(node, method)()
    assert str(e.value) == text


def test_absent_children_answer_none():
    leaf_def = build((nl.CFuncdefStmt, None, None, None))
    assert nc.call(leaf_def, "GetFunctionName") is None
    assert leaf_def.GetReturnType() is None and leaf_def.GetSuite() is None
    one = build(S(nl.CFuncdefStmt, T("def")))
    assert nc.call(one, "GetFunctionName") is None and one.GetReturnType() is None
    short_arrow = build(S(nl.CFuncdefStmt, T("def"), L("f"), S(nl.CParametersNode, T("("), T(")")), T("->")))
    assert short_arrow.GetReturnType() is None
    assert build((nl.CClassdefStmt, None, None, None)).GetClassName() is None
    assert build(S(nl.CClassdefStmt, T("class"))).GetClassName() is None
    assert build(S(nl.CClassdefStmt, T("class"), L("C"), T(":"))).GetBaseClassList() == []
    assert build(S(nl.CClassdefStmt, T("class"), L("C"), T("("), T(")"), T(":"))).GetBaseClassList() == []
    assert build(S(nl.CClassdefStmt, T("class"), L("C"), T("["), L("B"), T(")"))).GetBaseClassList() == []
    assert build(S(nl.CCaseStmt, T("case"), L("a"), T(":"))).GetGuard() is None
