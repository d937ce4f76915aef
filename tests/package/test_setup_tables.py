"""What each inference module binds while it is set up, compared with the
binding tables its set-up gives, held here as data: the classes module by
module in binding order, the published variables, then the published
functions. The declarations are read as the generator reads them (its
generated binder is written from exactly these lists), so a row missing from
a declaration, or one in another order, shows here; the whole-binding test
in test_bindings.py only compares the declarations with each other."""

import os
import sys

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools", "gen"))

from classgen import reader  # noqa: E402

# The classes bound from each module, wherever a set-up binds them.
CLASSES = {
    "builtins": ["type", "bool", "complex"],
    "array": ["array"],
    "pysource.optpgen": ["NodeConverter", "Parser"],
    "pysource.bytebuffer": ["CWritableByteBuffer", "CEncodedByteBufferReader"],
    "pysource.strutils": ["_CTextPosInfo"],
    "pysource._quickbits": ["CLogger", "CStringTokenizer", "CNonNestedSearch"],
    "pysource.pycodeutils": ["CNonNestedScanner", "CArgTextInfo"],
    # CDestroyable too where no class of the module derives from it
    "zelvobase.destroyable": ["_CHandlerRecord", "_CEmissionStackItem"],
    "pysource.symbolinfo": ["CSingleResolvedInfo", "CScope", "CFullyScopedName", "CUnpackedClassInfo", "CDefInfo",
                            "CKindFilter", "_CScopeNameOps", "_CBuiltinTypeNames", "_CExprOps",
                            "CUnpackedDeclTypeParam", "_CPackedOps"],
    "pysource.locationcache": ["CLocationCache"],
    "pysource.logicalline": ["CLogicalLine"],
    "pysource.nodelore": ["CNodeClassInfo", "CNode", "CExpression", "CAtom", "CTrailer", "COperatorExpression",
                          "CAtomWithTrailers", "CAtomExpr", "CPGenAnalyzer", "CNodeToTextConverter"],
    "pysource.usageordereddict": ["_CUsageOrderedDictItem", "_CUsageOrderedDictIter", "CUsageOrderedDict"],
    "pysource.scopeinfo": ["CScopeInfoKey", "CScopeInfo", "CScopeDependantCache", "CInfoCache"],
    "pysource.inferencectx": ["CInferContext", "CContextAwareCache"],
    "pysource.boundprobe": ["CIsDefinedSupport"],
    "pysource.literalvalues": ["CLiteralSupport", "CValueFinder", "CValueFinderImpl"],
    "pysource.infercalls": ["_COverloadGroup", "_COverload", "_CHintInfo", "_CSingleOverloadArgData",
                            "_CCallableMatchData", "_CPerOverloadMatchData", "CCallableSupport"],
    "pysource.infertyping": ["CTypeVarInfo", "CTypingGenericSupport"],
    "pysource.typeledger": ["_CSingleFileTypeVarInfo", "CTypeLedger", "CDetailsStore", "CClassDetails",
                            "CSpecialFormDetails", "CDetailsWithSelfVar", "CCallableDetails", "CTypeAliasDetails",
                            "CDefLineDetails", "_CDetailsStoreImpl"],
    "pysource.quirkrules": ["CSpecialCasedTypesSupport"],
    "pysource.suggestforge": ["CSuggestForge"],
    "pysource.canonicalize": ["CResolvedReducer"],
    "pysource.inferenceengine": ["CSimpleConditionEvaluator", "CInferenceEngine"],
    "pysource.scopewalk": ["CInfoBytesIter", "CSingleResolvedIter", "CScopeInfoIter"],
}

