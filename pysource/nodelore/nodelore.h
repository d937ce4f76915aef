// Interface of pysource.nodelore for the modules that bind it: the node
// classes (their instance layout and tables of native operations come from the
// generated nodelore_classes.h), the published native functions, and the
// inline primitives every module that hands node trees back compiles in.
//
// A module that includes this header binds the node classes and the
// published functions with a binds("pysource.nodelore", ...) line of its
// declaration, and places the Python form of FinishedWithNode in its own
// namespace with AddNodeloreForms() or InstallNodeloreForms() of the generated
// nodelore_forms.h.
#pragma once

#include <Python.h>

#include <cstdint>

// The headers whose inline primitives the node module's forms build on.
#include "locationcache.h"
#include "nodelore_classes.h"
#include "quickbits.h"
#include "ref.h"
#include "runtime.h"
#include "strutils.h"
#include "symbolinfo.h"

namespace pysource::nodelore {

inline constexpr const char kModuleName[] = "pysource.nodelore";

// --- published native functions -------------------------------------------------------------
// Declared in nodelore.decl; their types and the record gNodelore come from
// the generated nodelore_classes.h:
//   __FinishedWithNode(node, depth): hands `node` and its subtree back to the
//     free lists of their class infos; `depth` is the depth of `node` (0 at
//     the top). None, or null with an exception set.
//   IsTupleLiteralNode(node, skip_dispatch): whether `node` is a tuple literal
//     (the dispatch flag is passed as 0); -2 with an exception set.

// --- inline primitives ----------------------------------------------------------------------

// Whether `o` is an instance of `type`, as PyObject_TypeCheck answers, asked
// of nearly every child an accessor or walker reads. A class's place in the
// lookup order of a class that inherits from it alone is fixed, counted from
// the end: that place is tried first, the whole order only when it fails
// (walked here as PyType_IsSubtype walks it). A class that is no base type
// has no instances but its own.
inline bool IsInstanceOf(PyObject* o, PyTypeObject* type) {
  PyTypeObject* t = Py_TYPE(o);
  if (t == type) return true;
  if (!(type->tp_flags & Py_TPFLAGS_BASETYPE)) return false;
  PyObject* mro = t->tp_mro;
  PyObject* type_mro = type->tp_mro;
  if (!mro || !type_mro) return PyType_IsSubtype(t, type);
  Py_ssize_t n = PyTuple_GET_SIZE(mro), k = PyTuple_GET_SIZE(type_mro);
  if (n >= k && PyTuple_GET_ITEM(mro, n - k) == reinterpret_cast<PyObject*>(type)) return true;
  for (Py_ssize_t i = 0; i < n; ++i)
    if (PyTuple_GET_ITEM(mro, i) == reinterpret_cast<PyObject*>(type)) return true;
  return false;
}

inline bool IsNode(PyObject* o) { return gNodeloreClasses.CNodeType && IsInstanceOf(o, gNodeloreClasses.CNodeType); }

// Hands a node tree back (the root at depth 0). None, or null with an
// exception set.
inline PyObject* FinishedWithNode(CNode* node) {
  zelvo::Ref r = zelvo::Ref::steal(gNodelore.FinishedWithNode(node, 0));
  if (!r) return nullptr;
  return Py_NewRef(Py_None);
}

// The number of children, 0 for a leaf, without looking for overrides. -2
// with an exception set (a child list that is not a list has no length).
inline Py_ssize_t CNode__GetChildCount(CNode* self) {
  PyObject* c = self->fChildren;
  if (!c || c == Py_None) return 0;
  if (PyList_CheckExact(c)) return PyList_GET_SIZE(c);
  Py_ssize_t n = PyObject_Length(c);
  return n < 0 ? -2 : n;
}

// The text of child `child_i` (a new reference: a str or None), Python list
// indexing, without looking for overrides: None past the end or, for a leaf,
// for an index from 0 up; IndexError before the start; TypeError for a
// negative index of a leaf (None is not subscriptable).
inline PyObject* CNode__GetChildText(CNode* self, Py_ssize_t child_i) {
  PyObject* c = self->fChildren;
  if (!c || c == Py_None) {
    if (child_i >= 0) return Py_NewRef(Py_None);
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return nullptr;
  }
  if (!PyList_Check(c)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return nullptr;
  }
  Py_ssize_t n = PyList_GET_SIZE(c);
  if (child_i >= n) return Py_NewRef(Py_None);
  if (child_i < -n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  PyObject* child = PyList_GET_ITEM(c, child_i < 0 ? n + child_i : child_i);
  if (!IsNode(child)) return PyObject_GetAttrString(child, "fText");
  PyObject* t = reinterpret_cast<CNode*>(child)->fText;
  return Py_NewRef(t ? t : Py_None);
}

}  // namespace pysource::nodelore
