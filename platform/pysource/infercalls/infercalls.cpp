// pysource.infercalls: the construction of the records; the operations'
// bodies are written in Python (infercalls.py, which the module runs when it
// is imported) and the generated unit calls them.
#include "infercalls.h"

#include "helpers.h"
#include "infercalls_classes_impl.h"

namespace pysource::infercalls {

using zelvo::CachedName;

namespace {

// Builds the fields Python cannot write: the split call, or a binding's outcome.
PyObject* Split(PyObject* arg_texts) {
  static CachedName fn{"_SplitCallArgs"};
  PyObject* r = zelvo::CallSourceFunction(gPythonBody, fn, {arg_texts});
  if (r && (!PyTuple_Check(r) || PyTuple_GET_SIZE(r) != 3)) {
    PyErr_SetString(PyExc_TypeError, "_SplitCallArgs must give (positional, keywords, starred)");
    Py_CLEAR(r);
  }
  return r;
}

}  // namespace

int _CHintInfo_New(_CHintInfo* self, PyObject* text, PyObject* scope) {
  zelvo::SetRef(self->fText, text);
  zelvo::SetRef(self->fScope, scope);
  return 0;
}

int _CSingleOverloadArgData_New(_CSingleOverloadArgData* self, PyObject* arg, PyObject* hint) {
  zelvo::SetRef(self->fArg, arg);
  zelvo::SetRef(self->fHint, hint);
  return 0;
}

int _COverload_New(_COverload* self, PyObject* single, PyObject* def_info, PyObject* arg_data,
                   PyObject* return_hint) {
  zelvo::SetRef(self->fSingle, single);
  zelvo::SetRef(self->fDefInfo, def_info);
  zelvo::SetRef(self->fArgData, arg_data);
  zelvo::SetRef(self->fReturnHint, return_hint);
  return 0;
}

int _COverloadGroup_New(_COverloadGroup* self, PyObject* scope_name, PyObject* overloads) {
  zelvo::SetRef(self->fScopeName, scope_name);
  zelvo::SetRef(self->fOverloads, overloads);
  return 0;
}

int _CCallableMatchData_New(_CCallableMatchData* self, PyObject* arg_texts) {
  zelvo::Ref parts = zelvo::Ref::steal(Split(arg_texts));
  if (!parts) return -1;
  int starred = PyObject_IsTrue(PyTuple_GET_ITEM(parts.get(), 2));
  if (starred < 0) return -1;
  zelvo::SetRef(self->fPositional, PyTuple_GET_ITEM(parts.get(), 0));
  zelvo::SetRef(self->fKeywords, PyTuple_GET_ITEM(parts.get(), 1));
  self->fStarred = starred;
  return 0;
}

int _CPerOverloadMatchData_New(_CPerOverloadMatchData* self, PyObject* overload, PyObject* bound, int matches) {
  zelvo::SetRef(self->fOverload, overload);
  zelvo::SetRef(self->fBound, bound);
  self->fMatches = matches ? 1 : 0;
  return 0;
}

int CCallableSupport_New(CCallableSupport* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

}  // namespace pysource::infercalls
