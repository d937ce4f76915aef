// Ref: the owning handle for interpreter objects. A Ref holds one reference
// and drops it when it goes out of scope; `steal` adopts a new reference,
// `borrow` takes one of its own on a borrowed object.
#pragma once

#include <Python.h>

#include <utility>

namespace zelvo {

class Ref {
 public:
  Ref() = default;
  Ref(const Ref& other) : p_(other.p_) { Py_XINCREF(p_); }
  Ref(Ref&& other) noexcept : p_(other.p_) { other.p_ = nullptr; }
  ~Ref() { Py_XDECREF(p_); }

  Ref& operator=(Ref other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  static Ref steal(PyObject* o) { return Ref(o); }
  static Ref borrow(PyObject* o) {
    Py_XINCREF(o);
    return Ref(o);
  }
  static Ref none() { return borrow(Py_None); }

  PyObject* get() const { return p_; }
  explicit operator bool() const { return p_ != nullptr; }

  // Hands the reference to the caller.
  PyObject* release() { return std::exchange(p_, nullptr); }
  // A new reference for the caller; this handle keeps its own.
  PyObject* newref() const {
    Py_XINCREF(p_);
    return p_;
  }
  void reset(PyObject* new_ref = nullptr) { Py_XDECREF(std::exchange(p_, new_ref)); }

 private:
  explicit Ref(PyObject* o) : p_(o) {}
  PyObject* p_ = nullptr;
};

// Replaces the reference held in `slot` by one to `value` (which may be null).
inline void SetRef(PyObject*& slot, PyObject* value) {
  Py_XINCREF(value);
  Py_XSETREF(slot, value);
}

}  // namespace zelvo
