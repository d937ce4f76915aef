// The definedness test over a name's info bytes: the complete test, its two
// steps for callers that walk the entries themselves, and the class-variable
// hint test. Locations are compared by identity throughout.
#include "boundprobe_impl.h"

#include "scopewalk.h"
#include "namespaces.h"

namespace pysource::boundprobe {

using zelvo::Ref;

namespace {

// Decides whether the entries in a name's info bytes define it, and answers with the scope's own
// location, a stub location or None. The byte test picks a prebuilt filter, walks the matching
// entries and feeds each to ProcessCurrentMatch, which adds to one IsDefinedLoopData record. When
// no entry settles the answer early, that record goes to the complete-data step for the verdict.
// Callers with their own walk use those two steps directly, starting from a zeroed record.
// HasClassVarHint runs after such a walk, since it reads the hint flags first and resolves type
// hints only when one is set.
lc::CLocationCache* LocCache(CIsDefinedSupport* self, const char* op) {
  return zelvo::FieldAs<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

bool CtxOk(ic::CInferContext* ctx) {
  return zelvo::NoneOrInstance(zelvo::Obj(ctx), ic::gInferencectxClasses.CInferContextType);
}

// Hands an iterator back with an exception under way left as it was.
template <class Fn>
void Finish(Fn done) {
  // With no exception pending, an error raised by done itself stays set, so the caller has to
  // check for one afterwards.
  if (!PyErr_Occurred()) {
    Py_XDECREF(done());
    return;
  }
  // The pending exception is set aside because done may run Python code, which must not start with
  // an exception set. Restoring it afterwards also discards an error that done raised.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Py_XDECREF(done());
  PyErr_Restore(type, value, tb);  // the first failure wins
}

// A name that is not a str compares as unequal instead of raising, so the callers need no error
// branch.
bool IsName(PyObject* name, const char* text) {
  return PyUnicode_Check(name) && PyUnicode_CompareWithASCIIString(name, text) == 0;
}

}  // namespace

// Classifies the entry the iterator stands on and records it in d. Returns a new reference to the
// entry's location when it counts as a definition, None when it does not, and null on failure. The
// flags in d only accumulate over a walk, except last_was_set_in_pyi, which describes the latest
// entry alone.
PyObject* CIsDefinedSupport_ProcessCurrentMatch(CIsDefinedSupport* self, PyObject* matching_iter, PyObject* primary_loc,
                                                IsDefinedLoopData* d) {
  auto* it = zelvo::FieldAs<sw::CInfoBytesIter>(matching_iter, sw::gScopewalkClasses.CInfoBytesIterType,
                                                "GetCurrentKind");
  if (!it) return nullptr;
  unsigned char kind = it->vtab->GetCurrentKind(it);
  // 255 doubles as the error value, so it is a failure only with an exception set.
  if (kind == 255 && PyErr_Occurred()) return nullptr;  // the record as it was
  d->last_was_set_in_pyi = 0;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  char k = static_cast<char>(kind);
  bool hint = k == *v.kSetTypeHintKind;
  // Get, set, type hint and type parameter entries go on to the location checks. A get entry that
  // the filter lets through therefore sets the same flags as an assignment. The other kinds leave
  // only a marker that later steps read.
  if (k != *v.kGetKind && k != *v.kSetKind && !hint && k != *v.kTypeParameterKind) {
    if (k == *v.kGlobalKind || k == *v.kNonlocalKind)
      d->nonlocal_seen = 1;
    else if (k == *v.kImportKind || k == *v.kFromImportKind)
      d->import_seen = 1;
    else if (k == *v.kImportAsNameKind)
      d->import_as_seen = 1;
    else if (k == *v.kArgKind)
      d->arg_seen = 1;
    Py_RETURN_NONE;
  }
  Ref loc = Ref::steal(it->vtab->GetCurrentLocation(it));
  if (!loc) return nullptr;
  lc::CLocationCache* cache = LocCache(self, "IsPyiLocation");
  if (!cache) return nullptr;
  // At the scope's own location, with definitions anywhere counting, a stub
  // and a source file record the same: the cache need not be asked.
  if (loc.get() == primary_loc && !d->pyi_file_only) {
    (hint ? d->hint_set_seen : d->set_seen) = 1;
    return loc.release();
  }
  int stub = cache->vtab->IsPyiLocation(cache, loc.get(), 0);
  if (stub < 0) return nullptr;
  // A stub location other than the scope's own is kept apart, because the verdict may answer with
  // the stub instead of the scope.
  if (stub && loc.get() != primary_loc) {
    d->last_was_set_in_pyi = 1;
    (hint ? d->hint_set_seen_in_pyi : d->set_seen_in_pyi) = 1;
    return loc.release();
  }
  // Reached by a stub that is the scope's own location, which counts in either mode, or by a
  // source file, which counts only when definitions outside stubs are accepted.
  if (stub || !d->pyi_file_only) {
    (hint ? d->hint_set_seen : d->set_seen) = 1;
    return loc.release();
  }
  // A source definition under pyi_file_only sets no seen flag, so it cannot affect the verdict.
  Py_RETURN_NONE;
}

PyObject* CIsDefinedSupport__IsDefinedInBytes(CIsDefinedSupport* self, si::CFullyScopedName* fully_scoped,
                                              PyObject* compound_ibytes, sc::CScopeInfo* info,
                                              IsDefinedFilterFlags* flags, ic::CInferContext* ctx) {
  Py_ssize_t n =
      PyBytes_CheckExact(compound_ibytes) ? PyBytes_GET_SIZE(compound_ibytes) : PyObject_Length(compound_ibytes);
  if (n < 0) return nullptr;
  // Empty info bytes mean no entries, hence not defined, and no iterator is made.
  if (n == 0) Py_RETURN_NONE;
  Ref filter = Ref::steal(CIsDefinedSupport__GetInfoFilter(self, flags, 0));
  if (!filter) return nullptr;
  IsDefinedLoopData d = {};
  d.pyi_file_only = flags->pyi_only;
  PyObject *for_loc, *for_scope;
  if (!sc::KeyParts(info, "key", &for_loc, &for_scope)) return nullptr;
  // Own references keep both key parts alive while the walk runs code that could change the scope
  // info.
  Ref keep_loc = Ref::borrow(for_loc), keep_scope = Ref::borrow(for_scope);
  Ref iter = Ref::steal(zelvo::Obj(sw::gScopewalk.InfoBytesIter(compound_ibytes, for_loc, for_scope, self->_fEngine,
                                                                zelvo::Obj(ctx), filter.get())));
  if (!iter) return nullptr;
  if (!PyObject_TypeCheck(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType))
    return zelvo::CannotConvert(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType);
  auto* it = reinterpret_cast<sw::CInfoBytesIter*>(iter.get());
  // The iterator goes back on every way out: after a failure with that
  // failure kept, otherwise as a failure of its own when Done fails.
  auto fail = [&]() -> PyObject* {
    Finish([&] { return it->vtab->Done(it); });
    return nullptr;
  };
  auto answer = [&](PyObject* result) -> PyObject* {
    Ref r = Ref::steal(it->vtab->Done(it));
    return r ? Py_NewRef(result) : nullptr;
  };
  Ref pyi_loc;
  for (;;) {
    // Negative is an error, zero the end of the entries, and positive a new current entry.
    int r = it->vtab->AdvanceToNext(it);
    if (r < 0) return fail();
    if (r == 0) break;
    Ref loc = Ref::steal(CIsDefinedSupport_ProcessCurrentMatch(self, iter.get(), for_loc, &d));
    if (!loc) return fail();
    // Without local_only the first plain definition settles the answer and the rest is not read. A
    // type hint sets hint_set_seen instead, so the walk goes on after it.
    if (d.set_seen && !flags->local_only) return answer(for_loc);
    // Under local_only a definition cannot end the walk, since a global or nonlocal entry may
    // still follow. For a set entry and then a global one, set_seen becomes 1, the walk continues,
    // nonlocal_seen becomes 1 and the answer is None.
    if (flags->local_only && d.nonlocal_seen) return answer(Py_None);
    // Only the first location that differs from the scope's own is kept, and it becomes the stub
    // location offered to the verdict.
    if (loc.get() != Py_None && !pyi_loc && loc.get() != for_loc) pyi_loc = std::move(loc);
  }
  if (!Ref::steal(it->vtab->Done(it))) return nullptr;
  // The name is read only for the verdict.
  if (!zelvo::ReadableAs(zelvo::Obj(fully_scoped), si::gSymbolinfoClasses.CFullyScopedNameType, "name")) return nullptr;
  return CIsDefinedSupport__IsDefinedFromCompleteLoopData(self, fully_scoped->name, compound_ibytes, info,
                                                          pyi_loc ? pyi_loc.get() : Py_None, &d, ctx);
}

// Turns a finished record into the answer, testing in order of precedence: the scope's own
// definitions, then none at all, then the cases where a stub definition is credited to the stub.
// The result is a new reference.
PyObject* CIsDefinedSupport__IsDefinedFromCompleteLoopData(CIsDefinedSupport* self, PyObject* name, PyObject*,
                                                           sc::CScopeInfo* info, PyObject* pyi_loc,
                                                           IsDefinedLoopData* d, ic::CInferContext* ctx) {
  if (!CtxOk(ctx)) return nullptr;
  PyObject *for_loc, *for_scope;
  if (!sc::KeyParts(info, "key", &for_loc, &for_scope)) return nullptr;
  if (d->set_seen || d->hint_set_seen) return Py_NewRef(for_loc);
  if (!d->set_seen_in_pyi && !d->hint_set_seen_in_pyi) Py_RETURN_NONE;
  // From here the definitions came from a stub alone.
  if (d->import_seen) return Py_NewRef(d->import_as_seen ? for_loc : pyi_loc);
  if (d->arg_seen) return Py_NewRef(pyi_loc);
  Ref keep_loc = Ref::borrow(for_loc);
  int top = si::IsTopLevelModuleScope(for_scope);
  if (top < 0) return nullptr;
  // At module level a stub can declare names that belong to the stub itself: semi-private names,
  // and "function" and "ellipsis" in the builtins location. These answer with the stub location.
  if (top) {
    int semi = si::gSymbolinfo.IsSemiPrivateName(name, 0);
    if (semi < 0) return nullptr;
    if (semi) return Py_NewRef(pyi_loc);
    lc::CLocationCache* cache = LocCache(self, "IsBuiltinLoc");
    if (!cache) return nullptr;
    int builtin = cache->vtab->IsBuiltinLoc(cache, for_loc, 0);
    if (builtin < 0) return nullptr;
    if (builtin && (IsName(name, "function") || IsName(name, "ellipsis"))) return Py_NewRef(pyi_loc);
  }
  // Any other name defined only in a stub counts as defined at the scope's own location.
  return Py_NewRef(for_loc);
}

// Returns 1 when a subscripted hint resolves to ClassVar, 0 when none does, and -2 with an
// exception set on failure.
int CIsDefinedSupport_HasClassVarHint(CIsDefinedSupport* self, PyObject* compound_ibytes, si::CScope* default_scope,
                                      IsDefinedLoopData* d, ic::CInferContext* ctx) {
  if (!d->hint_set_seen && !d->hint_set_seen_in_pyi) return 0;
  Ref bracket = Ref::steal(PyBytes_FromStringAndSize("[", 1));
  if (!bracket) return -2;
  int has = PySequence_Contains(compound_ibytes, bracket.get());
  // A cheap way out before resolving anything: without a "[" anywhere in the bytes, no hint in
  // them can be subscripted.
  if (has <= 0) return has < 0 ? -2 : 0;
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine,
                                                       ie::gInferenceengineClasses.CInferenceEngineType,
                                                       "SingleResolvedIter");
  if (!engine) return -2;
  PyObject* scope_obj = zelvo::Obj(default_scope);
  if (!zelvo::ReadableAs(scope_obj, si::gSymbolinfoClasses.CScopeType, "loc")) return -2;
  if (!CtxOk(ctx)) return -2;
  // Holds the engine for the whole walk, since the Python calls below could replace the field it
  // came from.
  Ref engine_keep = Ref::borrow(zelvo::Obj(engine));
  Ref iter = Ref::steal(engine->vtab->SingleResolvedIter(engine, compound_ibytes, default_scope->loc,
                                                         default_scope->name,
                                                         reinterpret_cast<si::CKindFilter*>(_kTypeHintOnly), ctx, 0));
  if (!iter) return -2;
  // Runs on each way out after the iterator exists. None has no Done method, so it is passed over.
  auto done = [&] {
    Finish([&]() -> PyObject* {
      if (iter.get() == Py_None) return Py_NewRef(Py_None);
      return PyObject_CallMethod(iter.get(), "Done", nullptr);
    });
  };
  Ref steps = Ref::steal(PyObject_GetIter(iter.get()));
  if (!steps) return done(), -2;
  int found = 0;
  for (;;) {
    Ref single = Ref::steal(PyIter_Next(steps.get()));
    if (!single) {
      // A null item means either the end or an error, and only the exception state tells them
      // apart.
      if (PyErr_Occurred()) return done(), -2;
      break;
    }
    Ref hint = Ref::steal(PyObject_CallMethod(single.get(), "GetTypeHintBytes", nullptr));
    if (!hint) return done(), -2;
    int sub = PySequence_Contains(hint.get(), bracket.get());
    if (sub < 0) return done(), -2;
    // The bracket found earlier may belong to another entry, so each hint is tested again before
    // the costlier parsing.
    if (!sub) continue;
    Ref text = Ref::steal(::pysource::strutils::gStrutils.AsStr(hint.get(), 0, nullptr));
    if (!text) return done(), -2;
    Ref scope = Ref::steal(PyObject_GetAttrString(single.get(), "scope"));
    if (!scope) return done(), -2;
    Ref expr = Ref::steal(PyObject_CallMethod(scope.get(), "ExprIn", "O", text.get()));
    if (!expr) return done(), -2;
    if (expr.get() != Py_None && !PyObject_TypeCheck(expr.get(), si::gSymbolinfoClasses.CFullyScopedNameType))
      return zelvo::CannotConvert(expr.get(), si::gSymbolinfoClasses.CFullyScopedNameType), done(), -2;
    Ref typing = Ref::borrow(engine->_fTypingGenericSupport);
    Ref canonical = Ref::steal(
        PyObject_CallMethod(typing.get(), "GetSpecialFormCanonicalName", "OO", expr.get(), zelvo::Obj(ctx)));
    if (!canonical) return done(), -2;
    if (canonical.get() == Py_None) continue;
    static zelvo::CachedName classvar{"ClassVar"};
    PyObject* target = classvar.Get();
    if (!target) return done(), -2;
    si::_CScopeNameOps* ops = *si::gSymbolinfo.scopenameops;
    if (!ops || zelvo::Obj(ops) == Py_None) return zelvo::NoAttribute(Py_None, "NamesMatch"), done(), -2;
    int m = ops->vtab->NamesMatch(ops, canonical.get(), target);
    if (m < 0) return done(), -2;
    if (m) {
      found = 1;
      break;
    }
  }
  done();
  // Done may fail after a clean walk, and that failure replaces the answer found.
  if (PyErr_Occurred()) return -2;
  return found;
}

}  // namespace pysource::boundprobe
