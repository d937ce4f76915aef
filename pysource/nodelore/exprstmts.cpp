// Expression statements that assign (plain, chained, augmented, annotated) and
// the annotation part of an annotated assignment.
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

namespace {

// The augmented-assignment operators of the grammar ("@=" included: x @= y is
// one, and reads as none without it).
constexpr std::string_view kAugAssignOps[] = {
    "+=", "-=", "*=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "**=", "//=", "@="};

// Indexes whose doubling cannot overflow an index-sized integer.
constexpr long long kSmallIndex = 1LL << 40;

}  // namespace

// --- CExprStmt --------------------------------------------------------------------------------

int CExprStmt_GetEqualCount(CExprStmt* self) {
  PyObject* c = IterChildList(AsNode(self));
  if (!c) return -2;
  zelvo::Ref hold = zelvo::Ref::borrow(c);
  int32_t count = 0;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(c); ++i) {
    CNode* child = NodeEntry(PyList_GET_ITEM(c, i), "fText");
    if (!child) return -2;
    if (TextIs(child->fText, "=")) ++count;
  }
  return count;
}

PyObject* CExprStmt_GetAugAssignOp(CExprStmt* self) {
  PyObject* text = AsNode(self)->vtab->GetChildText(AsNode(self), 1, 0);
  if (!text || text == Py_None) return text;
  for (std::string_view op : kAugAssignOps)
    if (TextIs(text, op)) return text;
  Py_DECREF(text);
  Py_RETURN_NONE;
}

PyObject* CExprStmt_GetAnnotatedAssignNode(CExprStmt* self) {
  PyObject* child = DirectChild(AsNode(self), 1);
  if (!child) return nullptr;
  if (!Is(child, gNodeloreClasses.CAnnotatedAssignNodeType)) Py_RETURN_NONE;
  return Py_NewRef(child);
}

PyObject* CExprStmt_GetInitialTestExpr(CExprStmt* self) {
  PyObject* child = DirectChild(AsNode(self), 0);
  return child ? Py_NewRef(child) : nullptr;
}

// fChildren[2 + 2 * equal_num], computed as Python computes it (any number
// type; a negative index counts from the end, a non-integral one is the
// list's TypeError).
PyObject* CExprStmt_GetPostEqualsTestExpr(CExprStmt* self, PyObject* equal_num) {
  // A small int, as every caller passes, is reckoned natively.
  if (PyLong_CheckExact(equal_num)) {
    int overflow;
    long long k = PyLong_AsLongLongAndOverflow(equal_num, &overflow);
    if (!overflow && k > -kSmallIndex && k < kSmallIndex) {
      Py_ssize_t index = 2 + 2 * static_cast<Py_ssize_t>(k);
      Py_ssize_t n = ChildListLen(AsNode(self));
      if (n < 0) return nullptr;
      if (index >= n) {
        PyErr_SetString(PyExc_ValueError, "Not enough ='s");
        return nullptr;
      }
      if (index < 0) index += n;
      if (index < 0) {
        PyErr_SetString(PyExc_IndexError, "list index out of range");
        return nullptr;
      }
      return Py_NewRef(PyList_GET_ITEM(AsNode(self)->fChildren, index));
    }
  }
  zelvo::Ref two = zelvo::Ref::steal(PyLong_FromLong(2));
  if (!two) return nullptr;
  zelvo::Ref product = zelvo::Ref::steal(PyNumber_Multiply(two.get(), equal_num));
  if (!product) return nullptr;
  zelvo::Ref index = zelvo::Ref::steal(PyNumber_Add(two.get(), product.get()));
  if (!index) return nullptr;
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  zelvo::Ref count = zelvo::Ref::steal(PyLong_FromSsize_t(n));
  if (!count) return nullptr;
  int past = PyObject_RichCompareBool(index.get(), count.get(), Py_GE);
  if (past < 0) return nullptr;
  if (past) {
    PyErr_SetString(PyExc_ValueError, "Not enough ='s");
    return nullptr;
  }
  zelvo::Ref children = zelvo::Ref::borrow(AsNode(self)->fChildren);
  return PyObject_GetItem(children.get(), index.get());
}

// --- CAnnotatedAssignNode: ':' annotation ['=' value] ---------------------------------------

PyObject* CAnnotatedAssignNode_GetTypeHintNode(CAnnotatedAssignNode* self) {
  PyObject* child = DirectChild(AsNode(self), 1);
  return child ? Py_NewRef(child) : nullptr;
}

PyObject* CAnnotatedAssignNode_GetPostEqualsTestExpr(CAnnotatedAssignNode* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  if (n < 4) Py_RETURN_NONE;
  return Py_NewRef(PyList_GET_ITEM(AsNode(self)->fChildren, 3));
}

}  // namespace pysource::nodelore
