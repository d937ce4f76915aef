"""The four inference modules quirkrules, canonicalize, boundprobe and
suggestforge: each imports first in a fresh process and once per process,
their classes' tables stand in the order the modules' callers address them
(read through an importer's view, capiconsumer's), and the Python-visible
methods stand in their order."""

import subprocess
import sys
import textwrap

import capiconsumer as cc
import pytest

from pysource import boundprobe, canonicalize, quirkrules, suggestforge

MODULES = ["pysource.quirkrules", "pysource.canonicalize", "pysource.boundprobe", "pysource.suggestforge",
           "pysource.typeledger", "pysource.scopewalk"]


def run_child(code):
    r = subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True, text=True, timeout=900)
    return r.returncode, r.stdout, r.stderr


@pytest.mark.parametrize("first", MODULES)
def test_each_inference_module_imports_first_in_a_fresh_process(first):
    # Whichever comes first, the others import after it; one of these four
    # loads all six through its bindings. A second import is the same module.
    rc, out, err = run_child(f"""
        import importlib, sys
        m = importlib.import_module({first!r})
        loaded = [n for n in {MODULES!r} if n in sys.modules]
        for n in {MODULES!r}:
            importlib.import_module(n)
        print(len(loaded), importlib.import_module({first!r}) is m)
    """)
    assert rc == 0, err
    count, same = out.split()
    assert same == "True"
    if first in MODULES[:4]:
        assert count == str(len(MODULES))


D3 = ["destroy", "connect", "emit"]  # CDestroyable's table
HANDLER = D3 + ["ResolveGetAttr", "ResolveGetItem", "ResolveCall", "AddCompletions"]
TABLES = {
    ("pysource.quirkrules", "CSpecialCasedTypesSupport"):
        D3 + ["_destroy_impl", "ResolveGetItem", "ResolveGetAttr", "ResolveCall", "AddCompletions"],
    ("pysource.quirkrules", "_CSingleSpecialCasedSupport"): HANDLER,
    ("pysource.quirkrules", "_CTypeVarSupport"):
        HANDLER + ["CreateTypeVarSpFormInstance", "disable_ResolveGetItem", "disable_ResolveGetAttr"],
    ("pysource.quirkrules", "_CNamedTupleSupport"):
        HANDLER + ["_ResolveField", "_GetDefnFromSubclass", "_GetSpecializedClassName",
                   "_ResolveCollectionsFunctionCall", "_GetDefnFromCollectionsFunctionCall", "_FindNameListFromNode",
                   "_GetDefnFromTypingNamedTupleTrailer", "_GetDefnFromSpecializedClsSingle",
                   "_IsTypingNamedTupleInstance", "_IsTypingNamedTuple"],
    ("pysource.quirkrules", "_CEnumSupport"): HANDLER + ["_GetFullyScopedForEnumValue"],
    ("pysource.quirkrules", "_CSpecializedTupleSupport"):
        HANDLER + ["_ResolveGetItemSingleArg", "_FindIntVals", "_IsVariableLength", "_NormalizeIndexVal",
                   "_ResolveGetItemSingleSliceArg"],
    ("pysource.canonicalize", "CResolvedReducer"): ["ReduceResolved"],
    ("pysource.canonicalize", "CResolvedReducerImpl"):
        ["ReduceResolved", "_Init", "Clear", "_IsAlwaysCanonicalKind", "_IsTypeHintKind", "_AddToReducedSet",
         "_AddSingleToReducedSet", "_ReduceGenerics", "_ReduceSpecializedList", "_AllSubscriptsSubset",
         "_GetUnionChoices", "_GetClassNameOfClassOrInstance", "_ReduceSpecialFormSingle",
         "_ReduceTypeHintSingleResolved", "_ReduceGenericSubscripts", "_ConvertSingleResolvedFromHint"],
    ("pysource.boundprobe", "CIsDefinedSupport"):
        ["_GetInfoFilterIndex", "_GetInfoFilter", "_BuildInfoFilter", "_IsDefinedInBytes",
         "_IsDefinedFromCompleteLoopData", "ProcessCurrentMatch", "HasClassVarHint"],
    ("pysource.suggestforge", "CSuggestForge"):
        D3 + ["Build", "_FindInvocationKeywordArgs", "_AddAllNamesFromResolved", "GetCompletionsDict",
              "_AddToCompletionNames", "_AddNamesFromInfoBytesDict", "_MaybeAddSingleName", "_AddToResolved",
              "_AddFullyScopedToDicts", "_AddToDomainsFromSingleNameResolved"],
    ("pysource.suggestforge", "CSingleScopeNameFinder"): D3 + ["Find", "_MaybeAddSingleName", "_IsFromFutureImportName"],
}


