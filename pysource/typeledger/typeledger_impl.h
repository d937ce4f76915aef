// What the units of the typeledger module share among themselves (not part
// of the module's interface).
#pragma once

#include <Python.h>

#include "helpers.h"
#include "nodelore.h"
#include "quickbits.h"
#include "strutils.h"
#include "typeledger.h"
#include "typeledger_classes_impl.h"
#include "namespaces.h"

namespace pysource::typeledger {

using zelvo::Ref;

// array.array's instance layout, whose size binding the class checks.
using zelvo::tArrayObject;

// --- module objects (module.cpp) --------------------------------------------------------------
// Null until the module body has set them; then never replaced.
extern PyObject* g_kUnset;                 // the type-alias cache's not-cached marker
extern PyObject* g_kUnassignableLiterals;  // {"True": True, "False": False, "None": None}
extern PyObject* g_kNoValue;               // the default of look-ups in it
// The module object, once its body has run (borrowed: the set-up keeps it).
extern PyObject* gModule;

// The store's two caches: name and size.
inline constexpr const char kClassDetailsCacheName[] = "ClassDetailsCache";
inline constexpr Py_ssize_t kClassDetailsCacheSize = 20000;
inline constexpr const char kTypeAliasDetailsCacheName[] = "TypeAliasDetailsCache";
inline constexpr Py_ssize_t kTypeAliasDetailsCacheSize = 2000;

// --- checked reads of what Python can reach -------------------------------------------------------
// The lists and dicts behind read-only properties are the live objects, and
// __setstate__ restores an object field from anything: before native code
// reads what such a container holds as a typed object it checks it here.
// Each gives a new reference, or null with an exception set.

// Item `i` of `list` (borrowed), or null with IndexError when `list` is no
// list or has no such item.
inline PyObject* ListItemOrIndexError(PyObject* list, Py_ssize_t i) {
  if (!PyList_Check(list) || i < 0 || i >= PyList_GET_SIZE(list)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return PyList_GET_ITEM(list, i);
}

// Entry `i` of the flattened base list as class details: TypeError "Cannot
// convert ..." for anything else; IndexError past the end (a list that
// changed under its reader).
inline CClassDetails* AllBaseDetailsAt(CClassDetails* d, Py_ssize_t i) {
  PyObject* item = ListItemOrIndexError(d->fAllBaseDetailsList, i);
  if (!item) return nullptr;
  if (!IsClassDetails(item)) {
    zelvo::CannotConvert(item, "CClassDetails");
    return nullptr;
  }
  Py_INCREF(item);
  return reinterpret_cast<CClassDetails*>(item);
}
// How many entries the flattened base list holds now (0 for None).
inline Py_ssize_t AllBaseDetailsCount(CClassDetails* d) {
  return PyList_Check(d->fAllBaseDetailsList) ? PyList_GET_SIZE(d->fAllBaseDetailsList) : 0;
}

// Entry `i` of the immediate base list, unpacked: `*name` the base's text
// (any object, as written in the entry) and `*details` its class details or
// None (new references). 0, or -1 with TypeError when the field is no list,
// the entry no pair, or the details neither None nor class details.
inline int ImmediateBaseAt(CClassDetails* d, Py_ssize_t i, Ref* name, Ref* details) {
  PyObject* list = d->fImmediateBaseList;
  if (!PyList_Check(list)) {
    zelvo::Expected("list", list);
    return -1;
  }
  if (i < 0 || i >= PyList_GET_SIZE(list)) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return -1;
  }
  PyObject* entry = PyList_GET_ITEM(list, i);
  if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 2) {
    zelvo::Expected("a pair", entry);
    return -1;
  }
  PyObject* base = PyTuple_GET_ITEM(entry, 1);
  if (base != Py_None && !IsClassDetails(base)) {
    zelvo::CannotConvert(base, "CClassDetails");
    return -1;
  }
  *name = Ref::borrow(PyTuple_GET_ITEM(entry, 0));
  *details = Ref::borrow(base);
  return 0;
}
inline Py_ssize_t ImmediateBaseCount(CClassDetails* d) {
  return PyList_Check(d->fImmediateBaseList) ? PyList_GET_SIZE(d->fImmediateBaseList) : 0;
}

// The per-file record stored under `loc`: `*out` the record, or None when
// there is none. 0, or -1 with an exception (the key's hashing, or a value
// that is no _CSingleFileTypeVarInfo: "Cannot convert ...").
inline int SingleFileDetailsFor(CTypeLedger* d, PyObject* loc, Ref* out) {
  PyObject* dict = d->_fSingleFileDetailsDict;
  if (!PyDict_Check(dict)) {
    *out = Ref::none();
    return 0;
  }
  PyObject* value = PyDict_GetItemWithError(dict, loc);
  if (!value) {
    if (PyErr_Occurred()) return -1;
    *out = Ref::none();
    return 0;
  }
  if (!PyObject_TypeCheck(value, gTypeledgerClasses._CSingleFileTypeVarInfoType)) {
    zelvo::CannotConvert(value, "_CSingleFileTypeVarInfo");
    return -1;
  }
  *out = Ref::borrow(value);
  return 0;
}

// Entry `i` of a per-file record's ordered type variables as a str.
inline PyObject* OrderedTypeVarAt(_CSingleFileTypeVarInfo* info, Py_ssize_t i) {
  PyObject* item = ListItemOrIndexError(info->fOrderedTypeVars, i);
  if (!item) return nullptr;
  if (!PyUnicode_Check(item)) {
    zelvo::Expected("str", item);
    return nullptr;
  }
  Py_INCREF(item);
  return item;
}
inline Py_ssize_t OrderedTypeVarCount(_CSingleFileTypeVarInfo* info) {
  return PyList_Check(info->fOrderedTypeVars) ? PyList_GET_SIZE(info->fOrderedTypeVars) : 0;
}

}  // namespace pysource::typeledger
