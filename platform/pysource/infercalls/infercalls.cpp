// pysource.infercalls: the construction of a call's arguments; the
// operations' bodies are written in Python (infercalls.py, which the module
// runs when it is imported) and the generated unit calls them.
#include "infercalls.h"

#include "helpers.h"
#include "infercalls_classes_impl.h"

namespace pysource::infercalls {

namespace {

// Builds the fields Python cannot write: the split call, or a binding's outcome.
PyObject* Split(PyObject* arg_texts) {
  PyObject* r = SplitCallArgs(arg_texts);
  if (r && (r == Py_None || PyTuple_GET_SIZE(r) != 3)) {
    PyErr_SetString(PyExc_TypeError, "_SplitCallArgs must give (positional, keywords, starred)");
    Py_CLEAR(r);
  }
  return r;
}

}  // namespace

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

}  // namespace pysource::infercalls
