// Argument parsing for Python-visible functions and methods (vectorcall
// convention: METH_FASTCALL | METH_KEYWORDS), with the interpreter's own
// message formats:
//   "%.200s() takes %.8s %zd positional argument%.1s (%zd given)"
//   "%s() got an unexpected keyword argument '%U'"
//   "%s() got multiple values for keyword argument '%U'"
//   "%.200s() keywords must be strings"
//   "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)"
//   "Expected %s, got %.200s"
// and converters from objects to the native parameter types.
#pragma once

#include <Python.h>

#include <cstddef>
#include <cstdint>

namespace zelvo {

// Names and counts of a callable's parameters; the first `required` are
// mandatory, the rest optional. Declared once per callable as a static.
struct ArgSpec {
  const char* func;           // name shown in messages
  const char* const* names;   // parameter names, `count` of them
  int count;
  int required;
};

// Declares `static const zelvo::ArgSpec var` for a callable named `func` whose
// first `required` parameters are mandatory.
#define ZELVO_ARGSPEC(var, func, required, ...)                                   \
  static const char* const var##_names[] = {__VA_ARGS__};                       \
  static const ::zelvo::ArgSpec var {                                            \
    func, var##_names, static_cast<int>(sizeof(var##_names) / sizeof(char*)), required \
  }

// A method-table entry for a function of the vectorcall convention.
#define ZELVO_FASTCALL_DEF(name, function, doc)                                                         \
  {                                                                                                     \
    name, reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(function)), METH_FASTCALL | METH_KEYWORDS, \
        doc                                                                                             \
  }

// Creates a function object for each entry of `defs` (ended by a null name),
// with __module__ `module_name`, and sets it as an attribute of `module`.
int AddFunctions(PyObject* module, PyMethodDef* defs, const char* module_name);

// The Python forms of another module's inline primitives, as an importer that
// compiles them in places them: functions become module attributes, method
// forms go into the dictionary of the exporter's class (replacing what an
// earlier module stored there). Each carries `module_name` as __module__ and
// binds to the instance it is fetched through, as a function defined in
// Python does; a method form's __qualname__ is "<class>.<name>" (it holds
// its class, which it never reads). A class not bound yet is a SystemError.
int InstallFunctionForms(PyObject* module, PyMethodDef* defs, const char* module_name);
int InstallMethodForms(PyTypeObject* type, PyMethodDef* defs, const char* module_name);

// The instance a method form is called on: args[0], which must be a `type`;
// null with TypeError otherwise (the texts name the form by `qualname`).
PyObject* FormSelf(PyObject* const* args, Py_ssize_t nargs, PyTypeObject* type, const char* qualname);

// Fills out[0..spec.count) with borrowed references (null for an optional
// argument that was not given). Returns false with TypeError set.
bool ParseArgsSlow(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** out);
inline bool ParseArgs(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                      PyObject** out) {
  // The common call, positional arguments only and every required one given.
  if (kwnames || nargs < spec.required || nargs > spec.count) return ParseArgsSlow(spec, args, nargs, kwnames, out);
  for (int i = 0; i < spec.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
  return true;
}

// The same for the tuple-and-dict convention (constructors).
bool ParseArgsTuple(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out);

// A callable that takes no arguments: refuses positional and keyword ones.
bool NoArgs(const char* func, Py_ssize_t nargs, PyObject* kwnames);

// --- converters: false with an exception set on failure -------------------

bool ToSsize(PyObject* o, Py_ssize_t* out);  // an int or an object with __index__
bool ToInt(PyObject* o, int* out);           // a C int
bool ToFlag(PyObject* o, int* out);          // truth value as 1 or 0
bool ToDouble(PyObject* o, double* out);     // float() conversion
bool ToChar(PyObject* o, char* out);         // int in -128..127
bool ToUcs4(PyObject* o, Py_UCS4* out);      // one-character str or code point
bool ToUint64(PyObject* o, uint64_t* out);   // an int (or __index__) in 0 .. 2**64-1
bool ToInt64(PyObject* o, int64_t* out);     // an int (or __index__) in -2**63 .. 2**63-1

// The data and length of a bytes or bytearray object (TypeError otherwise).
// The data stays valid while the object lives and, for a bytearray, is not resized.
bool ToByteBuffer(PyObject* o, const char** data, Py_ssize_t* len);

// `o` must be an instance of `type` (exactly, when `exact`), or None when
// `none_ok`: "Argument '<argname>' has incorrect type (...)" otherwise. A
// class's place in the lookup order of a class that inherits from it alone
// is fixed, counted from the end: that place is tried before the whole order.
bool ArgTypeError(PyObject* o, PyTypeObject* type, const char* argname);  // sets the error; false
inline bool CheckArgType(PyObject* o, PyTypeObject* type, const char* argname, bool none_ok, bool exact) {
  if (none_ok && o == Py_None) return true;
  PyTypeObject* t = Py_TYPE(o);
  if (t == type) return true;
  if (!exact) {
    PyObject* mro = t->tp_mro;
    PyObject* type_mro = type->tp_mro;
    if (mro && type_mro && PyTuple_GET_SIZE(mro) >= PyTuple_GET_SIZE(type_mro) &&
        PyTuple_GET_ITEM(mro, PyTuple_GET_SIZE(mro) - PyTuple_GET_SIZE(type_mro)) == reinterpret_cast<PyObject*>(type))
      return true;
    if (PyType_IsSubtype(t, type)) return true;
  }
  return ArgTypeError(o, type, argname);
}

// `o` must be exactly of `type`: "Expected <tname>, got <type of o>" otherwise.
bool CheckExact(PyObject* o, PyTypeObject* type, const char* tname);

// "expected bytes, NoneType found" for None, the argument message otherwise.
bool CheckBytesArg(PyObject* o, const char* argname);

}  // namespace zelvo
