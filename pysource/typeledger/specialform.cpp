// CSpecialFormDetails: the class details of a typing special form, with the
// literal values of a Literal form. Bool values are kept apart from the
// others: True and 1 are distinct literals that compare equal and hash alike.
#include "recordsupport.h"

namespace pysource::typeledger {

namespace {

inline CSpecialFormDetails* AsForm(PyObject* o) { return reinterpret_cast<CSpecialFormDetails*>(o); }

// A frozenset of the values, or None for none (a new reference).
Ref FrozenOrNone(PyObject* values) {
  // The argument must be a list, as PyList_GET_SIZE checks nothing. Readers of the fields test for
  // a set first, so None acts as an empty one.
  if (PyList_GET_SIZE(values) == 0) return Ref::none();
  return Ref::steal(PyFrozenSet_New(values));
}

// Whether the two value sets (frozensets or None) share a member.
int Meet(PyObject* a, PyObject* b) {
  // A form without values holds None, which meets nothing; the test also keeps & from raising a
  // TypeError on it.
  if (!PyAnySet_Check(a) || !PyAnySet_Check(b)) return 0;
  Ref common = Ref::steal(PyNumber_And(a, b));
  if (!common) return -1;
  Py_ssize_t n = PyObject_Size(common.get());
  // {1, 2} and {2, 3} have {2} in common, so n is 1 and the result 1; disjoint sets give 0.
  return n < 0 ? -1 : n > 0;
}

// Gives 1, 0, or -1 with an exception, as for a value that cannot be hashed. With None in place of
// the set the answer is 0 before the value is hashed.
int ContainsIn(PyObject* values, PyObject* value) {
  if (!PyAnySet_Check(values)) return 0;
  // Hashing and comparing the value can run Python code that replaces the field, so the set is
  // held meanwhile.
  Ref held = Ref::borrow(values);
  return PySet_Contains(held.get(), value);
}

zelvo::CachedName kLiteral{"Literal"};

}  // namespace

int CSpecialFormDetails_Init(CSpecialFormDetails* self, si::CScope* defined_scope,
                             si::CSingleResolvedInfo* primary_single, PyObject* parent_details,
                             _CDetailsStoreImpl* details_store) {
  if (CClassDetails_Init(reinterpret_cast<CClassDetails*>(self), defined_scope, primary_single, parent_details,
                         details_store) < 0)
    return -1;
  // LeafName is called through the scope's own vtab, which None does not have.
  if (zelvo::Obj(defined_scope) == Py_None) {
    zelvo::NoAttribute(Py_None, "LeafName");
    return -1;
  }
  Ref leaf = StrOrNone(Ref::steal(defined_scope->vtab->LeafName(defined_scope, 0, 0)));
  if (!leaf) return -1;
  zelvo::SetRef(self->fSpecialFormName, leaf.get());
  // None in both value fields makes the lookups below answer 0 until literal values are set.
  zelvo::SetRef(self->fBoolLiteralValues, Py_None);
  zelvo::SetRef(self->fNonBoolLiteralValues, Py_None);
  zelvo::SetRef(self->fTypeOfDetailsList, Py_None);
  zelvo::SetRef(self->fSubscriptDetailList, Py_None);
  return 0;
}

PyObject* CSpecialFormDetails__SetLiteralValuesAndTypes(CSpecialFormDetails* self, PyObject* value_list,
                                                        PyObject* typeof_details_list) {
  if (zelvo::AssertionsEnabled()) {
    // A finalised record counts as a mismatch and gets the AssertionError; a comparison that
    // raised (-1) keeps its own exception.
    int literal = self->fFinalized ? 0 : PyObject_RichCompareBool(self->fSpecialFormName, kLiteral.Get(), Py_EQ);
    if (literal <= 0) {
      if (literal == 0) PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
  }
  if (value_list == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return nullptr;
  }
  if (!PyList_Check(value_list)) return Expected("list", value_list);
  // The loop runs over a private copy, so a later change to the caller's list cannot shift the
  // indexes.
  Ref values = Ref::steal(PyList_GetSlice(value_list, 0, PyList_GET_SIZE(value_list)));
  Ref bools = Ref::steal(PyList_New(0));
  Ref others = Ref::steal(PyList_New(0));
  if (!values || !bools || !others) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.get()); ++i) {
    PyObject* value = PyList_GET_ITEM(values.get(), i);
    // [True, 1, 2, 1] is split into [True] and [1, 2, 1], stored as {True} and {1, 2}. One shared
    // set would merge True with 1.
    if (PyList_Append(PyBool_Check(value) ? bools.get() : others.get(), value) < 0) return nullptr;
  }
  // Both sets are built before either is stored: a value that cannot be
  // hashed leaves the record as it was.
  Ref bool_set = FrozenOrNone(bools.get());
  if (!bool_set) return nullptr;
  Ref other_set = FrozenOrNone(others.get());
  if (!other_set) return nullptr;
  zelvo::SetRef(self->fBoolLiteralValues, bool_set.get());
  zelvo::SetRef(self->fNonBoolLiteralValues, other_set.get());
  zelvo::SetRef(self->fTypeOfDetailsList, typeof_details_list);
  Py_RETURN_NONE;
}

