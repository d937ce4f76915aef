// The dispatch convention: a native call of an overridable operation on an
// instance of a Python subclass that redefines the method calls the Python
// method instead.
//
// Native forms of such operations take a trailing `skip_dispatch` flag; the
// Python-visible method passes it set, so the class's own code runs. Callers
// pass 0. Declared classes get all of this from the generator: their table
// slot of an overridable operation is an entry point that runs
//
//   int overridden = IsOverridden(self, declaring_type, site, skip_dispatch);
//   if (overridden < 0) return error;
//   if (overridden) { ... CallOverride(site, argv, nargs), convert its result ... }
//
// Which classes count as native: every class the runtime creates carries its
// operation table in its dict (capi.h); a method found first in such a class
// is native code, whatever object it is (a wrapper of this module, one that
// another module placed there), so a native subclass never goes round through
// Python. A method found first in any other class of the MRO is an override.
// The answer is cached per call site and type, keyed by the type's version
// tag, so a Python subclass without an override costs two comparisons and no
// dictionary look-up. On the declaring class itself the check is one pointer
// comparison.
#pragma once

#include <Python.h>

#include "ref.h"

namespace zelvo {

// One overridable operation of one class: the method name and the cache of
// answers for the types met there. Made once per operation, as a static.
struct OverrideSite {
  const char* name;             // the Python method name
  PyObject* interned = nullptr; // made on first use
  struct Entry {
    PyTypeObject* type;
    unsigned int version;       // the type's version tag when the answer was found
    bool overridden;
  };
  static constexpr int kEntries = 4;
  Entry cache[kEntries] = {};
  int next = 0;
  // The last type answered "native", checked first. A type's version tag is
  // never 0 while valid and becomes 0 when the type changes, so equal tags
  // mean an unchanged type.
  PyTypeObject* native_type = nullptr;
  unsigned int native_version = 0;

  explicit constexpr OverrideSite(const char* method_name) : name(method_name) {}
};

// Whether `cls` was made by the runtime (of any module): it carries an
// operation table in its own dict. -1 with an exception set.
int IsRuntimeClass(PyTypeObject* cls);

// Whether a Python class redefines the method for a type other than the
// declaring one: 1, or 0 when native code applies. -1 with an exception set.
int IsOverriddenSlow(PyObject* self, PyTypeObject* declaring, OverrideSite& site);

// Whether the override applies: 1 (call it with CallOverride), 0 when
// native code does, -1 with an exception set.
inline int IsOverridden(PyObject* self, PyTypeObject* declaring, OverrideSite& site, int skip_dispatch) {
  PyTypeObject* type = Py_TYPE(self);
  if (skip_dispatch || type == declaring) return 0;
  if (type == site.native_type && type->tp_version_tag == site.native_version) return 0;
  return IsOverriddenSlow(self, declaring, site);
}

// Calls the method of `site` on argv[1] (the object) with the nargs
// arguments after it, looked up as attribute access finds it (an instance
// attribute first where the class lets one shadow it), without a bound method
// when it is a function of the class. argv[0] is free room the call may use.
// A new reference, or null with an exception set. Only after IsOverridden
// answered 1 (which made the method name).
inline PyObject* CallOverride(OverrideSite& site, PyObject** argv, size_t nargs) {
  return PyObject_VectorcallMethod(site.interned, argv + 1, (nargs + 1) | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// The same answer as the bound Python override, for a caller that keeps it:
// *out a new reference to it, or null when native code applies. -1 with an
// exception set on failure.
inline int FindOverride(PyObject* self, PyTypeObject* declaring, OverrideSite& site, int skip_dispatch,
                        PyObject** out) {
  *out = nullptr;
  int overridden = IsOverridden(self, declaring, site, skip_dispatch);
  if (overridden <= 0) return overridden;
  *out = PyObject_GetAttr(self, site.interned);
  return *out ? 0 : -1;
}

// For an operation whose override may also sit in an instance's own
// dictionary: on an object of a class the runtime did not make, or one with
// an instance dictionary, the method is looked up as an attribute of the
// object, and whatever that finds other than the class's native method (bound
// to the object) is the override. The exact class without an instance
// dictionary takes the same two tests as FindOverride.
int FindInstanceOverrideSlow(PyObject* self, OverrideSite& site, PyObject** out);

inline bool HasInstanceDict(PyTypeObject* type) {
  return type->tp_dictoffset != 0 || (type->tp_flags & Py_TPFLAGS_MANAGED_DICT);
}

inline int FindInstanceOverride(PyObject* self, PyTypeObject* declaring, OverrideSite& site, int skip_dispatch,
                                PyObject** out) {
  *out = nullptr;
  PyTypeObject* type = Py_TYPE(self);
  if (skip_dispatch || (type == declaring && !HasInstanceDict(type))) return 0;
  return FindInstanceOverrideSlow(self, site, out);
}

// The same with a handle, for hand-written operations.
inline int FindOverride(PyObject* self, PyTypeObject* declaring, OverrideSite& site, int skip_dispatch, Ref* out) {
  PyObject* found;
  int r = FindOverride(self, declaring, site, skip_dispatch, &found);
  *out = Ref::steal(found);
  return r;
}

// An override's result for an operation declared to return instances of a
// class: None or an instance ("Cannot convert <type> to <class>" TypeError otherwise).
bool OverrideResultOfType(PyObject* result, PyTypeObject* type);

// The same for a builtin type held exactly: None or exactly `type`
// ("Expected <tname>, got <type>" TypeError otherwise).
bool OverrideResultExact(PyObject* result, PyTypeObject* type, const char* tname);

}  // namespace zelvo
