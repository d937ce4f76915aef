// pysource.literalvalues: the tables' native side calls the bodies written
// in Python (literalvalues.py), which the module runs when it is imported.
#include "literalvalues.h"

#include "helpers.h"
#include "literalvalues_classes_impl.h"

namespace pysource::literalvalues {

using zelvo::CachedName;

namespace {

PyObject* Self(void* p) { return reinterpret_cast<PyObject*>(p); }

}  // namespace

int CLiteralSupport_New(CLiteralSupport* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

PyObject* CLiteralSupport__AddResolvedsForLiteralSingle(CLiteralSupport* self, PyObject* resolved, PyObject* single,
                                                        PyObject* ctx) {
  static CachedName fn{"_AddResolvedsForLiteralSingle"};
  return zelvo::CallSourceFunction(gPythonBody, fn, {Self(self), resolved, single, ctx});
}

int CValueFinder_New(CValueFinder* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

int CValueFinderImpl_New(CValueFinderImpl* self, PyObject* engine) {
  return CValueFinder_New(reinterpret_cast<CValueFinder*>(self), engine);
}

PyObject* CValueFinder_FindValues(CValueFinder* self, symbolinfo::CFullyScopedName* fully_scoped, PyObject* ctx) {
  static CachedName fn{"_FindValues"};
  return zelvo::TupleResult(zelvo::CallSourceFunction(gPythonBody, fn, {Self(self), Self(fully_scoped), ctx}));
}

PyObject* CValueFinder_FindValuesFromNode(CValueFinder* self, PyObject* node, symbolinfo::CScope* scope,
                                          PyObject* ctx) {
  static CachedName fn{"_FindValuesFromNode"};
  return zelvo::TupleResult(zelvo::CallSourceFunction(gPythonBody, fn, {Self(self), node, Self(scope), ctx}));
}

PyObject* CValueFinder_FindValuesFromText(CValueFinder* self, PyObject* text, symbolinfo::CScope* scope,
                                          PyObject* ctx) {
  static CachedName fn{"_FindValuesFromText"};
  return zelvo::TupleResult(zelvo::CallSourceFunction(gPythonBody, fn, {Self(self), text, Self(scope), ctx}));
}

PyObject* CValueFinder_destroy(CValueFinder* self) {
  zelvo::SetRef(self->_fEngine, Py_None);
  Py_RETURN_NONE;
}

}  // namespace pysource::literalvalues
