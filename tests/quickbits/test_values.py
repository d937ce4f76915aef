"""Clock, deadline and value primitives."""

import pytest

import capiconsumer
from pysource import _quickbits as qb


def test_out_of_time_against_a_replaced_clock(monkeypatch):
    import time
    # Replacing time.time does not replace the clock: it was read at set-up.
    # A clock rebound to the replacement would answer the opposite for each
    # deadline: it is far past the first and far before the second.
    now = time.time()
    monkeypatch.setattr(time, "time", lambda: 1e15)
    assert qb.OutOfTime(1e12) is False
    monkeypatch.setattr(time, "time", lambda: 100.0)
    assert qb.OutOfTime(now - 60.0) is True
    assert qb.GetNowTime() >= now


def test_out_of_time():
    assert qb.OutOfTime(0.0) is True and qb.OutOfTime(float("inf")) is False
    assert qb.OutOfTime(float("nan")) is False


@pytest.mark.parametrize("f, bits", [(1.0, 4607182418800017408), (-0.0, 9223372036854775808), (0.0, 0)])
def test_double_bits(f, bits):
    assert qb.ULongLongValueForDoubleBits(f) == bits
    assert qb.DoubleValueForULongLongBits(bits) == f
    assert str(qb.DoubleValueForPyIntBits(bits - (1 << 64) if bits >> 63 else bits)) == str(f)


def test_double_bits_errors():
    with pytest.raises(OverflowError) as info:
        qb.DoubleValueForULongLongBits(-1)
    assert str(info.value) == "can't convert negative value to unsigned PY_LONG_LONG"
    with pytest.raises(OverflowError):
        qb.DoubleValueForULongLongBits(1 << 64)
    assert str(qb.DoubleValueForPyIntBits(-9223372036854775808)) == "-0.0"
    with pytest.raises(TypeError):
        qb.DoubleValueForPyIntBits(1.5)
    assert qb.ULongLongValueForDoubleBits(2) == qb.ULongLongValueForDoubleBits(2.0)


def test_str_in_str():
    assert qb.StrInStr(b"cd", b"abcde") is True
    assert qb.StrInStr(b"", b"x") is True
    assert qb.StrInStr(b"cd", b"ab\0cde") is False
    for args in (("cd", b"abcde"), (b"cd", "abcde")):
        with pytest.raises(TypeError) as info:
            qb.StrInStr(*args)
        assert str(info.value) == "Both sub and whole must be strings"


def test_byte_classes_and_locations():
    assert qb.IsDigit(48) is True and qb.IsDigit(-60) is False
    assert qb.IsAlnum(95) is False and qb.IsAlnum(ord("z")) is True
    with pytest.raises(OverflowError) as info:
        qb.IsDigit(128)
    assert str(info.value) == "value too large to convert to char"
    a, b = [1], [1]
    assert qb.LocationsEqual(a, a) is True and qb.LocationsEqual(a, b) is False


def test_clock_replaced_for_every_module():
    # The variable is published by address: an importer reads its current value.
    saved = capiconsumer.native_time_func()
    assert saved is qb.time.time
