// pysource.inferenceengine: construction, and the native steps of the
// operations whose bodies are written in Python (inferenceengine.py, which
// the module runs when it is imported; the generated unit calls them):
// GetScopeInfo first looks in the scopes checked since the last NewContext,
// and Resolve in the resolutions kept that answered in it; each notes what
// it answered from in the top frame of the state's reads (_fReads).
#include "inferenceengine.h"

#include "helpers.h"
#include "inferenceengine_classes_impl.h"
#include "infowalk.h"
#include "namespaces.h"

namespace pysource::inferenceengine {

using zelvo::CachedName;
using zelvo::Ref;
using CInferContext = inferencectx::CInferContext;
using CFullyScopedName = symbolinfo::CFullyScopedName;
using CSingleResolvedInfo = symbolinfo::CSingleResolvedInfo;
using CKindFilter = symbolinfo::CKindFilter;

namespace {

PyObject* O(void* p) { return p ? reinterpret_cast<PyObject*>(p) : Py_None; }

// A result of a declared class (or None), else "Cannot convert" TypeError.
PyObject* Declared(PyObject* r, PyTypeObject* type) {
  if (r && r != Py_None && !PyObject_TypeCheck(r, type)) {
    PyErr_Format(PyExc_TypeError, "Cannot convert %.200s to %.200s", Py_TYPE(r)->tp_name, type->tp_name);
    Py_CLEAR(r);
  }
  return r;
}

}  // namespace

// --- CSimpleConditionEvaluator ----------------------------------------------------------

int CSimpleConditionEvaluator_New(CSimpleConditionEvaluator* self, PyObject* version, PyObject* platform) {
  Ref fields = Ref::steal(EvaluatorFields(version, platform));
  if (!fields) return -1;
  if (fields.get() == Py_None || PyTuple_GET_SIZE(fields.get()) != 2) {
    PyErr_SetString(PyExc_SystemError, "_EvaluatorFields gave no pair");
    return -1;
  }
  zelvo::SetRef(self->fVersion, PyTuple_GET_ITEM(fields.get(), 0));
  zelvo::SetRef(self->fPlatform, PyTuple_GET_ITEM(fields.get(), 1));
  return 0;
}

namespace {

// The verdicts decided so far: per (version, platform) a dict condition text
// -> True or False. A verdict depends on nothing else, and the info bytes of
// a library repeat a few thousand conditions many times (5,276 distinct ones
// in the 3.12 library), so a table holds more than that; one that grows past
// kMaxVerdicts is emptied. The table of the pair asked for last is kept at
// hand with the two objects it was found for (held, so neither can be
// another object at the same address).
PyObject* gVerdicts = nullptr;
PyObject* gLastVersion = nullptr;
PyObject* gLastPlatform = nullptr;
PyObject* gLastVerdicts = nullptr;
constexpr Py_ssize_t kMaxVerdicts = 16384;

// The verdict table of the evaluator's version and platform (borrowed), null
// with the error (an unhashable field).
PyObject* VerdictTable(CSimpleConditionEvaluator* self) {
  if (gLastVerdicts && self->fVersion == gLastVersion && self->fPlatform == gLastPlatform) return gLastVerdicts;
  if (!gVerdicts && !(gVerdicts = PyDict_New())) return nullptr;
  Ref pair = Ref::steal(PyTuple_Pack(2, self->fVersion, self->fPlatform));
  if (!pair) return nullptr;
  PyObject* table = PyDict_GetItemWithError(gVerdicts, pair.get());  // borrowed
  if (!table) {
    if (PyErr_Occurred()) return nullptr;
    Ref made = Ref::steal(PyDict_New());
    if (!made || PyDict_SetItem(gVerdicts, pair.get(), made.get()) < 0) return nullptr;
    table = made.get();
  }
  Py_XSETREF(gLastVersion, Py_NewRef(self->fVersion));
  Py_XSETREF(gLastPlatform, Py_NewRef(self->fPlatform));
  Py_XSETREF(gLastVerdicts, Py_NewRef(table));
  return table;
}

}  // namespace

int CSimpleConditionEvaluator_EvaluateSimpleCondition(CSimpleConditionEvaluator* self, PyObject* loc,
                                                      PyObject* scope_name, PyObject* condition, CInferContext* ctx) {
  Ref table;
  if ((PyBytes_CheckExact(condition) || PyUnicode_CheckExact(condition)) && self->fVersion && self->fPlatform) {
    table = Ref::borrow(VerdictTable(self));
    if (table) {
      PyObject* known = PyDict_GetItemWithError(table.get(), condition);  // borrowed
      if (known) return known == Py_True;
    }
    if (PyErr_Occurred()) PyErr_Clear();  // an unhashable field: decided afresh
  }
  int verdict = CSimpleConditionEvaluator_EvaluateSimpleCondition_Python(self, loc, scope_name, condition, ctx);
  if (verdict < 0 || !table) return verdict;
  if (PyDict_GET_SIZE(table.get()) >= kMaxVerdicts) PyDict_Clear(table.get());
  if (PyDict_SetItem(table.get(), condition, verdict ? Py_True : Py_False) < 0) PyErr_Clear();
  return verdict;
}

// --- CInferenceEngine: construction -----------------------------------------------------

int CInferenceEngine_New(CInferenceEngine* self, PyObject* search_path, PyObject* version) {
  Ref fields = Ref::steal(EngineFields(self, search_path, version));
  if (!fields) return -1;
  if (fields.get() == Py_None || PyTuple_GET_SIZE(fields.get()) != 6) {
    PyErr_SetString(PyExc_SystemError, "_EngineFields gave no 6-tuple");
    return -1;
  }
  PyObject* loc_cache = PyTuple_GET_ITEM(fields.get(), 2);
  PyObject* evaluator = PyTuple_GET_ITEM(fields.get(), 3);
  if (!Declared(Py_NewRef(loc_cache), locationcache::gLocationcacheClasses.CLocationCacheType)) return -1;
  Py_DECREF(loc_cache);
  if (!Declared(Py_NewRef(evaluator), gInferenceengineClasses.CSimpleConditionEvaluatorType)) return -1;
  Py_DECREF(evaluator);
  Ref warm = Ref::steal(PyDict_New());
  if (!warm) return -1;
  zelvo::SetRef(self->fSearchPath, PyTuple_GET_ITEM(fields.get(), 0));
  zelvo::SetRef(self->fVersion, PyTuple_GET_ITEM(fields.get(), 1));
  zelvo::SetRef(self->_fLocCache, loc_cache);
  zelvo::SetRef(self->_fSimpleConditionEvaluator, evaluator);
  zelvo::SetRef(self->_fState, PyTuple_GET_ITEM(fields.get(), 4));
  zelvo::SetRef(self->_fReads, PyTuple_GET_ITEM(fields.get(), 5));
  zelvo::SetRef(self->_fWarmScopes, warm.get());
  // The supports take the engine as it stands, so each one finds those made
  // before it (the details store is made last, from the typing support).
  struct Support {
    const char* name;
    PyObject** field;
  };
  const Support supports[] = {{"typing", &self->_fTypingGenericSupport},
                              {"callable", &self->_fCallableSupport},
                              {"literal", &self->_fLiteralSupport},
                              {"special", &self->_fSpecialCasedTypesSupport},
                              {"details", &self->_fDetailsStore}};
  for (const Support& s : supports) {
    Ref which = Ref::steal(PyUnicode_FromString(s.name));
    if (!which) return -1;
    Ref made = Ref::steal(MakeSupport(self, which.get()));
    if (!made) return -1;
    zelvo::SetRef(*s.field, made.get());
    if (s.field == &self->_fTypingGenericSupport) zelvo::SetRef(self->_fTypingSupportImpl, made.get());
  }
  return 0;
}

// --- CInferenceEngine: operations --------------------------------------------------------

PyObject* CInferenceEngine_NewContext(CInferenceEngine* self) {
  // A new root context: every file is checked against its disk again.
  Ref fresh = Ref::steal(PyDict_New());
  if (!fresh) return nullptr;
  zelvo::SetRef(self->_fWarmScopes, fresh.get());
  return CInferenceEngine_NewContext_Python(self);
}

PyObject* CInferenceEngine_NewContextUntil(CInferenceEngine* self, double deadline) {
  // As NewContext, with the request's own time.
  Ref fresh = Ref::steal(PyDict_New());
  if (!fresh) return nullptr;
  zelvo::SetRef(self->_fWarmScopes, fresh.get());
  return CInferenceEngine_NewContextUntil_Python(self, deadline);
}

namespace {

// Adds what a warm road answered from (a location, a kept resolution's
// snapshot) to the top frame of the state's reads, where one is open: what
// is found around it is kept with it (the body's reads.Note).
int NoteRead(CInferenceEngine* self, PyObject* read) {
  PyObject* frames = self->_fReads;
  if (!frames || !PyList_CheckExact(frames) || PyList_GET_SIZE(frames) == 0) return 0;
  PyObject* top = PyList_GET_ITEM(frames, PyList_GET_SIZE(frames) - 1);  // borrowed
  if (!PySet_CheckExact(top)) return 0;
  Ref held = Ref::borrow(top);  // (adding may run a location's comparison)
  return PySet_Add(top, read);
}

}  // namespace

PyObject* CInferenceEngine_GetScopeInfo(CInferenceEngine* self, PyObject* loc, PyObject* scope_name,
                                          CInferContext* ctx) {
  if (PyDict_Check(self->_fWarmScopes)) {
    Ref warm = Ref::borrow(self->_fWarmScopes);
    PyObject* scopes = PyDict_GetItemWithError(warm.get(), loc);  // borrowed
    if (scopes && PyDict_Check(scopes)) {
      Ref held = Ref::borrow(scopes);
      PyObject* info = PyDict_GetItemWithError(scopes, scope_name);  // borrowed
      if (info) {
        Ref answer = Ref::borrow(info);
        if (NoteRead(self, loc) < 0) return nullptr;
        return answer.release();
      }
    }
    if (PyErr_Occurred()) return nullptr;
  }
  return CInferenceEngine_GetScopeInfo_Python(self, loc, scope_name, ctx);
}

namespace {

// No context on the chain is isolated or records scopes being inferred (the
// body's _Unmarked).
bool Unmarked(CInferContext* ctx) {
  for (PyObject* c = reinterpret_cast<PyObject*>(ctx); c && c != Py_None;
       c = reinterpret_cast<CInferContext*>(c)->fParent) {
    auto* x = reinterpret_cast<CInferContext*>(c);
    if (x->fScopesSeen != Py_None || x->fIsolationLevel) return false;
  }
  return true;
}

// The set of a resolution the body kept (_Resolve, _ResolvedKey) that has
// answered or was found in this context (the state's resolved_here), its
// context marked with the reason the resolution left it incomplete for, its
// snapshot noted as read; null without an exception where the body decides
// (a context or engine it does not keep for, a NewContext it has not seen
// yet, a resolution not answered yet in the context, anything that does not
// read as the body reads it).
PyObject* KeptResolution(CInferenceEngine* self, CFullyScopedName* fsn, CInferContext* ctx) {
  static CachedName kWarm{"warm"}, kResolved{"resolved_here"};
  // (a None argument comes as Py_None: only the declared classes are read)
  if (!fsn || !ctx || Py_TYPE(self) != gInferenceengineClasses.CInferenceEngineType ||
      Py_TYPE(ctx) != inferencectx::gInferencectxClasses.CInferContextType ||
      !PyObject_TypeCheck(reinterpret_cast<PyObject*>(fsn), symbolinfo::gSymbolinfoClasses.CFullyScopedNameType) ||
      !PyUnicode_Check(fsn->name) || !PyObject_TypeCheck(fsn->scope, symbolinfo::gSymbolinfoClasses.CScopeType) ||
      ctx->fIncomplete || ctx->fIgnoreCache || ctx->fDontScan || ctx->fLog != Py_None ||
      !Unmarked(ctx)) {
    return nullptr;
  }
  int late = ctx->vtab->OutOfTime(ctx, 0);
  if (late != 0) {
    if (late < 0) PyErr_Clear();
    return nullptr;
  }
  Ref warm = Ref::steal(PyObject_GetAttr(self->_fState, kWarm.Get()));
  Ref table = warm ? Ref::steal(PyObject_GetAttr(self->_fState, kResolved.Get())) : Ref();
  if (!table || warm.get() != self->_fWarmScopes || !PyDict_CheckExact(table.get())) {
    PyErr_Clear();
    return nullptr;
  }
  auto* scope = reinterpret_cast<symbolinfo::CScope*>(fsn->scope);
  Ref key = Ref::steal(PyTuple_Pack(4, scope->loc, scope->name, fsn->name, fsn->type_hint ? Py_True : Py_False));
  PyObject* kept = key ? PyDict_GetItemWithError(table.get(), key.get()) : nullptr;  // borrowed
  if (!kept || !PyTuple_CheckExact(kept) || PyTuple_GET_SIZE(kept) != 3 ||
      !PyTuple_CheckExact(PyTuple_GET_ITEM(kept, 0)) || !PyFrozenSet_CheckExact(PyTuple_GET_ITEM(kept, 2))) {
    PyErr_Clear();
    return nullptr;
  }
  Ref held = Ref::borrow(kept);  // (the table may change while the context is marked)
  PyObject* snap = PyTuple_GET_ITEM(held.get(), 2);
  if (PySet_GET_SIZE(snap) > 0 && NoteRead(self, snap) < 0) return nullptr;
  PyObject* reason = PyTuple_GET_ITEM(held.get(), 1);
  if (reason != Py_None) {
    Ref r = Ref::steal(ctx->vtab->MarkAsIncomplete(ctx, reason, 0));
    if (!r) return nullptr;
  }
  return PySet_New(PyTuple_GET_ITEM(held.get(), 0));
}

}  // namespace

PyObject* CInferenceEngine_Resolve(CInferenceEngine* self, CFullyScopedName* fully_scoped, CInferContext* ctx) {
  // What the body kept is answered here; everything else is the body's.
  if (PyObject* kept = KeptResolution(self, fully_scoped, ctx)) return kept;
  if (PyErr_Occurred()) return nullptr;
  PyObject* r = CInferenceEngine_Resolve_Python(self, fully_scoped, ctx);
  if (r == Py_None) {
    Py_DECREF(r);
    return PySet_New(nullptr);
  }
  return r;
}

int CInferenceEngine_IsDef(CInferenceEngine* self, PyObject* loc, PyObject* scope_name, CInferContext* ctx) {
  return self->vtab->GetIsDef(self, loc, scope_name, ctx, 0);
}

PyObject* CInferenceEngine_LookupName(CInferenceEngine* self, CFullyScopedName* fully_scoped, CInferContext* ctx,
                                      int all_scopes) {
  PyObject* r = CInferenceEngine_LookupName_Python(self, fully_scoped, ctx, all_scopes);
  if (r == Py_None) {
    Py_DECREF(r);
    return PyList_New(0);
  }
  return r;
}

PyObject* CInferenceEngine__SingleResolvedInfo(CInferenceEngine* self, PyObject* ibytes, PyObject* loc,
                                                          PyObject* scope_name, PyObject* conditional,
                                                          int keep_prefixes) {
  // An entry that starts with no special prefix stands where it is given:
  // its single is made here as the body makes it (anything else goes to the
  // body, which reads the prefixes, or raises for what is no bytes).
  if (ibytes && PyBytes_CheckExact(ibytes) &&
      !symbolinfo::StartsWithEntryPrefix(PyBytes_AS_STRING(ibytes), PyBytes_GET_SIZE(ibytes))) {
    auto* made = reinterpret_cast<PyObject*>(symbolinfo::gSymbolinfoClasses.CSingleResolvedInfoType);
    return PyObject_CallFunctionObjArgs(made, ibytes, O(loc), O(scope_name), O(conditional), nullptr);
  }
  return CInferenceEngine__SingleResolvedInfo_Python(self, ibytes, loc, scope_name, conditional, keep_prefixes);
}

// A new reducer per call (a reducer accumulates until it is cleared); the
// hints are not kept, Any is kept as asked. `expand` is not read.
PyObject* CInferenceEngine_ReduceResolved(CInferenceEngine* self, PyObject* resolved, int keep_any, int,
                                          CInferContext* ctx) {
  if (resolved == Py_None) return PySet_New(nullptr);
  if (BindInferenceengineCanonicalizeOnFirstCall() < 0) return nullptr;
  Ref reducer = Ref::steal(canonicalize::gCanonicalize.ResolvedReducer(O(self), 0, keep_any, 0));
  if (!reducer) return nullptr;
  static CachedName kReduce{"ReduceResolved"};
  PyObject* name = kReduce.Get();
  if (!name) return nullptr;
  PyObject* args[] = {reducer.get(), resolved, O(ctx)};
  PyObject* r = PyObject_VectorcallMethod(name, args, 3, nullptr);
  if (r && !PySet_Check(r)) {
    zelvo::Expected("set", r);
    Py_CLEAR(r);
  }
  return r;
}

// --- the special-cases dispatcher ----------------------------------------------------------

// The dispatcher's class is bound at the first call (the dispatcher's module
// imports this one, so it cannot be bound while this module initialises).
PyObject* _SpecialCasesResolve(PyObject* support, int which, PyObject* left_resolved, PyObject* trailer,
                               PyObject* ctx) {
  if (BindInferenceengineQuirkrulesOnFirstCall() < 0) return nullptr;
  if (Py_TYPE(support) != qr::gQuirkrulesClasses.CSpecialCasedTypesSupportType) {  // the class is final
    PyErr_Format(PyExc_TypeError, "support must be a CSpecialCasedTypesSupport, not %.200s",
                 Py_TYPE(support)->tp_name);
    return nullptr;
  }
  if (which < 0 || which > 2) {
    PyErr_Format(PyExc_ValueError, "which must be 0 (subscript), 1 (attribute) or 2 (call), not %d", which);
    return nullptr;
  }
  if (!PySet_Check(left_resolved)) {
    PyErr_Format(PyExc_TypeError, "left_resolved must be a set, not %.200s", Py_TYPE(left_resolved)->tp_name);
    return nullptr;
  }
  if (!PyUnicode_Check(trailer)) {
    PyErr_Format(PyExc_TypeError, "trailer must be str, not %.200s", Py_TYPE(trailer)->tp_name);
    return nullptr;
  }
  if (ctx != Py_None && !PyObject_TypeCheck(ctx, inferencectx::gInferencectxClasses.CInferContextType)) {
    PyErr_Format(PyExc_TypeError, "ctx must be a CInferContext or None, not %.200s", Py_TYPE(ctx)->tp_name);
    return nullptr;
  }
  Ref keep = Ref::borrow(support);  // held while the handlers run
  auto* d = reinterpret_cast<qr::CSpecialCasedTypesSupport*>(support);
  auto* c = reinterpret_cast<CInferContext*>(ctx);  // None stays None: the dispatcher checks what it is given
  switch (which) {
    case 0:
      return d->vtab->ResolveGetItem(d, left_resolved, trailer, c);
    case 1:
      return d->vtab->ResolveGetAttr(d, left_resolved, trailer, c);
    default:
      return d->vtab->ResolveCall(d, left_resolved, trailer, c);
  }
}

int InferenceengineBody(PyObject* module) {
  return AddInferenceengineFunctions(module);
}

// A str of one byte a character holds nothing past U+00FF: only a wider one
// is gone through.
int HasLoneSurrogate(PyObject* text) {
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "text must be str, not %.100s", Py_TYPE(text)->tp_name);
    return -1;
  }
  const int kind = PyUnicode_KIND(text);
  if (kind == PyUnicode_1BYTE_KIND) return 0;  // (nothing past U+00FF)
  const void* data = PyUnicode_DATA(text);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  if (kind == PyUnicode_2BYTE_KIND) {
    const Py_UCS2* p = static_cast<const Py_UCS2*>(data);
    for (Py_ssize_t i = 0; i < n; ++i) {
      if (p[i] >= 0xD800 && p[i] <= 0xDFFF) return 1;
    }
    return 0;
  }
  const Py_UCS4* p = static_cast<const Py_UCS4*>(data);
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (p[i] >= 0xD800 && p[i] <= 0xDFFF) return 1;
  }
  return 0;
}

}  // namespace pysource::inferenceengine
