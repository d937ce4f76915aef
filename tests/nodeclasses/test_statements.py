"""for, with, except, pass; plain, chained, augmented and annotated assignment;
return, yield and the comma lists of expressions."""

import pytest

from conftest import ASSERTS, K, L, S, T, build, idle, nc, nl, src


# --- for, with, except --------------------------------------------------------------------------

def test_for_statement_parts(p38):
    n = p38.stmt("for x in items: pass")
    assert type(n) is nl.CForStmt and n.GetChildCount() == 6
    assert (src(n.GetTarget()), src(n.GetInExpression()), src(n.GetBody()), n.GetElseBody()) == \
        ("x", "items", "pass", None)
    n = p38.stmt("for a, b in pairs: pass")
    assert type(n.GetTarget()) is nl.CTestListStarExpr and src(n.GetTarget()) == "a , b"
    n = p38.stmt("for a in b:\n    pass\nelse:\n    c = 1\n")
    assert n.GetChildCount() == 9 and n.GetElseBody() is n.fChildren[8]
    # through the table, dispatch flag clear, as the walkers call them
    assert nc.call(n, "GetTarget") is n.fChildren[1] and nc.call(n, "GetElseBody") is n.fChildren[8]


@pytest.mark.parametrize("count", [6, 7, 8, 9, 10])
def test_for_else_body_only_with_nine_children(count):
    kids = [K("for"), L("x"), K("in"), L("y"), T(":"), L("body"), K("else"), T(":"), L("other"), L("extra")]
    n = build(S(nl.CForStmt, *kids[:count]))
    assert n.GetElseBody() is (n.fChildren[8] if count == 9 else None)


def test_for_statement_reads_the_child_list_directly():
    n = build(S(nl.CForStmt, K("for"), L("x")))
    assert n.GetTarget() is n.fChildren[1]
    for name in ("GetInExpression", "GetBody"):
        with pytest.raises(IndexError):
            getattr(n, name)()
    n = idle(nl.CForStmt)
    for name in ("GetTarget", "GetInExpression", "GetBody", "GetElseBody"):
        with pytest.raises(TypeError):
            getattr(n, name)()
    bad = build(S(nl.CForStmt, K("for"), "not a node"))
    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        bad.GetTarget()


def test_with_items(p38):
    n = p38.stmt("with open(p) as f, lock: pass")
    items = nc.call(n, "GetWithItems")
    assert [type(i) for i in items] == [nl.CWithItem]
    item = items[0]
    assert src(nc.call(item, "GetExpression")) == "open ( p )" and src(nc.call(item, "GetTarget")) == "f"
    n = p38.stmt("with a: pass")
    first, second = nc.call(n, "GetWithItems"), nc.call(n, "GetWithItems")
    assert first == [] and first is not second
    with pytest.raises(TypeError):
        nc.call(idle(nl.CWithStmt), "GetWithItems")
    with pytest.raises(IndexError):
        nc.call(build(S(nl.CWithItem, L("a"), K("as"))), "GetTarget")


@pytest.mark.parametrize("line, exc_type, target", [
    ("except ValueError as e: pass", "ValueError", "e"),
    ("except ValueError: pass", "ValueError", None),
])
def test_except_clause(p38, line, exc_type, target):
    n = p38.stmt("try: pass\n" + line).fChildren[3]
    assert type(n) is nl.CExceptClause
    assert src(nc.call(n, "GetExceptionType")) == exc_type and src(nc.call(n, "GetTarget")) == target


def test_except_clause_older_form_and_odd_shapes(p27):
    n = p27.stmt("try: pass\nexcept ValueError, e: pass").fChildren[3]
    assert (src(nc.call(n, "GetExceptionType")), src(nc.call(n, "GetTarget"))) == ("ValueError", "e")
    # next-to-last leaf neither "as" nor ",": no target; short or idle clauses answer None
    odd = build(S(nl.CExceptClause, K("except"), L("E"), T(":"), L("e")))
    assert nc.call(odd, "GetTarget") is None
    short = build(S(nl.CExceptClause, K("except")))
    assert nc.call(short, "GetExceptionType") is None and nc.call(short, "GetTarget") is None
    assert nc.call(idle(nl.CExceptClause), "GetTarget") is None
    assert nc.call(idle(nl.CExceptClause), "GetExceptionType") is None


def test_native_only_classes_have_no_python_methods():
    for cls in (nl.CWithStmt, nl.CWithItem, nl.CPassStmt, nl.CExceptClause):
        assert not [k for k in vars(cls) if k.startswith("Get")], cls
    assert nl.CExceptClause.kSupportedRules == ["except_clause: 'except' [test [('as' | ',') test]]",
                                                "except_clause: 'except' [test ['as' NAME]]"]


# --- assignments ------------------------------------------------------------------------------

