// What the two units of the named-tuple handler share: method calls by name,
// the text conversions that keep None, the checked location cache and
// engine, and the scope names they compare.
#pragma once

#include <initializer_list>

#include "handlercalls.h"
#include "tokentext.h"

namespace pysource::quirkrules::nt {

using zelvo::Ref;

// obj.name(*args) (a new reference, or null).
inline Ref CallMethod(PyObject* obj, zelvo::CachedName& name, std::initializer_list<PyObject*> args = {}) {
  PyObject* stack[8];
  size_t n = 0;
  stack[n++] = obj;
  for (PyObject* a : args) stack[n++] = a;
  PyObject* method = name.Get();
  if (!method) return Ref();
  return Ref::steal(PyObject_VectorcallMethod(method, stack, n | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
}

// obj.name (a new reference, or null).
inline Ref GetAttr(PyObject* obj, zelvo::CachedName& name) {
  PyObject* attr = name.Get();
  return attr ? Ref::steal(PyObject_GetAttr(obj, attr)) : Ref();
}

// A text as str: str as it is, bytes decoded, None kept as None; anything
// else is the TypeError of strutils' AsStr.
Ref AsStr(PyObject* text);

// A text as UTF-8 bytes: bytes as they are, str encoded; anything else is
// the TypeError of strutils' AsUtf8.
Ref AsUtf8(PyObject* text);

// The handler's location cache and engine, checked (null with an error).
::pysource::locationcache::CLocationCache* LocCache(_CSingleSpecialCasedSupport* self, const char* op);
::pysource::inferenceengine::CInferenceEngine* Engine(_CSingleSpecialCasedSupport* self, const char* op);

// The typing module's location and that of its NamedTuple class, through
// the handler's location cache (new references, or null with an error).
Ref TypingLoc(_CSingleSpecialCasedSupport* self);
Ref TypingClassLoc(_CSingleSpecialCasedSupport* self);

// 1 when the location cache takes `loc` for the typing module's, 0 when not, -1.
int IsTypingLoc(_CSingleSpecialCasedSupport* self, PyObject* loc);

// The context as an object to pass on (None for a missing one).
inline PyObject* CtxObj(::pysource::inferencectx::CInferContext* ctx) {
  PyObject* c = zelvo::Obj(ctx);
  return c ? c : Py_None;
}

// `text` (a str) begins with the ASCII `prefix`: 1, 0.
inline int StartsWith(PyObject* text, const char* prefix) { return zelvo::StrStartsWithAscii(text, prefix); }

// The scope name of typing's NamedTuple class, and the start of every
// specialized one that a named-tuple call makes.
inline constexpr const char kGenericName[] = "NamedTuple|0|";
inline constexpr const char kSpecializedStart[] = "NamedTuple|0|[";

// What `_GetDefnFromSubclass` answers for the single; `from_call`, when
// given, is set true when the fields come from a specialized base (a named
// tuple made by a call) rather than from a class scope.
PyObject* DefnFromSubclass(_CNamedTupleSupport* self, ::pysource::symbolinfo::CSingleResolvedInfo* single,
                           ::pysource::inferencectx::CInferContext* ctx, bool* from_call);

}  // namespace pysource::quirkrules::nt
