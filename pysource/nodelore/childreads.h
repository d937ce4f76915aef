// Child reads shared by the statement, expression, trailer, atom and
// type-parameter accessors.
//
// An accessor reads a child one of two ways: through the node's table
// (GetChild, GetChildText, GetChildCount: None or 0 for what is absent) or
// straight from the child list, as Python indexing reads a list (IndexError
// past the end, TypeError for a node without one). The helpers below are the
// second way, with the interpreter's own messages.
#pragma once

#include "nodelore_impl.h"

namespace pysource::nodelore::reads {

template <class T>
inline CNode* N(T* p) {
  return reinterpret_cast<CNode*>(p);
}
template <class T>
inline PyObject* O(T* p) {
  return reinterpret_cast<PyObject*>(p);
}

inline PyObject* CannotConvert(PyObject* o, PyTypeObject* to) {
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name, to->tp_name);
  return nullptr;
}

inline PyObject* NoAttribute(PyObject* o, const char* name) {
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", Py_TYPE(o)->tp_name, name);
  return nullptr;
}

// The child list (borrowed), or null with the TypeError of subscripting it.
inline PyObject* Children(CNode* self) {
  PyObject* c = self->fChildren;
  if (c == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return nullptr;
  }
  if (!PyList_Check(c)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return nullptr;
  }
  return c;
}

// len(fChildren), or -1 with the TypeError of measuring None.
inline Py_ssize_t Len(CNode* self) {
  PyObject* c = self->fChildren;
  if (c == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return -1;
  }
  if (!PyList_Check(c)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return -1;
  }
  return PyList_GET_SIZE(c);
}

// fChildren[i] (borrowed), Python list indexing.
inline PyObject* At(CNode* self, Py_ssize_t i) {
  PyObject* c = Children(self);
  if (!c) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(c);
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return PyList_GET_ITEM(c, i);
}

// A borrowed entry as a result of class `type`: None passes; anything else
// that is not an instance fails "Cannot convert ...". A new reference or null.
inline PyObject* As(PyObject* borrowed, PyTypeObject* type) {
  if (!borrowed) return nullptr;
  if (borrowed != Py_None && !PyObject_TypeCheck(borrowed, type)) return CannotConvert(borrowed, type);
  return Py_NewRef(borrowed);
}
inline PyObject* AsNode(PyObject* borrowed) { return As(borrowed, gNodeloreClasses.CNodeType); }

// fChildren[i] as a node result (a new reference or null).
inline PyObject* NodeAt(CNode* self, Py_ssize_t i) { return AsNode(At(self, i)); }

// An entry that must be a node (None included, which is not one): the node
// (borrowed), or null with "Cannot convert" or, for None, the AttributeError
// of reading `attr` from it.
inline CNode* NodeEntry(PyObject* o, const char* attr) {
  if (IsNode(o)) return reinterpret_cast<CNode*>(o);
  if (o == Py_None) return NoAttribute(o, attr), nullptr;
  return CannotConvert(o, gNodeloreClasses.CNodeType), nullptr;
}

// entry.fText (a new reference); AttributeError for None and for an object
// without one.
inline PyObject* TextOf(PyObject* entry) {
  if (IsNode(entry)) return Py_NewRef(reinterpret_cast<CNode*>(entry)->fText);
  if (entry == Py_None) return NoAttribute(entry, "fText");
  return PyObject_GetAttrString(entry, "fText");
}

// Whether `text` (any object) is the str `s`.
inline bool TextIs(PyObject* text, const char* s) {
  return text && PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, s) == 0;
}

// Whether entry.fText is `s`: 1, 0, or -2 with an exception set.
inline int EntryTextIs(PyObject* entry, const char* s) {
  PyObject* t = TextOf(entry);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}

// Whether the text of child i, read through the table, is `s`: 1, 0 or -2.
inline int ChildTextIs(CNode* self, Py_ssize_t i, const char* s) {
  PyObject* t = self->vtab->GetChildText(self, i, 0);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}

// The same through the inline _GetChildText.
inline int InlineChildTextIs(CNode* self, Py_ssize_t i, const char* s) {
  PyObject* t = CNode__GetChildText(self, i);
  if (!t) return -2;
  int r = TextIs(t, s);
  Py_DECREF(t);
  return r;
}

inline bool Is(PyObject* o, PyTypeObject* type) { return o && PyObject_TypeCheck(o, type); }

// An interned str made on first use (a static of its user).
struct Text {
  const char* text;
  PyObject* obj = nullptr;
  PyObject* Get() { return obj ? obj : (obj = PyUnicode_InternFromString(text)); }
};

}  // namespace pysource::nodelore::reads
