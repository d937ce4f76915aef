// Operations not yet written: each raises NotImplementedError naming itself.
#pragma GCC diagnostic ignored "-Wunused-parameter"
#include "scopewalk_impl.h"

namespace pysource::scopewalk {

// Every function here that returns a PyObject* reports failure the same way: the exception is set
// first, then null is returned. The iterator is neither read nor changed, so its fields keep their
// references and it does not enter a pool.
PyObject* CSingleResolvedIter_Done(CSingleResolvedIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter_Done");
  return nullptr;
}

// Null is the only failure signal for this step. Done in resolved.cpp steals the result into a Ref
// and stops before pooling when it is null, so a cleared iterator has to answer with a real object
// such as None.
PyObject* CSingleResolvedIter__Clear(CSingleResolvedIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__Clear");
  return nullptr;
}

// No argument is examined or kept, and no reference count changes, so the caller still owns
// exactly what it passed in. Because the fields are not assigned either, an iterator that gets
// this error must not be stepped as if it had been set up.
PyObject* CSingleResolvedIter__Init(CSingleResolvedIter* self, PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope, ::pysource::inferenceengine::CInferenceEngine* engine, ::pysource::inferencectx::CInferContext* ctx, ::pysource::symbolinfo::CKindFilter* prefix_filter, int transform_singles) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__Init");
  return nullptr;
}

PyObject* CSingleResolvedIter__InitWithNameLookupResults(CSingleResolvedIter* self, PyObject* lookup_results, ::pysource::inferenceengine::CInferenceEngine* engine, ::pysource::inferencectx::CInferContext* ctx, ::pysource::symbolinfo::CKindFilter* prefix_filter, int transform_singles) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__InitWithNameLookupResults");
  return nullptr;
}

// Null and None mean different things to the caller. None says that the set-up step finished,
// perhaps with no specialized class found, and the caller goes on; null makes it give up and pass
// the exception along.
PyObject* CSingleResolvedIter__InitSpecializedClsInfo(CSingleResolvedIter* self, PyObject* default_loc, PyObject* default_scope_name, ::pysource::inferenceengine::CInferenceEngine* engine, ::pysource::inferencectx::CInferContext* ctx) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__InitSpecializedClsInfo");
  return nullptr;
}

// Both set-up paths in resolved.cpp return this step's result as their own, so a null here becomes
// the failure of the whole set-up.
PyObject* CSingleResolvedIter__InitClassMismatchTransform(CSingleResolvedIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__InitClassMismatchTransform");
  return nullptr;
}

// The stepping loop in resolved.cpp calls this again for as long as it gets the exhausted marker.
// Null breaks that loop at once, so an error cannot turn into an endless retry.
PyObject* CSingleResolvedIter__PopNextLookupResultAndGetNext(CSingleResolvedIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__PopNextLookupResultAndGetNext");
  return nullptr;
}

// Running out is told by a marker object and not by null, which leaves null free to mean an error
// with its exception set.
PyObject* CSingleResolvedIter_GetNext(CSingleResolvedIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter_GetNext");
  return nullptr;
}

PyObject* CSingleResolvedIter__GetSingleForInfoBytes(CSingleResolvedIter* self, ::pysource::symbolinfo::CScope* scope, PyObject* ibytes) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__GetSingleForInfoBytes");
  return nullptr;
}

// The result goes through CheckedSingle in resolved.cpp, which lets null pass unchanged, so the
// exception set here reaches the caller as it is.
PyObject* CSingleResolvedIter__TransformClassMismatch(CSingleResolvedIter* self, ::pysource::symbolinfo::CSingleResolvedInfo* single) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter__TransformClassMismatch");
  return nullptr;
}

// The result is an int status, so failure is -1 and not a null pointer. The matching success value
// is 0, as the conversion at the end of this function in resolved.cpp shows.
int CSingleResolvedIter_New(CSingleResolvedIter* self, PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope, ::pysource::inferenceengine::CInferenceEngine* engine, ::pysource::inferencectx::CInferContext* ctx, ::pysource::symbolinfo::CKindFilter* prefix_filter) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter_New");
  return -1;
}

// In the iterator protocol a bare null ends a loop quietly, while null with an exception other
// than StopIteration makes the loop raise. With the exception set, a for loop fails visibly here
// and does not look empty.
PyObject* CSingleResolvedIter_IterNext(PyObject* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CSingleResolvedIter_IterNext");
  return nullptr;
}

