"""Recycling: handing trees back parks their nodes on the free lists of their
class infos in pre-order, the factory takes them from there before it creates
any, and neither a failing tree nor a node handed back twice corrupts a list."""

import os
import sysconfig

import pytest

from conftest import OPS, PY313, TOK_NAMES, Driver, counting, walk

pytestmark = pytest.mark.skipif(PY313, reason="the 3.13 variant checks only the lib2to3 refusal")

if not PY313:
    from pysource import nodelore as nl, optpgen

    import nodeconsumer as nc


@pytest.fixture
def factory(g38):
    return nl.CNodeFactory(g38, [nl.CNode] * 400, None, TOK_NAMES, OPS)


def info(name="S"):
    return nl.CNodeClassInfo(nl.CNode, 300, name)


def sym(factory, ci, *children):
    return nc.new_node(factory, ci, 300, None, "ctx", list(children))


def lf(factory, ci, text="t"):
    return nc.new_node(factory, ci, 1, text, "ctx", None)


def take(factory, ci, n):
    return [nc.new_node(factory, ci, 0, "again", None, None) for _ in range(n)]


def test_pre_order_last_in_first_out(factory):
    ci = info()
    a, b, c = lf(factory, ci, "a"), lf(factory, ci, "b"), lf(factory, ci, "c")
    inner = sym(factory, ci, b, c)
    root = sym(factory, ci, a, inner)
    assert nl.FinishedWithNode(root) is None
    for n in (root, a, inner, b, c):
        assert (n.fChildren, n.fText, n.fContext, n.fClsInfo) == (None, None, None, ci)
    # the root's most recent descendants come first, the root last
    assert take(factory, ci, 5) == [c, b, inner, a, root]
    fresh = take(factory, ci, 1)[0]
    assert all(fresh is not n for n in (root, a, inner, b, c))


def test_pseudo_nodes_are_cleared_not_parked(factory):
    ci = info()
    a, b = lf(factory, ci, "a"), lf(factory, ci, "b")
    inner = nl.CTypeParameter()
    nc.set_children(inner, [b])
    root = nl.CWithTypeParameters()
    nc.set_children(root, [a, inner])
    nl.FinishedWithNode(root)
    assert root.fChildren is None and inner.fChildren is None
    assert root.fNextFree is None and inner.fNextFree is None
    assert take(factory, ci, 2) == [b, a]
    assert root.GetStateName() == "CWithTypeParameters"


def test_depth_limit_of_handing_back(factory, capsys):
    ci = info()
    levels = [lf(factory, ci, "deepest")]
    for _ in range(101):
        levels.append(sym(factory, ci, levels[-1]))
    root = levels[-1]  # depth 0; the leaf is at depth 101
    nc.finished_with_node_at(root, 0)
    assert capsys.readouterr().out == "depth too great\n"
    deepest = levels[0]
    assert deepest.fText == "deepest" and deepest.fContext == "ctx"  # untouched
    assert levels[1].fChildren is None  # depth 100: parked, its children cut loose
    # depths 0 to 100 are parked in pre-order: the deepest parked node comes out first
    assert take(factory, ci, 101) == levels[1:]
    assert nc.finished_with_node_at(deepest, 101) is None and capsys.readouterr().out == "depth too great\n"
    assert deepest.fText == "deepest"


def test_102_levels_print_once_per_node_at_depth_101(factory, capsys):
    ci = info()
    bottom = [lf(factory, ci, "x"), lf(factory, ci, "y")]
    node = sym(factory, ci, *bottom)  # depth 100 when 100 levels sit above it
    for _ in range(100):
        node = sym(factory, ci, node)
    nl.FinishedWithNode(node)
    assert capsys.readouterr().out == "depth too great\n" * 2
    assert [b.fText for b in bottom] == ["x", "y"]


