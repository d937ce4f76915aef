"""The outside stand-ins strutils and bytebuffer as the analysis modules use
them: _CTextPosInfo's conversions, the strutils memo, the position helpers at
the ends of the index range, and the encoded integers of bytebuffer."""

import sys

import pytest

from pysource import bytebuffer, strutils


def test_text_pos_info_keeps_one_memo_for_both_directions():
    info = strutils._CTextPosInfo("\xe9a")
    assert info.CharOffsetForUtf8Offset(1) == 1  # inside é: one character starts before it
    assert [info.Utf8OffsetForCharOffset(c) for c in (1, 2, 0, 2)] == [2, 3, 0, 3]
    assert [info.CharOffsetForUtf8Offset(b) for b in (3, 0, 2, 1)] == [2, 0, 1, 1]


def test_text_pos_info_agrees_with_python_over_a_mixed_text_walked_both_ways():
    text = "a\xe9\u20ac\U0001f600b" * 50
    info = strutils._CTextPosInfo(text)
    starts = [len(text[:c].encode()) for c in range(len(text) + 1)]
    order = list(range(len(text) + 1)) + list(range(len(text), -1, -7)) + [3, 190, 1, 250]
    for c in order:
        assert info.Utf8OffsetForCharOffset(c) == starts[c]
        assert info.CharOffsetForUtf8Offset(starts[c]) == c
    with pytest.raises(ValueError):
        info.Utf8OffsetForCharOffset(len(text) + 1)
    with pytest.raises(ValueError):
        info.CharOffsetForUtf8Offset(-1)


def test_strutils_memo_keeps_no_text_alive_and_answers_walks_back():
    text = "\xe9" * 1000 + " x"
    refs = sys.getrefcount(text)
    assert strutils.CharOffsetForUtf8Offset(text, 1000) == 500
    assert strutils.CharOffsetForUtf8Offset(text, 10) == 5
    assert sys.getrefcount(text) == refs
    other = "\u20ac" * 1000  # another text after it starts from its own beginning
    assert strutils.CharOffsetForUtf8Offset(other, 30) == 10


@pytest.mark.parametrize("call, expected", [
    (lambda: strutils.AdjustUtf8Pos(b"abc", 2**63 - 1, 1, 3), 2**63 - 1),
    (lambda: strutils.AdjustUtf8Pos(b"abc", -2**63, -1, 3), -2**63),
    (lambda: strutils.AdjustUtf8Pos(b"abc", 5, 1, 3), 6),
    (lambda: strutils.AdjustUtf8Pos(b"abc", -1, -1, 3), -2),
    # far positions with far step counts: the steps outside the text at once
    (lambda: strutils.AdjustUtf8Pos(b"abc", 2**63 - 1, -2**63, 3), -1),
    (lambda: strutils.AdjustUtf8Pos(b"abc", -2**63, 2**63 - 1, 3), -1),
    (lambda: strutils.AdjustUtf8Pos(b"abc", 2**63 - 1, -(2**63 - 3), 3), 2),
    (lambda: strutils.AdjustPosArg(-1, -2**63), 0),
    (lambda: strutils.AdjustPosArg(-2**63, 5), 0),
    (lambda: strutils.AdjustPosArg(-3, 5), 2),
])
def test_position_helpers_at_the_ends_of_the_index_range(call, expected):
    assert call() == expected


def adjust_model(buf, pos, diff, end):
    """AdjustUtf8Pos step by step: one byte at a time outside the text."""
    def inside_continuation(p):
        return 0 <= p < end and buf[p] & 0xC0 == 0x80
    while inside_continuation(pos):
        pos -= 1
    while diff > 0:
        pos += 1
        while inside_continuation(pos):
            pos += 1
        if pos >= end:
            break
        diff -= 1
    while diff < 0:
        pos -= 1
        while inside_continuation(pos):
            pos -= 1
        if pos < 0:
            break
        diff += 1
    return pos


def test_adjust_utf8_pos_agrees_with_stepping_inside_and_outside_the_text():
    buf = "a\u00e9\u20acb".encode("utf-8")
    for pos in range(-6, 14):
        for diff in range(-14, 15):
            assert strutils.AdjustUtf8Pos(buf, pos, diff, len(buf)) == adjust_model(buf, pos, diff, len(buf)), (
                pos, diff)


VALUES = [0, 1, -1, 63, -64, 64, 2**31, -2**31 - 1, 2**62, 2**63 - 1, -2**63]


def test_encoded_integers_round_trip():
    w = bytebuffer.CWritableByteBuffer()
    for v in VALUES:
        w.AppendEncodedInt(v)
    w.Append(b"tail")
    r = bytebuffer.CEncodedByteBufferReader(w.GetValue())
    assert [r.ReadEncodedInt() for _ in VALUES] == VALUES
    assert r.Read(4) == b"tail" and r.AtEnd()


@pytest.mark.parametrize("data, message", [
    (b"\xff" * 9 + b"\x02", "does not fit in 64 bits"),     # a tenth byte with more than the top bit
    (b"\xff" * 9 + b"\x81" + b"\x00", "longer than ten bytes"),
    (b"\xff" * 10 + b"\x00", "does not fit in 64 bits"),
    (b"\x80\x80", "past the end of the data"),
])
def test_malformed_encoded_integers_are_named_for_what_they_are(data, message):
    r = bytebuffer.CEncodedByteBufferReader(data)
    with pytest.raises(ValueError) as info:
        r.ReadEncodedInt()
    assert message in str(info.value)
    assert r.fPos == 0  # nothing consumed by a failed read
