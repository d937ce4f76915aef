// The for statement, the with statement and its items, and the except clause:
// their parts by position. (The pass statement has no accessor of its own.)
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

// --- CForStmt: for target in iterable: body [else: body] -------------------------------------

PyObject* CForStmt_GetTarget(CForStmt* self) { return NodeResultAt(AsNode(self), 1); }
PyObject* CForStmt_GetInExpression(CForStmt* self) { return NodeResultAt(AsNode(self), 3); }
PyObject* CForStmt_GetBody(CForStmt* self) { return NodeResultAt(AsNode(self), 5); }

PyObject* CForStmt_GetElseBody(CForStmt* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  if (n != 9) Py_RETURN_NONE;
  return NodeResultAt(AsNode(self), 8);
}

// --- CWithStmt, CWithItem -----------------------------------------------------------------------

PyObject* CWithStmt_GetWithItems(CWithStmt* self) {
  PyObject* c = IterChildList(AsNode(self));
  if (!c) return nullptr;
  zelvo::Ref hold = zelvo::Ref::borrow(c);
  zelvo::Ref items = zelvo::Ref::steal(PyList_New(0));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(c); ++i) {
    PyObject* child = PyList_GET_ITEM(c, i);
    if (Is(child, gNodeloreClasses.CWithItemType) && PyList_Append(items.get(), child) < 0) return nullptr;
  }
  return items.release();
}

PyObject* CWithItem_GetExpression(CWithItem* self) { return NodeResultAt(AsNode(self), 0); }
PyObject* CWithItem_GetTarget(CWithItem* self) { return NodeResultAt(AsNode(self), 2); }

// --- CExceptClause: except [type [as|, target]] -------------------------------------------------

PyObject* CExceptClause_GetExceptionType(CExceptClause* self) { return AsNode(self)->vtab->GetChild(AsNode(self), 1, 0); }

PyObject* CExceptClause_GetTarget(CExceptClause* self) {
  CNode* n = AsNode(self);
  if (n->fChildren == Py_None) Py_RETURN_NONE;
  Py_ssize_t len = ChildListLen(n);
  if (len < 0) return nullptr;
  int32_t count = static_cast<int32_t>(len);
  if (count < 3) Py_RETURN_NONE;
  zelvo::Ref text = zelvo::Ref::steal(n->vtab->GetChildText(n, count - 2, 0));
  if (!text) return nullptr;
  if (!TextIs(text.get(), ",") && !TextIs(text.get(), "as")) Py_RETURN_NONE;
  return n->vtab->GetChild(n, count - 1, 0);
}

}  // namespace pysource::nodelore
