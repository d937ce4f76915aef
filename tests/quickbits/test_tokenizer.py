"""CStringTokenizer and the one-shot token functions."""

import gc
import sys

import pytest

from pysource import _quickbits as qb

NAMES = {v: k[len("kTokenId_"):] for k, v in vars(qb).items() if k.startswith("kTokenId_")}


def walk(text, split=False):
    """(name, token text, start, end) of every token."""
    tok = qb.CStringTokenizer(text, split)
    out = []
    while not tok.fDone:
        out.append((NAMES[tok.fTokenID], tok.CurrTokAsStr(), tok.fStartPos, tok.fEndPos))
        tok.Next()
    return out


def kinds(text, split=False):
    return [(name, s) for name, s, _, _ in walk(text, split)]


@pytest.mark.parametrize("text, split, expected", [
    ("x = f'a{b!r:>{w}}c'\n", True,
     [("NAME", "x"), ("EQUAL", "="), ("FSTRING_START", "f'"), ("FSTRING_MIDDLE", "a"), ("LBRACE", "{"),
      ("NAME", "b"), ("EXCLAMATION", "!"), ("NAME", "r"), ("COLON", ":"), ("FSTRING_MIDDLE", ">"),
      ("LBRACE", "{"), ("NAME", "w"), ("RBRACE", "}"), ("RBRACE", "}"), ("FSTRING_MIDDLE", "c"),
      ("FSTRING_END", "'"), ("NEWLINE", "\n")]),
    ("print(rb'x', 'y\\'z')  # c\n", False,
     [("NAME", "print"), ("LPAR", "("), ("STRING", "rb'x'"), ("COMMA", ","), ("STRING", "'y\\'z'"),
      ("RPAR", ")"), ("COMMENT", "# c\n")]),
    ("a = 'abc\n", False, [("NAME", "a"), ("EQUAL", "="), ("ERRORTOKEN", "'abc"), ("NEWLINE", "\n")]),
    ("a = '''abc\n", False, [("NAME", "a"), ("EQUAL", "="), ("STRING", "'''abc\n")]),
    ("a <> b @ c .. d -> e := f", False,
     [("NAME", "a"), ("NOTEQUAL", "<>"), ("NAME", "b"), ("AT", "@"), ("NAME", "c"), ("DOT", "."), ("DOT", "."),
      ("NAME", "d"), ("RARROW", "->"), ("NAME", "e"), ("COLONEQUAL", ":="), ("NAME", "f")]),
    ("\\\r\n", False, [("BACKSLASH", "\\"), ("NEWLINE", "\r\n")]),
    ("café €Δx_1½", False, [("NAME", "café"), ("ERRORTOKEN", "€"), ("NAME", "Δx_1½")]),
    ("\U0001D400b", False, [("NAME", "\U0001D400b")]),
    ("ub'e' Rb'c' ur'd'", False, [("NAME", "ub"), ("STRING", "'e'"), ("STRING", "Rb'c'"), ("STRING", "ur'd'")]),
    ("t'{a}'", True, [("FSTRING_START", "t'"), ("LBRACE", "{"), ("NAME", "a"), ("RBRACE", "}"), ("FSTRING_END", "'")]),
    ("f'''{f'{x}'}'''", True,
     [("FSTRING_START", "f'''"), ("LBRACE", "{"), ("FSTRING_START", "f'"), ("LBRACE", "{"), ("NAME", "x"),
      ("RBRACE", "}"), ("FSTRING_END", "'"), ("RBRACE", "}"), ("FSTRING_END", "'''")]),
    ("x ''", False, [("NAME", "x"), ("STRING", "''")]),
    ("$?", False, [("ERRORTOKEN", "$"), ("ERRORTOKEN", "?")]),
    ("x = f'{y}' + 1", False, [("NAME", "x"), ("EQUAL", "="), ("STRING", "f'{y}'"), ("PLUS", "+"), ("NUMBER", "1")]),
])
def test_token_sequences(text, split, expected):
    assert kinds(text, split) == expected


