// The golden module's interface header: its classes and the inline primitives
// that an importer compiles in (the generated golden_forms.h calls them). Just
// enough for the checked-in generated files to compile as a real module's do.
#pragma once

#include "golden_classes.h"

namespace golden {

inline Py_ssize_t Scale(const char* data, Py_ssize_t stop, unsigned char by) {
  (void)data;
  return stop * by;
}

inline int CShape_Sides(CShape* self) { return self->fSides; }

inline PyObject* CSquare_Corner(CSquare* self, Py_ssize_t i) {
  if (!PyTuple_Check(self->fCorners) || i >= PyTuple_GET_SIZE(self->fCorners)) {
    PyErr_SetString(PyExc_IndexError, "no such corner");
    return nullptr;
  }
  return Py_NewRef(PyTuple_GET_ITEM(self->fCorners, i));
}

}  // namespace golden
