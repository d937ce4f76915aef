"""Embedded expressions: f-string fields and string hints are inspected as
lines of their own and their records copied after the outer line's own (a
discarded-call record excepted); hints in comments are skipped; a field
that does not parse gives a SyntaxError moved onto the outer line."""

import pytest

from conftest import make, line, ll
from pysource import symbolinfo, utils

DISCARD = symbolinfo.kDiscardCallResultStatementPrefix


def own_records(an, text):
    """The outer line's records of its own walks (no embedded step)."""
    src = line(text)
    an._InspectSingleLogical(src, False, True)
    return list(src.fTypeEquivs)


def field_records(an, text):
    """Per embedded line that is copied: the records its own inspection makes."""
    out = []
    for exp in line(text).GetExpLogicals():
        if exp.fType == ll.kCommentedTypeHint:
            continue
        an._InspectSingleLogical(exp, False, True)
        out.append(list(exp.fTypeEquivs))
    return out


@pytest.mark.parametrize("text, fields", [
    ('x = f"{a} and {b.c}"\n', [("a",), ("b", ".", "c")]),
    ('x = f"{a:{w}.{p}}"\n', [("a",), ("w",), ("p",)]),  # nested format spec
    ('x = f"{a=}, {b!r:>10}"\n', [("a",), ("b",)]),
    ('x = f"{d["k"]} {f\'{y}\'}"\n', [("d", "[", '"k"', "]"), ("f'{y}'",)]),  # PEP 701 quotes, nesting
    ('def g(a: "List[int]", b: "Dict") -> "Set":\n', [("List", "[", "int", "]"), ("Dict",), ("Set",)]),
    ('x = 1  # type: Tuple[int, str]\n', []),  # the type-comment walker's, not copied here
])
def test_records_follow_the_lines_own(analyzer, text, fields):
    exps = [e for e in line(text).GetExpLogicals() if e.fType != ll.kCommentedTypeHint]
    assert [e.fToks for e in exps] == fields
    expected = own_records(analyzer, text)
    for recs in field_records(analyzer, text):
        expected += [r for r in recs if not r[1].startswith(DISCARD)]
    src = line(text)
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    assert src.fTypeEquivs == expected
    names = {r[0] for r in src.fTypeEquivs}
    for toks in fields:
        if toks[0].isidentifier():
            assert toks[0].encode() in names


def test_a_field_is_no_statement(analyzer):
    # Alone, `compute()` is a line that only calls: the walker writes a
    # discarded-call record. As a field its value is used: not copied.
    [recs] = field_records(analyzer, 'print(f"{compute()}")\n')
    assert any(r[1].startswith(DISCARD) for r in recs)
    src = line('print(f"{compute()}")\n')
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    assert b"compute" in {r[0] for r in src.fTypeEquivs}
    assert [r[0] for r in src.fTypeEquivs if r[1].startswith(DISCARD)] == [b"print"]  # the line's own only


def test_embedded_lines_are_cleared_before_inspection(analyzer):
    src = line('x = f"{a}{b}"\n')
    analyzer._InspectEmbeddedExpressions(src, None, False, False)
    once = list(src.fTypeEquivs)
    exps = src.GetExpLogicals()
    per_line = [list(e.fTypeEquivs) for e in exps]
    analyzer._InspectEmbeddedExpressions(src, None, False, False)
    assert src.GetExpLogicals() is exps
    assert [list(e.fTypeEquivs) for e in exps] == per_line  # not doubled
    assert src.fTypeEquivs == once + once


class Outer:
    """Any object with the outer line's attributes serves."""

    def __init__(self, exps, first_line=1):
        self.exps, self.fFirstLine, self.pairs, self.cleared = exps, first_line, [], 0

    def GetExpLogicals(self):
        return self.exps

    def ClearDerivedInfo(self):
        self.cleared += 1

    def AppendTypeEquiv(self, name, equiv):
        self.pairs.append((name, equiv))


def embedded(text, kind=ll.kFstringFieldExp, first_line=1):
    src = line(text)
    return ll.CLogicalLine(src.fToks, src.fTokTypes, src.fPositions, first_line, 1, kind)


