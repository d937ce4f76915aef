// pysource.usageordereddict: a dict in the order of last use.
//
// Every change of the chain is made with pointers only and no call that can
// run Python code in between; references that go are dropped after the
// chain is whole again, so a __del__ or __eq__ they run sees a consistent
// dict. Code run by a key's __hash__ or __eq__ during a dict look-up may
// change this dict; an entry the dict then no longer maps to stays in the
// chain (alive, owned by the entry before it) until it is popped or cleared.
#include "usageordereddict.h"

#include <utility>

#include "helpers.h"
#include "usageordereddict_classes_impl.h"

namespace pysource::usageordereddict {

using zelvo::Ref;

namespace {

using Item = _CUsageOrderedDictItem;

Item* AsItem(PyObject* o) { return o == Py_None ? nullptr : reinterpret_cast<Item*>(o); }

Item* First(CUsageOrderedDict* self) { return AsItem(self->fFirst); }

// Takes a linked item out of the chain; the caller holds a reference to it.
void Unlink(CUsageOrderedDict* self, Item* item) {
  PyObject* next = item->fNext;  // owned by item; moves to its predecessor
  Item* prev = item->fPrev;
  if (next != Py_None)
    AsItem(next)->fPrev = prev;
  else
    self->fLast = prev;
  PyObject** owner = prev ? &prev->fNext : &self->fFirst;  // held item
  *owner = next;
  item->fNext = Py_None;
  Py_INCREF(Py_None);
  item->fPrev = nullptr;
  item->fLinked = 0;
  Py_DECREF(reinterpret_cast<PyObject*>(item));  // the owner's reference (the caller still holds one)
  ++self->fState;
}

void Append(CUsageOrderedDict* self, Item* item) {
  Py_INCREF(reinterpret_cast<PyObject*>(item));
  PyObject** owner = self->fLast ? &self->fLast->fNext : &self->fFirst;
  PyObject* old = *owner;  // None
  *owner = reinterpret_cast<PyObject*>(item);
  item->fPrev = self->fLast;
  item->fLinked = 1;
  self->fLast = item;
  ++self->fState;
  Py_DECREF(old);
}

void MoveToEnd(CUsageOrderedDict* self, Item* item) {
  if (self->fLast == item) return;
  if (item->fLinked) Unlink(self, item);
  Append(self, item);
}

PyTypeObject* ItemType() { return gUsageordereddictClasses._CUsageOrderedDictItemType; }

// The entry the dict maps key to (a new reference), null with no error when
// there is none.
Ref Lookup(CUsageOrderedDict* self, PyObject* key) {
  if (self->fItems == Py_None) {
    zelvo::NoAttribute(self->fItems, "get");
    return Ref();
  }
  PyObject* found = PyDict_GetItemWithError(self->fItems, key);  // borrowed
  if (found && !PyObject_TypeCheck(found, ItemType())) {
    zelvo::CannotConvert(found, ItemType());
    return Ref();
  }
  return Ref::borrow(found);
}

void SetKeyError(PyObject* key) {
  Ref t = Ref::steal(PyTuple_Pack(1, key));
  if (t) PyErr_SetObject(PyExc_KeyError, t.get());
}

// Removes the dict's mapping of key when it still maps to item.
int DropMapping(CUsageOrderedDict* self, PyObject* key, Item* item) {
  if (self->fItems == Py_None) return 0;
  PyObject* found = PyDict_GetItemWithError(self->fItems, key);
  if (found == reinterpret_cast<PyObject*>(item)) return PyDict_DelItem(self->fItems, key);
  return PyErr_Occurred() ? -1 : 0;
}

PyObject* ValueOf(Item* item) { return Py_NewRef(item->fValue); }

}  // namespace

int CUsageOrderedDict_New(CUsageOrderedDict* self) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return -1;
  zelvo::SetRef(self->fItems, d.get());
  self->fLast = nullptr;
  return 0;
}

