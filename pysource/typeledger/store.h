// What the details store's units share: the checks of the objects the store
// receives from outside, the closing of a sub-context on every way out, and
// the records it is constructing now.
#pragma once

#include <Python.h>

#include "typeledger_impl.h"

namespace pysource::typeledger::store {

// --- checks --------------------------------------------------------------------------------------

// `o` as the struct of `type`, or None: null with "Cannot convert ..." for
// anything else. `*none` tells which.
template <class T>
inline bool AsOrNone(PyObject* o, PyTypeObject* type, T** out) {
  if (!zelvo::NoneOrInstance(o, type)) return false;
  *out = reinterpret_cast<T*>(o);
  return true;
}

// A result that must be details (any CTypeLedger) or None: passed on, or
// released with "Cannot convert ..." (a new reference in, one out).
inline PyObject* DetailsOrNone(PyObject* r) {
  if (!r || r == Py_None || IsDetails(r)) return r;
  zelvo::CannotConvert(r, gTypeledgerClasses.CTypeLedgerType);
  Py_DECREF(r);
  return nullptr;
}

using zelvo::Expected;  // TypeError "Expected <what>, got <type>"; null

// The context as the record it must be where it is used, or null with the
// error of using `field` on None or "Cannot convert ...".
inline ic::CInferContext* UsedContext(PyObject* ctx, const char* field) {
  return zelvo::FieldAs<ic::CInferContext>(ctx, ic::gInferencectxClasses.CInferContextType, field);
}

// --- sub-contexts ----------------------------------------------------------------------------------

// Ends the sub-context `sub` (its Done) with the result `r` of the work done
// in it (null while an exception is in flight). An exception of Done takes
// the place of the result, or of the exception in flight, which it keeps as
// its __context__ so that the first failure is not lost.
inline PyObject* FinishSubContext(ic::CInferContext* sub, PyObject* r) {
  PyObject* in_flight = r ? nullptr : PyErr_GetRaisedException();
  PyObject* done = sub->vtab->Done(sub, 0);
  if (done) {
    Py_DECREF(done);
    if (in_flight) PyErr_SetRaisedException(in_flight);
    return r;
  }
  Py_XDECREF(r);
  if (in_flight) {
    PyObject* from_done = PyErr_GetRaisedException();
    if (from_done && from_done != in_flight) {
      // (SetContext steals the reference it is given)
      PyException_SetContext(from_done, in_flight);
    } else {
      Py_DECREF(in_flight);
    }
    PyErr_SetRaisedException(from_done);
  }
  return nullptr;
}

// One sub-context of `ctx` (a new reference), or null with the error.
inline ic::CInferContext* OpenSubContext(ic::CInferContext* ctx) {
  PyObject* sub = ctx->vtab->SubContext(ctx, 0, 0);
  if (!sub) return nullptr;
  if (!PyObject_TypeCheck(sub, ic::gInferencectxClasses.CInferContextType)) {
    zelvo::CannotConvert(sub, ic::gInferencectxClasses.CInferContextType);
    Py_DECREF(sub);
    return nullptr;
  }
  return reinterpret_cast<ic::CInferContext*>(sub);
}

// Logs `format` % (what,) through the context.
inline int LogIncomplete(ic::CInferContext* ctx, const char* format, PyObject* what) {
  Ref fmt = Ref::steal(PyUnicode_FromString(format));
  if (!fmt) return -1;
  Ref args = Ref::steal(PyTuple_Pack(1, what));
  if (!args) return -1;
  Ref r = Ref::steal(ctx->vtab->Log(ctx, fmt.get(), args.get(), 0));
  return r ? 0 : -1;
}

// Every single-file record of the list `infos` (each one, or None) added to
// `record`: 0, or -1 with "Cannot convert ..." or the error of adding it.
inline int AddSingleFileInfos(CTypeLedger* record, PyObject* infos) {
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(infos); ++i) {
    _CSingleFileTypeVarInfo* info;
    if (!AsOrNone(PyList_GET_ITEM(infos, i), gTypeledgerClasses._CSingleFileTypeVarInfoType, &info)) return -1;
    Ref added = Ref::steal(record->vtab->_AddSingleFileDetails(record, info, 0));
    if (!added) return -1;
  }
  return 0;
}

// The end of a lookup cached per context, made in the sub-context `sub`: the
// result of an incomplete sub-context is logged (`format` % (key,)), a result
// is stored in `cache` under `key` for `sub`, then the sub-context ends
// (FinishSubContext). A failure of either step takes the result's place.
inline PyObject* FinishCachedLookup(ic::CContextAwareCache* cache, PyObject* key, ic::CInferContext* sub,
                                    PyObject* result, const char* format) {
  if (result && sub->fIncomplete && LogIncomplete(sub, format, key) < 0) Py_CLEAR(result);
  if (result) {
    PyObject* stored = cache->vtab->StoreCachedResult(cache, key, result, zelvo::Obj(sub), 0);
    if (stored)
      Py_DECREF(stored);
    else
      Py_CLEAR(result);
  }
  return FinishSubContext(sub, result);
}

// --- records under construction --------------------------------------------------------------------
// A class record is handed to a lookup of its own scope while it is being
// initialised, whatever the context and whatever the cache keeps: that is
// what ends a class that reaches itself through its bases, its parent or a
// Literal of itself. The store keeps them by scope while they are made.

// The record under construction for the scope (borrowed), or null (with an
// exception set only on failure).
PyObject* UnderConstruction(_CDetailsStoreImpl* store, PyObject* scope);
// Enters the record for the scope; `*previous` gets what stood there
// before (null for nothing). -1 with the error.
int EnterConstruction(_CDetailsStoreImpl* store, PyObject* scope, PyObject* record, Ref* previous);

// --- chains of lookups -----------------------------------------------------------------------------

// The lookups of a base's or an enclosing scope's details under way on this
// thread, each inside the one before (a class's details need its bases' and
// its parent's). A chain longer than the engine's kMaxBases is not followed
// further: a generated chain of hundreds of classes, or of classes nested in
// one another, leaves the context incomplete instead of exhausting the stack.
inline constexpr int kMaxLookupChain = 64;
inline thread_local int tLookupChain = 0;
// The context the chain's first step was made in (borrowed: it outlives the
// chain, whose steps are made inside the calls it was passed to).
inline thread_local ic::CInferContext* tLookupChainStart = nullptr;

struct LookupChainStep {
  explicit LookupChainStep(ic::CInferContext* ctx) {
    if (tLookupChain++ == 0) tLookupChainStart = ctx;
  }
  ~LookupChainStep() {
    if (--tLookupChain == 0) tLookupChainStart = nullptr;
  }
  LookupChainStep(const LookupChainStep&) = delete;
  LookupChainStep& operator=(const LookupChainStep&) = delete;
};

// Whether the chain is full. Then every context from `ctx` out to the one the
// chain began in is marked incomplete ("too many terms"): a base lookup keeps
// that reason inside its sub-context, yet each record the chain made is short
// of what lies past the bound, so none of them is kept and the caller learns
// it. -1 with an exception set when marking fails.
int LookupChainFull(ic::CInferContext* ctx);
// Puts back what stood there before (an exception in flight is kept).
void LeaveConstruction(_CDetailsStoreImpl* store, PyObject* scope, Ref previous);

// --- names ----------------------------------------------------------------------------------------

// An interned text made on first use (null only for lack of memory).
#define STORE_TEXT(name, text)              \
  static zelvo::CachedName name##_slot{text}; \
  PyObject* name = name##_slot.Get()

}  // namespace pysource::typeledger::store
