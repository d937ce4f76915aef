// pysource.infertyping: the table's native side calls the bodies written in
// Python (infertyping.py), which the module runs when it is imported.
#include "infertyping.h"

#include "helpers.h"
#include "infertyping_body.inc"
#include "infertyping_classes_impl.h"
#include "symbolinfo.h"

namespace pysource::infertyping {

using zelvo::CachedName;
using zelvo::Ref;

namespace {

PyObject* gBody = nullptr;  // the namespace of infertyping.py, for the life of the process

PyObject* Self(void* p) { return reinterpret_cast<PyObject*>(p); }

PyObject* Call(CachedName& fn, std::initializer_list<PyObject*> args) {
  return zelvo::CallSourceFunction(gBody, fn, args);
}

// A body's result as a flag: 1 or 0, -2 with an exception.
int Flag(PyObject* r) {
  if (!r) return -2;
  int t = PyObject_IsTrue(r);
  Py_DECREF(r);
  return t < 0 ? -2 : t;
}

// A body's result that must be exactly `type` or None (a new reference, or null).
PyObject* Exactly(PyObject* r, PyTypeObject* type) {
  if (r && r != Py_None && Py_TYPE(r) != type) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", type->tp_name, Py_TYPE(r)->tp_name);
    Py_DECREF(r);
    return nullptr;
  }
  return r;
}

// A body's result that must be an instance of `type` or None.
PyObject* Instance(PyObject* r, PyTypeObject* type) {
  if (r && r != Py_None && !PyObject_TypeCheck(r, type)) {
    zelvo::CannotConvert(r, type);
    Py_DECREF(r);
    return nullptr;
  }
  return r;
}

Ref Int(long v) { return Ref::steal(PyLong_FromLong(v)); }

}  // namespace

int CTypeVarInfo_New(CTypeVarInfo* self, PyObject* name, PyObject* kind, PyObject* constraints, PyObject* bound,
                     PyObject* single) {
  Ref none_given = Ref::steal(PyTuple_New(0));
  if (!none_given) return -1;
  zelvo::SetRef(self->name, name);
  zelvo::SetRef(self->kind, kind);
  zelvo::SetRef(self->constraints, constraints == Py_None ? none_given.get() : constraints);
  zelvo::SetRef(self->bound, bound);
  zelvo::SetRef(self->single, single);
  return 0;
}

int CTypingGenericSupport_New(CTypingGenericSupport* self, PyObject* engine) {
  zelvo::SetRef(self->_fEngine, engine);
  return 0;
}

int CTypingGenericSupport_IsSpecialForm(CTypingGenericSupport* self, PyObject* form) {
  static CachedName fn{"_IsSpecialForm"};
  return Flag(Call(fn, {Self(self), form}));
}

PyObject* CTypingGenericSupport_IsSpecialFormReturnsName(CTypingGenericSupport* self, PyObject* form) {
  static CachedName fn{"_IsSpecialFormReturnsName"};
  return Call(fn, {Self(self), form});
}

PyObject* CTypingGenericSupport_GetSpecialFormCanonicalName(CTypingGenericSupport* self, PyObject* fully_scoped,
                                                            PyObject* ctx) {
  static CachedName fn{"_GetSpecialFormCanonicalName"};
  return Call(fn, {Self(self), fully_scoped, ctx});
}

PyObject* CTypingGenericSupport_SpecialFormScope(CTypingGenericSupport* self, PyObject* name, PyObject* subscripts,
                                               PyObject* ctx) {
  static CachedName fn{"_SpecialFormScope"};
  return Instance(Call(fn, {Self(self), name, subscripts, ctx}), symbolinfo::gSymbolinfoClasses.CScopeType);
}

PyObject* CTypingGenericSupport_GetSingleForSpecialFormName(CTypingGenericSupport* self, PyObject* name,
                                                            int for_instance, PyObject* ctx,
                                                            PyObject* subscript_list, PyObject* keyword_list) {
  static CachedName fn{"_GetSingleForSpecialFormName"};
  Ref flag = Int(for_instance);
  if (!flag) return nullptr;
  return Call(fn, {Self(self), name, flag.get(), ctx, subscript_list, keyword_list});
}

int CTypingGenericSupport_IsGenericClass(CTypingGenericSupport* self, PyObject* single) {
  static CachedName fn{"_IsGenericClass"};
  return Flag(Call(fn, {Self(self), single}));
}

int CTypingGenericSupport_IsTypeVar(CTypingGenericSupport* self, PyObject* form, PyObject* ctx) {
  static CachedName fn{"_IsTypeVar"};
  return Flag(Call(fn, {Self(self), form, ctx}));
}

