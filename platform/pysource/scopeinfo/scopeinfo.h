// Interface of pysource.scopeinfo: the information of one scope (its names
// and their compound info bytes), its key and two caches, bound by type with
// their tables (scopeinfo.decl; structs in the generated scopeinfo_classes.h),
// and the published variable kEmptyFrozenset.
//
// CScopeInfo's table, in slot order (later slots are appended):
//   0 GetInfoBytes(name, default_value, inst)   1 _SetInfoBytes(name, ibytes)
//   2 _SetInstInfoBytes(name, ibytes)           3 FinishedBuilding()
//   4 _IsNameFilteredOut(name)                  5 Copy(inst_only, keep_key, from_import_star, import_all_set)
//   6 GetDomainSeq(name)                        7 GetInstDomainSeq(name)
// Slot 0 for default_value None and inst false: the name (str or UTF-8
// bytes, through strutils' AsStr) looked up in fInfoBytesDict; bytes, or None
// when absent. A finished information refuses _Set*InfoBytes (RuntimeError).
#pragma once

#include <Python.h>

#include "helpers.h"
#include "runtime.h"
#include "scopeinfo_classes.h"
#include "strutils_classes.h"

namespace pysource::scopeinfo {

inline constexpr const char kModuleName[] = "pysource.scopeinfo";

// The native body of GetInfoBytes: `name` (str, or UTF-8 bytes) made a str
// with strutils' AsStr (the includer binds it) and looked up in `dict`
// (fInfoBytesDict, or inst_type_equivs): the bytes stored, or
// `default_value` when the name is no key (new references). A dict of None
// fails with AttributeError for "get", a stored value that is neither bytes
// nor None with TypeError.
inline PyObject* LookupInfoBytes(PyObject* dict, PyObject* name, PyObject* default_value) {
  if (dict == Py_None) return zelvo::NoAttribute(dict, "get");
  PyObject* key = strutils::gStrutils.AsStr(name, 0, nullptr);
  if (!key) return nullptr;
  PyObject* found = PyDict_GetItemWithError(dict, key);  // borrowed
  Py_DECREF(key);
  if (!found) return PyErr_Occurred() ? nullptr : Py_NewRef(default_value);
  if (found != Py_None && !PyBytes_Check(found)) {
    zelvo::Expected("bytes", found);
    return nullptr;
  }
  return Py_NewRef(found);
}

// The Python form of GetInfoBytes that every includer sets on CScopeInfo:
// slot 0 of the object's table with (name, default, inst), its dispatch to a
// Python redefinition switched off.
inline PyObject* CScopeInfo_GetInfoBytesForm(CScopeInfo* self, PyObject* name, PyObject* default_, int inst) {
  return self->vtab->GetInfoBytes(self, name, default_ ? default_ : Py_None, inst, 1);
}

// The location and scope name of an information's key (borrowed), read as
// Python reads info.key.for_loc: false with AttributeError for None (naming
// `first`, the attribute the caller reads first) or TypeError for an object
// of another class, at either step.
inline bool KeyParts(CScopeInfo* info, const char* first, PyObject** for_loc, PyObject** for_scope) {
  PyObject* o = reinterpret_cast<PyObject*>(info);
  if (!zelvo::ReadableAs(o, gScopeinfoClasses.CScopeInfoType, first)) return false;
  PyObject* key = info->key;
  if (!zelvo::ReadableAs(key, gScopeinfoClasses.CScopeInfoKeyType, "for_loc")) return false;
  auto* k = reinterpret_cast<CScopeInfoKey*>(key);
  *for_loc = k->for_loc;
  *for_scope = k->for_scope;
  return true;
}

}  // namespace pysource::scopeinfo
