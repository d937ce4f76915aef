"""CreateSyntaxError: the error's line and offset from the line's token
positions, a (row, column) pair or a position inside a token; real lines of
the standard library against tokenize (tools/check/syntaxerrcheck.py runs all of
it)."""

import os
import sysconfig
import traceback

import pytest

import syntaxerrcheck
from pysource import logicalinspect, logicalline as ll, nodelore as nl, strutils, utils

LINE = "x = f(1,\n      'é', z)  # c"


def logical(text=LINE):
    return utils.GetLogicalsFromText(text + "\n")[0]


def where(err):
    return err.lineno, err.offset


def test_a_line_without_tokens_is_at_its_start():
    empty = ll.CLogicalLine((), (), ())
    for context in (0, 5, -1, (3, 4), "x"):
        err = nl.CreateSyntaxError("invalid syntax", empty, context)
        assert isinstance(err, SyntaxError) and where(err) == (1, 1) and err.text == ""


def test_the_error_is_returned_with_its_details():
    line = logical()
    err = nl.CreateSyntaxError("invalid syntax", line, 2)
    assert type(err) is SyntaxError and err.msg == "invalid syntax"
    assert err.args == ("invalid syntax", ("<string>", 1, 5, logicalinspect.TextFromTokens(line)))


@pytest.mark.parametrize("context, pos, expected", [
    (0, None, (1, 1)), (2, None, (1, 5)), (6, None, (2, 7)), (8, None, (2, 13)),  # 'é' is 4 bytes wide
    (2, (0, 3), (1, 8)), (2, (2, 3), (3, 4)),   # inside the token: on its row, or rows below it
    ((2, 4), None, (3, 5)), ((2, 4), (1, 1), (3, 5)), ([1, 2], None, (1, 2)),
])
def test_position_from_the_context(context, pos, expected):
    info = strutils.TextPosInfo(lineno=pos[0], utf8_col=pos[1]) if pos else None
    if isinstance(context, list):  # only a tuple is a (row, column) pair
        with pytest.raises(TypeError):
            nl.CreateSyntaxError("m", logical(), context, info)
        return
    assert where(nl.CreateSyntaxError("m", logical(), context, pos_info_in_tok=info)) == expected


@pytest.mark.parametrize("context", [11, 12, 10 ** 30, -1, -5, -10 ** 30])
def test_past_the_last_token_for_the_count_and_beyond_and_for_negative_indexes(context):
    line = logical()
    assert line.fTokenCount == 11 and line.fToks[-1] == "# c"
    # Just past "# c": its row, its column plus its length, counted from 1.
    assert where(nl.CreateSyntaxError("m", line, context, strutils.TextPosInfo(lineno=3, utf8_col=3))) == (2, 20)


def test_past_the_last_token_counts_utf8_bytes():
    line = ll.CLogicalLine(("s", "=", "'éé'"), (0, 0, 0), ((0, 0), (0, 2), (0, 4)))
    assert where(nl.CreateSyntaxError("m", line, 3)) == (1, 11)


class Line:
    def __init__(self, **kw):
        self.__dict__.update(kw)


@pytest.mark.parametrize("line, context, error, match", [
    (Line(fTokenCount=1, fToks=("a",)), 0, AttributeError, "fPositions"),
    (Line(fTokenCount=1, fToks=("a",), fPositions=None), 0, TypeError, "not subscriptable"),
    (Line(fTokenCount=1, fToks=None, fPositions=((0, 0),)), 1, TypeError, "not subscriptable"),
    (Line(fTokenCount=1, fToks=("a",), fPositions=((0, 0, 0),)), 0, ValueError,
     r"too many values to unpack \(expected 2\)"),
    (Line(fTokenCount=1, fToks=("a",), fPositions=((0,),)), 0, ValueError, "not enough values"),
    (Line(fTokenCount=1, fToks=("a",), fPositions=((0, 0),)), (1, 2, 3), ValueError, "too many values"),
    (Line(fTokenCount=1, fToks=("a",), fPositions=((0, 0),)), "x", TypeError, "not supported"),
    (Line(fTokenCount=1, fToks=(3,), fPositions=((0, 0),)), 1, TypeError, ""),
    ((), 0, AttributeError, "fTokenCount"),
])
def test_failures_propagate_with_the_functions_entry(line, context, error, match):
    with pytest.raises(error, match=match) as info:
        nl.CreateSyntaxError("m", line, context)
    assert "pysource.nodelore.CreateSyntaxError" in [e.name for e in traceback.extract_tb(info.value.__traceback__)]


def test_a_position_inside_the_token_needs_both_attributes():
    with pytest.raises(AttributeError, match="utf8_col"):
        nl.CreateSyntaxError("m", logical(), 0, Line(lineno=0))
    # Not looked at for a pair or past the end.
    assert where(nl.CreateSyntaxError("m", logical(), (0, 0), object())) == (1, 1)
    assert where(nl.CreateSyntaxError("m", logical(), 11, object())) == (2, 20)


def test_the_text_comes_from_logicalinspect_at_the_moment_of_the_call(monkeypatch):
    class Inspect:
        @staticmethod
        def TextFromTokens(line):
            return "TEXT"

    monkeypatch.setattr(nl, "logicalinspect", Inspect)
    assert nl.CreateSyntaxError("m", logical(), 0).text == "TEXT"


def test_arguments():
    line = logical()
    err = nl.CreateSyntaxError(msg="m", logical=line, context=1, pos_info_in_tok=None)
    assert where(err) == (1, 3)
    with pytest.raises(TypeError):
        nl.CreateSyntaxError("m", line)
    with pytest.raises(TypeError):
        nl.CreateSyntaxError("m", line, 0, None, 1)
    assert nl.CreateSyntaxError.__doc__.startswith(" Create a SyntaxError exception instance for an error occuring at the")


def test_standard_library_sample_agrees_with_tokenize():
    lib = sysconfig.get_paths()["stdlib"]
    files = [os.path.join(lib, name) for name in ("textwrap.py", "inspect.py", "test/test_unicode_identifiers.py",
                                                  "test/test_fstring.py", "email/charset.py")]
    report = []
    lines, errors = syntaxerrcheck.check([f for f in files if os.path.exists(f)], report)
    assert lines > 3000 and errors > 30000
    assert report == []


def test_generated_tables_in_one_literal_are_checked_at_their_ends_and_between(tmp_path):
    # One line of 12,000 tokens and one string of 3,000 lines: the check samples them.
    path = tmp_path / "table.py"
    path.write_text("t = (\n" + "".join("    (0x%X, 'V'),\n" % i for i in range(2000)) + ")\n"
                    'doc = """\n' + "".join("line %d é\n" % i for i in range(3000)) + "€ later lines that begin with a wide character\n" + '"""\n', encoding="utf-8")
    report = []
    lines, errors = syntaxerrcheck.check([str(path)], report)
    assert report == [] and lines == 2 and syntaxerrcheck.check.long_lines == 2
    assert 300 <= errors < 700
