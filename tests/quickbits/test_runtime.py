"""The import protocol from the importer's side: a test-only module binds
_quickbits through its capsules and calls what it bound natively; the
binding steps refuse what does not match."""

import sys
import types
import warnings

import pytest

import capiconsumer as cc
from pysource import _quickbits as qb


def test_native_calls_through_bound_functions_agree_with_python_forms():
    text = "a = f'{b}' + 'é'\n"
    assert cc.native_get_token_type(text) == qb.GetTokenType(text) == qb.kTokenId_NAME
    assert cc.native_get_token_type("f'x'", 0, True) == qb.kTokenId_FSTRING_START
    starts, types_ = [], []
    assert cc.native_tokenize(text, True) == (qb.Tokenize(text, starts, types_, True), starts, types_)
    assert cc.native_get_token_end(text, 4, False) == qb.GetTokenEnd(text, 4, False) == 10


def test_bound_class_operation_table_walks_tokens():
    assert cc.native_tokenizer_walk("a(b)") == [(1, 0, 1), (7, 1, 2), (1, 2, 3), (8, 3, 4)]


def test_importers_search_copy_uses_the_bound_string_skip():
    assert cc.native_find_all(b"f(a, b), c", b",") == [7]
    assert cc.native_find_all(b"x = ',' , y", b",") == [8]


def test_importers_clock_follows_the_published_variable(monkeypatch):
    import time
    assert cc.native_out_of_time(0.0) is True
    assert cc.native_out_of_time(time.time() + 1000) is False


def test_importers_logger_calls_go_through_the_table():
    import io
    log = qb.CLogger("n")
    assert cc.native_log1(log, "off") is None
    out = io.StringIO()
    log.SetOutputFile(out)
    cc.native_log1(log, "on")
    assert out.getvalue() == "n: on\n"


@pytest.fixture
def fake_module():
    mod = types.ModuleType("zelvo_fake_exporter")
    sys.modules[mod.__name__] = mod
    yield mod
    del sys.modules[mod.__name__]


def test_function_with_another_signature_is_refused():
    with pytest.raises(TypeError) as info:
        cc.bind_function_as("pysource._quickbits", "GetTokenEnd", "object(object)")
    message = str(info.value)
    assert "pysource._quickbits.GetTokenEnd" in message
    assert "PyObject * (PyObject *)" in message and "Py_ssize_t (PyObject *, Py_ssize_t, int, int)" in message
    cc.bind_function_as("pysource._quickbits", "GetTokenEnd", "GetTokenEnd")  # the right one binds


def test_missing_entry_and_missing_table(fake_module):
    with pytest.raises(ImportError) as info:
        cc.bind_function_as("pysource._quickbits", "NoSuchFunction", "GetTokenEnd")
    assert "pysource._quickbits" in str(info.value) and "NoSuchFunction" in str(info.value)
    with pytest.raises(AttributeError):
        cc.bind_function_as(fake_module.__name__, "GetTokenEnd", "GetTokenEnd")
    fake_module.__zelvo_capi__ = {"GetTokenEnd": cc.make_capsule("Py_ssize_t (PyObject *, Py_ssize_t, int, int)")}
    cc.bind_function_as(fake_module.__name__, "GetTokenEnd", "GetTokenEnd")
    fake_module.__zelvo_capi__ = {"GetTokenEnd": "not a capsule"}
    with pytest.raises(TypeError):
        cc.bind_function_as(fake_module.__name__, "GetTokenEnd", "GetTokenEnd")


def test_class_size_rules(fake_module):
    size = qb.CStringTokenizer.__basicsize__
    assert cc.bind_class("pysource._quickbits", "CStringTokenizer", size, True) is qb.CStringTokenizer
    with pytest.raises(ValueError) as info:
        cc.bind_class("pysource._quickbits", "CStringTokenizer", size + 8)
    assert "pysource._quickbits.CStringTokenizer" in str(info.value)
    assert str(size + 8) in str(info.value) and str(size) in str(info.value)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        assert cc.bind_class("pysource._quickbits", "CStringTokenizer", size - 8) is qb.CStringTokenizer
    assert [w.category for w in caught] == [RuntimeWarning]
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeWarning):
            cc.bind_class("pysource._quickbits", "CStringTokenizer", size - 8)
    fake_module.NotAType = 3
    with pytest.raises(TypeError) as info:
        cc.bind_class(fake_module.__name__, "NotAType", 16)
    assert str(info.value) == "zelvo_fake_exporter.NotAType is not a type object"


def test_class_operation_table_must_be_present_and_valid(fake_module):
    fake_module.Plain = type("Plain", (), {})
    with pytest.raises(KeyError):
        cc.bind_class(fake_module.__name__, "Plain", 16, True)
    fake_module.Named = type("Named", (), {"__zelvo_vtable__": cc.make_capsule("some name")})
    with pytest.raises(RuntimeError) as info:
        cc.bind_class(fake_module.__name__, "Named", 16, True)
    assert str(info.value) == "invalid vtable found for imported type"
    fake_module.Good = type("Good", (), {"__zelvo_vtable__": cc.make_capsule(None)})
    assert cc.bind_class(fake_module.__name__, "Good", 16, True) is fake_module.Good


class Override(cc.CProbe):
    def Describe(self, x):
        return "override:%r" % (x,)

    def Count(self):
        return 42


class BadCount(cc.CProbe):
    def Count(self):
        return "many"


class Inherits(cc.CProbe):
    pass


def test_native_calls_reach_python_overrides():
    assert cc.call_describe(cc.CProbe(), 1) == "native:1"
    assert cc.call_describe(Inherits(), 1) == "native:1"
    assert cc.call_describe(Override(), 1) == "override:1"
    assert cc.call_count(Override()) == 42 and cc.call_count(cc.CProbe()) == 7
    # The Python-visible method runs the class's own code, not the override.
    assert cc.CProbe.Describe(Override(), 1) == "native:1"


class _CallableDescribe:
    def __call__(self, x):
        return "callable:%r" % (x,)


def test_native_calls_find_the_override_as_attribute_access_finds_it():
    class Static(cc.CProbe):
        Describe = staticmethod(lambda x: "static:%r" % (x,))

    class Classy(cc.CProbe):
        @classmethod
        def Describe(cls, x):
            return "%s:%r" % (cls.__name__, x)

    class Held(cc.CProbe):
        Describe = _CallableDescribe()

    class Prop(cc.CProbe):
        @property
        def Describe(self):
            return lambda x: "property:%r" % (x,)

    class Raising(cc.CProbe):
        @property
        def Describe(self):
            raise LookupError("no Describe today")

    shadowed = Override()
    shadowed.Describe = lambda x: "instance:%r" % (x,)
    cases = [(Static(), "static:1"), (Classy(), "Classy:1"), (Held(), "callable:1"), (Prop(), "property:1"),
             (shadowed, "instance:1"), (Override(), "override:1")]
    for obj, want in cases:
        assert cc.call_describe(obj, 1) == want, type(obj).__name__
        assert cc.call_count(obj) == (42 if isinstance(obj, Override) else 7)
    del shadowed.Describe
    assert cc.call_describe(shadowed, 1) == "override:1"
    with pytest.raises(LookupError, match="no Describe today"):
        cc.call_describe(Raising(), 1)


def test_override_result_is_checked_against_the_declared_type():
    import traceback
    with pytest.raises(TypeError) as info:
        cc.call_count(BadCount())
    names = [entry.name for entry in traceback.extract_tb(info.value.__traceback__)]
    assert "capiconsumer.CProbe.Count" in names
