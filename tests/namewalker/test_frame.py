"""The name walker's frame: construction and properties, Walk's guard,
limits and reset, the node dispatch, the loaded names and the recording
primitives, and the Python entry points' argument checks."""

import pytest

from conftest import (ASSERTS, L, PlainExprStmt, S, T, build, empty_line, new_walker, nl, records, si, traceback_names,
                      walk)


def test_construction_and_properties(walker):
    assert walker._fPy3 is True and new_walker((2, 7))._fPy3 is False and new_walker((3, 0))._fPy3 is True
    assert walker._fIncludeExprText is True and walker._fIncludeOperatorExpressions is True
    assert walker._fMaxOperatorExpressionLength == 120
    conv = walker._fToText
    assert type(conv) is nl.CNodeToTextConverter
    assert (conv._fIncludeBracketText, conv._fIncludeStringContents, conv._fIncludeArgText) == (True, True, True)
    walker._fIncludeExprText = 0
    assert walker._fIncludeExprText is False and walker._fToText is conv
    with pytest.raises(AttributeError):
        walker._fToText = None
    with pytest.raises(TypeError) as e:
        nl.CNodeWalker()
    assert str(e.value) == "__init__() takes exactly 1 positional argument (0 given)"
    with pytest.raises(TypeError):
        nl.CNodeWalker("3.12")  # str >= tuple
    with pytest.raises(TypeError):
        type("W", (nl.CNodeWalker,), {})
    assert nl.CNodeWalker._VisitNode.__doc__ == (" Visit the node and all children.  Dispatches to a _Visit* method\n"
                                                 "        based on node type ")
    assert nl.CNodeWalker._ProcessNamesFound.__doc__ == " Convert info in _fLoadedNames into equivs "


def test_operations_in_table_order():
    names = [k for k, v in vars(nl.CNodeWalker).items() if callable(v) and not k.startswith("__")]
    assert names[:5] == ["Walk", "_ProcessNamesFound", "_VisitChildren", "_RaiseIfNotInstance", "_VisitNode"]
    assert names[-4:] == ["_AddNameDefined", "_AddArgNameDefined", "_AddTypeEquiv", "_AddArgInfoBytes"]
    assert len(names) == 55


def test_typed_arguments(walker, p38):
    node, logical = p38.line("x")
    with pytest.raises(TypeError) as e:
        walker.Walk(logical, logical)
    assert str(e.value) == ("Argument 'node' has incorrect type (expected pysource.nodelore.CNode, "
                            "got pysource.logicalline.CLogicalLine)")
    assert "pysource.nodelore.CNodeWalker.Walk" in traceback_names(e)
    with pytest.raises(TypeError) as e:
        walker.Walk(node, node)
    assert "Argument 'logical' has incorrect type" in str(e.value)
    with pytest.raises(TypeError):
        walker.Walk(node)
    with pytest.raises(TypeError) as e:
        walker._VisitNameLiteral(nl.CExpression(), None, None, -1)
    assert "Argument 'node' has incorrect type (expected pysource.nodelore.CNameLiteral" in str(e.value)
    with pytest.raises(TypeError):
        walker._VisitNameLiteral(build(L("a")), None, None)  # all four are required
    with pytest.raises(TypeError) as e:
        walker._ProcessTargets(node, None, "[0]")
    assert "Argument 'extra_trailer' has incorrect type" in str(e.value)
    assert not records(logical)


def test_walk_of_none_changes_nothing(walker, p38):
    logical = empty_line()
    assert walker.Walk(None, logical) is None and walker.Walk(None, None) is None
    node, logical = p38.line("y")
    walker.Walk(node, logical)
    assert records(logical) == [("y", "Get")]


def test_get_records_come_last_once_each(walker, p38):
    assert walk(walker, p38, "a; b; a; a") == [("a", "Get"), ("b", "Get")]
    assert walk(walker, p38, "None, True, False, x") == [("x", "Get")]
    assert walk(walker, p38, "b; global a; b") == [("a", "Global"), ("b", "Get")]


class NotingImport(nl.CImportNamesStmt):
    """An import whose accessor notes a name, and visits what it is given."""
    visit = None

    def GetAsNameList(self):
        NotingImport.walker._ProcessLoadName("noted")
        if NotingImport.visit is not None:
            NotingImport.walker._VisitNode(NotingImport.visit)
        return []


