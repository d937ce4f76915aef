// Interface of pysource.scopewalk for the modules that bind it: the three
// iterator classes (their instance layout and tables of native operations
// come from the generated scopewalk_classes.h), the five factories and the
// end marker.
//
// A module that includes this header binds what it uses with a
// binds("pysource.scopewalk", ...) line of its declaration; the generated
// record gScopewalk then holds the published addresses:
//   *gScopewalk.kExhaustedIterValue   the end marker, read at each use (the
//                                     module body sets it after importers may
//                                     have bound its address)
//   gScopewalk.InfoBytesIter(...)     an initialised CInfoBytesIter
//   gScopewalk.ClearedSingleResolvedIter()
//   gScopewalk.SingleResolvedIter(...)
//   gScopewalk.SingleResolvedIterForLookupResults(...)
//   gScopewalk.ScopeInfoIter(...)
// Each factory returns a new reference, or null with an exception set; an
// iterator is handed back with the Done slot of its table and not used after.
#pragma once

#include <Python.h>

#include "ref.h"
#include "runtime.h"
#include "scopewalk_classes.h"

namespace pysource::scopewalk {

inline constexpr const char kModuleName[] = "pysource.scopewalk";

// Whether `item` (a GetNext result) is the end marker.
inline bool IsExhausted(PyObject* item) {
  return gScopewalk.kExhaustedIterValue && item == *gScopewalk.kExhaustedIterValue;
}

}  // namespace pysource::scopewalk
