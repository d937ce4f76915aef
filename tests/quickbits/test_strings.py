"""The UTF-8 string primitives (Python-visible forms placed in _quickbits)."""

import sys
import unicodedata

import pytest

from pysource import _quickbits as qb

AEB = "aéb".encode()  # 61 C3 A9 62


def test_ord_at():
    assert qb.OrdAt(b"ab", -1) == 98 and qb.OrdAt("ab", -1) == 98 and qb.OrdAt("aé", 1) == 0xE9
    for args in (("ab", 2), ("ab", -3)):
        with pytest.raises(IndexError) as info:
            qb.OrdAt(*args)
        assert str(info.value) == "string index out of range"
    with pytest.raises(IndexError):
        qb.OrdAt(b"ab", 2)
    for bad in (None, bytearray(b"a"), type("S", (str,), {})("a")):
        with pytest.raises(TypeError):
            qb.OrdAt(bad, 0)


@pytest.mark.parametrize("pos, diff, expected", [
    (2, 0, 1), (1, 1, 3), (3, 1, 4), (3, -1, 1), (0, -1, -1),
    (4, 1, 5), (-2, -1, -3), (9, -1, 8), (-3, 1, -2), (0, 10, 4),
])
def test_adjust_utf8_pos(pos, diff, expected):
    assert qb.AdjustUtf8Pos(AEB, pos, diff, 4) == expected


def test_char_at_and_classification():
    assert qb.Ucs4CharAtUtf8Pos(AEB, 1, 4) == "é"
    assert qb.Ucs4CharAtUtf8Pos(AEB, 4, 4) == "\0"
    assert qb.IsSpaceAtUtf8Pos(b"\x1c", 0, 1) is False
    assert qb.IsSpaceAtUtf8Pos("\xa0".encode(), 0, 2) is True
    assert qb.IsSpaceAtUtf8Pos(b"\t", 0, 1) is True and qb.IsSpaceAtUtf8Pos(b"\t", 1, 1) is False
    assert qb.IsDigitAtUtf8Pos("٣".encode(), 0, 2) is True and qb.IsDigitAtUtf8Pos(b"x", 0, 1) is False
    assert qb.IsAlnumAtUtf8Pos("½".encode(), 0, 2) is True and qb.IsAlnumAtUtf8Pos(b"_", 0, 1) is False
    with pytest.raises(ValueError):
        qb.Ucs4CharAtUtf8Pos(AEB, 2, 4)  # a continuation byte does not start a character


def test_identifier_chars():
    assert qb.IsIdentifierChar("1", True) is False and qb.IsIdentifierChar("1", False) is True
    assert qb.IsIdentifierChar("_", True) and qb.IsIdentifierChar(ord("_"), False)
    assert not qb.IsIdentifierChar("\u0301", True) and not qb.IsIdentifierChar("\u0301", False)
    assert qb.IsIdentifierCharAtUtf8Pos(AEB, 1, 4, True) is True
    assert qb.IsIdentifierCharAtUtf8Pos(AEB, 4, 4, True) is False


@pytest.mark.parametrize("u, exc, message", [
    ("ab", ValueError, "only single character unicode strings can be converted to Py_UCS4, got length 2"),
    ("", ValueError, "only single character unicode strings can be converted to Py_UCS4, got length 0"),
    (0x110000, OverflowError, "value too large to convert to Py_UCS4"),
    (-1, OverflowError, "cannot convert negative value to Py_UCS4"),
    (-2 ** 70, OverflowError, "cannot convert negative value to Py_UCS4"),
    (2 ** 70, OverflowError, "value too large to convert to Py_UCS4"),
])
def test_ucs4_argument_errors(u, exc, message):
    with pytest.raises(exc) as info:
        qb.IsIdentifierChar(u, True)
    assert str(info.value) == message


def test_find_byte():
    assert qb.PtrFindByte(b"abcb", 4, ord("b"), 2) == 3
    assert qb.PtrFindByte(b"abcb", 2, ord("c"), 0) == -1
    assert qb.BytesFindByte(b"abcb", ord("b")) == 1
    for call in (lambda: qb.PtrFindByte(b"ab", 2, 97, 2), lambda: qb.BytesFindByte(b"", 97),
                 lambda: qb.PtrFindByte(b"ab", 2, 97, -1)):
        with pytest.raises(ValueError) as info:
            call()
        assert str(info.value) == "Invalid start"
    with pytest.raises(TypeError) as info:
        qb.BytesFindByte(None, 97)
    assert str(info.value) == "expected bytes, NoneType found"
    with pytest.raises(TypeError) as info:
        qb.BytesFindByte("ab", 97)
    assert str(info.value) == "Argument 'b' has incorrect type (expected bytes, got str)"
    with pytest.raises(OverflowError) as info:
        qb.BytesFindByte(b"ab", 200)
    assert str(info.value) == "value too large to convert to char"