def test_chained_assignment(p38):
    n = p38.stmt("a = b = c")
    assert n.GetEqualCount() == 2 and src(n.GetInitialTestExpr()) == "a"
    assert [src(n.GetPostEqualsTestExpr(i)) for i in (0, 1)] == ["b", "c"]
    with pytest.raises(ValueError, match="^Not enough ='s$"):
        n.GetPostEqualsTestExpr(2)
    assert n.GetAugAssignOp() is None and n.GetAnnotatedAssignNode() is None
    # negative: Python list indexing (equal_num -1 is child 0); any number type
    assert n.GetPostEqualsTestExpr(-1) is n.fChildren[0]
    assert n.GetPostEqualsTestExpr(equal_num=True) is n.fChildren[4]
    with pytest.raises(TypeError, match="list indices must be integers"):
        n.GetPostEqualsTestExpr(0.5)
    with pytest.raises(ValueError, match="Not enough"):
        n.GetPostEqualsTestExpr(1.5)
    assert nc.call(n, "GetPostEqualsTestExpr", 1) is n.fChildren[4]


def test_equal_count_skips_nested_equals(p38):
    assert p38.stmt("x = f(a=1)").GetEqualCount() == 1
    assert p38.stmt("x = lambda a=1: a").GetEqualCount() == 1


