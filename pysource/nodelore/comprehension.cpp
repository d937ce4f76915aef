// Comprehension clauses and the list maker of the 2.7 grammar. (Name and
// keyword literals have no operations of their own: their class tells them
// apart.)
#include "accessors.h"

namespace pysource::nodelore {
namespace {

using access::AsNode;
using access::DirectChild;

Py_ssize_t DirectCount(CNode* self) {
  return PyList_Check(self->fChildren) ? PyList_GET_SIZE(self->fChildren) : 0;
}

bool IsCompFor(PyObject* o) { return PyObject_TypeCheck(o, gNodeloreClasses.CCompForNodeType); }

// The wrapped plain clause of an async wrapper (two children, the second a
// clause), or null.
CCompForNode* Wrapped(CCompForNode* self) {
  if (DirectCount(AsNode(self)) != 2) return nullptr;
  PyObject* inner = PyList_GET_ITEM(AsNode(self)->fChildren, 1);
  return IsCompFor(inner) ? reinterpret_cast<CCompForNode*>(inner) : nullptr;
}

// The wrapped clause's answer, within the interpreter's recursion limit (a
// clause may wrap itself only in a tree made by hand).
PyObject* Nested(CCompForNode* inner, PyObject* (*op)(CCompForNode*)) {
  if (Py_EnterRecursiveCall(" while reading a comprehension clause")) return nullptr;
  PyObject* r = op(inner);
  Py_LeaveRecursiveCall();
  return r;
}

// Child `plain` of a plain clause, child `plain + 1` after the async keyword,
// or what the wrapped clause answers.
PyObject* ClausePart(CCompForNode* self, Py_ssize_t plain, PyObject* (*inner_op)(CCompForNode*)) {
  int async = self->vtab->IsAsync(self, 0);
  if (async == -2) return nullptr;
  if (async) {
    if (CCompForNode* inner = Wrapped(self)) return Nested(inner, inner_op);
  }
  PyObject* child = DirectChild(AsNode(self), async ? plain + 1 : plain);
  return child ? Py_NewRef(child) : nullptr;
}

PyObject* InnerTarget(CCompForNode* n) { return n->vtab->GetTargetNode(n, 0); }
PyObject* InnerIn(CCompForNode* n) { return n->vtab->GetInNode(n, 0); }
PyObject* InnerIter(CCompForNode* n) { return n->vtab->GetCompIterNode(n, 0); }

}  // namespace

// --- CCompForNode -----------------------------------------------------------------------------

int CCompForNode_IsAsync(CCompForNode* self) {
  CNode* n = AsNode(self);
  PyObject* text = n->vtab->GetChildText(n, 0, 0);
  if (!text) return -2;
  int r = zelvo::StrIsAscii(text, "async");
  Py_DECREF(text);
  return r;
}

PyObject* CCompForNode_GetTargetNode(CCompForNode* self) { return ClausePart(self, 1, InnerTarget); }
PyObject* CCompForNode_GetInNode(CCompForNode* self) { return ClausePart(self, 3, InnerIn); }

PyObject* CCompForNode_GetCompIterNode(CCompForNode* self) {
  int async = self->vtab->IsAsync(self, 0);
  if (async == -2) return nullptr;
  Py_ssize_t pos = 4;
  if (async) {
    if (CCompForNode* inner = Wrapped(self)) return Nested(inner, InnerIter);
    pos = 5;
  }
  if (!PyList_Check(AsNode(self)->fChildren) || DirectCount(AsNode(self)) != pos + 1) Py_RETURN_NONE;
  return Py_NewRef(PyList_GET_ITEM(AsNode(self)->fChildren, pos));
}

// --- CListmakerNode ---------------------------------------------------------------------------

Py_ssize_t CListmakerNode_GetSubExprCount(CListmakerNode* self) {
  CNode* n = reinterpret_cast<CNode*>(self);
  PyObject* second = DirectChild(n, 1);
  if (!second) return -2;
  if (IsCompFor(second)) return 0;
  Py_ssize_t count = n->vtab->GetChildCount(n, 0);
  if (count == -2) return -2;
  Py_ssize_t k = count - 1;
  Py_ssize_t half = k >= 0 ? k / 2 : -((-k + 1) / 2);  // floor division
  return half + 1;
}

PyObject* CListmakerNode_GetSubExpr(CListmakerNode* self, PyObject* i) {
  CNode* n = reinterpret_cast<CNode*>(self);
  PyObject* second = DirectChild(n, 1);
  if (!second) return nullptr;
  if (IsCompFor(second)) Py_RETURN_NONE;
  zelvo::Ref two = zelvo::Ref::steal(PyLong_FromLong(2));
  zelvo::Ref product = zelvo::Ref::steal(two ? PyNumber_Multiply(i, two.get()) : nullptr);
  if (!product) return nullptr;
  if (!PyLong_Check(product.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object cannot be interpreted as an integer",
                 Py_TYPE(product.get())->tp_name);
    return nullptr;
  }
  // A position past what an index can hold is past the children too; one
  // below it is as far before them as an index can say.
  int overflow = 0;
  long long wide = PyLong_AsLongLongAndOverflow(product.get(), &overflow);
  if (wide == -1 && PyErr_Occurred()) return nullptr;
  if (overflow > 0 || wide > PY_SSIZE_T_MAX) Py_RETURN_NONE;
  const Py_ssize_t index = overflow < 0 || wide < PY_SSIZE_T_MIN ? PY_SSIZE_T_MIN : static_cast<Py_ssize_t>(wide);
  PyObject* child = n->vtab->GetChild(n, index, 0);
  if (!child || child == Py_None) return child;
  if (!PyObject_TypeCheck(child, gNodeloreClasses.CExpressionType)) {
    zelvo::CannotConvert(child, "pysource.nodelore.CExpression");
    Py_DECREF(child);
    return nullptr;
  }
  return child;
}

}  // namespace pysource::nodelore
