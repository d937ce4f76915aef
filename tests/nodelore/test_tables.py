"""Tables of native operations as another module sees them (compiled from the
module's one declaration): slot order of every class, and the node model's
operations called through an importer's table agree with their methods."""

import pytest

from conftest import PY313, walk

pytestmark = pytest.mark.skipif(PY313, reason="the 3.13 variant checks only the lib2to3 refusal")

if not PY313:
    from pysource import nodelore as nl

    import nodeconsumer as nc

NODE = ["GetChildCount", "_GetChildCount", "GetChildText", "_GetChildText", "GetChild", "GetStateName",
        "_DoesChildTextMatch"]
EXPR = NODE + ["GetSubExpr", "GetSubExprCount"]
WITH_TRAILERS = EXPR + ["GetAtom", "GetTrailers"]
CONVERTER = ["convert", "AnalyzeSingleLogical"]

# Each class's table: its base's slots, overrides in place, then its own.
TABLES = {
    "CNode": NODE, "CExpression": EXPR, "CStmt": NODE, "CIfElseExpression": EXPR, "CNameLiteral": EXPR,
    "CKeywordLiteral": EXPR, "CDottedName": EXPR, "CTestExpr": EXPR, "CBinaryOp": NODE, "CPassStmt": NODE,
    "CParametersNode": NODE, "CDefiningArglistNode": NODE, "CUsedArglistNode": NODE, "CMultipleDecorators": NODE,
    "CWithTypeParameters": NODE, "CPatternNode": NODE, "CSequencePatternNode": NODE, "CMappingPatternNode": NODE,
    "CClassPatternNode": NODE, "CClassArgumentPatternNode": NODE,
    "COperatorExpression": EXPR + ["GetOperatorStr", "GetTermCount", "GetTerm"],
    "CStarExpression": EXPR + ["GetStarredExpression"],
    "CImportNamesStmt": NODE, "CFromImportStmt": NODE,  # their methods are Python methods only
    "CSingleUsedArgumentNode": NODE + ["GetPrefix", "GetName", "GetValue", "IsUnparenthesizedGenExpr",
                                       "GetNameAssigned", "GetNamedRightHandExpression"],
    "CFunctionParameterDef": NODE + ["GetNestedListNode", "GetName", "GetTypeExpr"],
    "CClassdefStmt": NODE + ["GetClassName", "GetBaseClassList"],
    "CFuncdefStmt": NODE + ["GetFunctionName", "GetParameters", "GetReturnType", "GetSuite"],
    "CIfStmt": NODE + ["GetTestExpression"], "CMatchStmt": NODE + ["GetTestExpression"],
    "CCaseStmt": NODE + ["GetPattern", "GetGuard", "GetBody"],
    "CDelStmt": NODE + ["GetExpressions"], "CSingleDecorator": NODE + ["GetDottedName", "GetUsedArgList"],
    "CLambdaExpr": EXPR + ["GetArgumentsNode", "GetBodyExpr"],
    "CGlobalStmt": NODE + ["GetUtf8NameList"], "CNonlocalStmt": NODE + ["GetUtf8NameList"],
    "CForStmt": NODE + ["GetTarget", "GetInExpression", "GetBody", "GetElseBody"],
    "CWithStmt": NODE + ["GetWithItems"], "CWithItem": NODE + ["GetExpression", "GetTarget"],
    "CExceptClause": NODE + ["GetExceptionType", "GetTarget"],
    "CExprStmt": NODE + ["GetEqualCount", "GetAugAssignOp", "GetAnnotatedAssignNode", "GetInitialTestExpr",
                         "GetPostEqualsTestExpr"],
    "CAnnotatedAssignNode": NODE + ["GetTypeHintNode", "GetPostEqualsTestExpr"],
    "CReturnStmt": NODE + ["GetValue"], "CYieldExpr": EXPR + ["GetValue", "IsYieldFrom"],
    "CYieldArg": NODE + ["GetValue", "IsYieldFrom"],
    "CTestListStarExpr": EXPR + ["IsTuple", "IsGenExpr"],
    "CCompForNode": NODE + ["IsAsync", "GetTargetNode", "GetInNode", "GetCompIterNode"],
    "CListmakerNode": NODE + ["GetSubExprCount", "GetSubExpr"],
    "CTrailer": NODE + ["GetDotName", "GetNestedNode", "GetInitialToken"],
    "CAtomWithTrailers": WITH_TRAILERS, "CAtomExpr": WITH_TRAILERS + ["GetPrefix"],
    "CPower": WITH_TRAILERS + ["GetExponentNode"],
    "CNumberLiteral": EXPR + ["IsFloat", "GetNumericValue"],
    "CStringLiteral": EXPR + ["GetNonRawPrefixChar", "GetStringPrefix", "GetStringContents", "GetStringValue"],
    "CFactorExpr": EXPR + ["GetUnaryOperator"], "CNamedExpr": EXPR + ["GetAssignedName", "GetRightHandExpression"],
    "CAtom": EXPR + ["GetInitialBracket", "IsLiteral", "IsComprehension", "IsTwoPlusStringLiterals", "IsSetLiteral",
                     "GetDictLiteralPairList", "GetSetLiteralMemberList"],
    "CTypeParameter": NODE + ["GetName", "GetNameNode", "GetPrefix", "_GetNameIndex", "GetSpecNode",
                              "GetDefaultNode"],
    "CTypeAliasStmt": NODE + ["GetTypeParameters", "GetAliasName", "GetAliasDefinition"],
    "CNodeFactory": ["ConvertSingleNode", "NewNode", "NewKeywordNode", "NewNameNode", "CreateOperatorNode",
                     "DiscardNodes", "RecursiveConvert"],
    "CNodeToTextConverter": ["TextForHintNode", "TextForNode", "BytesForAtomPlusTrailers", "BytesForTrailerList",
                             "_BytesForStringLiteral", "_SpecialCaseUnstringifySubscripts"],
    "CPGenAnalyzer": CONVERTER,
    "CPGenAnalyzerImpl": CONVERTER + ["_InspectSingleLogical", "_InspectEmbeddedExpressions"],
    "CPGenParserImpl": CONVERTER + [
        "_BuildClsForStateList", "DiscardNode", "ParseToNode", "ParseToksToNode", "_ParseToksToNodeImpl",
        "_FindNextNonSkipIndex", "_FindNextNonSkipToken", "_FindPrevNonSkipIndex", "_FindPrevNonSkipToken",
        "_NonNestedFindTokenIndex", "_ParseSpecialCases", "_IsAfterVarArgsArgumentDecl", "_IsStarExpressionInIndex",
        "_RemoveSpecialCasedStarPrefixes", "_ParseSpecialCaseParenthesizedWith", "_ParseSpecialCaseExceptStar",
        "_ParseSpecialCaseWithTypeParameter", "_NodesForTypeParameters", "_CreateSingleTypeParameterNode",
        "_ParseSliceOfToksToNode", "_RaiseParseError", "ParseTokenListToNode", "_AddTokenList", "_ShouldSkipSlash",
        "GetTypeParameterNodes"],
    "CDispatchWalker": ["Walk", "_VisitNode"],
    "CTypeHintWalker": ["Walk", "_VisitNode", "_VisitFuncdefStmt", "_RewriteFuncdefCommentHint",
                        "_ProcessFuncdefComment", "_ProcessArgSpecificComment", "_VisitForStmt", "_VisitWithStmt",
                        "_VisitExprStmt", "_ProcessTarget", "_ProcessNameAndHintNodes", "_FindEndingTypeComment",
                        "_GetHintFromComment", "_GetRowRange", "_FindComment", "_GetHintInfoStr", "_AddSymInfo",
                        "_ParseHint", "_RaiseHintSyntaxError", "_ParseFuncdefCommentHint"],
    "CMatchCaseStatementParser": ["_NonNestedFindTokenIndex", "_RemoveSkipToks", "ParseMatchStmt",
                                  "_ParseMatchStmtImpl", "ParseCaseStmt", "_ParseCaseStmtImpl", "_NodeForPattern",
                                  "_NodeForClassPattern", "_NodeForDottedNameValue", "_NodeForNumberPattern",
                                  "_TokNode", "_NodeForSequencePattern", "_NodeForMappingPattern",
                                  "_ParseExceptionAt"],
    "CNodeWalker": """Walk _ProcessNamesFound _VisitChildren _RaiseIfNotInstance _VisitNode _VisitStoreContextNode
        _VisitLoadContextNode _VisitCompForNode _VisitNameLiteral _VisitDottedName _ProcessLoadName _VisitImportNames
        _VisitFromImport _VisitExprStmt _VisitWithItem _VisitFuncdef _VisitLambdaExpr _ProcessLambdaDefiningArgList
        _VisitGlobalStmt _VisitNonlocalStmt _VisitParameters _ProcessDefiningArgList _VisitAssignment _VisitForStmt
        _ProcessTargets _VisitAugAssign _VisitAnnotatedAssign _VisitReturn _VisitYield
        _VisitPossibleDiscardCallResultStatement _VisitPower _VisitAtomExpr _VisitAtomPlusTrailers _VisitCall
        _ProcessFunctionCall _VisitSingleDecorator _ProcessIsInstanceCall _VisitClassdef _VisitExceptClause
        _AppendEquivNode _AppendSubscriptedEquivNode _AddNodeInfoStr _TypeEquivForNode _InfoBytesForStringLiteral
        _TypeEquivForOperatorExpression _VisitNamedExpr _VisitCaseStmt _VisitMatchStmt _VisitPatternNode
        _VisitTypeParameter _VisitTypeAliasStmt _AddNameDefined _AddArgNameDefined _AddTypeEquiv
        _AddArgInfoBytes""".split(),
}
NO_TABLE = {"CNodeClassInfo", "CAsName", "CArgInfo"}


