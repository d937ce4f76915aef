"""Class objects of the node module and the node model's records: fields and
properties, construction values, the child accessors, the base expression,
comprehension and list-maker nodes, and the tables of native operations as an
importer calls them."""

import gc
import inspect
import pickle

import pytest

from conftest import PY313, walk

pytestmark = pytest.mark.skipif(PY313, reason="the 3.13 variant checks only the lib2to3 refusal")

if not PY313:
    from pysource import nodelore as nl

    import nodeconsumer as nc

NODE_FIELDS = ("fChildren", "fText", "fContext", "fClsInfo", "fNextFree")


def node_classes():
    return [v for v in vars(nl).values() if isinstance(v, type) and issubclass(v, nl.CNode)]


def make(cls, text=None, children=None, info=None):
    """A node filled as the factory fills one (through the consumer's factory)."""
    n = cls(info)
    if text is not None or children is not None:
        factory = FACTORY[0]
        ci = info or nl.CNodeClassInfo(cls, 1, "X")
        n2 = nc.new_node(factory, ci, 1, text, None, children)
        return n2
    return n


FACTORY = []


@pytest.fixture(autouse=True)
def factory(g38):
    if not FACTORY:
        FACTORY.append(nl.CNodeFactory(g38, [nl.CNode] * 3, {}, {}, {}))


def leaf(text, cls=None, info=None):
    info = info or nl.CNodeClassInfo(cls or nl.CNameLiteral, 1, "NAME")
    return nc.new_node(FACTORY[0], info, 1, text, None, None)


def symbol(cls, *children, name="sym"):
    info = nl.CNodeClassInfo(cls, 300, name)
    return nc.new_node(FACTORY[0], info, 300, None, None, list(children))


# --- class objects ------------------------------------------------------------------------

def test_fresh_nodes_of_every_node_class():
    classes = node_classes()
    assert len(classes) == 59
    for cls in classes:
        n = cls.__new__(cls)
        assert [getattr(n, f) for f in NODE_FIELDS] == [None] * 5, cls
        with pytest.raises(AttributeError):
            n.fText = "x"
    info = nl.CNodeClassInfo(nl.CNode, 3, "x")
    n = nl.CNode(info)
    assert n.fClsInfo is info and n.fNextFree is None and n.fChildren is None
    assert nl.CNode(cls_info=None).fClsInfo is None
    with pytest.raises(TypeError):
        nl.CNode("not a class info")
    with pytest.raises(TypeError):
        nl.CNode(info, info)


def test_class_info_construction():
    info = nl.CNodeClassInfo(cls=nl.CNode, nodetype=7, name=None)
    assert not any(hasattr(info, f) for f in ("fCls", "fNodeType", "fName", "fFirstFree"))
    with pytest.raises(TypeError):
        nl.CNodeClassInfo(nl.CNode, "7", None)
    with pytest.raises(OverflowError):
        nl.CNodeClassInfo(nl.CNode, 2 ** 31, None)
    with pytest.raises(TypeError):
        nl.CNodeClassInfo(nl.CNode, 1, 3)
    with pytest.raises(TypeError):
        nl.CNodeClassInfo(nl.CNode, 1)


def test_subclassing_rules():
    for final in (nl.CAtom, nl.CNodeWalker, nl.CPGenAnalyzerImpl, nl.CPower):
        with pytest.raises(TypeError):
            type("Sub", (final,), {})
    for open_ in (nl.CNode, nl.CExpression, nl.CDispatchWalker):
        type("Sub", (open_,), {})


def test_arg_info_setters():
    a = nl.CArgInfo()
    assert (a.name, a.value, a.prefix, a.type_expr) == (None, None, None, None)
    with pytest.raises(TypeError) as info:
        a.prefix = 3
    assert str(info.value) == "Expected str, got int"

    class S(str):
        pass

    with pytest.raises(TypeError) as info:
        a.prefix = S("*")
    assert str(info.value) == "Expected str, got S"
    a.prefix = "*"
    del a.prefix
    assert a.prefix is None
    with pytest.raises(TypeError) as info:
        a.name = "x"
    assert str(info.value) == "Cannot convert str to pysource.nodelore.CNode"
    name = nl.CNameLiteral()
    a.name = name
    a.value = nl.CExpression()
    a.type_expr = None
    assert a.name is name
    with pytest.raises(TypeError):
        a.value = 1
    assert isinstance(a.value, nl.CExpression)
    del a.name
    assert a.name is None


