"""CDispatchWalker: exact-class dispatch, False skips, the handler's truth
decides descent, the visit and depth limits caught and printed, the walker
idle again after every end of a walk, one walk at a time, and its table
called natively on Python subclasses."""

import sys

import pytest

from pysource import nodelore as nl
import walkconsumer as wc

from conftest import build, chain, leaf, logical, preorder, sym

ASSERTS = not sys.flags.optimize
LIMIT_LINE = "RuntimeError raised in CNodeWalker.Walk: RuntimeError('{}')\n"
TOO_DEEP = "Maximum recurse count in _VisitNode exceeded"
TOO_MANY = "Maximum number of calls to _VisitNode exceeded"


class Recorder:
    """Handlers that record (class name, text) of each node they see."""

    def __init__(self):
        self.seen = []

    def make(self, result):
        def handler(walker, node):
            self.seen.append((type(node).__name__, node.fText))
            return result
        return handler


def tree():
    # x = f(a)  shaped by hand: statement, target, call with one argument
    return build(sym(nl.CExprStmt, leaf("x"), leaf("=", nl.CNode),
                     sym(nl.CAtomExpr, leaf("f"), sym(nl.CTrailer, leaf("(", nl.CNode), leaf("a"),
                                                       leaf(")", nl.CNode)))))


def assert_idle(walker):
    """The walker is idle: a new walk starts (no refusal), its counts start
    again at 0 (a walk of the full visit limit passes) and its stack is empty
    (40 levels fit)."""
    seen = []
    d = walker._test_dict
    d.clear()
    d[nl.CNameLiteral] = lambda w, n: seen.append(n) or True
    walker.Walk(chain(40), logical(), False)
    walker.Walk(build(sym(nl.CExpression, *[leaf()] * 9999)), logical(), False)
    assert len(seen) == 1 + 9999


class Walker(nl.CDispatchWalker):
    """A subclass that keeps its dictionary reachable for the checks."""

    def __init__(self, d):
        super().__init__(d)
        self._test_dict = d

    __slots__ = ("_test_dict",)


# --- construction ----------------------------------------------------------------------------

def test_constructor_takes_a_dict_or_none_exactly():
    nl.CDispatchWalker({})
    nl.CDispatchWalker(None)
    nl.CDispatchWalker(dispatch_dict={})

    class D(dict):
        pass

    for bad, name in ((D(), "D"), ([], "list"), (1, "int")):
        with pytest.raises(TypeError, match=r"^Argument 'dispatch_dict' has incorrect type \(expected dict, got %s\)$"
                          % name):
            nl.CDispatchWalker(bad)
    with pytest.raises(TypeError):
        nl.CDispatchWalker()
    with pytest.raises(TypeError):
        nl.CDispatchWalker({}, {})


def test_fields_are_not_visible_and_the_docstrings_are_the_declared_ones():
    w = nl.CDispatchWalker({})
    for name in ("_fLogical", "_fDispatchDict", "_fVisitCount", "_fNodeStack", "_fMaxVisits"):
        assert not hasattr(w, name)
    assert nl.CDispatchWalker.Walk.__doc__ == (
        "Walk the tree.  This can raise SyntaxErrors in cases where code\n"
        "parses but is rejected by python because it's ambigious\n"
        "XXX May want to move error detection to a seperate pass")
    assert not hasattr(w, "_VisitNode")  # native only


def test_the_walker_holds_the_dictionary_itself():
    d = {}
    w = nl.CDispatchWalker(d)
    rec = Recorder()
    d[nl.CNameLiteral] = rec.make(True)
    w.Walk(tree(), logical(), False)
    assert rec.seen == [("CNameLiteral", "x"), ("CNameLiteral", "f"), ("CNameLiteral", "a")]


# --- dispatch --------------------------------------------------------------------------------

def test_every_node_is_visited_in_preorder_with_walker_and_node():
    root = tree()
    calls = []
    classes = {type(n) for n in preorder(root)}
    d = {c: (lambda w, n: calls.append((w, n)) or True) for c in classes}
    w = nl.CDispatchWalker(d)
    assert w.Walk(root, logical(), True) is None
    assert [n for _, n in calls] == preorder(root)
    assert all(x is w for x, _ in calls)


