"""tools/check/totextcheck.py over a sample of the 3.12 standard library: every
expression statement and right-hand side converted with every flag on parses
back to the source expression, apart from the listed differences; and the
tool's own classification of them."""

import ast

import pytest

import totextcheck as rt


@pytest.fixture(scope="module")
def checker():
    return rt.Checker()


def test_a_sample_of_the_library_round_trips(checker):
    import random
    files = sorted(random.Random(13).sample(rt.stdlib_files(), 40))
    counts, unexplained = rt.run(files, 1)
    assert unexplained == []
    assert counts["exact"] > 1000 and counts["unsafe-string"] > 0


@pytest.mark.parametrize("source, outcome", [
    ("x = 2 * a ** 2", "exact"),
    ("x = await f(x) ** -y", "exact"),
    ("f(6 .real, (yield), (y := 1))", "exact"),
    ("x = 'a-b' + 'c'", "unsafe-string"),
    ("x = 'a' 'b'", "concatenation"),
    ("x = 'a-b' 'c'", "unsafe-string+concatenation"),
    ("x = a[*b]", "starred-subscript"),
])
def test_the_tool_tells_the_outcomes_apart(checker, tmp_path, source, outcome):
    path = tmp_path / "m.py"
    path.write_text("async def f():\n    %s\n" % source)
    counts, unexplained = checker.check_file(str(path))
    assert unexplained == [] and counts[outcome] == 1


def test_the_tool_reports_a_text_that_differs(checker):
    # the node and tokens of a - b against the expression a + b
    from pysource import utils
    root = checker.parse(utils.GetLogicalsFromText("a - b")[0])
    try:
        toks = [("a", 1), ("-", 15), ("b", 1)]
        outcome, detail = checker.check(ast.parse("a + b", mode="eval").body, root, toks)
    finally:
        checker.driver.DiscardNode(root)
    assert (outcome, detail) == ("unexplained", "the tokens are not the expression's")