@pytest.mark.parametrize("text, expected", [
    # Numbers that are valid Python scan as Python scans them.
    ("0xE+1", [("NUMBER", "0xE"), ("PLUS", "+"), ("NUMBER", "1")]),
    ("0xfor x", [("NUMBER", "0xf"), ("NAME", "or"), ("NAME", "x")]),
    ("1or 2", [("NUMBER", "1"), ("NAME", "or"), ("NUMBER", "2")]),
    ("1e+5 0x_FF 1_000j 10L 1.2.3", [("NUMBER", "1e+5"), ("NUMBER", "0x_FF"), ("NUMBER", "1_000j"),
                                     ("NUMBER", "10L"), ("NUMBER", "1.2.3")]),
    # "@=" is one operator token; the numbering has no id of its own for it.
    ("x @= y", [("NAME", "x"), ("OP", "@="), ("NAME", "y")]),
])
def test_valid_python_that_the_plain_rules_got_wrong(text, expected):
    assert kinds(text) == expected


def test_tokenizer_on_a_non_text():
    for s in (None, 123, bytearray(b"x")):
        tok = qb.CStringTokenizer(s)
        assert (tok.fDone, tok.fTokenID, tok.fStartPos, tok.fEndPos) == (True, -1, 0, 0)
        assert tok.CurrTokAsStr() is None and tok.CurrStartPos() == 0
        assert tok.fBytes is None and tok.fStr is None


def test_positions_are_bytes_and_start_pos_converts():
    tok = qb.CStringTokenizer("x = 'é' + 1")
    seen = []
    while not tok.fDone:
        seen.append((tok.fTokenID, tok.fStartPos, tok.fEndPos, tok.CurrStartPos()))
        tok.Next()
    assert seen[2] == (qb.kTokenId_STRING, 4, 8, 4)
    assert seen[3] == (qb.kTokenId_PLUS, 9, 10, 8)


def test_prior_nesting_count():
    tok = qb.CStringTokenizer("a(b[c])")
    counts = []
    while not tok.fDone:
        counts.append(tok.fPriorNestingCount)
        tok.Next()
    assert counts == [0, 0, 1, 1, 2, 2, 1]


def test_whole_text_token_is_the_text_itself():
    s = "abc"
    assert qb.CStringTokenizer(s).CurrTokAsStr() is s
    assert qb.CStringTokenizer(b"abc").CurrTokAsStr() == "abc"


def test_unclosed_fstring():
    assert walk("f'abc") == [("ERRORTOKEN", "f'abc", 0, 5)]
    assert [k for k, _ in kinds("f'abc", True)] == ["FSTRING_START", "FSTRING_MIDDLE"]
    tok = qb.CStringTokenizer("f'abc")
    assert not tok.fDone and tok.fTokenID == qb.kTokenId_ERRORTOKEN
    tok.Next()
    assert tok.fDone


def test_reuse_and_the_end():
    tok = qb.CStringTokenizer("a b")
    tok.Next()
    start, end = tok.fStartPos, tok.fEndPos
    tok.InitWith(None)
    assert tok.fDone and (tok.fStartPos, tok.fEndPos) == (start, end)
    tok.InitWith("x")
    tok.Next()
    assert (tok.fDone, tok.fTokenID, tok.fStartPos, tok.fEndPos) == (True, -1, -1, -1)
    tok.Next()
    assert (tok.fDone, tok.fTokenID, tok.fStartPos, tok.fEndPos) == (True, -1, -1, -1)


def test_text_subclasses_are_refused_and_leave_the_tokenizer_as_it_was():
    class S(str):
        pass

    class B(bytes):
        pass

    tok = qb.CStringTokenizer("a b")
    for bad, message in ((S("x"), "Expected str, got S"), (B(b"x"), "Expected bytes, got B")):
        with pytest.raises(TypeError) as info:
            tok.InitWith(bad)
        assert str(info.value) == message
        assert tok.fStr == "a b" and tok.CurrTokAsStr() == "a"


def test_text_without_utf8_form_and_bytes_that_are_not_utf8():
    with pytest.raises(UnicodeEncodeError):
        qb.CStringTokenizer("a\udc80")
    tok = qb.CStringTokenizer(b"\xff\xfe x")
    with pytest.raises(UnicodeDecodeError):
        tok.CurrTokAsStr()


