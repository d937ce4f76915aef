// What the analyzer base and the parser driver already do here: the abstract
// per-line operation of the base, and handing a parsed tree back.
#include "nodelore_impl.h"

namespace pysource::nodelore {

PyObject* CPGenAnalyzer_AnalyzeSingleLogical(CPGenAnalyzer*, PyObject*, int, int) {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

PyObject* CPGenParserImpl_DiscardNode(CPGenParserImpl* self, CNode* node) {
  PyObject* factory = self->_fNodeFactory;
  if (!PyObject_TypeCheck(factory, gNodeloreClasses.CNodeFactoryType)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'DiscardNodes'", Py_TYPE(factory)->tp_name);
    return nullptr;
  }
  auto* f = reinterpret_cast<CNodeFactory*>(factory);
  return f->vtab->DiscardNodes(f, node);
}

}  // namespace pysource::nodelore
