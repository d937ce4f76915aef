// The Python-level imports of a module body: each imported module bound as
// an attribute of the importing module under its last name, as
// "from pysource import quirkrules" or "import typing" binds it.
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

}  // namespace zelvo