def test_every_table_in_slot_order():
    mine = {m for m, _ in TABLES}
    got = {}
    for module, cls, slot, _ in cc.slot_list():
        if module in mine:
            got.setdefault((module, cls), []).append(slot)
    assert got == TABLES


# The handlers' own implementations among the base's four operations; the
# others are the base's, which answer nothing.
OVERRIDES = {
    "_CEnumSupport": {"ResolveGetAttr", "AddCompletions"},
    "_CNamedTupleSupport": {"ResolveGetAttr", "ResolveGetItem", "ResolveCall", "AddCompletions"},
    "_CSpecializedTupleSupport": {"ResolveGetItem"},
    "_CTypeVarSupport": {"ResolveCall"},
}

# The Python-visible methods each class sets, in their order.
METHODS = {
    (quirkrules, "_CSingleSpecialCasedSupport"): ["ResolveGetAttr", "ResolveGetItem", "ResolveCall", "AddCompletions"],
    (quirkrules, "_CTypeVarSupport"):
        ["ResolveCall", "CreateTypeVarSpFormInstance", "disable_ResolveGetItem", "disable_ResolveGetAttr"],
    (quirkrules, "_CNamedTupleSupport"):
        ["_ResolveField", "_GetDefnFromSubclass", "_GetSpecializedClassName", "_ResolveCollectionsFunctionCall",
         "_GetDefnFromCollectionsFunctionCall", "_FindNameListFromNode", "_GetDefnFromTypingNamedTupleTrailer",
         "_GetDefnFromSpecializedClsSingle", "_AddFieldFromHintArg", "AddCompletions", "_IsTypingNamedTupleInstance",
         "_IsTypingNamedTuple", "ResolveGetAttr", "ResolveGetItem", "ResolveCall"],
    (quirkrules, "_CEnumSupport"): ["ResolveGetAttr", "_GetFullyScopedForEnumValue", "AddCompletions"],
    (quirkrules, "_CSpecializedTupleSupport"):
        ["ResolveGetItem", "_ResolveGetItemSingleArg", "_FindIntVals", "_IsVariableLength", "_NormalizeIndexVal",
         "_ResolveGetItemSingleSliceArg"],
    (quirkrules, "CSpecialCasedTypesSupport"): [],
    (quirkrules, "CNamedTupleDefn"): [],
    (boundprobe, "CIsDefinedSupport"): [],
    (suggestforge, "CSuggestForge"):
        ["Build", "_FindInvocationKeywordArgs", "_AddAllNamesFromResolved", "GetCompletionsDict", "_GetScopeIter",
         "_AddToCompletionNames", "_AddNamesFromInfoBytesDict", "_MaybeAddSingleName", "_AddToResolved",
         "_AddFullyScopedToDicts", "_AddToDomainsFromSingleNameResolved"],
}


@pytest.mark.parametrize("key", sorted(METHODS, key=lambda k: (k[0].__name__, k[1])), ids=lambda k: k[1])
def test_python_visible_methods_in_their_order(key):
    module, name = key
    own = [k for k, v in vars(getattr(module, name)).items()
           if callable(v) and not k.startswith("__") and k not in ("__reduce__", "__setstate__")]
    assert own == METHODS[key]


@pytest.mark.parametrize("name", sorted(OVERRIDES))
def test_handlers_implement_only_their_own_cases(name):
    cls = getattr(quirkrules, name)
    base = quirkrules._CSingleSpecialCasedSupport
    assert {op for op in ("ResolveGetAttr", "ResolveGetItem", "ResolveCall", "AddCompletions")
            if op in vars(cls)} == OVERRIDES[name]
    assert cls.__mro__[1] is base


# The Python-visible forms of the shared inline primitives each module
# compiles in, and the modules its body imports (attributes of the module).
FORMS = ["OrdAt", "Utf8Concat2", "Utf8Concat3", "Utf8Concat4", "GetUtf8Ptr", "AdjustUtf8Pos", "Ucs4CharAtUtf8Pos",
         "IsSpaceAtUtf8Pos", "IsDigitAtUtf8Pos", "IsAlnumAtUtf8Pos", "IsIdentifierChar", "IsIdentifierCharAtUtf8Pos",
         "PtrFindByte", "BytesFindByte", "AdjustPosArg", "StrInStr", "IsAlnum", "IsDigit",
         "ULongLongValueForDoubleBits", "DoubleValueForULongLongBits", "DoubleValueForPyIntBits", "GetNowTime",
         "OutOfTime", "LocationsEqual", "UpdateNestingLevel", "IsDefKind", "IsDefOrClassKind", "GetInfoBytesKind",
         "IsTopLevelModuleScope", "IsDefLineScope", "IsParentOfDefLineScope", "NextNonNestedUtf8PtrIndex",
         "FinishedWithNode"]
