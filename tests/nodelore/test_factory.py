"""The node factory: construction, conversion of tokens and symbols, the
leaf constructors and RecursiveConvert, through the consumer module's native
calls (as the parser driver makes them)."""

import sys

import pytest

from conftest import KEYWORDS, OPS, PY313, TOK, TOK_NAMES, counting, walk

pytestmark = pytest.mark.skipif(PY313, reason="the 3.13 variant checks only the lib2to3 refusal")

if not PY313:
    from pysource import nodelore as nl

    import nodeconsumer as nc

ASSERTS = not sys.flags.optimize


@pytest.fixture
def states(g38):
    return nc.build_cls_for_state_list(g38)


@pytest.fixture
def factory(g38, states):
    return nl.CNodeFactory(g38, states, KEYWORDS, TOK_NAMES, OPS)


def test_construction(g38, states, factory):
    assert factory._fMaxDepth == 100
    assert factory._fOperatorStrToNumber == OPS and factory._fOperatorStrToNumber is not OPS
    name = nc.new_name_node(factory, "x", 7)
    assert type(name) is nl.CNameLiteral and name.GetStateName() == "NAME" and name.fContext == 7
    n = nc.convert_single_node(factory, g38.symbol2number["file_input"], None, None, [name, nc.new_name_node(
        factory, "y", 8)])
    assert n.GetStateName() == "file_input" and type(n) is nl.CNode
    with pytest.raises(TypeError):
        nl.CNodeFactory(g38, states, ["if"], TOK_NAMES, OPS)
    with pytest.raises(TypeError):
        nl.CNodeFactory(g38, [nl.CNode], KEYWORDS, TOK_NAMES)
    # a state that neither table names gets a record with no name
    bare = nl.CNodeFactory(g38, [nl.CNode] * 260, None, {}, {})
    assert nc.convert_single_node(bare, 240, None, None, None).GetStateName() is None


def test_keywords_names_and_async_tokens(factory):
    kw = nc.convert_single_node(factory, TOK["NAME"], "if", 0, None)
    assert type(kw) is nl.CKeywordLiteral and kw.GetStateName() == "KEYWORD"
    assert kw.fClsInfo is nc.new_keyword_node(factory, "else", 1).fClsInfo
    name = nc.convert_single_node(factory, TOK["NAME"], "iffy", 0, None)
    assert type(name) is nl.CNameLiteral and name.GetStateName() == "NAME"
    for token in ("AWAIT", "ASYNC"):
        n = nc.convert_single_node(factory, TOK[token], "whatever", 0, None)
        assert type(n) is nl.CKeywordLiteral and n.fText == "whatever"


def test_factory_without_keywords(g38, states):
    plain = nl.CNodeFactory(g38, states, {}, TOK_NAMES, OPS)
    assert type(nc.convert_single_node(plain, TOK["NAME"], "if", 0, None)) is nl.CNameLiteral
    with pytest.raises(AttributeError):
        nc.convert_single_node(plain, TOK["AWAIT"], "await", 0, None)
    with pytest.raises(AttributeError):
        nc.new_keyword_node(plain, "if", 0)


def test_newline_collapse(g38, factory):
    sym = g38.symbol2number["simple_stmt"]
    stmt = nc.new_name_node(factory, "x", 0)
    newline = nc.convert_single_node(factory, TOK["NEWLINE"], "\n", 1, None)
    assert nc.convert_single_node(factory, sym, None, None, [stmt, newline]) is stmt
    assert newline.fText is None and newline.fContext is None  # handed back
    again = nc.convert_single_node(factory, TOK["NEWLINE"], "\n", 2, None)
    assert again is newline
    three = nc.convert_single_node(factory, sym, None, None, [stmt, nc.new_name_node(factory, "y", 0), again])
    assert three.GetStateName() == "simple_stmt"
    other = nc.convert_single_node(factory, sym, None, None, [nc.new_name_node(factory, "a", 0),
                                                              nc.new_name_node(factory, "b", 0)])
    assert other.GetChildCount() == 2
    with pytest.raises(AttributeError):
        nc.convert_single_node(factory, sym, None, None, [stmt, None])


def test_type_numbers_outside_the_list(factory, states):
    with pytest.raises(IndexError):
        nc.convert_single_node(factory, len(states), "x", 0, None)
    # a negative number is no index from the end
    with pytest.raises(IndexError):
        nc.convert_single_node(factory, -1, "x", 0, None)


def test_assertions_on_children_and_text(factory, g38):
    sym = g38.symbol2number["expr"]
    one = [nc.new_name_node(factory, "x", 0)]

    class S(str):
        pass

    if ASSERTS:
        with pytest.raises(AssertionError):
            nc.convert_single_node(factory, sym, None, None, one)
    else:
        assert nc.convert_single_node(factory, sym, None, None, one).fChildren == one
    with pytest.raises(TypeError):
        nc.convert_single_node(factory, sym, None, None, (1, 2))
    with pytest.raises(TypeError):  # any str passes the assertion, only str itself the check
        nc.convert_single_node(factory, TOK["NAME"], S("x"), 0, None)


