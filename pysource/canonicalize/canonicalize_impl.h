// What the units of the canonicalize module share among themselves (not part
// of the module's interface).
#pragma once

#include "canonicalize.h"
#include "canonicalize_classes_impl.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "infertyping.h"
#include "locationcache.h"
#include "nodelore.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "strutils.h"
#include "symbolinfo.h"

namespace pysource::canonicalize {

using ::pysource::inferencectx::CInferContext;
using ::pysource::inferenceengine::CInferenceEngine;
using ::pysource::infertyping::CTypingGenericSupport;
using ::pysource::locationcache::CLocationCache;
using ::pysource::symbolinfo::CSingleResolvedInfo;

// The reducer's outside objects; null with AttributeError when the reducer
// holds None there (as before _Init, or when initialised with None).
inline CInferenceEngine* EngineOf(CResolvedReducerImpl* self, const char* op) {
  if (self->_fEngine == Py_None) return (zelvo::NoAttribute(Py_None, op), nullptr);
  return reinterpret_cast<CInferenceEngine*>(self->_fEngine);
}
inline CTypingGenericSupport* TypingOf(CResolvedReducerImpl* self, const char* op) {
  if (self->_fTypingSupportImpl == Py_None) return (zelvo::NoAttribute(Py_None, op), nullptr);
  return reinterpret_cast<CTypingGenericSupport*>(self->_fTypingSupportImpl);
}
inline CLocationCache* LocCacheOf(CResolvedReducerImpl* self, const char* op) {
  if (self->_fLocCache == Py_None) return (zelvo::NoAttribute(Py_None, op), nullptr);
  return reinterpret_cast<CLocationCache*>(self->_fLocCache);
}

// TypeError "Expected <what>, got <type>" unless `o` passes `check`.
inline int ExpectSet(PyObject* o) {
  if (PyAnySet_Check(o)) return 0;
  zelvo::Expected("set", o);
  return -1;
}
inline int ExpectStr(PyObject* o) {
  if (PyUnicode_Check(o)) return 0;
  zelvo::Expected("str", o);
  return -1;
}
// `o` as a resolved single, or null with "Cannot convert ..." (None: no
// attribute "kind", the first a single's reduction reads).
inline CSingleResolvedInfo* AsSingle(PyObject* o) {
  return zelvo::FieldAs<CSingleResolvedInfo>(o, ::pysource::symbolinfo::gSymbolinfoClasses.CSingleResolvedInfoType,
                                             "kind");
}

// `ctx` as an inference context (None stays None, as typed arguments take it),
// or null with "Cannot convert ..." for any other object.
inline CInferContext* AsContext(PyObject* ctx) {
  PyTypeObject* type = ::pysource::inferencectx::gInferencectxClasses.CInferContextType;
  if (!ctx || ctx == Py_None || PyObject_TypeCheck(ctx, type)) return reinterpret_cast<CInferContext*>(ctx);
  zelvo::CannotConvert(ctx, type);
  return nullptr;
}

// A class name split into its three parts (new references), the base name a
// str; -1 with the interpreter's unpacking errors otherwise.
int SplitName(PyObject* name, PyObject** base, PyObject** index_suffix, PyObject** subscripts);

// The main loop's inner step with the singles whose reduction is under way,
// a list or null for none (a form or hint met again inside its own reduction
// is not reduced again). `ctx` is only passed on: it must be an inference
// context (or None) where a hint or special form hands it to the resolver.
PyObject* AddToReducedSet(CResolvedReducerImpl* self, PyObject* resolved, PyObject* ctx, PyObject* active);

}  // namespace pysource::canonicalize
