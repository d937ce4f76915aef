// What the handlers share when they read the caller's sets and reach the
// symbol-information objects: checked members, the context's scope, scoped
// names of argument texts, lists made on first need.
#pragma once

#include <memory>

#include "quirkrules_impl.h"
#include "namespaces.h"

namespace pysource::quirkrules::calls {

using zelvo::Ref;

// A truth answer of a call: 1, 0, or -1 with the error set.
inline int Truth(Ref r) { return r ? PyObject_IsTrue(r.get()) : -1; }

// The scope of the context's whole expression, as a CScope (new reference).
inline Ref ContextScope(::pysource::inferencectx::CInferContext* ctx) {
  PyObject* c = zelvo::Obj(ctx);
  if (!c || c == Py_None) return Ref::steal(zelvo::NoAttribute(Py_None, "fWholeExpr"));
  Ref scope = Ref::steal(PyObject_GetAttrString(ctx->fWholeExpr, "scope"));
  if (!scope) return Ref();
  if (!PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType))
    return Ref::steal(zelvo::CannotConvert(scope.get(), si::gSymbolinfoClasses.CScopeType));
  return scope;
}

// `text` as an expression of `scope`, which the caller has checked to be a CScope.
inline Ref ExprIn(PyObject* scope, PyObject* text) {
  return Ref::steal(
      ::pysource::symbolinfo::CScope_ExprInForm(reinterpret_cast<::pysource::symbolinfo::CScope*>(scope), text, 0));
}

// `item` appended to the list in `list`, made on first need.
inline int AppendPossiblyNone(Ref& list, PyObject* item) {
  if (!list) {
    list = Ref::steal(PyList_New(0));
    if (!list) return -1;
  }
  return PyList_Append(list.get(), item);
}

// obj.name() as a clean-up on every path, an error already set kept: 0, or
// -1 when an error was set before (it stays, whatever the call gave) or the
// call failed.
inline int CallKeepingError(PyObject* obj, zelvo::CachedName& name) {
  PyObject* exc = PyErr_GetRaisedException();
  PyObject* method = name.Get();
  Ref done = method ? Ref::steal(PyObject_CallMethodNoArgs(obj, method)) : Ref();
  if (exc) {
    if (!done) PyErr_Clear();
    PyErr_SetRaisedException(exc);
    return -1;
  }
  return done ? 0 : -1;
}

// Every member of the list `singles` removed from the set `left_resolved`.
inline int RemoveAll(PyObject* left_resolved, PyObject* singles) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(singles); ++i)
    if (PySet_Discard(left_resolved, PyList_GET_ITEM(singles, i)) < 0) return -1;
  return 0;
}

// The members of a set as they were when it was read, each held: a handler
// walks these while what it calls may change the set. Small sets are held
// without a heap block.
class Members {
 public:
  Members() = default;
  Members(const Members&) = delete;
  Members& operator=(const Members&) = delete;
  ~Members() { Clear(); }

  Py_ssize_t size() const { return size_; }
  PyObject* operator[](Py_ssize_t i) const { return items_[i]; }

  // The members of `set`, in the order iteration gives them: an exact set or
  // frozenset is read in place (no iterator; every member is held before
  // any other code runs), anything else is iterated. 0, or -1 with an error.
  int Read(PyObject* set) {
    Clear();
#if PY_VERSION_HEX < 0x030D0000
    if (PySet_CheckExact(set) || PyFrozenSet_CheckExact(set)) {
      if (Reserve(PySet_GET_SIZE(set)) < 0) return -1;
      // (the table in slot order, as the set's iterator walks it)
      auto* so = reinterpret_cast<PySetObject*>(set);
      Py_ssize_t want = PySet_GET_SIZE(set);
      for (Py_ssize_t slot = 0; slot <= so->mask && size_ < want; ++slot) {
        PyObject* key = so->table[slot].key;
        if (key && key != _PySet_Dummy) items_[size_++] = Py_NewRef(key);
      }
      return 0;
    }
#endif
    Ref list = Ref::steal(PySequence_List(set));
    if (!list || Reserve(PyList_GET_SIZE(list.get())) < 0) return -1;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) items_[size_++] = Py_NewRef(PyList_GET_ITEM(list.get(), i));
    return 0;
  }

 private:
  static constexpr Py_ssize_t kInline = 16;

  int Reserve(Py_ssize_t n) {
    if (n <= kInline) return 0;
    heap_ = std::make_unique<PyObject*[]>(static_cast<size_t>(n));
    items_ = heap_.get();
    return 0;
  }

  void Clear() {
    // (a member's release may run code that reads this snapshot again: the
    // count drops before each one goes)
    while (size_ > 0) {
      PyObject* item = items_[--size_];
      Py_DECREF(item);
    }
    heap_.reset();
    items_ = inline_;
  }

  PyObject* inline_[kInline];
  std::unique_ptr<PyObject*[]> heap_;
  PyObject** items_ = inline_;
  Py_ssize_t size_ = 0;
};

// The members of the set in `*out`, each checked to be a resolved single: 0,
// or -1 with an error.
inline int SinglesOf(PyObject* left_resolved, Members* out) {
  if (!PyAnySet_Check(left_resolved)) return zelvo::CannotConvert(left_resolved, &PySet_Type), -1;
  if (out->Read(left_resolved) < 0) return -1;
  for (Py_ssize_t i = 0; i < out->size(); ++i) {
    PyObject* item = (*out)[i];
    if (!PyObject_TypeCheck(item, si::gSymbolinfoClasses.CSingleResolvedInfoType))
      return zelvo::CannotConvert(item, si::gSymbolinfoClasses.CSingleResolvedInfoType), -1;
  }
  return 0;
}

// `r` when it is a set or None; TypeError otherwise.
inline Ref SetOrNone(Ref r) {
  if (r && r.get() != Py_None && !PyAnySet_Check(r.get())) return Ref::steal(zelvo::CannotConvert(r.get(), &PySet_Type));
  return r;
}

// The members of `items` (a set) added to `*result`, made on first need.
inline int UpdatePossiblyNone(Ref& result, PyObject* items) {
  if (items == Py_None) return 0;
  if (!result) {
    result = Ref::steal(PySet_New(nullptr));
    if (!result) return -1;
  }
  Ref it = Ref::steal(PyObject_GetIter(items));
  if (!it) return -1;
  while (PyObject* item = PyIter_Next(it.get())) {
    int r = PySet_Add(result.get(), item);
    Py_DECREF(item);
    if (r < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

}  // namespace pysource::quirkrules::calls
