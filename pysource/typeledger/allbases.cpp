// The store's flattened base list of a class: its immediate bases depth
// first, left to right, each record once at its first place, typing's generic
// bases set aside with only the one of most subscripts kept, after the
// others, and the builtin object class last.
#include <unordered_set>
#include <vector>

#include "basesupport.h"

namespace pysource::typeledger {

using namespace bases;

namespace {

PyTypeObject* ClassDetailsType() { return gTypeledgerClasses.CClassDetailsType; }

// The number of top-level subscripts of a record's subscripts text (0 for
// none).
Py_ssize_t SubscriptCount(CClassDetails* details) {
  PyObject* subscripts = details->fSubscripts;
  if (subscripts == Py_None) return 0;
  Py_ssize_t n = PyUnicode_GET_LENGTH(subscripts);
  Ref inside = Ref::steal(PyUnicode_Substring(subscripts, n > 0 ? 1 : 0, n > 1 ? n - 1 : n));
  if (!inside) return -1;
  Ref parts = Ref::steal(SplitAtCommas(inside.get()));
  if (!parts) return -1;
  return PyList_GET_SIZE(parts.get());
}

// The generic base that enters the list: the first of the most subscripts.
PyObject* ChooseGeneric(const std::vector<PyObject*>& generics) {
  if (generics.empty()) return Py_None;
  PyObject* chosen = generics[0];
  if (generics.size() == 1) return chosen;
  Py_ssize_t most = SubscriptCount(reinterpret_cast<CClassDetails*>(chosen));
  if (most < 0) return nullptr;
  for (size_t i = 1; i < generics.size(); ++i) {
    Py_ssize_t count = SubscriptCount(reinterpret_cast<CClassDetails*>(generics[i]));
    if (count < 0) return nullptr;
    if (count > most) {
      most = count;
      chosen = generics[i];
    }
  }
  return chosen;
}

}  // namespace

PyObject* _CDetailsStoreImpl__FindAllBasesFromDetails(_CDetailsStoreImpl* self, CClassDetails* leaf_details,
                                                      PyObject* all_singles, ic::CInferContext* ctx) {
  (void)all_singles;  // accepted with the others; the flattening reads the record
  PyObject* leaf = zelvo::Obj(leaf_details);
  Ref written = Ref::borrow(leaf_details->fImmediateBaseList);
  Ref immediate = Ref::steal(PySequence_List(written.get()));
  if (!immediate) return nullptr;

  Ref result = Ref::steal(PyList_New(0));
  Ref generic_holder = Ref::steal(PyList_New(0));  // keeps the generic bases alive
  if (!result || !generic_holder) return nullptr;
  std::vector<PyObject*> generics;
  std::unordered_set<PyObject*> seen{leaf};  // by identity; every member is held by leaf, result or holder
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(immediate.get()); ++i) {
    Ref name, base;
    if (UnpackPair(PyList_GET_ITEM(immediate.get(), i), &name, &base) < 0) return nullptr;
    if (base.get() == Py_None) continue;
    if (CheckInstanceOrNone(base.get(), ClassDetailsType()) < 0) return nullptr;
    Ref flattened = Ref::borrow(reinterpret_cast<CClassDetails*>(base.get())->fAllBaseDetailsList);
    if (!PyList_Check(flattened.get())) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(flattened.get())->tp_name);
      return nullptr;
    }
    // The chain: the base, then its own flattened list (no Python code runs
    // while it is walked).
    for (Py_ssize_t k = -1; k < PyList_GET_SIZE(flattened.get()); ++k) {
      PyObject* record = k < 0 ? base.get() : PyList_GET_ITEM(flattened.get(), k);
      if (record == Py_None || seen.count(record)) continue;
      if (CheckInstanceOrNone(record, ClassDetailsType()) < 0) return nullptr;
      seen.insert(record);
      if (reinterpret_cast<CClassDetails*>(record)->fIsGenericClass) {
        if (PyList_Append(generic_holder.get(), record) < 0) return nullptr;
        generics.push_back(record);
      } else if (PyList_Append(result.get(), record) < 0) {
        return nullptr;
      }
    }
  }
  if (!generics.empty()) {
    PyObject* chosen = ChooseGeneric(generics);
    if (!chosen || PyList_Append(result.get(), chosen) < 0) return nullptr;
  }

  int leaf_is_object = self->vtab->_IsBuiltinObjectClass(self, reinterpret_cast<CTypeLedger*>(leaf));
  if (leaf_is_object < 0) return nullptr;
  if (leaf_is_object) return result.release();

  // The builtin object class moves to the end (the last entry is not looked at).
  Ref remembered;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(result.get()) - 1;) {
    Ref entry = Ref::borrow(PyList_GET_ITEM(result.get(), i));
    int is_object = self->vtab->_IsBuiltinObjectClass(self, reinterpret_cast<CTypeLedger*>(entry.get()));
    if (is_object < 0) return nullptr;
    if (!is_object) {
      ++i;
      continue;
    }
    if (PyList_SetSlice(result.get(), i, i + 1, nullptr) < 0) return nullptr;
    remembered = entry;
  }
  Py_ssize_t n = PyList_GET_SIZE(result.get());
  int last_is_object = 0;
  if (n > 0) {
    Ref last = Ref::borrow(PyList_GET_ITEM(result.get(), n - 1));
    last_is_object = self->vtab->_IsBuiltinObjectClass(self, reinterpret_cast<CTypeLedger*>(last.get()));
    if (last_is_object < 0) return nullptr;
  }
  if (!last_is_object) {
    if (!remembered) {
      Ref name = Ref::steal(BuiltinObjectName(self));
      if (!name) return nullptr;
      if (CheckInstanceOrNone(name.get(), si::gSymbolinfoClasses.CFullyScopedNameType) < 0) return nullptr;
      remembered = Ref::steal(
          self->vtab->_FindSingleImmediateBase(self, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx));
      if (!remembered) return nullptr;
      if (remembered.get() == Py_None) return result.release();
    }
    if (PyList_Append(result.get(), remembered.get()) < 0) return nullptr;
  }
  return result.release();
}

}  // namespace pysource::typeledger
