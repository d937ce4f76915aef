// The single-scope name finder's construction and its reads of the names by
// kind.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

using zelvo::Ref;

namespace {

int SetNew(PyObject** field, PyObject* made) {
  if (!made) return -1;
  Py_SETREF(*field, made);
  return 0;
}

// GetNamesForKinds(kind, *kinds): the union of the names of every given
// kind, or None when none has names; a single kind with names gives the
// finder's own set, and the stored sets are never changed.
PyObject* GetNamesForKinds(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  if (!PyObject_TypeCheck(self, gSuggestforgeClasses.CSingleScopeNameFinderType)) {
    zelvo::CannotConvert(self, gSuggestforgeClasses.CSingleScopeNameFinderType);
    return nullptr;
  }
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "GetNamesForKinds",
                 "at least", static_cast<Py_ssize_t>(1), "", nargs);
    return nullptr;
  }
  auto* finder = reinterpret_cast<CSingleScopeNameFinder*>(self);
  Ref all = Ref::steal(CSingleScopeNameFinder_GetNamesForKind(finder, args[0]));
  if (!all) return nullptr;
  bool copied = false;
  for (Py_ssize_t i = 1; i < nargs; ++i) {
    Ref other = Ref::steal(CSingleScopeNameFinder_GetNamesForKind(finder, args[i]));
    if (!other) return nullptr;
    if (other.get() == Py_None) continue;
    if (all.get() == Py_None) {
      all = std::move(other);
    } else {
      // The first union makes a new set; later ones add to that copy.
      PyObject* merged = copied ? PyNumber_InPlaceOr(all.get(), other.get()) : PyNumber_Or(all.get(), other.get());
      if (!merged) return nullptr;
      all = Ref::steal(merged);
      copied = true;
    }
  }
  return all.release();
}

PyMethodDef kNamesForKindsDef = {"GetNamesForKinds", reinterpret_cast<PyCFunction>(GetNamesForKinds), METH_FASTCALL,
                                 "Returns set of names for all kinds or None if there aren't any names"};

}  // namespace

int CSingleScopeNameFinder_Init(CSingleScopeNameFinder* self, PyObject* engine) {
  if (SetNew(&self->fNamesUsed, PySet_New(nullptr)) < 0 || SetNew(&self->fDefinedNames, PySet_New(nullptr)) < 0 ||
      SetNew(&self->fFromFutureNames, PySet_New(nullptr)) < 0)
    return -1;
  if (SetChecked(&self->_fEngine, engine, ::pysource::inferenceengine::gInferenceengineClasses.CInferenceEngineType) <
      0)
    return -1;
  self->_fIncludeDotted = 1;
  self->_fIncludeSubscripted = 1;
  self->_fIncludePrivate = 1;
  if (SetNew(&self->_fNamesToSkip, PySet_New(nullptr)) < 0) return -1;
  PyObject* by_kind = PyList_New(kNamesForKindCount);
  if (!by_kind) return -1;
  for (Py_ssize_t i = 0; i < kNamesForKindCount; ++i) PyList_SET_ITEM(by_kind, i, Py_NewRef(Py_None));
  Py_SETREF(self->_fNamesForKind, by_kind);
  return SetDefinedSupport(&self->_fIsDefinedSupport, engine);
}

// kind < len(list) ? list[kind] : None, with the interpreter's comparison
// and index errors.
PyObject* CSingleScopeNameFinder_GetNamesForKind(CSingleScopeNameFinder* self, PyObject* kind) {
  Ref list = Ref::borrow(self->_fNamesForKind);
  Py_ssize_t n = PyObject_Length(list.get());
  if (n < 0) return nullptr;
  Ref length = Ref::steal(PyLong_FromSsize_t(n));
  if (!length) return nullptr;
  int below = PyObject_RichCompareBool(kind, length.get(), Py_LT);
  if (below < 0) return nullptr;
  if (!below) Py_RETURN_NONE;
  return PyObject_GetItem(list.get(), kind);
}

int AddNamesForKindsMethod(PyTypeObject* type) {
  Ref descr = Ref::steal(PyDescr_NewMethod(type, &kNamesForKindsDef));
  if (!descr || PyDict_SetItemString(type->tp_dict, "GetNamesForKinds", descr.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

}  // namespace pysource::suggestforge
