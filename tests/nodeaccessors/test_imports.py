"""Import statements: names, aliases, from-strings and star imports of parsed
lines of both grammars, the module functions on hand-built trees, and the
Python-only methods found by Python lookup."""

import pytest

from conftest import L, S, T, build, nc, nl, traceback_names

BASE_SLOTS = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
              "_DoesChildTextMatch"]


def names(records):
    return [nc.as_name_fields(r) for r in records]


def test_methods_are_python_only():
    assert nc.slots(nl.CImportNamesStmt) == BASE_SLOTS == nc.slots(nl.CFromImportStmt)
    own = [k for k, v in vars(nl.CFromImportStmt).items() if callable(v) and not k.startswith("__")]
    assert own == ["GetFromString", "GetImportStar", "GetAsNameList", "_GetImportIndex"]
    assert [k for k, v in vars(nl.CImportNamesStmt).items() if callable(v) and not k.startswith("__")] == [
        "GetAsNameList"]
    assert nl.CFromImportStmt.GetFromString.__qualname__ == "CFromImportStmt.GetFromString"


IMPORTS = [
    ("import os", [("os", None)]),
    ("import os.path as osp, sys", [("os.path", "osp"), ("sys", None)]),
    ("import a as b", [("a", "b")]),
    ("import a.b.c", [("a.b.c", None)]),
    ("import a, b,c", [("a", None), ("b", None), ("c", None)]),
]


@pytest.mark.parametrize("line,expected", IMPORTS)
def test_import_lines(p38, p27, line, expected):
    for p in (p38, p27):
        node = p.stmt(line)
        assert type(node) is nl.CImportNamesStmt
        assert names(node.GetAsNameList()) == expected


FROM_IMPORTS = [
    ("from . import x", ".", False, [("x", None)]),
    ("from ..pkg.mod import (a as b, d,)", "..pkg.mod", False, [("a", "b"), ("d", None)]),
    ("from x import *", "x", True, [("*", None)]),
    ("from x import y", "x", False, [("y", None)]),
    ("from .mod import a, b as c", ".mod", False, [("a", None), ("b", "c")]),
    ("from a.b import (c)", "a.b", False, [("c", None)]),
    ("from .. import *", "..", True, [("*", None)]),
]


@pytest.mark.parametrize("line,from_string,star,expected", FROM_IMPORTS)
def test_from_lines(p38, p27, line, from_string, star, expected):
    for p in (p38, p27):
        node = p.stmt(line)
        assert type(node) is nl.CFromImportStmt
        assert node.GetFromString() == from_string
        assert node.GetImportStar() is star
        assert names(node.GetAsNameList()) == expected
        assert node._GetImportIndex() == node.fChildren.index(
            next(c for c in node.fChildren if c.fText == "import"))


def test_ellipsis_token_of_the_38_grammar(p38):
    node = p38.stmt("from ... import y")
    assert node.fChildren[1].fText == "..."
    assert node.GetFromString() == "..."
    node = p38.stmt("from ....a import y")
    assert node.GetFromString() == "....a"


class NoImportKeyword(nl.CFromImportStmt):
    def _GetImportIndex(self):
        return 2


def test_methods_use_python_lookup():
    tree = S(NoImportKeyword, T("from"), L("a"), L("b"), S(nl.CNode, L("c"), T(","), L("d")))
    node = build(tree)
    assert node.GetFromString() == "a"
    assert names(node.GetAsNameList()) == [("c", None), ("d", None)]
    assert nl.CFromImportStmt._GetImportIndex(node) == -1


def test_from_without_import_keyword():
    node = build(S(nl.CFromImportStmt, T("from"), L("x")))
    assert node._GetImportIndex() == -1
    assert node.GetFromString() is None
    assert names(node.GetAsNameList()) == [("from", None)]  # the child at position 0
    assert node.GetImportStar() is False