# The published variables bound from each module.
VARIABLES = {
    "pysource._quickbits": ["__TimeFunc"],
    "zelvobase.destroyable": ["_gEmissionStack", "_gClassSignalHandlers", "_gSignalsForCls", "_kEmptyFrozenset",
                              "_gLogAllEmissions", "_gQObjectClass", "_gTriedToImportQObject", "_gQtMainloopMod",
                              "_gTriedToImportQtMainloopMod"],
    "pysource.symbolinfo": [
        "kSetPrefix", "kSetKind", "kGetPrefix", "kGetKind", "kSetTypeHintPrefix", "kSetTypeHintKind",
        "kNonlocalPrefix", "kNonlocalKind", "kGlobalPrefix", "kGlobalKind", "kWithinExprPrefix", "kWithinExprKind",
        "kImportPrefix", "kImportKind", "kFromImportPrefix", "kFromImportKind", "kImportAsNamePrefix",
        "kImportAsNameKind", "kDecoratorPrefix", "kDecoratorKind", "kClassInstanceSuffix", "kSpecificScopePrefix",
        "kSpecificScopeKind", "kSpecificScopePrefixStr", "kSpecificUrlPrefix", "kSpecificUrlKind",
        "kSpecificUrlPrefixStr", "kBuiltinModulePrefix", "kBuiltinModuleKind", "kTypingModulePrefix",
        "kTypingModuleKind", "kBuiltinClassPrefix", "kBuiltinClassKind", "kTypedLiteralPrefix", "kTypedLiteralKind",
        "kArgPrefix", "kArgKind", "kTypeHintPrefix", "kTypeHintKind", "kPlainEquivSpec", "kPlainEquivKind",
        "kExpressionEquivPrefix", "kExpressionEquivKind", "kMethodPrefix", "kMethodKind", "kUnboundMethodPrefix",
        "kUnboundMethodKind", "kFunctionPrefix", "kFunctionKind", "kClassPrefix", "kClassKind", "kSelfPrefix",
        "kSelfKind", "kInstancePrefix", "kInstanceKind", "kModulePrefix", "kModuleKind", "kInferredTypeHintPrefix",
        "kInferredTypeHintKind", "kConditionalPrefix", "kConditionalKind", "kCalledPrefix", "kCalledKind",
        "kTypeParameterPrefix", "kTypeParameterKind", "kGenericTypeAliasPrefix", "kGenericTypeAliasKind",
        "kDefLineScopePrefix", "kDefLineScopeKind", "kLogicalIndexPrefix", "kLogicalIndexKind",
        "kDiscardCallResultStatementPrefix", "kDiscardCallResultStatementKind", "kSetTrailersPrefix",
        "kSetTrailersKind", "kIterationSubscript", "kTypingModuleSymbol", "kTypingModuleSymbolDot",
        "kTypingModuleSymbolDotAny", "kTypingModuleSymbolStr", "kTypingModuleSymbolDotAnyStr",
        "kTypingModuleSymbolDotStr", "kSelfTypeVarName", "kUnknownLogicalIndex", "kPrefixLen", "kScopeIndexSep",
        "kModuleScopeName", "kWildcardScope", "kDefLineScopeName", "_kDotLineScopeName", "scopenameops",
        "builtintypenames", "exprops", "packedops"],
    "pysource.logicalline": [
        "kUnknown", "kClassDef", "kFunctionDef", "kStringExpression", "kAssignment", "kIfBeginning",
        "kElseBeginning", "kWhileBeginning", "kForBeginning", "kPass", "kRaise", "kTry", "kExcept", "kFinally",
        "kAssert", "kReturn", "kImport", "kFromImport", "kPrint", "kDelete", "kElifBeginning", "kComment",
        "kBlankLine", "kBreak", "kContinue", "kWith", "kMatch", "kCase", "kFstringFieldExp", "kCommentedTypeHint",
        "kStringifiedTypeHint", "kTypeStatement", "kErrorTokenPrefix"],
    "pysource.scopeinfo": ["kEmptyFrozenset"],
    "pysource.scopewalk": ["kExhaustedIterValue"],
    "pysource.inferencectx": ["kMaxInferenceTime", "kMaxTriplesToLookFor", "kLogIndent", "_gUnusedInferContextImpl"],
}

# The orders of the modules whose classes a set-up binds; the variables go
# in the same module order.
RESOLUTION_ITERATORS_ORDER = [
    "builtins", "array", "pysource.optpgen", "pysource.bytebuffer", "pysource.strutils", "pysource._quickbits",
    "pysource.pycodeutils", "zelvobase.destroyable", "pysource.symbolinfo", "pysource.locationcache",
    "pysource.logicalline", "pysource.nodelore", "pysource.usageordereddict", "pysource.scopeinfo",
    "pysource.inferencectx", "pysource.boundprobe", "pysource.literalvalues", "pysource.infercalls",
    "pysource.infertyping", "pysource.typeledger", "pysource.quirkrules", "pysource.suggestforge",
    "pysource.canonicalize", "pysource.inferenceengine"]
