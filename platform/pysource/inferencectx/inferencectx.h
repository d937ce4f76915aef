// Interface of pysource.inferencectx: the inference context and the
// context-aware cache, bound by type with their tables (inferencectx.decl;
// structs in the generated inferencectx_classes.h), the published variables
// and the inline primitive _CInferContext__Isolated.
//
// CInferContext's table, in slot order (later slots are appended):
//   0 SubContext(keep_reasons)  1 Done()  2 AddScopeToScopesSeen(scope)  3 OutOfTime()
//   4 MarkAsIncomplete(reason)  5 Log(fmt, args)  6 SetWholeExpr(expr, if_unset)
//   7 Isolate(reasons)  8 EndIsolation()
// A context made from Python is a root: its deadline is the clock's time
// plus max_time (kMaxInferenceTime when not given). Sub-contexts share it.
// kMaxInferenceTime is 2 seconds, or what ZELVO_INFER_SECONDS says when the
// module is set up; its 0, no deadline at all, is an infinite time.
// Class constants (declared): kRecursiveInference, kTooManyTerms, kMissingImportStar.
//
// CContextAwareCache's table: 0 FindCachedResult(key, ctx, absent_value)
// 1 StoreCachedResult(key, value, ctx)  2 destroy().
// The cache's rule: a result stored under an incomplete context is not kept,
// and the key's earlier entry goes too (it was about to be replaced by a
// half-computed one); a context with fIgnoreCache finds nothing and stores
// nothing. A miss gives the caller's absent value, so a stored None is found.
// Past its size the least recently used entry goes.
#pragma once

#include <Python.h>

#include "inferencectx_classes.h"
#include "runtime.h"

namespace pysource::inferencectx {

inline constexpr const char kModuleName[] = "pysource.inferencectx";

// Whether the context is isolated for reason: never at level 0; for every
// reason without a reasons dict or for the reason None; else for the dict's keys.
inline int CInferContext__IsolatedForm(CInferContext* self, PyObject* reason) {
  if (self->fIsolationLevel == 0) return 0;
  if (self->fIsolationReasons == Py_None || reason == Py_None) return 1;
  if (!PyDict_Check(self->fIsolationReasons)) {
    zelvo::Expected("dict", self->fIsolationReasons);
    return -1;
  }
  return PyDict_Contains(self->fIsolationReasons, reason);
}

}  // namespace pysource::inferencectx
