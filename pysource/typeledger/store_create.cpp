// The details store's road from a resolved single or a scope to a cached
// record: the scope that stands for a single, the one cached entry per
// scope, the kind of record a scope gets, and the making of class and
// callable records.
#include <unordered_map>

#include "store.h"

namespace pysource::typeledger {

using store::AsOrNone;
using store::DetailsOrNone;

namespace store {
namespace {

// store -> {scope: record} of the class records being initialised now; an
// entry lives only while one of its store's calls is under way.
std::unordered_map<_CDetailsStoreImpl*, PyObject*>& Building() {
  // The map is allocated once and not freed, so no destructor runs at process exit, when the
  // interpreter may be gone. It owns the dicts; the store keys are plain pointers that hold no
  // reference.
  static auto* map = new std::unordered_map<_CDetailsStoreImpl*, PyObject*>();
  return *map;
}

}  // namespace

// Returns a borrowed reference. Null means either no entry or a failed key lookup, so callers must
// look at PyErr_Occurred before they treat the scope as absent.
PyObject* UnderConstruction(_CDetailsStoreImpl* store, PyObject* scope) {
  auto& map = Building();
  auto it = map.find(store);
  if (it == map.end()) return nullptr;
  return PyDict_GetItemWithError(it->second, scope);
}

// Works as a stack together with LeaveConstruction: a second entry for the same scope replaces the
// first, and previous keeps the replaced record. With A entered and then B, leaving B puts A back,
// and leaving A, whose previous is empty, deletes the key.
int EnterConstruction(_CDetailsStoreImpl* store, PyObject* scope, PyObject* record, Ref* previous) {
  auto& map = Building();
  auto it = map.find(store);
  if (it == map.end()) {
    PyObject* dict = PyDict_New();
    if (!dict) return -1;
    it = map.emplace(store, dict).first;
  }
  PyObject* old = PyDict_GetItemWithError(it->second, scope);
  if (!old && PyErr_Occurred()) return -1;
  *previous = Ref::borrow(old);
  return PyDict_SetItem(it->second, scope, record);
}

void LeaveConstruction(_CDetailsStoreImpl* store, PyObject* scope, Ref previous) {
  auto& map = Building();
  auto it = map.find(store);
  if (it == map.end()) return;
  // This runs after a failed initialisation as well as a good one, so a raised exception is set
  // aside before the dict is touched and put back at the end.
  PyObject* in_flight = PyErr_GetRaisedException();
  int r = previous ? PyDict_SetItem(it->second, scope, previous.get()) : PyDict_DelItem(it->second, scope);
  if (r < 0) PyErr_Clear();  // (the key was entered by its own hash: only a failing __eq__ gets here)
  // The map entry goes with its last scope, so a later store allocated at the same address does
  // not meet a stale dict.
  if (PyDict_GET_SIZE(it->second) == 0) {
    Py_DECREF(it->second);
    map.erase(it);
  }
  if (in_flight) PyErr_SetRaisedException(in_flight);
}

// Returns 0 while there is room for another lookup step, 1 when the chain is full, and -1 with an
// error. On 1, PrimaryAndParent goes on without the nested lookup, and the marked contexts carry
// the fact that the answer is incomplete.
int LookupChainFull(ic::CInferContext* ctx) {
  if (tLookupChain < kMaxLookupChain) return 0;
  PyTypeObject* type = ic::gInferencectxClasses.CInferContextType;
  // A null or None context falls back to the one the chain started from; with neither there is
  // nothing to mark, and the chain is still reported as full.
  PyObject* at = ctx && zelvo::Obj(ctx) != Py_None ? zelvo::Obj(ctx) : zelvo::Obj(tLookupChainStart);
  if (!at || at == Py_None) return 1;
  Ref reason = Ref::steal(PyObject_GetAttrString(zelvo::Obj(type), "kTooManyTerms"));
  if (!reason) return -1;
  // (a context's parent is older than it: the walk ends at the root)
  for (Ref c = Ref::borrow(at); c && c.get() != Py_None && PyObject_TypeCheck(c.get(), type);) {
    auto* context = reinterpret_cast<ic::CInferContext*>(c.get());
    Ref marked = Ref::steal(context->vtab->MarkAsIncomplete(context, reason.get(), 0));
    if (!marked) return -1;
    // Tested after the marking, so the starting context is marked too but its parents are not. For
    // a start S with child A and grandchild B, a call with B marks B, A and S.
    if (c.get() == zelvo::Obj(tLookupChainStart)) break;
    c = Ref::borrow(context->fParent);
  }
  return 1;
}

}  // namespace store

namespace {

bool IsDefOrClassSingleKind(int kind) {
  const auto& v = si::gSymbolinfo;
  return kind == *v.kFunctionKind || kind == *v.kMethodKind || kind == *v.kUnboundMethodKind ||
         kind == *v.kClassKind;
}

// The store's class-details cache, or null with the error of using `op` on
// what the field holds.
ic::CContextAwareCache* ClassCache(_CDetailsStoreImpl* self, const char* op) {
  return zelvo::FieldAs<ic::CContextAwareCache>(self->_fClassDetailsCache,
                                                ic::gInferencectxClasses.CContextAwareCacheType, op);
}

// The record's primary single and its parent's details, as the two
// creation steps share them: 0, or -1 with the error.
int PrimaryAndParent(_CDetailsStoreImpl* self, si::CScope* scope, PyObject* all_singles, ic::CInferContext* ctx,
                     Ref* primary, Ref* parent) {
  *primary = Ref::steal(self->vtab->_FindPrimarySingle(self, scope, all_singles));
  if (!*primary) return -1;
  si::CSingleResolvedInfo* single;
  if (!AsOrNone(primary->get(), si::gSymbolinfoClasses.CSingleResolvedInfoType, &single)) return -1;
  Ref parent_scope = Ref::steal(scope->vtab->Parent(scope));
  if (!parent_scope) return -1;
  si::CScope* ps;
  if (!AsOrNone(parent_scope.get(), si::gSymbolinfoClasses.CScopeType, &ps)) return -1;
  // Both non-zero results land here: -1 is an error, while 1 gives the record None as its parent
  // and still counts as success, which stops the recursion through parents.
  if (int full = store::LookupChainFull(ctx)) {
    *parent = Ref::none();
    return full < 0 ? -1 : 0;
  }
  // Covers the parent lookup until the function returns. That lookup can come back here one scope
  // further out: for class C inside B inside A, C asks for B, B for A, and A for its module, which
  // _GetDetailsForScope answers with None.
  store::LookupChainStep step(ctx);
  *parent = Ref::steal(DetailsOrNone(self->vtab->_GetDetailsForScope(self, ps, ctx)));
  return *parent ? 0 : -1;
}

// The fully scoped name of what the single defines, read in its scope.
PyObject* WholeExprOf(PyObject* primary) {
  // A None primary fails at this attribute read, so the cast below is used just on a single that
  // passed the type test in PrimaryAndParent.
  Ref where = Ref::steal(PyObject_GetAttrString(primary, "scope"));
  if (!where) return nullptr;
  si::CScope* scope = zelvo::FieldAs<si::CScope>(where.get(), si::gSymbolinfoClasses.CScopeType, "ExprIn");
  if (!scope) return nullptr;
  auto* single = reinterpret_cast<si::CSingleResolvedInfo*>(primary);
  Ref name = Ref::steal(single->vtab->GetDefinedScopeName(single));
  if (!name) return nullptr;
  return si::CScope_ExprInForm(scope, name.get(), 0);
}

}  // namespace

// Turns the single into the scope that stands for it and leaves the rest to _GetDetailsForScope,
// so lookups by single and by scope share one cache. Singles of other kinds give None.
PyObject* _CDetailsStoreImpl__GetDetailsForSingle(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single,
                                                  PyObject* ctx) {
  const auto& v = si::gSymbolinfo;
  Ref scope;
  if (IsDefOrClassSingleKind(single->kind)) {
    scope = Ref::steal(single->vtab->GetDefinedScope(single));
  } else {
    STORE_TEXT(none_text, "None");
    if (!none_text) return nullptr;
    int is_none = single->vtab->IsInstanceWithName(single, none_text);
    if (is_none < 0) return nullptr;
    if (is_none) {
      // For the None instance the record wanted is that of its class, so the class scope is taken
      // rather than a defined scope.
      scope = Ref::steal(single->vtab->GetClassScope(single));
    } else if (single->kind == *v.kGenericTypeAliasKind) {
      si::_CPackedOps* ops = *v.packedops;
      Ref unpacked = Ref::steal(ops->vtab->UnpackTypeAlias(ops, single->ibytes));
      if (!unpacked) return nullptr;
      Ref zero = Ref::steal(PyLong_FromLong(0));
      if (!zero) return nullptr;
      Ref name = Ref::steal(PyObject_GetItem(unpacked.get(), zero.get()));
      if (!name) return nullptr;
      if (!PyUnicode_Check(name.get())) return store::Expected("str", name.get());
      Ref where = Ref::steal(PyObject_GetAttrString(zelvo::Obj(single), "scope"));
      if (!where) return nullptr;
      auto* in = zelvo::FieldAs<si::CScope>(where.get(), si::gSymbolinfoClasses.CScopeType, "ChildTypeAliasScope");
      if (!in) return nullptr;
      scope = Ref::steal(in->vtab->ChildTypeAliasScope(in, name.get()));
    } else {
      Py_RETURN_NONE;
    }
  }
  if (!scope) return nullptr;
  // Stops here because _GetDetailsForScope uses the scope at once, without a test for None.
  if (scope.get() == Py_None) Py_RETURN_NONE;
  si::CScope* s;
  if (!AsOrNone(scope.get(), si::gSymbolinfoClasses.CScopeType, &s)) return nullptr;
  ic::CInferContext* c;
  // A None context passes this test; _GetDetailsForScope raises for it, but after the module and
  // instance tests, so such scopes still give None.
  if (!AsOrNone(ctx, ic::gInferencectxClasses.CInferContextType, &c)) return nullptr;
  return self->vtab->_GetDetailsForScope(self, s, c);
}

// The order of the answers matters: a class that meets its own scope while being initialised gets
// the same record back before the cache or a new creation is considered. After a cache miss the
// record is made in a sub context.
PyObject* _CDetailsStoreImpl__GetDetailsForScope(_CDetailsStoreImpl* self, si::CScope* scope,
                                                 ic::CInferContext* ctx) {
  int r = si::CScope_IsTopLevelModuleForm(scope);
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  r = scope->vtab->IsInstance(scope);
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  if (zelvo::Obj(ctx) == Py_None) return zelvo::NoAttribute(Py_None, "fIgnoreCache");

  // A record being initialised answers for its scope, whatever the context.
  if (PyObject* building = store::UnderConstruction(self, zelvo::Obj(scope))) return Py_NewRef(building);
  if (PyErr_Occurred()) return nullptr;

  // fIgnoreCache skips the read of the cache, not the cache itself: FinishCachedLookup is given it
  // in both cases. The name passed is the operation that an error will mention.
  ic::CContextAwareCache* cache = ClassCache(self, ctx->fIgnoreCache ? "StoreCachedResult" : "FindCachedResult");
  if (!cache) return nullptr;
  if (!ctx->fIgnoreCache) {
    PyObject* found = cache->vtab->FindCachedResult(cache, zelvo::Obj(scope), zelvo::Obj(ctx), Py_None, 0);
    if (!found) return nullptr;
    if (found != Py_None) return DetailsOrNone(found);
    Py_DECREF(found);
  }

  // Creation runs in its own context, so the scope added to the seen ones and the fWholeExpr set
  // by _CreateClassDetails land on sub and not on the caller's ctx.
  ic::CInferContext* sub = store::OpenSubContext(ctx);
  if (!sub) return nullptr;
  Ref hold_sub = Ref::steal(zelvo::Obj(sub));
  PyObject* result = nullptr;
  // Looking up a parent comes back to this method, so the depth is guarded. When the guard
  // refuses, its error is set, result stays null and there is no matching leave; the null still
  // goes to FinishCachedLookup, since sub is already open.
  if (Py_EnterRecursiveCall(" while creating type details") == 0) {
    int seen = sub->vtab->AddScopeToScopesSeen(sub, zelvo::Obj(scope), 0);
    if (seen >= 0) result = DetailsOrNone(self->vtab->_CreateDetailsForScope(self, scope, sub));
    Py_LeaveRecursiveCall();
  }
  return store::FinishCachedLookup(cache, zelvo::Obj(scope), sub, result, "Incomplete in _GetDetailsForScope: %r");
}

PyObject* _CDetailsStoreImpl__CreateDetailsForScope(_CDetailsStoreImpl* self, si::CScope* scope,
                                                    ic::CInferContext* ctx) {
  const auto& v = si::gSymbolinfo;
  si::_CScopeNameOps* names = *v.scopenameops;

  // 1: a type alias's pseudo scope: the alias's details, by its name in the parent scope.
  int r = names->vtab->IsTypeAliasPseudoName(names, scope->name);
  if (r < 0) return nullptr;
  if (r) {
    Ref leaf = Ref::steal(scope->vtab->LeafName(scope, 1, 1));
    if (!leaf) return nullptr;
    Ref alias = Ref::steal(names->vtab->ExtractLeafTypeAliasName(names, leaf.get()));
    if (!alias) return nullptr;
    Ref parent = Ref::steal(scope->vtab->Parent(scope));
    if (!parent) return nullptr;
    auto* in = zelvo::FieldAs<si::CScope>(parent.get(), si::gSymbolinfoClasses.CScopeType, "ExprIn");
    if (!in) return nullptr;
    Ref scoped = Ref::steal(si::CScope_ExprInForm(in, alias.get(), 0));
    if (!scoped) return nullptr;
    return DetailsOrNone(self->vtab->GetTypeAliasDetailsForName(
        self, reinterpret_cast<si::CFullyScopedName*>(scoped.get()), ctx));
  }
  // 2: a def-line scope.
  r = names->vtab->IsDefLinePseudoName(names, scope->name);
  if (r < 0) return nullptr;
  if (r) return DetailsOrNone(self->vtab->_CreateDefLineDetails(self, scope, ctx));

  // 3: the builtin None class, which no source defines.
  STORE_TEXT(none_text, "None");
  if (!none_text) return nullptr;
  r = scope->vtab->NameMatches(scope, none_text);
  if (r < 0) return nullptr;
  Ref singles;
  if (r) {
    auto* loc_cache = zelvo::FieldAs<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType,
                                                         "GetBuiltinLoc");
    if (!loc_cache) return nullptr;
    // With no source to search, a class single is made at the builtin location and wrapped in a
    // list of one, so _CreateClassDetails receives the same shape as from the search in case 4.
    Ref builtin_loc = Ref::steal(lc::CLocationCache_GetBuiltinLoc(loc_cache));
    if (!builtin_loc) return nullptr;
    Ref single = Ref::steal(v.CreateSingleResolvedForClass(builtin_loc.get(), scope->name, 0));
    if (!single) return nullptr;
    singles = Ref::steal(PyList_New(1));
    if (!singles) return nullptr;
    PyList_SET_ITEM(singles.get(), 0, single.release());
    return self->vtab->_CreateClassDetails(self, scope, singles.get(), ctx);
  }