DETAILS_ORDER = [
    "builtins", "pysource.bytebuffer", "pysource.strutils", "pysource._quickbits", "pysource.pycodeutils",
    "zelvobase.destroyable", "pysource.symbolinfo", "pysource.locationcache", "pysource.usageordereddict",
    "pysource.scopeinfo", "pysource.boundprobe", "pysource.logicalline", "array", "pysource.optpgen",
    "pysource.nodelore", "pysource.literalvalues", "pysource.infercalls", "pysource.infertyping",
    "pysource.quirkrules", "pysource.suggestforge", "pysource.canonicalize", "pysource.inferenceengine",
    "pysource.scopewalk", "pysource.inferencectx"]
# The special cases' and the completion builder's (less their own module).
SHARED_ORDER = [
    "builtins", "pysource.bytebuffer", "pysource.strutils", "pysource._quickbits", "pysource.pycodeutils",
    "zelvobase.destroyable", "pysource.logicalline", "pysource.symbolinfo", "pysource.locationcache",
    "pysource.usageordereddict", "pysource.scopeinfo", "pysource.typeledger", "array", "pysource.optpgen",
    "pysource.nodelore", "pysource.literalvalues", "pysource.infertyping", "pysource.infercalls",
    "pysource.quirkrules", "pysource.canonicalize", "pysource.inferenceengine", "pysource.scopewalk",
    "pysource.inferencectx", "pysource.boundprobe", "pysource.suggestforge"]

# The published functions each set-up binds, module by module in order.
FUNCTIONS = {
    "pysource.scopewalk": [
        ("pysource.strutils", ["AsStr", "GetOneByte", "Utf8Concat5", "IsUtf8LeadByte",
                               "_NonInlineUcs4CharAtUtf8Pos", "IsSequenceOfStrings"]),
        ("pysource._quickbits", ["GetTokenEnd", "_FindStringEndNonNested"]),
        ("pysource.symbolinfo", ["GetSpecializedClassName", "ParentScopeName", "ParentAndLeafScopeNames",
                                 "IsInstanceScope", "SplitScopeNameFromSuffixes", "AppendScopeSuffixes",
                                 "RemoveAllScopeNameSubscripts", "GetInstanceNameForClass",
                                 # symbolinfo's own test of an index-suffixed name, in place of a copy
                                 "LeafScopeNameHasIndex",
                                 "NonNestedFindBytes", "Scope", "FullyScopedName", "FullyScopedNameWithScope",
                                 "_NonInlineNextNonNestedUtf8PtrIndex"]),
        ("pysource.nodelore", ["__FinishedWithNode"])],
    "pysource.typeledger": [
        ("pysource.strutils", ["AsUtf8", "AsStr", "Utf8Concat5", "IsUtf8LeadByte", "_NonInlineUcs4CharAtUtf8Pos"]),
        ("pysource._quickbits", ["GetTokenType", "_FindStringEndNonNested"]),
        ("pysource.symbolinfo", ["UnpackDefInfoStr", "UnpackClassInfo", "ParentScopeName", "ParentAndLeafScopeNames",
                                 "IsInstanceScope", "SplitScopeNameFromSuffixes", "SplitScopeNames",
                                 "RemoveAllScopeIndicies", "RemoveAllScopeNameSubscripts", "GetInstanceNameForClass",
                                 "GetClassForInstanceName", "NonNestedFind", "NonNestedSplit", "SplitTrailers",
                                 "SplitSubscripts", "CreateSingleResolvedForClass", "SingleResolvedInfo", "Scope",
                                 "FullyScopedName", "FullyScopedNameWithScope",
                                 "_NonInlineNextNonNestedUtf8PtrIndex"]),
        ("pysource.nodelore", ["__FinishedWithNode"])],
    "pysource.quirkrules": [
        ("pysource.strutils", ["AsUtf8", "AsStr", "Utf8Concat5", "IsUtf8LeadByte", "_NonInlineUcs4CharAtUtf8Pos",
                               "IsSequenceOfStrings"]),
        ("pysource._quickbits", ["GetTokenType", "Tokenize", "_FindStringEndNonNested"]),
        ("pysource.symbolinfo", ["PrefixWithLocationAndScope", "DecodeStringLiteral", "JoinTwoScopeNames",
                                 "ParentScopeName", "ParentAndLeafScopeNames", "SplitScopeNameFromSuffixes",
                                 "RemoveAllScopeNameSubscripts", "GetInstanceNameForClass", "NonNestedFind",
                                 "NonNestedSplit", "SplitTrailers", "SplitSubscripts", "SplitArguments",
                                 "CreateSingleResolvedForInstance", "CreateSingleResolvedForClass",
                                 "SingleResolvedInfo", "Scope", "FullyScopedName", "FullyScopedNameWithScope",
                                 "FullyScopedForScopeName", "ObjectForStringLiteral", "BuildArgInfo",
                                 "_NonInlineNextNonNestedUtf8PtrIndex"]),
        ("pysource.nodelore", ["__FinishedWithNode"])],
    "pysource.suggestforge": [
        ("pysource.strutils", ["AsStr", "Utf8Concat5", "IsUtf8LeadByte", "_NonInlineUcs4CharAtUtf8Pos"]),
        ("pysource._quickbits", ["_FindStringEndNonNested"]),
        ("pysource.symbolinfo", ["JoinTwoScopeNames", "ParentScopeName", "ParentAndLeafScopeNames", "IsInstanceScope",
                                 "SplitScopeNameFromSuffixes", "RemoveAllScopeNameSubscripts",
                                 "GetInstanceNameForClass", "GetClassForInstanceName", "Scope", "FullyScopedName",
                                 "FullyScopedNameWithScope", "IsPrivateName", "_NonInlineNextNonNestedUtf8PtrIndex"]),
        ("pysource.nodelore", ["__FinishedWithNode"]),
        ("pysource.scopewalk", ["InfoBytesIter"])],
    "pysource.canonicalize": [
        ("pysource.symbolinfo", ["UnpackClassInfo", "JoinTwoScopeNames", "ParentScopeName", "ParentAndLeafScopeNames",
                                 "SplitScopeNameFromSuffixes", "AppendScopeSuffixes", "RemoveAllScopeNameSubscripts",
                                 "ScopeNameMatches", "NonNestedSplit", "CreateSingleResolvedForInstance",
                                 "CreateSingleResolvedForClass", "SingleResolvedInfo", "FullyScopedName",
                                 "FullyScopedNameWithScope"]),
        ("pysource.strutils", ["AsStr"]),
        ("pysource._quickbits", ["_FindStringEndNonNested"]),
        ("pysource.nodelore", ["__FinishedWithNode"])],
    # besides what every analysis module binds
    "pysource.boundprobe": [
        ("pysource.symbolinfo", ["IsSemiPrivateName"]), ("pysource.strutils", ["AsStr"]),
        ("pysource.scopewalk", ["InfoBytesIter"])],
}

