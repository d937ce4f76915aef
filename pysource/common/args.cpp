/*
 * Carries Python call arguments over into C: functions that check argument counts and keywords
 * against an ArgSpec, converters that turn one object into a C value, and installers that put
 * method tables on modules and classes. Parsing fills an array of borrowed pointers, one slot per
 * parameter, with null where nothing was given; the converters then take single objects. Parsers
 * and converters return false with a Python exception set, while the installers return -1.
 */
#include "args.h"
#include "helpers.h"
#include "ref.h"

#include <climits>
#include <cstring>

namespace zelvo {
namespace {

// Returns false in every case so that callers can return it directly. With 1 required of 3, no
// arguments gives "at least 1 positional argument (0 given)" and four give "at most 3 positional
// arguments (4 given)". When both limits are equal the wording is "exactly", whichever way the
// count is off.
bool CountError(const ArgSpec& spec, Py_ssize_t given, bool too_many) {
  const char* how;
  Py_ssize_t n;
  if (spec.required == spec.count) {
    how = "exactly";
    n = spec.count;
  } else if (too_many) {
    how = "at most";
    n = spec.count;
  } else {
    how = "at least";
    n = spec.required;
  }
  PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", spec.func,
               how, n, n == 1 ? "" : "s", given);
  return false;
}

// Gives the parameter's index, or -1 with no exception set; the caller words the error.
int FindKeyword(const ArgSpec& spec, PyObject* key) {
  // A keyword is nearly always ASCII: its bytes are compared with the names
  // directly (a name that differs mostly does in its first byte).
  if (PyUnicode_IS_COMPACT_ASCII(key)) {
    const char* k = static_cast<const char*>(PyUnicode_DATA(key));
    const size_t n = static_cast<size_t>(PyUnicode_GET_LENGTH(key));
    for (int i = 0; i < spec.count; ++i) {
      const char* name = spec.names[i];
      if (name[0] == k[0] && std::strlen(name) == n && std::memcmp(name, k, n) == 0) return i;
    }
    return -1;
  }
  // Reached by keys with non-ASCII text and by instances of str subclasses, which are not stored
  // compactly.
  for (int i = 0; i < spec.count; ++i)
    if (PyUnicode_CompareWithASCIIString(key, spec.names[i]) == 0) return i;
  return -1;
}

}  // namespace

// Adds plain builtin functions, which do not bind when looked up on an instance; the forms
// installed further down do.
int AddFunctions(PyObject* module, PyMethodDef* defs, const char* module_name) {
  PyObject* modname = PyUnicode_FromString(module_name);
  if (!modname) return -1;
  for (PyMethodDef* d = defs; d->ml_name; ++d) {
    PyObject* f = PyCFunction_NewEx(d, nullptr, modname);
    // PyModule_AddObject takes over the reference only when it succeeds, so on failure `f` is
    // still ours to release.
    if (!f || PyModule_AddObject(module, d->ml_name, f) < 0) {
      Py_XDECREF(f);
      Py_DECREF(modname);
      return -1;
    }
  }
  Py_DECREF(modname);
  return 0;
}

namespace {

// A function object for `def` whose __module__ is `module_name`, wrapped so
// that it binds like a Python function (new reference). A method form holds
// its class as the function's self, which the interpreter reads for its
// __qualname__ ("<class>.<name>"); the form takes its instance from its
// arguments and never reads that self.
PyObject* NewForm(PyMethodDef* def, PyObject* module_name, PyTypeObject* owner = nullptr) {
  PyObject* f = PyCFunction_NewEx(def, reinterpret_cast<PyObject*>(owner), module_name);
  if (!f) return nullptr;
  PyObject* m = PyInstanceMethod_New(f);
  // The wrapper holds its own reference to the function, so ours goes whether or not the wrapper
  // was made.
  Py_DECREF(f);
  return m;
}

}  // namespace

