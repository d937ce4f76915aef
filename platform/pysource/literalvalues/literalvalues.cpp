// pysource.literalvalues: construction and release of the supports; the
// operations' bodies are written in Python (literalvalues.py, which the
// module runs when it is imported) and the generated unit calls them.
#include "literalvalues.h"

#include "helpers.h"
#include "literalvalues_classes_impl.h"

namespace pysource::literalvalues {

int CLiteralSupport_New(CLiteralSupport* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

int CValueFinder_New(CValueFinder* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

int CValueFinderImpl_New(CValueFinderImpl* self, PyObject* engine) {
  return CValueFinder_New(reinterpret_cast<CValueFinder*>(self), engine);
}

PyObject* CValueFinder_destroy(CValueFinder* self) {
  zelvo::SetRef(self->_fEngine, Py_None);
  Py_RETURN_NONE;
}

}  // namespace pysource::literalvalues