PyObject* CTypingGenericSupport_GetTypeVarInfo(CTypingGenericSupport* self, PyObject* form, PyObject* ctx) {
  static CachedName fn{"_GetTypeVarInfo"};
  return Instance(Call(fn, {Self(self), form, ctx}), gInfertypingClasses.CTypeVarInfoType);
}

int CTypingGenericSupport_IsSpecializedTuple(CTypingGenericSupport* self, PyObject* single) {
  static CachedName fn{"_IsSpecializedTuple"};
  return Flag(Call(fn, {Self(self), single}));
}

int CTypingGenericSupport_IsSingleResolvedAny(CTypingGenericSupport* self, PyObject* single, int include_object,
                                              PyObject* ctx) {
  static CachedName fn{"_IsSingleResolvedAny"};
  Ref flag = Int(include_object);
  if (!flag) return -2;
  return Flag(Call(fn, {Self(self), single, flag.get(), ctx}));
}

int CTypingGenericSupport_DoesSingleAllowAnything(CTypingGenericSupport* self, PyObject* single) {
  static CachedName fn{"_DoesSingleAllowAnything"};
  return Flag(Call(fn, {Self(self), single}));
}

PyObject* CTypingGenericSupport_RemoveRedundantSingles(CTypingGenericSupport* self, PyObject* resolved) {
  static CachedName fn{"_RemoveRedundantSingles"};
  return Call(fn, {Self(self), resolved});
}

PyObject* CTypingGenericSupport_ExpandSpecialForm(CTypingGenericSupport* self, PyObject* single, PyObject* ctx) {
  static CachedName fn{"_ExpandSpecialForm"};
  return Exactly(Call(fn, {Self(self), single, ctx}), &PySet_Type);
}

PyObject* CTypingGenericSupport__ResolveGetItemForSpecialForm(CTypingGenericSupport* self, PyObject* name,
                                                              PyObject* subscripts, PyObject* parent_scope,
                                                              PyObject* ctx) {
  static CachedName fn{"_ResolveGetItemForSpecialForm"};
  return Exactly(Call(fn, {Self(self), name, subscripts, parent_scope, ctx}), &PySet_Type);
}

PyObject* CTypingGenericSupport__FindAllClsOrDefSingles(CTypingGenericSupport* self, PyObject* loc,
                                                        PyObject* scope_name, int kind, PyObject* ctx) {
  static CachedName fn{"_FindAllClsOrDefSingles"};
  Ref k = Int(kind);
  if (!k) return nullptr;
  return Exactly(Call(fn, {Self(self), loc, scope_name, k.get(), ctx}), &PyList_Type);
}

PyObject* CTypingGenericSupport__AddTypeVarNamesFromTypeExpr(CTypingGenericSupport* self, PyObject* text,
                                                             PyObject* scope, PyObject* ordered, PyObject* seen,
                                                             PyObject* ctx) {
  static CachedName fn{"_AddTypeVarNamesFromTypeExpr"};
  return Call(fn, {Self(self), text, scope, ordered, seen, ctx});
}

int CTypingGenericSupport__AreAllSubscriptsUnboundTypeVars(CTypingGenericSupport* self, PyObject* subscripts,
                                                           PyObject* names, PyObject* bindings, PyObject* ctx,
                                                           PyObject* scope) {
  static CachedName fn{"_AreAllSubscriptsUnboundTypeVars"};
  return Flag(Call(fn, {Self(self), subscripts, names, bindings, ctx, scope}));
}

PyObject* CTypingGenericSupport_SubstituteBoundTypeVars(CTypingGenericSupport* self, PyObject* fully_scoped,
                                                        PyObject* bindings, PyObject* ctx) {
  static CachedName fn{"_SubstituteBoundTypeVars"};
  return Call(fn, {Self(self), fully_scoped, bindings, ctx});
}

PyObject* CTypingGenericSupport_HintTextForFullyScoped(CTypingGenericSupport* self, PyObject* fully_scoped,
                                                       PyObject* scope, PyObject* ctx, int is_value) {
  static CachedName fn{"_HintTextForFullyScoped"};
  return Call(fn, {Self(self), fully_scoped, scope, ctx, is_value ? Py_True : Py_False});
}

namespace {

int Body(PyObject* module) {
  gBody = zelvo::RunModuleSource(module, kinfertypingBody, "pysource/infertyping.py");
  return gBody ? 0 : -1;
}

zelvo::ModuleSetup gSetup = {"infertyping",
                             "pysource.infertyping",
                             "init pysource.infertyping",
                             "pysource/infertyping",
                             Body,
                             nullptr,
                             CreateInfertypingClasses,
                             BindInfertypingImports};

}  // namespace
}  // namespace pysource::infertyping

ZELVO_MODULE_INIT(infertyping, "Typing special forms, generics and type variables.", pysource::infertyping::gSetup)