@pytest.mark.parametrize("op", ["+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "**=", "//=", "@="])
def test_augmented_assignment(p38, op):
    n = p38.stmt("x %s 1" % op)
    assert n.GetAugAssignOp() == op and n.GetEqualCount() == 0
    assert src(n.GetPostEqualsTestExpr(0)) == "1" and n.GetAnnotatedAssignNode() is None


def test_annotated_assignment(p38):
    n = p38.stmt("x: int = 5")
    ann = n.GetAnnotatedAssignNode()
    assert type(ann) is nl.CAnnotatedAssignNode
    assert src(ann.GetTypeHintNode()) == "int" and src(ann.GetPostEqualsTestExpr()) == "5"
    assert n.GetEqualCount() == 0 and n.GetAugAssignOp() is None and src(n.GetInitialTestExpr()) == "x"
    ann = p38.stmt("x: int").GetAnnotatedAssignNode()
    assert ann.GetChildCount() == 2 and ann.GetPostEqualsTestExpr() is None


def test_assignment_malformed_shapes():
    n = idle(nl.CExprStmt)
    assert n.GetAugAssignOp() is None
    for call in (n.GetEqualCount, n.GetAnnotatedAssignNode, n.GetInitialTestExpr,
                 lambda: n.GetPostEqualsTestExpr(0)):
        with pytest.raises(TypeError):
            call()
    with pytest.raises(IndexError):
        build(S(nl.CExprStmt, L("a"))).GetAnnotatedAssignNode()
    with pytest.raises(IndexError):
        build(S(nl.CExprStmt)).GetInitialTestExpr()
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
        build(S(nl.CExprStmt, L("a"), None)).GetEqualCount()
    with pytest.raises(TypeError, match="Cannot convert int"):
        build(S(nl.CExprStmt, L("a"), 3)).GetEqualCount()
    with pytest.raises(IndexError):
        build(S(nl.CAnnotatedAssignNode, T(":"))).GetTypeHintNode()
    with pytest.raises(TypeError):
        idle(nl.CAnnotatedAssignNode).GetPostEqualsTestExpr()


def test_assignment_docstrings():
    assert nl.CExprStmt.GetEqualCount.__doc__ == " Returns number of ='s not in arg lists "
    assert nl.CExprStmt.GetPostEqualsTestExpr.__doc__.startswith(" Get the test expression that comes after the eq")
    assert nl.CAnnotatedAssignNode.GetTypeHintNode.__doc__ is None
    assert nl.CAnnotatedAssignNode.kSupportedRules == ["annassign: ':' test ['=' test]"]


# --- return, yield ------------------------------------------------------------------------------

def test_return_and_yield(p38):
    assert src(p38.stmt("return x").GetValue()) == "x"
    assert build(S(nl.CReturnStmt, K("return"))).GetValue() is None
    y = p38.stmt("yield x")
    assert type(y) is nl.CYieldExpr and src(y.GetValue()) == "x" and y.IsYieldFrom() is False
    y = p38.stmt("yield a, b")
    assert type(y.GetValue()) is nl.CTestListStarExpr
    y = p38.stmt("yield from g()")
    assert type(y.fChildren[1]) is nl.CYieldArg
    assert src(y.GetValue()) == "g ( )" and y.IsYieldFrom() is True
    assert nc.call(y, "IsYieldFrom") is True
    lone = build(S(nl.CYieldExpr, K("yield")))
    assert lone.GetValue() is None and lone.IsYieldFrom() is False


def test_yield_malformed_shapes():
    # a "from" that is not a keyword node is no yield from
    arg = build(S(nl.CYieldArg, L("from"), L("g")))
    assert arg.IsYieldFrom() is False and arg.GetValue() is arg.fChildren[1]
    assert build(S(nl.CYieldArg, L("g"))).GetValue().fText == "g"
    with pytest.raises(IndexError):
        build(S(nl.CYieldArg)).GetValue()
    with pytest.raises(TypeError, match="Cannot convert int"):
        build(S(nl.CYieldExpr, K("yield"), 5)).GetValue()
    with pytest.raises(TypeError, match="Cannot convert int"):
        build(S(nl.CYieldArg, 5, L("g"))).IsYieldFrom()
    for cls, names in ((nl.CReturnStmt, ["GetValue"]), (nl.CYieldExpr, ["GetValue", "IsYieldFrom"]),
                       (nl.CYieldArg, ["GetValue", "IsYieldFrom"])):
        for name in names:
            with pytest.raises(TypeError):
                getattr(idle(cls), name)()


def test_yield_asks_its_argument_through_the_table():
    class Arg(nl.CYieldArg):
        def GetValue(self):
            return "overridden"

        def IsYieldFrom(self):
            return 1

    y = build(S(nl.CYieldExpr, K("yield"), S(Arg, K("from"), L("g"))))
    assert y.GetValue() == "overridden" and y.IsYieldFrom() is True

    class BadArg(nl.CYieldArg):
        def GetValue(self):
            raise KeyError("from the override")

        def IsYieldFrom(self):
            return "yes"  # a flag is taken by its truth value

    y = build(S(nl.CYieldExpr, K("yield"), S(BadArg, K("from"), L("g"))))
    assert y.IsYieldFrom() is True
    with pytest.raises(KeyError):
        y.GetValue()


# --- comma lists ----------------------------------------------------------------------------------

@pytest.mark.parametrize("text, count, elements, is_tuple", [
    ("a, b, c", 3, ["a", "b", "c"], True),
    ("a, b,", 2, ["a", "b"], True),
    ("a,", 1, ["a"], True),
])
def test_comma_lists(p38, text, count, elements, is_tuple):
    n = p38.stmt(text)
    assert type(n) is nl.CTestListStarExpr
    assert n.GetSubExprCount() == count and n.IsTuple() is is_tuple and n.IsGenExpr() is False
    assert [src(n.GetSubExpr(i)) for i in range(count)] == elements
    with pytest.raises(ValueError, match="^Not enough expressions in list$"):
        n.GetSubExpr(count)
    assert nc.call(n, "GetSubExprCount") == count and nc.call(n, "GetSubExpr", 0) is n.fChildren[0]


def test_comma_list_negative_index_counts_from_the_end(p38):
    # kept as callers rely on it: -1 reads child -2, the next-to-last
    n = p38.stmt("a, b,")
    assert n.GetSubExpr(-1) is n.fChildren[2]
    n = p38.stmt("a, b, c")
    with pytest.raises(ValueError, match="^Elenment -2 of "):
        n.GetSubExpr(-1)  # a "," leaf
    with pytest.raises(IndexError):
        n.GetSubExpr(-3)


def test_generator_contents(p38, p27):
    for p in (p38, p27):
        inner = p.stmt("(x for x in y)").fChildren[1]
        assert type(inner) is nl.CTestListStarExpr and type(inner.fChildren[1]) is nl.CCompForNode
        assert inner.IsGenExpr() is True and inner.GetSubExprCount() == 0 and inner.IsTuple() is False
        assert inner.GetSubExpr(0) is None and inner.GetSubExpr(7) is None
    inner = p38.stmt("[x for x in y]").fChildren[1]
    assert inner.IsGenExpr() is True and inner.GetSubExprCount() == 0


def test_comma_list_element_of_a_wrong_class():
    n = build(S(nl.CTestListStarExpr, L("a"), T(","), S(nl.CStmt, L("b"))))
    with pytest.raises(ValueError) as info:
        n.GetSubExpr(1)
    assert str(info.value) == "Elenment 2 of %r needs to be a CExpression; fChildren = %r" % (n, n.fChildren)
    for name in ("GetSubExprCount", "IsTuple", "IsGenExpr"):
        with pytest.raises(TypeError):
            getattr(idle(nl.CTestListStarExpr), name)()
    with pytest.raises(TypeError):
        idle(nl.CTestListStarExpr).GetSubExpr(0)
    with pytest.raises(ValueError, match="Not enough"):
        n.GetSubExpr(2 ** 62)
    with pytest.raises(IndexError):
        n.GetSubExpr(-2 ** 62)


def test_comma_list_answers_through_its_table():
    class Gen(nl.CTestListStarExpr):
        def IsGenExpr(self):
            return True

    n = build(S(Gen, L("a"), T(","), L("b")))
    assert n.GetSubExprCount() == 0 and n.GetSubExpr(0) is None and n.IsTuple() is False
    assert nc.call(n, "IsGenExpr") is True
    assert [k for k in vars(nl.CTestListStarExpr) if k[0].isupper()] == \
        ["GetSubExprCount", "GetSubExpr", "IsTuple", "IsGenExpr"]
    assert nl.CTestListStarExpr.GetSubExpr.__doc__ is None
    assert nc.slots(nl.CTestListStarExpr)[7:] == ["GetSubExpr", "GetSubExprCount", "IsTuple", "IsGenExpr"]


def test_assertion_flag_is_the_interpreters():
    assert ASSERTS == __debug__