def test_properties():
    tok = qb.CStringTokenizer("ab cd", True)
    assert tok.fSplitFstrings is True and tok.fDone is False
    assert tok._fTokState == {"id": 1, "start_pos": 0, "end_pos": 2, "complete": 1}
    assert tok._fSrcBuffer == {"start_pos": 0, "start": b"ab cd", "end": b"", "next": b" cd", "done": 0}
    empty = qb.CStringTokenizer(None)
    assert empty._fSrcBuffer == {"start_pos": 0, "start": b"", "end": b"", "next": b"", "done": 0}
    with pytest.raises(AttributeError):
        tok.fDone = True


# Next() hands tokens on from batches of the core that run ahead of it; what
# the tokenizer shows must still be what one step a token leaves. Texts of 1
# to 100 tokens put a batch's end at every kind of place.
@pytest.mark.parametrize("tail", ["", "  ", " f'{x}' + y", " 'unclosed"])
@pytest.mark.parametrize("split", [False, True])
def test_the_records_describe_the_token_handed_on(tail, split):
    for n in range(1, 101):
        data = (" ".join(["a"] * n) + tail).encode()
        tok = qb.CStringTokenizer(data, split)
        seen = 0
        while not tok.fDone:
            state, buf = tok._fTokState, tok._fSrcBuffer
            if not (split is False and data[tok.fStartPos:tok.fStartPos + 2] == b"f'"):
                assert (state["id"], state["start_pos"], state["end_pos"]) == (tok.fTokenID, tok.fStartPos, tok.fEndPos)
            assert buf["next"] == data[tok.fEndPos:] and buf["done"] == 0
            seen += 1
            tok.Next()
        assert seen == len(walk(data, split))
        assert tok._fSrcBuffer["done"] == 1 and tok.fTokenID == -1
        last_end = tok._fTokState["end_pos"]
        tok.Next()  # a step past the end moves the end position to the text's end
        assert tok.fDone and tok._fTokState["end_pos"] == len(data)
        if tail == "  ":
            assert last_end == len(data) - 2  # the step that found the end skipped the blanks only


def test_init_with_drops_the_tokens_found_ahead():
    tok = qb.CStringTokenizer("a b c d e f g h")
    tok.Next()
    tok.InitWith("x y")
    assert [tok.CurrTokAsStr(), tok.Next(), tok.CurrTokAsStr(), tok.Next(), tok.fDone] == ["x", None, "y", None, True]
    assert qb.Tokenize("p q r s t") == ["p", "q", "r", "s", "t"]


def test_pool_keeps_at_most_ten():
    # Creating and dropping many must neither leak nor crash; the pool's
    # objects come back zeroed and initialised.
    toks = [qb.CStringTokenizer("x") for _ in range(25)]
    del toks
    gc.collect()
    again = [qb.CStringTokenizer("y z") for _ in range(25)]
    assert all(t.CurrTokAsStr() == "y" and t.fPriorNestingCount == 0 for t in again)


@pytest.mark.parametrize("args, expected", [
    ((None,), -1),
    (("x", 5), 201),
    ((" x",), 201),
    (("f'a'",), 3),
    (("f'a'", 0, True), 61),
    (("@=x",), 54),
    (("é+x", 2), 14),
    ((b"\xc3\xa9+x", 2), 14),
    (("abc", -4), 1),
])
def test_get_token_type(args, expected):
    assert qb.GetTokenType(*args) == expected


def test_get_token_type_refuses_non_text():
    with pytest.raises(TypeError):
        qb.GetTokenType(3)


@pytest.mark.parametrize("s, start, split, expected", [
    ("é+x", 1, False, 2),
    ("é+x".encode(), 2, False, 3),
    ("x = 'abc", 4, False, 8),
    ("x = 'abc\n", 4, False, 8),
    ("f'{a}' + 1", 0, False, 6),
    ("f'{a}' + 1", 0, True, 2),
    ("   ", 0, False, 3),
    ("abc", 10, False, 3),      # past the end: the end
    ("éé", 7, False, 2),
    (b"abc", 10, False, 3),
    ("ab cd", -3, False, 2),    # before the start: the start
])
def test_get_token_end(s, start, split, expected):
    assert qb.GetTokenEnd(s, start, split) == expected


