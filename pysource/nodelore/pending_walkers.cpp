// Placeholders: the node-to-text converter and the three tree walkers (with the dispatch callables of the type-comment walker).
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CNodeToTextConverter
PyObject* CNodeToTextConverter_TextForHintNode(CNodeToTextConverter*, CNode*) { return Pending("CNodeToTextConverter_TextForHintNode"); }
PyObject* CNodeToTextConverter_TextForNode(CNodeToTextConverter*, CNode*, int, int, int, int, int) { return Pending("CNodeToTextConverter_TextForNode"); }
PyObject* CNodeToTextConverter_BytesForAtomPlusTrailers(CNodeToTextConverter*, CNode*, PyObject*, int, int, int, int) { return Pending("CNodeToTextConverter_BytesForAtomPlusTrailers"); }
PyObject* CNodeToTextConverter_BytesForTrailerList(CNodeToTextConverter*, PyObject*, int, int, PyObject*, int) { return Pending("CNodeToTextConverter_BytesForTrailerList"); }
PyObject* CNodeToTextConverter__BytesForStringLiteral(CNodeToTextConverter*, CStringLiteral*) { return Pending("CNodeToTextConverter__BytesForStringLiteral"); }
PyObject* CNodeToTextConverter__SpecialCaseUnstringifySubscripts(CNodeToTextConverter*, PyObject*, CTrailer*, int) { return Pending("CNodeToTextConverter__SpecialCaseUnstringifySubscripts"); }
int CNodeToTextConverter_Init(CNodeToTextConverter*, PyObject*, PyObject*, PyObject*) { return PendingInt("CNodeToTextConverter_Init", -1); }

