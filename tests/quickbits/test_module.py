"""Set-up of pysource._quickbits and the import protocol it follows."""

import subprocess
import sys
import time
import traceback

import pytest

import capiconsumer
from pysource import _quickbits as qb
from pysource import strutils

PUBLISHED = ["__TimeFunc", "GetTokenType", "GetTokenTypeFromUtf8Ptr", "Tokenize", "GetTokenEnd",
             "GetTokenEndUtf8PtrAndLen", "_FindStringEndNonNested", "JoinSortedInfoBytes"]

SIGNATURES = {
    "__TimeFunc": "PyObject *",
    "GetTokenType": "int (PyObject *, int, tGetTokenTypeOptionals *)",
    "GetTokenTypeFromUtf8Ptr": "int (char const *, Py_ssize_t, Py_ssize_t, int, int)",
    "Tokenize": "PyObject * (PyObject *, int, tTokenizeOptionals *)",
    "GetTokenEnd": "Py_ssize_t (PyObject *, Py_ssize_t, int, int)",
    "GetTokenEndUtf8PtrAndLen": "Py_ssize_t (char const *, Py_ssize_t, Py_ssize_t, int, int)",
    "_FindStringEndNonNested": "Py_ssize_t (tNonNestedStruct *, Py_ssize_t)",
    "JoinSortedInfoBytes": "PyObject * (PyObject *, PyObject *)",
}


def capsule_name(capsule):
    # "<capsule object "NAME" at 0x...>"
    text = repr(capsule)
    return text.split('"')[1] if '"' in text else None


def test_published_table_holds_exactly_the_entries_in_order():
    table = qb.__zelvo_capi__
    assert list(table) == PUBLISHED
    assert {name: capsule_name(c) for name, c in table.items()} == SIGNATURES


def test_importer_derives_the_same_signature_text():
    assert capiconsumer.signature_of_get_token_end() == SIGNATURES["GetTokenEnd"]


def test_classes_carry_their_operation_tables():
    for cls in (qb.CLogger, qb.CStringTokenizer, qb.CNonNestedSearch, strutils._CTextPosInfo):
        assert repr(cls.__dict__["__zelvo_vtable__"]).startswith("<capsule object NULL")


def test_classes_cannot_be_subclassed():
    for cls in (qb.CLogger, qb.CStringTokenizer, qb.CNonNestedSearch):
        with pytest.raises(TypeError):
            type("Sub", (cls,), {})


def test_token_constants():
    tokens = {name: value for name, value in vars(qb).items() if name.startswith("kTokenId_")}
    assert len(tokens) == 66
    values = set(tokens.values())
    assert 60 not in values and max(values) == 203
    assert set(range(60)) <= values and {61, 62, 63, 201, 202, 203} <= values
    assert qb.kTokenId_NOTEQUAL == 29 and qb.kTokenId_NAME == 1 and qb.kTokenId_FSTRING_START == 61
    by_value = {value: name[len("kTokenId_"):] for name, value in tokens.items()}
    assert by_value[61] == "FSTRING_START" and by_value[201] == "ERRORTOKEN"
    # Bound in the listed order, in one update of the module dict.
    names = [n for n in vars(qb) if n.startswith("kTokenId_")]
    assert names[0] == "kTokenId_ENDMARKER" and names[-1] == "kTokenId_BACKSLASH"


def test_clock_is_time_time_and_shared_with_importers():
    assert capiconsumer.native_time_func() is time.time
    assert isinstance(qb.GetNowTime(), float)


def test_module_namespace():
    assert qb.time is time and qb.traceback is traceback
    assert qb.OrdAt.__module__ == "pysource.strutils"
    assert qb.GetNowTime.__module__ == "pysource._quickbits"
    assert qb.Tokenize.__module__ == "pysource._quickbits"
    assert not hasattr(qb, "JoinSortedInfoBytes")  # published natively only
    assert qb.CStringTokenizer.__module__ == "pysource._quickbits"


def run_python(code):
    proc = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    return proc.returncode, proc.stdout + proc.stderr


def test_failed_binding_fails_the_import_and_a_retry_starts_over():
    code = """if 1:
        import sys, types
        fake = types.ModuleType('pysource.strutils')
        sys.modules['pysource.strutils'] = fake
        try:
            import pysource._quickbits
        except AttributeError as e:
            import traceback
            tb = ''.join(traceback.format_exception(e))
            print('init pysource._quickbits' in tb)
        del sys.modules['pysource.strutils']
        import pysource._quickbits as qb
        print(qb.Tokenize('a b'))
    """
    rc, out = run_python(code)
    assert rc == 0, out
    assert out.split() == ["True", "['a',", "'b']"]


def test_failing_operation_adds_a_qualified_traceback_entry():
    with pytest.raises(TypeError) as info:
        qb.GetTokenEnd(None, 0, False)
    names = [entry.name for entry in traceback.extract_tb(info.value.__traceback__)]
    assert "pysource._quickbits.GetTokenEnd" in names
    with pytest.raises(TypeError) as info:
        qb.CStringTokenizer(bytearray(b"x")).InitWith(type("S", (str,), {})("x"))
    names = [entry.name for entry in traceback.extract_tb(info.value.__traceback__)]
    assert "pysource._quickbits.CStringTokenizer.InitWith" in names


def test_argument_errors_use_the_interpreter_texts():
    cases = [
        (lambda: qb.GetTokenEnd("x", 0), "GetTokenEnd() takes exactly 3 positional arguments (2 given)"),
        (lambda: qb.GetTokenType(), "GetTokenType() takes at least 1 positional argument (0 given)"),
        (lambda: qb.GetTokenType("x", 0, False, 1), "GetTokenType() takes at most 3 positional arguments (4 given)"),
        (lambda: qb.GetTokenType("x", bogus=1), "GetTokenType() got an unexpected keyword argument 'bogus'"),
        (lambda: qb.GetTokenType("x", s="y"), "GetTokenType() got multiple values for keyword argument 's'"),
        (lambda: qb.Tokenize("x", start_list=()),
         "Argument 'start_list' has incorrect type (expected list, got tuple)"),
        (lambda: qb.CStringTokenizer(b"x").Next(1), "Next() takes exactly 0 positional arguments (1 given)"),
    ]
    for call, message in cases:
        with pytest.raises(TypeError) as info:
            call()
        assert str(info.value) == message


def test_keywords_match_whole_parameter_names_only():
    class Name(str):
        pass
    for kw in ("st", "sx", "s\x00", "start\x00x", "\u015f", "", "fstring_types_o"):
        with pytest.raises(TypeError) as info:
            qb.GetTokenType(**{kw: "x"})
        assert str(info.value) == "GetTokenType() got an unexpected keyword argument '%s'" % kw
    x = qb.kTokenId_NAME
    assert qb.GetTokenType(s="x") == qb.GetTokenType(**{Name("s"): "x"}) == x
    assert qb.GetTokenType("f'x'", fstring_types_ok=True, start=0) == qb.kTokenId_FSTRING_START


def test_objects_cannot_be_pickled():
    import pickle
    for obj in (qb.CStringTokenizer("x"), qb.CNonNestedSearch(), qb.CLogger()):
        for protocol in (0, 2, pickle.HIGHEST_PROTOCOL):
            with pytest.raises(TypeError):
                pickle.dumps(obj, protocol)
