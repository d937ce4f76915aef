// The single-scope name finder's walk: the names of one scope's dictionary
// and the entries of each name. Not written yet: every operation raises
// NotImplementedError naming itself.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

PyObject* CSingleScopeNameFinder_Find(CSingleScopeNameFinder*, ::pysource::scopeinfo::CScopeInfo*, PyObject*,
                                      ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSingleScopeNameFinder.Find");
}
PyObject* CSingleScopeNameFinder__MaybeAddSingleName(CSingleScopeNameFinder*, ::pysource::scopeinfo::CScopeInfo*,
                                                     PyObject*, PyObject*, PyObject*,
                                                     ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("CSingleScopeNameFinder._MaybeAddSingleName");
}
int CSingleScopeNameFinder__IsFromFutureImportName(CSingleScopeNameFinder*, PyObject*) {
  return zelvo::Pending<int>("CSingleScopeNameFinder._IsFromFutureImportName", -2);
}

}  // namespace pysource::suggestforge
