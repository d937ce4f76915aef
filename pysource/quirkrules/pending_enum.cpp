// The Enum handler: members of Enum classes and their completions. Not
// written yet: every operation raises NotImplementedError naming itself.
#include "quirkrules_impl.h"

namespace pysource::quirkrules {

PyObject* _CEnumSupport_ResolveGetAttr(_CEnumSupport*, PyObject*, PyObject*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CEnumSupport.ResolveGetAttr");
}
PyObject* _CEnumSupport_AddCompletions(_CEnumSupport*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("_CEnumSupport.AddCompletions");
}
PyObject* _CEnumSupport__GetFullyScopedForEnumValue(_CEnumSupport*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("_CEnumSupport._GetFullyScopedForEnumValue");
}

}  // namespace pysource::quirkrules
