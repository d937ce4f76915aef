"""Comment texts to hints and signatures to dummy definitions: the parts of
the walker that need neither a parse nor a line."""

import pytest

from conftest import bare_walker

W = bare_walker()

HINTS = [
    ("# type: int", "        int"),
    ("#type:int", "      int"),
    ("# type: int  # why", "        int"),
    ("# a # type: int", "            int"),
    ("## type: int", "         int"),
    ("# note: type: int", None),
    ("# type: ignore", None),
    ("# type: ignore[attr-defined]", None),
    ("# type: ignore  # later", None),
    ("# type:", ""),
    ("# nothing here", None),
    (None, None),
    # "ignored" is a hint as the interpreter reads it; "ignore_x" is not.
    ("# type: ignored", "        ignored"),
    ("# type: ignore_x", None),
    # A "#" inside a string of the hint belongs to the hint.
    ("# type: Dict['a#b', int]", "        Dict['a#b', int]"),
    ('# type: Dict["a#b", int]  # c', '        Dict["a#b", int]'),
    ("# type: Literal['''a#'''] # c", "        Literal['''a#''']"),
    # The padding counts the UTF-8 bytes it replaces: "ñ" is two.
    ("# ñ # type: int", " " * 13 + "int"),
    ("# type: List[ñ]", "        List[ñ]"),
]


@pytest.mark.parametrize("comment, hint", HINTS)
def test_hint_from_comment(comment, hint):
    assert W._GetHintFromComment(comment) == hint
    if hint:
        # every character of the hint stands at its comment's byte offset
        text = comment.encode()
        stripped = hint.lstrip(" ")
        assert text[len(hint.encode()) - len(stripped.encode()):].startswith(stripped.encode())


# The dummy definitions of signature comments (tokens, then the UTF-8 offset
# within the hint that each token reports an error at).
REWRITES = [
    ("(int, str) -> bool", "def function ( a : int , a : str ) -> bool :"),
    ("(...) -> int", "def function ( ) -> int :"),
    ("() -> None", "def function ( ) -> None :"),
    # the dummy name goes after a star, so the parameter parses
    ("(Dict[str, int], *Any) -> None", "def function ( a : Dict [ str , int ] , * a : Any ) -> None :"),
    ("(*int, **str) -> None", "def function ( * a : int , ** a : str ) -> None :"),
    ("(int, (str)) -> None", "def function ( a : int , a : ( str ) ) -> None :"),
    ("(int, ...) -> None", "def function ( a : int , a : ... ) -> None :"),
    ("int", "def function int :"),
]


@pytest.mark.parametrize("hint, tokens", REWRITES)
def test_rewritten_signature(hint, tokens):
    toks, offsets = W._RewriteFuncdefCommentHint(hint)
    assert " ".join(toks) == tokens
    assert len(offsets) == len(toks)
    assert offsets[:2] == [-13, -9]
    for i, (tok, off) in enumerate(zip(toks, offsets)):
        if i >= 2 and off < len(hint.encode()):
            # an inserted token carries the offset of the token after it
            shown = tok if tok not in ("a", ":") or hint.encode()[off:off + 1] == tok.encode() else toks[i + 1 + (tok == "a")]
            assert hint.encode()[off:].startswith(shown.encode()), (tok, off)
    assert offsets[-1] == len(hint.encode())  # the appended colon: just past the hint


def test_rewrite_offsets_are_utf8_bytes():
    hint = "   (Dict['é', int]) -> ñ"
    toks, offsets = W._RewriteFuncdefCommentHint(hint)
    data = hint.encode()
    assert toks[-2:] == ["ñ", ":"]
    assert data[offsets[-2]:].decode() == "ñ"
    assert offsets[-1] == len(data)


@pytest.mark.parametrize("bad", [None, 3, b"(int) -> None"])
def test_rewrite_refuses_what_is_not_a_hint(bad):
    with pytest.raises(TypeError):
        W._RewriteFuncdefCommentHint(bad)
