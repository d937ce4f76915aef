"""pysource.logicalline, pysource.utils.GetLogicalsFromText and
pysource.logicalinspect.TextFromTokens; the logical lines of the standard
library against tokenize (tools/logicalcheck.py runs all of it)."""

import random

import pytest

import logicalcheck
import tokcheck
from pysource import logicalinspect, logicalline as ll, utils

SRC = ('x = (1,\n  2) \\\n + f"a{b!r:>{w}}" # c\n\n# only\nif a: pass\n'
       'def f(a: "int", b) -> "str":  # type: (int) -> str\n    match x:\n')


def test_kinds_are_published_str_in_binding_order():
    names = list(ll.__zelvo_capi__)
    assert names[0] == "kUnknown" and names[31:33] == ["kTypeStatement", "kErrorTokenPrefix"]
    assert names[33:] == ["FindMatchOrCaseType", "NonNestedFindTokenIndex"]
    kinds = [getattr(ll, n) for n in names[:33]]
    assert all(isinstance(k, str) for k in kinds) and len(set(kinds)) == 33


def test_lines_of_a_text_with_their_tokens_positions_and_kinds():
    lines = utils.GetLogicalsFromText(SRC)
    assert [l.fType for l in lines] == [ll.kAssignment, ll.kBlankLine, ll.kComment, ll.kIfBeginning,
                                         ll.kFunctionDef, ll.kMatch]
    first = lines[0]
    assert first.fToks == ("x", "=", "(", "1", ",", "2", ")", "\\", "+", 'f"a{b!r:>{w}}"', "# c")
    assert first.fPositions[5] == (1, 2) and first.fPositions[8] == (2, 1)
    assert (first.fFirstLine, first.fLineCount, first.fTokenCount) == (1, 3, 11)
    assert [l.fFirstLine for l in lines] == [1, 4, 5, 6, 7, 8]
    assert logicalinspect.TextFromTokens(first) == 'x = (1,\n  2) \\\n + f"a{b!r:>{w}}" # c'
    assert logicalinspect.TextFromTokens(lines[5]) == "    match x:"
    assert ll.IsScopeStartLogical(lines[4]) and not ll.IsScopeStartLogical(lines[3])


def test_embedded_lines_have_their_own_tokens_positions_and_first_line():
    lines = utils.GetLogicalsFromText(SRC)
    fields = lines[0].GetExpLogicals()
    assert [(e.fType, e.fToks, e.fPositions, e.fFirstLine) for e in fields] == [
        (ll.kFstringFieldExp, ("b",), ((0, 7),), 3), (ll.kFstringFieldExp, ("w",), ((0, 13),), 3)]
    hints = lines[4].GetExpLogicals()
    assert [(e.fType, e.fToks) for e in hints] == [
        (ll.kStringifiedTypeHint, ("int",)), (ll.kStringifiedTypeHint, ("str",)),
        (ll.kCommentedTypeHint, ("(", "int", ")", "->", "str"))]
    assert hints[2].fPositions[0] == (0, 38)
    assert lines[4].GetExpLogicals() is hints  # made once
    one = utils.GetLogicalsFromText('f"{x + f\'{y}\'} {z=} {{no}} {a[\'k\']!s:{w}.{p}}"\n')[0].GetExpLogicals()
    assert [e.fToks for e in one] == [("x", "+", "f'{y}'"), ("z",), ("a", "[", "'k'", "]"), ("w",), ("p",)]
    assert utils.GetLogicalsFromText("x = 1  # type: ignore\n")[0].GetExpLogicals() == ()


def test_records_and_their_operations():
    line = utils.GetLogicalsFromText("a = 1\n")[0]
    line.AppendTypeEquiv(b"a", b"int()")
    assert line.fTypeEquivs == [(b"a", b"int()")]
    line.ClearDerivedInfo()
    assert line.fTypeEquivs == [] and line.fArgTypeEquivs == [] and not line.fParsed
    with pytest.raises(ValueError):
        ll.CLogicalLine(("a",), (), ((0, 0),))
    with pytest.raises(TypeError):
        ll.CLogicalLine(None, (), ())


@pytest.mark.parametrize("toks, kind", [
    (("match", "x", ":"), "kMatch"), (("match", "(", "x", ")", ":"), "kMatch"), (("case", "[", "a", "]", ":"), "kCase"),
    (("case", "_", ":", "# c"), "kCase"), (("match", "=", "1"), "kUnknown"), (("match", ":", "int", "=", "1"), "kUnknown"),
    (("match", "(", "x", ")"), "kUnknown"), (("match", ".", "group", "(", ")", ":"), "kUnknown"), (("match",), "kUnknown"),
    # a case clause with its body on the line; tokens set aside (None) are passed over
    (("case", "1", ":", "pass"), "kCase"), (("case", None, "x", ":"), "kCase"), (("match", "x", ":", None), "kMatch"),
    (("match", "[", "x", "]", ":", "int", "=", "1"), "kUnknown"), (("case", None, "=", "1"), "kUnknown"),
])
def test_match_or_case(toks, kind):
    assert ll.FindMatchOrCaseType(toks, 0, len(toks)) == getattr(ll, kind)


@pytest.mark.parametrize("args, expected", [
    ((")", ("(", "a", ",", "(", "b", ")", ")"), 1), 6),
    ((",", ("f", "(", "a", ",", "b", ")", ",", "c")), 6),
    ((",", ("a", ")", ",", "b"), 0, 4), 2),
    (("x", ("a", None, "x")), 2),
    (("x", ("a", "b")), -1),
    (("b", ("a", "b", "c"), 0, 1), -1),
])
def test_non_nested_find_token_index(args, expected):
    assert ll.NonNestedFindTokenIndex(*args) == expected


@pytest.mark.parametrize("call", [
    lambda: ll.NonNestedFindTokenIndex("a", ("a",), 0, 2),
    lambda: ll.NonNestedFindTokenIndex("a", ("a",), -1, 1),
    lambda: ll.NonNestedFindTokenIndex("a", ("a", "b"), 2, 1),
    lambda: ll.FindMatchOrCaseType(("match", "x", ":"), 0, 4),
    lambda: ll.FindMatchOrCaseType(("match",), -1, 1),
    lambda: ll.FindMatchOrCaseType("match x:", 0, 1),
])
def test_positions_are_checked_against_the_token_tuple(call):
    with pytest.raises((ValueError, TypeError)):
        call()


@pytest.fixture(scope="module")
def sample():
    files = tokcheck.stdlib_files()
    wanted = ("test_fstring.py", "test_tokenize.py", "py2_test_grammar.py", "test_grammar.py", "test_patma.py")
    return sorted(set([f for f in files if f.endswith(wanted)] + random.Random(7).sample(files, 120)))


def test_logical_lines_of_the_standard_library_match_tokenize(sample):
    counts = dict.fromkeys(tokcheck.EXPECTED_DIFFERENCES, 0)
    report = []
    lines = logicalcheck.check(sample, counts, report)
    assert report == [] and lines > 10000