# (outer text, outer first line, message, lineno, offset, the embedded line's
# tokens). Embedded lines keep the outer line's columns: the offset is the
# column in the outer line, and the text is the field's, indented to it.
BAD_FIELDS = [
    ('x = f"{a b}"\n', 1, "invalid syntax", 1, 10, "a b"),
    ('x = f"{1 + * 2}"\n', 1, "invalid syntax", 1, 12, "1 + * 2"),
    ('x = f"{a +}"\n', 1, "invalid syntax", 1, 11, "a +"),  # past its last token
    ('x = (1,\n     f"{a b}")\n', 1, "invalid syntax", 2, 11, "a b"),
    ('\n\nx = f"""\n\n{a b}"""\n', 3, "invalid syntax", 3, 4, "a b"),
    ('def f(a: "List[") -> int:\n', 1, "invalid syntax in stringified type hint", 1, 16, "List["),
    ('def f(a: "in t"): pass\n', 1, "invalid syntax in stringified type hint", 1, 11, "in t"),
    ('x: "a b" = 1\n', 1, "invalid syntax in stringified type hint", 1, 7, "a b"),
    ('x: "a\\x20b"\n', 1, "invalid syntax in stringified type hint", 1, 10, "a    b"),  # b at its escape's column
    ('x = f"{a b = }"\n', 1, "invalid syntax", 1, 10, "a b"),
]


@pytest.mark.parametrize("text, first, msg, lineno, offset, err_text", BAD_FIELDS)
def test_bad_fields_are_rebased(analyzer, text, first, msg, lineno, offset, err_text):
    src = [ln for ln in utils.GetLogicalsFromText(text) if ln.fToks][0]
    assert src.fFirstLine == first
    err = analyzer.AnalyzeSingleLogical(src, False)
    assert type(err) is SyntaxError
    assert (err.msg, err.filename, err.lineno, err.offset) == (msg, "<string>", lineno, offset)
    assert err.text.strip() == err_text and err.text[offset - 1:offset] != " "
    assert src.fParsed and src.fTypeEquivs == []


def test_rebasing_and_order_with_any_outer_object(analyzer):
    a, b = embedded("p"), embedded("q")
    outer = Outer((a, embedded("int", ll.kCommentedTypeHint), b))
    assert analyzer._InspectEmbeddedExpressions(outer, None, False, False) is None
    assert outer.pairs == list(a.fTypeEquivs) + list(b.fTypeEquivs) and outer.cleared == 0
    assert [p[0] for p in outer.pairs] == [b"p", b"q"]
    # a grammar error two lines below the outer line's first
    bad = embedded("a b", first_line=12)
    outer = Outer((embedded("p"), bad, embedded("q")), first_line=10)
    with pytest.raises(SyntaxError) as info:
        analyzer._InspectEmbeddedExpressions(outer, None, False, False)
    err = info.value
    assert (err.msg, err.lineno, err.offset, err.text) == ("invalid syntax", 3, 3, "a b")
    assert outer.cleared == 1 and [p[0] for p in outer.pairs] == [b"p"]  # the rest not processed
    # a commented hint is never parsed here
    outer = Outer((embedded("a b", ll.kCommentedTypeHint),))
    assert analyzer._InspectEmbeddedExpressions(outer, None, False, False) is None


def test_in_async_def_reaches_embedded_lines():
    an = make((3, 6, 8))
    assert isinstance(an.AnalyzeSingleLogical(line('x = f"{await y}"\n'), False), SyntaxError)
    assert an.AnalyzeSingleLogical(line('x = f"{await y}"\n'), True) is None


@pytest.mark.parametrize("exps, error", [
    (None, TypeError),
    ([], TypeError),
    ((None,), AttributeError),
    (("p",), TypeError),
])
def test_embedded_line_checks(analyzer, exps, error):
    with pytest.raises(error):
        analyzer._InspectEmbeddedExpressions(Outer(exps), None, False, False)


# Valid lines whose strings were once taken for hints or fields that do not
# parse (a dict value, a slice, a lambda's body, a named character, a comment
# or a "=" in a field, nested quotes): analysed, the fields' names recorded.
VALID = [
    ('d = {"a": "b c"}\n', ()),
    ('x = y[1:"a b"]\n', ()),
    ('f = lambda: "a b"\n', ()),
    ('def f(a=lambda k: "a b", b={"k": "v w"}): pass\n', ()),
    ('sorted(x, key=lambda k: "a b")\n', ()),
    ('s = f"\\N{EM DASH}{name}"\n', (b"name",)),
    ('s = rf"\\N{name}"\n', (b"name",)),
    ('s = f"{value = }{other = !r:>{width}}"\n', (b"value", b"other", b"width")),
    ('s = f"""{count # it\'s "odd"\n * 2}"""\n', (b"count",)),
    ('s = f"{f"{f"{inner}"}"}" + f"{d["k"]}"\n', (b"d",)),
    ('def f(a: "List[int]", b) -> "Dict": x: "Set" = "a b"\n', (b"List", b"Dict", b"Set")),
]


@pytest.mark.parametrize("text, names", VALID)
def test_valid_lines_keep_their_records(analyzer, text, names):
    src = line(text)
    assert analyzer.AnalyzeSingleLogical(src, False) is None
    recorded = {r[0] for r in src.fTypeEquivs}
    assert set(names) <= recorded