  // 4: a class of the analysed files.
  it::CTypingGenericSupport* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
      self->_fTypingSupportImpl, it::gInfertypingClasses.CTypingGenericSupportType, "_FindAllClsOrDefSingles");
  if (!typing) return nullptr;
  singles = Ref::steal(typing->vtab->_FindAllClsOrDefSingles(typing, scope->loc, scope->name, *v.kClassKind,
                                                             zelvo::Obj(ctx), 0));
  if (!singles) return nullptr;
  Py_ssize_t n = PyObject_Length(singles.get());
  if (n < 0) return nullptr;
  // Classes are tried before callables, so a name found both as a class and as a function gets a
  // class record. An empty result is no error and falls through to the callable cases.
  if (n > 0) {
    if (!PyList_CheckExact(singles.get())) return store::Expected("list", singles.get());
    return self->vtab->_CreateClassDetails(self, scope, singles.get(), ctx);
  }

  // 5, 6: a callable, through the information of its scope.
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType,
                                                      "GetScopeInfo");
  if (!engine) return nullptr;
  Ref info = Ref::steal(engine->vtab->GetScopeInfo(engine, scope->loc, scope->name, ctx, 0));
  if (!info) return nullptr;
  // No scope info ends the search with a plain None and does not reach the assertion in case 7.
  if (info.get() == Py_None) Py_RETURN_NONE;
  auto* scope_info = zelvo::CheckedCast<sc::CScopeInfo>(info.get(), sc::gScopeinfoClasses.CScopeInfoType);
  if (!scope_info) return nullptr;
  auto* key = zelvo::FieldAs<sc::CScopeInfoKey>(scope_info->key, sc::gScopeinfoClasses.CScopeInfoKeyType, "for_loc");
  if (!key) return nullptr;
  singles = Ref::steal(typing->vtab->_FindAllClsOrDefSingles(typing, key->for_loc, key->for_scope,
                                                             scope_info->scope_kind, zelvo::Obj(ctx), 0));
  if (!singles) return nullptr;
  n = PyObject_Length(singles.get());
  if (n < 0) return nullptr;
  if (n > 0) {
    if (!PyList_CheckExact(singles.get())) return store::Expected("list", singles.get());
    return DetailsOrNone(self->vtab->_CreateCallableDetails(self, scope, singles.get(), ctx));
  }

  // 7: nothing: a fault unless time ran out or scanning was not allowed.
  int out_of_time = ctx->vtab->OutOfTime(ctx, 0);
  if (out_of_time < 0) return nullptr;
  if (zelvo::AssertionsEnabled() && !out_of_time && !ctx->fDontScan) {
    Ref text = Ref::steal(PyUnicode_FromFormat("Could not create CTypeLedger: scope=%R", zelvo::Obj(scope)));
    if (text) PyErr_SetObject(PyExc_AssertionError, text.get());
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* _CDetailsStoreImpl__CreateClassDetails(_CDetailsStoreImpl* self, si::CScope* scope, PyObject* all_singles,
                                                 ic::CInferContext* ctx) {
  int r = si::CScope_IsTopLevelModuleForm(scope);
  if (r < 0) return nullptr;
  if (r) Py_RETURN_NONE;
  Ref primary, parent;
  // Both go into the constructor, so they are found before the record exists; the construction
  // table answers with this record from EnterConstruction on, not during the parent lookup.
  if (PrimaryAndParent(self, scope, all_singles, ctx, &primary, &parent) < 0) return nullptr;
  it::CTypingGenericSupport* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
      self->_fTypingSupportImpl, it::gInfertypingClasses.CTypingGenericSupportType, "IsSpecialForm");
  if (!typing) return nullptr;
  r = typing->vtab->IsSpecialForm(typing, zelvo::Obj(scope), 0);
  if (r < 0) return nullptr;
  PyTypeObject* type = r ? gTypeledgerClasses.CSpecialFormDetailsType : gTypeledgerClasses.CClassDetailsType;
  Ref args = Ref::steal(PyTuple_Pack(3, zelvo::Obj(scope), primary.get(), parent.get()));
  if (!args) return nullptr;
  Ref kwargs = Ref::steal(Py_BuildValue("{sO}", "details_store", zelvo::Obj(self)));
  if (!kwargs) return nullptr;
  Ref record = Ref::steal(PyObject_Call(zelvo::Obj(type), args.get(), kwargs.get()));
  if (!record) return nullptr;
  if (!IsClassDetails(record.get())) return zelvo::CannotConvert(record.get(), gTypeledgerClasses.CClassDetailsType);

  // In the cache at once, and handed to every lookup of the scope while it is
  // initialised; a record whose initialisation fails leaves both.
  ic::CContextAwareCache* cache = ClassCache(self, "StoreCachedResult");
  if (!cache) return nullptr;
  Ref stored = Ref::steal(cache->vtab->StoreCachedResult(cache, zelvo::Obj(scope), record.get(), zelvo::Obj(ctx), 0));
  if (!stored) return nullptr;
  Ref previous;
  // The cache entry alone would not do: a lookup with fIgnoreCache set skips the cache, but it
  // still asks the construction table.
  if (store::EnterConstruction(self, zelvo::Obj(scope), record.get(), &previous) < 0) return nullptr;
  // From here to LeaveConstruction a failure just leaves ok false; an early return would keep the
  // record in the construction table, which would go on handing it out.
  bool ok = false;
  if (Ref whole = Ref::steal(WholeExprOf(primary.get()))) {
    if (PyObject_SetAttrString(zelvo::Obj(ctx), "fWholeExpr", whole.get()) == 0) {
      Ref done = Ref::steal(self->vtab->_InitializeClassDetails(
          self, reinterpret_cast<CClassDetails*>(record.get()), scope, all_singles, ctx));
      ok = bool(done);
    }
  }
  store::LeaveConstruction(self, zelvo::Obj(scope), std::move(previous));
  if (ok) return record.release();
  // (a None entry is a miss; the failure in flight stays the one raised)
  PyObject* in_flight = PyErr_GetRaisedException();
  // The error is held aside during this call, and a failure of the call itself is cleared, so the
  // caller sees why the initialisation failed. Without the overwrite, later lookups could get the
  // part-filled record.
  PyObject* dropped = cache->vtab->StoreCachedResult(cache, zelvo::Obj(scope), Py_None, zelvo::Obj(ctx), 0);
  if (dropped)
    Py_DECREF(dropped);
  else
    PyErr_Clear();
  PyErr_SetRaisedException(in_flight);
  return nullptr;
}

