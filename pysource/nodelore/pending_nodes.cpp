// Placeholders: the accessors of the statement, operator, import, argument, pattern, trailer, atom and type-parameter nodes, and the module functions that go with them.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CAtom
PyObject* CAtom_GetSubExpr(CAtom*, Py_ssize_t) { return Pending("CAtom_GetSubExpr"); }
Py_ssize_t CAtom_GetSubExprCount(CAtom*) { return PendingInt("CAtom_GetSubExprCount", -2); }
PyObject* CAtom_GetInitialBracket(CAtom*) { return Pending("CAtom_GetInitialBracket"); }
int CAtom_IsLiteral(CAtom*) { return PendingInt("CAtom_IsLiteral", -2); }
int CAtom_IsComprehension(CAtom*) { return PendingInt("CAtom_IsComprehension", -2); }
int CAtom_IsTwoPlusStringLiterals(CAtom*) { return PendingInt("CAtom_IsTwoPlusStringLiterals", -2); }
int CAtom_IsSetLiteral(CAtom*) { return PendingInt("CAtom_IsSetLiteral", -2); }
PyObject* CAtom_GetDictLiteralPairList(CAtom*) { return Pending("CAtom_GetDictLiteralPairList"); }
PyObject* CAtom_GetSetLiteralMemberList(CAtom*) { return Pending("CAtom_GetSetLiteralMemberList"); }

// CTrailer
PyObject* CTrailer_GetDotName(CTrailer*) { return Pending("CTrailer_GetDotName"); }
PyObject* CTrailer_GetNestedNode(CTrailer*) { return Pending("CTrailer_GetNestedNode"); }
PyObject* CTrailer_GetInitialToken(CTrailer*) { return Pending("CTrailer_GetInitialToken"); }
PyObject* CTrailer_Repr(PyObject* self) { return CNode_Repr(self); }

// COperatorExpression
PyObject* COperatorExpression_GetOperatorStr(COperatorExpression*, Py_ssize_t) { return Pending("COperatorExpression_GetOperatorStr"); }
Py_ssize_t COperatorExpression_GetTermCount(COperatorExpression*) { return PendingInt("COperatorExpression_GetTermCount", -2); }
PyObject* COperatorExpression_GetTerm(COperatorExpression*, Py_ssize_t) { return Pending("COperatorExpression_GetTerm"); }

// CAtomWithTrailers
PyObject* CAtomWithTrailers_GetAtom(CAtomWithTrailers*) { return Pending("CAtomWithTrailers_GetAtom"); }
PyObject* CAtomWithTrailers_GetTrailers(CAtomWithTrailers*) { return Pending("CAtomWithTrailers_GetTrailers"); }
PyObject* CAtomWithTrailers_Repr(PyObject* self) { return CNode_Repr(self); }

// CAtomExpr
PyObject* CAtomExpr_GetAtom(CAtomExpr*) { return Pending("CAtomExpr_GetAtom"); }
PyObject* CAtomExpr_GetTrailers(CAtomExpr*) { return Pending("CAtomExpr_GetTrailers"); }
PyObject* CAtomExpr_GetPrefix(CAtomExpr*) { return Pending("CAtomExpr_GetPrefix"); }

// CStarExpression
PyObject* CStarExpression_GetStarredExpression(CStarExpression*) { return Pending("CStarExpression_GetStarredExpression"); }

// CImportNamesStmt
PyObject* CImportNamesStmt_GetAsNameList(CImportNamesStmt*) { return Pending("CImportNamesStmt_GetAsNameList"); }

// CFromImportStmt
PyObject* CFromImportStmt_GetFromString(CFromImportStmt*) { return Pending("CFromImportStmt_GetFromString"); }
int CFromImportStmt_GetImportStar(CFromImportStmt*) { return PendingInt("CFromImportStmt_GetImportStar", -2); }
PyObject* CFromImportStmt_GetAsNameList(CFromImportStmt*) { return Pending("CFromImportStmt_GetAsNameList"); }
int CFromImportStmt__GetImportIndex(CFromImportStmt*) { return PendingInt("CFromImportStmt__GetImportIndex", -2); }

