// What an operation whose body is not written yet does: it raises
// NotImplementedError naming itself ("CSuggestForge.Build") and returns its
// error value, so that every caller, native or Python, sees a clean failure.
#pragma once

#include <Python.h>

namespace zelvo {

// Null with NotImplementedError "<name>" (an object result).
inline PyObject* Pending(const char* name) {
  PyErr_SetString(PyExc_NotImplementedError, name);
  return nullptr;
}

// The error value `error` with NotImplementedError "<name>" (a flag, int or
// size result).
template <class T>
T Pending(const char* name, T error) {
  PyErr_SetString(PyExc_NotImplementedError, name);
  return error;
}

}  // namespace zelvo
