"""Names, imports and simple statements: the record table of lines, the
name contexts, the dotted names, lambda and comprehension targets, and the
failure modes of the Python entry points."""

import pytest

from conftest import (L, PlainExprStmt, S, T, arg_records, build, empty_line, nl,
                      records, traceback_names, walk)

# (line, records of the type equivalents, records of the argument equivalents)
TABLE = [
    ("import a", [("a", "Set"), ("a", "Import a")], []),
    ("import a.b.c", [("a", "Set"), ("a", "Import a")], []),
    ("import a.b.c as d", [("d", "Set"), ("d", "Import a.b.c"), ("d", "ImportAsName d")], []),
    ("import a as b, c.d", [("b", "Set"), ("b", "Import a"), ("b", "ImportAsName b"), ("c", "Set"),
                            ("c", "Import c")], []),
    ("from m import x", [("x", "Set"), ("x", "FromImport m x")], []),
    ("from m.n import x as y", [("y", "Set"), ("y", "FromImport m.n x"), ("y", "ImportAsName y")], []),
    ("from . import x", [("x", "Set"), ("x", "FromImport . x")], []),
    ("from ..p import (x, y)", [("x", "Set"), ("x", "FromImport ..p x"), ("y", "Set"), ("y", "FromImport ..p y")],
     []),
    ("from m import *", [("*", "FromImport m *")], []),
    ("from .. import *", [("*", "FromImport .. *")], []),
    ("global a, b", [("a", "Global"), ("b", "Global")], []),
    ("nonlocal a", [("a", "Nonlocal")], []),
    ("def f(a, b: T) -> R: pass", [("f", "Set"), ("T", "Get"), ("R", "Get")], [("a", "Set"), ("b", "Set")]),
    ("def g(): return", [("g", "Set")], []),
    ("[e for v in s]", [("v", "WithinExpr 3"), ("e", "Get"), ("s", "Get")], []),
    ("[v for v in s if v]", [("v", "WithinExpr 3"), ("v", "Get"), ("s", "Get")], []),
    ("{k: v for k, v in d}", [("k", "WithinExpr 5"), ("v", "WithinExpr 7"), ("k", "Get"), ("v", "Get"),
                              ("d", "Get")], []),
    ("(e for (a, b) in s for c in a)", [("a", "WithinExpr 4"), ("b", "WithinExpr 6"), ("c", "WithinExpr 11"),
                                        ("e", "Get"), ("s", "Get"), ("a", "Get")], []),
    ("lambda p=d: e", [("p", "WithinExpr 1"), ("d", "Get"), ("e", "Get")], []),
    ("lambda p, *q, r=d, **s: p", [("p", "WithinExpr 1"), ("q", "WithinExpr 4"), ("r", "WithinExpr 6"),
                                   ("s", "WithinExpr 11"), ("d", "Get"), ("p", "Get")], []),
    ("lambda: None", [], []),
    ("None, True, False", [], []),
]


@pytest.mark.parametrize("line,expected,expected_args", TABLE)
def test_records(walker, p38, line, expected, expected_args):
    node, logical = p38.line(line)
    walker.Walk(node, logical)
    assert records(logical) == expected
    assert [(n, i) for n, i in arg_records(logical)] == expected_args


PY2_TABLE = [
    ("lambda (a, b), c: a", [("a", "WithinExpr 2"), ("b", "WithinExpr 4"), ("c", "WithinExpr 7"), ("a", "Get")]),
    ("[e for v in s]", [("v", "WithinExpr 3"), ("e", "Get"), ("s", "Get")]),
    ("import a.b as c", [("c", "Set"), ("c", "Import a.b"), ("c", "ImportAsName c")]),
]


@pytest.mark.parametrize("line,expected", PY2_TABLE)
def test_records_python2(p27, line, expected):
    walker = nl.CNodeWalker((2, 7))
    assert walk(walker, p27, line) == expected


def test_with_items(walker, p38):
    assert walk(walker, p38, "with a as b: pass") == [("b", "Set"), ("b", "= a"), ("a", "Get")]
    # an item without "as" binds nothing, and its expression is still read
    assert walk(walker, p38, "with a, b as (c): pass") == [("c", "Set"), ("c", "= b"), ("a", "Get"), ("b", "Get")]
    assert walk(walker, p38, "with a: pass") == [("a", "Get")]


