"""Importing pysource.typeledger: what its body sets, the forms of the shared
primitives it installs, the two inline primitives of the scope information
and the context, and the import in a fresh process, again, under -W error and
with a symbol-information module it cannot read."""

import os
import sys

import pytest

from pysource import inferencectx, scopeinfo, strutils, typeledger as tl

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))  # the tests' shared helpers
from childrun import run_child  # noqa: E402

DOCS = {
    "_CSingleFileTypeVarInfo": None,
    "CTypeLedger": " Base class for details about a type that may be inferred (e.g. direct\n  refs to base classes, "
                   "which may be in other modules). Also merges info from\n  .py and .pyi files, which often differ. ",
    "CDetailsStore": " Manages CTypeLedger instances ", "CClassDetails": " Data class w/ info about a class ",
    "CSpecialFormDetails": " Details for typing special form classes ",
    "CDetailsWithSelfVar": " Base class for handling self type var related functionality ",
    "CCallableDetails": None, "CTypeAliasDetails": None, "CDefLineDetails": None,
    "_CDetailsStoreImpl": " Manages CTypeLedger instances ",
}
FUNCTIONS = """OrdAt Utf8Concat2 Utf8Concat3 Utf8Concat4 GetUtf8Ptr AdjustUtf8Pos Ucs4CharAtUtf8Pos IsSpaceAtUtf8Pos
IsDigitAtUtf8Pos IsAlnumAtUtf8Pos IsIdentifierChar IsIdentifierCharAtUtf8Pos PtrFindByte BytesFindByte AdjustPosArg
StrInStr IsAlnum IsDigit ULongLongValueForDoubleBits DoubleValueForULongLongBits DoubleValueForPyIntBits GetNowTime
OutOfTime LocationsEqual UpdateNestingLevel IsDefKind IsDefOrClassKind GetInfoBytesKind IsTopLevelModuleScope
IsDefLineScope IsParentOfDefLineScope NextNonNestedUtf8PtrIndex FinishedWithNode""".split()
METHODS = [("pysource._quickbits", "CLogger", m) for m in ("Log1", "Log2", "Log3")] + \
    [("pysource._quickbits", "CNonNestedSearch", m) for m in ("InitWith", "FindNext", "Clear")] + \
    [("pysource.symbolinfo", "CScope", m) for m in ("UnspecializedName", "ParentName", "ParentAndLeaf",
                                                    "IsTopLevelModule", "ExprIn")] + \
    [("pysource.symbolinfo", "CKindFilter", "KindMatches"), ("pysource.locationcache", "CLocationCache", "GetBuiltinLoc"),
     ("pysource.scopeinfo", "CScopeInfo", "GetInfoBytes"),
     ("pysource.inferencectx", "CInferContext", "_CInferContext__Isolated")]
IMPORTED = ["typing", "singleton", "inferencectx", "inferenceengine", "infertyping", "locationcache", "pycodeutils",
            "scopeinfo", "strutils", "symbolinfo", "_quickbits", "destroyable", "location"]


def test_classes_docs_constants_and_module_objects():
    for name, doc in DOCS.items():
        assert getattr(tl, name).__doc__ == doc, name
        assert getattr(tl, name).__module__ == "pysource.typeledger"
    flags = [tl.kIsMethodFlag, tl.kIsClassMethodFlag, tl.kIsStaticMethodFlag, tl.kIsPropertyGetMethodFlag]
    assert flags == [1, 2, 4, 8] and all(type(f) is int for f in flags)
    assert tl.__test__ == {}
    assert [k for k in vars(tl) if k.startswith("_unpickle_")] == ["_unpickle_" + n for n in DOCS]
    for private in ("_kUnset", "_kUnassignableLiterals", "_kNoValue", "_CFindAllBasesScope"):
        assert not hasattr(tl, private)
    for name in IMPORTED:
        assert getattr(tl, name) is sys.modules[{"destroyable": "zelvobase.destroyable",
                                                  "location": "zelvobase.location"}.get(
            name, name if name in ("typing", "singleton") else "pysource." + name)]


def test_the_forms_of_the_shared_primitives_are_in_place():
    for name in FUNCTIONS:
        assert callable(getattr(tl, name)), name
    for module, cls, name in METHODS:
        k = getattr(sys.modules[module], cls)
        assert name in vars(k), (cls, name)
        assert vars(k)[name].__module__ == module, (cls, name)


@pytest.mark.parametrize("cls, method, annotations", [
    ("_CSingleFileTypeVarInfo", "GetTypeVarSubstitionDict", {"subscripts": "str | None", "leaf_only": "bint"}),
    ("CTypeLedger", "UsesTypeVar", {"name": "str", "loc": "location.CResourceLocation", "leaf_only": "bint"}),
    ("CTypeLedger", "_SpecializeScopeName", {"scope_name": "str", "subscripts": "typing.Optional[str]",
                                              "default": "typing.Optional[str]"}),
    ("CClassDetails", "FindMatchingClassDetails", {"spec": "symbolinfo.CScope | set[symbolinfo.CScope]",
                                                   "no_subscript_match": "bint", "primary_expand_spec": "bint"}),
    ("CDetailsWithSelfVar", "_SetMethodFlags", {"flags": "Py_ssize_t"}),
    ("CDetailsStore", "GetDetailsSet", {"resolved": "set[symbolinfo.CSingleResolvedInfo]"}),
    ("_CDetailsStoreImpl", "GetDetailsSetForInstances", {"resolved": "set"}),
    ("_CDetailsStoreImpl", "_FindImmediateBaseList", {"partial_details": "CClassDetails",
                                                      "ctx": "inferencectx.CInferContext"}),
    ("_CDetailsStoreImpl", "_CreateDefLineDetails", {"scope": "symbolinfo.CScope"}),
])
def test_annotations(cls, method, annotations):
    assert vars(getattr(tl, cls))[method].__annotations__ == annotations


