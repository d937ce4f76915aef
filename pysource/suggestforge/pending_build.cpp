// Building the completion dictionary: the build over a resolved set, the
// keyword arguments of an invocation and the names of every single. Not
// written yet: every operation raises NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSuggestForge_Build(CSuggestForge*, PyObject*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge.Build");
}
PyObject* CSuggestForge__FindInvocationKeywordArgs(CSuggestForge*, PyObject*,
                                                   ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge._FindInvocationKeywordArgs");
}
PyObject* CSuggestForge__AddAllNamesFromResolved(CSuggestForge*, PyObject*, PyObject*,
                                                 ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge._AddAllNamesFromResolved");
}

}  // namespace pysource::suggestforge
