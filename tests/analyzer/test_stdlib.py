"""A sample of the standard library end to end (tools/check/analyzercheck.py runs
all of it): no report, nothing printed, a SyntaxError only where ast.parse
refuses the file; and no node leaked: once warm, a line leaves the free
lists as it found them, a second pass creates no node, and refused lines keep
nothing."""

import gc
import os
import sys
import sysconfig

import pytest

from conftest import make, VERSION
from pysource import optpgen

import analyzercheck
import analyzerprobe

LIB = sysconfig.get_paths()["stdlib"]
SAMPLE = ["typing.py", "dataclasses.py", "asyncio/tasks.py", "email/_header_value_parser.py", "pathlib.py",
          "test/test_patma.py", "test/test_type_params.py", "test/tokenizedata/badsyntax_3131.py",
          "test/test_lib2to3/data/py2_test_grammar.py"]


@pytest.fixture(scope="module")
def sample_result():
    an = make(VERSION)
    result = analyzercheck.Result()
    for name in SAMPLE:
        analyzercheck.analyze_file(an, os.path.join(LIB, name), result)
    return result


def test_sample_end_to_end(sample_result):
    r = sample_result
    assert r.files == len(SAMPLE) and r.lines > 10000
    assert r.found["report"] == [] and r.found["print"] == []
    assert r.found["mismatch"] == []
    # the refused files do give errors
    assert {os.path.basename(p) for p, _, _ in r.found["refused"]} == {"py2_test_grammar.py", "badsyntax_3131.py"}


def test_a_table_past_the_walk_limit_is_counted_apart(tmp_path):
    # a data table of thousands of items stops the walk at its 10000 visits:
    # the walker's own note is a counted limit, any other print a failure
    path = tmp_path / "table.py"
    path.write_text("T = (\n" + "".join("    ('k%d', %d),\n" % (i, i) for i in range(3000)) + ")\nu = T\n")
    result = analyzercheck.Result()
    analyzercheck.analyze_file(make(VERSION), str(path), result)
    assert [first for _, first, _ in result.found["limit"]] == [1]
    assert result.failures == 0 and result.files == 1 and [p for *_, p in result.per_file] == [str(path)]
    assert not analyzercheck.walk_limit("RecursionError: maximum recursion depth exceeded\n")


def totals(an):
    return [analyzerprobe.free_counts(d) for d in analyzerprobe.drivers(an)]


def test_lines_leave_free_lists_as_found():
    an = make(VERSION)
    text = analyzercheck.read_text(os.path.join(LIB, "dataclasses.py"))
    warm = analyzercheck.utils.GetLogicalsFromText(text)
    for ln in warm:
        an.AnalyzeSingleLogical(ln, False)
    changed = []
    for ln in analyzercheck.utils.GetLogicalsFromText(text):
        before = totals(an)
        an.AnalyzeSingleLogical(ln, False)
        if totals(an) != before:
            changed.append(ln.fFirstLine)
    assert changed == []


def test_discard_returns_every_node():
    an = make(VERSION)
    driver = analyzerprobe.drivers(an)[0]
    src = 'result = {k: [f(x, *a, **kw) for x in v if x] for k, v in d.items()}  # c\n'
    tree = an.ParseToNode(analyzercheck.utils.GetLogicalsFromText(src)[0], False)
    size = 0
    stack = [tree]
    while stack:
        n = stack.pop()
        if n is not None:
            size += 1
            stack.extend(n.fChildren or [])
    before = sum(analyzerprobe.free_counts(driver).values())
    driver.DiscardNode(tree)
    assert sum(analyzerprobe.free_counts(driver).values()) == before + size


def test_second_pass_creates_no_node(reported):
    an = make(VERSION)
    texts = [analyzercheck.read_text(os.path.join(LIB, n)) for n in ("typing.py", "test/test_patma.py")]

    def one_pass():
        for text in texts:
            for ln in analyzercheck.utils.GetLogicalsFromText(text):
                an.AnalyzeSingleLogical(ln, False)

    one_pass()
    counts = totals(an)
    gc.collect()
    gc.disable()
    try:
        one_pass()
        gc.collect()
        blocks = sys.getallocatedblocks()
        one_pass()
        gc.collect()
        grown = sys.getallocatedblocks() - blocks
    finally:
        gc.enable()
    assert totals(an) == counts
    assert grown < 300, grown  # noise of the interpreter's own caches; a node or record per line would be thousands


def test_refused_lines_keep_nothing():
    # A refused parse leaves its nodes with the grammar engine, which drops
    # them when the next parse starts: they are freed, not put back on the
    # free lists, and nothing grows however many lines are refused.
    an = make(VERSION)
    src = "x = f(a, b[1], c.d) + [e for e in g] * 2\nx = f(a, b[1], c.d) + [e for e in g] * 2 2\n"
    good, bad = analyzercheck.utils.GetLogicalsFromText(src)
    driver = analyzerprobe.drivers(an)[0]

    def pairs(count):
        refused = 0
        for _ in range(count):
            try:
                an.ParseToNode(bad, False)
            except optpgen.ParseError:
                refused += 1
            driver.DiscardNode(an.ParseToNode(good, False))
        return refused

    pairs(1000)
    counts = totals(an)
    gc.collect()
    blocks = sys.getallocatedblocks()
    refused = pairs(5000)
    gc.collect()
    grown = sys.getallocatedblocks() - blocks
    assert refused == 5000
    assert totals(an) == counts
    assert grown < 300, grown  # as above: a node per refused line would be tens of thousands
