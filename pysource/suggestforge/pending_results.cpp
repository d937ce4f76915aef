// Resolution, domain words and the result dictionaries of one name. Not
// written yet: every operation raises NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSuggestForge__AddToResolved(CSuggestForge*, ::pysource::symbolinfo::CFullyScopedName*, PyObject*,
                                       ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge._AddToResolved");
}
PyObject* CSuggestForge__AddFullyScopedToDicts(CSuggestForge*, PyObject*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._AddFullyScopedToDicts");
}
PyObject* CSuggestForge__AddToDomainsFromSingleNameResolved(CSuggestForge*, PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._AddToDomainsFromSingleNameResolved");
}

}  // namespace pysource::suggestforge
