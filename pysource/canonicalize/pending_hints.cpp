// The reduction of type hints and special forms, and of the subscripts of
// generic names with a sub-reducer. Not written yet: every operation raises
// NotImplementedError naming itself.
#include "canonicalize_impl.h"

namespace pysource::canonicalize {

PyObject* CResolvedReducerImpl__ReduceSpecialFormSingle(CResolvedReducerImpl*, PyObject*,
                                                        ::pysource::inferencectx::CInferContext*, PyObject*) {
  return zelvo::Pending("CResolvedReducerImpl._ReduceSpecialFormSingle");
}
PyObject* CResolvedReducerImpl__ReduceTypeHintSingleResolved(CResolvedReducerImpl*, PyObject*,
                                                             ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._ReduceTypeHintSingleResolved");
}
PyObject* CResolvedReducerImpl__ReduceGenericSubscripts(CResolvedReducerImpl*, PyObject*, PyObject*, PyObject*,
                                                        PyObject*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._ReduceGenericSubscripts");
}
PyObject* CResolvedReducerImpl__ConvertSingleResolvedFromHint(CResolvedReducerImpl*, PyObject*) {
  return zelvo::Pending("CResolvedReducerImpl._ConvertSingleResolvedFromHint");
}

}  // namespace pysource::canonicalize
