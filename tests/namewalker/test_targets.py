"""Parameters, assignments and targets: the record table of lines (position
trailers, iteration, starred targets, dotted and subscripted targets,
parenthesized single targets), and the failure modes of the Python entry
points."""

import pytest

from conftest import (L, PlainExprStmt, S, arg_records, build, empty_line, nl,
                      records, traceback_names)

I = ".__iter__().__next__()"
INT = "= TypedLiteral int(): %s"

# (line, type equivalents, argument type equivalents)
TABLE = [
    ("def f(a, b=v, *c, d, **e): pass", [("f", "Set"), ("v", "Get")],
     [("a", "Set"), ("b", "Set"), ("b", "= v"), ("c", "Set"), ("c", "TypedLiteral tuple()"), ("d", "Set"),
      ("e", "Set"), ("e", "TypedLiteral dict()")]),
    ("def f(a, /, b, *, c): pass", [("f", "Set")], [("a", "Set"), ("b", "Set"), ("c", "Set")]),
    ("def f(a=g()) -> T: pass", [("f", "Set"), ("g", "Get"), ("T", "Get")], [("a", "Set"), ("a", "= g()")]),
    ("x = v", [("x", "Set"), ("x", "= v"), ("v", "Get")], []),
    ("x = y = v", [("x", "Set"), ("x", "= v"), ("y", "Set"), ("y", "= v"), ("v", "Get")], []),
    ("a, b = p, q", [("a", "Set"), ("a", "= p"), ("b", "Set"), ("b", "= q"), ("p", "Get"), ("q", "Get")], []),
    ("a, b = v", [("a", "Set"), ("a", "= v[0]"), ("b", "Set"), ("b", "= v[1]"), ("v", "Get")], []),
    ("[a, b] = v", [("a", "Set"), ("a", "= v[0]"), ("b", "Set"), ("b", "= v[1]"), ("v", "Get")], []),
    ("(a, b), z = v", [("a", "Set"), ("a", "= v[0][0]"), ("b", "Set"), ("b", "= v[0][1]"), ("z", "Set"),
                       ("z", "= v[1]"), ("v", "Get")], []),
    ("a, *r = v", [("a", "Set"), ("a", "= v[0]"), ("r", "Set"), ("r", "TypedLiteral list()"), ("v", "Get")], []),
    ("a, *r = 1, 2, 3", [("a", "Set"), ("a", INT % 1), ("r", "Set"), ("r", "TypedLiteral list()")], []),
    ("*a.b, z = v", [("a.b", "Set"), ("a.b", "TypedLiteral list()"), ("z", "Set"), ("z", "= v[1]"), ("a", "Get"),
                     ("v", "Get")], []),
    ("a, b, z = 1, 2", [("a", "Set"), ("a", INT % 1), ("b", "Set"), ("b", INT % 2), ("z", "Set")], []),
    ("a, b = 1, 2, 3", [("a", "Set"), ("a", INT % 1), ("b", "Set"), ("b", INT % 2)], []),
    ("for a, b in s: pass", [("a", "Set"), ("a", "= s%s[0]" % I), ("b", "Set"), ("b", "= s%s[1]" % I),
                             ("s", "Get")], []),
    ("for (a, b) in (p, q): pass", [("a", "Set"), ("b", "Set"), ("p", "Get"), ("q", "Get")], []),
    ("for x in s: pass", [("x", "Set"), ("x", "= s" + I), ("s", "Get")], []),
    ("x += v", [("x", "ExpressionEquiv('+', 'v')"), ("x", "Get"), ("v", "Get")], []),
    ("x **= 2", [("x", "ExpressionEquiv('**', '2')"), ("x", "Get")], []),
    # an annotated name is set with a hint, with a value or without
    ("x: T = v", [("x", "SetTypeHint"), ("x", "Set"), ("x", "= v"), ("T", "Get"), ("v", "Get")], []),
    ("x: int", [("x", "SetTypeHint"), ("int", "Get")], []),
    ("(x): int", [("int", "Get")], []),
    ("(x): int = 1", [("x", "Set"), ("x", INT % 1), ("int", "Get")], []),
    ("a.b: int = 1", [("a.b", "SetTypeHint"), ("a.b", "Set"), ("a", "SetTrailers('.b', '1')"), ("a.b", INT % 1),
                      ("a", "Get"), ("int", "Get")], []),
    ("a[0]: int", [("a", "Get"), ("int", "Get")], []),
    ("x.a = v", [("x.a", "Set"), ("x", "SetTrailers('.a', 'v')"), ("x.a", "= v"), ("x", "Get"), ("v", "Get")], []),
    ("x[i] = v", [("x", "SetTrailers('[i]', 'v')"), ("x[i]", "= v"), ("x", "Get"), ("i", "Get"), ("v", "Get")], []),
    ("x.a[0] = 1", [("x", "SetTrailers('.a[0]', '1')"), ("x.a[0]", INT % 1), ("x", "Get"), ("x.a", "Get")], []),
    # a single target in parentheses binds what it holds
    ("(x) = 1", [("x", "Set"), ("x", INT % 1)], []),
    ("((x)) = y", [("x", "Set"), ("x", "= y"), ("y", "Get")], []),
    ("for (x) in s: pass", [("x", "Set"), ("x", "= s" + I), ("s", "Get")], []),
    ("with f as (g): pass", [("g", "Set"), ("g", "= f"), ("f", "Get")], []),
    ("(a, (b)) = p, q", [("a", "Set"), ("a", "= p"), ("b", "Set"), ("b", "= q"), ("p", "Get"), ("q", "Get")], []),
    # targets Python refuses that the grammar takes bind nothing (and print nothing)
    ("k = v & w = z", [("k", "Set"), ("k", "= z"), ("z", "Get")], []),
    ("-x, (a or b) = 1, 2", [], []),
    ("f() + 1 = x", [("f", "Get"), ("x", "Get")], []),
]


