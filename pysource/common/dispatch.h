// The dispatch convention: a native call of an operation on an instance of a
// Python subclass that overrides the method calls the override.
//
// Native forms of such operations take a trailing `skip_dispatch` flag; the
// Python-visible method passes it set, so the class's own code runs. Callers
// pass 0. The check costs one pointer comparison when the object's type is the
// native class itself, and one method-cache look-up per call otherwise.
//
//   Ref override;
//   if (FindOverride(self, native_type, name, skip_dispatch, &override) < 0) return error;
//   if (override) { ... call it, convert its result with args.h's ToSsize/ToInt/ToFlag
//                   or check it with OverrideResultOfType ... }
#pragma once

#include <Python.h>

#include "ref.h"

namespace zelvo {

// An interned method name, made once per call site.
#define ZELVO_INTERNED(text)                                     \
  ([]() -> PyObject* {                                           \
    static PyObject* interned = PyUnicode_InternFromString(text); \
    return interned;                                             \
  }())

// Sets *out to a new reference to the bound override of method `name` when
// `self` is of a subclass that defines its own `name`, to null when the
// native operation applies. Returns -1 with an exception set on failure.
inline int FindOverride(PyObject* self, PyTypeObject* native_type, PyObject* name, int skip_dispatch,
                        Ref* out) {
  out->reset();
  PyTypeObject* type = Py_TYPE(self);
  if (skip_dispatch || type == native_type) return 0;
  if (!name) return -1;
  PyObject* found = _PyType_Lookup(type, name);         // borrowed
  PyObject* own = _PyType_Lookup(native_type, name);    // borrowed
  if (!found || found == own) return 0;
  PyObject* bound = PyObject_GetAttr(self, name);
  if (!bound) return -1;
  *out = Ref::steal(bound);
  return 0;
}

// An override's result for an operation declared to return `type`: it must be
// None or an instance of it ("Cannot convert ..." TypeError otherwise).
// Results of plain value types convert with args.h's ToSsize, ToInt, ToFlag.
bool OverrideResultOfType(PyObject* result, PyTypeObject* type);

}  // namespace zelvo
