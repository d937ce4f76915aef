// pysource.literalvalues: the value finder's release of its engine; the
// other operations' bodies are written in Python (literalvalues.py, which the
// module runs when it is imported) and the generated unit calls them.
#include "literalvalues.h"

#include "literalvalues_classes_impl.h"

namespace pysource::literalvalues {

PyObject* CValueFinder_destroy(CValueFinder* self) {
  zelvo::SetRef(self->_fEngine, Py_None);
  Py_RETURN_NONE;
}

}  // namespace pysource::literalvalues
