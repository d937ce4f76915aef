"""Pattern nodes: the layouts the match/case parser builds, hand-built with
token leaves that have class infos (as the parser's leaves do), then handed
back: the pattern nodes and the plain expressions of dotted values are
cleared and left to the collector, only the token leaves are parked."""

import pytest

from conftest import S, build, nc, nl

PATTERN_CLASSES = [nl.CPatternNode, nl.CSequencePatternNode, nl.CMappingPatternNode, nl.CClassPatternNode,
                   nl.CClassArgumentPatternNode]
BASE_SLOTS = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
              "_DoesChildTextMatch"]


def test_pattern_classes():
    for cls in PATTERN_CLASSES:
        assert nc.slots(cls) == BASE_SLOTS
        assert cls.kSupportedRules is nl.CNode.kSupportedRules
        assert not [k for k in vars(cls) if not k.startswith("__") and k != "kSupportedRules"]
    assert nl.CClassPatternNode.__doc__.split("\n")[:2] == [
        "", "    Acts like the grammar is -- class_pattern: class_name '(' (class_argument_pattern ','?)+ ')' "]
    for cls in (nl.CClassPatternNode, nl.CClassArgumentPatternNode):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})
    for cls in (nl.CPatternNode, nl.CSequencePatternNode, nl.CMappingPatternNode):
        type("Sub", (cls,), {})


class Tokens:
    """Token leaves made through class infos, as the parser's leaves are."""

    def __init__(self, grammar):
        self.factory = nl.CNodeFactory(grammar, [nl.CNode] * 3, {}, {}, {})
        self.infos = {cls: nl.CNodeClassInfo(cls, 1, cls.__name__) for cls in
                      (nl.CNameLiteral, nl.CNumberLiteral, nl.CKeywordLiteral, nl.CNode)}
        self.made = []

    def __call__(self, text, cls=nl.CNode):
        return (self.infos[cls], text, len(self.made), None)

    def reissue(self, cls):
        """The next node the factory hands out for `cls` (the last one parked)."""
        return nc.new_node(self.factory, self.infos[cls], 1, "x", None, None)


def walk(node):
    out = [node]
    for c in node.fChildren or ():
        if c is not None:
            out.extend(walk(c))
    return out


@pytest.fixture
def tok(g38):
    return Tokens(g38)


def layouts(t):
    """(pattern source, tree) for each layout of the parser."""
    name = lambda s: t(s, nl.CNameLiteral)  # noqa: E731
    num = lambda s: t(s, nl.CNumberLiteral)  # noqa: E731
    dotted = (nl.CExpression, None, None, [name("a"), t("."), name("b")])
    return [
        ("[a, *rest]", S(nl.CSequencePatternNode, t("["), name("a"), t(","),
                         S(nl.CPatternNode, t("*"), name("rest")), t("]"))),
        ("(a,)", S(nl.CSequencePatternNode, t("("), name("a"), t(","), t(")"))),
        ("{1: x, **rest}", S(nl.CMappingPatternNode, t("{"), num("1"), t(":"), name("x"), t("**"),
                             name("rest"), t("}"))),
        ("Point(0, y=1)", S(nl.CClassPatternNode, (nl.CExpression, None, None, [name("Point")]), t("("), num("0"),
                            t(","), S(nl.CClassArgumentPatternNode, name("y"), t("="), num("1")))),
        ("1 | 2 as z", S(nl.CPatternNode, S(nl.CPatternNode, num("1"), t("|"), num("2")),
                         t("as", nl.CKeywordLiteral), name("z"))),
        ("-1", S(nl.CPatternNode, t("-"), num("1"))),
        ("1 + 2j", S(nl.CPatternNode, num("1"), t("+"), num("2j"))),
        ("(a)", S(nl.CPatternNode, t("("), name("a"), t(")"))),
        ("a.b", dotted),
        ("case a.b:", S(nl.CCaseStmt, t("case", nl.CKeywordLiteral), dotted, t(":"))),
    ]


def test_layouts_and_readers(tok):
    built = {text: build(tree) for text, tree in layouts(tok)}
    seq = built["[a, *rest]"]
    assert [type(c).__name__ for c in seq.fChildren] == [
        "CNode", "CNameLiteral", "CNode", "CPatternNode", "CNode"]
    cls_pattern = built["Point(0, y=1)"]
    assert cls_pattern.GetChildCount() == 5 and cls_pattern.GetChildText(1) == "("
    assert cls_pattern.GetChild(-1).GetChildText(1) == "="
    assert type(cls_pattern.GetChild(0)) is nl.CExpression and cls_pattern.GetChild(0).GetSubExprCount() == 0
    assert type(built["1 | 2 as z"].GetChild(0)) is nl.CPatternNode
    mapping = built["{1: x, **rest}"]
    assert [mapping.GetChildText(i) for i in range(7)] == ["{", "1", ":", "x", "**", "rest", "}"]
    case = built["case a.b:"]
    assert case.GetPattern() is case.fChildren[1] and case.GetGuard() is None and case.GetBody() is None
    for node in built.values():
        for n in walk(node):
            if n.fChildren is not None:
                assert n.fClsInfo is None and n.GetStateName() == type(n).__name__


@pytest.mark.parametrize("index", range(10))
def test_hand_back(tok, index):
    text, tree = layouts(tok)[index]
    root = build(tree)
    nodes = walk(root)
    pseudo = [n for n in nodes if n.fClsInfo is None]
    parked = [n for n in nodes if n.fClsInfo is not None]
    assert pseudo and parked and all(n.fChildren is None for n in parked)
    nl.FinishedWithNode(root)
    for n in pseudo:
        assert (n.fChildren, n.fText, n.fContext, n.fNextFree) == (None, None, None, None), text
    for n in parked:
        assert n.fChildren is None and n.fText is None and n.fContext is None
    # The leaves come back from their free lists, last parked first; no
    # pattern node does.
    by_cls = {}
    for n in parked:
        by_cls.setdefault(type(n), []).append(n)
    for cls, group in by_cls.items():
        again = [tok.reissue(cls) for _ in group]
        assert sorted(map(id, again)) == sorted(map(id, group)), text
        assert not any(a is p for a in again for p in pseudo)
    # Handing back twice changes nothing.
    nl.FinishedWithNode(root)


def test_case_statement_hand_back(tok):
    case = build(S(nl.CCaseStmt, tok("case", nl.CKeywordLiteral),
                   S(nl.CSequencePatternNode, tok("["), tok("_", nl.CNameLiteral), tok("]")),
                   S(nl.CNode, tok("if", nl.CKeywordLiteral), tok("x", nl.CNameLiteral), tok(":")), tok(":")))
    assert case.GetGuard().GetChildText(0) == "if"
    pattern = case.GetPattern()
    keywords = [case.fChildren[0], case.fChildren[2].fChildren[0]]
    nl.FinishedWithNode(case)
    assert case.fChildren is None and pattern.fChildren is None
    # Pre-order: the guard's keyword was parked last.
    assert tok.reissue(nl.CKeywordLiteral) is keywords[1]
    assert tok.reissue(nl.CKeywordLiteral) is keywords[0]
