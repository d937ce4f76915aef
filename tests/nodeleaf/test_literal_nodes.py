"""Number and string literal nodes: their answers from the token text, the
outside functions they reach (pycodeutils by name at each call, the bound
ObjectForStringLiteral), and the standard library's literals against
ast.literal_eval (tools/check/nodelitcheck.py runs all of it)."""

import ast
import os
import sysconfig

import pytest

import nodelitcheck
from nodeleafprobe import make_node
from pysource import nodelore as nl


def number(text):
    return make_node(nl.CNumberLiteral, text)


def string(text):
    return make_node(nl.CStringLiteral, text)


@pytest.mark.parametrize("text, is_float", [
    ("1.5", True), ("1e3", True), ("2E-5", True), ("1.5j", True), (".5", True),
    ("10", False), ("10j", False), ("0o17", False), ("", False),
    # A hexadecimal literal is an integer whatever its digits.
    ("0xE5", False), ("0XeE", False), ("0x1.5", False),
])
def test_is_float_looks_at_the_text(text, is_float):
    assert number(text).IsFloat() is is_float


@pytest.mark.parametrize("node", [number(None), nl.CNumberLiteral.__new__(nl.CNumberLiteral)])
def test_is_float_of_a_node_without_text_raises(node):
    with pytest.raises(TypeError, match="NoneType"):
        node.IsFloat()


@pytest.mark.parametrize("text, value", [
    ("1_000", 1000), ("017", 17), ("0", 0), ("1e3", 1000.0), ("1_0.2_5", 10.25), ("1e400", float("inf")),
    ("0x1F", None), ("0o17", None), ("0b101", None), ("10L", None), ("10j", None), ("1.5j", None),
    ("0xE5", None), ("1" * 5000, None),
])
def test_numeric_value_of_decimal_literals_only(text, value):
    got = number(text).GetNumericValue()
    assert type(got) is type(value) and got == value


@pytest.mark.parametrize("text", ["1" * 300, "1_000.000_1"])
def test_numeric_value_lets_memory_errors_through(text):
    testcapi = pytest.importorskip("_testcapi")
    node, want = number(text), number(text).GetNumericValue()
    seen = set()
    for start in range(8):
        testcapi.set_nomemory(start, 0)
        try:
            got = node.GetNumericValue()
        except MemoryError:
            got = MemoryError
        finally:
            testcapi.remove_mem_hooks()
        assert got is MemoryError or got == want  # never None for a text that converts
        seen.add(got is MemoryError)
    assert True in seen


def test_numeric_value_asks_is_float_through_the_table():
    class AlwaysFloat(nl.CNumberLiteral):
        def IsFloat(self):
            return 1

    class Failing(nl.CNumberLiteral):
        def IsFloat(self):
            raise KeyError("k")

    assert make_node(AlwaysFloat, "12").GetNumericValue() == 12.0
    with pytest.raises(KeyError):
        make_node(Failing, "12").GetNumericValue()
    with pytest.raises(TypeError, match="NoneType"):
        number(None).GetNumericValue()


Q = "'"
T3 = "'''"


@pytest.mark.parametrize("text, contents", [
    ("'abc'", "abc"), ("rb'abc'", "abc"), ('"""x"""', "x"), ("''", ""), (Q * 6, ""), ("'abc", "abc"),
    ("'\"'", '"'), ("r'\\n'", "\\n"), ("'\\''", "\\'"), (T3 + "a\nb" + T3, "a\nb"), ("t'{x}'", "{x}"),
    ("Rb'x'", "x"), (Q, ""), (T3, ""), ("abc", ""),
])
def test_string_contents_are_the_body_as_written(text, contents):
    assert string(text).GetStringContents() == contents


def test_string_contents_failures():
    with pytest.raises(IndexError, match="string index out of range"):
        string("rb").GetStringContents()
    with pytest.raises(TypeError):
        string(None).GetStringContents()


@pytest.mark.parametrize("text", ["f'x'", "F'x'", "rf'x'", "fR'{x}'", "t'{x}'", "T'x'", "rt'x'", "tr'x'"])
def test_formatted_strings_have_no_value(text):
    assert string(text).GetStringValue() is None


@pytest.mark.parametrize("text", ["'a\\tb'", "b'\\x00\\n'", "rb'\\d'", "u'\\N{BULLET}'", '"""x\ny"""', "''"])
def test_string_value_is_what_the_literal_denotes(text):
    got, want = string(text).GetStringValue(), ast.literal_eval(text)
    assert type(got) is type(want) and got == want


@pytest.mark.parametrize("text, prefix, letter", [
    ("'a'", "", "\0"), ("rb'a'", "rb", "b"), ("Rb'a'", "Rb", "b"), ("U'a'", "U", "u"), ("r'a'", "r", "\0"),
    ("f'a'", "f", "f"), ("Fr'a'", "Fr", "f"),
])
def test_prefix_questions_go_to_pycodeutils(text, prefix, letter):
    node = string(text)
    assert node.GetStringPrefix() == prefix and node.GetNonRawPrefixChar() == letter


def test_a_none_text_fails_the_assertion_or_answers_empty():
    node = string(None)
    if __debug__:
        for call in (node.GetNonRawPrefixChar, node.GetStringPrefix):
            with pytest.raises(AssertionError):
                call()
    else:
        assert node.GetNonRawPrefixChar() == "\0" and node.GetStringPrefix() == ""


class FakePycodeutils:
    def __init__(self, char, prefix):
        self.char, self.prefix = char, prefix

    def GetStringNonRawPrefixChar(self, text):
        return self.char

    def GetStringPrefix(self, text):
        return self.prefix


@pytest.mark.parametrize("char, expected", [
    ("b", "b"), (98, "b"), (0x1F600, "\U0001F600"), ("ab", ValueError), ("", ValueError), (-1, OverflowError),
    (0x110000, OverflowError), (2 ** 70, OverflowError), (3.0, TypeError), (None, TypeError),
])
def test_prefix_char_results_are_one_character(monkeypatch, char, expected):
    monkeypatch.setattr(nl, "pycodeutils", FakePycodeutils(char, ""))
    node = string("'a'")
    if isinstance(expected, str):
        assert node.GetNonRawPrefixChar() == expected
    else:
        with pytest.raises(expected):
            node.GetNonRawPrefixChar()


@pytest.mark.parametrize("prefix, ok", [("rb", True), (None, True), (3, False), (b"rb", False)])
def test_prefix_results_are_str_or_none(monkeypatch, prefix, ok):
    monkeypatch.setattr(nl, "pycodeutils", FakePycodeutils("\0", prefix))
    node = string("'a'")
    if ok:
        assert node.GetStringPrefix() == prefix
    else:
        with pytest.raises(TypeError, match="Expected str"):
            node.GetStringPrefix()


def test_standard_library_sample_agrees_with_the_interpreter():
    lib = sysconfig.get_paths()["stdlib"]
    files = [os.path.join(lib, name) for name in (
        "decimal.py", "_pydecimal.py", "fractions.py", "colorsys.py", "string.py", "tokenize.py",
        "email/_header_value_parser.py", "json/decoder.py", "test/test_grammar.py", "test/test_long.py")]
    counts, report = nodelitcheck.check([f for f in files if os.path.exists(f)], make_node, nl)
    assert counts["number"] > 3000 and counts["string"] > 2500
    assert report == []