int InstallFunctionForms(PyObject* module, PyMethodDef* defs, const char* module_name) {
  PyObject* modname = PyUnicode_FromString(module_name);
  if (!modname) return -1;
  int r = 0;
  for (PyMethodDef* d = defs; d->ml_name && r == 0; ++d) {
    PyObject* m = NewForm(d, modname);
    // Unlike PyModule_AddObject, this call does not take over the reference, so `m` is released
    // after success and failure alike.
    r = m ? PyModule_AddObjectRef(module, d->ml_name, m) : -1;
    Py_XDECREF(m);
  }
  Py_DECREF(modname);
  return r;
}

int InstallMethodForms(PyTypeObject* type, PyMethodDef* defs, const char* module_name) {
  if (!type) {
    PyErr_SetString(PyExc_SystemError, "a class of the shared primitives is not bound");
    return -1;
  }
  PyObject* modname = PyUnicode_FromString(module_name);
  if (!modname) return -1;
  int r = 0;
  for (PyMethodDef* d = defs; d->ml_name && r == 0; ++d) {
    PyObject* m = NewForm(d, modname, type);
    // Writes into the type's dict directly, since setting an attribute on a static type is
    // refused.
    r = m ? PyDict_SetItemString(type->tp_dict, d->ml_name, m) : -1;
    Py_XDECREF(m);
    // A direct write to tp_dict bypasses the interpreter's method cache; without this call,
    // lookups could go on finding the old entry.
    PyType_Modified(type);
  }
  Py_DECREF(modname);
  return r;
}

// Returns a borrowed reference to the first argument once it is known to be an instance of `type`,
// or null with a TypeError set.
PyObject* FormSelf(PyObject* const* args, Py_ssize_t nargs, PyTypeObject* type, const char* qualname) {
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "%s() needs an instance of %s as its first argument", qualname,
                 type ? type->tp_name : "its class");
    return nullptr;
  }
  if (!type || !PyObject_TypeCheck(args[0], type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%s' requires a '%s' object but received a '%.200s'", qualname,
                 type ? type->tp_name : "?", Py_TYPE(args[0])->tp_name);
    return nullptr;
  }
  return args[0];
}

bool ParseArgsSlow(const ArgSpec& spec, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames,
                   PyObject** out) {
  // Refused before anything is copied; `out` has only spec.count slots.
  if (nargs > spec.count) return CountError(spec, nargs, true);
  for (int i = 0; i < spec.count; ++i) out[i] = i < nargs ? args[i] : nullptr;
  if (kwnames) {
    Py_ssize_t nkw = PyTuple_GET_SIZE(kwnames);
    for (Py_ssize_t k = 0; k < nkw; ++k) {
      PyObject* key = PyTuple_GET_ITEM(kwnames, k);
      if (!PyUnicode_Check(key)) {
        PyErr_Format(PyExc_TypeError, "%.200s() keywords must be strings", spec.func);
        return false;
      }
      int i = FindKeyword(spec, key);
      if (i < 0) {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", spec.func, key);
        return false;
      }
      // The slot was already filled, by position or by an earlier keyword.
      if (out[i]) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", spec.func, key);
        return false;
      }
      // Keyword values follow the positional ones in `args`: with 2 positionals, the second
      // keyword (k is 1) has its value at args[3].
      out[i] = args[nargs + k];
    }
  }
  // Only the leading required slots must be filled. Optional ones stay null, which tells the
  // caller to use its default.
  for (int i = 0; i < spec.required; ++i)
    if (!out[i]) return CountError(spec, nargs, false);
  return true;
}