@pytest.mark.parametrize("level, reasons, reason, want", [
    (0, None, None, False), (0, {"a": 1}, "a", False), (0, None, "b", False),
    (1, None, "b", True), (1, None, None, True),
    (1, {"a": 1}, "a", True), (1, {"a": 1}, None, True), (1, {"a": 1}, "b", False),
])
def test_the_context_isolation_test(level, reasons, reason, want):
    ctx = inferencectx.CInferContext()
    for _ in range(level):
        ctx.Isolate(reasons)
    assert ctx.fIsolationLevel == level
    assert ctx._CInferContext__Isolated(reason) is want
    if level and reasons:
        with pytest.raises(TypeError):
            ctx._CInferContext__Isolated([])


class Redefined(scopeinfo.CScopeInfo):
    def GetInfoBytes(self, name, default=None, inst=False):
        raise AssertionError("the form runs the native operation")


def info(cls=scopeinfo.CScopeInfo):
    i = cls(scopeinfo.CScopeInfoKey(None, ""))
    i._SetInfoBytes("*", b":Cstar")
    i._SetInfoBytes("x", b":Cx")
    i._SetInstInfoBytes("x", b":Ix")
    return i


@pytest.mark.parametrize("args, kwargs, want", [
    (("x",), {}, b":Cx"), ((b"x",), {}, b":Cx"), (("*",), {}, b":Cstar"), (("missing",), {}, None),
    (("missing", b"d"), {}, b"d"), (("x",), {"inst": 1}, b":Ix"), (("x", None, True), {}, b":Ix"),
])
def test_the_scope_information_look_up(args, kwargs, want):
    form = vars(scopeinfo.CScopeInfo)["GetInfoBytes"]
    assert form(info(), *args, **kwargs) == want
    assert form(info(Redefined), *args, **kwargs) == want


@pytest.mark.parametrize("args, kwargs, error", [
    ((), {}, "GetInfoBytes() takes at least 1 positional argument (0 given)"),
    (("x", None, False, 4), {}, "GetInfoBytes() takes at most 3 positional arguments (4 given)"),
    (("x",), {"other": 1}, None),
])
def test_the_scope_information_look_up_refuses_other_arguments(args, kwargs, error):
    with pytest.raises(TypeError) as e:
        vars(scopeinfo.CScopeInfo)["GetInfoBytes"](info(), *args, **kwargs)
    assert error is None or str(e.value) == error


def test_the_scope_information_look_up_checks_what_it_finds():
    i = info()
    i.fInfoBytesDict["s"] = "not bytes"
    with pytest.raises(TypeError, match="Expected bytes, got str"):
        i.GetInfoBytes("s")


# --- imports in a child interpreter -----------------------------------------------------------

@pytest.mark.parametrize("first", ["pysource.inferenceengine", "pysource.nodelore", "pysource.scopeinfo"])
def test_import_after_the_modules_it_binds(first):
    rc, out, err = run_child("""
        import importlib
        importlib.import_module(%r)
        from pysource import typeledger, inferenceengine
        import tempfile
        e = inferenceengine.CInferenceEngine([tempfile.mkdtemp()])
        s = e._fDetailsStore
        assert type(s) is typeledger._CDetailsStoreImpl and s._fEngine is e
        assert s._fTypingSupportImpl is e._fTypingSupportImpl and s._fLocCache is e._fLocCache
        caches = [(c.fName, c.fSize) for c in (s._fClassDetailsCache, s._fTypeAliasDetailsCache)]
        assert caches == [("ClassDetailsCache", 20000), ("TypeAliasDetailsCache", 2000)], caches
        print("ok")
    """ % first)
    assert rc == 0 and out.strip() == "ok", err


def test_an_unexpected_prefix_length_refuses_the_import():
    rc, out, err = run_child("""
        import ctypes
        from pysource import symbolinfo
        get = ctypes.pythonapi.PyCapsule_GetPointer
        get.restype, get.argtypes = ctypes.c_void_p, [ctypes.py_object, ctypes.c_char_p]
        capsule = symbolinfo.__zelvo_capi__["kPrefixLen"]
        name = ctypes.pythonapi.PyCapsule_GetName
        name.restype, name.argtypes = ctypes.c_char_p, [ctypes.py_object]
        ctypes.c_ssize_t.from_address(get(capsule, name(capsule))).value = 3
        import pysource.typeledger
    """)
    assert rc != 0
    assert err.strip().splitlines()[-1] == \
        "ImportError: pysource.typeledger: pysource.symbolinfo.kPrefixLen is 3, expected 2", err
    assert "init pysource.typeledger" in err