@pytest.mark.parametrize("text", [
    "'abc' x", "\"a'b\" + y", "'' ''", "'a''b'", "'''a''' x", "\"\"\"\"a\" \"\"\"", r"'a\'b' c", r"'a\\' b",
    "'\u00e9\u20ac' x", "'#' # c", "'a'", "x('a', \"b\")", "'a' if 'b' else r'c'",
])
def test_string_token_ends_agree_with_tokenize(text):
    """The end of every string literal, read at its opening quote, as CPython's
    tokenizer ends it: plain one-line literals and those that need the
    tokenizer (escapes, triple quotes, a prefix before the quote)."""
    import io
    import tokenize
    data = text.encode()
    strings = [t for t in tokenize.generate_tokens(io.StringIO(text).readline) if t.type == tokenize.STRING]
    assert strings
    for tok in strings:
        quote = tok.start[1] + next(i for i, c in enumerate(tok.string) if c in "'\"")
        end = tok.end[1]
        at, past = len(text[:quote].encode()), len(text[:end].encode())
        assert qb.GetTokenEnd(data, at, False) == past
        assert qb.GetTokenEnd(text, quote, False) == end
        assert qb.GetTokenEndUtf8PtrAndLen(data, len(data), at, False) == past


def test_get_token_end_errors():
    class S(str):
        pass

    for s, message in ((None, "object of type 'NoneType' has no len()"), (S("x"), "Expected str, got S"),
                       (3, "Expected str, got int"), (bytearray(b"x"), "Expected str, got bytearray")):
        with pytest.raises(TypeError) as info:
            qb.GetTokenEnd(s, 0, False)
        assert str(info.value) == message


@pytest.mark.parametrize("buf, remaining, start, expected", [
    (b"ab cd", 5, 2, 5),
    (b"ab cd", 5, 5, 5),
    (b"ab cd", 5, -1, 2),
    (b"ab cd", 5, 0, 2),
    (b"ab cd", 5, 9, 5),
    (bytearray(b"ab cd"), 3, 0, 2),
])
def test_get_token_end_utf8_ptr_and_len(buf, remaining, start, expected):
    assert qb.GetTokenEndUtf8PtrAndLen(buf, remaining, start, False) == expected


@pytest.mark.parametrize("call", [
    lambda: qb.GetTokenEndUtf8PtrAndLen(b"ab", 3, 0, False),
    lambda: qb.GetTokenEndUtf8PtrAndLen(b"ab", -1, 0, False),
    lambda: qb.GetTokenTypeFromUtf8Ptr(b"ab", 0, 3, False),
    lambda: qb.GetTokenTypeFromUtf8Ptr(b"ab", 0, -1, False),
])
def test_pointer_forms_check_lengths_against_the_buffer(call):
    with pytest.raises(ValueError):
        call()


def test_get_token_type_from_utf8_ptr():
    assert qb.GetTokenTypeFromUtf8Ptr(b"f'a' x", -5, 6, False) == 3
    assert qb.GetTokenTypeFromUtf8Ptr(b"f'a' x", 0, 6, True) == 61
    assert qb.GetTokenTypeFromUtf8Ptr(b"ab", 9, 2, False) == 201
    with pytest.raises(TypeError):
        qb.GetTokenTypeFromUtf8Ptr("ab", 0, 2, False)


def test_tokenize():
    starts, types = [], []
    assert qb.Tokenize("a = f'{b}'", starts, types) == ["a", "=", "f'{b}'"]
    assert starts == [0, 2, 4] and types == [1, 22, 3]
    types = []
    assert qb.Tokenize("a = f'{b}'", None, types, True) == ["a", "=", "f'", "{", "b", "}", "'"]
    assert types == [1, 22, 61, 26, 1, 27, 63]
    starts = []
    assert qb.Tokenize("é = 'ü'".encode(), starts) == ["é", "=", "'ü'"]
    assert starts == [0, 3, 5]
    starts = []
    assert qb.Tokenize("é = 'ü'", starts) == ["é", "=", "'ü'"] and starts == [0, 2, 4]
    assert qb.Tokenize(None) == [] and qb.Tokenize(7) == []