bool ParseArgsTuple(const ArgSpec& spec, PyObject* args, PyObject* kwargs, PyObject** out) {
  Py_ssize_t nargs = PyTuple_GET_SIZE(args);
  // Without keywords the tuple's own item array already has the right layout, so nothing is
  // copied.
  if (!kwargs || PyDict_GET_SIZE(kwargs) == 0)
    return ParseArgs(spec, reinterpret_cast<PyTupleObject*>(args)->ob_item, nargs, nullptr, out);
  Py_ssize_t nkw = PyDict_GET_SIZE(kwargs);
  // Lay the arguments out as the vectorcall convention does.
  PyObject* small[16];
  // Up to 16 arguments in total fit on the stack; only longer calls allocate.
  PyObject** flat = nargs + nkw <= 16 ? small : PyMem_New(PyObject*, nargs + nkw);
  if (!flat) {
    PyErr_NoMemory();
    return false;
  }
  PyObject* kwnames = PyTuple_New(nkw);
  bool ok = kwnames != nullptr;
  if (ok) {
    for (Py_ssize_t i = 0; i < nargs; ++i) flat[i] = PyTuple_GET_ITEM(args, i);
    Py_ssize_t pos = 0, k = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwargs, &pos, &key, &value)) {
      // PyTuple_SET_ITEM takes over a reference, and the dict only lends the key, hence the new
      // one.
      PyTuple_SET_ITEM(kwnames, k, Py_NewRef(key));
      // Advances k only after the name was stored, so name k and the value at nargs + k stay
      // paired.
      flat[nargs + k++] = value;
    }
    ok = ParseArgs(spec, flat, nargs, kwnames, out);
  }
  Py_XDECREF(kwnames);  // the values stay owned by the caller's dict
  // The pointers in `out` refer to the argument objects, not into this array, so it can go before
  // the caller reads them.
  if (flat != small) PyMem_Free(flat);
  return ok;
}

bool NoArgs(const char* func, Py_ssize_t nargs, PyObject* kwnames) {
  if (nargs) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", func,
                 "exactly", static_cast<Py_ssize_t>(0), "s", nargs);
    return false;
  }
  if (kwnames && PyTuple_GET_SIZE(kwnames)) {
    PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", func,
                 PyTuple_GET_ITEM(kwnames, 0));
    return false;
  }
  return true;
}

// Takes exact ints directly and other objects through __index__, so a float is refused instead of
// truncated.
bool ToSsize(PyObject* o, Py_ssize_t* out) {
  if (PyLong_CheckExact(o)) {
    *out = PyLong_AsSsize_t(o);
    // -1 is also a valid value; only together with an exception does it mean failure.
    return !(*out == -1 && PyErr_Occurred());
  }
  PyObject* index = PyNumber_Index(o);
  if (!index) return false;
  *out = PyLong_AsSsize_t(index);
  Py_DECREF(index);
  return !(*out == -1 && PyErr_Occurred());
}

bool ToInt(PyObject* o, int* out) {
  Py_ssize_t v;
  if (!ToSsize(o, &v)) return false;
  // Must come before the cast, which would silently drop the high bits where Py_ssize_t is wider
  // than int.
  if (v < INT_MIN || v > INT_MAX) {
    PyErr_SetString(PyExc_OverflowError, "Python int too large to convert to C int");
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

bool ToFlag(PyObject* o, int* out) {
  // The three singletons skip the truth test, which may run Python code for other objects; None
  // counts as false.
  if (o == Py_True || o == Py_False || o == Py_None) {
    *out = o == Py_True;
    return true;
  }
  int v = PyObject_IsTrue(o);
  if (v < 0) return false;
  *out = v;
  return true;
}

bool ToDouble(PyObject* o, double* out) {
  *out = PyFloat_AsDouble(o);
  return !(*out == -1.0 && PyErr_Occurred());
}

bool ToChar(PyObject* o, char* out) {
  Py_ssize_t v;
  if (!ToSsize(o, &v)) {
    // Only an overflow gets the char wording; a TypeError from a non-integer is left as it was
    // raised.
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    }
    return false;
  }
  // The signed range holds on every platform, so 200 is refused even where plain char is unsigned.
  if (v < -128 || v > 127) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return false;
  }
  *out = static_cast<char>(v);
  return true;
}

