// Object helpers over the bound API: reference counts, type tests, field
// access by computed offset, and the owning handle `Ref`.
#pragma once

#include <utility>

#include "xpy_c_api.h"

namespace tracer {

template <class T>
inline T& field_at(const void* base, int64_t offset) {
    return *reinterpret_cast<T*>(const_cast<char*>(static_cast<const char*>(base)) + offset);
}

inline Py_ssize_t& refcount_of(PyObject* o) { return field_at<Py_ssize_t>(o, xoff.ob_refcnt_offset); }
inline PyObject* type_of(PyObject* o) { return field_at<PyObject*>(o, xoff.ob_type_offset); }

// The low half of an immortal-aware count: the reference count itself (3.14
// keeps flags in the high half).
inline int32_t low_refcount(PyObject* o) { return static_cast<int32_t>(static_cast<uint32_t>(refcount_of(o))); }

inline void xpy_incref(PyObject* o) {
    if (xpy_version.inline_refcounts) ++refcount_of(o);
    else if (xpy_version.immortal_refcounts) {
        if (low_refcount(o) >= 0) ++refcount_of(o);  // below 2^31: no carry into the high half
    } else xpy.Py_IncRef(o);
}
inline void xpy_decref(PyObject* o) {
    if (xpy_version.inline_refcounts && refcount_of(o) > 1) --refcount_of(o);
    else if (xpy_version.immortal_refcounts && low_refcount(o) < 0) return;
    else if (xpy_version.immortal_refcounts && low_refcount(o) > 1) --refcount_of(o);
    else xpy.Py_DecRef(o);
}
inline void xpy_xdecref(PyObject* o) {
    if (o) xpy_decref(o);
}
inline PyObject* new_ref(PyObject* o) {
    xpy_incref(o);
    return o;
}

// The object's type is `type` or a subtype of it.
inline bool xpy_type_check(PyObject* o, PyObject* type) {
    if (!o || !type) return false;
    PyObject* t = type_of(o);
    return t == type || xpy.PyType_IsSubtype(t, type);
}
inline bool is_exact(PyObject* o, PyObject* type) { return o && type_of(o) == type; }

inline PyObject* none() { return xpy.Py_None; }
inline PyObject* new_none() { return new_ref(xpy.Py_None); }

// Replaces *slot with a new strong reference to `value` (which may be null),
// dropping the old one after the store.
inline void set_ref(PyObject*& slot, PyObject* value) {
    PyObject* old = slot;
    if (value) xpy_incref(value);
    slot = value;
    xpy_xdecref(old);
}
inline void clear_ref(PyObject*& slot) { set_ref(slot, nullptr); }

// An owned reference, released when the handle goes.
class Ref {
public:
    Ref() = default;
    static Ref steal(PyObject* o) { return Ref(o); }
    static Ref borrow(PyObject* o) {
        if (o) xpy_incref(o);
        return Ref(o);
    }
    Ref(Ref&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    Ref& operator=(Ref&& other) noexcept {
        if (this != &other) {
            xpy_xdecref(ptr_);
            ptr_ = std::exchange(other.ptr_, nullptr);
        }
        return *this;
    }
    Ref(const Ref&) = delete;
    Ref& operator=(const Ref&) = delete;
    ~Ref() { xpy_xdecref(ptr_); }

    PyObject* get() const { return ptr_; }
    PyObject* release() { return std::exchange(ptr_, nullptr); }
    explicit operator bool() const { return ptr_ != nullptr; }

private:
    explicit Ref(PyObject* o) : ptr_(o) {}
    PyObject* ptr_ = nullptr;
};

// The pending exception, held aside and put back when the guard goes.
class SavedError {
public:
    SavedError() { xpy.PyErr_Fetch(&type_, &value_, &traceback_); }
    ~SavedError() { xpy.PyErr_Restore(type_, value_, traceback_); }
    SavedError(const SavedError&) = delete;
    SavedError& operator=(const SavedError&) = delete;

private:
    PyObject* type_ = nullptr;
    PyObject* value_ = nullptr;
    PyObject* traceback_ = nullptr;
};

// Integers as the interpreter's plain integer type (int on 2.x).
inline PyObject* make_int(Py_ssize_t value) {
    return py2() ? xpy.PyInt_FromSsize_t(value) : xpy.PyLong_FromSsize_t(value);
}
inline PyObject* make_bool_int(bool value) { return make_int(value ? 1 : 0); }

}  // namespace tracer
