"""CLogger."""

import io

import pytest

from pysource import _quickbits as qb


def logger(name="", use_format=False, max_level=1):
    out = io.StringIO()
    log = qb.CLogger(name, use_format, max_level)
    log.SetOutputFile(out)
    return log, out


def test_levels():
    log, out = logger()
    log.Log2("two")
    assert out.getvalue() == ""
    log.SetMaxLevel(2)
    log.Log2("two")
    log.Log3("three")
    assert out.getvalue() == "two\n"
    log, out = logger(max_level=0)
    for call in (log.Log1, log.Log2, log.Log3):
        call("x")
    assert out.getvalue() == ""


@pytest.mark.parametrize("name, use_format, call, expected", [
    ("", False, lambda l: l.Log1("100%", ()), "100%\n"),
    ("", True, lambda l: l.Log1("{0}-{1}", ("a", "b")), "a-b\n"),
    ("", False, lambda l: l.Log1("done\n"), "done\n"),
    ("infer", False, lambda l: l.Log1("found %d names", (3,)), "infer: found 3 names\n"),
    ("n", False, lambda l: l.Log1("%d", ("x",)), "n: Exception occurred while logging: text = '%d'\n"),
    ("n", False, lambda l: l.Log1(None), "n: Exception occurred while logging: text = None\n"),
    ("", False, lambda l: l("a %s b", 1), "a 1 b\n"),
    ("", False, lambda l: l(text="t"), "t\n"),
    ("", False, lambda l: l._LogAnyLevel(1, "x", ()), "x\n"),
    ("", False, lambda l: l._LogAnyLevel(2, "x", ()), ""),
])
def test_records(name, use_format, call, expected):
    log, out = logger(name, use_format)
    call(log)
    assert out.getvalue() == expected


def test_off_until_given_a_file():
    log = qb.CLogger("n")
    assert (log.fOutputFile, log.fName, log.fUseFormat, log.fMaxLevel) == (None, "n", False, 1)
    assert log.Log1("x") is None and log._LogAnyLevel(1, "x", ()) is None and log("x") is None


def test_none_name_logs_without_a_prefix():
    log, out = logger(None)
    log.Log1("hello %s", ("you",))
    log.Log1("%d", ("bad",))
    assert out.getvalue() == "hello you\nException occurred while logging: text = '%d'\n"
    assert log.fName is None


def test_argument_errors():
    with pytest.raises(TypeError) as info:
        qb.CLogger(3)
    assert str(info.value) == "Expected str, got int"
    log, out = logger()
    with pytest.raises(TypeError) as info:
        log.Log1("x", [1])
    assert str(info.value) == "Argument 'args' has incorrect type (expected tuple, got list)"
    with pytest.raises(TypeError) as info:
        log._LogAnyLevel(1, "x", None)
    assert str(info.value) == "'NoneType' object is not iterable"
    with pytest.raises(TypeError):
        log()


def test_write_failure_reaches_the_caller():
    class Broken:
        def write(self, text):
            raise OSError("disk full")

    log = qb.CLogger()
    log.SetOutputFile(Broken())
    with pytest.raises(OSError):
        log.Log1("x")


def test_cycle_through_the_output_file_is_collected():
    import gc
    import weakref

    class Sink:
        def write(self, text):
            pass

    sink = Sink()
    log = qb.CLogger()
    log.SetOutputFile(sink)
    sink.log = log
    ref = weakref.ref(sink)
    del sink, log
    gc.collect()
    assert ref() is None
