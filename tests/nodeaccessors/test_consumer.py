"""The test module's native calls and hand-built trees, and the Python
surface of the node classes these accessors belong to (method order,
docstrings)."""

import pytest

from conftest import L, S, T, build, nc, nl

METHODS = [
    (nl.COperatorExpression, ["GetOperatorStr", "GetTermCount", "GetTerm"]),
    (nl.CStarExpression, ["GetStarredExpression"]),
    (nl.CSingleUsedArgumentNode, ["GetPrefix", "GetName", "GetValue", "IsUnparenthesizedGenExpr", "GetNameAssigned",
                                  "GetNamedRightHandExpression"]),
    (nl.CFunctionParameterDef, ["GetNestedListNode", "GetName", "GetTypeExpr"]),
    (nl.CClassdefStmt, ["GetClassName", "GetBaseClassList"]),
    (nl.CFuncdefStmt, ["GetParameters", "GetReturnType", "GetSuite"]),
    (nl.CIfStmt, ["GetTestExpression"]),
    (nl.CMatchStmt, ["GetTestExpression"]),
    (nl.CCaseStmt, ["GetPattern", "GetGuard", "GetBody"]),
    (nl.CDelStmt, ["GetExpressions"]),
    (nl.CUsedArglistNode, []),
    (nl.CDefiningArglistNode, []),
    (nl.CParametersNode, []),
    (nl.CLambdaExpr, []),
]


@pytest.mark.parametrize("cls,names", METHODS)
def test_python_methods_in_order(cls, names):
    assert [k for k, v in vars(cls).items() if callable(v) and not k.startswith("__")] == names
    for k in names:
        assert getattr(cls, k).__qualname__ == cls.__name__ + "." + k


def test_docstrings():
    assert nl.COperatorExpression.__doc__ == " Class for op T or T op T or T op T op T expressions.   "
    assert nl.CStarExpression.__doc__.split("\n")[0] == " Class for *n when used as expression -- note that it isn't used"
    assert nl.CAsName.__doc__ == " Plain data class for imported names "
    assert nl.CArgInfo.__doc__.split("\n")[0] == " Plain data object to contain info about a single argument.  Used for "
    assert nl.CIfStmt.__doc__ == " Supports if statement " and nl.CClassdefStmt.__doc__ is None
    assert nl.CDefiningArglistNode.kSupportedRules == ["fplist: fpdef (',' fpdef)* [',']"]
    assert nl.CFunctionParameterDef.kSupportedRules == ["fpdef: NAME | '(' fplist ')'", "tfpdef: NAME [':' test]"]
    assert nl.CDelStmt.kSupportedRules == ["del_stmt: 'del' exprlist"]
    assert nl.CSingleDecorator.kSupportedRules == ["decorator: '@' dotted_name [ '(' [arglist] ')' ] NEWLINE"]
    assert nl.CLambdaExpr.kSupportedRules is nl.CExpression.kSupportedRules


def test_build():
    info = nl.CNodeClassInfo(nl.CNameLiteral, 1, "NAME")
    tree = build(S(nl.CNode, (info, "a", 0, None), None, 5, S(nl.CNode)))
    a, none, five, empty = tree.fChildren
    assert type(a) is nl.CNameLiteral and a.fClsInfo is info and a.fText == "a" and a.fContext == 0
    assert none is None and five == 5 and empty.fChildren == [] and tree.fClsInfo is None
    assert build(None) is None
    # An existing node goes in as it is, idle or not.
    nl.FinishedWithNode(a)
    again = build(S(nl.CNode, a))
    assert again.fChildren[0] is a
    for bad, error in [((nl.CNode, None, None), ValueError), ((int, None, None, None), TypeError),
                       ((nl.CNode, b"x", None, None), TypeError), ((nl.CNode, None, None, 5), TypeError),
                       ([nl.CNode, None, None, None], TypeError)]:
        with pytest.raises(error):
            build(bad)

    class NotANode:
        pass

    with pytest.raises(TypeError):
        build((nl.CNodeClassInfo(NotANode, 1, "x"), None, None, None))
    deep = (nl.CNode, None, None, None)
    for _ in range(100000):
        deep = (nl.CNode, None, None, [deep])
    with pytest.raises(RecursionError):
        build(deep)


def test_call_and_slots():
    node = build(S(nl.COperatorExpression, L("a"), T("+"), L("b")))
    assert nc.call(node, "GetTermCount") == 2
    assert nc.call(node, "GetChildText", 2) == "b"
    with pytest.raises(AttributeError):
        nc.call(node, "NoSuchSlot")
    with pytest.raises(TypeError):
        nc.call(node, "GetTerm")  # missing argument
    with pytest.raises(TypeError):
        nc.call(node, "GetTerm", "x")
    with pytest.raises(TypeError):
        nc.call(5, "GetTerm", 0)
    with pytest.raises(TypeError):
        nc.call(node, 5)
    with pytest.raises(TypeError):
        nc.slots(5)
    with pytest.raises(TypeError):
        nc.slots(int)
    assert nc.slots(nl.CNodeFactory)[0] == "ConvertSingleNode"
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fClsInfo'"):
        nc.call(nl.CNodeFactory.__new__(nl.CNodeFactory), "DiscardNodes", None)
