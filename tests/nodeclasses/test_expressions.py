"""Trailers, atom expressions and powers, atoms with their literal tests,
factors and named expressions; the tables the inference modules bind."""

import pytest

from conftest import ASSERTS, K, L, S, T, build, idle, nc, nl, src

CNODE = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
         "_DoesChildTextMatch"]
EXPR = CNODE + ["GetSubExpr", "GetSubExprCount"]


def test_slots_of_the_inference_bound_classes():
    assert nc.slots(nl.CTrailer) == CNODE + ["GetDotName", "GetNestedNode", "GetInitialToken"]
    assert nc.slots(nl.CAtomWithTrailers) == EXPR + ["GetAtom", "GetTrailers"]
    assert nc.slots(nl.CAtomExpr) == EXPR + ["GetAtom", "GetTrailers", "GetPrefix"]
    assert nc.slots(nl.CPower) == EXPR + ["GetAtom", "GetTrailers", "GetExponentNode"]
    assert nc.slots(nl.CAtom) == EXPR + ["GetInitialBracket", "IsLiteral", "IsComprehension",
                                         "IsTwoPlusStringLiterals", "IsSetLiteral", "GetDictLiteralPairList",
                                         "GetSetLiteralMemberList"]


def test_python_method_order_and_docstrings():
    def own(cls):
        return [k for k in vars(cls) if k[0].isupper() or k.startswith("_Get")]

    assert own(nl.CAtom) == ["GetInitialBracket", "IsLiteral", "IsComprehension", "GetSubExprCount", "GetSubExpr",
                             "IsTwoPlusStringLiterals", "GetDictLiteralPairList", "GetSetLiteralMemberList",
                             "IsSetLiteral"]
    assert own(nl.CAtomExpr) == ["GetPrefix", "GetAtom", "GetTrailers"]
    assert own(nl.CPower) == ["GetAtom", "GetTrailers", "GetExponentNode"]
    assert nl.CAtom.GetSubExpr.__qualname__ == "CAtom.GetSubExpr" and nl.CAtom.GetSubExpr.__doc__ is None
    assert nl.CAtom.IsComprehension.__doc__ == " Returns if this is a list / dict / set comprehension"
    assert nl.CAtom.IsLiteral.__doc__ == (" Returns if this is a tuple, dict, list, or set literal with a\n"
                                          "        fixed number of elements.  False is returned if this is a "
                                          "generator\n        expression or a list/dict/set comprehension ")
    assert nl.IsSetLiteral.__doc__ == " Returns whether atom is clearly a set literal.  "
    assert nl.CFactorExpr.GetUnaryOperator.__doc__ == " Return leading -, +, or ~ "
    assert nl.CTrailer.GetDotName.__doc__.startswith(" Return name of attribute as string if trailer is a .name \n")
    for final in (nl.CTrailer, nl.CPower, nl.CAtom, nl.CNamedExpr):
        with pytest.raises(TypeError):
            type("Sub", (final,), {})


# --- trailers -------------------------------------------------------------------------------------

def test_trailers(p38):
    dot, call = p38.stmt("a.x()").GetTrailers()
    assert (dot.GetInitialToken(), dot.GetDotName(), dot.GetNestedNode()) == (".", "x", None)
    assert repr(dot) == "<CTrailer at id %s .x>" % hex(id(dot))
    assert (call.GetInitialToken(), call.GetDotName(), call.GetNestedNode()) == ("(", None, None)
    assert repr(call) == "<CTrailer at id %s ( None )>" % hex(id(call))
    (sub,) = p38.stmt("a[i]").GetTrailers()
    assert src(sub.GetNestedNode()) == "i" and sub.GetDotName() is None
    assert repr(sub) == "<CTrailer at id %s [ %r ]>" % (hex(id(sub)), sub.fChildren[1])
    assert nc.call(sub, "GetNestedNode") is sub.fChildren[1] and nc.call(dot, "GetDotName") == "x"


def test_trailer_odd_shapes():
    kw = build(S(nl.CTrailer, T("."), K("class")))
    assert kw.GetDotName() is None
    empty = build(S(nl.CTrailer))
    for t in (empty, idle(nl.CTrailer)):
        with pytest.raises(ValueError, match="^Trailer node with no children$"):
            t.GetInitialToken()
        with pytest.raises(ValueError, match="^Trailer node with no children$"):
            repr(t)
        assert t.GetDotName() is None and t.GetNestedNode() is None
    other = build(S(nl.CTrailer, T("!"), L("x")))
    assert repr(other) == "<CTrailer at id %s children = %r )>" % (hex(id(other)), other.fChildren)
    assert build(S(nl.CTrailer, None, L("x"))).GetDotName() is None
    with pytest.raises(AttributeError):
        build(S(nl.CTrailer, None, L("x"))).GetInitialToken()
    with pytest.raises(AttributeError):
        build(S(nl.CTrailer, None, L("x"), T(")"))).GetNestedNode()