METHOD_FORMS = [("symbolinfo", "CScope", "ExprIn"), ("symbolinfo", "CKindFilter", "KindMatches"),
                ("locationcache", "CLocationCache", "GetBuiltinLoc"), ("scopeinfo", "CScopeInfo", "GetInfoBytes"),
                ("inferencectx", "CInferContext", "_CInferContext__Isolated"), ("_quickbits", "CLogger", "Log1")]
IMPORTS = {
    "pysource.quirkrules": ["typing", "operator", "suggestforge", "inferencectx", "inferenceengine", "scopewalk",
                            "typeledger", "infertyping", "literalvalues", "nodelore", "scopeinfo", "strutils",
                            "symbolinfo", "_quickbits", "destroyable", "singleton"],
    "pysource.canonicalize": ["operator", "sys", "singleton", "destroyable", "location", "remoteclient", "pyutils",
                              "_quickbits", "infertyping", "inferencectx", "inferenceengine", "quirkrules",
                              "locationcache", "usageordereddict", "strutils", "symbolinfo", "nodelore", "scopeinfo"],
    "pysource.boundprobe": ["typing", "inferencectx", "inferenceengine", "scopewalk", "locationcache", "scopeinfo",
                            "strutils", "symbolinfo", "_quickbits"],
    "pysource.suggestforge": ["operator", "sys", "typing", "singleton", "destroyable", "pycodeutils", "location",
                              "remoteclient", "pyutils", "_quickbits", "scopewalk", "inferencectx",
                              "inferenceengine", "quirkrules", "boundprobe", "usageordereddict", "strutils",
                              "symbolinfo", "nodelore", "scopeinfo"],
}


@pytest.mark.parametrize("name", sorted(IMPORTS))
def test_the_module_body_places_forms_and_imports(name):
    # In a child, where this module is imported first: its body runs last,
    # so its forms are the ones in place on the exporters' classes.
    rc, out, err = run_child(f"""
        import importlib, types
        m = importlib.import_module({name!r})
        print(sorted(n for n in {FORMS!r} if not callable(getattr(m, n, None))))
        print([n for n in {IMPORTS[name]!r} if not isinstance(getattr(m, n, None), types.ModuleType)])
        for owner, cls, meth in {METHOD_FORMS!r}:
            f = vars(getattr(importlib.import_module("pysource." + owner), cls))[meth]
            print(type(f).__name__, f.__func__.__module__)
    """)
    assert rc == 0, err
    lines = out.splitlines()
    assert lines[:2] == ["[]", "[]"]
    assert lines[2:] == ["instancemethod pysource.%s" % owner for owner, _, _ in METHOD_FORMS]


# Annotations as the methods carry them; the other methods carry none.
ANNOTATIONS = {
    (quirkrules._CTypeVarSupport, "ResolveCall"):
        {"left_resolved": "set", "trailer": "str", "ctx": "inferencectx.CInferContext"},
    (quirkrules._CTypeVarSupport, "CreateTypeVarSpFormInstance"):
        {"scoped_name": "symbolinfo.CFullyScopedName | None", "sub_str_list": "list[str]",
         "ctx": "inferencectx.CInferContext"},
    (quirkrules._CNamedTupleSupport, "_FindNameListFromNode"):
        {"scope": "symbolinfo.CScope", "finder": "literalvalues.CValueFinder"},
    (quirkrules._CSpecializedTupleSupport, "_NormalizeIndexVal"):
        {"index": "Py_ssize_t", "length": "Py_ssize_t", "for_slice": "bint"},
    (suggestforge.CSuggestForge, "_AddToResolved"):
        {"term": "symbolinfo.CFullyScopedName", "resolved": "set", "ctx": "inferencectx.CInferContext"},
    (suggestforge.CSuggestForge, "_MaybeAddSingleName"):
        {"info_iter": "scopewalk.CScopeInfoIter", "info": "scopeinfo.CScopeInfo", "name": "str",
         "compound_ibytes": "bytes", "is_inst_attrib": "bint", "non_instance_scope_name": "str", "imported": "bint",
         "from_base_cls": "bint", "ctx": "inferencectx.CInferContext"},
}


def test_annotated_methods_and_only_those():
    for (cls, name), want in ANNOTATIONS.items():
        assert getattr(cls, name).__annotations__ == want, name
    assert not hasattr(quirkrules._CEnumSupport.ResolveGetAttr, "__annotations__")
    assert not hasattr(suggestforge.CSuggestForge._AddNamesFromInfoBytesDict, "__annotations__")
