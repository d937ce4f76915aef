// What the units of the name walker (CNodeWalker) share: the converter it
// holds, node class tests, the flags that visits save and put back, and the
// kind prefixes and constants its records are made of.
//
// The walker is final, so its own operations are called through its table
// without an override look-up; node accessors are called through the nodes'
// tables, so a Python subclass's override answers.
#pragma once

#include "nodelore_impl.h"
#include "ref.h"
#include "walkvisits.h"

#include <cstring>
#include <initializer_list>

namespace pysource::nodelore::namewalk {

using zelvo::Ref;

using access::AsNode;
using access::NoAttribute;
using access::Obj;
// A node argument as the generated entries pass it: null (not given) reads as None.
inline PyObject* NodeOrNone(const void* p) { return p ? Obj(p) : Py_None; }

inline bool IsA(const void* o, PyTypeObject* type) { return o && type && IsInstanceOf(Obj(o), type); }
inline const NodeloreClasses& Cls() { return gNodeloreClasses; }

// "Cannot convert <type of o> to <type>" TypeError.
using zelvo::CannotConvert;

// The walker's converter (a new reference, so that it outlives a new
// initialization during the call), or null with the AttributeError of a
// missing `what`.
inline CNodeToTextConverter* ToText(CNodeWalker* self, const char* what) {
  return reinterpret_cast<CNodeToTextConverter*>(Py_XNewRef(Obj(walk::Converter(self, what))));
}

// The text of a node with the converter's default options (bytes or None; a
// new reference), or null.
inline PyObject* NodeText(CNodeWalker* self, const void* node) {
  CNodeToTextConverter* c = ToText(self, "TextForNode");
  if (!c) return nullptr;
  PyObject* r = c->vtab->TextForNode(c, reinterpret_cast<CNode*>(NodeOrNone(node)), 0, 1, 0, 0, 0);
  Py_DECREF(Obj(c));
  return r;
}

// A kind prefix (or other variable) of the symbol-information module, read at
// its use (borrowed).
inline PyObject* SiVar(PyObject** slot) { return slot && *slot ? *slot : Py_None; }

// A constant of this module (kListInstanceName, ...), read from the module
// (a new reference), or null.
inline PyObject* ModuleConstant(const char* name) { return zelvo::ImportAttr(kModuleName, name); }

// Saves a name-context flag of the walker and puts it back when it goes,
// however the visit between ended.
class SavedFlag {
 public:
  explicit SavedFlag(int& flag) : flag_(flag), saved_(flag) {}
  ~SavedFlag() { flag_ = saved_; }
  SavedFlag(const SavedFlag&) = delete;
  SavedFlag& operator=(const SavedFlag&) = delete;

 private:
  int& flag_;
  int saved_;
};

// Visit helpers: the walker's own operations through its table, results dropped.
inline int Visit(CNodeWalker* self, const void* node) {
  PyObject* r = self->vtab->_VisitNode(self, reinterpret_cast<CNode*>(Obj(NodeOrNone(node))));
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}
inline int Done(PyObject* r) {
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

}  // namespace pysource::nodelore::namewalk

namespace pysource::nodelore::namewalk {

// An accessor's result handed on as a node argument: a node or None
// (borrowed, kept by the caller's reference), else null with "Cannot convert".
inline CNode* NodeArg(PyObject* o) {
  if (!o) return nullptr;
  if (o == Py_None || IsA(o, Cls().CNodeType)) return reinterpret_cast<CNode*>(o);
  CannotConvert(o, Cls().CNodeType);
  return nullptr;
}

// Visits the node an accessor gave (`result`, a new reference, stolen; None
// too unless `skip_none`): -1 when the accessor failed, gave something that
// is no node (as NodeArg says) or the visit failed.
inline int VisitResult(CNodeWalker* self, PyObject* result, bool skip_none = false) {
  Ref node = Ref::steal(result);
  if (!node) return -1;
  if (skip_none && node.get() == Py_None) return 0;
  CNode* arg = NodeArg(node.get());
  return arg ? Visit(self, arg) : -1;
}

// The bytes of the parts, joined (a new reference), or null: each part must
// be bytes.
inline PyObject* Cat(std::initializer_list<PyObject*> parts) {
  Py_ssize_t total = 0;
  for (PyObject* p : parts) {
    if (!p || !PyBytes_Check(p)) {
      PyErr_Format(PyExc_TypeError, "can't concat %.100s to bytes", p ? Py_TYPE(p)->tp_name : "NULL");
      return nullptr;
    }
    total += PyBytes_GET_SIZE(p);
  }
  PyObject* out = PyBytes_FromStringAndSize(nullptr, total);
  if (!out) return nullptr;
  char* w = PyBytes_AS_STRING(out);
  for (PyObject* p : parts) {
    memcpy(w, PyBytes_AS_STRING(p), static_cast<size_t>(PyBytes_GET_SIZE(p)));
    w += PyBytes_GET_SIZE(p);
  }
  return out;
}

// The UTF-8 of a str (bytes pass), a new reference, or null.
inline PyObject* Utf8(PyObject* s) { return su::gStrutils.AsUtf8(s ? s : Py_None, 0, nullptr); }

// The object symbolinfo builds the walker's packed infos with (borrowed), or
// null with an exception.
inline ::pysource::symbolinfo::_CPackedOps* PackedOps() {
  auto* ops = si::gSymbolinfo.packedops ? *si::gSymbolinfo.packedops : nullptr;
  if (!ops) PyErr_SetString(PyExc_RuntimeError, "pysource.symbolinfo.packedops is not bound");
  return ops;
}

using zelvo::Deeper;

// Walks a parameter list (a list of CArgInfo records): a nested list, the
// tuple parameters of Python 2, goes to `nested`, each record to `each`
// (both -1 on error), one recursion level deeper per list (`where` names the
// operation in a RecursionError).
template <class Nested, class Each>
PyObject* EachArgInfo(PyObject* arg_list, const char* where, Nested nested, Each each) {
  if (!arg_list || arg_list == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return nullptr;
  }
  Deeper deeper(where);
  if (!deeper.ok()) return nullptr;
  Ref list = Ref::borrow(arg_list);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref entry = Ref::borrow(PyList_GET_ITEM(list.get(), i));
    if (PyList_Check(entry.get())) {
      if (!PyList_CheckExact(entry.get())) {
        zelvo::Expected("list", entry.get());
        return nullptr;
      }
      if (nested(entry.get()) < 0) return nullptr;
      continue;
    }
    if (!IsA(entry.get(), Cls().CArgInfoType)) {
      if (zelvo::AssertionsEnabled()) {
        PyErr_SetNone(PyExc_AssertionError);
        return nullptr;
      }
      return CannotConvert(entry.get(), Cls().CArgInfoType);
    }
    if (each(reinterpret_cast<CArgInfo*>(entry.get())) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore::namewalk