def test_every_table_in_slot_order():
    tables = {}
    for cls, slot, _ in nc.slot_list():
        tables.setdefault(cls, []).append(slot)
    assert tables == TABLES
    assert set(TABLES) | NO_TABLE == {k for k, v in vars(nl).items() if isinstance(v, type)}


def test_node_operations_through_an_importers_table(drive38):
    tree = drive38.parse("x = [a for a in b if a]\nf(y)\n")
    nodes = walk(tree)
    calls = [("GetChildCount", ()), ("_GetChildCount", ()), ("GetChildText", (0,)), ("GetChildText", (-1,)),
             ("GetChild", (1,)), ("GetChild", (9,)), ("GetStateName", ()), ("_DoesChildTextMatch", ("=",))]
    for n in nodes:
        for slot, args in calls:
            via_table = nc.call_slot("CNode", slot, n, *args)
            if slot.startswith("_Get"):
                assert via_table == getattr(n, slot[1:])(*args)
            else:
                assert via_table == getattr(n, slot)(*args), (n, slot)
        if isinstance(n, nl.CExpression) and type(n) not in (nl.CAtom, nl.CTestListStarExpr):
            assert nc.call_slot("CExpression", "GetSubExprCount", n) == n.GetSubExprCount()
    comp = next(n for n in nodes if type(n) is nl.CCompForNode)
    for slot in ("IsAsync", "GetTargetNode", "GetInNode", "GetCompIterNode"):
        assert nc.call_slot("CCompForNode", slot, comp) == getattr(comp, slot)()
    with pytest.raises(TypeError):
        nc.call_slot("CCompForNode", "IsAsync", nodes[0])
    drive38.discard(tree)


def test_analyzer_base_operation_and_its_python_override():
    with pytest.raises(NotImplementedError) as info:
        nc.call_slot("CPGenAnalyzer", "AnalyzeSingleLogical", nl.CPGenAnalyzer(False), None, 1)
    assert info.value.args == ()
    with pytest.raises(NotImplementedError):
        nl.CPGenAnalyzer(False).AnalyzeSingleLogical(None, True)

    class Analyzer(nl.CPGenAnalyzer):
        def AnalyzeSingleLogical(self, logical, in_async_def, first_in_def=False):
            return (logical, in_async_def, first_in_def)

    assert nc.call_slot("CPGenAnalyzer", "AnalyzeSingleLogical", Analyzer(0), "line", 1, 0) == ("line", True, False)
    assert Analyzer(0).fPy3 is False
    with pytest.raises(TypeError):  # the flag is required
        nl.CPGenAnalyzer()


def test_parser_driver_hands_trees_back_through_its_factory(g38):
    parser = nl.CPGenParserImpl.__new__(nl.CPGenParserImpl)
    with pytest.raises(AttributeError):
        parser.DiscardNode(None)
    with pytest.raises(AttributeError):  # no grammar yet
        parser._BuildClsForStateList()
