// Set-up of pysource.canonicalize: publishes the factory ResolvedReducer,
// creates its two classes, binds the classes, variables and functions it
// takes from other modules (all three as canonicalize.decl declares them),
// then runs the module body: the shared primitives' forms, the imports and
// the factory's Python form.
#include "canonicalize_impl.h"

#include "bodyimports.h"
#include "canonicalize_forms.h"

namespace pysource::canonicalize {
namespace {

int Body(PyObject* module) {
  if (InstallCanonicalizePrimitiveForms(module) < 0) return -1;
  if (zelvo::ImportBound(
          module,
          {"operator", "sys", "singleton", "zelvobase.destroyable", "zelvobase.location", "zelvobase.remoteclient",
           "zelvobase.pyutils", "pysource._quickbits", "pysource.infertyping", "pysource.inferencectx",
           "pysource.inferenceengine", "pysource.quirkrules", "pysource.locationcache", "pysource.usageordereddict",
           "pysource.strutils", "pysource.symbolinfo", "pysource.nodelore", "pysource.scopeinfo"}) < 0)
    return -1;
  return AddCanonicalizeFunctions(module);
}

}  // namespace
}  // namespace pysource::canonicalize

ZELVO_PACKAGE_MODULE(canonicalize, nullptr, pysource::canonicalize::Body, pysource::canonicalize::PublishCanonicalize,
                     pysource::canonicalize::CreateCanonicalizeClasses, pysource::canonicalize::BindCanonicalizeImports)
