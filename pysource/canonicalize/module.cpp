// The body of pysource.canonicalize (its set-up is generated from
// canonicalize.decl: the factory ResolvedReducer published, the two classes
// made, what it binds bound): the shared primitives' forms, the imports and
// the factory's Python form.
#include "canonicalize_impl.h"

#include "canonicalize_forms.h"

namespace pysource::canonicalize {

int CanonicalizeBody(PyObject* module) {
  if (InstallCanonicalizePrimitiveForms(module) < 0 || ImportCanonicalizeModules(module) < 0) return -1;
  return AddCanonicalizeFunctions(module);
}

}  // namespace pysource::canonicalize
