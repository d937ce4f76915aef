// The special-cases dispatcher and the handler base: construction, the
// dispatch rule that asks every handler in list order and merges their
// answers, the handler base's empty answers, and the named-tuple record's
// constructor.
#include "quirkrules_impl.h"

#include "fields.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;
using zelvo::SetChecked;

namespace {

// engine, typing support and the engine's location cache, as the handler
// base and the dispatcher both take them.
int SetEngineAndTypingSupport(PyObject** engine_field, PyObject** typing_field, PyObject* engine,
                              PyObject* typing_support) {
  if (SetChecked(engine_field, engine, ie::gInferenceengineClasses.CInferenceEngineType) < 0) return -1;
  return SetChecked(typing_field, typing_support, it::gInfertypingClasses.CTypingGenericSupportType);
}

// The handler list as a list of handlers; TypeError for anything else (a
// dispatcher whose constructor never ran holds None).
PyObject* HandlerList(CSpecialCasedTypesSupport* self) {
  PyObject* list = self->_fSingleSpecialCasedList;
  if (!PyList_CheckExact(list)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(list)->tp_name);
    return nullptr;
  }
  return list;
}

// The i-th member of the list as a handler (a new reference), or null with
// "Cannot convert ..." when it is none.
_CSingleSpecialCasedSupport* HandlerAt(PyObject* list, Py_ssize_t i) {
  PyObject* item = PyList_GET_ITEM(list, i);
  if (!PyObject_TypeCheck(item, gQuirkrulesClasses._CSingleSpecialCasedSupportType)) {
    zelvo::CannotConvert(item, gQuirkrulesClasses._CSingleSpecialCasedSupportType);
    return nullptr;
  }
  Py_INCREF(item);
  return reinterpret_cast<_CSingleSpecialCasedSupport*>(item);
}

// The arguments of one resolve call, checked again before each handler.
bool CheckResolveArgs(PyObject* left_resolved, PyObject* trailer, PyObject* ctx) {
  return zelvo::CheckArgType(left_resolved, &PySet_Type, "left_resolved", true, true) &&
         zelvo::CheckArgType(trailer, &PyUnicode_Type, "trailer", true, true) &&
         zelvo::CheckArgType(ctx, ::pysource::inferencectx::gInferencectxClasses.CInferContextType, "ctx", true, false);
}

// Every member of `answer` added to the set `result`: 0, or -1.
int AddAll(PyObject* result, PyObject* answer) {
  Ref it = Ref::steal(PyObject_GetIter(answer));
  if (!it) return -1;
  while (PyObject* item = PyIter_Next(it.get())) {
    int r = PySet_Add(result, item);
    Py_DECREF(item);
    if (r < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

using ResolveSlot = PyObject* (*)(_CSingleSpecialCasedSupport*, PyObject*, PyObject*,
                                  ::pysource::inferencectx::CInferContext*, int);

// The dispatch rule of the three resolve operations: every handler in list
// order with the caller's own set; the union of the answers as a new set,
// or None when every handler answered None. A failure stops the dispatch.
PyObject* Dispatch(CSpecialCasedTypesSupport* self, ResolveSlot _CSingleSpecialCasedSupportVTable::*slot,
                   PyObject* left_resolved, PyObject* trailer, ::pysource::inferencectx::CInferContext* ctx) {
  PyObject* list = HandlerList(self);
  if (!list) return nullptr;
  Ref keep = Ref::borrow(list);  // held while the handlers run
  Ref result;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    if (!CheckResolveArgs(left_resolved, trailer, zelvo::Obj(ctx))) return nullptr;
    Ref handler = Ref::steal(zelvo::Obj(HandlerAt(list, i)));
    if (!handler) return nullptr;
    auto* h = reinterpret_cast<_CSingleSpecialCasedSupport*>(handler.get());
    Ref answer = Ref::steal((h->vtab->*slot)(h, left_resolved, trailer, ctx, 0));
    if (!answer) return nullptr;
    if (answer.get() == Py_None) continue;
    if (!result) {
      result = Ref::steal(PySet_New(nullptr));
      if (!result) return nullptr;
    }
    if (AddAll(result.get(), answer.get()) < 0) return nullptr;
  }
  return result ? result.release() : Py_NewRef(Py_None);
}

}  // namespace

// --- the dispatcher ---------------------------------------------------------------------------

int CSpecialCasedTypesSupport_Init(CSpecialCasedTypesSupport* self, PyObject* engine, PyObject* typing_support) {
  if (SetEngineAndTypingSupport(&self->_fEngine, &self->_fTypingSupport, engine, typing_support) < 0) return -1;
  // The TypeVar handler is made first and asked last.
  PyTypeObject* order[] = {gQuirkrulesClasses._CTypeVarSupportType, gQuirkrulesClasses._CEnumSupportType,
                           gQuirkrulesClasses._CNamedTupleSupportType,
                           gQuirkrulesClasses._CSpecializedTupleSupportType};
  Ref made[4];
  for (int i = 0; i < 4; ++i) {
    made[i] = Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(order[i]), engine, typing_support, nullptr));
    if (!made[i]) return -1;
  }
  PyObject* list = PyList_New(4);
  if (!list) return -1;
  PyList_SET_ITEM(list, 0, made[1].release());
  PyList_SET_ITEM(list, 1, made[2].release());
  PyList_SET_ITEM(list, 2, made[3].release());
  PyList_SET_ITEM(list, 3, made[0].release());
  Py_SETREF(self->_fSingleSpecialCasedList, list);
  return 0;
}

