// Class, def, if, match and case statements: named access to the parts of
// their lines by child position.
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;
using zelvo::Ref;

namespace {

// Child 1 when it is an expression; otherwise an assertion, or None when
// assertions are off.
PyObject* TestExpression(CNode* self) {
  PyObject* child = DirectChild(self, 1);
  if (!child) return nullptr;
  if (child != Py_None && PyObject_TypeCheck(child, gNodeloreClasses.CExpressionType)) return Py_NewRef(child);
  if (!zelvo::AssertionsEnabled()) Py_RETURN_NONE;
  RaiseAssertion(PyUnicode_FromFormat("Not a CExpression: self.fChildren[1]=%R", child));
  return nullptr;
}

}  // namespace

// --- CClassdefStmt --------------------------------------------------------------------------

PyObject* CClassdefStmt_GetClassName(CClassdefStmt* self) {
  CNode* n = AsNode(self);
  return n->vtab->GetChildText(n, 1, 0);
}

namespace {

// Whether the text of child `i` is `s`, as the table's GetChildText reads
// it: a node child's own text is read in place (the class is final, so the
// table is the class's own). 1, 0 or -2.
int ListedChildTextIs(CNode* n, Py_ssize_t i, std::string_view s) {
  PyObject* c = n->fChildren;
  if (PyList_Check(c) && i < PyList_GET_SIZE(c) && IsNode(PyList_GET_ITEM(c, i)))
    return TextIs(reinterpret_cast<CNode*>(PyList_GET_ITEM(c, i))->fText, s);
  return ChildTextIs(n, i, s);
}

}  // namespace

PyObject* CClassdefStmt_GetBaseClassList(CClassdefStmt* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = ChildListLen(n);
  if (count < 0) return nullptr;
  if (count < 4) return PyList_New(0);
  int open = ListedChildTextIs(n, 2, "(");
  if (open == -2) return nullptr;
  if (!open) return PyList_New(0);
  int close = ListedChildTextIs(n, 3, ")");
  if (close == -2) return nullptr;
  if (close) return PyList_New(0);
  Ref bases = Ref::steal(Result(DirectChild(n, 3), gNodeloreClasses.CNodeType));
  if (!bases) return nullptr;
  return GetUsedArgInfoList(reinterpret_cast<CNode*>(bases.get()));
}

// --- CFuncdefStmt ---------------------------------------------------------------------------

PyObject* CFuncdefStmt_GetFunctionName(CFuncdefStmt* self) { return CNode__GetChildText(AsNode(self), 1); }

PyObject* CFuncdefStmt_GetParameters(CFuncdefStmt* self) {
  return Result(DirectChild(AsNode(self), 2), gNodeloreClasses.CParametersNodeType);
}

PyObject* CFuncdefStmt_GetReturnType(CFuncdefStmt* self) {
  CNode* n = AsNode(self);
  int arrow = InlineChildTextIs(n, 3, "->");
  if (arrow == -2) return nullptr;
  if (!arrow || CNode__GetChildCount(n) < 5) Py_RETURN_NONE;
  return Result(DirectChild(n, 4), gNodeloreClasses.CExpressionType);
}

PyObject* CFuncdefStmt_GetSuite(CFuncdefStmt* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = CNode__GetChildCount(n);
  if (count == -2) return nullptr;
  if (count == 0) Py_RETURN_NONE;
  return Result(DirectChild(n, -1), gNodeloreClasses.CNodeType);
}

// --- CIfStmt, CMatchStmt --------------------------------------------------------------------

PyObject* CIfStmt_GetTestExpression(CIfStmt* self) { return TestExpression(AsNode(self)); }
PyObject* CMatchStmt_GetTestExpression(CMatchStmt* self) { return TestExpression(AsNode(self)); }

// --- CCaseStmt ------------------------------------------------------------------------------

PyObject* CCaseStmt_GetPattern(CCaseStmt* self) {
  return Result(DirectChild(AsNode(self), 1), gNodeloreClasses.CNodeType);
}

PyObject* CCaseStmt_GetGuard(CCaseStmt* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = ChildListLen(n);
  if (count < 0) return nullptr;
  if (count < 4) Py_RETURN_NONE;
  int colon = ChildTextIs(n, 2, ":");
  if (colon == -2) return nullptr;
  if (colon) Py_RETURN_NONE;
  return Result(DirectChild(n, 2), gNodeloreClasses.CNodeType);
}

PyObject* CCaseStmt_GetBody(CCaseStmt* self) {
  CNode* n = AsNode(self);
  int colon = ChildTextIs(n, -1, ":");
  if (colon == -2) return nullptr;
  if (colon) Py_RETURN_NONE;
  return Result(DirectChild(n, -1), gNodeloreClasses.CNodeType);
}

}  // namespace pysource::nodelore