def test_walker_setters():
    w = nl.CNodeWalker.__new__(nl.CNodeWalker)
    assert (w._fToText, w._fIncludeExprText, w._fMaxOperatorExpressionLength, w._fPy3) == (None, False, 0, False)
    with pytest.raises(AttributeError):
        w._fToText = None
    w._fMaxOperatorExpressionLength = 12
    with pytest.raises(OverflowError):
        w._fMaxOperatorExpressionLength = 2 ** 70
    with pytest.raises(TypeError):
        w._fMaxOperatorExpressionLength = "3"
    assert w._fMaxOperatorExpressionLength == 12
    w._fPy3 = [1]
    assert w._fPy3 is True
    w._fPy3 = []
    assert w._fPy3 is False
    with pytest.raises(NotImplementedError) as info:
        del w._fPy3
    assert str(info.value) == "__del__"

    class Bad:
        def __bool__(self):
            raise ValueError("no truth")

    w._fIncludeOperatorExpressions = True
    with pytest.raises(ValueError):
        w._fIncludeOperatorExpressions = Bad()
    assert w._fIncludeOperatorExpressions is True


def test_other_properties():
    f = nl.CNodeFactory.__new__(nl.CNodeFactory)
    assert (f._fOperatorStrToNumber, f._fMaxDepth) == (None, 0)
    assert not hasattr(f, "_fClassInfoList")
    c = nl.CNodeToTextConverter.__new__(nl.CNodeToTextConverter)
    assert (c._fIncludeBracketText, c._fRecursionDepth, c._fMaxDepth) == (False, 0, 0)
    assert nl.CPGenParserImpl.__new__(nl.CPGenParserImpl).fPy3 is False
    assert nl.CAsName().__class__.__doc__ == " Plain data class for imported names "
    assert not hasattr(nl.CAsName(), "module_name")


def test_a_cycle_through_children_and_context_is_collected():
    import weakref

    class Box:
        pass

    box = Box()
    child = nc.new_node(FACTORY[0], nl.CNodeClassInfo(nl.CNameLiteral, 1, "NAME"), 1, "a", box, None)
    parent = symbol(nl.CNode, child, leaf("b"))
    box.parent = parent  # parent -> fChildren -> child -> fContext -> box -> parent
    gone = weakref.ref(box)
    del box, child, parent
    gc.collect()
    assert gone() is None


# --- child accessors ------------------------------------------------------------------------

def test_leaf_accessors():
    a = leaf("a")
    assert a.GetChildCount() == 0 and a._DoesChildTextMatch("a") is False
    for i in (0, 5, -1, -100):
        assert a.GetChild(i) is None and a.GetChildText(i) is None
    assert nc.child_counts(a) == (0, 0, 0)
    assert nc.child_text(a, 3) == (None, None, None)
    with pytest.raises(TypeError):
        nc.child_text(a, -1)


def test_symbol_accessors_and_python_indexing():
    inner = symbol(nl.CNode, leaf("x"), leaf("y"))
    s = symbol(nl.CNode, inner, leaf("b"), leaf("c"))
    assert s.GetChildCount() == 3 and nc.child_counts(s) == (3, 3, 3)
    assert s.GetChild(3) is None and s.GetChild(-1).fText == "c" and s.GetChild(0) is inner
    with pytest.raises(IndexError):
        s.GetChild(-4)
    with pytest.raises(IndexError):
        s.GetChildText(-4)
    assert s.GetChildText(0) is None and s.GetChildText(-2) == "b"
    assert nc.child_text(s, 1) == ("b", "b", "b")
    assert s._DoesChildTextMatch("c") is True and s._DoesChildTextMatch("z") is False
    assert s._DoesChildTextMatch(None) is True  # the symbol child's text is None
    with pytest.raises(TypeError):
        s._DoesChildTextMatch(3)
    with pytest.raises(TypeError):
        s.GetChild("0")
    holes = nc.new_node(FACTORY[0], nl.CNodeClassInfo(nl.CNode, 300, "h"), 300, None, None, [leaf("a"), None])
    assert holes.GetChild(1) is None and holes.GetChildCount() == 2
    with pytest.raises(AttributeError):
        holes.GetChildText(1)
    with pytest.raises(AttributeError):
        holes._DoesChildTextMatch("z")
    assert holes._DoesChildTextMatch("a") is True


