// pysource.infercalls: the tables' native side calls the bodies written in
// Python (infercalls.py), which the module runs when it is imported.
#include "infercalls.h"

#include "helpers.h"
#include "infercalls_classes_impl.h"

namespace pysource::infercalls {

using zelvo::CachedName;

namespace {

PyObject* Self(void* p) { return reinterpret_cast<PyObject*>(p); }

PyObject* Call(CachedName& fn, std::initializer_list<PyObject*> args) {
  return zelvo::CallSourceFunction(gPythonBody, fn, args);
}

// Builds the fields Python cannot write: the split call, or a binding's outcome.
PyObject* Split(PyObject* arg_texts) {
  static CachedName fn{"_SplitCallArgs"};
  PyObject* r = Call(fn, {arg_texts});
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

PyObject* _CHintInfo_AsFullyScoped(_CHintInfo* self) {
  static CachedName fn{"_AsFullyScoped"};
  return Call(fn, {Self(self)});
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

PyObject* _CCallableMatchData_MatchOverload(_CCallableMatchData* self, PyObject* overload) {
  static CachedName fn{"_MatchOverload"};
  return Call(fn, {Self(self), overload});
}

int _CPerOverloadMatchData_New(_CPerOverloadMatchData* self, PyObject* overload, PyObject* bound, int matches) {
  zelvo::SetRef(self->fOverload, overload);
  zelvo::SetRef(self->fBound, bound);
  self->fMatches = matches ? 1 : 0;
  return 0;
}

PyObject* _CPerOverloadMatchData_GetBoundText(_CPerOverloadMatchData* self, PyObject* name) {
  static CachedName fn{"_GetBoundText"};
  return Call(fn, {Self(self), name});
}

int CCallableSupport_New(CCallableSupport* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

PyObject* CCallableSupport_GetUnpackedDefInfo(CCallableSupport* self, PyObject* def_single) {
  static CachedName fn{"_GetUnpackedDefInfo"};
  return Call(fn, {Self(self), def_single});
}

PyObject* CCallableSupport_GetBuiltinMethodDecorator(CCallableSupport* self, PyObject* single, PyObject* ctx) {
  static CachedName fn{"_GetBuiltinMethodDecorator"};
  return Call(fn, {Self(self), single, ctx});
}

PyObject* CCallableSupport__GetTypeHintForScope(CCallableSupport* self, PyObject* self_scope,
                                                PyObject* class_scope) {
  static CachedName fn{"_GetTypeHintForScope"};
  return Call(fn, {Self(self), self_scope, class_scope});
}

PyObject* CCallableSupport_GetOverloads(CCallableSupport* self, PyObject* def_single, PyObject* ctx) {
  static CachedName fn{"_GetOverloads"};
  return Call(fn, {Self(self), def_single, ctx});
}

PyObject* CCallableSupport_MatchCall(CCallableSupport* self, PyObject* def_single, PyObject* trailer,
                                     PyObject* ctx) {
  static CachedName fn{"_MatchCall"};
  PyObject* r = Call(fn, {Self(self), def_single, trailer, ctx});
  if (r && !PyList_CheckExact(r)) {
    zelvo::Expected("list", r);
    Py_CLEAR(r);
  }
  return r;
}

}  // namespace pysource::infercalls
