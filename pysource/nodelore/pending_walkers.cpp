// Placeholders: the node-to-text converter and the three tree walkers (with the dispatch callables of the type-comment walker).
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CNodeWalker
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







}  // namespace pysource::nodelore
