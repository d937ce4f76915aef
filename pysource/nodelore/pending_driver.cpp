// Placeholders: the match/case parser, the parser driver and the analyzer.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CMatchCaseStatementParser
Py_ssize_t CMatchCaseStatementParser__NonNestedFindTokenIndex(CMatchCaseStatementParser*, PyObject*, Py_ssize_t, Py_ssize_t) { return PendingInt("CMatchCaseStatementParser__NonNestedFindTokenIndex", -2); }
PyObject* CMatchCaseStatementParser__RemoveSkipToks(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser__RemoveSkipToks"); }
PyObject* CMatchCaseStatementParser_ParseMatchStmt(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser_ParseMatchStmt"); }
PyObject* CMatchCaseStatementParser__ParseMatchStmtImpl(CMatchCaseStatementParser*) { return Pending("CMatchCaseStatementParser__ParseMatchStmtImpl"); }
PyObject* CMatchCaseStatementParser_ParseCaseStmt(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser_ParseCaseStmt"); }
PyObject* CMatchCaseStatementParser__ParseCaseStmtImpl(CMatchCaseStatementParser*) { return Pending("CMatchCaseStatementParser__ParseCaseStmtImpl"); }
PyObject* CMatchCaseStatementParser__NodeForPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t, int) { return Pending("CMatchCaseStatementParser__NodeForPattern"); }
PyObject* CMatchCaseStatementParser__NodeForClassPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForClassPattern"); }
PyObject* CMatchCaseStatementParser__NodeForDottedNameValue(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForDottedNameValue"); }
PyObject* CMatchCaseStatementParser__NodeForNumberPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForNumberPattern"); }
PyObject* CMatchCaseStatementParser__TokNode(CMatchCaseStatementParser*, Py_ssize_t) { return Pending("CMatchCaseStatementParser__TokNode"); }
PyObject* CMatchCaseStatementParser__NodeForSequencePattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForSequencePattern"); }
PyObject* CMatchCaseStatementParser__NodeForMappingPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForMappingPattern"); }
PyObject* CMatchCaseStatementParser__ParseExceptionAt(CMatchCaseStatementParser*, PyObject*) { return Pending("CMatchCaseStatementParser__ParseExceptionAt"); }
int CMatchCaseStatementParser_Init(CMatchCaseStatementParser*, PyObject*) { return PendingInt("CMatchCaseStatementParser_Init", -1); }

// CPGenParserImpl
PyObject* CPGenParserImpl_convert(CPGenParserImpl*, int, PyObject*, PyObject*, PyObject*) { return Pending("CPGenParserImpl_convert"); }
PyObject* CPGenParserImpl_ParseToNode(CPGenParserImpl*, PyObject*, PyObject*, int) { return Pending("CPGenParserImpl_ParseToNode"); }
PyObject* CPGenParserImpl_ParseToksToNode(CPGenParserImpl*, PyObject*, PyObject*, int) { return Pending("CPGenParserImpl_ParseToksToNode"); }
PyObject* CPGenParserImpl__ParseToksToNodeImpl(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t, int) { return Pending("CPGenParserImpl__ParseToksToNodeImpl"); }
Py_ssize_t CPGenParserImpl__FindNextNonSkipIndex(CPGenParserImpl*, PyObject*, Py_ssize_t) { return PendingInt("CPGenParserImpl__FindNextNonSkipIndex", -2); }
PyObject* CPGenParserImpl__FindNextNonSkipToken(CPGenParserImpl*, PyObject*, Py_ssize_t) { return Pending("CPGenParserImpl__FindNextNonSkipToken"); }
Py_ssize_t CPGenParserImpl__FindPrevNonSkipIndex(CPGenParserImpl*, PyObject*, Py_ssize_t) { return PendingInt("CPGenParserImpl__FindPrevNonSkipIndex", -2); }
PyObject* CPGenParserImpl__FindPrevNonSkipToken(CPGenParserImpl*, PyObject*, Py_ssize_t) { return Pending("CPGenParserImpl__FindPrevNonSkipToken"); }
Py_ssize_t CPGenParserImpl__NonNestedFindTokenIndex(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t) { return PendingInt("CPGenParserImpl__NonNestedFindTokenIndex", -2); }
PyObject* CPGenParserImpl__ParseSpecialCases(CPGenParserImpl*, PyObject*, PyObject*, int) { return Pending("CPGenParserImpl__ParseSpecialCases"); }
int CPGenParserImpl__IsAfterVarArgsArgumentDecl(CPGenParserImpl*, PyObject*, Py_ssize_t) { return PendingInt("CPGenParserImpl__IsAfterVarArgsArgumentDecl", -2); }
int CPGenParserImpl__IsStarExpressionInIndex(CPGenParserImpl*, PyObject*, Py_ssize_t) { return PendingInt("CPGenParserImpl__IsStarExpressionInIndex", -2); }
PyObject* CPGenParserImpl__RemoveSpecialCasedStarPrefixes(CPGenParserImpl*, PyObject*, PyObject*) { return Pending("CPGenParserImpl__RemoveSpecialCasedStarPrefixes"); }
PyObject* CPGenParserImpl__ParseSpecialCaseParenthesizedWith(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, int) { return Pending("CPGenParserImpl__ParseSpecialCaseParenthesizedWith"); }
PyObject* CPGenParserImpl__ParseSpecialCaseExceptStar(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, int) { return Pending("CPGenParserImpl__ParseSpecialCaseExceptStar"); }
PyObject* CPGenParserImpl__ParseSpecialCaseWithTypeParameter(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, PyObject*, int) { return Pending("CPGenParserImpl__ParseSpecialCaseWithTypeParameter"); }
PyObject* CPGenParserImpl__NodesForTypeParameters(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t, int) { return Pending("CPGenParserImpl__NodesForTypeParameters"); }
PyObject* CPGenParserImpl__CreateSingleTypeParameterNode(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t, int) { return Pending("CPGenParserImpl__CreateSingleTypeParameterNode"); }
PyObject* CPGenParserImpl__ParseSliceOfToksToNode(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t, int) { return Pending("CPGenParserImpl__ParseSliceOfToksToNode"); }
PyObject* CPGenParserImpl__RaiseParseError(CPGenParserImpl*, PyObject*) { return Pending("CPGenParserImpl__RaiseParseError"); }
PyObject* CPGenParserImpl_ParseTokenListToNode(CPGenParserImpl*, PyObject*, int) { return Pending("CPGenParserImpl_ParseTokenListToNode"); }
int CPGenParserImpl__AddTokenList(CPGenParserImpl*, PyObject*, PyObject*) { return PendingInt("CPGenParserImpl__AddTokenList", -2); }
int CPGenParserImpl__ShouldSkipSlash(CPGenParserImpl*, PyObject*, Py_ssize_t) { return PendingInt("CPGenParserImpl__ShouldSkipSlash", -2); }
PyObject* CPGenParserImpl_GetTypeParameterNodes(CPGenParserImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t) { return Pending("CPGenParserImpl_GetTypeParameterNodes"); }
int CPGenParserImpl_Init(CPGenParserImpl*, PyObject*, PyObject*, PyObject*, PyObject*) { return PendingInt("CPGenParserImpl_Init", -1); }



}  // namespace pysource::nodelore
