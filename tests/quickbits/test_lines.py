"""Logical-line lookups and the merge of sorted info bytes."""

import pytest

import capiconsumer
from pysource import _quickbits as qb


class Line:
    def __init__(self, first, count):
        self.fFirstLine = first
        self.fLineCount = count

    def __repr__(self):
        return "Line(%d, %d)" % (self.fFirstLine, self.fLineCount)


def lines(*spans):
    return [Line(first, count) for first, count in spans]


@pytest.mark.parametrize("spans, lineno, expected", [
    ((), 7, 0),
    (((1, 1), (10, 2)), 0, 0),
    (((1, 1), (10, 2)), 5, 1),
    (((1, 1), (10, 2)), 11, 1),
    (((1, 1), (10, 2)), 12, 2),
    (((1, 1), (10, 2)), 20, 2),
    (((3, 3), (5, 0)), 5, 1),
    (((3, 3), (5, 0)), 4, 0),
    (((5, 0), (5, 0), (5, 0)), 5, 0),
    (((0, 1), (2, 5), (5, 0)), 5, 1),
])
def test_index_for_lineno(spans, lineno, expected):
    assert qb.IndexForLineno(lines(*spans), lineno) == expected


def test_find_index_of_logical():
    ls = lines((0, 1), (2, 5), (5, 0))
    assert qb.FindIndexOfLogical(ls, ls[2]) == -1
    assert qb.FindIndexOfLogical(ls, ls[1]) == 1
    same = lines((5, 0), (5, 0), (5, 0))
    assert qb.FindIndexOfLogical(same, same[2]) == 2
    assert qb.FindIndexOfLogical(same, Line(5, 0)) == -1


def test_lookup_errors():
    with pytest.raises(TypeError) as info:
        qb.IndexForLineno(None, 1)
    assert str(info.value) == "object of type 'NoneType' has no len()"
    with pytest.raises(TypeError) as info:
        qb.IndexForLineno((Line(1, 1),), 1)
    assert str(info.value) == "Argument 'logical_list' has incorrect type (expected list, got tuple)"
    with pytest.raises(AttributeError):
        qb.IndexForLineno([object()], 1)


def test_list_changed_by_attribute_reads_is_not_read_past_its_end():
    ls = []

    class Shrinking:
        @property
        def fFirstLine(self):
            ls.clear()
            return 1

        fLineCount = 1

    ls.extend(Shrinking() for _ in range(8))
    with pytest.raises(IndexError):
        qb.IndexForLineno(ls, 100)


join = capiconsumer.native_join_sorted_info_bytes


@pytest.mark.parametrize("b1, b2, expected", [
    (b"a;c", b"b;d", b"a;b;c;d"),
    (b"a;b", b"b;c", b"a;b;c"),
    (b"a;ab", b"aa", b"a;aa;ab"),
    (b"(b;z);c", b"(b;y)", b"(b;y);(b;z);c"),
    (b"'x;y';b", b"a", b"'x;y';a;b"),
    (b"a;a", b"a", b"a;a"),
    (b"a;", b"b", b"a;b"),
    (b"\xff", b"a", b"a;\xff"),
])
def test_merge(b1, b2, expected):
    assert join(b1, b2) == expected


def test_merge_with_an_empty_side_returns_the_other_itself():
    b = b"x;y"
    assert join(b"", b) is b and join(b, b"") is b


def test_merge_around_the_stack_buffer_size():
    for total in (3998, 3999, 20000):
        b1 = b";".join(b"a%04d" % i for i in range(0, total, 12))
        b2 = b"z" * (total - len(b1))
        merged = join(b1, b2)
        assert merged == b1 + b";" + b2


def test_merge_errors():
    with pytest.raises(TypeError) as info:
        join(None, b"a")
    assert str(info.value) == "object of type 'NoneType' has no len()"
    with pytest.raises(TypeError):
        join("a", b"b")