def test_a_failing_tree_parks_nothing(factory):
    ci = info()
    a = lf(factory, ci, "a")
    broken = sym(factory, ci, lf(factory, ci, "b"), None)
    root = sym(factory, ci, a, broken)
    with pytest.raises(AttributeError) as err:
        nl.FinishedWithNode(root)
    assert str(err.value) == "'NoneType' object has no attribute 'fClsInfo'"
    # nothing was parked or cleared: the tree is as it was and the list is empty
    assert root.fChildren == [a, broken] and a.fText == "a" and broken.fChildren[0].fText == "b"
    fresh = take(factory, ci, 1)[0]
    assert all(fresh is not n for n in (root, a, broken, broken.fChildren[0]))
    with pytest.raises(AttributeError):
        nl.FinishedWithNode(None)
    with pytest.raises(TypeError):
        nl.NotCompiledFinishedWithNode("not a node")
    assert nl.NotCompiledFinishedWithNode(a) is None and take(factory, ci, 1) == [a]


def test_a_node_handed_back_twice_is_parked_once(factory):
    ci = info()
    a, b = lf(factory, ci, "a"), lf(factory, ci, "b")
    nl.FinishedWithNode(a)
    nl.FinishedWithNode(a)  # already idle: left alone, not linked to itself
    nl.FinishedWithNode(b)
    tree = sym(factory, ci, lf(factory, ci, "c"))
    # b was taken for the tree's leaf or its symbol: hand a subtree back, then the tree
    taken = tree.fChildren[0]
    nl.FinishedWithNode(taken)
    nl.FinishedWithNode(tree)
    got = take(factory, ci, 4)
    assert len({id(n) for n in got}) == 4 and set(map(id, got)) >= {id(a), id(tree), id(taken)}
    assert take(factory, ci, 1)[0] not in got


def test_a_million_idle_nodes_release_in_constant_stack(g38):
    f = nl.CNodeFactory(g38, [nl.CNode] * 3, {"if": None}, TOK_NAMES, OPS)
    ci = info()
    live = [nc.new_node(f, ci, 0, "x", None, None) for _ in range(1000000)]
    for n in live:
        nl.FinishedWithNode(n)
    assert take(f, ci, 2) == [live[-1], live[-2]]
    del live
    names = [nc.new_name_node(f, "n", None) for _ in range(300000)]
    names += [nc.new_keyword_node(f, "if", None) for _ in range(300000)]
    for n in names:
        nl.FinishedWithNode(n)
    del names
    # the class info and the factory go with their chains of idle nodes
    del ci, f
    import gc
    gc.collect()


# --- a corpus: the second pass creates no node -------------------------------------------------

CORPUS = ["textwrap.py", "shlex.py", "glob.py", "fnmatch.py", "bisect.py", "colorsys.py", "heapq.py", "calendar.py",
          "string.py", "copy.py", "queue.py", "sched.py", "tabnanny.py", "pprint.py", "difflib.py", "json/encoder.py"]


def test_second_pass_over_a_corpus_creates_no_node(g38):
    wrapped, made = counting(nc.build_cls_for_state_list(g38))

    lib = sysconfig.get_paths()["stdlib"]
    probe, parsed = Driver(g38), []
    for name in CORPUS:
        with open(os.path.join(lib, name), encoding="utf-8") as f:
            text = f.read()
        try:
            probe.discard(probe.parse(text))
        except optpgen.ParseError:
            continue  # newer syntax: waits for the driver's special cases
        parsed.append(text)
    d = Driver(g38, cls_list=wrapped)
    first_ids = set()
    for text in parsed:
        tree = d.parse(text)
        first_ids.update(map(id, walk(tree)))
        d.discard(tree)
    assert len(parsed) >= 10 and made[0] > 1000
    before = made[0]
    for text in parsed:
        tree = d.parse(text)
        nodes = walk(tree)
        # every node, keyword nodes included, is one of the first pass's
        assert {id(n) for n in nodes} <= first_ids
        kinds = {type(n) for n in nodes}
        assert nl.CKeywordLiteral in kinds and nl.CNameLiteral in kinds
        d.discard(tree)
    assert made[0] == before
