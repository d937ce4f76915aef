// Pools of idle objects, one per exact class, for classes whose objects are
// created and dropped at a high rate (tokenizers, searches, records). A pool
// parks up to `capacity` objects of exactly its class whose last reference
// went, and hands the most recently parked one out when an object of exactly
// that class is made: zeroed (Take), or, for a class whose object fields
// (with the table slot) fill the whole instance, ready (TakeReady): such an
// object parks with every field None and keeps its table slot and its
// reference to its class, so that handing it out only gives it its first
// reference again. Instances of subclasses (native or Python) are never
// parked nor handed out: a Python subclass may have its base's size but not
// its layout, its finaliser or its reference to its class. Parked objects of
// a collected class are untracked; a reused one is tracked again by the
// caller once its fields are set. Pools are plain module state, used under
// the interpreter lock. Declared classes get theirs from the generator
// (`pool=N` in the declaration).
#pragma once

#include <Python.h>

#include <cstring>

namespace zelvo {

class ObjectPool {
 public:
  ObjectPool(PyObject** items, int capacity) : items_(items), capacity_(capacity) {}

  // The class whose instances this pool keeps (set when the class is made).
  void SetType(PyTypeObject* type) { type_ = type; }
  PyTypeObject* type() const { return type_; }

  // A zeroed object of `type` from the pool (its type reference taken, not
  // yet tracked), or null when `type` is not the pool's class or the pool is
  // empty; always null for a pool whose objects park ready (filled()).
  PyObject* Take(PyTypeObject* type) {
    if (filled_ || type != type_ || count_ == 0) return nullptr;
    PyObject* o = items_[--count_];
    std::memset(static_cast<void*>(o), 0, static_cast<size_t>(type->tp_basicsize));
    return PyObject_Init(o, type);
  }

  // For a pool whose objects park ready (filled()): the most recently parked
  // one as a new object (its fields None, its table slot and its class
  // reference as parking left them; not yet tracked), or null when `type` is
  // not the pool's class or the pool is empty.
  PyObject* TakeReady(PyTypeObject* type) {
    if (!filled_ || type != type_ || count_ == 0) return nullptr;
    PyObject* o = items_[--count_];
    _Py_NewReference(o);
    return o;
  }

  // Whether `o`, whose last reference went, would be parked: it is of the
  // pool's class and there is room.
  bool HasRoom(PyObject* o) const { return Py_TYPE(o) == type_ && count_ < capacity_; }

  // Parks an object whose last reference went and whose fields are released;
  // false (nothing done) when it is not of the pool's class or the pool is
  // full, and always for a pool whose objects park ready. A parked object
  // drops its reference to its class.
  bool Park(PyObject* o) {
    if (filled_ || !HasRoom(o)) return false;
    items_[count_++] = o;
    Py_DECREF(Py_TYPE(o));
    return true;
  }

  // Parks an object of a pool whose objects park ready, once HasRoom() said
  // so and its fields are None: it keeps its table slot and its reference to
  // its class.
  void ParkReady(PyObject* o) { items_[count_++] = o; }

  int count() const { return count_; }
  int capacity() const { return capacity_; }

  // Where the object and text fields of the class's whole chain are, in the
  // order their release goes, for the classes whose construction and release
  // are nothing else (no foreign base, no native fields to free): set when
  // the class is made, so that making and releasing a pooled object need not
  // walk the class's tables. kNoPlan when the class is not such a class.
  static constexpr int kMaxPlanned = 16, kNoPlan = -1;
  // `filled`: the fields and the table slot are the whole instance past
  // the object header; its objects then park ready.
  void SetPlan(const Py_ssize_t* offsets, int n, bool filled) {
    for (int i = 0; i < n; ++i) offsets_[i] = offsets[i];
    planned_ = n;
    filled_ = filled;
  }
  int planned() const { return planned_; }
  bool filled() const { return filled_; }
  const Py_ssize_t* offsets() const { return offsets_; }

 private:
  PyObject** items_;
  int capacity_;
  int count_ = 0;
  PyTypeObject* type_ = nullptr;
  int planned_ = kNoPlan;
  bool filled_ = false;
  Py_ssize_t offsets_[kMaxPlanned] = {};
};

}  // namespace zelvo
