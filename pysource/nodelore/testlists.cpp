// Return and yield values, and the comma lists of expressions (tuple displays
// without brackets, target lists, the contents of displays and the element and
// clause of a comprehension).
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

namespace {

// Child 1 of a yield expression (borrowed), which must be a node or None;
// null with *none set when the node has fewer than two children.
PyObject* YieldOperand(CYieldExpr* self, bool* none) {
  *none = false;
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  // PyList_GET_ITEM checks no bounds, so the length has to be ruled on before child 1 is read.
  if (n < 2) {
    *none = true;
    return nullptr;
  }
  PyObject* child = PyList_GET_ITEM(AsNode(self)->fChildren, 1);
  // *none is still false here, which is how both callers tell this failure from a missing operand.
  if (child != Py_None && !IsNode(child)) return zelvo::CannotConvert(child, gNodeloreClasses.CNodeType);
  return child;
}

// A borrowed view of the same object, or null without an exception when it is of another type.
CYieldArg* AsYieldArg(PyObject* o) {
  return Is(o, gNodeloreClasses.CYieldArgType) ? reinterpret_cast<CYieldArg*>(o) : nullptr;
}

zelvo::CachedName kComma{","};

}  // namespace

// --- CReturnStmt, CYieldExpr, CYieldArg ---------------------------------------------------------

PyObject* CReturnStmt_GetValue(CReturnStmt* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  // A bare return has only its keyword as a child, so its value is None.
  if (n < 2) Py_RETURN_NONE;
  return Py_NewRef(PyList_GET_ITEM(AsNode(self)->fChildren, 1));
}

// A CYieldArg operand is unwrapped by its own GetValue; an operand of another type, None included,
// is itself the value.
PyObject* CYieldExpr_GetValue(CYieldExpr* self) {
  bool none;
  PyObject* child = YieldOperand(self, &none);
  if (!child) return none ? Py_NewRef(Py_None) : nullptr;
  if (CYieldArg* arg = AsYieldArg(child)) {
    // The child is only borrowed from the list, so a reference is held while the call runs.
    zelvo::Ref hold = zelvo::Ref::borrow(child);
    return arg->vtab->GetValue(arg, 0);
  }
  return Py_NewRef(child);
}

// Gives 1 or 0, or -2 with an exception set. Only a CYieldArg operand can make it 1.
int CYieldExpr_IsYieldFrom(CYieldExpr* self) {
  bool none;
  PyObject* child = YieldOperand(self, &none);
  if (!child) return none ? 0 : -2;
  if (CYieldArg* arg = AsYieldArg(child)) {
    zelvo::Ref hold = zelvo::Ref::borrow(child);
    return arg->vtab->IsYieldFrom(arg, 0);
  }
  return 0;
}

PyObject* CYieldArg_GetValue(CYieldArg* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  // With two or more children the value follows a leading child, as in "from x"; a lone child is
  // the value itself.
  PyObject* child = DirectChild(AsNode(self), n >= 2 ? 1 : 0);
  return child ? Py_NewRef(child) : nullptr;
}

int CYieldArg_IsYieldFrom(CYieldArg* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return -2;
  if (n < 2) return 0;
  PyObject* first = PyList_GET_ITEM(AsNode(self)->fChildren, 0);
  if (!IsNode(first)) return zelvo::CannotConvert(first, gNodeloreClasses.CNodeType), -2;
  // Both the keyword type and the text must match, so another kind of node reading "from" does not
  // count.
  return Is(first, gNodeloreClasses.CKeywordLiteralType) && TextIs(reinterpret_cast<CNode*>(first)->fText, "from");
}

// --- CTestListStarExpr ----------------------------------------------------------------------------

int CTestListStarExpr_IsGenExpr(CTestListStarExpr* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return -2;
  // A comprehension is told by its clause standing second, right after the element.
  return n >= 2 && Is(PyList_GET_ITEM(AsNode(self)->fChildren, 1), gNodeloreClasses.CCompForNodeType);
}

Py_ssize_t CTestListStarExpr_GetSubExprCount(CTestListStarExpr* self) {
  int gen = self->vtab->IsGenExpr(self, 0);
  // Without this exit the element and clause of a comprehension, two children, would count as one
  // expression.
  if (gen != 0) return gen == -2 ? -2 : 0;
  Py_ssize_t n = AsNode(self)->vtab->GetChildCount(AsNode(self), 0);
  if (n == -2) return -2;
  // Expressions and commas alternate, so "a, b" (3 children) and "a, b," (4) both give 2.
  Py_ssize_t k = n + 1;
  return k >= 0 ? k / 2 : -((-k + 1) / 2);  // floor division
}

// Expression i sits at child 2 * i, with the commas at the odd places. A comprehension gives None
// for every index.
PyObject* CTestListStarExpr_GetSubExpr(CTestListStarExpr* self, Py_ssize_t i) {
  int gen = self->vtab->IsGenExpr(self, 0);
  if (gen == -2) return nullptr;
  if (gen) Py_RETURN_NONE;
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return nullptr;
  // k = 2 * i, kept in range: an index that large is past either end.
  if (i > PY_SSIZE_T_MAX / 2 || 2 * i >= n) {
    PyErr_SetString(PyExc_ValueError, "Not enough expressions in list");
    return nullptr;
  }
  // Too low an index raises IndexError, whereas one past the end raises ValueError.
  if (i < PY_SSIZE_T_MIN / 2 || 2 * i + n < 0) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  Py_ssize_t k = 2 * i;
  // A negative index counts back over children, commas included: with 4 children, i = -1 gives k =
  // -2 and so child 2.
  PyObject* child = PyList_GET_ITEM(AsNode(self)->fChildren, k < 0 ? k + n : k);
  if (Is(child, gNodeloreClasses.CExpressionType)) return Py_NewRef(child);
  zelvo::Ref hold = zelvo::Ref::borrow(child);
  zelvo::Ref node_repr = zelvo::Ref::steal(PyObject_Repr(Obj(self)));
  if (!node_repr) return nullptr;
  zelvo::Ref children_repr = zelvo::Ref::steal(PyObject_Repr(AsNode(self)->fChildren));
  if (!children_repr) return nullptr;
  // The message reports the child position before wrapping, not the caller's index: i = 1 is shown
  // as 2.
  zelvo::Ref k_obj = zelvo::Ref::steal(PyLong_FromSsize_t(k));
  zelvo::Ref format = zelvo::Ref::steal(PyUnicode_FromString("Elenment {} of {} needs to be a CExpression; fChildren = {}"));
  if (!k_obj || !format) return nullptr;
  zelvo::Ref message = zelvo::Ref::steal(
      PyObject_CallMethod(format.get(), "format", "OOO", k_obj.get(), node_repr.get(), children_repr.get()));
  if (!message) return nullptr;
  PyErr_SetObject(PyExc_ValueError, message.get());
  return nullptr;
}

int CTestListStarExpr_IsTuple(CTestListStarExpr* self) {
  int gen = self->vtab->IsGenExpr(self, 0);
  // A comprehension is never a tuple, and this is settled before any comma is looked for.
  if (gen != 0) return gen == -2 ? -2 : 0;
  PyObject* comma = kComma.Get();
  if (!comma) return -2;
  return AsNode(self)->vtab->_DoesChildTextMatch(AsNode(self), comma, 0);
}

}  // namespace pysource::nodelore
