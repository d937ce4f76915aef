"""Operation tables cannot disagree: capiconsumer compiles every table from the
exporting module's one declaration and binds every class of every module built
on the runtime (every declaration of the tree, collected by the build); each
slot, called through its view of the table on a probe object, does what the
method of that name does on a twin object."""

import importlib
import io
import os
import re
import sys

import pytest

import capiconsumer as cc
import capipeer
from pysource import _quickbits as qb
from pysource import bytebuffer, infercalls, inferencectx, infertyping, literalvalues, pycodeutils, scopeinfo
from pysource import strutils, symbolinfo, usageordereddict


def logger():
    log = qb.CLogger("n", False, 3)
    log.SetOutputFile(io.StringIO())
    return log


def search():
    s = qb.CNonNestedSearch()
    s.InitWith("a,(b,c),d", b",", 0, 9)
    return s


def writer():
    w = bytebuffer.CWritableByteBuffer()
    w.Append(b"ab")
    return w


def state(obj):
    """What a call may change, as plain values."""
    if isinstance(obj, qb.CLogger):
        return obj.fOutputFile.getvalue()
    if isinstance(obj, qb.CStringTokenizer):
        return (obj.fDone, obj.fTokenID, obj.fStartPos, obj.fEndPos, obj.fPriorNestingCount)
    if isinstance(obj, qb.CNonNestedSearch):
        return obj.FindNext()
    if isinstance(obj, bytebuffer.CWritableByteBuffer):
        return obj.GetValue()
    if isinstance(obj, bytebuffer.CEncodedByteBufferReader):
        return obj.fPos
    if isinstance(obj, usageordereddict.CUsageOrderedDict):
        return obj.items()
    if isinstance(obj, scopeinfo.CScopeInfo):
        return (obj.type_equivs, obj.inst_type_equivs, obj.fFinished)
    if isinstance(obj, (scopeinfo.CInfoCache, scopeinfo.CScopeDependantCache, inferencectx.CContextAwareCache)):
        return len(obj)
    if isinstance(obj, inferencectx.CInferContext):
        return (obj.fIncomplete, obj.fReasonIncomplete, obj.fWholeExpr, obj.fIsolationLevel, obj.fDone, obj.fDepth,
                obj.fOpenSubContexts)
    if isinstance(obj, infercalls._CPerOverloadMatchData):
        return (obj.fBound, obj.fMatches)
    return None


def usage_dict():
    d = usageordereddict.CUsageOrderedDict()
    d["a"], d["b"] = 1, 2
    return d


LITERAL = symbolinfo.SingleResolvedInfo(symbolinfo.kTypedLiteralPrefix + b"int(): 1", "m", "")
SCOPE = symbolinfo.Scope("m", "")
FINDER_CALLS = {"FindValues": [(symbolinfo.FullyScopedName("m", "", "x"), None), (None, None)],
                "FindValuesFromText": [("(1, 'a') + (2,)", SCOPE, None), ("x", SCOPE, None)],
                "FindValuesFromNode": [(None, SCOPE, None)], "destroy": [()]}

# Supports without an engine: what they answer from their arguments alone.
NAME = symbolinfo.FullyScopedName("m", "", "T")
DEF = symbolinfo.SingleResolvedInfo(symbolinfo.packedops.PackDefInfo(symbolinfo.kMethodKind, "f|0|", "self, x", None,
                                                                     None, "[classmethod]"), "m", "C|0|")