# --- atom expressions and powers ------------------------------------------------------------------

def test_atom_expression(p38):
    n = p38.stmt("await x.y(z)")
    assert type(n) is nl.CAtomExpr
    assert n.GetPrefix() is n.fChildren[0] and src(n.GetAtom()) == "x"
    trailers = n.GetTrailers()
    assert trailers == n.fChildren[2:] and trailers is not n.GetTrailers()
    assert repr(n) == "<CAtomExpr at id %s atom = %r trailers = %r>" % (hex(id(n)), n.GetAtom(), trailers)
    n = p38.stmt("x.y(z)")
    assert n.GetPrefix() is None and n.GetAtom() is n.fChildren[0] and n.GetTrailers() == n.fChildren[1:]
    # "await" followed by a trailer is the atom itself
    n = build(S(nl.CAtomExpr, K("await"), S(nl.CTrailer, T("."), L("y"))))
    assert n.GetPrefix() is None and n.GetAtom() is n.fChildren[0]
    n = idle(nl.CAtomExpr)
    assert n.GetAtom() is None and n.GetTrailers() == [] and n.GetPrefix() is None


def test_atom_expression_override_of_the_prefix_changes_atom_and_trailers(p38):
    class NoPrefix(nl.CAtomExpr):
        def GetPrefix(self):
            return None

    n = build(S(NoPrefix, K("await"), L("x"), S(nl.CTrailer, T("."), L("y"))))
    assert n.GetAtom().fText == "await" and len(n.GetTrailers()) == 2
    assert nc.call(n, "GetAtom").fText == "await" and nc.call(n, "GetPrefix") is None

    class BadPrefix(nl.CAtomExpr):
        def GetPrefix(self):
            return "await"

    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        build(S(BadPrefix, K("await"), L("x"))).GetAtom()

    class BadTrailers(nl.CAtomExpr):
        def GetTrailers(self):
            return ("a tuple",)

    n = build(S(BadTrailers, L("x"), S(nl.CTrailer, T("."), L("y"))))
    with pytest.raises(TypeError):
        nc.call(n, "GetTrailers")
    with pytest.raises(TypeError):
        build(S(nl.CPower, n, T("**"), L("2"))).GetTrailers()
    assert n.GetTrailers() == ("a tuple",)  # a Python call reaches the method itself


def test_atom_with_trailers_base():
    n = build(S(nl.CAtomWithTrailers, L("x")))
    for name in ("GetAtom", "GetTrailers"):
        with pytest.raises(NotImplementedError) as info:
            getattr(n, name)()
        assert info.value.args == ()
    with pytest.raises(NotImplementedError):
        repr(n)


def test_powers(p38, p27):
    n = p38.stmt("a.b ** 2")
    assert type(n) is nl.CPower and type(n.fChildren[0]) is nl.CAtomExpr
    assert src(n.GetAtom()) == "a" and [src(t) for t in n.GetTrailers()] == [". b"]
    assert src(n.GetExponentNode()) == "2"
    n = p38.stmt("x ** 2")
    assert src(n.GetAtom()) == "x" and n.GetTrailers() == [] and nc.call(n, "GetTrailers") == []
    n = p27.stmt("a.b(c)")
    assert type(n) is nl.CPower and len(n.GetTrailers()) == 2 and n.GetExponentNode() is None
    n = p27.stmt("a.b(c) ** d")
    assert [src(t) for t in n.GetTrailers()] == [". b", "( c )"] and src(n.GetExponentNode()) == "d"
    assert repr(n).startswith("<CPower at id %s atom = " % hex(id(n)))
    with pytest.raises(TypeError):
        idle(nl.CPower).GetAtom()
    with pytest.raises(IndexError):
        build(S(nl.CPower)).GetTrailers()
    with pytest.raises(AttributeError):
        build(S(nl.CPower, L("a"), None)).GetTrailers()


# --- atoms ------------------------------------------------------------------------------------------

def pairs(atom):
    got = atom.GetDictLiteralPairList()
    return None if got is None else [(src(k), src(v)) for k, v in got]


def members(atom):
    got = atom.GetSetLiteralMemberList()
    return None if got is None else [src(m) for m in got]


def elements(atom):
    return [src(atom.GetSubExpr(i)) for i in range(atom.GetSubExprCount())]