PyObject* CUsageOrderedDict_get(CUsageOrderedDict* self, PyObject* key, PyObject* default_) {
  Ref item = Lookup(self, key);
  if (!item) return PyErr_Occurred() ? nullptr : Py_NewRef(default_);
  Item* it = AsItem(item.get());
  MoveToEnd(self, it);
  return ValueOf(it);
}

PyObject* CUsageOrderedDict_GetItem(PyObject* o, PyObject* key) {
  auto* self = reinterpret_cast<CUsageOrderedDict*>(o);
  Ref item = Lookup(self, key);
  if (!item) {
    if (!PyErr_Occurred()) SetKeyError(key);
    return nullptr;
  }
  Item* it = AsItem(item.get());
  MoveToEnd(self, it);
  return ValueOf(it);
}

PyObject* CUsageOrderedDict_Store(CUsageOrderedDict* self, PyObject* key, PyObject* value) {
  Ref item = Lookup(self, key);
  if (!item && PyErr_Occurred()) return nullptr;
  if (item) {
    Item* it = AsItem(item.get());
    PyObject* old = it->fValue;
    it->fValue = Py_NewRef(value);
    MoveToEnd(self, it);
    Py_DECREF(old);
    Py_RETURN_NONE;
  }
  Ref made = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(ItemType())));
  if (!made) return nullptr;
  Item* it = AsItem(made.get());
  zelvo::SetRef(it->fKey, key);
  zelvo::SetRef(it->fValue, value);
  if (PyDict_SetItem(self->fItems, key, made.get()) < 0) return nullptr;
  Append(self, it);
  Py_RETURN_NONE;
}

namespace {

// del d[key]: the entry leaves the chain and the dict; KeyError when absent.
int DelItem(CUsageOrderedDict* self, PyObject* key) {
  Ref item = Lookup(self, key);
  if (!item) {
    if (!PyErr_Occurred()) SetKeyError(key);
    return -1;
  }
  Item* it = AsItem(item.get());
  if (it->fLinked) Unlink(self, it);
  return DropMapping(self, key, it);
}

}  // namespace

// d[key] = value goes through the table's Store (as a native caller's store does).
int CUsageOrderedDict_SetItem(PyObject* o, PyObject* key, PyObject* value) {
  auto* self = reinterpret_cast<CUsageOrderedDict*>(o);
  if (!value) return DelItem(self, key);
  Ref done = Ref::steal(self->vtab->Store(self, key, value));
  return done ? 0 : -1;
}

PyObject* CUsageOrderedDict_pop(CUsageOrderedDict* self, PyObject* key, PyObject* default_) {
  Ref item = Lookup(self, key);
  if (!item) {
    if (PyErr_Occurred()) return nullptr;
    if (default_) return Py_NewRef(default_);
    SetKeyError(key);
    return nullptr;
  }
  Item* it = AsItem(item.get());
  if (it->fLinked) Unlink(self, it);
  if (DropMapping(self, key, it) < 0) return nullptr;
  return ValueOf(it);
}

PyObject* CUsageOrderedDict_popitem(CUsageOrderedDict* self, int last) {
  Item* end = last ? self->fLast : First(self);
  if (!end) {
    PyErr_SetString(PyExc_KeyError, "dictionary is empty");
    return nullptr;
  }
  Ref item = Ref::borrow(reinterpret_cast<PyObject*>(end));
  Unlink(self, end);
  Ref key = Ref::borrow(end->fKey);
  if (DropMapping(self, key.get(), end) < 0) return nullptr;
  return PyTuple_Pack(2, key.get(), end->fValue);
}

PyObject* CUsageOrderedDict_clear(CUsageOrderedDict* self) {
  Ref fresh = Ref::steal(PyDict_New());
  if (!fresh) return nullptr;
  // Both go only after the dict is empty and whole (the chain frees itself
  // without deep recursion).
  Ref old_items = Ref::steal(std::exchange(self->fItems, fresh.release()));
  Ref old_chain = Ref::steal(std::exchange(self->fFirst, Py_NewRef(Py_None)));
  for (Item* it = AsItem(old_chain.get()); it; it = AsItem(it->fNext)) it->fLinked = 0;
  self->fLast = nullptr;
  ++self->fState;
  Py_RETURN_NONE;
}