// CSingleUsedArgumentNode
PyObject* CSingleUsedArgumentNode_GetPrefix(CSingleUsedArgumentNode*) { return Pending("CSingleUsedArgumentNode_GetPrefix"); }
PyObject* CSingleUsedArgumentNode_GetName(CSingleUsedArgumentNode*) { return Pending("CSingleUsedArgumentNode_GetName"); }
PyObject* CSingleUsedArgumentNode_GetValue(CSingleUsedArgumentNode*) { return Pending("CSingleUsedArgumentNode_GetValue"); }
int CSingleUsedArgumentNode_IsUnparenthesizedGenExpr(CSingleUsedArgumentNode*) { return PendingInt("CSingleUsedArgumentNode_IsUnparenthesizedGenExpr", -2); }
PyObject* CSingleUsedArgumentNode_GetNameAssigned(CSingleUsedArgumentNode*) { return Pending("CSingleUsedArgumentNode_GetNameAssigned"); }
PyObject* CSingleUsedArgumentNode_GetNamedRightHandExpression(CSingleUsedArgumentNode*) { return Pending("CSingleUsedArgumentNode_GetNamedRightHandExpression"); }

// CFunctionParameterDef
PyObject* CFunctionParameterDef_GetNestedListNode(CFunctionParameterDef*) { return Pending("CFunctionParameterDef_GetNestedListNode"); }
PyObject* CFunctionParameterDef_GetName(CFunctionParameterDef*) { return Pending("CFunctionParameterDef_GetName"); }
PyObject* CFunctionParameterDef_GetTypeExpr(CFunctionParameterDef*) { return Pending("CFunctionParameterDef_GetTypeExpr"); }

// CClassdefStmt
PyObject* CClassdefStmt_GetClassName(CClassdefStmt*) { return Pending("CClassdefStmt_GetClassName"); }
PyObject* CClassdefStmt_GetBaseClassList(CClassdefStmt*) { return Pending("CClassdefStmt_GetBaseClassList"); }

// CFuncdefStmt
PyObject* CFuncdefStmt_GetFunctionName(CFuncdefStmt*) { return Pending("CFuncdefStmt_GetFunctionName"); }
PyObject* CFuncdefStmt_GetParameters(CFuncdefStmt*) { return Pending("CFuncdefStmt_GetParameters"); }
PyObject* CFuncdefStmt_GetReturnType(CFuncdefStmt*) { return Pending("CFuncdefStmt_GetReturnType"); }
PyObject* CFuncdefStmt_GetSuite(CFuncdefStmt*) { return Pending("CFuncdefStmt_GetSuite"); }

// CIfStmt
PyObject* CIfStmt_GetTestExpression(CIfStmt*) { return Pending("CIfStmt_GetTestExpression"); }

// CMatchStmt
PyObject* CMatchStmt_GetTestExpression(CMatchStmt*) { return Pending("CMatchStmt_GetTestExpression"); }

// CCaseStmt
PyObject* CCaseStmt_GetPattern(CCaseStmt*) { return Pending("CCaseStmt_GetPattern"); }
PyObject* CCaseStmt_GetGuard(CCaseStmt*) { return Pending("CCaseStmt_GetGuard"); }
PyObject* CCaseStmt_GetBody(CCaseStmt*) { return Pending("CCaseStmt_GetBody"); }

// CDelStmt
PyObject* CDelStmt_GetExpressions(CDelStmt*) { return Pending("CDelStmt_GetExpressions"); }

// CSingleDecorator
PyObject* CSingleDecorator_GetDottedName(CSingleDecorator*) { return Pending("CSingleDecorator_GetDottedName"); }
PyObject* CSingleDecorator_GetUsedArgList(CSingleDecorator*) { return Pending("CSingleDecorator_GetUsedArgList"); }

