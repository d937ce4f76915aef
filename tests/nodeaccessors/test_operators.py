"""Operator chains and starred expressions: parsed lines, hand-built shapes,
native calls through the table and Python overrides."""

import pytest

from conftest import L, S, T, build, nc, nl, src, traceback_names

BASE_SLOTS = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
              "_DoesChildTextMatch"]
EXPR_SLOTS = BASE_SLOTS + ["GetSubExpr", "GetSubExprCount"]


def test_slot_order_of_the_operator_expression():
    # Bound by type in the inference modules: the order is an interface.
    assert nc.slots(nl.COperatorExpression) == [
        "GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
        "_DoesChildTextMatch", "GetSubExpr", "GetSubExprCount", "GetOperatorStr", "GetTermCount", "GetTerm"]
    assert nc.slots(nl.CStarExpression) == EXPR_SLOTS + ["GetStarredExpression"]

    class Sub(nl.COperatorExpression):
        pass

    assert nc.slots(Sub) == nc.slots(nl.COperatorExpression)


# Rows: line, term count, {operator index: text}, {term index: leaf texts of the term}.
CHAINS = [
    ("a + b - d", 3, {0: "+", 1: "-", 2: None, -1: None}, {0: "a", 1: "b", 2: "d", 3: None, -1: "-"}),
    ("not x", 1, {0: "not", 1: None, -1: None}, {0: "x", 5: "x", -3: "x"}),
    ("a not in b", 2, {0: "not in", 1: None}, {0: "a", 1: "b"}),
    ("a is not b", 2, {0: "is not"}, {1: "b"}),
    ("a < b <= d", 3, {0: "<", 1: "<="}, {2: "d"}),
    ("a or b or c", 3, {0: "or", 1: "or"}, {1: "b"}),
    ("a and (b or c)", 2, {0: "and"}, {1: "( b or c )"}),
    ("a * b // c % d @ e", 5, {0: "*", 1: "//", 2: "%", 3: "@"}, {4: "e"}),
    ("a | b ^ c", 2, {0: "|"}, {1: "b ^ c"}),
    ("a << 2 >> b", 3, {0: "<<", 1: ">>"}, {1: "2"}),
]


@pytest.mark.parametrize("line,count,ops,terms", CHAINS)
def test_parsed_chains(p38, line, count, ops, terms):
    node = p38.expr(line)
    assert type(node) is nl.COperatorExpression
    assert node.GetTermCount() == count == nc.call(node, "GetTermCount")
    for i, text in ops.items():
        assert node.GetOperatorStr(i) == text == nc.call(node, "GetOperatorStr", i), i
    for i, text in terms.items():
        assert src(node.GetTerm(i)) == text == src(nc.call(node, "GetTerm", i)), i
    assert node.GetSubExprCount() == 0 and node.GetSubExpr(0) is None


def test_chains_of_the_27_grammar(p27):
    node = p27.expr("a <> b")
    assert node.GetOperatorStr(0) == "<>"
    node = p27.expr("not a")
    assert node.GetTermCount() == 1 and node.GetOperatorStr(0) == "not"


def test_hand_built_shapes():
    leaf = build(T("a"))
    op_leaf = build((nl.COperatorExpression, None, None, None))
    assert op_leaf.GetTermCount() == 0 and op_leaf.GetTerm(0) is None
    # The position is compared with the length of a missing child list.
    with pytest.raises(TypeError, match=r"object of type 'NoneType' has no len\(\)"):
        op_leaf.GetOperatorStr(0)
    assert op_leaf.GetOperatorStr(-1) is None
    one = build(S(nl.COperatorExpression, L("a")))
    assert one.GetTermCount() == 0 and one.GetOperatorStr(3) is None
    # A two-word operator without children, with three, a missing operator.
    no_words = build(S(nl.COperatorExpression, L("a"), (nl.CNode, None, None, None), L("b")))
    with pytest.raises(TypeError, match="NoneType"):
        no_words.GetOperatorStr(0)
    three = build(S(nl.COperatorExpression, L("a"), S(nl.CNode, T("is"), T("not"), T("x")), L("b")))
    assert three.GetOperatorStr(0) is None
    none_word = build(S(nl.COperatorExpression, L("a"), S(nl.CNode, T("is"), T(None)), L("b")))
    assert none_word.GetOperatorStr(0) is None
    missing = build(S(nl.COperatorExpression, L("a"), None, L("b")))
    assert missing.GetOperatorStr(0) is None and missing.GetTerm(1).fText == "b"
    not_node = build(S(nl.COperatorExpression, L("a"), 7, L("b")))
    with pytest.raises(TypeError, match="Cannot convert int to pysource.nodelore.CNode"):
        not_node.GetOperatorStr(0)
    # Far indexes: past the end, or before the start of the child list.
    chain = build(S(nl.COperatorExpression, L("a"), T("+"), L("b")))
    assert chain.GetTerm(2 ** 62) is None and chain.GetOperatorStr(2 ** 62) is None
    assert chain.GetOperatorStr(-2 ** 62) is None
    with pytest.raises(IndexError):
        chain.GetTerm(-2 ** 62)
    with pytest.raises(OverflowError):
        chain.GetTerm(2 ** 63)
    assert leaf.fText == "a"