PARAM = symbolinfo.SingleResolvedInfo(symbolinfo.packedops.PackTypeParameter(None, None, None), "m", "")
OVERLOAD = infercalls._COverload(DEF, None, (infercalls._CSingleOverloadArgData(pycodeutils.CArgTextInfo("x", 0)),))
TYPING_CALLS = {
    "IsSpecialForm": [(SCOPE,), (NAME,), (LITERAL,), (None,), (1,)], "IsSpecialFormReturnsName": [(SCOPE,)],
    "GetSpecialFormCanonicalName": [(NAME, None)], "SpecialFormScope": [("Type", [], None)],
    "GetSingleForSpecialFormName": [("Union", 0, None, None, None)], "IsGenericClass": [(LITERAL,)],
    "IsTypeVar": [(NAME, None), (PARAM, None)], "GetTypeVarInfo": [(NAME, None)], "IsSpecializedTuple": [(LITERAL,)],
    "IsSingleResolvedAny": [(LITERAL, 1, None)], "DoesSingleAllowAnything": [(PARAM,), (LITERAL,)],
    "RemoveRedundantSingles": [({LITERAL},)], "ExpandSpecialForm": [(LITERAL, None)],
    "_ResolveGetItemForSpecialForm": [("Literal|0|", "[1]", SCOPE, None), ("Union|0|", "[int]", SCOPE, None)],
    "_FindAllClsOrDefSingles": [("m", "C|0|", 99, None)],
    "_AddTypeVarNamesFromTypeExpr": [("x", SCOPE, [], set(), None)],
    "_AreAllSubscriptsUnboundTypeVars": [("[T]", set(), {}, None, SCOPE)],
    "SubstituteBoundTypeVars": [(NAME, {"T": symbolinfo.FullyScopedName("m", "", "int")}, None)],
    "HintTextForFullyScoped": [(NAME, SCOPE, None, 0), (NAME, symbolinfo.Scope("n", ""), None, 1)]}
CALLABLE_CALLS = {
    "GetUnpackedDefInfo": [(None,), (LITERAL,)], "GetBuiltinMethodDecorator": [(DEF, None), (LITERAL, None)],
    "_GetTypeHintForScope": [(SCOPE, symbolinfo.Scope("m", "C|0|"))], "GetOverloads": [(None, None)],
    "MatchCall": [(None, "()", None)]}


def cache():
    c = inferencectx.CContextAwareCache("c", 2)
    c.StoreCachedResult("a", 1, None)
    return c


KEY = scopeinfo.CScopeInfoKey("m", "", "primary", "m", "")


def scope_info():
    return scopeinfo.CScopeInfo(KEY, {"x": b":s"})