# module -> (its declaration, its module order, classes it binds beyond CLASSES)
SET_UPS = {
    "pysource.scopewalk": ("pysource/scopewalk/scopewalk.decl", RESOLUTION_ITERATORS_ORDER,
                           {"zelvobase.destroyable": ["CDestroyable"]}),
    "pysource.typeledger": ("pysource/typeledger/typeledger.decl", DETAILS_ORDER, {}),
    "pysource.quirkrules": ("pysource/quirkrules/quirkrules.decl", SHARED_ORDER, {}),
    "pysource.suggestforge": ("pysource/suggestforge/suggestforge.decl", SHARED_ORDER, {}),
    "pysource.canonicalize": ("pysource/canonicalize/canonicalize.decl", SHARED_ORDER,
                              {"zelvobase.destroyable": ["CDestroyable"]}),
    "pysource.boundprobe": ("pysource/boundprobe/boundprobe.decl", SHARED_ORDER,
                            {"zelvobase.destroyable": ["CDestroyable"]}),
}


def declared(module):
    """What the module's declaration binds, as the generated binder binds it:
    (classes, variables, functions), each [(module, [names])] in order."""
    m = reader.load(ROOT, SET_UPS[module][0])
    rows = lambda pick: [(b.name, pick(b)) for b in m.binds if pick(b)]  # noqa: E731
    return (rows(lambda b: [name for name, _, _ in b.class_list]), rows(lambda b: [e.name for e in b.var_entries]),
            rows(lambda b: [e.name for e in b.func_entries]))


@pytest.mark.parametrize("module", sorted(SET_UPS))
def test_the_classes_and_variables_are_the_set_ups(module):
    _, order, extra = SET_UPS[module]
    classes, variables, _ = declared(module)
    order = [name for name in order if name != module]
    assert classes == [(name, CLASSES[name] + extra.get(name, [])) for name in order]
    assert variables == [(name, VARIABLES[name]) for name in order if name in VARIABLES and name != module]


@pytest.mark.parametrize("module", sorted(SET_UPS))
def test_the_functions_are_the_set_ups(module):
    functions = declared(module)[2]
    if module == "pysource.boundprobe":   # and, last, what every analysis module binds
        functions = [row for row in functions if row[1] not in (["_FindStringEndNonNested"], ["__FinishedWithNode"])]
    assert functions == FUNCTIONS[module]