@pytest.mark.parametrize("line,expected,expected_args", TABLE)
def test_records(walker, p38, line, expected, expected_args, capsys):
    node, logical = p38.line(line)
    walker.Walk(node, logical)
    assert records(logical) == expected
    assert arg_records(logical) == expected_args
    assert capsys.readouterr().out == ""


def test_python2_tuple_parameters(p27):
    walker = nl.CNodeWalker((2, 7))
    node, logical = p27.line("def f(a, (b, c), d=1): pass")
    walker.Walk(node, logical)
    assert records(logical) == [("f", "Set")]
    assert arg_records(logical) == [("a", "Set"), ("b", "Set"), ("c", "Set"), ("d", "Set"),
                                    ("d", "TypedLiteral int(): 1")]


def test_target_without_text_records_nothing(walker, capsys):

    class Host(nl.CExprStmt):
        def GetAnnotatedAssignNode(self):
            # a node that is no target, however deep: nothing recorded, nothing printed
            deep = L("x")
            for _ in range(120):
                deep = S(nl.CNode, deep)
            walker._AppendEquivNode(build(deep), None)
            walker._ProcessTargets(build(S(nl.CTestListStarExpr)), None)  # an empty target: nothing
            return None

        def GetEqualCount(self):
            return 0

        def GetAugAssignOp(self):
            return None

    logical = empty_line()
    walker.Walk(build(S(Host)), logical)
    assert records(logical) == []
    out = capsys.readouterr().out
    assert out == ""


def test_defining_arg_lists(walker):
    with pytest.raises(TypeError) as e:
        walker._ProcessDefiningArgList(None)
    assert str(e.value) == "'NoneType' object is not iterable"
    assert "pysource.nodelore.CNodeWalker._ProcessDefiningArgList" in traceback_names(e)

    class Sub(list):
        pass

    with pytest.raises(TypeError) as e:
        walker._ProcessDefiningArgList([Sub()])
    assert str(e.value) == "Expected list, got Sub"
    with pytest.raises(AssertionError if __debug__ else TypeError):
        walker._ProcessDefiningArgList(["a"])
    # entries without a name (a bare star, the slash) are skipped without a line to record into
    assert walker._ProcessDefiningArgList([nl.CArgInfo(), [nl.CArgInfo()]]) is None
    loop = []
    loop.append(loop)
    with pytest.raises(RecursionError):
        walker._ProcessDefiningArgList(loop)


def test_sub_expressions_through_python_names(walker):
    """A subclass's own GetSubExprCount and GetSubExpr answer."""

    class Pair(nl.CTestListStarExpr):
        def GetSubExprCount(self):
            return 2

        def GetSubExpr(self, i):
            return build(L("ab"[i]))

    class Host(PlainExprStmt):
        def GetAnnotatedAssignNode(self):
            walker._ProcessTargets(build(S(Pair)), build(L("v")))
            return None

    logical = empty_line()
    walker.Walk(build(S(Host)), logical)
    assert records(logical) == [("a", "Set"), ("a", "= v[0]"), ("b", "Set"), ("b", "= v[1]")]


def test_bad_sub_expression_count(walker):
    class Bad(nl.CTestListStarExpr):
        def GetSubExprCount(self):
            return "two"

    with pytest.raises(TypeError):
        walker._ProcessTargets(build(S(Bad)), None)
