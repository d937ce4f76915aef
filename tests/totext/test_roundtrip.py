"""tools/totext_roundtrip.py over a sample of the 3.12 standard library: every
expression statement and right-hand side converted with every flag on parses
back to the source expression, apart from the listed differences; and the
tool's own classification of them."""

import ast

import pytest

import totext_roundtrip as rt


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
    ("x = a[*b]", "grammar"),
])
def test_the_tool_tells_the_outcomes_apart(checker, tmp_path, source, outcome):
    path = tmp_path / "m.py"
    path.write_text("async def f():\n    %s\n" % source)
    counts, unexplained = checker.check_file(str(path))
    assert unexplained == [] and counts[outcome] == 1


def test_the_tool_reports_a_text_that_differs(checker):
    # the tokens of a - b against the expression a + b
    tree = ast.parse("a + b", mode="eval")
    toks = [(t, typ) for t, typ, _, _ in checker.file_tokens("a - b")]
    assert checker.check(tree.body, toks)[0] == "unexplained"