def test_starred_expressions(p38):
    stmt = p38.stmt("a, *rest = items")
    star = stmt.fChildren[0].fChildren[2]
    assert type(star) is nl.CStarExpression
    assert star.GetStarredExpression().fText == "rest"
    assert nc.call(star, "GetStarredExpression").fText == "rest"
    nested = p38.expr("[*a.b, c]").fChildren[1].fChildren[0]
    assert src(nested.GetStarredExpression()) == "a . b"


@pytest.mark.parametrize("children,error,text", [
    (None, TypeError, "'NoneType' object is not subscriptable"),
    ([T("*")], IndexError, "list index out of range"),
    ([T("*"), T("x")], TypeError, "Cannot convert pysource.nodelore.CNode to pysource.nodelore.CExpression"),
    ([T("*"), "x"], TypeError, "Cannot convert str to pysource.nodelore.CExpression"),
])
def test_starred_expression_failures(children, error, text):
    node = build((nl.CStarExpression, None, None, children))
    with pytest.raises(error) as e:
        node.GetStarredExpression()
    assert str(e.value) == text
    assert traceback_names(e)[-1] == "pysource.nodelore.CStarExpression.GetStarredExpression"


def test_starred_expression_none_entry():
    assert build((nl.CStarExpression, None, None, [T("*"), None])).GetStarredExpression() is None


class OneTerm(nl.COperatorExpression):
    def GetTermCount(self):
        return 1


class BadTerm(nl.COperatorExpression):
    def GetTerm(self, i):
        return "x"

    def GetOperatorStr(self, i):
        return 5

    def GetTermCount(self):
        return "3"


def test_overrides_answer_native_calls():
    node = build((OneTerm, None, None, [T("~"), L("x"), T("+"), L("y")]))
    # The Python method runs the class's own code, which asks GetTermCount
    # through the table: the override answers.
    assert node.GetOperatorStr(0) == "~" and node.GetOperatorStr(1) is None
    assert node.GetTerm(7).fText == "x"
    assert nc.call(node, "GetTermCount") == 1
    assert nl.COperatorExpression.GetTermCount(node) == 3


def test_override_results_are_checked():
    node = build((BadTerm, None, None, [L("a"), T("+"), L("b")]))
    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        nc.call(node, "GetTerm", 0)
    assert nc.call(node, "GetOperatorStr", 0) == 5  # passed on unchecked
    with pytest.raises(TypeError):
        nc.call(node, "GetTermCount")
    # The class's own code, through the Python method, asks the bad count.
    with pytest.raises(TypeError):
        nl.COperatorExpression.GetOperatorStr(node, 0)
    assert nl.COperatorExpression.GetTerm.__qualname__ == "COperatorExpression.GetTerm"


class StarredName(nl.CStarExpression):
    def GetStarredExpression(self):
        return self.fChildren[0]


def test_starred_override():
    node = build((StarredName, None, None, [T("*"), L("x")]))
    with pytest.raises(TypeError, match="Cannot convert pysource.nodelore.CNode to pysource.nodelore.CExpression"):
        nc.call(node, "GetStarredExpression")
    node = build((StarredName, None, None, [L("y"), L("x")]))
    assert nc.call(node, "GetStarredExpression").fText == "y"
    assert nl.CStarExpression.GetStarredExpression(node).fText == "x"
