// Per-name filtering and definedness: which names of a scope are offered.
// Not written yet: every operation raises NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSuggestForge__AddNamesFromInfoBytesDict(CSuggestForge*, ::pysource::scopewalk::CScopeInfoIter*,
                                                   ::pysource::scopeinfo::CScopeInfo*, int, int, PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._AddNamesFromInfoBytesDict");
}
PyObject* CSuggestForge__MaybeAddSingleName(CSuggestForge*, ::pysource::scopewalk::CScopeInfoIter*,
                                            ::pysource::scopeinfo::CScopeInfo*, PyObject*, PyObject*, int, PyObject*,
                                            int, int, ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSuggestForge._MaybeAddSingleName");
}

}  // namespace pysource::suggestforge