// Accepts a string of exactly one character or an integer code point from 0 to 0x10FFFF.
bool ToUcs4(PyObject* o, Py_UCS4* out) {
  if (PyUnicode_Check(o)) {
    Py_ssize_t n = PyUnicode_GET_LENGTH(o);
    if (n != 1) {
      PyErr_Format(PyExc_ValueError,
                   "only single character unicode strings can be converted to Py_UCS4, got length %zd", n);
      return false;
    }
    *out = PyUnicode_READ_CHAR(o, 0);
    return true;
  }
  Py_ssize_t v;
  if (!ToSsize(o, &v)) {
    if (PyErr_ExceptionMatches(PyExc_OverflowError)) {
      int negative = 0;
      // The overflow is cleared first because the comparison below may run Python code, which must
      // not start with an exception pending.
      PyErr_Clear();
      PyObject* zero = PyLong_FromLong(0);
      if (zero) {
        negative = PyObject_RichCompareBool(o, zero, Py_LT) == 1;
        Py_DECREF(zero);
      }
      PyErr_SetString(PyExc_OverflowError, negative ? "cannot convert negative value to Py_UCS4"
                                                    : "value too large to convert to Py_UCS4");
    }
    return false;
  }
  if (v < 0) {
    PyErr_SetString(PyExc_OverflowError, "cannot convert negative value to Py_UCS4");
    return false;
  }
  if (v > 0x10FFFF) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to Py_UCS4");
    return false;
  }
  *out = static_cast<Py_UCS4>(v);
  return true;
}

bool ToInt64(PyObject* o, int64_t* out) {
  Ref index = Ref::steal(PyNumber_Index(o));
  if (!index) return false;
  long long v = PyLong_AsLongLong(index.get());
  if (v == -1 && PyErr_Occurred()) return false;
  *out = v;
  return true;
}

bool ToUint64(PyObject* o, uint64_t* out) {
  Ref index = Ref::steal(PyNumber_Index(o));
  if (!index) return false;
  Ref zero = Ref::steal(PyLong_FromLong(0));
  int negative = zero ? PyObject_RichCompareBool(index.get(), zero.get(), Py_LT) : -1;
  if (negative < 0) return false;
  // Checked ahead of the conversion so that negative numbers get this message; values too large
  // keep the one PyLong_AsUnsignedLongLong raises.
  if (negative) {
    PyErr_SetString(PyExc_OverflowError, "can't convert negative value to unsigned PY_LONG_LONG");
    return false;
  }
  unsigned long long bits = PyLong_AsUnsignedLongLong(index.get());
  // All bits set is also the valid value 2^64 - 1, so the exception decides.
  if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return false;
  *out = bits;
  return true;
}

// Copies nothing: the pointer is good only while `o` lives and, for a bytearray, is not resized.
// The data may contain zero bytes, so callers need the length.
bool ToByteBuffer(PyObject* o, const char** data, Py_ssize_t* len) {
  if (PyBytes_Check(o)) {
    *data = PyBytes_AS_STRING(o);
    *len = PyBytes_GET_SIZE(o);
    return true;
  }
  if (PyByteArray_Check(o)) {
    *data = PyByteArray_AS_STRING(o);
    *len = PyByteArray_GET_SIZE(o);
    return true;
  }
  PyErr_Format(PyExc_TypeError, "expected bytes, %.200s found", Py_TYPE(o)->tp_name);
  return false;
}

bool ArgTypeError(PyObject* o, PyTypeObject* type, const char* argname) {
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", argname,
               type->tp_name, Py_TYPE(o)->tp_name);
  return false;
}

// Instances of subclasses are refused too, unlike with PyObject_TypeCheck.
bool CheckExact(PyObject* o, PyTypeObject* type, const char* tname) {
  if (Py_IS_TYPE(o, type)) return true;
  Expected(tname, o);
  return false;
}

bool CheckBytesArg(PyObject* o, const char* argname) {
  // None gets its own wording here, before the general type check is asked.
  if (o == Py_None) {
    PyErr_SetString(PyExc_TypeError, "expected bytes, NoneType found");
    return false;
  }
  return CheckArgType(o, &PyBytes_Type, argname, false, true);
}

}  // namespace zelvo