@pytest.mark.parametrize("entry, below", [
    (False, False),         # skipped, no call
    (None, True),           # counts as no entry
    ("none", False),        # a handler returning None stops below
    ("zero", False),        # any false result stops below
    ("true", True),
    ("list", True),         # any true result descends
])
def test_the_entry_and_the_handlers_truth_decide_descent(entry, below):
    rec = Recorder()
    results = {"none": None, "zero": 0, "true": True, "list": [1]}
    d = {nl.CNameLiteral: rec.make(True)}
    d[nl.CAtomExpr] = rec.make(results[entry]) if isinstance(entry, str) else entry
    nl.CDispatchWalker(d).Walk(tree(), logical(), False)
    names = [t for _, t in rec.seen if t != "x"]
    called = isinstance(entry, str)
    assert names == ([None] if called else []) + (["f", "a"] if below else [])


def test_a_false_root_visits_nothing():
    rec = Recorder()
    nl.CDispatchWalker({nl.CExprStmt: False, nl.CNameLiteral: rec.make(True)}).Walk(tree(), logical(), False)
    assert rec.seen == []


def test_dispatch_is_by_exact_class_only():
    class MyName(nl.CNameLiteral):
        pass

    rec = Recorder()
    root = build(sym(nl.CExpression, leaf("a"), leaf("b", MyName), sym(nl.CAtom, leaf("c"))))
    # an entry for a base class is not consulted for a derived node class
    nl.CDispatchWalker({nl.CNameLiteral: rec.make(True), nl.CExpression: False}).Walk(root.fChildren[2], None, 0)
    nl.CDispatchWalker({nl.CNameLiteral: rec.make(True), nl.CNode: False}).Walk(root, None, 0)
    assert rec.seen == [("CNameLiteral", "c"), ("CNameLiteral", "a"), ("CNameLiteral", "c")]
    rec.seen = []
    nl.CDispatchWalker({MyName: rec.make(True)}).Walk(root, None, 0)
    assert rec.seen == [("MyName", "b")]


@pytest.mark.parametrize("entry", [True, 1, "handler"])
def test_an_entry_that_is_not_callable_fails_and_leaves_the_walker_idle(entry):
    d = {nl.CNameLiteral: entry}
    w = Walker(d)
    with pytest.raises(TypeError, match="not callable"):
        w.Walk(tree(), logical(), False)
    assert_idle(w)


def test_handler_exceptions_propagate_with_the_walk_entry_and_reset_the_walker():
    def handler(walker, node):
        raise SyntaxError("from the handler")

    d = {nl.CTrailer: handler}
    w = Walker(d)
    with pytest.raises(SyntaxError, match="from the handler") as info:
        w.Walk(tree(), logical(), False)
    assert "pysource.nodelore.CDispatchWalker.Walk" in [e.name for e in info.traceback]
    assert_idle(w)


def test_a_none_root_fails_unless_its_type_is_handled():
    w = Walker({})
    with pytest.raises(AttributeError, match="'NoneType' object has no attribute 'fChildren'"):
        w.Walk(None, logical(), False)
    assert_idle(w)
    seen = []
    nl.CDispatchWalker({type(None): False}).Walk(None, None, False)
    nl.CDispatchWalker({type(None): lambda w, n: seen.append(n)}).Walk(None, None, False)
    assert seen == [None]


def test_a_none_child_is_visited_as_none_and_other_children_fail():
    import nodeconsumer as nc
    seen = []
    root = build(sym(nl.CExpression, leaf("a")))
    nc.set_children(root, [None, leaf_node("b")])
    nl.CDispatchWalker({type(None): lambda w, n: seen.append(n), nl.CNameLiteral: lambda w, n: seen.append(n.fText)}
                       ).Walk(root, None, False)
    assert seen == [None, "b"]
    nc.set_children(root, [1])
    w = Walker({})
    with pytest.raises(TypeError, match=r"^Argument 'node' has incorrect type \(expected pysource.nodelore.CNode, "
                                        r"got int\)$"):
        w.Walk(root, None, False)
    assert_idle(w)


def leaf_node(text):
    return build(leaf(text))


def test_a_walker_made_without_its_initializer_has_no_visits_left(capsys):
    # construction alone leaves every count and limit 0 and the dictionary None
    w = nl.CDispatchWalker.__new__(nl.CDispatchWalker)
    for _ in range(2):
        assert w.Walk(tree(), None, False) is None
        assert capsys.readouterr().out == LIMIT_LINE.format(TOO_MANY)


