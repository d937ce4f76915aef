// Argument-text parsing: an argument list's text parsed into the parse-tree
// module's argument records. Not written yet: it raises NotImplementedError
// naming itself.
#include "quirkrules_impl.h"

namespace pysource::quirkrules {

PyObject* _ParseArgsToNodes(PyObject*, PyObject*) { return zelvo::Pending("_ParseArgsToNodes"); }

}  // namespace pysource::quirkrules
