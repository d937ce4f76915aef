// Interface of pysource.locationcache: the class CLocationCache, bound by type
// with its table (locationcache.decl; structs in the generated
// locationcache_classes.h), and its one inline primitive.
//
// Table, in slot order (later slots are appended, never inserted):
//   0 _FillBuiltinLoc()                       sets fBuiltinLoc; its result is dropped
//   1 GetPrimaryLocation(loc)                 the primary location of a file
//   2 ArePrimaryLocsEquivalent(loc1, loc2)    same primary location
//   3 GetImportNameForLoc(loc)                import name, or None
//   4 GetPythonMajorVersion()                 2 or 3
//   5 GetTypingLoc()
//   6 IsBuiltinLoc(loc)  7 IsTypingLoc(loc)  8 IsPyiLocation(loc)
//   9 IsTypingPyiLoc(loc)  10 GetTypesLoc()  11 IsStdlibModule(name)
//   12 FetchSingleResolveds()                 makes fStrSingleResolved, fBytesSingleResolved,
//                                             fUnicodeSingleResolved, fNoneClassSingle on first use
//  13 GetTypingClassLoc()                    where named-tuple calls place their classes; IsTypingLoc
//                                             holds for it (default: the typing location)
//  14 GetImplicitImportPairs(loc)            (name, location) pairs of a package's implicit names
//  15 GetImplicitPackageInfo(loc)            their scope information, or None
// The cache itself knows no files: its implicit-package answers are None
// (no implicit names) and its import names those it was given; the inference
// engine's cache (a subclass) fills them from its search path.
// IsStdlibModule takes a dotted name (str) or a location (its import name).
// Every slot follows the dispatch convention (a Python subclass may redefine it).
#pragma once

#include <Python.h>

#include "locationcache_classes.h"
#include "runtime.h"

namespace pysource::locationcache {

inline constexpr const char kModuleName[] = "pysource.locationcache";

// The builtins location, filled on first use through slot 0.
inline PyObject* CLocationCache_GetBuiltinLoc(CLocationCache* self) {
  if (self->fBuiltinLoc == Py_None) {
    PyObject* r = self->vtab->_FillBuiltinLoc(self, 0);
    if (!r) return nullptr;
    Py_DECREF(r);
  }
  return Py_NewRef(self->fBuiltinLoc);
}

}  // namespace pysource::locationcache
