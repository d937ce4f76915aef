"""Indexing and slicing of tuple[...] types, against what Python's own
tuples give for the same subscripts."""

import pytest

from pysource import infertyping as it
from pysource import quirkrules as qr
from pysource import symbolinfo as si

from handlerlib import Lib

SOURCE = """
import sys
two = 2
zero_or_two = 0
if sys.argv:
    zero_or_two = 2
unknown = len(sys.argv)
three = 0
if sys.argv:
    three = 1
if sys.argv:
    three = 2
x = 1
"""
REAL = (1, 'a', b'')
HINT = "tuple[int, str, bytes]"


@pytest.fixture(scope="module")
def lib(tmp_path_factory):
    return Lib(tmp_path_factory.mktemp("tuples"), SOURCE)


def names_for_real(value):
    """The info-byte texts the handler must answer for a real result."""
    if isinstance(value, tuple):
        if value == REAL:
            return [":Ituple|0|[int,str,bytes]"]
        if not value:
            return []
        return [":Ituple|0|[%s]" % ",".join(type(v).__name__ for v in value)]
    return [":I%s|0|" % type(value).__name__]


def resolve(lib, hint, subscript):
    handler = lib.handler(qr._CSpecializedTupleSupport)
    left = lib.hint(hint)
    assert left and all(lib.typing.IsSpecializedTuple(s) for s in left)
    got = handler.ResolveGetItem(left, "[%s]" % subscript, lib.ctx())
    assert left == set()  # every specialized tuple is handled
    return got


@pytest.mark.parametrize("subscript", ["0", "1", "2", "-1", "-3", "True", "two", "1:", ":", "0:3", "-5:10", ":2",
                                       "-2:", "1:-1", "two:", "2:1", "1:1", "3:", "-1:-2"])
def test_against_a_real_tuple(lib, subscript):
    got = resolve(lib, HINT, subscript)
    real = eval("t[%s]" % subscript, {"t": REAL, "two": 2})
    assert lib.names(got) == names_for_real(real)


@pytest.mark.parametrize("subscript", ["3", "-4", "100"])
def test_positions_out_of_range_are_dropped(lib, subscript):
    with pytest.raises(IndexError):
        REAL[int(subscript)]
    assert resolve(lib, HINT, subscript) == set()


@pytest.mark.parametrize("subscript,expected", [
    ("unknown", ["bytes", "int", "str"]),     # no static value: every position
    ("zero_or_two", ["bytes", "int"]),
    ("::2", []),                              # a step gives nothing
    ("0:2:1", []),
    ("three:zero_or_two", []),                # 3 x 2 combinations are too many
    ("unknown:", []),                         # a bound without values gives nothing
])
def test_found_values(lib, subscript, expected):
    assert lib.names(resolve(lib, HINT, subscript)) == [":I%s|0|" % n for n in expected]


def test_two_subscripts_are_handled_without_answer(lib):
    assert resolve(lib, HINT, "0, 1") is None


@pytest.mark.parametrize("subscript", ["0", "5", "-9", "unknown", "1:", ":", "2:1"])
def test_variable_length(lib, subscript):
    got = lib.names(resolve(lib, "tuple[int, ...]", subscript))
    assert got == ([":Ituple|0|[int,...]"] if ":" in subscript else [":Iint|0|"])


def test_other_singles_stay(lib):
    handler = lib.handler(qr._CSpecializedTupleSupport)
    left = lib.hint("int") | lib.hint("list[int]")
    before = set(left)
    assert handler.ResolveGetItem(left, "[0]", lib.ctx()) is None and left == before


OTHERS = ["int", "str", "bytes", "float", "complex", "bool", "bytearray", "memoryview", "range", "slice",
          "object", "type", "list[int]", "list[str]", "set[int]", "set[str]", "frozenset[int]",
          "dict[str, int]", "dict[int, int]", "list[bytes]"]


@pytest.mark.parametrize("count", [0, 1, 15, 16, 20])
def test_every_member_of_a_set_of_any_size_is_read(lib, count):
    # (sets of more members than the handlers hold in place, and sets with
    # removed members in their table)
    handler = lib.handler(qr._CSpecializedTupleSupport)
    others = set().union(*(lib.hint(text) for text in OTHERS))
    assert len(others) >= 20
    kept = set(sorted(others, key=repr)[:count])
    left = set(others) | lib.hint(HINT)
    for s in others - kept:
        left.discard(s)
    assert lib.names(handler.ResolveGetItem(left, "[0]", lib.ctx())) == [":Iint|0|"] and left == kept


@pytest.mark.parametrize("n", range(0, 6))
def test_normalize_against_python(lib, n):
    handler = lib.handler(qr._CSpecializedTupleSupport)
    for i in range(-10, 11):
        assert handler._NormalizeIndexVal(i, n, True) == slice(i, None).indices(n)[0]
        try:
            want = range(n)[i]
        except IndexError:
            want = -1
        assert handler._NormalizeIndexVal(i, n, False) == want


def test_variable_length_rule(lib):
    handler = lib.handler(qr._CSpecializedTupleSupport)
    for subs, want in [(["int", "..."], True), (["int", " ..."], False), (["int", "str"], False),
                       (["int", "...", "..."], False), ([], False)]:
        assert bool(handler._IsVariableLength(subs)) is want
    with pytest.raises(TypeError):
        handler._IsVariableLength(["int", 3])


def test_found_integers_include_bools(lib):
    handler = lib.handler(qr._CSpecializedTupleSupport)
    ctx = lib.ctx()
    assert handler._FindIntVals("True", ctx) == [True]
    assert sorted(handler._FindIntVals("zero_or_two", ctx)) == [0, 2]
    assert handler._FindIntVals("'a'", ctx) == [] and handler._FindIntVals("unknown", ctx) == []


@pytest.mark.parametrize("call", [
    lambda h, ctx: h.ResolveGetItem({1}, "[0]", ctx),
    lambda h, ctx: h.ResolveGetItem(set(), 0, ctx),
    lambda h, ctx: h._ResolveGetItemSingleArg(None, 0, ctx),
    lambda h, ctx: h._ResolveGetItemSingleSliceArg(1, "1:", ctx),
    lambda h, ctx: h._FindIntVals(3, ctx),
    lambda h, ctx: h._FindIntVals("1", 3),
])
def test_bad_arguments_raise(lib, call):
    with pytest.raises((TypeError, AttributeError)):
        call(lib.handler(qr._CSpecializedTupleSupport), lib.ctx())


def test_no_class_scope_answers_an_empty_set(lib):
    class Always(it.CTypingGenericSupport):
        def IsSpecializedTuple(self, single):
            return True

    handler = qr._CSpecializedTupleSupport(lib.engine, Always(lib.engine))
    ctx = lib.ctx()
    left = set(lib.engine.Resolve(si.FullyScopedName(lib.loc, "", "x"), ctx))  # a literal: no class scope
    assert left and all(s.GetClassScope() is None for s in left)
    for subscript in ("0", "1:", ":"):
        assert handler.ResolveGetItem(set(left), "[%s]" % subscript, ctx) == set()
