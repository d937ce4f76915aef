// The reducer classes' construction and reset, the abstract reducer's body
// and the published factory.
#include "canonicalize_impl.h"

#include "fields.h"
#include "namespaces.h"

namespace pysource::canonicalize {

using zelvo::Ref;
using zelvo::SetChecked;

namespace {

// The engine's attribute `name` into `*field`, checked against `type`.
int SetFromEngine(PyObject** field, PyObject* engine, const char* name, PyTypeObject* type) {
  Ref value = Ref::steal(PyObject_GetAttrString(engine, name));
  return value ? SetChecked(field, value.get(), type) : -1;
}

// Empties a collection field in place ("'NoneType' object has no attribute
// 'clear'" when it holds none, as before the reducer was initialised).
int ClearField(PyObject* field) {
  if (PySet_Check(field)) return PySet_Clear(field);
  if (PyDict_Check(field)) {
    PyDict_Clear(field);
    return 0;
  }
  zelvo::NoAttribute(field, "clear");
  return -1;
}

}  // namespace

// Without a Python override there is nothing to reduce with.
PyObject* CResolvedReducer_ReduceResolved(CResolvedReducer*, PyObject*, ::pysource::inferencectx::CInferContext*) {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

// Construction hands all its arguments to _Init, looked up on the object, so
// that it accepts exactly what _Init accepts (and its errors name _Init).
int CResolvedReducerImpl_InitAny(PyObject* self, PyObject* args, PyObject* kwds) {
  Ref init = Ref::steal(PyObject_GetAttrString(self, "_Init"));
  Ref r = init ? Ref::steal(PyObject_Call(init.get(), args, kwds)) : Ref();
  return r ? 0 : -1;
}

PyObject* CResolvedReducerImpl__Init(CResolvedReducerImpl* self, PyObject* engine, int keep_hints, int keep_any) {
  if (SetChecked(&self->_fEngine, engine, ie::gInferenceengineClasses.CInferenceEngineType) < 0 ||
      SetFromEngine(&self->_fTypingSupportImpl, engine, "_fTypingSupportImpl",
                    ::pysource::infertyping::gInfertypingClasses.CTypingGenericSupportType) < 0 ||
      SetFromEngine(&self->_fLocCache, engine, "_fLocCache",
                    ::pysource::locationcache::gLocationcacheClasses.CLocationCacheType) < 0)
    return nullptr;
  self->_fKeepAny = keep_any ? 1 : 0;
  self->_fKeepHints = keep_hints ? 1 : 0;
  PyObject* made[] = {PySet_New(nullptr), PyDict_New(), PySet_New(nullptr)};
  PyObject** fields[] = {&self->_fReducedSet, &self->_fGenericDict, &self->_fPrimitivesForAddedHints};
  bool ok = true;
  for (int i = 0; i < 3; ++i) {
    if (!made[i]) {
      ok = false;
      continue;
    }
    Py_SETREF(*fields[i], made[i]);
  }
  if (!ok) return nullptr;
  Py_SETREF(self->_fSubscriptReducer, Py_NewRef(Py_None));
  Py_RETURN_NONE;
}

PyObject* CResolvedReducerImpl_Clear(CResolvedReducerImpl* self) {
  if (ClearField(self->_fReducedSet) < 0 || ClearField(self->_fGenericDict) < 0 ||
      ClearField(self->_fPrimitivesForAddedHints) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

// --- the factory ------------------------------------------------------------------------------

PyObject* ResolvedReducerEntry(PyObject* engine, int keep_hints, int keep_any, int) {
  Ref args = Ref::steal(PyTuple_Pack(1, engine));
  Ref kwargs = Ref::steal(args ? Py_BuildValue("{sOsO}", "keep_hints", keep_hints ? Py_True : Py_False, "keep_any",
                                               keep_any ? Py_True : Py_False)
                               : nullptr);
  if (!kwargs) return nullptr;
  return PyObject_Call(zelvo::Obj(gCanonicalizeClasses.CResolvedReducerImplType), args.get(), kwargs.get());
}

PyObject* ResolvedReducerForm(PyObject* engine, int keep_hints, int keep_any) {
  return ResolvedReducerEntry(engine, keep_hints, keep_any, 0);
}

}  // namespace pysource::canonicalize