// CLambdaExpr
PyObject* CLambdaExpr_GetArgumentsNode(CLambdaExpr*) { return Pending("CLambdaExpr_GetArgumentsNode"); }
PyObject* CLambdaExpr_GetBodyExpr(CLambdaExpr*) { return Pending("CLambdaExpr_GetBodyExpr"); }

// CGlobalStmt
PyObject* CGlobalStmt_GetUtf8NameList(CGlobalStmt*) { return Pending("CGlobalStmt_GetUtf8NameList"); }

// CNonlocalStmt
PyObject* CNonlocalStmt_GetUtf8NameList(CNonlocalStmt*) { return Pending("CNonlocalStmt_GetUtf8NameList"); }

// CForStmt
PyObject* CForStmt_GetTarget(CForStmt*) { return Pending("CForStmt_GetTarget"); }
PyObject* CForStmt_GetInExpression(CForStmt*) { return Pending("CForStmt_GetInExpression"); }
PyObject* CForStmt_GetBody(CForStmt*) { return Pending("CForStmt_GetBody"); }
PyObject* CForStmt_GetElseBody(CForStmt*) { return Pending("CForStmt_GetElseBody"); }

// CWithStmt
PyObject* CWithStmt_GetWithItems(CWithStmt*) { return Pending("CWithStmt_GetWithItems"); }

// CWithItem
PyObject* CWithItem_GetExpression(CWithItem*) { return Pending("CWithItem_GetExpression"); }
PyObject* CWithItem_GetTarget(CWithItem*) { return Pending("CWithItem_GetTarget"); }

// CExceptClause
PyObject* CExceptClause_GetExceptionType(CExceptClause*) { return Pending("CExceptClause_GetExceptionType"); }
PyObject* CExceptClause_GetTarget(CExceptClause*) { return Pending("CExceptClause_GetTarget"); }

// CExprStmt
int CExprStmt_GetEqualCount(CExprStmt*) { return PendingInt("CExprStmt_GetEqualCount", -2); }
PyObject* CExprStmt_GetAugAssignOp(CExprStmt*) { return Pending("CExprStmt_GetAugAssignOp"); }
PyObject* CExprStmt_GetAnnotatedAssignNode(CExprStmt*) { return Pending("CExprStmt_GetAnnotatedAssignNode"); }
PyObject* CExprStmt_GetInitialTestExpr(CExprStmt*) { return Pending("CExprStmt_GetInitialTestExpr"); }
PyObject* CExprStmt_GetPostEqualsTestExpr(CExprStmt*, Py_ssize_t) { return Pending("CExprStmt_GetPostEqualsTestExpr"); }

// CAnnotatedAssignNode
PyObject* CAnnotatedAssignNode_GetTypeHintNode(CAnnotatedAssignNode*) { return Pending("CAnnotatedAssignNode_GetTypeHintNode"); }
PyObject* CAnnotatedAssignNode_GetPostEqualsTestExpr(CAnnotatedAssignNode*) { return Pending("CAnnotatedAssignNode_GetPostEqualsTestExpr"); }

// CReturnStmt
PyObject* CReturnStmt_GetValue(CReturnStmt*) { return Pending("CReturnStmt_GetValue"); }

// CYieldExpr
PyObject* CYieldExpr_GetValue(CYieldExpr*) { return Pending("CYieldExpr_GetValue"); }
int CYieldExpr_IsYieldFrom(CYieldExpr*) { return PendingInt("CYieldExpr_IsYieldFrom", -2); }

// CYieldArg
PyObject* CYieldArg_GetValue(CYieldArg*) { return Pending("CYieldArg_GetValue"); }
int CYieldArg_IsYieldFrom(CYieldArg*) { return PendingInt("CYieldArg_IsYieldFrom", -2); }