@pytest.mark.parametrize("tree,method,error,text", [
    ((nl.CImportNamesStmt, None, None, None), "GetAsNameList", TypeError, "'NoneType' object is not subscriptable"),
    (S(nl.CImportNamesStmt, T("import")), "GetAsNameList", IndexError, "list index out of range"),
    (S(nl.CImportNamesStmt, T("import"), None), "GetAsNameList", AttributeError,
     "'NoneType' object has no attribute 'GetChildCount'"),
    (S(nl.CImportNamesStmt, T("import"), 3), "GetAsNameList", TypeError,
     "Cannot convert int to pysource.nodelore.CNode"),
    (S(nl.CFromImportStmt, T("from"), L("x"), T("import")), "GetAsNameList", IndexError, "list index out of range"),
    (S(nl.CFromImportStmt, T("from"), L("x"), T("import"), None), "GetAsNameList", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    (S(nl.CFromImportStmt, T("from"), L("x"), T("import"), T("("), None), "GetAsNameList", AttributeError,
     "'NoneType' object has no attribute 'GetChildCount'"),
    (S(nl.CFromImportStmt, T("from"), None, T("import"), L("y")), "GetFromString", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    (S(nl.CFromImportStmt, T("from"), L("x"), T("import"), None), "GetImportStar", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    (S(nl.CFromImportStmt, None, T("import")), "_GetImportIndex", AttributeError,
     "'NoneType' object has no attribute 'fText'"),
    ((nl.CFromImportStmt, None, None, None), "GetFromString", None, None),
])
def test_import_failures(tree, method, error, text):
    node = build(tree)
    if error is None:
        assert getattr(node, method)() is None
        return
    with pytest.raises(error) as e:
        getattr(node, method)()
    assert str(e.value) == text


def test_text_for_import_name():
    f = nl._TextForImportName
    assert f([]) == "" and f(()) == ""
    assert f([build((nl.CNode, None, None, None))]) == ""
    dotted = build(S(nl.CDottedName, L("a"), T("."), L("b")))
    assert f([T_("."), dotted]) == ".a.b"
    assert f(iter([dotted, dotted])) == "a.ba.b"
    assert f(n for n in [dotted]) == "a.b"
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fText'"):
        f([dotted, None])
    with pytest.raises(TypeError, match="Cannot convert str to pysource.nodelore.CNode"):
        f(["a"])
    with pytest.raises(TypeError):
        f(None)
    with pytest.raises(AttributeError):
        f([build(S(nl.CNode, L("a"), None))])


def T_(text):
    return build(T(text))


def test_text_for_import_name_is_iterative(g38):
    factory = nl.CNodeFactory(g38, [nl.CNode] * 3, {}, {}, {})
    info = nl.CNodeClassInfo(nl.CNode, 300, "x")
    node = nc.new_node(factory, info, 1, "z", None, None)
    for _ in range(200000):
        node = nc.new_node(factory, info, 300, None, None, [node])
    assert nl._TextForImportName([node]) == "z"
    assert nl.GetTokenEndIndex(nc.new_node(factory, info, 300, None, None, [nc.new_node(
        factory, info, 1, "y", 41, None)])) == 42
    # A node among its own descendants (only a hand-made tree can be so).
    children = []
    loop = nc.new_node(factory, info, 300, None, None, children)
    children.append(loop)
    with pytest.raises(RecursionError):
        nl._TextForImportName([loop])
    with pytest.raises(RecursionError):
        nl.GetTokenEndIndex(loop)
    children.clear()


def test_single_module_name_as():
    f = nl._ProcessSingleModuleNameAs
    aliased = build(S(nl.CNode, S(nl.CDottedName, L("a"), T("."), L("b")), T("as"), L("c")))
    assert nc.as_name_fields(f(aliased)) == ("a.b", "c")
    plain = build(S(nl.CNode, L("x"), T("is"), L("c")))
    assert nc.as_name_fields(f(plain)) == ("xisc", None)
    assert nc.as_name_fields(f(build(L("m")))) == ("m", None)
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'GetChildCount'"):
        f(None)
    with pytest.raises(TypeError, match=r"Argument 'node' has incorrect type \(expected pysource.nodelore.CNode, "
                                        r"got str\)"):
        f("x")
    rec = nl.CAsName()
    assert nc.as_name_fields(rec) == (None, None)
    with pytest.raises(TypeError):
        nl.CAsName(1)
    with pytest.raises(TypeError):
        nl.CAsName(x=1)


def test_as_names_list():
    f = nl._ProcessAsNamesList
    listed = build(S(nl.CNode, L("a"), T(","), S(nl.CNode, L("b"), T("as"), L("c")), T(",")))
    assert names(f(listed)) == [("a", None), ("b", "c")]
    assert names(f(build(L("a")))) == [("a", None)]
    assert names(f(build(S(nl.CNode, L("a"), T("as"), L("b"))))) == [("a", "b")]
    with pytest.raises(AttributeError):
        f(build(S(nl.CNode, L("a"), T(","), None)))
    with pytest.raises(AttributeError):
        f(build(S(nl.CNode, L("a"), None)))


def test_matching_child_token():
    f = nl._GetMatchingChildToken
    node = build(S(nl.CNode, L("a"), T("x"), (nl.CNode, None, None, None), T("x")))
    assert f(node, "x") == 1 and f(node, "a") == 0 and f(node, "q") == -1
    assert f(node, None) == 2
    assert f(build(L("x")), "x") == -1
    with pytest.raises(AttributeError):
        f(build(S(nl.CNode, None, L("x"))), "x")
    assert f(build(S(nl.CNode, L("x"), None)), "x") == 0
    with pytest.raises(TypeError, match=r"Argument 'text' has incorrect type \(expected str, got int\)"):
        f(node, 5)
    with pytest.raises(AttributeError):
        f(None, "x")
    with pytest.raises(TypeError) as e:
        f(node, b"x")
    assert traceback_names(e)[-1] == "pysource.nodelore._GetMatchingChildToken"