@pytest.mark.parametrize("deep", [False, True])
def test_import_lines_record_no_get(walker, capsys, deep):
    NotingImport.walker = walker
    NotingImport.visit = chain(41) if deep else None
    logical = empty_line()
    walker.Walk(build(S(NotingImport, T("import"))), logical)
    assert records(logical) == []
    out = capsys.readouterr().out
    assert out.startswith("RuntimeError raised in CNodeWalker.Walk: ") == deep
    NotingImport.visit = None


def test_walker_is_idle_after_each_walk(walker, p38):
    node, logical = p38.line("a")
    walker.Walk(node, logical)
    # recording outside a walk: the line is gone
    with pytest.raises(AttributeError) as e:
        walker._AddTypeEquiv("n", b"i")
    assert str(e.value) == "'NoneType' object has no attribute 'AppendTypeEquiv'"
    assert "pysource.nodelore.CNodeWalker._AddTypeEquiv" in traceback_names(e)
    with pytest.raises(AttributeError) as e:
        walker._AddArgNameDefined("n")
    assert str(e.value) == "'NoneType' object has no attribute 'AppendArgTypeEquiv'"
    # a walk given no line fails at its first record, and is over afterwards
    node, _ = p38.line("import m")
    with pytest.raises(AttributeError):
        walker.Walk(node, None)
    node, logical = p38.line("b")
    walker.Walk(node, logical)
    assert records(logical) == [("b", "Get")]


def flat(count):
    """A node with `count` leaf children: 1 + count visits."""
    return build(S(nl.CNode, *[L("n%d" % (i % 3)) for i in range(count)]))


def chain(depth):
    """`depth` nested visits, the innermost a name; the root reads "top" first."""
    tree = L("deep")
    for _ in range(depth - 2):
        tree = S(nl.CNode, tree)
    return build(S(nl.CNode, L("top"), tree))


@pytest.mark.parametrize("make,ok,over,text", [
    (flat, 9999, 10000, "Maximum number of calls to _VisitNode exceeded"),
    (chain, 40, 41, "Maximum recurse count in _VisitNode exceeded"),
])
def test_limits(walker, capsys, make, ok, over, text):
    logical = empty_line()
    walker.Walk(make(ok), logical)
    assert capsys.readouterr().out == ""
    passed = records(logical)
    assert passed and all(info == "Get" for _, info in passed)
    logical = empty_line()
    assert walker.Walk(make(over), logical) is None
    out = capsys.readouterr().out
    assert out == "RuntimeError raised in CNodeWalker.Walk: RuntimeError(%r)\n" % text
    # the names read before the limit are still recorded
    assert records(logical) and all(info == "Get" for _, info in records(logical))
    # and the walker is usable at once
    logical = empty_line()
    walker.Walk(build(L("z")), logical)
    assert records(logical) == [("z", "Get")]


def test_other_failures_propagate_after_the_reset(walker):
    bad = build(S(nl.CNode, L("a"), L("b")))
    bad.fChildren.append("not a node")
    logical = empty_line()
    with pytest.raises(TypeError) as e:
        walker.Walk(bad, logical)
    assert str(e.value) == "Cannot convert str to pysource.nodelore.CNode"
    assert "pysource.nodelore.CNodeWalker._VisitChildren" in traceback_names(e)
    assert records(logical) == []  # no get records for a failed walk
    logical = empty_line()
    walker.Walk(build(L("c")), logical)
    assert records(logical) == [("c", "Get")]


def test_none_child_falls_through_to_children(walker):
    tree = build(S(nl.CNode, L("a")))
    tree.fChildren.append(None)
    with pytest.raises(AttributeError) as e:
        walker.Walk(tree, empty_line())
    assert str(e.value) == "'NoneType' object has no attribute 'fChildren'"


class NestedWalk(nl.CExprStmt):
    """An expression statement whose accessor starts a walk of its own."""
    inner = None

    def GetAnnotatedAssignNode(self):
        NestedWalk.inner(self)
        return None


