// Placeholders of the node model's own bodies, replaced step by step.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CNodeClassInfo
int CNodeClassInfo_Init(CNodeClassInfo*, PyObject*, int, PyObject*) { return PendingInt("CNodeClassInfo_Init", -1); }

// CNode
Py_ssize_t CNode_GetChildCount(CNode*) { return PendingInt("CNode_GetChildCount", -2); }
// This entry point and CNode_GetChildCount do not forward to each other. Each passes its own name,
// so the error text shows which of the two was reached.
Py_ssize_t CNode__GetChildCountSlot(CNode*) { return PendingInt("CNode__GetChildCountSlot", -2); }
PyObject* CNode_GetChildText(CNode*, Py_ssize_t) { return Pending("CNode_GetChildText"); }
PyObject* CNode__GetChildTextSlot(CNode*, Py_ssize_t) { return Pending("CNode__GetChildTextSlot"); }
PyObject* CNode_GetChild(CNode*, Py_ssize_t) { return Pending("CNode_GetChild"); }
PyObject* CNode_GetStateName(CNode*) { return Pending("CNode_GetStateName"); }
// The result is an int rather than a bool, which leaves room for a failure value outside 0 and 1.
// Since -2 is nonzero, a caller has to test for it before using the result as a condition.
int CNode__DoesChildTextMatch(CNode*, PyObject*) { return PendingInt("CNode__DoesChildTextMatch", -2); }
// Initializers pass -1 as their failure value, in line with Python's own init convention, while
// the queries around them pass -2.
int CNode_Init(CNode*, CNodeClassInfo*) { return PendingInt("CNode_Init", -1); }

// CExpression
PyObject* CExpression_GetSubExpr(CExpression*, Py_ssize_t) { return Pending("CExpression_GetSubExpr"); }
// A failed count is negative, so a loop of the form `i < count` would run zero times and leave the
// exception pending. Callers have to check for -2 first.
Py_ssize_t CExpression_GetSubExprCount(CExpression*) { return PendingInt("CExpression_GetSubExprCount", -2); }

// CNodeFactory
PyObject* CNodeFactory_ConvertSingleNode(CNodeFactory*, int, PyObject*, PyObject*, PyObject*) { return Pending("CNodeFactory_ConvertSingleNode"); }
PyObject* CNodeFactory_NewNode(CNodeFactory*, CNodeClassInfo*, int, PyObject*, PyObject*, PyObject*) { return Pending("CNodeFactory_NewNode"); }
PyObject* CNodeFactory_NewKeywordNode(CNodeFactory*, PyObject*, PyObject*) { return Pending("CNodeFactory_NewKeywordNode"); }
PyObject* CNodeFactory_NewNameNode(CNodeFactory*, PyObject*, PyObject*) { return Pending("CNodeFactory_NewNameNode"); }
PyObject* CNodeFactory_CreateOperatorNode(CNodeFactory*, PyObject*, PyObject*) { return Pending("CNodeFactory_CreateOperatorNode"); }
PyObject* CNodeFactory_DiscardNodes(CNodeFactory*, CNode*) { return Pending("CNodeFactory_DiscardNodes"); }
PyObject* CNodeFactory_RecursiveConvert(CNodeFactory*, PyObject*, Py_ssize_t) { return Pending("CNodeFactory_RecursiveConvert"); }
int CNodeFactory_Init(CNodeFactory*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) { return PendingInt("CNodeFactory_Init", -1); }

// CCompForNode
int CCompForNode_IsAsync(CCompForNode*) { return PendingInt("CCompForNode_IsAsync", -2); }
PyObject* CCompForNode_GetTargetNode(CCompForNode*) { return Pending("CCompForNode_GetTargetNode"); }
PyObject* CCompForNode_GetInNode(CCompForNode*) { return Pending("CCompForNode_GetInNode"); }
PyObject* CCompForNode_GetCompIterNode(CCompForNode*) { return Pending("CCompForNode_GetCompIterNode"); }

// CListmakerNode
Py_ssize_t CListmakerNode_GetSubExprCount(CListmakerNode*) { return PendingInt("CListmakerNode_GetSubExprCount", -2); }
// The index arrives as a Python object here, whereas CExpression_GetSubExpr takes a Py_ssize_t, so
// the two cannot be called interchangeably.
PyObject* CListmakerNode_GetSubExpr(CListmakerNode*, PyObject*) { return Pending("CListmakerNode_GetSubExpr"); }

// CPGenAnalyzer
PyObject* CPGenAnalyzer_AnalyzeSingleLogical(CPGenAnalyzer*, PyObject*, int, int) { return Pending("CPGenAnalyzer_AnalyzeSingleLogical"); }

PyObject* _FindLastNode(CNode*) { return Pending("_FindLastNode"); }
PyObject* NotCompiledFinishedWithNode(CNode*) { return Pending("NotCompiledFinishedWithNode"); }
PyObject* CPGenParserImpl_DiscardNode(CPGenParserImpl*, CNode*) { return Pending("CPGenParserImpl_DiscardNode"); }
// Takes a plain PyObject* so that it has the signature of a type's repr slot. CTrailer_Repr and
// CAtomWithTrailers_Repr forward here, so a change to this body also changes what those two
// return. The reported name is the Python-level one, not the C++ one.
PyObject* CNode_Repr(PyObject*) { return Pending("CNode.__repr__"); }
// The error names `__FinishedWithNode`, not the C++ function, so search for that string when
// tracing a message back to this body.
PyObject* FinishedWithNodeAtDepth(CNode*, Py_ssize_t) { return Pending("__FinishedWithNode"); }

}  // namespace pysource::nodelore