def test_state_name_and_repr():
    info = nl.CNodeClassInfo(nl.CNameLiteral, 1, "NAME")
    a = leaf("a", info=info)
    assert a.GetStateName() == "NAME"
    assert repr(a) == "<CNameLiteral at %s: state=NAME, text='a'>" % hex(id(a))
    pseudo = nl.CTypeParameter()
    assert pseudo.GetStateName() == "CTypeParameter"
    assert repr(pseudo) == "<CTypeParameter at %s: state=CTypeParameter, text=None>" % hex(id(pseudo))
    nl.FinishedWithNode(a)
    assert repr(a) == "<CNameLiteral at %s: state=NAME, text=None>" % hex(id(a))

    class Named(nl.CNode):
        def GetStateName(self):
            return 42

    assert repr(Named()).endswith(": state=42, text=None>")


def test_overrides_reach_native_callers_and_results_are_checked():
    class Three(nl.CNode):
        def GetChildCount(self):
            return 3

    class Wrong(nl.CExpression):
        def GetSubExprCount(self):
            return "many"

        def GetSubExpr(self, i):
            return nl.CNameLiteral()

    assert nc.child_counts(Three()) == (3, 0, 0)  # the inline count never looks for overrides
    assert nl.CNode.GetChildCount(Three()) == 0  # the Python-visible method runs the class's own code
    with pytest.raises(TypeError):
        nc.sub_expr(Wrong(), 0)

    class Good(nl.CExpression):
        def GetSubExprCount(self):
            return 1

        def GetSubExpr(self, i):
            return NAME

    NAME = nl.CNameLiteral()
    assert nc.sub_expr(Good(), 0) == (1, NAME)
    assert nc.sub_expr(nl.CExpression(), 0) == (0, None)

    class BadSub(nl.CExpression):
        def GetSubExpr(self, i):
            return nl.CStmt()

    with pytest.raises(TypeError):
        nc.sub_expr(BadSub(), 0)


def test_base_expression_defaults():
    for cls in (nl.CExpression, nl.CIfElseExpression, nl.CNameLiteral, nl.CKeywordLiteral):
        n = cls()
        assert n.GetSubExprCount() == 0
        assert [n.GetSubExpr(i) for i in (0, -1, 7)] == [None] * 3


def test_find_last_node():
    assert nl._FindLastNode(None) is None
    a = leaf("a")
    assert nl._FindLastNode(a) is a
    c = leaf("c")
    tree = symbol(nl.CNode, leaf("a"), symbol(nl.CNode, leaf("b"), c))
    assert nl._FindLastNode(tree) is c
    holes = nc.new_node(FACTORY[0], nl.CNodeClassInfo(nl.CNode, 300, "h"), 300, None, None, [leaf("a"), None])
    assert nl._FindLastNode(holes) is holes
    with pytest.raises(TypeError):
        nl._FindLastNode("x")


def test_find_last_node_carries_its_annotation():
    f = nl._FindLastNode
    assert f.__annotations__ == {"node": "typing.Optional[CNode]"}
    assert str(inspect.signature(f)) == "(node: 'typing.Optional[CNode]')"
    assert (f.__name__, f.__qualname__, f.__module__, f.__text_signature__) == (
        "_FindLastNode", "_FindLastNode", "pysource.nodelore", "(node)")
    assert f.__doc__ == (" Returns the last node that's a descendant of given node. The\n"
                         "    given node is returned if node has no children. ")
    a = leaf("a")
    assert f(node=a) is a and pickle.loads(pickle.dumps(f)) is f
    for call, text in [(lambda: f(), "_FindLastNode() takes exactly 1 positional argument (0 given)"),
                       (lambda: f(a, a), "_FindLastNode() takes exactly 1 positional argument (2 given)"),
                       (lambda: f(nod=a), "_FindLastNode() got an unexpected keyword argument 'nod'")]:
        with pytest.raises(TypeError) as e:
            call()
        assert str(e.value) == text