// CNodeWalker
PyObject* CNodeWalker_Walk(CNodeWalker*, CNode*, ::pysource::logicalline::CLogicalLine*) { return Pending("CNodeWalker_Walk"); }
PyObject* CNodeWalker__ProcessNamesFound(CNodeWalker*, CNode*) { return Pending("CNodeWalker__ProcessNamesFound"); }
PyObject* CNodeWalker__VisitChildren(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitChildren"); }
PyObject* CNodeWalker__RaiseIfNotInstance(CNodeWalker*, CNode*, PyObject*) { return Pending("CNodeWalker__RaiseIfNotInstance"); }
PyObject* CNodeWalker__VisitNode(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitNode"); }
PyObject* CNodeWalker__VisitStoreContextNode(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitStoreContextNode"); }
PyObject* CNodeWalker__VisitLoadContextNode(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitLoadContextNode"); }
PyObject* CNodeWalker__VisitCompForNode(CNodeWalker*, CCompForNode*) { return Pending("CNodeWalker__VisitCompForNode"); }
PyObject* CNodeWalker__VisitNameLiteral(CNodeWalker*, CNode*, CNode*, PyObject*, Py_ssize_t) { return Pending("CNodeWalker__VisitNameLiteral"); }
PyObject* CNodeWalker__VisitDottedName(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitDottedName"); }
PyObject* CNodeWalker__ProcessLoadName(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__ProcessLoadName"); }
PyObject* CNodeWalker__VisitImportNames(CNodeWalker*, CImportNamesStmt*) { return Pending("CNodeWalker__VisitImportNames"); }
PyObject* CNodeWalker__VisitFromImport(CNodeWalker*, CFromImportStmt*) { return Pending("CNodeWalker__VisitFromImport"); }
PyObject* CNodeWalker__VisitExprStmt(CNodeWalker*, CExprStmt*) { return Pending("CNodeWalker__VisitExprStmt"); }
PyObject* CNodeWalker__VisitWithItem(CNodeWalker*, CWithItem*) { return Pending("CNodeWalker__VisitWithItem"); }
PyObject* CNodeWalker__VisitFuncdef(CNodeWalker*, CFuncdefStmt*) { return Pending("CNodeWalker__VisitFuncdef"); }
PyObject* CNodeWalker__VisitLambdaExpr(CNodeWalker*, CLambdaExpr*) { return Pending("CNodeWalker__VisitLambdaExpr"); }
PyObject* CNodeWalker__ProcessLambdaDefiningArgList(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__ProcessLambdaDefiningArgList"); }
PyObject* CNodeWalker__VisitGlobalStmt(CNodeWalker*, CGlobalStmt*) { return Pending("CNodeWalker__VisitGlobalStmt"); }
PyObject* CNodeWalker__VisitNonlocalStmt(CNodeWalker*, CNonlocalStmt*) { return Pending("CNodeWalker__VisitNonlocalStmt"); }
PyObject* CNodeWalker__VisitParameters(CNodeWalker*, CParametersNode*) { return Pending("CNodeWalker__VisitParameters"); }
PyObject* CNodeWalker__ProcessDefiningArgList(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__ProcessDefiningArgList"); }
PyObject* CNodeWalker__VisitAssignment(CNodeWalker*, CExprStmt*) { return Pending("CNodeWalker__VisitAssignment"); }
PyObject* CNodeWalker__VisitForStmt(CNodeWalker*, CForStmt*) { return Pending("CNodeWalker__VisitForStmt"); }
PyObject* CNodeWalker__ProcessTargets(CNodeWalker*, CNode*, CNode*, PyObject*) { return Pending("CNodeWalker__ProcessTargets"); }
PyObject* CNodeWalker__VisitAugAssign(CNodeWalker*, CExprStmt*) { return Pending("CNodeWalker__VisitAugAssign"); }
PyObject* CNodeWalker__VisitAnnotatedAssign(CNodeWalker*, CExprStmt*) { return Pending("CNodeWalker__VisitAnnotatedAssign"); }
PyObject* CNodeWalker__VisitReturn(CNodeWalker*, CReturnStmt*) { return Pending("CNodeWalker__VisitReturn"); }
PyObject* CNodeWalker__VisitYield(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitYield"); }
PyObject* CNodeWalker__VisitPossibleDiscardCallResultStatement(CNodeWalker*, CNode*, PyObject*) { return Pending("CNodeWalker__VisitPossibleDiscardCallResultStatement"); }
PyObject* CNodeWalker__VisitPower(CNodeWalker*, CPower*) { return Pending("CNodeWalker__VisitPower"); }
PyObject* CNodeWalker__VisitAtomExpr(CNodeWalker*, CAtomExpr*) { return Pending("CNodeWalker__VisitAtomExpr"); }
PyObject* CNodeWalker__VisitAtomPlusTrailers(CNodeWalker*, CNode*, PyObject*) { return Pending("CNodeWalker__VisitAtomPlusTrailers"); }
PyObject* CNodeWalker__VisitCall(CNodeWalker*, CNode*, PyObject*, CNode*) { return Pending("CNodeWalker__VisitCall"); }
PyObject* CNodeWalker__ProcessFunctionCall(CNodeWalker*, PyObject*, PyObject*, PyObject*) { return Pending("CNodeWalker__ProcessFunctionCall"); }
PyObject* CNodeWalker__VisitSingleDecorator(CNodeWalker*, CSingleDecorator*) { return Pending("CNodeWalker__VisitSingleDecorator"); }
PyObject* CNodeWalker__ProcessIsInstanceCall(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__ProcessIsInstanceCall"); }
PyObject* CNodeWalker__VisitClassdef(CNodeWalker*, CClassdefStmt*) { return Pending("CNodeWalker__VisitClassdef"); }
PyObject* CNodeWalker__VisitExceptClause(CNodeWalker*, CExceptClause*) { return Pending("CNodeWalker__VisitExceptClause"); }
PyObject* CNodeWalker__AppendEquivNode(CNodeWalker*, CNode*, CNode*, PyObject*) { return Pending("CNodeWalker__AppendEquivNode"); }
PyObject* CNodeWalker__AppendSubscriptedEquivNode(CNodeWalker*, CNode*, CNode*, Py_ssize_t) { return Pending("CNodeWalker__AppendSubscriptedEquivNode"); }
PyObject* CNodeWalker__AddNodeInfoStr(CNodeWalker*, CNode*, PyObject*) { return Pending("CNodeWalker__AddNodeInfoStr"); }
PyObject* CNodeWalker__TypeEquivForNode(CNodeWalker*, CNode*, PyObject*) { return Pending("CNodeWalker__TypeEquivForNode"); }
PyObject* CNodeWalker__InfoBytesForStringLiteral(CNodeWalker*, CStringLiteral*) { return Pending("CNodeWalker__InfoBytesForStringLiteral"); }
PyObject* CNodeWalker__TypeEquivForOperatorExpression(CNodeWalker*, COperatorExpression*) { return Pending("CNodeWalker__TypeEquivForOperatorExpression"); }
PyObject* CNodeWalker__VisitNamedExpr(CNodeWalker*, CNode*) { return Pending("CNodeWalker__VisitNamedExpr"); }
PyObject* CNodeWalker__VisitCaseStmt(CNodeWalker*, CCaseStmt*) { return Pending("CNodeWalker__VisitCaseStmt"); }
PyObject* CNodeWalker__VisitMatchStmt(CNodeWalker*, CMatchStmt*) { return Pending("CNodeWalker__VisitMatchStmt"); }
PyObject* CNodeWalker__VisitPatternNode(CNodeWalker*, CPatternNode*) { return Pending("CNodeWalker__VisitPatternNode"); }
PyObject* CNodeWalker__VisitTypeParameter(CNodeWalker*, CTypeParameter*) { return Pending("CNodeWalker__VisitTypeParameter"); }
PyObject* CNodeWalker__VisitTypeAliasStmt(CNodeWalker*, CTypeAliasStmt*) { return Pending("CNodeWalker__VisitTypeAliasStmt"); }
PyObject* CNodeWalker__AddNameDefined(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__AddNameDefined"); }
PyObject* CNodeWalker__AddArgNameDefined(CNodeWalker*, PyObject*) { return Pending("CNodeWalker__AddArgNameDefined"); }
PyObject* CNodeWalker__AddTypeEquiv(CNodeWalker*, PyObject*, PyObject*) { return Pending("CNodeWalker__AddTypeEquiv"); }
PyObject* CNodeWalker__AddArgInfoBytes(CNodeWalker*, PyObject*, PyObject*) { return Pending("CNodeWalker__AddArgInfoBytes"); }
int CNodeWalker_Init(CNodeWalker*, PyObject*) { return PendingInt("CNodeWalker_Init", -1); }







}  // namespace pysource::nodelore
