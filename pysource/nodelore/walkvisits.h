// What the name walker's visits of calls, type equivalents and the newer
// binding forms share: node tests that take None (an argument typed to a
// node class may arrive as None), the walker's converter, the neighbours'
// objects (type names, packers) with the interpreter's errors when one is
// None, and byte-string assembly.
#pragma once

#include <cstring>
#include <initializer_list>

#include "accessors.h"
#include "leafhelpers.h"
#include "nodelore_impl.h"

namespace pysource::nodelore::walk {

using zelvo::Ref;
using access::Obj;

inline bool IsNone(const void* p) { return !p || Obj(p) == Py_None; }
inline bool Is(const void* p, PyTypeObject* type) { return !IsNone(p) && IsInstanceOf(Obj(p), type); }
template <class T>
inline T* As(PyObject* o) {
  return reinterpret_cast<T*>(o);
}

// A result dropped: None (a new reference), or null passed on.
inline PyObject* Done(PyObject* r) {
  if (!r) return nullptr;
  Py_DECREF(r);
  Py_RETURN_NONE;
}

// A result that must be a node (or None) before it is visited natively.
inline bool CheckNode(PyObject* o) {
  if (o == Py_None || IsNode(o)) return true;
  zelvo::CannotConvert(o, gNodeloreClasses.CNodeType);
  return false;
}

// The walker's _VisitNode of a node or None (anything else: "Cannot convert").
inline PyObject* Visit(CNodeWalker* self, PyObject* node) {
  if (!CheckNode(node)) return nullptr;
  return self->vtab->_VisitNode(self, As<CNode>(node));
}

// AttributeError as the interpreter words it for an attribute of None.
inline PyObject* NoneHasNo(const char* attr) {
  PyErr_Format(PyExc_AttributeError, "'NoneType' object has no attribute '%.30s'", attr);
  return nullptr;
}

// The walker's converter (borrowed), or null with the error a use of None
// would raise: a walker made without its initializer has none.
inline CNodeToTextConverter* Converter(CNodeWalker* self, const char* use) {
  PyObject* c = self->_fToText;
  if (c && PyObject_TypeCheck(c, gNodeloreClasses.CNodeToTextConverterType))
    return reinterpret_cast<CNodeToTextConverter*>(c);
  if (!c || c == Py_None) return reinterpret_cast<CNodeToTextConverter*>(NoneHasNo(use));
  access::NoAttribute(c, use);
  return nullptr;
}

// TextForNode of the walker's converter (bytes or None; a new reference).
inline PyObject* TextFor(CNodeWalker* self, const void* node, int dotted_name_only = 0, int discard_simple_parens = 1,
                         int literal_only = 0, int add_parens_if_operator = 0) {
  CNodeToTextConverter* conv = Converter(self, "TextForNode");
  if (!conv) return nullptr;
  Ref hold = Ref::borrow(reinterpret_cast<PyObject*>(conv));  // outlives a new initialization during the call
  return conv->vtab->TextForNode(conv, reinterpret_cast<CNode*>(const_cast<void*>(node)), dotted_name_only,
                                 discard_simple_parens, literal_only, add_parens_if_operator, 0);
}

// BytesForAtomPlusTrailers of the converter with its default options.
inline PyObject* AtomPlusTrailersText(CNodeWalker* self, PyObject* atom, PyObject* trailers) {
  CNodeToTextConverter* conv = Converter(self, "BytesForAtomPlusTrailers");
  if (!conv) return nullptr;
  Ref hold = Ref::borrow(reinterpret_cast<PyObject*>(conv));
  return conv->vtab->BytesForAtomPlusTrailers(conv, reinterpret_cast<CNode*>(atom), trailers, 0, 1, 0, 0);
}

// The symbolinfo objects, or null with the error a use of None would raise.
inline si::_CBuiltinTypeNames* TypeNames(const char* field) {
  si::_CBuiltinTypeNames* names = si::gSymbolinfo.builtintypenames ? *si::gSymbolinfo.builtintypenames : nullptr;
  if (IsNone(names)) return reinterpret_cast<si::_CBuiltinTypeNames*>(NoneHasNo(field));
  return names;
}
inline si::_CPackedOps* Packer(const char* method) {
  si::_CPackedOps* ops = si::gSymbolinfo.packedops ? *si::gSymbolinfo.packedops : nullptr;
  if (IsNone(ops)) return reinterpret_cast<si::_CPackedOps*>(NoneHasNo(method));
  return ops;
}

// A symbolinfo bytes variable (borrowed), or null with an error when unset.
inline PyObject* SiBytes(PyObject** var, const char* name) {
  PyObject* v = var ? *var : nullptr;
  if (v && PyBytes_Check(v)) return v;
  PyErr_Format(PyExc_TypeError, "pysource.symbolinfo.%s is not bytes", name);
  return nullptr;
}

// The bytes of a converter or packer result: bytes pass, None stays None,
// anything else is refused (1 bytes, 0 None, -1 error).
inline int BytesOrNone(PyObject* o) {
  if (o == Py_None) return 0;
  if (PyBytes_Check(o)) return 1;
  zelvo::Expected("bytes", o);
  return -1;
}

// Concatenation of byte strings and UTF-8 of str values (a new bytes value).
PyObject* JoinBytes(std::initializer_list<PyObject*> parts);

// `text` (bytes) followed by `trailer` (bytes or null), a new reference.
inline PyObject* WithTrailer(PyObject* text, PyObject* trailer) {
  if (!trailer) return Py_NewRef(text);
  return JoinBytes({text, trailer});
}

// Whether `bytes` starts with `prefix` (both bytes).
inline bool StartsWith(PyObject* bytes, PyObject* prefix) {
  Py_ssize_t n = PyBytes_GET_SIZE(prefix);
  return PyBytes_GET_SIZE(bytes) >= n && std::memcmp(PyBytes_AS_STRING(bytes), PyBytes_AS_STRING(prefix), n) == 0;
}

}  // namespace pysource::nodelore::walk
