// The choice of the scopes whose names complete a single, and the walk of
// their scope information. Not written yet: every operation raises
// NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSuggestForge__GetScopeIter(CSuggestForge*, PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._GetScopeIter");
}
PyObject* CSuggestForge__AddToCompletionNames(CSuggestForge*, PyObject*, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge._AddToCompletionNames");
}

}  // namespace pysource::suggestforge