PyObject* CScopeInfoIter_Done(CScopeInfoIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter_Done");
  return nullptr;
}

PyObject* CScopeInfoIter__Init(CScopeInfoIter* self, PyObject* loc, PyObject* scope, ::pysource::inferenceengine::CInferenceEngine* engine, ::pysource::inferencectx::CInferContext* ctx, int include_builtins, int attrib_resolution, int leaf_only, int skip_import_star, PyObject* fallback_leaf_loc) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__Init");
  return nullptr;
}

PyObject* CScopeInfoIter__InitNonBlank(CScopeInfoIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__InitNonBlank");
  return nullptr;
}

PyObject* CScopeInfoIter__AddInstanceScopesToExtraList(CScopeInfoIter* self, PyObject* loc, PyObject* leaf_scope, PyObject* fallback_leaf_loc) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddInstanceScopesToExtraList");
  return nullptr;
}

PyObject* CScopeInfoIter__InitForClassAttribResolution(CScopeInfoIter* self, ::pysource::scopeinfo::CScopeInfo* maybe_leaf_info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__InitForClassAttribResolution");
  return nullptr;
}

PyObject* CScopeInfoIter_GetNext(CScopeInfoIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter_GetNext");
  return nullptr;
}

// The answer is an int used as yes or no, with -1 for an error. Since -1 counts as true in C, a
// caller has to test for a negative value before using the result as a condition.
int CScopeInfoIter__IsDefScope(CScopeInfoIter* self, ::pysource::scopeinfo::CScopeInfo* scope_info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__IsDefScope");
  return -1;
}

PyObject* CScopeInfoIter__GetNextScope(CScopeInfoIter* self, PyObject* scope, ::pysource::scopeinfo::CScopeInfo* scope_info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__GetNextScope");
  return nullptr;
}

PyObject* CScopeInfoIter__AddNonInstanceScopeBasesToExtraList(CScopeInfoIter* self, int is_def) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddNonInstanceScopeBasesToExtraList");
  return nullptr;
}

PyObject* CScopeInfoIter__FetchScope(CScopeInfoIter* self, PyObject* loc, PyObject* scope, int add_extra) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__FetchScope");
  return nullptr;
}

PyObject* CScopeInfoIter__FetchNonGlobalNoIndexScope(CScopeInfoIter* self, PyObject* loc, PyObject* scope, int add_extra) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__FetchNonGlobalNoIndexScope");
  return nullptr;
}

PyObject* CScopeInfoIter__AddToPendingList(CScopeInfoIter* self, ::pysource::scopeinfo::CScopeInfo* info, int add_extra) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddToPendingList");
  return nullptr;
}

PyObject* CScopeInfoIter__AddExtraToPendingList(CScopeInfoIter* self, ::pysource::scopeinfo::CScopeInfo* info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddExtraToPendingList");
  return nullptr;
}

PyObject* CScopeInfoIter__FetchBuiltins(CScopeInfoIter* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__FetchBuiltins");
  return nullptr;
}

PyObject* CScopeInfoIter__AddImportStarInfoToExtraList(CScopeInfoIter* self, ::pysource::scopeinfo::CScopeInfo* info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddImportStarInfoToExtraList");
  return nullptr;
}

PyObject* CScopeInfoIter__GetScopeInfoForImportStar(CScopeInfoIter* self, PyObject* imp_loc, ::pysource::scopeinfo::CScopeInfo* info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__GetScopeInfoForImportStar");
  return nullptr;
}

PyObject* CScopeInfoIter__AddImplicitPackageInfoToExtraList(CScopeInfoIter* self, PyObject* init_loc, ::pysource::scopeinfo::CScopeInfo* init_info) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter__AddImplicitPackageInfoToExtraList");
  return nullptr;
}

// The parameter is a plain PyObject* because this has the shape of a tp_iternext slot, which
// Python calls with the object itself. The same rule holds as for the other iterator's step: the
// exception must be set before null is returned, or the loop would just end.
PyObject* CScopeInfoIter_IterNext(PyObject* self) {
  PyErr_SetString(PyExc_NotImplementedError, "CScopeInfoIter_IterNext");
  return nullptr;
}

}  // namespace pysource::scopewalk