PyObject* CSpecialCasedTypesSupport_ResolveGetItem(CSpecialCasedTypesSupport* self, PyObject* left_resolved,
                                                   PyObject* trailer, ::pysource::inferencectx::CInferContext* ctx) {
  return Dispatch(self, &_CSingleSpecialCasedSupportVTable::ResolveGetItem, left_resolved, trailer, ctx);
}

PyObject* CSpecialCasedTypesSupport_ResolveGetAttr(CSpecialCasedTypesSupport* self, PyObject* left_resolved,
                                                   PyObject* trailer, ::pysource::inferencectx::CInferContext* ctx) {
  return Dispatch(self, &_CSingleSpecialCasedSupportVTable::ResolveGetAttr, left_resolved, trailer, ctx);
}

PyObject* CSpecialCasedTypesSupport_ResolveCall(CSpecialCasedTypesSupport* self, PyObject* left_resolved,
                                                PyObject* trailer, ::pysource::inferencectx::CInferContext* ctx) {
  return Dispatch(self, &_CSingleSpecialCasedSupportVTable::ResolveCall, left_resolved, trailer, ctx);
}

PyObject* CSpecialCasedTypesSupport_AddCompletions(CSpecialCasedTypesSupport* self, PyObject* resolved,
                                                   PyObject* builder, PyObject* ctx) {
  PyObject* list = HandlerList(self);
  if (!list) return nullptr;
  Ref keep = Ref::borrow(list);  // held while the handlers run
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    if (!zelvo::CheckArgType(resolved, &PySet_Type, "resolved", true, true) ||
        !zelvo::CheckArgType(builder, ::pysource::suggestforge::gSuggestforgeClasses.CSuggestForgeType, "builder", true,
                             false))
      return nullptr;
    Ref handler = Ref::steal(zelvo::Obj(HandlerAt(list, i)));
    if (!handler) return nullptr;
    auto* h = reinterpret_cast<_CSingleSpecialCasedSupport*>(handler.get());
    Ref answer = Ref::steal(h->vtab->AddCompletions(h, resolved, builder, ctx, 0));
    if (!answer) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* CSpecialCasedTypesSupport__destroy_impl(CSpecialCasedTypesSupport* self) {
  PyObject* list = HandlerList(self);
  if (!list) return nullptr;
  Ref keep = Ref::borrow(list);  // held while the handlers run
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    Ref handler = Ref::steal(zelvo::Obj(HandlerAt(list, i)));
    if (!handler) return nullptr;
    auto* h = reinterpret_cast<_CSingleSpecialCasedSupport*>(handler.get());
    Ref done = Ref::steal(h->vtab->destroy(reinterpret_cast<::zelvobase::destroyable::CDestroyable*>(h), 0));
    if (!done) return nullptr;
  }
  Py_RETURN_NONE;
}

// --- the handler base -------------------------------------------------------------------------

int _CSingleSpecialCasedSupport_Init(_CSingleSpecialCasedSupport* self, PyObject* engine, PyObject* typing_support) {
  if (SetEngineAndTypingSupport(&self->_fEngine, &self->_fTypingSupport, engine, typing_support) < 0) return -1;
  Ref loc_cache = Ref::steal(PyObject_GetAttrString(engine, "_fLocCache"));
  if (!loc_cache) return -1;
  return SetChecked(&self->_fLocCache, loc_cache.get(), lc::gLocationcacheClasses.CLocationCacheType);
}

// A handler that does not override an operation never contributes to it.
PyObject* _CSingleSpecialCasedSupport_ResolveGetAttr(_CSingleSpecialCasedSupport*, PyObject*, PyObject*,
                                                     ::pysource::inferencectx::CInferContext*) {
  Py_RETURN_NONE;
}
PyObject* _CSingleSpecialCasedSupport_ResolveGetItem(_CSingleSpecialCasedSupport*, PyObject*, PyObject*,
                                                     ::pysource::inferencectx::CInferContext*) {
  Py_RETURN_NONE;
}
PyObject* _CSingleSpecialCasedSupport_ResolveCall(_CSingleSpecialCasedSupport*, PyObject*, PyObject*,
                                                  ::pysource::inferencectx::CInferContext*) {
  Py_RETURN_NONE;
}
PyObject* _CSingleSpecialCasedSupport_AddCompletions(_CSingleSpecialCasedSupport*, PyObject*, PyObject*, PyObject*) {
  Py_RETURN_NONE;
}

// --- the named-tuple record -------------------------------------------------------------------

int CNamedTupleDefn_Init(CNamedTupleDefn* self, PyObject* loc, PyObject* cls_name, PyObject* field_name_list,
                         PyObject* field_hint_list) {
  PyObject* values[] = {loc, cls_name, field_name_list, field_hint_list};
  PyObject** fields[] = {&self->loc, &self->cls_name, &self->field_name_list, &self->field_hint_list};
  for (int i = 0; i < 4; ++i) {
    Py_INCREF(values[i]);
    Py_SETREF(*fields[i], values[i]);
  }
  return 0;
}

}  // namespace pysource::quirkrules
