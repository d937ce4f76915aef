"""DropSimpleParens, and the native-only ExpandSeqLiteral and
NextNonRemovedTokenInTuple (reached through the test module nodeleafprobe)."""

import pytest

from nodeleafprobe import expand_seq_literal, make_node, next_non_removed_token
from pysource import nodelore as nl


def leaf(text, cls=None):
    return make_node(cls or nl.CNameLiteral, text)


def atom(opening, *middle):
    closing = {"(": ")", "[": "]", "{": "}"}[opening]
    return make_node(nl.CAtom, None, [leaf(opening, nl.CNode), *middle, leaf(closing, nl.CNode)])


class Elements(nl.CTestListStarExpr):
    """A test list whose elements are its even children (a, ",", b, ...)."""

    def GetSubExprCount(self):
        return (self.GetChildCount() + 1) // 2

    def GetSubExpr(self, i):
        return self.GetChild(2 * i)


def elements(*names):
    children = []
    for n in names:
        children += [leaf(n), leaf(",", nl.CNode)]
    return make_node(Elements, None, children[:-1] if len(names) > 1 else children)


def test_drop_simple_parens():
    x = leaf("x")
    assert nl.DropSimpleParens(atom("(", atom("(", atom("(", x)))) is x
    assert nl.DropSimpleParens(node=x) is x and nl.DropSimpleParens(None) is None
    for kept in (atom("(", elements("a")),                               # (a,)
                 atom("(", make_node(nl.CCompForNode, None, [leaf("for", nl.CKeywordLiteral)])),
                 atom("("), atom("[", x), atom("{", x),                   # () [x] {x}
                 make_node(nl.CAtom, None, [leaf("(", nl.CNode), x])):    # two children only
        assert nl.DropSimpleParens(kept) is kept
    # The parentheses around a tuple stay, those around them go.
    inner = atom("(", elements("a", "b"))
    assert nl.DropSimpleParens(atom("(", inner)) is inner


def test_drop_simple_parens_checks_its_argument():
    with pytest.raises(TypeError, match=r"Argument 'node' has incorrect type \(expected pysource.nodelore.CNode, "
                                        r"got int\)"):
        nl.DropSimpleParens(3)
    with pytest.raises(TypeError):
        nl.DropSimpleParens()
    assert nl.DropSimpleParens.__doc__.startswith(" If node is a parenthesized expression ( test ), return the")


def test_expand_seq_literal():
    pair = elements("a", "b")
    assert expand_seq_literal(atom("(", pair)) == [pair.GetChild(0), pair.GetChild(2)]
    assert expand_seq_literal(atom("(", atom("(", pair))) == [pair.GetChild(0), pair.GetChild(2)]
    one = elements("a")
    assert expand_seq_literal(atom("(", one)) == [one.GetChild(0)]
    assert expand_seq_literal(atom("(", leaf("x"))) is None  # (x) is x, not an atom
    assert expand_seq_literal(atom("(")) == []
    assert expand_seq_literal(atom("[", pair)) is None and expand_seq_literal(atom("{", pair)) is None
    assert expand_seq_literal(leaf("x")) is None and expand_seq_literal(None) is None
    genexp = make_node(Elements, None, [])  # a generator expression counts no sub-expressions
    assert expand_seq_literal(atom("(", genexp)) == []
    comp = make_node(nl.CCompForNode, None, [leaf("for", nl.CKeywordLiteral)])
    assert expand_seq_literal(atom("(", comp)) == [comp]


def test_expand_seq_literal_failures_propagate():
    class Broken(nl.CTestListStarExpr):
        def GetSubExprCount(self):
            return "two"

    with pytest.raises(TypeError):
        expand_seq_literal(atom("(", make_node(Broken, None, [])))


TOKS = ("async", "\\", "# c", "def", "f")


@pytest.mark.parametrize("toks, i, expected", [
    (TOKS, 0, "def"), (TOKS, 3, "f"), (TOKS, 4, None), (TOKS, -1, "async"), (TOKS, -100, "async"),
    (TOKS, 2 ** 31 - 1, None), (TOKS, -2 ** 31, "async"), ((), 0, None), (["a", "#", "b"], 0, "b"),
])
def test_next_non_removed_token(toks, i, expected):
    assert next_non_removed_token(toks, i) == expected


@pytest.mark.parametrize("toks, error, match", [
    (None, TypeError, r"object of type 'NoneType' has no len\(\)"),
    (("a", None), TypeError, "'NoneType' object is not subscriptable"),
    (("a", 3), TypeError, "Expected str, got int"),
    (("a", ""), IndexError, "string index out of range"),
])
def test_next_non_removed_token_failures(toks, error, match):
    with pytest.raises(error, match=match):
        next_non_removed_token(toks, 0)


def test_native_only_helpers_are_not_module_attributes():
    assert not hasattr(nl, "ExpandSeqLiteral") and not hasattr(nl, "NextNonRemovedTokenInTuple")
    assert callable(nl.CreateSyntaxError) and callable(nl.DropSimpleParens)


def first_atom(node):
    """The outermost atom of a parsed tree (pre-order)."""
    if isinstance(node, nl.CAtom):
        return node
    for i in range(node.GetChildCount()):
        found = first_atom(node.GetChild(i))
        if found is not None:
            return found
    return None


@pytest.mark.parametrize("source, cls, kept", [
    ("((x))\n", nl.CNameLiteral, False), ("(((a.b)))\n", nl.CAtomExpr, False), ("(1)\n", nl.CNumberLiteral, False),
    ("((a, b))\n", nl.CAtom, False), ("((a,))\n", nl.CAtom, False), ("(x for x in y)\n", nl.CAtom, True),
    ("()\n", nl.CAtom, True), ("[x]\n", nl.CAtom, True), ("{x: 1}\n", nl.CAtom, True),
])
def test_drop_simple_parens_on_parsed_trees(parser38, source, cls, kept):
    tree = parser38.parse(source)
    try:
        atom_node = first_atom(tree)
        got = nl.DropSimpleParens(atom_node)
        assert isinstance(got, cls) and (got is atom_node) == kept
        if cls is nl.CAtom and not kept:  # the tuple's own parentheses stay
            assert got.GetChildText(0) == "(" and isinstance(got.GetChild(1), nl.CTestListStarExpr)
    finally:
        parser38.discard(tree)
