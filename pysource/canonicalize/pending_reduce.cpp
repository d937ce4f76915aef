// The reduction main loop: the reduced set built from a resolved set, kind by
// kind. Not written yet: every operation raises NotImplementedError naming
// itself.
#include "canonicalize_impl.h"

namespace pysource::canonicalize {

PyObject* CResolvedReducerImpl_ReduceResolved(CResolvedReducerImpl*, PyObject*,
                                              ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl.ReduceResolved");
}
int CResolvedReducerImpl__IsAlwaysCanonicalKind(CResolvedReducerImpl*, char) {
  return zelvo::Pending<int>("CResolvedReducerImpl._IsAlwaysCanonicalKind", -2);
}
int CResolvedReducerImpl__IsTypeHintKind(CResolvedReducerImpl*, char) {
  return zelvo::Pending<int>("CResolvedReducerImpl._IsTypeHintKind", -2);
}
PyObject* CResolvedReducerImpl__AddToReducedSet(CResolvedReducerImpl*, PyObject*,
                                                ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._AddToReducedSet");
}
PyObject* CResolvedReducerImpl__AddSingleToReducedSet(CResolvedReducerImpl*,
                                                      ::pysource::symbolinfo::CSingleResolvedInfo*,
                                                      ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._AddSingleToReducedSet");
}

}  // namespace pysource::canonicalize
