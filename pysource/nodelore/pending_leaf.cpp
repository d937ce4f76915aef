// Placeholders: the syntax-error builder, the sequence helpers and the number and string literal nodes.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CNumberLiteral
int CNumberLiteral_IsFloat(CNumberLiteral*) { return PendingInt("CNumberLiteral_IsFloat", -2); }
PyObject* CNumberLiteral_GetNumericValue(CNumberLiteral*) { return Pending("CNumberLiteral_GetNumericValue"); }

// CStringLiteral
Py_UCS4 CStringLiteral_GetNonRawPrefixChar(CStringLiteral*) { return static_cast<Py_UCS4>(PendingInt("CStringLiteral_GetNonRawPrefixChar", -1)); }
PyObject* CStringLiteral_GetStringPrefix(CStringLiteral*) { return Pending("CStringLiteral_GetStringPrefix"); }
PyObject* CStringLiteral_GetStringContents(CStringLiteral*) { return Pending("CStringLiteral_GetStringContents"); }
PyObject* CStringLiteral_GetStringValue(CStringLiteral*) { return Pending("CStringLiteral_GetStringValue"); }

PyObject* CreateSyntaxError(PyObject*, PyObject*, PyObject*, PyObject*) { return Pending("CreateSyntaxError"); }
PyObject* DropSimpleParens(CNode*) { return Pending("DropSimpleParens"); }
PyObject* ExpandSeqLiteral(CNode*) { return Pending("ExpandSeqLiteral"); }
PyObject* NextNonRemovedTokenInTuple(PyObject*, int32_t) { return Pending("NextNonRemovedTokenInTuple"); }

}  // namespace pysource::nodelore
