// Placeholders: the node-to-text converter and the three tree walkers (with the dispatch callables of the type-comment walker).
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {


// CTypeHintWalker
PyObject* CTypeHintWalker_Walk(CTypeHintWalker*, CNode*, ::pysource::logicalline::CLogicalLine*, int) { return Pending("CTypeHintWalker_Walk"); }
PyObject* CTypeHintWalker__VisitFuncdefStmt(CTypeHintWalker*, CFuncdefStmt*) { return Pending("CTypeHintWalker__VisitFuncdefStmt"); }
PyObject* CTypeHintWalker__RewriteFuncdefCommentHint(CTypeHintWalker*, PyObject*) { return Pending("CTypeHintWalker__RewriteFuncdefCommentHint"); }
PyObject* CTypeHintWalker__ProcessFuncdefComment(CTypeHintWalker*, PyObject*, Py_ssize_t, ::pysource::logicalline::CLogicalLine*, int) { return Pending("CTypeHintWalker__ProcessFuncdefComment"); }
PyObject* CTypeHintWalker__ProcessArgSpecificComment(CTypeHintWalker*, PyObject*) { return Pending("CTypeHintWalker__ProcessArgSpecificComment"); }
PyObject* CTypeHintWalker__VisitForStmt(CTypeHintWalker*, CForStmt*) { return Pending("CTypeHintWalker__VisitForStmt"); }
PyObject* CTypeHintWalker__VisitWithStmt(CTypeHintWalker*, CWithStmt*) { return Pending("CTypeHintWalker__VisitWithStmt"); }
PyObject* CTypeHintWalker__VisitExprStmt(CTypeHintWalker*, CExprStmt*) { return Pending("CTypeHintWalker__VisitExprStmt"); }
PyObject* CTypeHintWalker__ProcessTarget(CTypeHintWalker*, CNode*, CExpression*) { return Pending("CTypeHintWalker__ProcessTarget"); }
PyObject* CTypeHintWalker__ProcessNameAndHintNodes(CTypeHintWalker*, CNode*, CNode*, int) { return Pending("CTypeHintWalker__ProcessNameAndHintNodes"); }
PyObject* CTypeHintWalker__FindEndingTypeComment(CTypeHintWalker*, Py_ssize_t, Py_ssize_t) { return Pending("CTypeHintWalker__FindEndingTypeComment"); }
PyObject* CTypeHintWalker__GetHintFromComment(CTypeHintWalker*, PyObject*) { return Pending("CTypeHintWalker__GetHintFromComment"); }
PyObject* CTypeHintWalker__GetRowRange(CTypeHintWalker*, CNode*) { return Pending("CTypeHintWalker__GetRowRange"); }
PyObject* CTypeHintWalker__FindComment(CTypeHintWalker*, Py_ssize_t, ::pysource::logicalline::CLogicalLine*) { return Pending("CTypeHintWalker__FindComment"); }
PyObject* CTypeHintWalker__GetHintInfoStr(CTypeHintWalker*, CNode*) { return Pending("CTypeHintWalker__GetHintInfoStr"); }
PyObject* CTypeHintWalker__AddSymInfo(CTypeHintWalker*, PyObject*, PyObject*, int) { return Pending("CTypeHintWalker__AddSymInfo"); }
PyObject* CTypeHintWalker__ParseHint(CTypeHintWalker*, PyObject*, Py_ssize_t, int) { return Pending("CTypeHintWalker__ParseHint"); }
PyObject* CTypeHintWalker__RaiseHintSyntaxError(CTypeHintWalker*, Py_ssize_t, Py_ssize_t) { return Pending("CTypeHintWalker__RaiseHintSyntaxError"); }
PyObject* CTypeHintWalker__ParseFuncdefCommentHint(CTypeHintWalker*, PyObject*, Py_ssize_t) { return Pending("CTypeHintWalker__ParseFuncdefCommentHint"); }
int CTypeHintWalker_Init(CTypeHintWalker*, PyObject*, PyObject*, CNodeWalker*) { return PendingInt("CTypeHintWalker_Init", -1); }

// _CTypeHintVisitFuncdefStmt
PyObject* _CTypeHintVisitFuncdefStmt_Call(PyObject*, PyObject*, PyObject*) { return Pending("_CTypeHintVisitFuncdefStmt_Call"); }

// _CTypeHintVisitForStmt
PyObject* _CTypeHintVisitForStmt_Call(PyObject*, PyObject*, PyObject*) { return Pending("_CTypeHintVisitForStmt_Call"); }

// _CTypeHintVisitWithStmt
PyObject* _CTypeHintVisitWithStmt_Call(PyObject*, PyObject*, PyObject*) { return Pending("_CTypeHintVisitWithStmt_Call"); }

// _CTypeHintVisitExprStmt
PyObject* _CTypeHintVisitExprStmt_Call(PyObject*, PyObject*, PyObject*) { return Pending("_CTypeHintVisitExprStmt_Call"); }


}  // namespace pysource::nodelore
