// Interface of pysource.typeledger for the modules that bind it: the details
// classes and the details store (their instance layout and tables of native
// operations come from the generated typeledger_classes.h).
//
// A module that includes this header binds the classes it uses with a
// binds("pysource.typeledger", classes=[...]) line of its declaration; the
// record gTypeledgerClasses then holds their class objects and tables.
// The store is reached through the engine's _fDetailsStore: its own lookup
// GetDetails(arg, ctx) is the table entry GetDetails_CDetailsStoreImpl;
// the interface's GetDetails entry forwards to it.
#pragma once

#include <Python.h>

#include "destroyable.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "infertyping.h"
#include "locationcache.h"
#include "ref.h"
#include "runtime.h"
#include "scopeinfo.h"
#include "symbolinfo.h"
#include "typeledger_classes.h"

namespace pysource::typeledger {

inline constexpr const char kModuleName[] = "pysource.typeledger";

// The bits of CDetailsWithSelfVar.fMethodFlags (also module attributes).
inline constexpr Py_ssize_t kIsMethodFlag = 1;
inline constexpr Py_ssize_t kIsClassMethodFlag = 2;
inline constexpr Py_ssize_t kIsStaticMethodFlag = 4;
inline constexpr Py_ssize_t kIsPropertyGetMethodFlag = 8;

// Whether `o` is details (a CTypeLedger, subclasses included), class details,
// or a store; false before the module's classes are bound.
inline bool IsDetails(PyObject* o) {
  return gTypeledgerClasses.CTypeLedgerType && PyObject_TypeCheck(o, gTypeledgerClasses.CTypeLedgerType);
}
inline bool IsClassDetails(PyObject* o) {
  return gTypeledgerClasses.CClassDetailsType && PyObject_TypeCheck(o, gTypeledgerClasses.CClassDetailsType);
}
inline bool IsDetailsStore(PyObject* o) {
  return gTypeledgerClasses._CDetailsStoreImplType && PyObject_TypeCheck(o, gTypeledgerClasses._CDetailsStoreImplType);
}

}  // namespace pysource::typeledger
