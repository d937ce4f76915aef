"""Type equivalents of expressions: the summary table by source form, with
and without a trailer; string prefixes (either case); the operator-text
limit; the operations that record an equivalent under a name."""

import pytest

from visits import parse, driver, rows, show
from pysource import nodelore as nl, symbolinfo as si, utils

# source of the value, result without a trailer, result with the trailer [0]
SUMMARY = [
    ("[1, 2]", "literal list() [1, 2]", None),
    ("{}", "literal dict() {}", None),
    ("{1: 2}", "literal dict() {1:2}", None),
    ("{1}", "literal set() {1}", None),
    ("()", "literal tuple ( )", None),
    ("(1, 2)", "literal tuple (1, 2)", None),
    ("a, b", "literal tuple (a, b)", None),
    ("(a)", "a", "a[0]"),
    ("((a + b))", "expr a+b", "expr (a+b)[0]"),
    ("'ab' 'cd'", "literal str() 'ab'", None),
    ("-1", "literal int() -1", None),
    ("+2.5", "literal float() +2.5", None),
    ("~1", "expr ~1", "expr (~1)[0]"),
    ("None", "literal None None", None),
    ("True", "literal bool() True", None),
    ("3", "literal int() 3", None),
    ("3e5", "literal float() 3e5", None),
    ("'s'", "literal str() 's'", None),
    ("b's'", "literal bytes() b's'", None),
    ("B's'", "literal bytes() B's'", None),
    ("u's'", "literal str() u's'", None),
    ("f's{x}'", "literal str() f's{x}'", None),
    ("a ** 2", None, None),
    ("f(1).c", "f(1).c", "f(1).c[0]"),
    ("a.b[1]", "a.b[1]", "a.b[1][0]"),
    ("a + b", "expr a+b", "expr (a+b)[0]"),
    ("not a", "expr not a", "expr (not a)[0]"),
    ("a", "a", "a[0]"),
    ("a.b", "a.b", "a.b[0]"),
    ("a if b else c", None, None),
    ("lambda: 1", None, None),
    ("...", None, None),
]


def value_node(text):
    """The tree of `x = <text>` and its value node."""
    node, lg = parse("x = " + text)
    return node, node.GetPostEqualsTestExpr(0)


@pytest.mark.parametrize("text,plain,trailed", SUMMARY, ids=[c[0] for c in SUMMARY])
def test_summary(text, plain, trailed):
    w = nl.CNodeWalker((3, 12))
    node, value = value_node(text)
    try:
        got = [w._TypeEquivForNode(value), w._TypeEquivForNode(value, b"[0]"), w._TypeEquivForNode(value, b"")]
    finally:
        driver().DiscardNode(node)
    assert [None if g is None else show(g) for g in got] == [plain, trailed, plain]


def test_awaited_call_and_flags():
    w = nl.CNodeWalker((3, 12))
    node, value = value_node("await g()")
    try:
        assert show(w._TypeEquivForNode(value)) == "g()"
    finally:
        driver().DiscardNode(node)
    # Without expression texts, numbers and strings lose their text; None, True and displays keep theirs.
    w._fIncludeExprText = False
    expect = {"-1": "literal int()", "3": "literal int()", "'s'": "literal str()", "None": "literal None None",
              "[1]": "literal list() [1]"}
    for text, want in expect.items():
        node, value = value_node(text)
        try:
            assert show(w._TypeEquivForNode(value)) == want, text
        finally:
            driver().DiscardNode(node)


def test_string_prefix_of_either_case():
    # A subclass that answers the prefix as written: B, U and T are typed as b, u and t.
    class Written(nl.CStringLiteral):
        def GetNonRawPrefixChar(self):
            return self.fText[0] if self.fText[0] != "'" else "\0"

    names = si.builtintypenames
    for version, text, field in [((3, 12), "B'x'", "kBytesInstance"), ((3, 12), "b'x'", "kBytesInstance"),
                                 ((2, 7), "U'x'", "kUnicodeInstance"), ((3, 12), "U'x'", "kStrInstance"),
                                 ((3, 14), "T'x'", "kTemplateInstance"), ((3, 12), "F'x'", "kStrInstance"),
                                 ((3, 12), "'x'", "kStrInstance")]:
        w = nl.CNodeWalker(version)
        lit = nl_build((Written, text, 0, None))
        assert w._InfoBytesForStringLiteral(lit) == si.BuildLiteralInfo(getattr(names, field), text), text
        w._fIncludeExprText = False
        assert w._InfoBytesForStringLiteral(lit) == si.BuildLiteralInfo(getattr(names, field), None), text