# display: (bracket, literal, comprehension, count, elements, tuple literal, set literal)
ATOMS = [
    ("()", "(", True, False, 0, [], True, False),
    ("(a,)", "(", True, False, 1, ["a"], True, False),
    ("((a, b))", "(", True, False, 2, ["a", "b"], True, False),
    ("[a]", "[", True, False, 1, ["a"], False, False),
    ("[]", "[", True, False, 0, [], False, False),
    ("[a, b]", "[", True, False, 2, ["a", "b"], False, False),
    ("[x for x in y]", "[", False, True, 0, [], False, False),
    ("(x for x in y)", "(", False, True, 0, [], False, False),
    ("{}", "{", True, False, 0, [], False, False),
    ("{a}", "{", True, False, 0, [], False, True),
    ("{x for x in y}", "{", False, True, 0, [], False, True),
    ("{k: v for k in d}", "{", False, True, 0, [], False, False),
    # a nested display is one element of its display; only parentheses are looked through
    ("[(a, b)]", "[", True, False, 1, ["( a , b )"], False, False),
    ("[[1, 2]]", "[", True, False, 1, ["[ 1 , 2 ]"], False, False),
    ("([a, b])", "(", True, False, 0, [], False, False),
    ("(((a, b)))", "(", True, False, 2, ["a", "b"], True, False),
    ("(())", "(", True, False, 0, [], True, False),
]


@pytest.mark.parametrize("text, bracket, literal, comprehension, count, elems, tuple_literal, set_literal", ATOMS)
def test_atom_table(p38, text, bracket, literal, comprehension, count, elems, tuple_literal, set_literal):
    a = p38.stmt(text)
    assert type(a) is nl.CAtom
    assert a.GetInitialBracket() == bracket and a.IsLiteral() is literal and a.IsComprehension() is comprehension
    assert a.GetSubExprCount() == count and elements(a) == elems
    assert nl.IsTupleLiteralNode(a) is tuple_literal and nc.is_tuple_literal_node(a) == int(tuple_literal)
    assert a.IsSetLiteral() is set_literal and nl.IsSetLiteral(a) is set_literal
    assert nc.call(a, "GetSubExprCount") == count and nc.call(a, "IsSetLiteral") is set_literal
    if count and (bracket == "(" or type(a.fChildren[1]) is nl.CTestListStarExpr):
        with pytest.raises(ValueError, match="Not enough expressions in list"):
            a.GetSubExpr(count)  # the test list's own answer past its end
    else:
        assert a.GetSubExpr(count) is None


def test_parenthesised_expression_and_string_runs(p38):
    a = p38.stmt("(a)")
    assert a.GetSubExprCount() == 0 and a.GetSubExpr(0) is None and nl.IsTupleLiteralNode(a) is False
    a = p38.stmt("'a' 'b'")
    assert a.GetInitialBracket() is None and a.IsTwoPlusStringLiterals() is True and a.IsLiteral() is True
    assert a.GetSubExprCount() == 0 and nl.IsTupleLiteralNode(a) is False
    assert p38.stmt("[a]").IsTwoPlusStringLiterals() is False
    assert nl.IsTupleLiteralNode(p38.stmt("a, b")) is True and nl.IsTupleLiteralNode(None) is False
    assert nl.IsTupleLiteralNode(p38.stmt("x")) is False


def test_list_maker_elements(p27):
    a = p27.stmt("[a, b, c]")
    assert type(a.fChildren[1]) is nl.CListmakerNode and elements(a) == ["a", "b", "c"]
    assert p27.stmt("[x for x in y]").GetSubExprCount() == 0


@pytest.mark.parametrize("text, set_literal, pair_list, member_list", [
    ("{}", False, [], None),
    ("{a}", True, None, ["a"]),
    ("{a, b,}", True, None, ["a", "b"]),
    ("{'k': 1, 'j': 2,}", False, [("'k'", "1"), ("'j'", "2")], None),
    ("{'k': 1}", False, [("'k'", "1")], None),
    ("{'k': 1, **d}", False, None, None),
    # one member that is an expression with children of its own
    ("{f(x)}", True, None, ["f ( x )"]),
    ("{lambda: 0}", True, None, ["lambda : 0"]),
    ("{a if b else c}", True, None, ["a if b else c"]),
    ("{*a}", True, None, ["* a"]),
    ("{*a, *b}", True, None, ["* a", "* b"]),
    # a ** item makes a dict (its pairs are void)
    ("{**a}", False, None, None),
    ("{**a, **b}", False, None, None),
])
def test_brace_displays(p38, text, set_literal, pair_list, member_list):
    a = p38.stmt(text)
    assert a.IsSetLiteral() is set_literal
    assert pairs(a) == pair_list and members(a) == member_list
    assert a.GetSubExprCount() == 0


