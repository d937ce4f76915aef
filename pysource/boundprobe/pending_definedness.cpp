// The definedness test over a name's info bytes: the complete test, its two
// steps for callers that walk the entries themselves, and the class-variable
// hint test. Not written yet: every operation raises NotImplementedError
// naming itself.
#include "boundprobe_impl.h"

namespace pysource::boundprobe {

PyObject* CIsDefinedSupport__IsDefinedInBytes(CIsDefinedSupport*, ::pysource::symbolinfo::CFullyScopedName*, PyObject*,
                                              ::pysource::scopeinfo::CScopeInfo*, IsDefinedFilterFlags*,
                                              ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CIsDefinedSupport._IsDefinedInBytes");
}
PyObject* CIsDefinedSupport__IsDefinedFromCompleteLoopData(CIsDefinedSupport*, PyObject*, PyObject*,
                                                           ::pysource::scopeinfo::CScopeInfo*, PyObject*,
                                                           IsDefinedLoopData*,
                                                           ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CIsDefinedSupport._IsDefinedFromCompleteLoopData");
}
PyObject* CIsDefinedSupport_ProcessCurrentMatch(CIsDefinedSupport*, PyObject*, PyObject*, IsDefinedLoopData*) {
  return zelvo::Pending("CIsDefinedSupport.ProcessCurrentMatch");
}
int CIsDefinedSupport_HasClassVarHint(CIsDefinedSupport*, PyObject*, ::pysource::symbolinfo::CScope*,
                                      IsDefinedLoopData*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending<int>("CIsDefinedSupport.HasClassVarHint", -2);
}

}  // namespace pysource::boundprobe
