#include "dispatch.h"

#include "capi.h"
#include "helpers.h"

namespace zelvo {

int IsRuntimeClass(PyTypeObject* cls) {
  static PyObject* key = nullptr;
  if (!key && !(key = PyUnicode_InternFromString(kVtableKey))) return -1;
  Ref dict = Ref::steal(PyType_GetDict(cls));
  if (!dict) return PyErr_Occurred() ? -1 : 0;
  PyObject* found = PyDict_GetItemWithError(dict.get(), key);
  if (!found) return PyErr_Occurred() ? -1 : 0;
  return 1;
}

namespace {

// The first class of the MRO of `type`, before `stop` (none: to its end),
// whose own dictionary holds `name`: 1 with the class and what it holds (for
// comparison only), 0 when none does, -1 with an exception set.
int FindInMro(PyTypeObject* type, PyObject* name, PyTypeObject* stop, PyTypeObject** owner, PyObject** held) {
  PyObject* mro = type->tp_mro;  // borrowed
  if (!mro || !PyTuple_Check(mro)) return 0;
  for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(mro); i < n; ++i) {
    auto* cls = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i));
    if (cls == stop) return 0;
    Ref dict = Ref::steal(PyType_GetDict(cls));
    if (!dict) {
      if (PyErr_Occurred()) return -1;
      continue;
    }
    PyObject* found = PyDict_GetItemWithError(dict.get(), name);
    if (found) {
      *owner = cls;
      *held = found;
      return 1;
    }
    if (PyErr_Occurred()) return -1;
  }
  return 0;
}

// Whether the method is first found, walking the MRO of `type` towards
// `declaring`, in a class that the runtime did not make. -1 with an exception set.
int HasPythonOverride(PyTypeObject* type, PyTypeObject* declaring, PyObject* name) {
  PyTypeObject* cls;
  PyObject* held;
  int found = FindInMro(type, name, declaring, &cls, &held);
  if (found <= 0) return found;
  int native = IsRuntimeClass(cls);
  if (native < 0) return -1;
  return native ? 0 : 1;
}

// Whether `function` is what the first class of the MRO of `type` that holds
// `name` holds there, and that class was made by the runtime. -1 with an
// exception set.
int IsClassMethodOfRuntime(PyTypeObject* type, PyObject* name, PyObject* function) {
  PyTypeObject* cls;
  PyObject* held;
  int found = FindInMro(type, name, nullptr, &cls, &held);
  if (found <= 0) return found;
  return held == function ? IsRuntimeClass(cls) : 0;
}

}  // namespace

int IsOverriddenSlow(PyObject* self, PyTypeObject* declaring, OverrideSite& site) {
  if (!site.interned) {
    // On failure the exception stays set and the next call tries again.
    site.interned = PyUnicode_InternFromString(site.name);
    if (!site.interned) return -1;
  }
  PyTypeObject* type = Py_TYPE(self);
  bool cached = false, overridden = false;
  bool tagged = PyUnstable_Type_AssignVersionTag(type) != 0;
  if (tagged) {
    for (const OverrideSite::Entry& e : site.cache)
      if (e.type == type && e.version == type->tp_version_tag) {
        cached = true;
        overridden = e.overridden;
        break;
      }
  }
  if (!cached) {
    int found = HasPythonOverride(type, declaring, site.interned);
    if (found < 0) return -1;
    overridden = found == 1;
    // Version tags are never reused, so an entry of a type that has gone
    // cannot answer for a new type at the same address.
    if (tagged) {
      site.cache[site.next] = {type, type->tp_version_tag, overridden};
      site.next = (site.next + 1) % OverrideSite::kEntries;
    }
  }
  if (!overridden) {
    if (tagged && type->tp_version_tag != 0) {
      site.native_type = type;
      site.native_version = type->tp_version_tag;
    }
    return 0;
  }
  return 1;
}

int FindInstanceOverrideSlow(PyObject* self, OverrideSite& site, PyObject** out) {
  *out = nullptr;
  if (!site.interned) {
    site.interned = PyUnicode_InternFromString(site.name);
    if (!site.interned) return -1;
  }
  PyTypeObject* type = Py_TYPE(self);
  if (!HasInstanceDict(type)) {
    int native = IsRuntimeClass(type);
    if (native < 0) return -1;
    if (native) return 0;
  }
  Ref found = Ref::steal(PyObject_GetAttr(self, site.interned));
  if (!found) return -1;
  if (PyCFunction_Check(found.get()) && PyCFunction_GET_SELF(found.get()) == self) return 0;
  if (PyMethod_Check(found.get()) && PyMethod_GET_SELF(found.get()) == self) {
    // An annotated method (methods.h) binds as a Python function does: it is
    // native when it is what the class that the look-up found it in holds.
    int native = IsClassMethodOfRuntime(type, site.interned, PyMethod_GET_FUNCTION(found.get()));
    if (native < 0) return -1;
    if (native) return 0;
  }
  *out = found.release();
  return 0;
}

bool OverrideResultOfType(PyObject* result, PyTypeObject* type) {
  if (result == Py_None || PyObject_TypeCheck(result, type)) return true;
  CannotConvert(result, type);
  return false;
}

bool OverrideResultExact(PyObject* result, PyTypeObject* type, const char* tname) {
  if (result == Py_None || Py_IS_TYPE(result, type)) return true;
  Expected(tname, result);
  return false;
}

}  // namespace zelvo