def test_failed_text_check_loses_no_node(factory):
    n = nc.new_name_node(factory, "x", 0)
    info = n.fClsInfo
    nl.FinishedWithNode(n)
    with pytest.raises(AssertionError if ASSERTS else TypeError):
        nc.new_node(factory, info, 1, 3, 0, None)
    with pytest.raises(TypeError):
        nc.new_node(factory, info, 1, "x", 0, "not a list")
    assert nc.new_node(factory, info, 1, "again", 0, None) is n


def test_class_callables_and_what_they_return(g38):
    made = []

    def counting(cls):
        def make(info):
            made.append(cls)
            return cls(info)
        return make

    f = nl.CNodeFactory(g38, [counting(nl.CNode), counting(nl.CNameLiteral), lambda info: None, lambda info: 3],
                        None, TOK_NAMES, OPS)
    a = nc.new_name_node(f, "a", 0)
    assert type(a) is nl.CNameLiteral and made == [nl.CNameLiteral]
    nl.FinishedWithNode(a)
    assert nc.new_name_node(f, "b", 0) is a and made == [nl.CNameLiteral]
    with pytest.raises(AttributeError):
        nc.convert_single_node(f, 2, "x", 0, None)
    with pytest.raises(TypeError):
        nc.convert_single_node(f, 3, "x", 0, None)


def test_operator_nodes(factory):
    plus = nc.create_operator_node(factory, "+", 4)
    assert plus.GetStateName() == "PLUS" and plus.fText == "+" and plus.fContext == 4
    # "@=" has no number of its own in the shared numbering (not RARROW's)
    at_equal = nc.create_operator_node(factory, "@=", 0)
    assert at_equal.GetStateName() == "OP" and at_equal.fText == "@="
    assert nc.create_operator_node(factory, "...", 0).GetStateName() == "ELLIPSIS"
    assert nc.create_operator_node(factory, "not an operator", 0) is None
    from conftest import make_grammar
    odd = nl.CNodeFactory(make_grammar("Python-Grammar-3.8"), [nl.CNode] * 5, None, {},
                          {"x": "not a number", "y": 99})
    assert nc.create_operator_node(odd, "x", 0) is None
    with pytest.raises(IndexError):
        nc.create_operator_node(odd, "y", 0)


def raw_chain(levels):
    """A raw tree with `levels` levels below the root: symbols over a NAME,
    each with a NAME before its deeper child."""
    node = (TOK["NAME"], "x", 0, None)
    for _ in range(levels):
        node = (300, None, None, [(TOK["NAME"], "y", 1, None), node])
    return node


def test_recursive_convert_limits(g38, states, capsys):
    wrapped, made = counting(states)
    factory = nl.CNodeFactory(g38, wrapped, KEYWORDS, TOK_NAMES, OPS)
    tree = nc.recursive_convert(factory, raw_chain(100), 0)
    assert len(walk(tree)) == 201 == made[0] and capsys.readouterr().out == ""
    nl.FinishedWithNode(tree)
    assert capsys.readouterr().out == ""
    assert nc.recursive_convert(factory, raw_chain(101), 0) is None
    assert capsys.readouterr().out == "Exceeded max depth in RecursiveConvert()\n"
    # what the abandoned levels had converted (a NAME each) went back to the
    # free lists: converting the 100 levels again creates nothing
    assert made[0] == 201
    tree = nc.recursive_convert(factory, raw_chain(100), 0)
    assert len(walk(tree)) == 201 and made[0] == 201


def test_recursive_convert_refuses_malformed_raw_nodes(factory):
    with pytest.raises(TypeError):
        nc.recursive_convert(factory, None, 0)
    with pytest.raises(ValueError) as info:
        nc.recursive_convert(factory, (1, "x", 0, None, 5), 0)
    assert str(info.value) == "too many values to unpack (expected 4)"
    with pytest.raises(ValueError) as info:
        nc.recursive_convert(factory, (1, "x"), 0)
    assert str(info.value) == "not enough values to unpack (expected 4, got 2)"
    with pytest.raises(TypeError):
        nc.recursive_convert(factory, (300, None, None, (1, 2)), 0)
    with pytest.raises(TypeError):
        nc.recursive_convert(factory, (300, None, None, [(1, "a", 0, None), [1]]), 0)
    with pytest.raises(TypeError):
        nc.recursive_convert(factory, ("1", "x", 0, None), 0)
    leaf = nc.recursive_convert(factory, (1, "name", ("ctx",), None), 0)
    assert leaf.fText == "name" and leaf.fContext == ("ctx",) and leaf.fChildren is None
