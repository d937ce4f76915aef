#include "helpers.h"

#include "ref.h"

namespace zelvo {

PyObject* ModuleGlobal(CachedName& module, CachedName& name) {
  PyObject* key = name.Get();
  PyObject* mkey = module.Get();
  if (!key || !mkey) return nullptr;
  Ref m = Ref::steal(PyImport_GetModule(mkey));
  if (!m) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name.text);
    return nullptr;
  }
  PyObject* value = PyObject_GetAttr(m.get(), key);
  if (!value && PyErr_ExceptionMatches(PyExc_AttributeError)) {
    PyErr_Clear();
    PyErr_Format(PyExc_NameError, "name '%s' is not defined", name.text);
  }
  return value;
}

PyObject* ImportAttr(const char* module, const char* name) {
  Ref m = Ref::steal(PyImport_ImportModule(module));
  return m ? PyObject_GetAttrString(m.get(), name) : nullptr;
}

int PrintLine(PyObject* text) {
  static CachedName print_name{"print"};
  PyObject* key = print_name.Get();
  if (!key) return -1;
  PyObject* builtins = PyEval_GetBuiltins();  // borrowed
  PyObject* print = builtins ? PyDict_GetItemWithError(builtins, key) : nullptr;
  if (!print) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_NameError, "name 'print' is not defined");
    return -1;
  }
  Ref hold = Ref::borrow(print);
  Ref r = Ref::steal(PyObject_CallOneArg(print, text));
  return r ? 0 : -1;
}

int PrintLine(const char* text) {
  Ref s = Ref::steal(PyUnicode_FromString(text));
  return s ? PrintLine(s.get()) : -1;
}

}  // namespace zelvo
