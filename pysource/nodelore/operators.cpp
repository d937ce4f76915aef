// Operator chains (T op T op ... T, and `not` T) and starred expressions.
//
// A chain has its terms at even positions and its operators at odd ones; an
// operator is a token, or for "not in" and "is not" a comp_op node of two
// tokens. A `not` node has two children: the keyword and the operand.
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

namespace {

// 2 * i + add, saturated (a position far outside any child list stays so).
Py_ssize_t Position(Py_ssize_t i, Py_ssize_t add) {
  if (i > (PY_SSIZE_T_MAX - add) / 2) return PY_SSIZE_T_MAX;
  if (i < PY_SSIZE_T_MIN / 2 + 1) return PY_SSIZE_T_MIN;
  return 2 * i + add;
}

CNode* Self(COperatorExpression* p) { return AsNode(p); }

zelvo::CachedName kBlank{" "}, kNotIn{"not in"}, kIsNot{"is not"};

}  // namespace

// --- COperatorExpression --------------------------------------------------------------------

Py_ssize_t COperatorExpression_GetTermCount(COperatorExpression* self) {
  PyObject* c = Self(self)->fChildren;
  if (c == Py_None || !PyList_Check(c)) return 0;
  Py_ssize_t n = PyList_GET_SIZE(c);
  if (n < 2) return 0;
  if (n == 2) return 1;
  return n / 2 + 1;
}

PyObject* COperatorExpression_GetOperatorStr(COperatorExpression* self, Py_ssize_t operator_i) {
  Py_ssize_t count = self->vtab->GetTermCount(self, 0);
  if (count == -2) return nullptr;
  Py_ssize_t pos;
  if (count == 1) {
    if (operator_i != 0) Py_RETURN_NONE;
    pos = 0;
  } else {
    pos = Position(operator_i, 1);
  }
  if (pos < 0) Py_RETURN_NONE;
  Py_ssize_t n = ChildListLen(Self(self));
  if (n < 0) return nullptr;
  if (pos >= n) Py_RETURN_NONE;
  PyObject* child = PyList_GET_ITEM(Self(self)->fChildren, pos);
  if (child == Py_None) Py_RETURN_NONE;
  CNode* op = NodeEntry(child);
  if (!op) return nullptr;
  if (op->fText != Py_None) return Py_NewRef(op->fText);
  // A two-word comparison operator: its two tokens joined by a blank.
  zelvo::Ref hold = zelvo::Ref::borrow(child);
  Py_ssize_t parts = ChildListLen(op);
  if (parts < 0) return nullptr;
  if (parts != 2) Py_RETURN_NONE;
  zelvo::Ref first = zelvo::Ref::steal(op->vtab->GetChildText(op, 0, 0));
  if (!first) return nullptr;
  zelvo::Ref second = zelvo::Ref::steal(op->vtab->GetChildText(op, 1, 0));
  if (!second) return nullptr;
  if (first.get() == Py_None || second.get() == Py_None) Py_RETURN_NONE;
  // The grammar's two, made once; any other pair is joined here.
  if (TextIs(first.get(), "not") && TextIs(second.get(), "in")) return Py_XNewRef(kNotIn.Get());
  if (TextIs(first.get(), "is") && TextIs(second.get(), "not")) return Py_XNewRef(kIsNot.Get());
  PyObject* blank = kBlank.Get();
  zelvo::Ref head = zelvo::Ref::steal(blank ? PyUnicode_Concat(first.get(), blank) : nullptr);
  return head ? PyUnicode_Concat(head.get(), second.get()) : nullptr;
}

PyObject* COperatorExpression_GetTerm(COperatorExpression* self, Py_ssize_t term_index) {
  Py_ssize_t count = self->vtab->GetTermCount(self, 0);
  if (count == -2) return nullptr;
  CNode* n = Self(self);
  if (count == 1) return n->vtab->GetChild(n, 1, 0);
  return n->vtab->GetChild(n, Position(term_index, 0), 0);
}

// --- CStarExpression ------------------------------------------------------------------------

PyObject* CStarExpression_GetStarredExpression(CStarExpression* self) {
  return Result(DirectChild(AsNode(self), 1), gNodeloreClasses.CExpressionType);
}

}  // namespace pysource::nodelore
