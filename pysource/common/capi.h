// The import protocol between the analysis modules.
//
// Published native functions and variables. A module keeps, as its module
// attribute `__zelvo_capi__`, a dict from entry name to a capsule: the
// capsule's pointer is the function's address (or the variable's address) and
// its name is the signature text (signature.h). An importer accepts an entry
// only when the capsule's name equals the text of its own declaration.
//
// Classes with native operations. A class keeps its table of native
// operations (a struct of function pointers, slot order = declaration order,
// a subclass's table beginning with its base's) as an unnamed capsule under
// the key `__zelvo_vtable__` of its type dict. An importer binds the class by
// type, checked against the instance size it was compiled with, and takes the
// table along when it calls the class's operations.
//
// Messages (names cut at 200 characters, signature texts at 500):
//   "%.200s.%.200s is not a type object"
//   ValueError  "<module>.<class> size changed, may indicate binary incompatibility. Expected <n> from C header, got <m> from PyObject"
//   RuntimeWarning, same text with the basic size, when the class is larger
//   RuntimeError "invalid vtable found for imported type"
//   ImportError "<module> does not export expected C function <name>" (or variable)
//   TypeError   "C function <module>.<name> has wrong signature (expected <text>, got <text>)" (or variable)
#pragma once

#include <Python.h>

#include "signature.h"

namespace zelvo {

inline constexpr const char kCapiAttr[] = "__zelvo_capi__";
inline constexpr const char kVtableKey[] = "__zelvo_vtable__";
inline constexpr const char kDestroyStepKey[] = "__zelvo_destroy_step__";

// --- publishing side -------------------------------------------------------

int PublishEntry(PyObject* module, const char* name, void* address, const char* signature);

template <class F>
int PublishFunction(PyObject* module, const char* name, F function) {
  static_assert(std::is_pointer_v<F> && std::is_function_v<std::remove_pointer_t<F>>);
  return PublishEntry(module, name, reinterpret_cast<void*>(function), SignatureText<F>());
}

template <class T>
int PublishVariable(PyObject* module, const char* name, T* variable) {
  return PublishEntry(module, name, static_cast<void*>(variable), SignatureText<T>());
}

// Stores the class's table of native operations in its type dict.
int PublishVtable(PyTypeObject* type, void* vtable);

// A class's own destroy step: the entry of its table that the destroy
// protocol of zelvobase.destroyable.CDestroyable runs (the class's
// `_destroy_impl`, called through the object's table, so that a Python
// override is found as for any other call of it).
using DestroyStep = PyObject* (*)(PyObject* self);
// Stores `step` in the class's type dict, where its subclasses find it too.
int PublishDestroyStep(PyTypeObject* type, DestroyStep step);
// The destroy step of the nearest class in the method resolution order of
// `type` that has one; null without an exception when none has, null with
// an exception set on failure.
DestroyStep FindDestroyStep(PyTypeObject* type);

// Creates a class from `spec` (with `base` when not null), stores its table
// of native operations when `vtable` is not null, and sets it as a module
// attribute under its short name unless `publish` is false. A new reference,
// or null with an exception set.
PyTypeObject* CreateClass(PyObject* module, PyType_Spec* spec, PyTypeObject* base, void* vtable,
                          bool publish = true);

// --- importing side ---------------------------------------------------------

enum class EntryKind { kFunction, kVariable };

// The address published under `name` by module `module_name` with exactly
// `signature`, or null with an exception set.
void* BindEntry(const char* module_name, const char* name, const char* signature, EntryKind kind);

template <class F>
int BindFunction(const char* module_name, const char* name, F* out) {
  void* p = BindEntry(module_name, name, SignatureText<F>(), EntryKind::kFunction);
  if (!p) return -1;
  *out = reinterpret_cast<F>(p);
  return 0;
}

template <class T>
int BindVariable(const char* module_name, const char* name, T** out) {
  void* p = BindEntry(module_name, name, SignatureText<T>(), EntryKind::kVariable);
  if (!p) return -1;
  *out = static_cast<T*>(p);
  return 0;
}

// The class `class_name` of module `module_name` (a new reference), checked
// against `declared_size`; with `vtable` given, its table of native
// operations too. Null with an exception set on failure.
PyTypeObject* BindClass(const char* module_name, const char* class_name, Py_ssize_t declared_size,
                        void** vtable = nullptr);

template <class VTable>
PyTypeObject* BindClassWithVtable(const char* module_name, const char* class_name, Py_ssize_t declared_size,
                                  VTable** vtable) {
  void* p = nullptr;
  PyTypeObject* t = BindClass(module_name, class_name, declared_size, &p);
  if (t) *vtable = static_cast<VTable*>(p);
  return t;
}

// The table of native operations stored in a class's dict, or null with an exception set.
void* GetVtable(PyTypeObject* type);

// --- declared entries ---------------------------------------------------------
//
// A module's declaration lists what it publishes; the generator writes, into
// its contract header, a record of one pointer per entry (a function pointer,
// or a variable's address) and a table describing each entry. The module
// fills the record with its own addresses and publishes from it; an importer
// binds the entries it declares into the same record, in its own order.

struct EntryDesc {
  const char* name;
  EntryKind kind;
  size_t offset;                // of the entry's pointer in the record
  const char* (*signature)();  // SignatureText<T> of the entry's type
};

// Publishes entries[0..n) in that order from the pointers held in `record`.
int PublishEntries(PyObject* module, const EntryDesc* entries, int n, const void* record);

// Binds entries[which[0]], entries[which[1]], ... of `module_name` into `record`,
// in that order; the first failure stops with its exception set.
int BindEntries(const char* module_name, const EntryDesc* entries, void* record, const unsigned short* which, int n);

}  // namespace zelvo
