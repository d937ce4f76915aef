// What the units of the scopewalk module share among themselves (not part of
// the module's interface).
#pragma once

#include "bytebuffer.h"
#include "destroyable.h"
#include "helpers.h"
#include "inferencectx.h"
#include "inferenceengine.h"
#include "literalvalues.h"
#include "locationcache.h"
#include "logicalline.h"
#include "nodelore.h"
#include "pycodeutils.h"
#include "quickbits.h"
#include "scopeinfo.h"
#include "scopewalk.h"
#include "scopewalk_classes_impl.h"
#include "strutils.h"
#include "symbolinfo.h"
#include "typeledger.h"
#include "namespaces.h"

namespace pysource::scopewalk {

using zelvo::Ref;
using zelvo::tArrayObject;

}  // namespace pysource::scopewalk

namespace pysource::scopewalk {

// --- module state (module.cpp) --------------------------------------------------------------
// Every object variable is None from the module's publish step on and gets
// its value in the body; none of them but the class-and-function filter is
// a module attribute.
extern PyObject* kExhaustedIterValue;          // published: importers read it through its address
extern PyObject* _kNotStartedIterValue;
extern PyObject* _gUnusedInfoBytesIterList;
extern PyObject* _gUnusedSingleResolvedIterList;
extern PyObject* _gUnusedScopeInfoIterList;
extern PyObject* _kClassAndFunctionKindFilter;
extern PyObject* _kFromImportOnly;
extern PyObject* gPackageDirScope;             // symbolinfo.kPackageDirScope, read when the body runs
inline constexpr Py_ssize_t _kMaxUnusedIterListLength = 100;

// --- shared helpers (factories.cpp) -------------------------------------------------------

// The class objects this module made.
inline PyTypeObject* InfoBytesIterType() { return gScopewalkClasses.CInfoBytesIterType; }
inline PyTypeObject* SingleResolvedIterType() { return gScopewalkClasses.CSingleResolvedIterType; }
inline PyTypeObject* ScopeInfoIterType() { return gScopewalkClasses.CScopeInfoIterType; }

// Replaces a field with a new reference to `value` (None for null).
inline void SetField(PyObject** field, PyObject* value) {
  PyObject* old = *field;
  *field = Py_NewRef(value ? value : Py_None);
  Py_XDECREF(old);
}
inline void SetField(PyObject** field, const void* value) { SetField(field, zelvo::Obj(value)); }

// What iteration gives of the item a GetNext gave: the end marker ends it
// (null without an exception), anything else is the next item.
inline PyObject* EndAtMarker(PyObject* item) {
  if (item == kExhaustedIterValue) {
    Py_DECREF(item);
    return nullptr;
  }
  return item;
}

// --- the scope walk's state (scopes.cpp, starimports.cpp) -----------------------------------

// Whether `o` is a scope information (None is none).
inline bool IsInfo(PyObject* o) {
  return o && o != Py_None && PyObject_TypeCheck(o, sc::gScopeinfoClasses.CScopeInfoType);
}

// The result of a call made for its effect dropped: 0, or -1 when it failed.
inline int Call(PyObject* r) {
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

// The walk's pending list and its pairs-seen set, each made on first need
// (borrowed; null with the error).
inline PyObject* PendingList(CScopeInfoIter* self) {
  if (!PyList_Check(self->_fPendingNextInfoList)) {
    Ref l = Ref::steal(PyList_New(0));
    if (!l) return nullptr;
    SetField(&self->_fPendingNextInfoList, l.get());
  }
  return self->_fPendingNextInfoList;
}
// An empty set for a walk's pairs seen: the one a finished walk left when
// nothing else held it, else a new one; null with the error.
PyObject* NewPairsSeen();
// Sets a walk's pairs-seen field to None; a set that only the field held
// (no other reference, no weak one) is emptied and kept for the next walk.
void ReleasePairsSeen(PyObject** field);
inline PyObject* PairsSeen(CScopeInfoIter* self) {
  if (!PySet_Check(self->_fPairsSeen)) {
    Ref s = Ref::steal(NewPairsSeen());
    if (!s) return nullptr;
    SetField(&self->_fPairsSeen, s.get());
  }
  return self->_fPairsSeen;
}

// `o` as an instance of `type` or None (null: None); false with "Cannot
// convert <type> to <class>" for anything else.
bool CheckOptional(PyObject* o, PyTypeObject* type);
// `o` as str or None; false with "Expected str, got <type>".
bool CheckOptionalExact(PyObject* o, PyTypeObject* type, const char* type_name);

// The checks of the typed arguments the iterators' initialisers take (a
// native caller passes them unchecked): -1 with TypeError, the arguments
// before the failing one already stored by the caller's order.
bool IsEngine(PyObject* o);        // a CInferenceEngine or None
bool IsContext(PyObject* o);       // a CInferContext or None
bool IsKindFilter(PyObject* o);    // a CKindFilter or None
bool IsScopeInfo(PyObject* o);     // a CScopeInfo or None

// Pushes `it` onto the pool `pool` (a list) when the pool holds fewer than
// the limit; `pooled` marks it there, so a second hand-back does nothing.
int PoolIterator(PyObject* pool, PyObject* it, int* pooled);
// Takes the last iterator off `pool` (a new reference), or null when it is
// empty (it never fails).
PyObject* TakePooled(PyObject* pool);

// The engine's location cache, or null with an AttributeError naming it.
lc::CLocationCache* LocCacheOf(PyObject* engine);

// The details of `scope` (a CScope) from the engine's details store, asked
// through the store's table: a CTypeLedger or None (a new reference), null
// with the error. A store that is None fails as its missing GetDetails.
PyObject* GetDetailsOf(PyObject* engine, PyObject* scope, PyObject* ctx);
// The details' primary single (a CSingleResolvedInfo, borrowed), null with a
// TypeError when the details hold none.
si::CSingleResolvedInfo* PrimarySingleOf(tl::CTypeLedger* details);

// The info-bytes iterator the others draw on: InfoBytesIter() natively.
CInfoBytesIter* NewInfoBytesIter(PyObject* ibytes, PyObject* loc, PyObject* scope, PyObject* engine, PyObject* ctx,
                                 PyObject* prefix_filter);
// Hands an inner info-bytes iterator back through its table.
int HandBack(CInfoBytesIter* it);
// Hands a scan iterator back after a walk (`failed`: the walk's error is
// set): 0, or -1 with the walk's error, which an error of handing the
// iterator back does not replace, or else with that error.
int HandBackAfter(CInfoBytesIter* it, bool failed);

}  // namespace pysource::scopewalk
