#include "dispatch.h"

#include "args.h"

namespace zelvo {

bool OverrideResultAsSsize(PyObject* result, Py_ssize_t* out) { return ToSsize(result, out); }

bool OverrideResultAsInt(PyObject* result, int* out) { return ToInt(result, out); }

bool OverrideResultAsFlag(PyObject* result, int* out) { return ToFlag(result, out); }

bool OverrideResultOfType(PyObject* result, PyTypeObject* type) {
  if (result == Py_None || PyObject_TypeCheck(result, type)) return true;
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(result)->tp_name, type->tp_name);
  return false;
}

}  // namespace zelvo
