// The specialized-tuple handler: indexing and slicing of tuple[...] types.
// Not written yet: every operation raises NotImplementedError naming itself.
#include "quirkrules_impl.h"

namespace pysource::quirkrules {

// Answers each specialized-tuple operation with NotImplementedError, through zelvo::Pending and
// the operation's own name. The arguments are not read, so the caller's set stays as it was. The
// functions share no state and do not call one another; they differ only in their signatures and
// in the error value of the one that returns an integer.
PyObject* _CSpecializedTupleSupport_ResolveGetItem(_CSpecializedTupleSupport*, PyObject*, PyObject*,
                                                   ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CSpecializedTupleSupport.ResolveGetItem");
}
PyObject* _CSpecializedTupleSupport__ResolveGetItemSingleArg(_CSpecializedTupleSupport*,
                                                             ::pysource::symbolinfo::CSingleResolvedInfo*, PyObject*,
                                                             PyObject*) {
  return zelvo::Pending("_CSpecializedTupleSupport._ResolveGetItemSingleArg");
}
PyObject* _CSpecializedTupleSupport__FindIntVals(_CSpecializedTupleSupport*, PyObject*,
                                                 ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CSpecializedTupleSupport._FindIntVals");
}
PyObject* _CSpecializedTupleSupport__IsVariableLength(_CSpecializedTupleSupport*, PyObject*) {
  return zelvo::Pending("_CSpecializedTupleSupport._IsVariableLength");
}
// An integer result has no null, so -2 stands for the error. The value -1 would not do, because
// callers read it as an index out of range; they take -2 as a failure only when PyErr_Occurred()
// agrees.
Py_ssize_t _CSpecializedTupleSupport__NormalizeIndexVal(_CSpecializedTupleSupport*, Py_ssize_t, Py_ssize_t, int) {
  return zelvo::Pending<Py_ssize_t>("_CSpecializedTupleSupport._NormalizeIndexVal", -2);
}
PyObject* _CSpecializedTupleSupport__ResolveGetItemSingleSliceArg(_CSpecializedTupleSupport*,
                                                                  ::pysource::symbolinfo::CSingleResolvedInfo*,
                                                                  PyObject*, PyObject*) {
  return zelvo::Pending("_CSpecializedTupleSupport._ResolveGetItemSingleSliceArg");
}

}  // namespace pysource::quirkrules
