// Per-name filtering and definedness: which names of a scope are offered.
// Not written yet: every operation raises NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSuggestForge__AddNamesFromInfoBytesDict(CSuggestForge*, PyObject*, PyObject*, PyObject*, PyObject*,
                                                   PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._AddNamesFromInfoBytesDict");
}
PyObject* CSuggestForge__MaybeAddSingleName(CSuggestForge*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*,
                                            PyObject*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("CSuggestForge._MaybeAddSingleName");
}

}  // namespace pysource::suggestforge