def test_a_none_dictionary_fails_at_the_first_look_up():
    w = nl.CDispatchWalker(None)
    for _ in range(2):
        with pytest.raises(AttributeError, match="^'NoneType' object has no attribute 'get'$"):
            w.Walk(tree(), None, False)


def test_handlers_may_change_the_dictionary_and_the_tree_during_the_walk():
    import nodeconsumer as nc
    d = {}
    seen = []

    def drop_everything(walker, node):
        d.clear()             # the handler being run goes with it
        nc.set_children(node, [leaf_node("late")])
        return True

    d[nl.CAtomExpr] = drop_everything
    d[nl.CNameLiteral] = lambda w, n: seen.append(n.fText)
    nl.CDispatchWalker(d).Walk(tree(), None, False)
    assert seen == ["x"]  # after the clear no handler runs; the new child is walked without one


# --- one walk at a time ----------------------------------------------------------------------

@pytest.mark.parametrize("outer_logical", [True, False])
@pytest.mark.parametrize("inner_logical", [True, False])
def test_a_nested_walk_is_refused_whatever_the_logicals(outer_logical, inner_logical):
    errors, names = [], []

    def handler(walker, node):
        try:
            walker.Walk(build(leaf("inner")), logical() if inner_logical else None, False)
        except ValueError as e:
            errors.append(str(e))
        return True

    d = {nl.CTrailer: handler, nl.CNameLiteral: lambda w, n: names.append(n.fText)}
    w = Walker(d)
    w.Walk(tree(), logical() if outer_logical else None, False)
    assert errors == ["Only one logical may be walked at a time"]
    assert names == ["x", "f", "a"]  # the running walk went on undisturbed
    assert_idle(w)


def test_a_nested_walk_through_the_table_is_refused_too():
    errors = []

    def handler(walker, node):
        with pytest.raises(ValueError, match="Only one logical may be walked at a time"):
            wc.walk(walker, node, None, False)
        errors.append(1)
        return False

    nl.CDispatchWalker({nl.CExprStmt: handler}).Walk(tree(), None, False)
    assert errors == [1]


def test_walk_arguments_are_typed_and_counted():
    w = Walker({})
    for args, msg in (((1, None, 0), "Argument 'node' has incorrect type"),
                      ((None, 1, 0), "Argument 'logical' has incorrect type"),
                      ((build(leaf()), None), "takes exactly 3 positional arguments"),
                      ((build(leaf()), None, 0, 0), "takes exactly 3 positional arguments")):
        with pytest.raises(TypeError, match=msg) as info:
            w.Walk(*args)
        assert info.traceback[-1].name == "pysource.nodelore.CDispatchWalker.Walk"
    w.Walk(node=build(leaf()), logical=None, first_in_def=[])
    assert_idle(w)


# --- limits ----------------------------------------------------------------------------------

def depth_seen(length, capsys):
    deepest = []

    def handler(walker, node):
        deepest.append(node)
        return True

    w = Walker({nl.CNameLiteral: handler})
    assert w.Walk(chain(length), logical(), False) is None
    out = capsys.readouterr().out
    return len(deepest), out, w


def test_forty_levels_are_walked_and_the_fortyfirst_is_reported(capsys):
    reached, out, w = depth_seen(40, capsys)
    assert (reached, out) == (1, "")
    reached, out, w = depth_seen(41, capsys)
    assert (reached, out) == (0, LIMIT_LINE.format(TOO_DEEP))
    assert_idle(w)


def test_ten_thousand_visits_are_made_and_the_next_is_reported(capsys):
    seen = []
    w = Walker({nl.CNameLiteral: lambda w, n: seen.append(n) or True})
    w.Walk(build(sym(nl.CExpression, *[leaf()] * 9999)), logical(), False)  # 10000 visits
    assert (len(seen), capsys.readouterr().out) == (9999, "")
    seen.clear()
    w.Walk(build(sym(nl.CExpression, *[leaf()] * 10000)), logical(), False)
    assert (len(seen), capsys.readouterr().out) == (9999, LIMIT_LINE.format(TOO_MANY))
    assert_idle(w)
    assert capsys.readouterr().out == ""


def test_a_runtime_error_of_a_handler_is_caught_like_the_limits(capsys):
    def handler(walker, node):
        raise RuntimeError("handler's own")

    Walker({nl.CTrailer: handler}).Walk(tree(), None, False)
    assert capsys.readouterr().out == "RuntimeError raised in CNodeWalker.Walk: RuntimeError(\"handler's own\")\n"


