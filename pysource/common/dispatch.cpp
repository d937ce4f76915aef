#include "dispatch.h"

namespace zelvo {

bool OverrideResultOfType(PyObject* result, PyTypeObject* type) {
  if (result == Py_None || PyObject_TypeCheck(result, type)) return true;
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(result)->tp_name, type->tp_name);
  return false;
}

}  // namespace zelvo