@pytest.mark.parametrize("length", [1, 2, 3, 5])
def test_find_last_node_of_a_tree_that_holds_itself(length):
    nodes = [symbol(nl.CNode, leaf("a")) for _ in range(length)]
    for parent, child in zip(nodes, nodes[1:] + nodes[:1]):
        parent.fChildren.append(child)
    with pytest.raises(ValueError):
        nl._FindLastNode(nodes[0])
    for n in nodes:
        n.fChildren.clear()  # no cycle left behind


# --- real trees -------------------------------------------------------------------------------

def first(tree, cls):
    return next(n for n in walk(tree) if type(n) is cls)


def test_conditional_expression_and_comprehensions(drive38):
    tree = drive38.parse("v = x if y else z\n")
    cond = first(tree, nl.CIfElseExpression)
    assert [cond.GetChildText(i) for i in range(5)] == ["x", "if", "y", "else", "z"]
    assert cond.GetSubExprCount() == 0
    drive38.discard(tree)
    tree = drive38.parse("[x for x in y]\n(a for a in b if c)\n")
    plain, tailed = [n for n in walk(tree) if type(n) is nl.CCompForNode][:2]
    assert plain.IsAsync() is False and plain.GetTargetNode().fText == "x" and plain.GetInNode().fText == "y"
    assert plain.GetCompIterNode() is None
    assert tailed.GetCompIterNode() is tailed.fChildren[4]
    drive38.discard(tree)


def test_async_comprehension_forms():
    kw = lambda t: leaf(t, cls=nl.CKeywordLiteral)
    six = symbol(nl.CCompForNode, kw("async"), kw("for"), leaf("x"), kw("in"), leaf("y"), symbol(nl.CNode, leaf("i"),
                                                                                                  leaf("c")))
    assert six.IsAsync() is True and six.GetTargetNode().fText == "x" and six.GetInNode().fText == "y"
    assert six.GetCompIterNode() is six.fChildren[5]
    five = symbol(nl.CCompForNode, kw("async"), kw("for"), leaf("x"), kw("in"), leaf("y"))
    assert five.GetCompIterNode() is None
    inner = symbol(nl.CCompForNode, kw("for"), leaf("p"), kw("in"), leaf("q"), leaf("tail"))
    wrapper = symbol(nl.CCompForNode, kw("async"), inner)
    assert wrapper.GetTargetNode().fText == "p" and wrapper.GetInNode().fText == "q"
    assert wrapper.GetCompIterNode().fText == "tail"
    loop = nl.CCompForNode()
    nc.set_children(loop, [kw("async"), loop])  # only by hand: a clause that wraps itself
    with pytest.raises(RecursionError):
        loop.GetTargetNode()
    with pytest.raises(RecursionError):
        loop.GetCompIterNode()
    nc.set_children(loop, None)
    odd = symbol(nl.CCompForNode, symbol(nl.CNode, leaf("a"), leaf("b")), leaf("x"))
    assert odd.IsAsync() is False
    with pytest.raises(IndexError):
        odd.GetInNode()
    with pytest.raises(TypeError):
        nl.CCompForNode().GetTargetNode()
    assert nl.CCompForNode().IsAsync() is False


def test_list_maker_of_the_27_grammar(g27):
    from conftest import Driver
    d = Driver(g27)
    tree = d.parse("[a, b, c]\n[a, b,]\n[a,]\n[x for x in y]\n")
    makers = [n for n in walk(tree) if type(n) is nl.CListmakerNode]
    assert [m.GetSubExprCount() for m in makers] == [3, 2, 1, 0]
    assert [makers[0].GetSubExpr(i).fText for i in range(3)] == ["a", "b", "c"]
    assert makers[0].GetSubExpr(3) is None and makers[0].GetSubExpr(i=1).fText == "b"
    # Positions past what an index holds are past the children; far before them, as list indexing says.
    assert makers[0].GetSubExpr(2**62) is None and makers[0].GetSubExpr(2**80) is None
    with pytest.raises(IndexError):
        makers[0].GetSubExpr(-2**80)
    with pytest.raises(TypeError):  # index -2: the "," token, no expression
        makers[0].GetSubExpr(-1)
    assert makers[3].GetSubExpr(0) is None
    with pytest.raises(TypeError):
        makers[0].GetSubExpr("a")
    with pytest.raises(TypeError):
        makers[0].GetSubExpr(0.5)
    assert not isinstance(makers[0], nl.CExpression)
    d.discard(tree)
    with pytest.raises(TypeError):
        nl.CListmakerNode().GetSubExprCount()