def test_dotted_names_in_their_contexts(walker, p38):
    # read: every leading part and the whole
    assert walk(walker, p38, "a.b.c") == [("a", "Get"), ("a.b", "Get"), ("a.b.c", "Get")]
    # comprehension target a.b: the leading part is read, the target gets its within record
    assert walk(walker, p38, "[1 for a.b in s]") == [("a.b", "WithinExpr 5"), ("a", "Get"), ("s", "Get")]


def test_decorator_dotted_name(walker, p38):
    assert walk(walker, p38, "@a.b.c") == [("a", "Get"), ("a.b", "Get"), ("a.b.c", "Get")]


def test_visit_dotted_name_directly(walker):
    dotted = build(S(nl.CDottedName, L("a"), T("."), L("b"), T("."), L("c")))
    logical = empty_line()

    class Host(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            walker._VisitDottedName(dotted)
            return None

    walker.Walk(build(S(Host)), logical)
    assert records(logical) == [("a", "Get"), ("a.b", "Get"), ("a.b.c", "Get")]


def test_name_literal_in_each_context(walker):
    name = build(L("n", ctx=7))
    logical = empty_line()
    calls = []

    class Host(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            walker._VisitNameLiteral(name, None, None, -1)            # read
            walker._VisitStoreContextNode(name)                       # plain store: nothing
            walker._VisitStoreContextNode(name, within_sub_expr=True)  # within-expression record
            walker._VisitNameLiteral(build(L("None")), None, None, -1)
            trailers = []
            walker._VisitNameLiteral(name, name, trailers, -1)         # no trailer follows
            with pytest.raises(IndexError):
                walker._VisitNameLiteral(name, name, trailers, 0)      # past the trailers
            calls.append(walker._VisitLoadContextNode(name))
            return None

    walker.Walk(build(S(Host)), logical)
    assert calls == [None]
    assert records(logical) == [("n", "WithinExpr 7"), ("n", "Get")]


class FailingTarget(nl.CCompForNode):
    """A comprehension clause whose in-node fails inside its store visit."""

    def GetTargetNode(self):
        return build(S(BadChildren, L("t")))

    def GetInNode(self):
        return None

    def GetCompIterNode(self):
        return None


class BadChildren(nl.CExprStmt):
    def GetAnnotatedAssignNode(self):
        raise KeyError("inner")


def test_flags_restored_after_a_failing_store_visit(walker):
    seen = []

    class Probe(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            with pytest.raises(KeyError):
                walker._VisitCompForNode(build(S(FailingTarget)))
            # still in the load context: a name is read
            walker._VisitNameLiteral(build(L("after")), None, None, -1)
            seen.append(True)
            return None

    logical = empty_line()
    walker.Walk(build(S(Probe)), logical)
    assert seen and records(logical) == [("after", "Get")]


def test_lambda_arg_lists(walker):
    with pytest.raises(TypeError) as e:
        walker._ProcessLambdaDefiningArgList(None)
    assert str(e.value) == "'NoneType' object is not iterable"

    class Sub(list):
        pass

    with pytest.raises(TypeError) as e:
        walker._ProcessLambdaDefiningArgList([Sub()])
    assert str(e.value) == "Expected list, got Sub"
    assert "pysource.nodelore.CNodeWalker._ProcessLambdaDefiningArgList" in traceback_names(e)
    with pytest.raises(AssertionError if __debug__ else TypeError):
        walker._ProcessLambdaDefiningArgList([3])
    # a list that holds itself ends in a RecursionError, not a crash
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        walker._ProcessLambdaDefiningArgList(loop)


def test_global_name_list_of_none(walker):
    class NoNames(nl.CGlobalStmt):
        def GetUtf8NameList(self):
            return None

    with pytest.raises(TypeError) as e:
        walker.Walk(build(S(NoNames)), empty_line())
    assert str(e.value) == "'NoneType' object is not iterable"
    assert "pysource.nodelore.CNodeWalker._VisitGlobalStmt" in traceback_names(e)


def test_def_without_parameters_node(walker):
    logical = empty_line()
    node = build(S(nl.CFuncdefStmt, T("def"), L("f")))
    node.fChildren.append(None)
    walker.Walk(node, logical)
    assert records(logical) == [("f", "Set")]