def tokenizer_view(text, split):
    """What a CStringTokenizer walk gives: texts, starts in units of the text, types."""
    tok = qb.CStringTokenizer(text, split)
    texts, starts, types = [], [], []
    while not tok.fDone:
        texts.append(tok.CurrTokAsStr())
        starts.append(tok.CurrStartPos())
        types.append(tok.fTokenID)
        tok.Next()
    return texts, starts, types


# Short and long names (the text cache keys up to 16 bytes), names that only
# differ in the middle, one-character operators, non-ASCII and astral texts
# between ASCII ones, an unclosed f-string, and enough distinct names to
# evict entries of the cache.
TOKENIZE_TEXTS = [
    "a = b + c(d[e], {f: g})\n" * 3,
    "abcdefgh_1 abcdefgh_2 abcdefghijklmnop abcdefghijklmnopq abcdefgXijklmnop x1 x2 1 12 123\n",
    "é = 'ü' + \U0001F600 + d\u00e9f + 'x\U0001F600y' # c\u00f6mment\nz = 1\n",
    "ab\u4e2d\u6587cd = ab\u4e2d\u6587cd + \u4e2d\n",
    "x = f'a{b!r:>{w}}c' + f'{'q'}' + f'open",
    " ".join("n%d" % i for i in range(5000)),
    "\t\\\n  ...  ->  **= //= != <> `x`\n",
    # Past the first windows and batches of the core: f-strings, non-ASCII
    # texts and an f-string left open after runs of plain code.
    "value = compute(alpha, beta) + other[index] * 2\n" * 40 + "s = f'{value}' + f'{x!r}' + '\u00e9\u00e9'\n" * 8
    + "t = f'never {closed",
]


@pytest.mark.parametrize("split", [False, True])
@pytest.mark.parametrize("text", TOKENIZE_TEXTS)
def test_tokenize_gives_what_the_tokenizer_gives(text, split):
    for given in (text, text.encode()):
        starts, types = [], []
        texts = qb.Tokenize(given, starts, types, split)
        expected = tokenizer_view(given, split)
        assert (texts, starts, types) == expected
        assert all(type(t) is str for t in texts)
        # Again: the texts now come from the cache.
        assert qb.Tokenize(given, None, None, split) == expected[0]


def test_token_id_and_done_are_read_only_int_and_bool():
    tok = qb.CStringTokenizer("a(")
    assert type(tok.fTokenID) is int and tok.fTokenID == qb.kTokenId_NAME
    tok.Next()
    assert tok.fTokenID == qb.kTokenId_LPAR and tok.fPriorNestingCount == 0
    tok.Next()
    assert (tok.fTokenID, tok.fDone, tok.fPriorNestingCount) == (-1, True, 1)
    tok.InitWith(b"1")
    assert tok.fTokenID == qb.kTokenId_NUMBER
    for name in ("fTokenID", "fDone"):
        for change in (lambda: setattr(tok, name, 1), lambda: delattr(tok, name)):
            with pytest.raises(AttributeError, match="readonly attribute"):
                change()
    assert tok.fTokenID == qb.kTokenId_NUMBER and tok.fDone is False
    tok.InitWith(None)
    assert tok.fDone is True and tok.fTokenID == -1


def test_tokenize_failure_keeps_what_was_appended():
    starts = []
    with pytest.raises(UnicodeDecodeError):
        qb.Tokenize(b"a b \xff", starts)
    assert starts == [0, 2]
    assert qb.Tokenize("ok") == ["ok"]


def test_tokenize_is_reentrant():
    # A call made while another runs (here from a finaliser that the inner
    # loop's allocations may trigger) must not disturb the outer one.
    inner = []

    class Reenter:
        def __del__(self):
            inner.append(qb.Tokenize("p q r"))

    starts = []
    text = " ".join("t%d" % i for i in range(200))
    for i in range(50):
        obj = Reenter()
        obj.cycle = obj
        del obj
    gc.set_threshold(1)
    try:
        result = qb.Tokenize(text, starts)
    finally:
        gc.set_threshold(700, 10, 10)
        gc.collect()
    assert result == text.split()
    assert all(r == ["p", "q", "r"] for r in inner)


