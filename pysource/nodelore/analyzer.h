// What the analyzer's two units (analyzer.cpp, embedded.cpp) share: the
// fields it calls through, checked, and the outside names it looks up when
// it matches or reports an exception.
#pragma once

#include "leafhelpers.h"
#include "nodelore_impl.h"

namespace pysource::nodelore::analyzer {

inline PyObject* Obj(const void* p) { return reinterpret_cast<PyObject*>(const_cast<void*>(p)); }

// The attribute error of an operation used on a field that holds something
// else (None before the constructor has run).
inline void NoAttribute(PyObject* o, const char* name) {
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", Py_TYPE(o)->tp_name, name);
}

inline void CannotConvert(PyObject* o, PyTypeObject* to) {
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name, to->tp_name);
}

// The field as the class an operation needs, or null with the error of using
// `op` on it.
template <class T>
T* FieldAs(PyObject* field, PyTypeObject* type, const char* op) {
  if (field != Py_None && PyObject_TypeCheck(field, type)) return reinterpret_cast<T*>(field);
  if (field == Py_None)
    NoAttribute(field, op);
  else
    CannotConvert(field, type);
  return nullptr;
}

inline CPGenParserImpl* Driver(CPGenAnalyzerImpl* self, const char* op) {
  return FieldAs<CPGenParserImpl>(self->_fLogicalParser, gNodeloreClasses.CPGenParserImplType, op);
}

inline bool IsLogicalLine(PyObject* o) {
  return PyObject_TypeCheck(o, ::pysource::logicalline::gLogicallineClasses.CLogicalLineType);
}

// The grammar engine's ParseError as the engine module holds it now (a new
// reference), or null with an exception set.
PyObject* CurrentParseError();

// Whether `exc` is the engine's ParseError: 1, 0, or -1 with an exception set.
int IsParseError(PyObject* exc);

}  // namespace pysource::nodelore::analyzer
