// What the generated code of declared classes runs on (see README.md beside
// this file for how a class is declared). The generator emits, per class,
// tables of these records and one-line slot functions that call the generic
// routines below; nothing here is written by hand for a class.
//
// Instances: construction (after a foreign base's, which sets up the base's
// own fields) sets the operation table (a subclass's over its base's) and
// every object and text field to None, every other field to 0; it runs no
// initializer. Release releases the object and text fields (the
// class's, then its bases') and frees the instance, or parks it in the
// class's pool. Releases nest at most kMaxReleaseDepth deep: deeper ones
// wait on a list that the outermost release works off, so a chain of any
// length is freed in constant stack. The collector visits, and clearing sets
// to None, exactly the object fields.
#pragma once

#include <Python.h>

#include <cstdint>

#include "pool.h"

namespace zelvo {

enum class FieldKind : uint8_t {
  kObject,  // any object; None at construction; visited and cleared
  kText,    // str or None; released, neither visited nor cleared
  kTyped,   // an instance of a class (or exactly a builtin type), or None; visited and cleared
  kFlag,    // int, a truth value; a bool to Python
  kInt,     // int32_t
  kSize,    // Py_ssize_t
  kDouble,  // double
  kNative,  // plain native data, never seen by Python
  kChar,    // char; an int to Python
  kInt64,   // int64_t
};

struct FieldDesc {
  const char* name;
  FieldKind kind;
  Py_ssize_t offset;
  PyTypeObject* const* type;  // kTyped: where the class is kept
  bool exact;                 // kTyped: exactly that builtin type ("Expected ...")
  const char* type_text;      // kTyped exact: the type's name in the message
  const char* get_qualname;   // traceback entries of a failing read / assignment
  const char* set_qualname;
};

struct ClassDesc {
  const char* qualname;               // "pysource._quickbits.CStringTokenizer"
  const ClassDesc* base;              // base class of the same module, or null
  PyTypeObject* const* foreign_base;  // base class of another module: its construction and release run first / last
  const FieldDesc* fields;            // own fields, in declaration order
  int nfields;
  void* vtable;                       // the class's operation table, or null
  ObjectPool* pool;                   // null: not pooled
  PyTypeObject* const* type;          // where the created class is kept
  void (*release)(PyObject* o);       // frees what native fields own (null: nothing)
};

inline constexpr int kMaxReleaseDepth = 64;

// tp_new: a constructed instance of `type` (a declared class or a subclass of one).
PyObject* NewInstance(PyTypeObject* type, const ClassDesc* d, PyObject* args, PyObject* kwds);
// The native constructor of a declared class this module created: the
// instance its tp_new makes before the class's own New runs (exactly `type`,
// from its pool when it has one; its table set, object and text fields None,
// the others 0; tracked by the collector), for a unit that fills the fields
// itself instead of calling the class. A class with a foreign base is made
// by that base's tp_new with no arguments. Any other type, a Python subclass
// included (its own __new__ or __init__ would not run), is refused with
// TypeError. Null with an exception set.
PyObject* ConstructDeclared(PyTypeObject* type);
template <class T>
T* ConstructDeclared(PyTypeObject* type) {
  return reinterpret_cast<T*>(ConstructDeclared(type));
}
// tp_dealloc, tp_traverse, tp_clear. Around a foreign base (a base class of
// another module, at the top of the chain) the order is the base's first:
//   traversal  the base's traversal (a non-zero result ends it and is
//              returned), then the instance's type unless the base visited
//              it, then the object fields of the chain, root first;
//   clearing   the base's clearing, then the fields set to None, root first;
//   release    the class's finaliser, if it has one (its own or inherited),
//              once and only in the object's own deallocation, stopping
//              there when it resurrects the object; then the object leaves
//              the collector, the release hooks and the object fields of the
//              chain go, and the object, collected again where the base is,
//              is handed to the base's deallocation.
// The two halves of traversal and clearing are apart for the classes whose
// own hooks (traverse=, clear=) stand between them.
void DeallocInstance(PyObject* o, const ClassDesc* d);
int TraverseInstance(PyObject* o, visitproc visit, void* arg, const ClassDesc* d);
int TraverseForeignBase(PyObject* o, visitproc visit, void* arg, const ClassDesc* d);
int TraverseOwnFields(PyObject* o, visitproc visit, void* arg, const ClassDesc* d);
int ClearInstance(PyObject* o, const ClassDesc* d);
void ClearForeignBase(PyObject* o, const ClassDesc* d);
int ClearOwnFields(PyObject* o, const ClassDesc* d);
// What a class's initializer runs first when its chain has a foreign base:
// that base's own __init__, called with the object alone. -1 with an
// exception set (0 without a foreign base).
int InitForeignBase(PyObject* self, const ClassDesc* d);

// Property access of a field (closure: its FieldDesc). Assignment checks the
// value against the field's kind and leaves the field unchanged on failure;
// deleting an object or text field sets None, deleting another fails with
// NotImplementedError "__del__".
PyObject* GetField(PyObject* o, void* closure);
int SetField(PyObject* o, PyObject* value, void* closure);

// A value for a field, converted from an object as assignment checks it
// (ConvertField: false with the assignment's error set, the field untouched),
// then stored (StoreField cannot fail), so that a caller can check every
// value of a record before it changes any.
struct FieldValue {
  PyObject* object;  // borrowed: the converted object (fields holding objects)
  int flag;          // kFlag, kInt
  Py_ssize_t size;
  double real;
  char ch;       // kChar
  int64_t i64;   // kInt64
};
bool ConvertField(const FieldDesc* f, PyObject* value, FieldValue* out);
void StoreField(PyObject* o, const FieldDesc* f, const FieldValue& v);

// Creates a declared class from its spec (with `base` when not null), keeps
// it in *type (a reference for the process), stores its operation table (an
// empty marker table when it has none: every class the runtime makes carries
// one) and sets it as a module attribute (unless `publish` is false: an
// internal class, readied only). -1 with an exception set.
int CreateDeclaredClass(PyObject* module, PyType_Spec* spec, PyTypeObject* base, const ClassDesc* d,
                        PyTypeObject** type, bool publish = true);

// Class-level constants (a class's constants= in its declaration): rows of
// plain values, each a name and its value; a tuple is a row with the count of
// its items (len), followed by the items' rows, whose names are null.
enum class ConstantKind : uint8_t { kNone, kTrue, kFalse, kInt, kFloat, kStr, kBytes, kTuple };
struct ConstantDesc {
  const char* name;  // null for a tuple's item
  ConstantKind kind;
  const char* text;  // kInt, kFloat: the number's text; kStr: UTF-8 bytes; kBytes: the bytes
  Py_ssize_t len;    // kStr, kBytes: the byte count; kTuple: the item count
};
// Sets the n constants of `rows` in the class's dictionary (texts interned),
// readable on the class and its instances and not assignable (the classes are
// immutable), and gives each (a reference for the process) in out[0..n). -1
// with an exception set.
int SetClassConstants(PyTypeObject* type, const ConstantDesc* rows, int n, PyObject** out);

// Binds class `name` of `module_name` by type, checked against the size this
// module was built with, with its operation table when `vtable` is not null.
template <class VTable>
int BindDeclaredClass(const char* module_name, const char* name, Py_ssize_t size, PyTypeObject** type,
                      VTable** vtable);

// Converters of the generated wrappers' results and override calls.
inline PyObject* NewRefOrNone(PyObject* o) { return Py_NewRef(o ? o : Py_None); }

// Raised when an operation returned its error value without an exception.
void ErrorWithoutException(const char* qualname);

}  // namespace zelvo

#include "capi.h"

template <class VTable>
int zelvo::BindDeclaredClass(const char* module_name, const char* name, Py_ssize_t size, PyTypeObject** type,
                             VTable** vtable) {
  void* table = nullptr;
  PyTypeObject* t = BindClass(module_name, name, size, vtable ? &table : nullptr);
  if (!t) return -1;
  *type = t;
  if (vtable) *vtable = static_cast<VTable*>(table);
  return 0;
}