# (module, class) -> (factory, {slot: argument tuples})
CASES = {
    ("pysource._quickbits", "CLogger"): (logger, {
        "_LogAnyLevel": [(1, "x %s", ("a",)), (3, "y", ())],
        "Log1": [("one",), ("t %d", (4,))], "Log2": [("two",)], "Log3": [("three",)]}),
    ("pysource._quickbits", "CStringTokenizer"): (lambda: qb.CStringTokenizer("\xe9 = (b)\n"), {
        "Next": [()], "InitWith": [("x + y",), (b"f'{a}'", True)], "CurrTokAsStr": [()], "CurrStartPos": [()]}),
    ("pysource._quickbits", "CNonNestedSearch"): (search, {
        "InitWith": [("p;q", b";", 0, 3)], "FindNext": [()], "Clear": [()]}),
    ("pysource.strutils", "_CTextPosInfo"): (lambda: strutils._CTextPosInfo("a\xe9\u20acx"), {
        "CharOffsetForUtf8Offset": [(3,), (6,)], "Utf8OffsetForCharOffset": [(2,), (4,)]}),
    ("pysource.bytebuffer", "CWritableByteBuffer"): (writer, {
        "AppendEncodedInt": [(-300,)], "GetValue": [()]}),
    ("pysource.bytebuffer", "CEncodedByteBufferReader"): (
        lambda: bytebuffer.CEncodedByteBufferReader(b"\x04xyz"), {"Read": [(1,), (2,)]}),
    ("pysource.usageordereddict", "CUsageOrderedDict"): (usage_dict, {
        "get": [("a",), ("z", 0)], "Store": [("c", 3), ("a", 0)], "pop": [("b",), ("z",), ("z", 1)],
        "popitem": [(), (False,)], "clear": [()], "keys": [()], "values": [()], "items": [()],
        "Iter": [(3,), (-1,)]}),
    ("pysource.usageordereddict", "_CUsageOrderedDictIter"): (lambda: iter(usage_dict()), {"GetNext": [()]}),
    ("pysource.literalvalues", "CLiteralSupport"): (lambda: literalvalues.CLiteralSupport(None), {
        "_AddResolvedsForLiteralSingle": [(set(), LITERAL, None)]}),
    ("pysource.literalvalues", "CValueFinder"): (lambda: literalvalues.CValueFinder(None), FINDER_CALLS),
    ("pysource.literalvalues", "CValueFinderImpl"): (lambda: literalvalues.CreateValueFinder(None), FINDER_CALLS),
    ("pysource.scopeinfo", "CScopeInfoKey"): (lambda: KEY, {"AsTuple": [()]}),
    ("pysource.scopeinfo", "CScopeInfo"): (scope_info, {
        "GetInfoBytes": [("x", None, 0), ("x", None, 1), ("y", b"d", 0)], "_SetInfoBytes": [("y", b":s")],
        "_SetInstInfoBytes": [("z", b":s")], "FinishedBuilding": [()], "_IsNameFilteredOut": [("_x",)],
        "Copy": [(0, 1, 0, ("x",))], "GetDomainSeq": [("x",)], "GetInstDomainSeq": [("x",)]}),
    ("pysource.scopeinfo", "CScopeDependantCache"): (scopeinfo.CScopeDependantCache, {
        "FindCachedValue": [(None, "k", 1)], "StoreCachedValue": [(None, "k", 2)], "clear": [()]}),
    ("pysource.scopeinfo", "CInfoCache"): (scopeinfo.CInfoCache, {
        "GetInfo": [(KEY, -1.0)], "SetInfo": [(None,)], "RemoveInfo": [(KEY,)], "clear": [()]}),
    ("pysource.inferencectx", "CInferContext"): (lambda: inferencectx.CInferContext(100.0), {
        "SubContext": [(0,), (1,)], "Done": [()], "AddScopeToScopesSeen": [("s",)], "OutOfTime": [()],
        "MarkAsIncomplete": [("why",)], "Log": [("x %d", (1,))], "SetWholeExpr": [("e", 0), ("e", 1)],
        "Isolate": [(None,), ({"a": 1},)], "EndIsolation": [()]}),
    ("pysource.inferencectx", "CContextAwareCache"): (cache, {
        "FindCachedResult": [("a", None, 0), ("z", None, 0)], "StoreCachedResult": [("b", 2, None)],
        "destroy": [()]}),
    ("pysource.infertyping", "CTypingGenericSupport"): (lambda: infertyping.CTypingGenericSupport(None),
                                                       TYPING_CALLS),
    ("pysource.infercalls", "CCallableSupport"): (lambda: infercalls.CCallableSupport(None), CALLABLE_CALLS),
    ("pysource.infercalls", "_CHintInfo"): (lambda: infercalls._CHintInfo("int", SCOPE), {"AsFullyScoped": [()]}),
    ("pysource.infercalls", "_CCallableMatchData"): (lambda: infercalls._CCallableMatchData(["1"]), {
        "MatchOverload": [(OVERLOAD,), (None,)]}),
    ("pysource.infercalls", "_CPerOverloadMatchData"): (
        lambda: infercalls._CPerOverloadMatchData(OVERLOAD, {"x": "1"}, 1), {"GetBoundText": [("x",), ("y",)]}),
    ("capiconsumer", "CProbe"): (cc.CProbe, {"Describe": [(1,)], "Count": [()]}),
    ("capiconsumer", "CProbeNative"): (cc.CProbeNative, {"Describe": [("z",)], "Count": [()]}),
    ("capipeer", "CPeer"): (lambda: capipeer.CPeer(), {"Name": [()]}),
    ("capipeer", "CPeerProbe"): (lambda: capipeer.CPeerProbe(), {"Describe": [(2,)], "Count": [()]}),
}

# Slots whose parameters are native types: called through the bound table by
# capiconsumer's own native code, checked against the Python-visible forms.
NATIVE_ONLY = {("pysource.bytebuffer", "CWritableByteBuffer", "Append"),
               ("pysource.bytebuffer", "CEncodedByteBufferReader", "ReadEncodedInt")}


# Slots whose Python-visible form reports success as None rather than the native 0.
NONE_FOR_ZERO = {("CWritableByteBuffer", "AppendEncodedInt")}


def outcome(call):
    try:
        r = call()
        return ("ok", state(r) if isinstance(r, (scopeinfo.CScopeInfo, inferencectx.CInferContext,
                                                 infercalls._CPerOverloadMatchData)) else r)
    except Exception as e:  # the same failure either way counts as agreement
        return ("error", type(e), str(e))


ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))


def declared_modules():
    """The module of every declaration in the tree."""
    found = set()
    for top in ("pysource", "platform", "tests/native"):
        for dirpath, _, files in os.walk(os.path.join(ROOT, top)):
            for fn in files:
                if fn.endswith(".decl"):
                    with open(os.path.join(dirpath, fn)) as f:
                        m = re.search(r'^module\(\s*"([\w.]+)"', f.read(), re.M)
                    if m:
                        found.add(m.group(1))
    return found


