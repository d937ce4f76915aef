/*
 * Lets native modules work with names and code that live in Python. A body compiled in as text or
 * marshalled code passes from the two RunModuleSource overloads to RunModuleCode, which runs it in
 * a fresh dict and copies its exports to the module. That dict is where CallSourceFunction later
 * looks functions up. Names are looked up at call time, so one rebound in Python takes effect at
 * the next call.
 */
#include "helpers.h"

#include <marshal.h>

#include <cstring>

#include "embeddedbody.h"
#include "ref.h"

namespace zelvo {

PyObject* ModuleGlobal(CachedName& module, CachedName& name) {
  PyObject* key = name.Get();
  PyObject* mkey = module.Get();
  if (!key || !mkey) return nullptr;
  // Reads sys.modules without importing. A null with no exception means the module is absent,
  // which is reported as the name being undefined; a real look-up error is passed on.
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

PyObject* RunModuleSource(PyObject* module, const char* source, const char* filename) {
  Ref code = Ref::steal(Py_CompileString(source, filename, Py_file_input));
  return code ? RunModuleCode(module, code.get()) : nullptr;
}

PyObject* RunModuleSource(PyObject* module, const CompiledBody& body, const char* filename) {
  long level = 0;
  if (PyObject* flags = PySys_GetObject("flags")) {  // borrowed
    Ref optimize = Ref::steal(PyObject_GetAttrString(flags, "optimize"));
    if (!optimize || (level = PyLong_AsLong(optimize.get())) == -1) PyErr_Clear();
  }
  // An unreadable flag ends up as level 0, and higher levels share the last entry: -OO gives 2 and
  // so code[2], and a value of 3 is also cut to 2.
  level = level < 0 ? 0 : level > 2 ? 2 : level;
  // Marshalled code suits only matching bytecode, and it carries the filename shown in tracebacks,
  // so both have to agree before it is used.
  if (body.magic == PyImport_GetMagicNumber() && strcmp(body.filename, filename) == 0) {
    const auto& c = body.code[level];
    Ref code = Ref::steal(PyMarshal_ReadObjectFromString(reinterpret_cast<const char*>(c.data),
                                                         static_cast<Py_ssize_t>(c.size)));
    // Once the code runs, its error is returned as it is; falling through to the source would run
    // the body a second time.
    if (code && PyCode_Check(code.get())) return RunModuleCode(module, code.get());
    PyErr_Clear();  // not code this interpreter reads: the source is compiled instead
  }
  return RunModuleSource(module, body.source, filename);
}

PyObject* RunModuleCode(PyObject* module, PyObject* code) {
  Ref ns = Ref::steal(PyDict_New());
  Ref name = Ref::steal(PyModule_GetNameObject(module));
  // Classes and functions the body defines take their __module__ from this __name__.
  if (!ns || !name || PyDict_SetItemString(ns.get(), "__name__", name.get()) < 0 ||
      PyDict_SetItemString(ns.get(), "__builtins__", PyEval_GetBuiltins()) < 0)
    return nullptr;
  Ref done = Ref::steal(PyEval_EvalCode(code, ns.get(), ns.get()));
  if (!done) return nullptr;
  PyObject* names = PyDict_GetItemString(ns.get(), "__all__");  // borrowed
  // A body without __all__ exports nothing and still succeeds.
  Ref seq = Ref::steal(names ? PySequence_Fast(names, "__all__ must be a sequence") : PyTuple_New(0));
  if (!seq) return nullptr;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    PyObject* key = PySequence_Fast_GET_ITEM(seq.get(), i);
    PyObject* value = PyDict_GetItemWithError(ns.get(), key);  // borrowed
    if (!value) {
      if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%S' in __all__ is not defined", key);
      return nullptr;
    }
    if (PyObject_SetAttr(module, key, value) < 0) return nullptr;
  }
  return ns.release();
}

PyObject* CallSourceFunction(PyObject* ns, CachedName& name, std::initializer_list<PyObject*> args) {
  PyObject* key = name.Get();
  if (!key) return nullptr;
  PyObject* fn = ns ? PyDict_GetItemWithError(ns, key) : nullptr;  // borrowed
  if (!fn) {
    if (!PyErr_Occurred()) PyErr_Format(PyExc_NameError, "name '%s' is not defined", name.text);
    return nullptr;
  }
  // The dict only lends fn, and the call may rebind that name, so a reference is held until it
  // returns.
  Ref hold = Ref::borrow(fn);
  return PyObject_Vectorcall(fn, args.begin(), args.size(), nullptr);
}

PyObject* TupleResult(PyObject* r) {
  if (r && !PyTuple_Check(r)) {
    Expected("tuple", r);
    Py_DECREF(r);
    return nullptr;
  }
  return r;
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
