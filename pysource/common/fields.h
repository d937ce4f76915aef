// Setting an object field of a native class from a constructor argument
// that must be None or an instance of one class.
#pragma once

#include <Python.h>

#include "helpers.h"

namespace zelvo {

// `value` into `*field` when it is None or an instance of `type`: 0;
// otherwise -1 with TypeError "Cannot convert ..." and the field as it was.
inline int SetChecked(PyObject** field, PyObject* value, PyTypeObject* type) {
  if (value != Py_None && !PyObject_TypeCheck(value, type)) {
    CannotConvert(value, type);
    return -1;
  }
  Py_INCREF(value);
  Py_SETREF(*field, value);
  return 0;
}

}  // namespace zelvo
