// What the bodies of every module built on the runtime share: checked casts
// with the interpreter's error texts, reads of module-level names, printing
// through the interpreter's print, and the layouts of builtin types that the
// interpreter keeps private.
#pragma once

#include <Python.h>

#include <initializer_list>
#include <string>

namespace zelvo {

// A pointer to an instance struct as the object it is.
// Adds every item of `iterable` to the set `set` (set.update; the C API of
// every supported interpreter has no public form of it). -1 on failure.
inline int SetUpdate(PyObject* set, PyObject* iterable) {
  PyObject* it = PyObject_GetIter(iterable);
  if (!it) return -1;
  while (PyObject* item = PyIter_Next(it)) {
    int added = PySet_Add(set, item);
    Py_DECREF(item);
    if (added < 0) {
      Py_DECREF(it);
      return -1;
    }
  }
  Py_DECREF(it);
  return PyErr_Occurred() ? -1 : 0;
}

// One level deeper in a recursion, as the interpreter counts its own: a
// chain of links that loops ends with RecursionError (naming `where`)
// instead of exhausting the C stack. ok() is false when the limit is hit.
class Deeper {
 public:
  explicit Deeper(const char* where) : ok_(Py_EnterRecursiveCall(where) == 0) {}
  ~Deeper() {
    if (ok_) Py_LeaveRecursiveCall();
  }
  bool ok() const { return ok_; }
  Deeper(const Deeper&) = delete;
  Deeper& operator=(const Deeper&) = delete;

 private:
  bool ok_;
};

// Appends the bytes of a bytes value, or the UTF-8 of a str, to `out`: 1; 0
// (no exception set) for a value of another type; -1 with an exception set.
inline int AppendBytesOrUtf8(std::string& out, PyObject* text) {
  if (PyBytes_Check(text)) {
    out.append(PyBytes_AS_STRING(text), static_cast<size_t>(PyBytes_GET_SIZE(text)));
    return 1;
  }
  if (!PyUnicode_Check(text)) return 0;
  Py_ssize_t n;
  const char* p = PyUnicode_AsUTF8AndSize(text, &n);
  if (!p) return -1;
  out.append(p, static_cast<size_t>(n));
  return 1;
}

inline PyObject* Obj(const void* p) { return reinterpret_cast<PyObject*>(const_cast<void*>(p)); }

// TypeError "Cannot convert <type of o> to <to>"; returns null.
inline PyObject* CannotConvert(PyObject* o, const char* to_name) {
  PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(o)->tp_name, to_name);
  return nullptr;
}
inline PyObject* CannotConvert(PyObject* o, PyTypeObject* to) { return CannotConvert(o, to->tp_name); }

// TypeError "Expected <what>, got <type of o>" (of a builtin type or class
// that a value must be; "NULL" for no object); returns null.
inline PyObject* Expected(const char* what, PyObject* o) {
  PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", what, o ? Py_TYPE(o)->tp_name : "NULL");
  return nullptr;
}

// AttributeError "'<type of o>' object has no attribute '<name>'"; returns null.
inline PyObject* NoAttribute(PyObject* o, const char* name) {
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute '%.400s'", Py_TYPE(o)->tp_name, name);
  return nullptr;
}

// `o` as the struct of `type` when it is an instance; otherwise null with
// "Cannot convert ..." (None is no instance).
template <class T>
T* CheckedCast(PyObject* o, PyTypeObject* type) {
  if (PyObject_TypeCheck(o, type)) return reinterpret_cast<T*>(o);
  CannotConvert(o, type);
  return nullptr;
}

// `o` is None or an instance of `type`: true; otherwise false with "Cannot
// convert ...".
inline bool NoneOrInstance(PyObject* o, PyTypeObject* type) {
  if (o == Py_None || PyObject_TypeCheck(o, type)) return true;
  CannotConvert(o, type);
  return false;
}

// `o` is an instance of `type`, the class whose attribute `attr` the code
// reads next: true; otherwise false with the error of that read on what it
// is (None: "no attribute"; anything else: "Cannot convert ...").
inline bool ReadableAs(PyObject* o, PyTypeObject* type, const char* attr) {
  if (o != Py_None && PyObject_TypeCheck(o, type)) return true;
  if (o == Py_None)
    NoAttribute(o, attr);
  else
    CannotConvert(o, type);
  return false;
}

// A field as the class an operation `op` needs: null with the error of using
// `op` on what it holds (None, as before the constructor has run: "no
// attribute"; anything else: "Cannot convert ...").
template <class T>
T* FieldAs(PyObject* field, PyTypeObject* type, const char* op) {
  return ReadableAs(field, type, op) ? reinterpret_cast<T*>(field) : nullptr;
}

// A name made into an interned str on first use (a static of its user).
struct CachedName {
  const char* text;
  PyObject* obj = nullptr;
  PyObject* Get() { return obj ? obj : (obj = PyUnicode_InternFromString(text)); }
};

// The module-level name `name` of the imported module `module` as it stands
// at the call (a new reference): what a function of that module reads as a
// global. NameError "name '<name>' is not defined" when the module is not
// imported or holds no such name.
PyObject* ModuleGlobal(CachedName& module, CachedName& name);

// `module`.`name` after importing `module`, looked up at the call (a new
// reference), or null with the import's or the look-up's error.
PyObject* ImportAttr(const char* module, const char* name);

// Runs `source` (the part of a module written in Python, compiled in) as if
// it were the module's file `filename`, in a namespace of its own whose
// __name__ is the module's: its helpers stay out of the module, and the
// names its `__all__` lists become module attributes. The namespace (a new
// reference), or null with the error.
PyObject* RunModuleSource(PyObject* module, const char* source, const char* filename);

// Calls the function `name` of a namespace RunModuleSource made with the
// given arguments: the native side of an operation whose body is in Python.
PyObject* CallSourceFunction(PyObject* ns, CachedName& name, std::initializer_list<PyObject*> args);

// A result that must be a tuple (a new reference, or null): passed on as it
// is, else released with "Expected tuple, got <type>" TypeError.
PyObject* TupleResult(PyObject* r);

// print(text) through the interpreter's print as the builtins hold it at the
// call: 0, or -1 with an exception (NameError when there is no print).
int PrintLine(PyObject* text);
int PrintLine(const char* text);

// The instance layout of array.array as 3.12 builds it (the module keeps it
// private): its size is what binding the class checks.
struct tArrayObject {
  PyObject_VAR_HEAD
  char* ob_item;
  Py_ssize_t allocated;
  const void* ob_descr;
  PyObject* weakreflist;
  Py_ssize_t ob_exports;
};

}  // namespace zelvo