// CTestListStarExpr
PyObject* CTestListStarExpr_GetSubExpr(CTestListStarExpr*, Py_ssize_t) { return Pending("CTestListStarExpr_GetSubExpr"); }
Py_ssize_t CTestListStarExpr_GetSubExprCount(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_GetSubExprCount", -2); }
int CTestListStarExpr_IsTuple(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_IsTuple", -2); }
int CTestListStarExpr_IsGenExpr(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_IsGenExpr", -2); }

// CPower
PyObject* CPower_GetAtom(CPower*) { return Pending("CPower_GetAtom"); }
PyObject* CPower_GetTrailers(CPower*) { return Pending("CPower_GetTrailers"); }
PyObject* CPower_GetExponentNode(CPower*) { return Pending("CPower_GetExponentNode"); }

// CFactorExpr
PyObject* CFactorExpr_GetUnaryOperator(CFactorExpr*) { return Pending("CFactorExpr_GetUnaryOperator"); }

// CNamedExpr
PyObject* CNamedExpr_GetAssignedName(CNamedExpr*) { return Pending("CNamedExpr_GetAssignedName"); }
PyObject* CNamedExpr_GetRightHandExpression(CNamedExpr*) { return Pending("CNamedExpr_GetRightHandExpression"); }

// CTypeParameter
PyObject* CTypeParameter_GetName(CTypeParameter*) { return Pending("CTypeParameter_GetName"); }
PyObject* CTypeParameter_GetNameNode(CTypeParameter*) { return Pending("CTypeParameter_GetNameNode"); }
PyObject* CTypeParameter_GetPrefix(CTypeParameter*) { return Pending("CTypeParameter_GetPrefix"); }
Py_ssize_t CTypeParameter__GetNameIndex(CTypeParameter*) { return PendingInt("CTypeParameter__GetNameIndex", -2); }
PyObject* CTypeParameter_GetSpecNode(CTypeParameter*) { return Pending("CTypeParameter_GetSpecNode"); }
PyObject* CTypeParameter_GetDefaultNode(CTypeParameter*) { return Pending("CTypeParameter_GetDefaultNode"); }

// CWithTypeParameters
PyObject* CWithTypeParameters_GetTypeParameters(CWithTypeParameters*) { return Pending("CWithTypeParameters_GetTypeParameters"); }
PyObject* CWithTypeParameters_GetTypeParameterScopedStatement(CWithTypeParameters*) { return Pending("CWithTypeParameters_GetTypeParameterScopedStatement"); }

// CTypeAliasStmt
PyObject* CTypeAliasStmt_GetTypeParameters(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetTypeParameters"); }
PyObject* CTypeAliasStmt_GetAliasName(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetAliasName"); }
PyObject* CTypeAliasStmt_GetAliasDefinition(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetAliasDefinition"); }

PyObject* _ProcessAsNamesList(CNode*) { return Pending("_ProcessAsNamesList"); }
PyObject* _ProcessSingleModuleNameAs(CNode*) { return Pending("_ProcessSingleModuleNameAs"); }
PyObject* _TextForImportName(PyObject*) { return Pending("_TextForImportName"); }
int _GetMatchingChildToken(CNode*, PyObject*) { return PendingInt("_GetMatchingChildToken", -2); }
Py_ssize_t GetTokenEndIndex(CNode*) { return PendingInt("GetTokenEndIndex", -2); }
PyObject* GetDefiningArgInfoList(CNode*) { return Pending("GetDefiningArgInfoList"); }
PyObject* GetUsedArgInfoList(CNode*) { return Pending("GetUsedArgInfoList"); }
int IsSetLiteral(CAtom*) { return PendingInt("IsSetLiteral", -2); }
int IsGenExpression(CAtom*) { return PendingInt("IsGenExpression", -2); }
int IsTupleLiteralNode(CNode*, int) { return PendingInt("IsTupleLiteralNode", -2); }

}  // namespace pysource::nodelore