def test_generator_expression_test(p38, p27):
    for p in (p38, p27):
        assert nl.IsGenExpression(p.stmt("(x for x in y)")) is True
        assert nl.IsGenExpression(p.stmt("(x)")) is False
        assert nl.IsGenExpression(p.stmt("(a, b)")) is False
        assert nl.IsGenExpression(p.stmt("[x for x in y]")) is False
    assert nl.IsGenExpression(p38.stmt("()")) is False
    # a "for" token directly under the middle node still counts
    a = build(S(nl.CAtom, T("("), S(nl.CNode, L("x"), K("for"), L("x")), T(")")))
    assert nl.IsGenExpression(a) is True


def test_module_functions_refuse_other_classes(p38):
    n = p38.stmt("a, b")
    for f in (nl.IsSetLiteral, nl.IsGenExpression):
        with pytest.raises(TypeError, match="atom_node"):
            f(n)
        with pytest.raises(AttributeError):
            f(None)
    with pytest.raises(TypeError, match="node"):
        nl.IsTupleLiteralNode("x")


def test_atom_malformed_shapes():
    empty = build(S(nl.CAtom))
    for call in (empty.GetInitialBracket, empty.GetSubExprCount, lambda: empty.GetSubExpr(0), empty.IsSetLiteral,
                 empty.GetDictLiteralPairList, empty.GetSetLiteralMemberList,
                 lambda: nl.IsTupleLiteralNode(empty), lambda: nl.IsSetLiteral(empty)):
        with pytest.raises(ValueError, match="^Atom node with no children$"):
            call()
    assert empty.IsComprehension() is False and empty.IsTwoPlusStringLiterals() is False
    with pytest.raises(TypeError, match="has no len"):
        idle(nl.CAtom).IsComprehension()
    with pytest.raises(ValueError):
        idle(nl.CAtom).GetInitialBracket()
    with pytest.raises(TypeError, match="has no len"):
        nl.IsGenExpression(idle(nl.CAtom))
    # a middle entry that is no node
    with pytest.raises(TypeError, match="Cannot convert int"):
        build(S(nl.CAtom, T("["), 5, T("]"))).GetSubExprCount()
    with pytest.raises(AttributeError):
        build(S(nl.CAtom, T("{"), None, T("}"))).IsSetLiteral()
    # an atom opening with "(" of four children: an assertion, or the middle node read on
    odd = build(S(nl.CAtom, T("("), S(nl.CTestListStarExpr, L("a"), T(","), L("b")), T(")"), T(")")))
    if ASSERTS:
        with pytest.raises(AssertionError) as info:
            nl.IsTupleLiteralNode(odd)
        assert info.value.args == ()
    else:
        assert nl.IsTupleLiteralNode(odd) is True
    one = build(S(nl.CAtom, T("(")))
    with pytest.raises(AssertionError if ASSERTS else IndexError):
        nl.IsTupleLiteralNode(one)


def test_deeply_parenthesised_display_is_looked_through_without_recursion():
    tree = S(nl.CTestListStarExpr, L("a"), T(","), L("b"))
    for _ in range(700):  # as deep as build itself nests
        tree = S(nl.CAtom, T("("), tree, T(")"))
    a = build(tree)
    assert a.GetSubExprCount() == 2 and a.GetSubExpr(1).fText == "b" and nl.IsTupleLiteralNode(a) is True


def test_factor_and_named_expression(p38):
    for op in "-+~":
        n = p38.stmt(op + "x")
        assert type(n) is nl.CFactorExpr and n.GetUnaryOperator() == op and nc.call(n, "GetUnaryOperator") == op
    assert build(S(nl.CFactorExpr, T("!"), L("x"))).GetUnaryOperator() is None
    assert idle(nl.CFactorExpr).GetUnaryOperator() is None

    class Factor(nl.CFactorExpr):
        def GetUnaryOperator(self):
            return 3

    with pytest.raises(TypeError):
        nc.call(build(S(Factor, T("-"), L("x"))), "GetUnaryOperator")
    n = p38.stmt("(x := 1)").fChildren[1]
    assert type(n) is nl.CNamedExpr
    assert src(n.GetAssignedName()) == "x" and src(n.GetRightHandExpression()) == "1"
    with pytest.raises(IndexError):
        build(S(nl.CNamedExpr, L("x"))).GetRightHandExpression()
    with pytest.raises(TypeError):
        idle(nl.CNamedExpr).GetAssignedName()