def nl_build(tree):
    import nodeconsumer
    return nodeconsumer.build(tree)


def test_operator_text_limit():
    # The converter writes a+a+...: n bytes of text are the n - 2 after "a+" in a last long name.
    w = nl.CNodeWalker((3, 12))
    for n, accepted in [(120, True), (121, False)]:
        text = "a + " + "b" * (n - 2)
        node, value = value_node(text)
        try:
            assert len(w._fToText.TextForNode(value)) == n
            got = w._TypeEquivForNode(value)
        finally:
            driver().DiscardNode(node)
        assert (got is not None) == accepted


def test_operator_expression_parts():
    w = nl.CNodeWalker((3, 12))
    node, value = value_node("a + 1")
    try:
        assert w._TypeEquivForOperatorExpression(value) == b"a + 1"
        w._fIncludeOperatorExpressions = False
        assert w._TypeEquivForOperatorExpression(value) is None
    finally:
        driver().DiscardNode(node)
    w._fIncludeOperatorExpressions = True
    node, value = value_node("a + b ** 2")
    try:
        assert w._TypeEquivForOperatorExpression(value) is None  # a term without an equivalent
    finally:
        driver().DiscardNode(node)
    # A one-term form whose operator comes first: a signed number is written as one literal.
    minus = nl_build((nl.COperatorExpression, None, None, [(nl.CNode, "-", 0, None), (nl.CNumberLiteral, "5", 1, None)]))
    assert w._TypeEquivForOperatorExpression(minus) == b"-5"
    inv = nl_build((nl.COperatorExpression, None, None, [(nl.CNode, "~", 0, None), (nl.CNameLiteral, "a", 1, None)]))
    assert w._TypeEquivForOperatorExpression(inv) == b"~ a"


def during_walk(action):
    """Runs `action(walker)` inside a walk (from an expression statement's
    override, which the walk calls) and gives the records it wrote."""
    class Hook(nl.CExprStmt):
        def GetAnnotatedAssignNode(self):
            action(w)
            return None

        def GetEqualCount(self):
            return 0

    w = nl.CNodeWalker((3, 12))
    lg = utils.GetLogicalsFromText("x")[0]
    w.Walk(nl_build((Hook, None, None, [])), lg)
    return rows(lg.fTypeEquivs or [])


def test_add_node_info_str():
    name = nl_build((nl.CNameLiteral, "n", 0, None))
    # Only None and the empty str are skipped; empty bytes are recorded.
    assert during_walk(lambda w: [w._AddNodeInfoStr(name, i) for i in (None, "", b"", b"I")]) == ["n: ", "n: I"]
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'AppendTypeEquiv'"):
        nl.CNodeWalker((3, 12))._AddNodeInfoStr(name, b"I")
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
        nl.CNodeWalker((3, 12))._TypeEquivForNode(None)


@pytest.mark.parametrize("value,subscript,expected", [
    ("a.b", -1, ["n: set", "n: a.b" + si.kIterationSubscript.decode()]),
    ("a.b", 2, ["n: set", "n: a.b[2]"]),
    ("a + b", 0, ["n: set", "n: expr (a+b)[0]"]),
    ("[1]", 0, ["n: set"]),
    ("a ** 2", 0, ["n: set"]),
])
def test_append_subscripted_equiv(value, subscript, expected):
    name = nl_build((nl.CNameLiteral, "n", 0, None))
    node, v = value_node(value)
    try:
        assert during_walk(lambda w: w._AppendSubscriptedEquivNode(name, v, subscript)) == expected
    finally:
        driver().DiscardNode(node)
