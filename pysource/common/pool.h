// Fixed-size pools of idle objects, for classes whose objects are created and
// dropped at a high rate (tokenizers, searches). A pool holds up to N objects
// of one class whose last reference went; creating an object of exactly that
// class's size takes the most recently parked one, zeroed, instead of
// allocating. Pools are plain module state, used under the interpreter lock.
#pragma once

#include <Python.h>

#include <cstring>

namespace zelvo {

template <int N>
class ObjectPool {
 public:
  // A zeroed, initialised object of `type`: from the pool when it holds one
  // and `type` has the pooled size, else newly allocated. Null with an
  // exception set on failure.
  PyObject* Take(PyTypeObject* type, Py_ssize_t pooled_size) {
    if (count_ > 0 && type->tp_basicsize == pooled_size && type->tp_itemsize == 0) {
      PyObject* o = items_[--count_];
      std::memset(static_cast<void*>(o), 0, static_cast<size_t>(pooled_size));
      return PyObject_Init(o, type);
    }
    return type->tp_alloc(type, 0);
  }

  // Ends an object whose last reference went (its own fields already
  // released): parks it, or frees it when the pool is full or the object's
  // class has another size.
  void Release(PyObject* o, Py_ssize_t pooled_size) {
    PyTypeObject* type = Py_TYPE(o);
    if (count_ < N && type->tp_basicsize == pooled_size && type->tp_itemsize == 0) {
      items_[count_++] = o;
    } else {
      type->tp_free(o);
    }
    // Instances of heap types own a reference to their type.
    if (type->tp_flags & Py_TPFLAGS_HEAPTYPE) Py_DECREF(type);
  }

  int count() const { return count_; }

 private:
  PyObject* items_[N] = {};
  int count_ = 0;
};

}  // namespace zelvo
