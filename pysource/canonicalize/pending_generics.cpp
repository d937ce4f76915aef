// The reduction of generics: class and instance singles grouped by their
// class name without subscripts. Not written yet: every operation raises
// NotImplementedError naming itself.
#include "canonicalize_impl.h"

namespace pysource::canonicalize {

PyObject* CResolvedReducerImpl__ReduceGenerics(CResolvedReducerImpl*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._ReduceGenerics");
}
PyObject* CResolvedReducerImpl__ReduceSpecializedList(CResolvedReducerImpl*, PyObject*, PyObject*, PyObject*,
                                                      ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._ReduceSpecializedList");
}
PyObject* CResolvedReducerImpl__AllSubscriptsSubset(CResolvedReducerImpl*, PyObject*, PyObject*) {
  return zelvo::Pending("CResolvedReducerImpl._AllSubscriptsSubset");
}
PyObject* CResolvedReducerImpl__GetUnionChoices(CResolvedReducerImpl*, PyObject*, PyObject*, PyObject*,
                                                ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CResolvedReducerImpl._GetUnionChoices");
}
PyObject* CResolvedReducerImpl__GetClassNameOfClassOrInstance(CResolvedReducerImpl*, PyObject*) {
  return zelvo::Pending("CResolvedReducerImpl._GetClassNameOfClassOrInstance");
}

}  // namespace pysource::canonicalize
