// What module bodies share: the Python-level imports (each imported module
// bound as an attribute of the importing module under its last name, as
// "from pysource import quirkrules" or "import typing" binds it), module
// attributes and marker objects.
#pragma once

#include <Python.h>

#include <cstring>
#include <initializer_list>

namespace zelvo {

// Imports `full_name` ("typing", "pysource.quirkrules", "zelvobase.destroyable")
// and binds it in `module` under its last name: 0, or -1 with the import's
// error (a module being initialised is found in sys.modules as it stands).
inline int ImportBound(PyObject* module, const char* full_name) {
  PyObject* m = PyImport_ImportModule(full_name);
  if (!m) return -1;
  const char* dot = std::strrchr(full_name, '.');
  int r = PyModule_AddObjectRef(module, dot ? dot + 1 : full_name, m);
  Py_DECREF(m);
  return r;
}

// Each of `names` in order; stops at the first failure.
inline int ImportBound(PyObject* module, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (ImportBound(module, name) < 0) return -1;
  return 0;
}

// Adds `value` to `module` as `name` (taking a new reference): 0, or -1 when
// `value` is null (its maker's error stands) or the add fails.
inline int AddModuleObject(PyObject* module, const char* name, PyObject* value) {
  return value ? PyModule_AddObjectRef(module, name, value) : -1;
}

// A fresh plain object (a new reference, or null with the error): a marker
// that callers compare by identity.
inline PyObject* NewMarker() { return PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type)); }

// `slot` (a module's native object) set to `value`, a new reference that it
// takes over: 0, or -1 when `value` is null (its maker's error stands).
inline int SetOwned(PyObject*& slot, PyObject* value) {
  if (!value) return -1;
  Py_XSETREF(slot, value);
  return 0;
}

}  // namespace zelvo