// Unlike a class record, a callable's is not cached or entered as under construction here; it goes
// back to _GetDetailsForScope complete and is passed to FinishCachedLookup there.
PyObject* _CDetailsStoreImpl__CreateCallableDetails(_CDetailsStoreImpl* self, si::CScope* scope,
                                                    PyObject* all_singles, ic::CInferContext* ctx) {
  Ref primary, parent;
  if (PrimaryAndParent(self, scope, all_singles, ctx, &primary, &parent) < 0) return nullptr;
  Ref args = Ref::steal(PyTuple_Pack(4, zelvo::Obj(scope), primary.get(), parent.get(), zelvo::Obj(self)));
  if (!args) return nullptr;
  Ref made = Ref::steal(PyObject_Call(zelvo::Obj(gTypeledgerClasses.CCallableDetailsType), args.get(), nullptr));
  if (!made) return nullptr;
  auto* record = zelvo::CheckedCast<CCallableDetails>(made.get(), gTypeledgerClasses.CCallableDetailsType);
  if (!record) return nullptr;

  Ref infos = Ref::steal(PyList_New(0));
  if (!infos) return nullptr;
  Py_ssize_t flags = 0;
  int specialised = scope->vtab->IsLeafSpecialized(scope);
  if (specialised < 0) return nullptr;
  if (specialised) {
    // UnspecializedLeaf may give a str with just the leaf's name; that is built into a scope at
    // the same location, so the lookup below is not handed a bare name.
    Ref unspecialised = Ref::steal(PyObject_CallMethod(zelvo::Obj(scope), "UnspecializedLeaf", nullptr));
    if (!unspecialised) return nullptr;
    if (PyUnicode_Check(unspecialised.get())) {
      // (the leaf's name without subscripts: the scope is its parent's child of that name)
      Ref parent_name = Ref::steal(si::CScope_ParentNameForm(scope));
      if (!parent_name) return nullptr;
      // None is tested first because PyObject_Length would raise on it. A parent named A.B with
      // the leaf f gives A.B.f; an empty or None parent gives f alone.
      Ref name = parent_name.get() == Py_None || PyObject_Length(parent_name.get()) == 0
                     ? Ref::borrow(unspecialised.get())
                     : Ref::steal(PyUnicode_FromFormat("%S.%S", parent_name.get(), unspecialised.get()));
      if (!name) return nullptr;
      unspecialised = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(scope->loc, name.get(), 0)));
      if (!unspecialised) return nullptr;
    }
    Ref found = Ref::steal(self->vtab->GetCallableDetails(reinterpret_cast<CDetailsStore*>(self), unspecialised.get(), zelvo::Obj(ctx), 0));
    if (!found) return nullptr;
    // Without the unspecialised record there is nothing to specialise, so this is an error in both
    // modes; what differs is the exception type and its text.
    if (found.get() == Py_None) {
      if (zelvo::AssertionsEnabled()) {
        PyErr_SetNone(PyExc_AssertionError);
      } else {
        PyErr_Format(PyExc_ValueError, "Unable to get callable details for unspecialized_scope=%R",
                     unspecialised.get());
      }
      return nullptr;
    }
    auto* from = reinterpret_cast<CCallableDetails*>(found.get());
    Ref subscripts = Ref::steal(scope->vtab->LeafSubscripts(scope));
    if (!subscripts) return nullptr;
    if (!PyDict_Check(from->_fSingleFileDetailsDict)) return store::Expected("dict", from->_fSingleFileDetailsDict);
    Ref values = Ref::steal(PyDict_Values(from->_fSingleFileDetailsDict));
    if (!values) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.get()); ++i) {
      Ref one = Ref::steal(PyObject_CallMethod(PyList_GET_ITEM(values.get(), i), "Specialize", "O", subscripts.get()));
      if (!one || PyList_Append(infos.get(), one.get()) < 0) return nullptr;
    }
    // A specialised callable takes over the method flags of the unspecialised one unchanged, so
    // _FindMethodFlags is not run for it.
    flags = from->fMethodFlags;
  } else {
    Ref iter = Ref::steal(PyObject_GetIter(all_singles));
    if (!iter) return nullptr;
    while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
      si::CSingleResolvedInfo* single;
      if (!AsOrNone(item.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType, &single)) return nullptr;
      Ref one = Ref::steal(zelvo::Obj(self->vtab->_FindSingleFileTypeVarInfo(
          self, single, reinterpret_cast<CTypeLedger*>(record->fParentDetails), ctx)));
      if (!one || PyList_Append(infos.get(), one.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    // Method flags are looked for just when the parent record's primary single is a class; a
    // function whose parent is None, or one inside another function, keeps 0.
    if (record->fParentDetails != Py_None) {
      auto* parent_details = reinterpret_cast<CTypeLedger*>(record->fParentDetails);
      auto* parent_single = zelvo::FieldAs<si::CSingleResolvedInfo>(
          parent_details->fPrimarySingle, si::gSymbolinfoClasses.CSingleResolvedInfoType, "IsClass");
      if (!parent_single) return nullptr;
      int is_class = parent_single->vtab->IsClass(parent_single);
      if (is_class < 0) return nullptr;
      if (is_class) {
        flags = self->vtab->_FindMethodFlags(self, all_singles, ctx);
        // A result of -1 counts as a failure just when an error is set; otherwise it is taken as a
        // flags value.
        if (flags == -1 && PyErr_Occurred()) return nullptr;
      }
    }
  }
  // Both branches only collect into infos; the record is filled here, in list order. The entries
  // can stay borrowed, as the list keeps them alive.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(infos.get()); ++i) {
    PyObject* one = PyList_GET_ITEM(infos.get(), i);
    _CSingleFileTypeVarInfo* info;
    if (!AsOrNone(one, gTypeledgerClasses._CSingleFileTypeVarInfoType, &info)) return nullptr;
    Ref added = Ref::steal(record->vtab->_AddSingleFileDetails(reinterpret_cast<CTypeLedger*>(record), info, 0));
    if (!added) return nullptr;
  }
  Ref set = Ref::steal(record->vtab->_SetMethodFlags(reinterpret_cast<CDetailsWithSelfVar*>(record), flags, 0));
  if (!set) return nullptr;
  return made.release();
}

}  // namespace pysource::typeledger
