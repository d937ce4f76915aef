// Placeholders: the accessors of the statement, operator, import, argument, pattern, trailer, atom and type-parameter nodes, and the module functions that go with them.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// COperatorExpression
PyObject* COperatorExpression_GetOperatorStr(COperatorExpression*, Py_ssize_t) { return Pending("COperatorExpression_GetOperatorStr"); }
Py_ssize_t COperatorExpression_GetTermCount(COperatorExpression*) { return PendingInt("COperatorExpression_GetTermCount", -2); }
PyObject* COperatorExpression_GetTerm(COperatorExpression*, Py_ssize_t) { return Pending("COperatorExpression_GetTerm"); }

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

PyObject* _ProcessAsNamesList(CNode*) { return Pending("_ProcessAsNamesList"); }
PyObject* _ProcessSingleModuleNameAs(CNode*) { return Pending("_ProcessSingleModuleNameAs"); }
PyObject* _TextForImportName(PyObject*) { return Pending("_TextForImportName"); }
int _GetMatchingChildToken(CNode*, PyObject*) { return PendingInt("_GetMatchingChildToken", -2); }
Py_ssize_t GetTokenEndIndex(CNode*) { return PendingInt("GetTokenEndIndex", -2); }
PyObject* GetDefiningArgInfoList(CNode*) { return Pending("GetDefiningArgInfoList"); }
PyObject* GetUsedArgInfoList(CNode*) { return Pending("GetUsedArgInfoList"); }

}  // namespace pysource::nodelore
