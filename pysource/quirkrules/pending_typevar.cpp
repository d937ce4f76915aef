// The TypeVar handler: a call of typing.TypeVar answered with the single of
// the "TypeVar" special form. Not written yet: every operation raises
// NotImplementedError naming itself.
#include "quirkrules_impl.h"

namespace pysource::quirkrules {

PyObject* _CTypeVarSupport_ResolveCall(_CTypeVarSupport*, PyObject*, PyObject*,
                                       ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CTypeVarSupport.ResolveCall");
}
PyObject* _CTypeVarSupport_CreateTypeVarSpFormInstance(_CTypeVarSupport*, ::pysource::symbolinfo::CFullyScopedName*,
                                                       PyObject*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CTypeVarSupport.CreateTypeVarSpFormInstance");
}
PyObject* _CTypeVarSupport_disable_ResolveGetItem(_CTypeVarSupport*, PyObject*, PyObject*,
                                                  ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CTypeVarSupport.disable_ResolveGetItem");
}
PyObject* _CTypeVarSupport_disable_ResolveGetAttr(_CTypeVarSupport*, PyObject*, PyObject*,
                                                  ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CTypeVarSupport.disable_ResolveGetAttr");
}

}  // namespace pysource::quirkrules