def test_every_declared_module_is_probed():
    probed = cc.probed_modules()
    assert len(probed) == len(set(probed))
    assert set(probed) == declared_modules()
    # (each module with a table is there with its classes, nodelore's too)
    assert {m for m, _, _, _ in cc.slot_list()} >= {"pysource.nodelore", "pysource.symbolinfo", "pysource.optpgen",
                                                     "pysource.logicalline", "pysource.locationcache",
                                                     "pysource.pycodeutils", "zelvobase.destroyable"}


def test_the_modules_of_these_cases_are_covered_class_by_class_and_slot_by_slot():
    modules = {m for m, _ in CASES}
    slots = [s for s in cc.slot_list() if s[0] in modules]
    assert {(m, c) for m, c, _, _ in slots} == set(CASES)
    for module, cls, slot, callable_ in slots:
        if callable_:
            assert slot in CASES[(module, cls)][1], (module, cls, slot)
        else:
            assert (module, cls, slot) in NATIVE_ONLY


@pytest.mark.parametrize("key", sorted(CASES))
def test_each_slot_through_the_importers_table_does_what_its_method_does(key):
    module, cls = key
    factory, calls = CASES[key]
    for slot, arg_lists in calls.items():
        for args in arg_lists:
            probe, twin = factory(), factory()
            got = outcome(lambda: cc.call_slot(module, cls, slot, probe, *args))
            if (cls, slot) in NONE_FOR_ZERO and got == ("ok", 0):
                got = ("ok", None)
            want = outcome(lambda: getattr(twin, slot)(*args))
            assert got == want, (cls, slot, args)
            assert state(probe) == state(twin), (cls, slot, args)


def test_slots_of_native_types_through_the_importers_table():
    w, twin = bytebuffer.CWritableByteBuffer(), bytebuffer.CWritableByteBuffer()
    cc.native_buffer_append(w, b"xyz")
    twin.Append(b"xyz")
    cc.native_buffer_append_encoded_int(w, 2**40)
    twin.AppendEncodedInt(2**40)
    assert w.GetValue() == twin.GetValue()
    reader = bytebuffer.CEncodedByteBufferReader(w.GetValue()[3:])
    assert cc.native_read_encoded_int(reader) == 2**40 and reader.AtEnd()
    with pytest.raises(ValueError):
        cc.native_read_encoded_int(reader)


def test_a_probe_of_another_class_is_refused():
    with pytest.raises(TypeError):
        cc.call_slot("pysource._quickbits", "CStringTokenizer", "Next", qb.CNonNestedSearch())


def importable(module):
    """False for a module that cannot import in this interpreter: on 3.13 the
    node modules (no lib2to3)."""
    try:
        importlib.import_module(module)
    except ModuleNotFoundError as e:
        if sys.version_info >= (3, 13) and e.name == "lib2to3":
            return False
        raise
    return True


def test_every_probe_of_every_module_checks_its_object():
    calls = [(m, c, s) for m, c, s, callable_ in cc.slot_list() if callable_ and importable(m)]
    assert len(calls) > (50 if sys.version_info >= (3, 13) else 700)
    for module, cls, slot in calls:
        with pytest.raises(TypeError, match="self"):
            cc.call_slot(module, cls, slot, object())


def test_slots_without_arguments_do_what_their_methods_do_in_every_module():
    """On a class that Python can make without arguments, each slot called
    with none agrees with its method (an argument it needs is missing either
    way)."""
    compared = set()
    for module, cls, slot, callable_ in cc.slot_list():
        if not importable(module):
            continue
        k = getattr(importlib.import_module(module), cls, None)
        if not callable_ or k is None or not hasattr(k, slot):
            continue
        try:
            probe, twin = k(), k()
        except (TypeError, AttributeError, NotImplementedError):  # it needs its arguments, or a factory's
            continue
        got = outcome(lambda: cc.call_slot(module, cls, slot, probe))
        want = outcome(lambda: getattr(twin, slot)())
        if got[0] == want[0] == "error" and got[1] is want[1] is TypeError and got[2].startswith("missing argument"):
            continue
        if got == ("ok", probe) and want == ("ok", twin):  # the object itself
            continue
        assert got == want, (module, cls, slot)
        compared.add(module)
    assert {"pysource.locationcache", "pysource._quickbits"} <= compared
    assert "pysource.nodelore" in compared or sys.version_info >= (3, 13)