@pytest.mark.parametrize("call", [
    lambda: qb.PtrFindByte(b"abc", 10, 97, 0),
    lambda: qb.AdjustUtf8Pos(b"abc", 0, 1, 4),
    lambda: qb.Ucs4CharAtUtf8Pos(b"abc", 0, 9),
    lambda: qb.Ucs4CharAtUtf8Pos(b"abc", -1, 3),
    lambda: qb.IsSpaceAtUtf8Pos(b"abc", -5, 3),
    lambda: qb.IsDigitAtUtf8Pos(b"abc", 0, 4),
    lambda: qb.IsAlnumAtUtf8Pos(b"", 0, 1),
    lambda: qb.IsIdentifierCharAtUtf8Pos(b"abc", -1, 3, False),
])
def test_positions_outside_the_buffer_are_refused(call):
    with pytest.raises(ValueError):
        call()


@pytest.mark.parametrize("pos, length, expected", [(-3, 5, 2), (-7, 5, 0), (9, 5, 5), (3, 5, 3)])
def test_adjust_pos_arg(pos, length, expected):
    assert qb.AdjustPosArg(pos, length) == expected


def test_utf8_ptr_and_concat():
    assert qb.GetUtf8Ptr("é") == "é".encode() and qb.GetUtf8Ptr(b"a\0b") == b"a"
    with pytest.raises(TypeError):
        qb.GetUtf8Ptr(None)
    assert qb.Utf8Concat2("a", b"b") == b"ab"
    assert qb.Utf8Concat3("é", None, b"c") == "éc".encode()
    assert qb.Utf8Concat4("a", "b", "c", "d") == b"abcd"


def each_code_point():
    for cp in range(sys.maxunicode + 1):
        if 0xD800 <= cp <= 0xDFFF:
            continue
        yield cp, chr(cp)


def test_classification_agrees_with_the_str_methods_for_every_code_point():
    # Below 0x80 the C locale's classes rule (str.isspace also takes 0x1C-0x1F);
    # from 0x80 up the str methods do.
    c_space = set(b" \t\n\v\f\r")
    mismatches = []
    for cp, ch in each_code_point():
        enc = ch.encode()
        n = len(enc)
        want_space = cp in c_space if cp < 0x80 else ch.isspace()
        want_digit = ch.isdigit() if cp >= 0x80 else ch in "0123456789"
        want_alnum = ch.isalnum() if cp >= 0x80 else (ch.isascii() and ch.isalnum())
        want_ident0 = (ch.isidentifier()) if cp >= 0x80 else (ch.isalpha() or ch == "_")
        want_ident1 = want_ident0 or (ch.isdigit() if cp >= 0x80 else ch.isdigit())
        got = (qb.IsSpaceAtUtf8Pos(enc, 0, n), qb.IsDigitAtUtf8Pos(enc, 0, n), qb.IsAlnumAtUtf8Pos(enc, 0, n),
               qb.IsIdentifierChar(cp, True), qb.IsIdentifierChar(cp, False))
        want = (want_space, want_digit, want_alnum, want_ident0, want_ident1)
        if got != want:
            mismatches.append((hex(cp), unicodedata.name(ch, "?"), got, want))
    assert mismatches == []


def test_tokenizer_names_agree_with_python_identifiers_for_every_code_point():
    # A name starts with a letter (str.isalpha) or any character that can
    # start a Python identifier, and goes on with letters, numeric characters
    # (str.isnumeric) and whatever can continue an identifier (combining
    # marks, say), so that every valid Python name is one NAME token.
    mismatches = []
    for cp, ch in each_code_point():
        if cp < 0x80:
            starts = ch.isascii() and (ch.isalpha() or ch == "_")
            goes_on = starts or ch.isdigit()
        else:
            starts = ch.isalpha() or ch.isidentifier()
            goes_on = starts or ch.isnumeric() or ("a" + ch).isidentifier()
        enc = ("a" + ch).encode()
        got = (qb.GetTokenType(ch) == qb.kTokenId_NAME, qb.GetTokenEnd(enc, 0, False) == len(enc))
        if got != (starts, goes_on):
            mismatches.append((hex(cp), unicodedata.name(ch, "?"), got, (starts, goes_on)))
    assert mismatches == []
