"""The comparison and report of tools/check/nodecheck.py, run against a stand-in
for our side (plain Python nodes typed by the reference's own rules), whole
and with one fault put in at a time."""
import io
import os
import re

import pytest

from conftest import GRAMMARS, have, nodecheck

SOURCES = {
    "assign.py": "x = 1\nif x:\n    y = [a for a in x]\n",
    "funcs.py": "async def f(a, *b):\n    return await a if b else None\n\n@d\nclass C(B): pass\n",
}


@pytest.fixture
def files(tmp_path):
    out = []
    for name, text in SOURCES.items():
        (tmp_path / name).write_text(text)
        out.append(str(tmp_path / name))
    (tmp_path / "copy.py").write_text(SOURCES["assign.py"])
    (tmp_path / "refused.py").write_text("print 'x'\n")
    return out + [str(tmp_path / "copy.py"), str(tmp_path / "refused.py")]


def check(files, side, version="3.8", passes=1):
    out = io.StringIO()
    code = nodecheck.run(version, files, os.path.join(GRAMMARS, "Python-Grammar-" + version), out, jobs=2,
                         passes=passes, side=side)
    return code, out.getvalue()


def faulty(fault):
    """The stand-in with `fault` applied to every tree it returns."""
    def make(tables, keywords):
        side = nodecheck.stub_ours(tables, keywords)
        parse = side.parse

        def parse_and_break(feed):
            tree = parse(feed)
            fault(tree)
            return tree
        side.parse = parse_and_break
        return side
    return make


def leaves(node):
    if node.fChildren is None:
        yield node
    else:
        for k in node.fChildren:
            yield from leaves(k)


def shift_context(tree):
    leaf = list(leaves(tree))[2]
    leaf.fContext += 1


def reclass_first_symbol(tree):
    kid = tree.fChildren[0]
    kid.__class__ = type(tree)  # a CNode stand-in where the reference has a statement class


def keep_a_newline(tree):
    first = tree.fChildren[0]
    newline = next(k for k in leaves(tree) if k.fClsInfo.number == nodecheck.TOK_NEWLINE)
    tree.fChildren[0] = type(tree)(tree.fClsInfo)
    tree.fChildren[0].fChildren = [first, newline]
    tree.fChildren[0].fContext = first.fContext


def test_the_stand_in_agrees_and_the_report_counts_what_was_left_out(files):
    if not have("3.8"):
        pytest.skip("no Python 3.8 here")
    code, out = check(files, "stub")
    assert code == 0, out
    assert "3 distinct files (1 copies left out), 2 checked" in out, out
    assert "left out, refused: 1" in out and "unexpected differences: 0" in out, out


@pytest.mark.parametrize("fault, message", [
    (shift_context, "root/file_input[0]/expr_stmt[2]: context 3 here, CNumberLiteral NUMBER '1' @2 in the reference"),
    (reclass_first_symbol, "root/file_input[0]: class CNode here, CExprStmt expr_stmt None @0 in the reference"),
    (keep_a_newline, "root/file_input[0]: class CNode here, CExprStmt"),
])
def test_a_fault_of_our_side_is_reported_where_it_is(files, fault, message):
    if not have("3.8"):
        pytest.skip("no Python 3.8 here")
    nodecheck.SIDES["faulty"] = faulty(fault)
    try:
        code, out = check(files[:1], "faulty")
    finally:
        del nodecheck.SIDES["faulty"]
    assert code == 1, out
    assert "unexpected differences: 1" in out and "assign.py: shape: " in out and message in out, out


def test_a_second_pass_that_creates_nodes_fails(files):
    # The stand-in keeps no free lists: every pass makes its nodes anew.
    if not have("3.8"):
        pytest.skip("no Python 3.8 here")
    code, out = check(files[:1], "stub", passes=2)
    assert code == 1, out
    made = re.search(r"pass 1: (\d+) nodes created", out).group(1)
    assert int(made) > 0 and "pass 2: %s nodes created" % made in out, out
    assert "later passes created nodes: [%s]" % made in out, out