def test_start_of_a_done_tokenizer_over_a_str_is_an_error():
    # A done tokenizer has no current token; over bytes its start reads -1.
    for text in ("x", "é"):
        tok = qb.CStringTokenizer(text)
        tok.Next()
        with pytest.raises(ValueError):
            tok.CurrStartPos()
    tok = qb.CStringTokenizer(b"x")
    tok.Next()
    assert tok.CurrStartPos() == -1


def _walk_token_ends(text):
    pos, n = 0, 0
    while True:
        end = qb.GetTokenEnd(text, pos, False)
        if end <= pos:
            return n
        pos, n = end, n + 1


def _walk_two_tokenizers(text):
    a, b = qb.CStringTokenizer(text), qb.CStringTokenizer(text)
    starts = []
    while not a.fDone:
        starts.append(a.CurrStartPos())
        assert b.CurrStartPos() == starts[-1]
        a.Next()
        b.Next()
    return starts


def test_walks_over_a_non_ascii_str_give_what_they_give_over_its_bytes():
    # (a walk once cost O(start) a step over a str; its time is the benchmark's,
    # bench/tokenize/bench_tokenize.py)
    text = "\xe9 " * 20000
    assert _walk_token_ends(text) == _walk_token_ends(text.encode()) == 20001
    on_str, on_bytes = _walk_two_tokenizers(text), _walk_two_tokenizers(text.encode())
    assert on_str == list(range(0, 40000, 2)) and on_bytes == list(range(0, 60000, 3))


def test_token_ends_on_a_str_walked_backwards_and_between_texts():
    text = "\u20ac = [\xe9, 'x\xe9']  # \U0001f600\n"
    expected = {p: qb.GetTokenEnd(text.encode(), len(text[:p].encode()), False) for p in range(len(text))}
    for p in list(range(len(text)))[::-1] + [0, 5, 2]:
        assert len(text[:qb.GetTokenEnd(text, p, False)].encode()) == expected[p]
        qb.GetTokenEnd("\xe9" * 40 + " x", 41, False)  # another text in between


def test_tokenize_keeps_no_text_alive():
    import sys
    text = "\xe9 = 1\n" * 100
    refs = sys.getrefcount(text)
    qb.Tokenize(text, [], [])
    qb.GetTokenEnd(text, 3, False)
    assert sys.getrefcount(text) == refs


def test_one_shot_functions_refuse_texts_past_32_bit_offsets():
    big = bytes(2**31 + 16)  # zero pages: nothing is touched before the refusal
    calls = [lambda: qb.GetTokenEnd(big, 0, False),
             lambda: qb.GetTokenEndUtf8PtrAndLen(big, len(big), 0, False),
             lambda: qb.CNonNestedSearch().InitWith(big, b",", 0, len(big)),
             lambda: qb.CStringTokenizer(big)]
    for call in calls:
        with pytest.raises(OverflowError):
            call()
    assert qb.GetTokenEndUtf8PtrAndLen(big, 2**31 - 1, 2**31 - 1, False) == 2**31 - 1


# GetTokenEnd sets up only the records a scan reads before it writes them: a
# replacement field's are set up as the scan enters it. A call that ends with
# fields and brackets still open leaves its records unclear on the stack; the
# next call, inside fields of its own, finds the same ends as a tokenizer
# that starts from clear records.
NESTED_FIELD_TEXTS = ["f'{a:{b:{c}}}' x", "f'{a[1]:{b}}' + 1", "f'{x!r:>{w}}' y", "f'{{}}{a}' z",
                      "f'{a:{b}{c}}'", "f'''{a:\n{b}}''' q", "f'{f'{f'{1}'}'}' + 2"]


@pytest.mark.parametrize("split", [False, True])
def test_token_ends_in_fields_do_not_depend_on_an_earlier_call(split):
    dirty = "f'{(a:{[b:{{c:{d:{e"
    for text in NESTED_FIELD_TEXTS:
        data = text.encode()
        for pos in range(len(data)):
            starts, types = [], []
            texts = qb.Tokenize(data[pos:], starts, types, split)
            expected = pos + starts[0] + len(texts[0].encode()) if texts else len(data)
            qb.GetTokenEnd(dirty, 0, False)
            assert qb.GetTokenEnd(data, pos, split) == expected, (text, pos)