namespace {

// One list of the keys (0), values (1) or pairs (2) in chain order.
PyObject* Walk(CUsageOrderedDict* self, int what) {
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  // Appending runs no Python code, so the chain cannot change under the walk.
  for (Item* it = First(self); it; it = AsItem(it->fNext)) {
    Ref entry = what == 0   ? Ref::borrow(it->fKey)
                : what == 1 ? Ref::borrow(it->fValue)
                            : Ref::steal(PyTuple_Pack(2, it->fKey, it->fValue));
    if (!entry || PyList_Append(out.get(), entry.get()) < 0) return nullptr;
  }
  return out.release();
}

}  // namespace

PyObject* CUsageOrderedDict_keys(CUsageOrderedDict* self) { return Walk(self, 0); }
PyObject* CUsageOrderedDict_values(CUsageOrderedDict* self) { return Walk(self, 1); }
PyObject* CUsageOrderedDict_items(CUsageOrderedDict* self) { return Walk(self, 2); }

PyObject* CUsageOrderedDict_Iter(CUsageOrderedDict* self, int32_t what) {
  if (what < 0 || what > 2) {
    PyErr_Format(PyExc_ValueError, "iterator kind %d is not 0, 1 or 2", static_cast<int>(what));
    return nullptr;
  }
  PyObject* made =
      PyObject_CallNoArgs(reinterpret_cast<PyObject*>(gUsageordereddictClasses._CUsageOrderedDictIterType));
  if (!made) return nullptr;
  auto* iter = reinterpret_cast<_CUsageOrderedDictIter*>(made);
  zelvo::SetRef(iter->fDict, reinterpret_cast<PyObject*>(self));
  zelvo::SetRef(iter->fNextItem, self->fFirst);
  iter->fState = self->fState;
  iter->fWhat = what;
  return made;
}

PyObject* CUsageOrderedDict_TpIter(PyObject* o) {
  auto* self = reinterpret_cast<CUsageOrderedDict*>(o);
  return self->vtab->Iter(self, 0);
}

Py_ssize_t CUsageOrderedDict_Len(PyObject* o) {
  auto* self = reinterpret_cast<CUsageOrderedDict*>(o);
  return self->fItems == Py_None ? 0 : PyDict_GET_SIZE(self->fItems);
}

int CUsageOrderedDict_Contains(PyObject* o, PyObject* key) {
  auto* self = reinterpret_cast<CUsageOrderedDict*>(o);
  return self->fItems == Py_None ? 0 : PyDict_Contains(self->fItems, key);
}

// --- the iterator ---------------------------------------------------------------------

PyObject* _CUsageOrderedDictIter_GetNext(_CUsageOrderedDictIter* self) {
  if (self->fDict == Py_None || self->fNextItem == Py_None) {
    PyErr_SetNone(PyExc_StopIteration);
    return nullptr;
  }
  auto* dict = reinterpret_cast<CUsageOrderedDict*>(self->fDict);
  if (dict->fState != self->fState) {
    PyErr_SetString(PyExc_RuntimeError, "CUsageOrderedDict mutated during iteration");
    return nullptr;
  }
  Ref item = Ref::borrow(self->fNextItem);
  Item* it = AsItem(item.get());
  zelvo::SetRef(self->fNextItem, it->fNext);
  switch (self->fWhat) {
    case 0: return Py_NewRef(it->fKey);
    case 1: return Py_NewRef(it->fValue);
    default: return PyTuple_Pack(2, it->fKey, it->fValue);
  }
}

PyObject* _CUsageOrderedDictIter_Iter(PyObject* o) { return Py_NewRef(o); }

PyObject* _CUsageOrderedDictIter_IterNext(PyObject* o) {
  auto* self = reinterpret_cast<_CUsageOrderedDictIter*>(o);
  return self->vtab->GetNext(self);
}

}  // namespace pysource::usageordereddict