def test_the_limit_line_goes_through_print_as_it_is_at_the_time(monkeypatch):
    import builtins
    printed = []
    monkeypatch.setattr(builtins, "print", lambda *a: printed.append(a))
    Walker({}).Walk(chain(41), None, False)
    assert printed == [(LIMIT_LINE.format(TOO_DEEP)[:-1],)]


# --- native callers and subclasses -----------------------------------------------------------

def test_a_native_call_of_walk_reaches_a_python_override():
    calls = []

    class Override(nl.CDispatchWalker):
        def Walk(self, node, logical, first_in_def):
            calls.append((node, logical, first_in_def))
            return super().Walk(node, logical, first_in_def)

    class Plain(nl.CDispatchWalker):
        pass

    rec = Recorder()
    root, line = tree(), logical()
    for cls in (Override, Plain, nl.CDispatchWalker):
        assert wc.walk(cls({nl.CNameLiteral: rec.make(True)}), root, line, 7) is None
    assert calls == [(root, line, True)]
    assert rec.seen == [("CNameLiteral", t) for t in ("x", "f", "a")] * 3


def test_an_overrides_result_and_errors_come_back_to_the_native_caller():
    class Answers(nl.CDispatchWalker):
        def Walk(self, node, logical, first_in_def):
            return "answered"

    class Raises(nl.CDispatchWalker):
        def Walk(self, node, logical, first_in_def):
            raise KeyError("from the override")

    assert wc.walk(Answers({}), None, None, False) == "answered"
    with pytest.raises(KeyError, match="from the override") as info:
        wc.walk(Raises({}), None, None, False)
    assert "pysource.nodelore.CDispatchWalker.Walk" in [e.name for e in info.traceback]


def test_the_override_check_looks_nothing_up_for_the_exact_class():
    class Override(nl.CDispatchWalker):
        def Walk(self, node, logical, first_in_def):
            pass

    class Plain(nl.CDispatchWalker):
        pass

    # (override found, method looked up)
    assert wc.walk_override_check(nl.CDispatchWalker({})) == (False, False)
    assert wc.walk_override_check(Plain({})) == (False, True)
    assert wc.walk_override_check(Override({})) == (True, True)


def test_the_native_visit_through_the_table_counts_and_stacks_like_a_walk(capsys):
    seen = []
    w = Walker({nl.CNameLiteral: lambda w, n: seen.append(n.fText)})
    assert wc.visit_node(w, tree()) is None
    assert seen == ["x", "f", "a"]
    with pytest.raises(RuntimeError, match=TOO_DEEP):  # outside Walk nothing catches the limit
        wc.visit_node(Walker({}), chain(41))
    assert capsys.readouterr().out == ""


# --- parsed lines ----------------------------------------------------------------------------

@pytest.mark.parametrize("text", [
    "x = f(a, *b, k=[1, 2])[0].c",
    "if a: b = {1: 2}; del c",
    "def f(a, b=1, *c, **d) -> int: return a ** 2",
    "for i, j in zip(a, b): print(i if j else -j)",
    "lambda x: [y async for y in x if y]",
])
def test_walks_of_parsed_lines_visit_every_node_in_preorder(p38, text):
    root = p38.parse_file(text + "\n")
    seen = []

    def handler(walker, node):
        seen.append(node)
        return True

    nodes = preorder(root)
    nl.CDispatchWalker({c: handler for c in {type(n) for n in nodes}}).Walk(root, logical(), False)
    assert seen == nodes


def test_initializing_again_inside_a_handler_never_pops_an_empty_stack():
    # __init__ during a walk gives the walker a new, empty stack: the running
    # visits find their nodes gone (an assertion when assertions are on) and
    # take nothing that is not there.
    d = {}
    seen = []

    def reinit(walker, node):
        walker.__init__(d)
        return True

    d[nl.CTrailer] = reinit
    d[nl.CNameLiteral] = lambda w, n: seen.append(n.fText)
    w = Walker(d)
    if ASSERTS:
        with pytest.raises(AssertionError):
            w.Walk(tree(), logical(), False)
    else:
        w.Walk(tree(), logical(), False)
        assert seen == ["x", "f", "a"]
    assert_idle(w)