@pytest.mark.parametrize("outer_line", [True, False])
def test_nested_walk_is_refused(walker, outer_line):
    seen = []

    def inner(stmt):
        with pytest.raises(ValueError) as e:
            walker.Walk(build(L("q")), None)
        seen.append(str(e.value))
        with pytest.raises(ValueError):
            walker.Walk(build(L("q")), empty_line())

    NestedWalk.inner = staticmethod(inner)
    tree = build(S(nl.CNode, L("a"), S(NestedWalk, L("b")), L("c")))
    logical = empty_line()
    if outer_line:
        walker.Walk(tree, logical)
        # the running walk kept its names: all three are recorded
        assert records(logical) == [("a", "Get"), ("b", "Get"), ("c", "Get")]
    else:
        with pytest.raises(AttributeError):  # its first get record has no line to go to
            walker.Walk(tree, None)
    assert seen == ["Only one logical may be walked at a time"]


def test_dispatch_by_isinstance(walker):
    class MyGlobal(nl.CGlobalStmt):
        def GetUtf8NameList(self):
            return [b"g"]

    logical = empty_line()
    walker.Walk(build(S(nl.CNode, S(MyGlobal, T("global"), L("zz")), L("x"))), logical)
    assert records(logical) == [("g", "Global"), ("x", "Get")]


def test_raise_if_not_instance(walker, p38):
    node, _ = p38.line("for x in s: pass")
    assert walker._RaiseIfNotInstance(node, nl.CForStmt) is None
    assert walker._RaiseIfNotInstance(node, (nl.CExprStmt, nl.CStmt)) is None
    with pytest.raises(ValueError) as e:
        walker._RaiseIfNotInstance(node, nl.CExprStmt)
    assert str(e.value) == "Node is not a {}: {}".format(repr(nl.CExprStmt), repr(node))
    assert "pysource.nodelore.CNodeWalker._RaiseIfNotInstance" in traceback_names(e)
    with pytest.raises(TypeError):
        walker._RaiseIfNotInstance(node, 3)


def test_loaded_names_and_primitives(walker):
    walker._ProcessLoadName("a")
    walker._ProcessLoadName("b")
    walker._ProcessLoadName("a")
    with pytest.raises(TypeError):
        walker._ProcessLoadName([])
    logical = empty_line()
    # inside a walk the names noted so far are part of its get records
    walker.Walk(build(L("c")), logical)
    assert records(logical) == [("a", "Get"), ("b", "Get"), ("c", "Get")]
    logical = empty_line()
    walker.Walk(build(L("d")), logical)
    assert records(logical) == [("d", "Get")]


def test_record_conversion(walker):
    class Recorder(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            walker._AddTypeEquiv("é", b":s")
            walker._AddArgInfoBytes(b"arg", "info")
            walker._AddNameDefined("n")
            walker._AddArgNameDefined("p")
            with pytest.raises(TypeError):
                walker._AddTypeEquiv(3, b"x")
            return None

    logical = empty_line()
    walker.Walk(build(S(Recorder, L("v"))), logical)
    assert logical.fTypeEquivs == [("é".encode(), b":s"), (b"n", si.kSetPrefix), (b"v", si.kGetPrefix)]
    assert logical.fArgTypeEquivs == [(b"arg", b"info"), (b"p", si.kSetPrefix)]


def test_names_found_assertion(walker):
    class NoneName(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            walker._ProcessLoadName(None)
            return None

    logical = empty_line()
    if ASSERTS:
        with pytest.raises(AssertionError):
            walker.Walk(build(S(NoneName)), logical)
    else:
        with pytest.raises(TypeError):
            walker.Walk(build(S(NoneName)), logical)


def test_walker_initialized_again_while_its_converter_joins(walker, p38, monkeypatch):
    # A replaced JoinTokens that initializes the walker again mid-walk drops
    # the converter in use: the walk must keep it alive until the call returns.
    join = si.JoinTokens
    calls = []

    def reinit_then_join(parts):
        calls.append(parts)
        walker.__init__((3, 12))
        return join(parts)

    monkeypatch.setattr(si, "JoinTokens", reinit_then_join)
    node, logical = p38.line("f(a.b.c, d.e)\n")
    try:
        walker.Walk(node, logical)
    except (AttributeError, RuntimeError):
        pass  # what the walk does once its state is reset is the walker's own affair
    assert calls