int CSpecialFormDetails_ContainsLiteralValue(CSpecialFormDetails* self, PyObject* value) {
  int r = ContainsIn(PyBool_Check(value) ? self->fBoolLiteralValues : self->fNonBoolLiteralValues, value);
  // Failure is -2 here, not the -1 of the set call, with the exception left set.
  return r < 0 ? -2 : r;
}

// Answers 1 for a single shared value, not for full containment: Literal[1, 2] against Literal[2,
// 3] gives 1. Bools are compared with bools and the rest with the rest, so True does not meet 1.
int CSpecialFormDetails_ContainsLiteralValueFromTypeOfValue(CSpecialFormDetails* self, CTypeLedger* typeof_value) {
  PyObject* other_obj = zelvo::Obj(typeof_value);
  if (!PyObject_TypeCheck(other_obj, gTypeledgerClasses.CSpecialFormDetailsType)) return 0;
  Ref held = Ref::borrow(other_obj);
  CSpecialFormDetails* other = AsForm(other_obj);
  int literal = PyObject_RichCompareBool(other->fSpecialFormName, kLiteral.Get(), Py_EQ);
  if (literal <= 0) return literal < 0 ? -2 : 0;
  // Both sides are held because comparing members can run Python code.
  Ref mine_bool = Ref::borrow(self->fBoolLiteralValues), theirs_bool = Ref::borrow(other->fBoolLiteralValues);
  int r = Meet(mine_bool.get(), theirs_bool.get());
  if (r != 0) return r < 0 ? -2 : 1;
  Ref mine = Ref::borrow(self->fNonBoolLiteralValues), theirs = Ref::borrow(other->fNonBoolLiteralValues);
  r = Meet(mine.get(), theirs.get());
  return r < 0 ? -2 : r;
}

// Builds a new list with the bools first; within each group the order is that of the set, not of
// the source.
PyObject* CSpecialFormDetails_GetAllLiteralValues(CSpecialFormDetails* self) {
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (PyObject* values : {self->fBoolLiteralValues, self->fNonBoolLiteralValues}) {
    if (!PyAnySet_Check(values)) continue;
    Ref it = Ref::steal(PyObject_GetIter(values));
    if (!it) return nullptr;
    while (Ref value = Ref::steal(PyIter_Next(it.get())))
      if (PyList_Append(out.get(), value.get()) < 0) return nullptr;
    // PyIter_Next gives null both at the end and on failure; the pending exception tells them
    // apart.
    if (PyErr_Occurred()) return nullptr;
  }
  return out.release();
}

}  // namespace pysource::typeledger
