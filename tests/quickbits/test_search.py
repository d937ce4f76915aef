"""The non-nested search."""

import pytest

from pysource import _quickbits as qb


def find_all(text, to_find, start=0, end=None):
    s = qb.CNonNestedSearch()
    if end is None:
        end = len(text.encode() if isinstance(text, str) else text)
    assert s.InitWith(text, to_find, start, end) == 0
    found = []
    while True:
        r = s.FindNext()
        if r == -1:
            return found
        found.append(r)


@pytest.mark.parametrize("text, to_find, expected", [
    ("f(a, b), c", b",", [7]),
    ("x = ',' , y", b",", [8]),
    ("d = f\"{a['k']:>3}\": 1", b":", [18]),
    ("f(x(y))(z)", b"(", [1, 7]),
    ("a)b)", b")", [1]),
    ("a == b == c", b"==", [2, 7]),
    ("a = 'unterminated", b"=", [2]),
    ("x = 'ab\n, y", b",", []),
    ("x, y", b"", []),
    ("x # it's, y", b",", []),
    ("é,x", b",", [2]),
    ("r'\\', x", b",", []),  # a raw string cannot end in one backslash
    ("rf'{a,b}', c", b",", [9]),
    ("FR'{a,b}', c", b",", [9]),
    ("b'{a,b}', c", b",", [8]),
    ("'''a\n,'''", b",", []),
])
def test_find(text, to_find, expected):
    assert find_all(text, to_find) == expected
    assert find_all(text.encode(), to_find) == expected


def test_quote_is_a_match_candidate_before_a_string_start():
    assert find_all("a 'b' c", b"'") == [2, 4]


def test_start_and_end():
    assert find_all("a,b,c", b",", 2) == [3]
    assert find_all("a,b,c", b",", 0, 2) == [1]
    assert find_all("a,b,c", b",", 3, 3) == []
    assert find_all("a,b,c", b",", 4, 2) == []


def test_search_without_text_and_after_the_end():
    s = qb.CNonNestedSearch(1, 2, x=3)  # arguments are ignored
    assert s.FindNext() == -1
    for text in (None, bytearray(b"a,b")):
        s.InitWith(text, b",", 0, 0)
        assert s.FindNext() == -1
    s.InitWith("a,b", b",", 0, 3)
    assert s.FindNext() == 1 and s.FindNext() == -1 and s.FindNext() == -1
    assert s.Clear() is None and s.FindNext() == -1


def test_init_with_errors():
    s = qb.CNonNestedSearch()
    with pytest.raises(TypeError) as info:
        s.InitWith("a", None, 0, 1)
    assert str(info.value) == "expected bytes, NoneType found"
    with pytest.raises(TypeError) as info:
        s.InitWith("a", ",", 0, 1)
    assert str(info.value) == "Argument 'to_find_bytes' has incorrect type (expected bytes, got str)"
    with pytest.raises(TypeError) as info:
        s.InitWith(type("S", (str,), {})("a"), b",", 0, 1)
    assert str(info.value) == "Expected str, got S"


def test_failed_init_keeps_the_search_as_it_was():
    s = qb.CNonNestedSearch()
    s.InitWith("a,b,c", b",", 0, 5)
    with pytest.raises(TypeError):
        s.InitWith("x;y", None, 0, 3)
    assert s.FindNext() == 1


@pytest.mark.parametrize("start, end", [(0, 6), (-1, 3), (0, -1)])
def test_range_outside_the_text_is_refused(start, end):
    with pytest.raises(ValueError):
        qb.CNonNestedSearch().InitWith("a,b,c", b",", start, end)


def test_search_keeps_its_bytes_alive():
    s = qb.CNonNestedSearch()
    s.InitWith("a" * 50 + ",xyz", (",xy" + "z")[:3].encode(), 0, 54)
    import gc
    gc.collect()
    junk = [bytes([i % 256]) * 3 for i in range(1000)]
    assert s.FindNext() == 50
    del junk


def test_range_is_checked_against_the_real_length_with_or_without_assertions():
    # One rule under python and python -O: the text's real length, not the
    # zero-terminated length (which once made a zero byte an assertion).
    s = qb.CNonNestedSearch()
    s.InitWith(b"a\0,b", b",", 0, 4)
    assert s.FindNext() == 2
    with pytest.raises(ValueError):
        s.InitWith(b"a\0,b", b",", 0, 5)


@pytest.mark.parametrize("args, expected", [
    ((0, "("), 1), ((0, "(", False), -1), ((3, "()"), 3), ((2, ""), 2), ((1, "]"), 0), ((1, "]", False), 2),
])
def test_update_nesting_level(args, expected):
    assert qb.UpdateNestingLevel(*args) == expected


def test_update_nesting_level_refuses_non_str():
    with pytest.raises(TypeError):
        qb.UpdateNestingLevel(0, b"(")
