// CScopeInfoIter: the scopes a name or an attribute can come from, in
// resolution order, one scope information (or None) per step.
//
// Name resolution goes from the leaf through the enclosing scopes (a class
// body's names hidden once a def lies between it and the leaf) to the module
// and the builtins; attribute resolution on a class object goes through the
// class's primary definition and its bases, then `type`'s instance scopes; on
// a module or a function object through the object's own scope (a module's)
// and its type's instance scopes; on an instance through the engine's list of
// instance scopes. Every scope queues what it pulls in (star imports, a
// package's implicit names: starimports.cpp) behind itself.
//
// The operations are Python-callable, and the lists behind the read-only
// properties are live: every object taken out of them, and every result of
// the engine, is checked before native code reads it, and the fields are
// read again after each outside call.
#include "scopewalk_impl.h"

namespace pysource::scopewalk {

namespace {

using SII = CScopeInfoIter;

// The marker for the end of the walk is an object of its own because None is a legal item: it
// stands for a scope without information, and the walk may go on after it.
PyObject* Exhausted() { return Py_NewRef(kExhaustedIterValue); }
PyObject* Obj(const void* p) { return zelvo::Obj(p); }

// Gives null for None as well as for a foreign object, so the callee must handle null; _IsDefScope
// raises on it, while _AddExtraToPendingList takes it as nothing to do.
sc::CScopeInfo* AsInfo(PyObject* o) { return IsInfo(o) ? reinterpret_cast<sc::CScopeInfo*>(o) : nullptr; }

// A scope information from outside (a new reference): a CScopeInfo or None,
// anything else a TypeError.
PyObject* CheckedInfo(PyObject* o) {
  // Null passes straight through with its error still set, so the result of an outside call can be
  // wrapped without a test in between. On a wrong type the reference is released here, and the
  // caller has nothing left to free.
  if (!o || o == Py_None || IsInfo(o)) return o;
  zelvo::CannotConvert(o, sc::gScopeinfoClasses.CScopeInfoType);
  Py_DECREF(o);
  return nullptr;
}

// The pseudo scope name of the builtins module, made once (interned); null
// with the error.
zelvo::CachedName gBuiltinsScope{"<builtins>"};

// Whether `s` is "<builtins>": most names differ in their length already.
bool IsBuiltinsName(PyObject* s) {
  PyObject* name = gBuiltinsScope.Get();
  if (s == name) return true;
  if (!name) {
    // If the interned name could not be made, that error is dropped and the characters are
    // compared instead, so this test gives a plain yes or no and leaves no exception behind.
    PyErr_Clear();
    return PyUnicode_Check(s) && PyUnicode_CompareWithASCIIString(s, "<builtins>") == 0;
  }
  return PyUnicode_Check(s) && PyUnicode_GET_LENGTH(s) == PyUnicode_GET_LENGTH(name) && PyUnicode_Compare(s, name) == 0;
}

// A new pair of the two objects (borrowed); null with the error.
PyObject* PairOf(PyObject* a, PyObject* b) {
  PyObject* t = PyTuple_New(2);
  if (!t) return nullptr;
  PyTuple_SET_ITEM(t, 0, Py_NewRef(a));
  PyTuple_SET_ITEM(t, 1, Py_NewRef(b));
  return t;
}
bool IsEmptyName(PyObject* s) { return PyUnicode_Check(s) && PyUnicode_GET_LENGTH(s) == 0; }

// The result is a borrowed reference that lives only as long as the key does. A caller that runs
// outside code before using it must take its own reference first, as _IsDefScope does. Null means
// the error is set.
PyObject* ForScopeOf(sc::CScopeInfo* info) {
  PyObject* key = info->key;
  if (key == Py_None || !PyObject_TypeCheck(key, sc::gScopeinfoClasses.CScopeInfoKeyType))
    return zelvo::NoAttribute(key, "for_scope");
  return reinterpret_cast<sc::CScopeInfoKey*>(key)->for_scope;
}

PyObject* ForLocOf(sc::CScopeInfo* info) {
  PyObject* key = info->key;
  if (key == Py_None || !PyObject_TypeCheck(key, sc::gScopeinfoClasses.CScopeInfoKeyType))
    return zelvo::NoAttribute(key, "for_loc");
  return reinterpret_cast<sc::CScopeInfoKey*>(key)->for_loc;
}

// `what` is the name of the engine method about to be called; it appears in the attribute error
// raised when the iterator holds no engine, for example after a reset.
ie::CInferenceEngine* EngineOf(SII* self, const char* what) {
  if (self->_fEngine == Py_None) {
    zelvo::NoAttribute(Py_None, what);
    return nullptr;
  }
  return reinterpret_cast<ie::CInferenceEngine*>(self->_fEngine);
}

// The engine's GetScopeInfo, its result checked.
PyObject* LookUpScope(SII* self, PyObject* loc, PyObject* name) {
  ie::CInferenceEngine* engine = EngineOf(self, "GetScopeInfo");
  if (!engine) return nullptr;
  // The call can run Python code that reaches this iterator again and resets it, which drops the
  // fields' references. The local references keep the engine and the context alive until the call
  // returns.
  Ref keep = Ref::borrow(Obj(engine));
  Ref ctx = Ref::borrow(self->_fCtx);
  return CheckedInfo(engine->vtab->GetScopeInfo(engine, loc, name, reinterpret_cast<ic::CInferContext*>(ctx.get()), 0));
}

// Records a (location, marker) pair in the set of pairs already visited; returns 0, or -1 with the
// error. Adding a pair twice changes nothing.
int AddPair(SII* self, PyObject* loc, PyObject* marker) {
  PyObject* seen = PairsSeen(self);
  if (!seen) return -1;
  Ref pair = Ref::steal(PairOf(loc, marker));
  return pair ? PySet_Add(seen, pair.get()) : -1;
}

// Takes the first item off a live list (a new reference), or null without an
// exception when the list is empty or absent.
PyObject* PopFront(PyObject* list) {
  if (!PyList_Check(list) || PyList_GET_SIZE(list) == 0) return nullptr;
  Ref keep = Ref::borrow(list);
  // The reference is taken before the slice is deleted, since the list may hold the last one. Null
  // without an error also means an empty list, so callers test with NonEmptyList first.
  PyObject* item = Py_NewRef(PyList_GET_ITEM(list, 0));
  if (PyList_SetSlice(list, 0, 1, nullptr) < 0) {
    Py_DECREF(item);
    return nullptr;
  }
  return item;
}

bool NonEmptyList(PyObject* l) { return PyList_Check(l) && PyList_GET_SIZE(l) > 0; }

// Null and None both become None, which is the state without a leaf scope; other objects go
// through AsStr, and its result is still checked by the caller.
PyObject* StrOrNone(PyObject* scope) {
  if (!scope || scope == Py_None) return Py_NewRef(Py_None);
  return su::gStrutils.AsStr(scope, 0, nullptr);
}

}  // namespace

// --- set-up ---------------------------------------------------------------------------------

PyObject* CScopeInfoIter__Init(SII* self, PyObject* loc, PyObject* scope, ie::CInferenceEngine* engine,
                               ic::CInferContext* ctx, int include_builtins, int attrib_resolution, int leaf_only,
                               int skip_import_star, PyObject* fallback_leaf_loc) {
  // Attribute lookup does not fall back to the builtins module, so the flag is cleared whatever
  // the caller asked for.
  if (attrib_resolution) include_builtins = 0;
  Ref leaf_scope = Ref::steal(StrOrNone(scope));
  if (!leaf_scope) return nullptr;
  // The argument checks stand before the first field is written, so a rejected call leaves the
  // previous walk as it was.
  if (!IsEngine(Obj(engine)) || !IsContext(Obj(ctx))) return nullptr;
  if (!PyUnicode_Check(leaf_scope.get()) && leaf_scope.get() != Py_None) {
    zelvo::Expected("str", leaf_scope.get());
    return nullptr;
  }
  SetField(&self->fLeafLoc, loc);
  SetField(&self->fFallbackLeafLoc, fallback_leaf_loc);
  SetField(&self->fLeafScope, leaf_scope.get());
  self->fLeafIsClass = self->fLeafIsInstance = self->fLeafIsDefLine = 0;
  self->_fIncludeBuiltins = include_builtins ? 1 : 0;
  SetField(&self->_fEngine, engine);
  SetField(&self->_fCtx, ctx);
  // The walk starts at the leaf itself. With a None scope this is None too, and the first GetNext
  // then finds the end at once.
  SetField(&self->_fNextScope, leaf_scope.get());
  SetField(&self->_fInfoForNextScope, Py_None);
  SetField(&self->_fPendingNextInfoList, Py_None);
  self->_fAttribResolution = attrib_resolution ? 1 : 0;
  SetField(&self->_fRemainingClassScopeList, Py_None);
  self->_fLeafOnly = leaf_only ? 1 : 0;
  self->_fSkipImportStar = skip_import_star ? 1 : 0;
  ReleasePairsSeen(&self->_fPairsSeen);
  self->_fLexicalDefSeen = 0;
  SetField(&self->fCurrScopeInfo, Py_None);
  self->fCurrIncludeNames = self->fCurrIncludeTypeParams = self->fCurrIsDefLineScope = 0;
  self->_fStarDepth = 0;
  // Runs last because _InitNonBlank reads the fields set above and already queues scopes. A blank
  // iterator, as Reset makes it, skips this and needs no engine.
  if (self->fLeafLoc != Py_None && self->fLeafScope != Py_None) return self->vtab->_InitNonBlank(self);
  Py_RETURN_NONE;
}

namespace {
// Runs the initializer with null arguments, which leaves None in the object fields and 0 in the
// flags, the state that IsReset compares against.
int Reset(SII* self) {
  return Call(CScopeInfoIter__Init(self, nullptr, nullptr, nullptr, nullptr, 0, 0, 0, 0, nullptr));
}

// Whether every field holds what Reset gives it already (a walk that ran to
// its end reset itself there).
bool IsReset(SII* self) {
  for (PyObject* o : {self->fLeafLoc, self->fFallbackLeafLoc, self->fLeafScope, self->_fEngine, self->_fCtx,
                      self->_fNextScope, self->_fInfoForNextScope, self->_fPendingNextInfoList,
                      self->_fRemainingClassScopeList, self->_fPairsSeen, self->fCurrScopeInfo})
    if (o != Py_None) return false;
  return !(self->fLeafIsClass | self->fLeafIsInstance | self->fLeafIsDefLine | self->_fIncludeBuiltins |
           self->_fAttribResolution | self->_fLeafOnly | self->_fSkipImportStar | self->_fLexicalDefSeen |
           self->fCurrIncludeNames | self->fCurrIncludeTypeParams | self->fCurrIsDefLineScope) &&
         self->_fStarDepth == 0;
}
}  // namespace

PyObject* CScopeInfoIter_Done(SII* self) {
  // A second call does nothing, so the same object cannot enter the pool twice and be handed to
  // two users.
  if (self->_fPooled) Py_RETURN_NONE;
  // The reset comes before the pooling, so that a waiting iterator does not keep a location, an
  // engine or a context alive.
  if ((!IsReset(self) && Reset(self) < 0) || PoolIterator(_gUnusedScopeInfoIterList, Obj(self), &self->_fPooled) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

// Classifies the leaf and prepares the first steps. An instance leaf fills the queue and ends the
// lexical order; any other leaf is fetched now and either parked in _fInfoForNextScope or, for
// attributes of a class or a def, replaced by the scopes to search.
PyObject* CScopeInfoIter__InitNonBlank(SII* self) {
  Ref leaf_loc = Ref::borrow(self->fLeafLoc);
  Ref leaf_scope = Ref::borrow(self->fLeafScope);
  if (!PyUnicode_Check(leaf_scope.get())) Py_RETURN_NONE;
  if (self->_fAttribResolution && PyUnicode_GET_LENGTH(leaf_scope.get()) > 0) {
    int inst = si::gSymbolinfo.IsInstanceScope(leaf_scope.get(), 0);
    if (inst < 0 && PyErr_Occurred()) return nullptr;
    if (inst > 0) {
      self->fLeafIsInstance = 1;
      Ref fallback = Ref::borrow(self->fFallbackLeafLoc);
      if (Call(self->vtab->_AddInstanceScopesToExtraList(self, leaf_loc.get(), leaf_scope.get(), fallback.get())) < 0)
        return nullptr;
      // With no next scope, GetNext hands out the queued instance scopes and then ends; enclosing
      // scopes play no part in attribute lookup on an instance.
      SetField(&self->_fNextScope, Py_None);
      Py_RETURN_NONE;
    }
  }
  si::_CScopeNameOps* ops = *si::gSymbolinfo.scopenameops;
  if (!ops || Obj(ops) == Py_None) return zelvo::NoAttribute(Py_None, "IsDefLinePseudoName");
  int def_line = ops->vtab->IsDefLinePseudoName(ops, leaf_scope.get());
  // A negative result counts as an error only when an exception is set; otherwise it is taken as
  // no.
  if (def_line < 0 && PyErr_Occurred()) return nullptr;
  self->fLeafIsDefLine = def_line > 0;
  // Read again, since the call above may have run code that changed the field; a walk that was
  // reset meanwhile stops here quietly.
  Ref next = Ref::borrow(self->_fNextScope);
  if (!PyUnicode_Check(next.get())) Py_RETURN_NONE;
  // Fetching with add_extra queues what the leaf pulls in before the leaf has been handed out.
  // Parking the leaf in _fInfoForNextScope below keeps it in front, because GetNext leaves the
  // queue alone while that field is set.
  Ref leaf = Ref::steal(self->vtab->_FetchScope(self, leaf_loc.get(), next.get(), 1));
  if (!leaf) return nullptr;
  if (leaf.get() == Py_None && !NonEmptyList(self->_fPendingNextInfoList)) {
    // An unknown leaf yields a single None and then the end: the None is queued and the order is
    // cut, so enclosing scopes are not tried.
    if (Call(self->vtab->_AddToPendingList(self, nullptr, 0)) < 0) return nullptr;
    SetField(&self->_fNextScope, Py_None);
    Py_RETURN_NONE;
  }
  SetField(&self->_fInfoForNextScope, leaf.get());
  // A module leaf is neither class nor def. It stays parked, so an attribute walk hands out the
  // module's own scope first, and NextScopeOf adds the module type's scopes after it.
  if (PyUnicode_GET_LENGTH(leaf_scope.get()) == 0) Py_RETURN_NONE;
  if (self->fLeafIsDefLine) {
    self->fLeafIsClass = 0;
  } else {
    int is_def = self->vtab->_IsDefScope(self, AsInfo(leaf.get()));
    if (is_def < 0) return nullptr;
    self->fLeafIsClass = !is_def;
  }
  // Set before the first step, so that a method's enclosing class already has its names hidden
  // when the walk reaches it.
  if (!self->fLeafIsClass && !self->fLeafIsDefLine) self->_fLexicalDefSeen = 1;
  if (self->_fAttribResolution) {
    // The leaf is taken out of its parked place: for a class the primary definition may lie
    // elsewhere and is chosen below, and for a def the local names are not attributes of the
    // function object.
    SetField(&self->_fInfoForNextScope, Py_None);
    PyObject* r = self->fLeafIsClass ? self->vtab->_InitForClassAttribResolution(self, AsInfo(leaf.get()))
                                     : self->vtab->_AddNonInstanceScopeBasesToExtraList(self, 1);
    if (Call(r) < 0) return nullptr;
    SetField(&self->_fNextScope, Py_None);
  }
  Py_RETURN_NONE;
}

PyObject* CScopeInfoIter__AddInstanceScopesToExtraList(SII* self, PyObject* loc, PyObject* leaf_scope,
                                                       PyObject* fallback_leaf_loc) {
  ie::CInferenceEngine* engine = EngineOf(self, "_GetInstanceScopeList");
  if (!engine) return nullptr;
  Ref keep = Ref::borrow(Obj(engine));
  Ref ctx = Ref::borrow(self->_fCtx);
  Ref scopes = Ref::steal(engine->vtab->_GetInstanceScopeList(engine, loc, leaf_scope, fallback_leaf_loc,
                                                              reinterpret_cast<ic::CInferContext*>(ctx.get()), 0));
  if (!scopes) return nullptr;
  if (scopes.get() == Py_None) Py_RETURN_NONE;
  // Copies the result into a list of our own, so that neither the kind of sequence nor a later
  // change to it matters while it is being walked.
  Ref seq = Ref::steal(PySequence_List(scopes.get()));
  if (!seq) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(seq.get());
  // A leaf-only walk keeps just the first scope: of three instance scopes the last two are
  // dropped.
  if (self->_fLeafOnly && n > 1) n = 1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* info = PyList_GET_ITEM(seq.get(), i);
    // The check consumes a reference when it fails and hands it back when it succeeds. The extra
    // one is therefore made here and dropped on the next line, while `seq` keeps the item alive.
    if (!CheckedInfo(Py_NewRef(info))) return nullptr;
    Py_DECREF(info);
    PyObject* pending = PendingList(self);
    if (!pending || PyList_Append(pending, info) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

// Turns the class into work for GetNext: the leaf goes straight into the queue if it is the
// primary definition, otherwise the primary becomes the first (location, scope name) pair in
// _fRemainingClassScopeList, and the bases follow as pairs in the order of the details.
PyObject* CScopeInfoIter__InitForClassAttribResolution(SII* self, sc::CScopeInfo* maybe_leaf_info) {
  Ref remaining = Ref::steal(PyList_New(0));
  if (!remaining) return nullptr;
  SetField(&self->_fRemainingClassScopeList, remaining.get());
  if (!maybe_leaf_info || Obj(maybe_leaf_info) == Py_None) return zelvo::NoAttribute(Py_None, "key");
  Ref leaf = Ref::borrow(Obj(maybe_leaf_info));
  PyObject* for_scope = ForScopeOf(maybe_leaf_info);
  PyObject* for_loc = for_scope ? ForLocOf(maybe_leaf_info) : nullptr;
  if (!for_loc) return nullptr;
  // A specialized class name wins over the plain scope name, so the details, and with them the
  // bases, are those of the specialization.
  Ref cls_name = Ref::borrow(maybe_leaf_info->specialized_cls_name != Py_None ? maybe_leaf_info->specialized_cls_name
                                                                               : for_scope);
  Ref leaf_for_scope = Ref::borrow(for_scope);
  Ref scope = Ref::steal(Obj(si::gSymbolinfo.Scope(for_loc, cls_name.get(), 0)));
  Ref details = Ref::steal(scope ? GetDetailsOf(self->_fEngine, scope.get(), self->_fCtx) : nullptr);
  if (!details) return nullptr;
  // Without details the class list stays empty, and this method queues nothing.
  if (details.get() == Py_None) Py_RETURN_NONE;
  auto* d = reinterpret_cast<tl::CTypeLedger*>(details.get());
  si::CSingleResolvedInfo* primary = PrimarySingleOf(d);
  if (!primary) return nullptr;
  Ref primary_loc = Ref::borrow(primary->loc);
  Ref defined = Ref::borrow(d->fDefinedScopeName);
  int same_loc = PyObject_RichCompareBool(maybe_leaf_info->loc, primary_loc.get(), Py_EQ);
  if (same_loc < 0) return nullptr;
  // The scope names are compared only if the locations match; both must be equal for the leaf to
  // count as the primary definition.
  int same_scope = same_loc ? PyObject_RichCompareBool(leaf_for_scope.get(), defined.get(), Py_EQ) : 0;
  if (same_scope < 0) return nullptr;
  if (same_loc && same_scope) {
    // The information is already at hand, so it is queued as it is instead of being looked up
    // again from a pair.
    if (Call(self->vtab->_AddToPendingList(self, maybe_leaf_info, 1)) < 0) return nullptr;
  } else {
    Ref pair = Ref::steal(PyTuple_Pack(2, primary_loc.get(), defined.get()));
    if (!pair || PyList_Append(remaining.get(), pair.get()) < 0) return nullptr;
  }
  if (self->_fLeafOnly) Py_RETURN_NONE;
  // Only class details have bases to read.
  if (!tl::IsClassDetails(details.get())) return zelvo::NoAttribute(details.get(), "fAllBaseDetailsList");
  PyObject* bases = reinterpret_cast<tl::CClassDetails*>(details.get())->fAllBaseDetailsList;
  if (bases == Py_None) Py_RETURN_NONE;
  if (!PyList_Check(bases)) return zelvo::CannotConvert(bases, &PyList_Type);
  // A copy, because comparing, packing and reading details may run code that changes the live list
  // under the loop.
  Ref seq = Ref::steal(PyList_GetSlice(bases, 0, PyList_GET_SIZE(bases)));
  if (!seq) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(seq.get()); ++i) {
    PyObject* base = PyList_GET_ITEM(seq.get(), i);
    if (!tl::IsDetails(base)) return zelvo::CannotConvert(base, "CClassDetails");
    auto* b = reinterpret_cast<tl::CTypeLedger*>(base);
    si::CSingleResolvedInfo* bprimary = PrimarySingleOf(b);
    // The pair must have exactly this shape, two items with a string second; GetNext checks it
    // before it fetches.
    Ref pair = Ref::steal(bprimary ? PyTuple_Pack(2, bprimary->loc, b->fDefinedScopeName) : nullptr);
    if (!pair || PyList_Append(remaining.get(), pair.get()) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

// Queues the instance scopes of the type the leaf object itself belongs to: the module type for an
// empty leaf scope, whatever is_def says, else the function type, else the metaclass. In a
// leaf-only walk it does nothing.
PyObject* CScopeInfoIter__AddNonInstanceScopeBasesToExtraList(SII* self, int is_def) {
  if (self->_fLeafOnly) Py_RETURN_NONE;
  lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
  if (!cache) return nullptr;
  Ref keep = Ref::borrow(Obj(cache));
  struct Base {
    const char* name;
    Ref loc;
  } bases[2];
  int n = 0;
  if (IsEmptyName(self->fLeafScope)) {
    bases[n++] = {"ModuleType|0|", Ref::steal(cache->vtab->GetTypesLoc(cache, 0))};
  } else if (is_def) {
    bases[n++] = {"FunctionType|0|", Ref::steal(cache->vtab->GetTypesLoc(cache, 0))};
  } else {
    Py_ssize_t major = cache->vtab->GetPythonMajorVersion(cache, 0);
    if (major == -1 && PyErr_Occurred()) return nullptr;
    // For a major version of 2 the array gets two entries, ClassType and then type; for 3 it gets
    // type alone. Two slots are therefore enough.
    if (major < 3) bases[n++] = {"ClassType|0|", Ref::steal(cache->vtab->GetTypesLoc(cache, 0))};
    // Stops before the next outside call, which must not run with an exception pending.
    if (n && !bases[0].loc) return nullptr;
    bases[n++] = {"type|0|", Ref::steal(lc::CLocationCache_GetBuiltinLoc(cache))};
  }
  for (int i = 0; i < n; ++i) {
    if (!bases[i].loc) return nullptr;
    // A location the cache does not know is passed over, so its type adds no scopes but the walk
    // still goes on.
    if (bases[i].loc.get() == Py_None) continue;
    Ref cls = Ref::steal(PyUnicode_FromString(bases[i].name));
    // The table holds class names, while the queue takes instance scopes, so each name is
    // converted before _AddInstanceScopesToExtraList asks the engine for the scopes, its bases
    // included if the engine lists them.
    Ref inst = Ref::steal(cls ? si::gSymbolinfo.GetInstanceNameForClass(cls.get(), 0) : nullptr);
    if (!inst || Call(self->vtab->_AddInstanceScopesToExtraList(self, bases[i].loc.get(), inst.get(), Py_None)) < 0)
      return nullptr;
  }
  Py_RETURN_NONE;
}

// --- stepping -------------------------------------------------------------------------------

int CScopeInfoIter__IsDefScope(SII* self, sc::CScopeInfo* scope_info) {
  if (!scope_info || Obj(scope_info) == Py_None) {
    zelvo::NoAttribute(Py_None, "scope_kind");
    return -1;
  }
  // A recorded kind decides without a call. Kind 0 settles nothing, so the engine is asked by
  // scope name at the leaf's location. The result is 1, 0 or -1 with the error.
  int kind = scope_info->scope_kind;
  if (kind != 0)
    return kind == static_cast<unsigned char>(*si::gSymbolinfo.kFunctionKind) ||
           kind == static_cast<unsigned char>(*si::gSymbolinfo.kMethodKind) ||
           kind == static_cast<unsigned char>(*si::gSymbolinfo.kUnboundMethodKind);
  PyObject* for_scope = ForScopeOf(scope_info);
  if (!for_scope) return -1;
  ie::CInferenceEngine* engine = EngineOf(self, "GetIsDef");
  if (!engine) return -1;
  Ref keep = Ref::borrow(Obj(engine));
  Ref name = Ref::borrow(for_scope);
  Ref leaf_loc = Ref::borrow(self->fLeafLoc);
  Ref ctx = Ref::borrow(self->_fCtx);
  int r = engine->vtab->GetIsDef(engine, leaf_loc.get(), name.get(), reinterpret_cast<ic::CInferContext*>(ctx.get()), 0);
  return r < 0 ? -1 : r != 0;
}

namespace {

// The scope after `scope` in the order and its information when it was
// fetched already (None otherwise), into the two handles: what
// _GetNextScope gives as a pair, without making the pair. -1 with the error.
int NextScopeOf(SII* self, PyObject* scope, Ref& next_scope, Ref& next_info) {
  // Takes new references, so the pair outlives the local names and infos it is made from.
  auto give = [&](PyObject* name, PyObject* info) {
    next_scope = Ref::borrow(name);
    next_info = Ref::borrow(info);
    return 0;
  };
  if (!scope || IsBuiltinsName(scope)) return give(Py_None, Py_None);
  if (!self->_fAttribResolution && PyUnicode_Check(scope) && PyUnicode_GET_LENGTH(scope) > 0) {
    Ref current = Ref::borrow(scope);
    Ref leaf_loc = Ref::borrow(self->fLeafLoc);
    for (;;) {
      // Climbs one level per turn and skips parents the engine knows nothing about: if a scope
      // lies in b and b in a, and b has no information, the result is a.
      Ref parent = Ref::steal(si::gSymbolinfo.ParentScopeName(current.get(), 0, nullptr));
      if (!parent) return -1;
      // The module is reached (also by a name that does not shorten).
      if (!PyUnicode_Check(parent.get()) || PyUnicode_GET_LENGTH(parent.get()) == 0 ||
          PyUnicode_Compare(parent.get(), current.get()) == 0)
        return give(*si::gSymbolinfo.kModuleScopeName, Py_None);
      // This is a bare lookup that queues no star imports; GetNext queues them once it has
      // accepted the result.
      Ref info = Ref::steal(LookUpScope(self, leaf_loc.get(), parent.get()));
      if (!info) return -1;
      if (info.get() != Py_None) {
        int is_def = self->vtab->_IsDefScope(self, AsInfo(info.get()));
        if (is_def < 0) return -1;
        // Set as soon as an enclosing def is found, so it affects the scopes further out. The def
        // itself shows its names in either case.
        if (is_def) self->_fLexicalDefSeen = 1;
        return give(parent.get(), info.get());
      }
      current = std::move(parent);
    }
  }
  if (self->_fIncludeBuiltins) {
    lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
    if (!cache) return -1;
    Ref keep = Ref::borrow(Obj(cache));
    // If the leaf lies in the builtins module, that module has been visited as the module scope
    // already, and a second visit would repeat it.
    int builtin = cache->vtab->IsBuiltinLoc(cache, self->fLeafLoc, 0);
    if (builtin < 0) return -1;
    if (!builtin) {
      PyObject* name = gBuiltinsScope.Get();
      return name ? give(name, Py_None) : -1;
    }
  }
  if (self->_fAttribResolution) {
    int inst = PyUnicode_Check(self->fLeafScope) ? si::gSymbolinfo.IsInstanceScope(self->fLeafScope, 0) : 0;
    if (inst < 0 && PyErr_Occurred()) return -1;
    // For an instance leaf the scopes were queued at set-up, so nothing is added. For a module
    // leaf this queues the module type's scopes behind the module.
    if (!inst && Call(self->vtab->_AddNonInstanceScopeBasesToExtraList(self, 0)) < 0) return -1;
  }
  return give(Py_None, Py_None);
}

}  // namespace

// Asking is not free of effects: the call may set _fLexicalDefSeen or queue type scopes, so an
// extra call from outside can change the rest of the walk.
PyObject* CScopeInfoIter__GetNextScope(SII* self, PyObject* scope, sc::CScopeInfo* scope_info) {
  (void)scope_info;
  Ref next_scope, next_info;
  if (NextScopeOf(self, scope, next_scope, next_info) < 0) return nullptr;
  return PairOf(next_scope.get(), next_info.get());
}

// Hands out one item as a new reference and updates the fCurr fields to describe it: a scope
// information, None, or the end marker. The order of the numbered steps is the resolution order,
// so moving one changes which definition wins.
PyObject* CScopeInfoIter_GetNext(SII* self) {
  self->fCurrIsDefLineScope = 0;
  // 1. queued items, unless a scope fetched ahead is due first
  if (self->_fInfoForNextScope == Py_None && NonEmptyList(self->_fPendingNextInfoList)) {
    Ref item = Ref::steal(CheckedInfo(PopFront(self->_fPendingNextInfoList)));
    if (!item) return nullptr;
    SetField(&self->fCurrScopeInfo, item.get());
    self->fCurrIncludeNames = 1;
    // A queued scope offers its names but not its type parameters, which belong to code written
    // inside the scope.
    self->fCurrIncludeTypeParams = 0;
    return item.release();
  }
  // 2. the classes of a class object still to visit
  if (NonEmptyList(self->_fRemainingClassScopeList)) {
    Ref pair = Ref::steal(PopFront(self->_fRemainingClassScopeList));
    if (!pair) return nullptr;
    // The list is reachable from Python, so the shape is checked before the tuple items are read
    // without checks.
    if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2 || !PyUnicode_Check(PyTuple_GET_ITEM(pair.get(), 1))) {
      PyErr_SetString(PyExc_TypeError, "a class to visit is a (location, scope name) pair");
      return nullptr;
    }
    // Once the last class has been taken off, the metaclass scopes are queued. They come out on
    // the following calls, after the class that is returned now.
    if (PyList_Check(self->_fRemainingClassScopeList) && PyList_GET_SIZE(self->_fRemainingClassScopeList) == 0 &&
        Call(self->vtab->_AddNonInstanceScopeBasesToExtraList(self, 0)) < 0)
      return nullptr;
    // Fetched without extras, so a class visited through its pair does not queue star imports of
    // its own.
    Ref item = Ref::steal(CheckedInfo(
        self->vtab->_FetchScope(self, PyTuple_GET_ITEM(pair.get(), 0), PyTuple_GET_ITEM(pair.get(), 1), 0)));
    if (!item) return nullptr;
    SetField(&self->fCurrScopeInfo, item.get());
    self->fCurrIncludeNames = 1;
    self->fCurrIncludeTypeParams = 0;
    return item.release();
  }
  // 3. the end: the iterator lets go of everything at once
  if (!PyUnicode_Check(self->_fNextScope)) {
    // The reset leaves _fNextScope at None, so calling again after the end gives the end again.
    if (Reset(self) < 0) return nullptr;
    return Exhausted();
  }
  // 4. the next scope of the order
  Ref scope = Ref::borrow(self->_fNextScope);
  Ref info;
  if (self->_fInfoForNextScope != Py_None) {
    info = Ref::borrow(self->_fInfoForNextScope);
    // Must be cleared: in a leaf-only walk nothing sets it again, and a leftover value would block
    // the queue in step 1, so the leaf's star imports would be lost.
    SetField(&self->_fInfoForNextScope, Py_None);
  } else {
    Ref leaf_loc = Ref::borrow(self->fLeafLoc);
    info = Ref::steal(CheckedInfo(self->vtab->_FetchScope(self, leaf_loc.get(), scope.get(), 1)));
    if (!info) return nullptr;
  }
  SetField(&self->fCurrScopeInfo, info.get());
  if (info.get() == Py_None) {
    // A scope without information is still a step of the walk; its None is returned with both
    // include flags off.
    self->fCurrIncludeNames = self->fCurrIncludeTypeParams = 0;
  } else {
    PyObject* for_scope = ForScopeOf(AsInfo(info.get()));
    if (!for_scope) return nullptr;
    if (IsEmptyName(for_scope)) {
      self->fCurrIncludeNames = 1;
      self->fCurrIncludeTypeParams = 0;
    } else {
      // Type parameters stay visible even where the class names are hidden below.
      self->fCurrIncludeTypeParams = 1;
      int parent_of_def_line = 0;
      if (self->fLeafIsDefLine && PyUnicode_Check(self->fLeafScope)) {
        Ref leaf_scope = Ref::borrow(self->fLeafScope);
        parent_of_def_line = si::IsParentOfDefLineScope(scope.get(), leaf_scope.get());
        if (parent_of_def_line < 0) return nullptr;
      }
      if (parent_of_def_line) {
        // The leaf is the def line belonging to this scope, so the scope's type parameters apply
        // but its body names do not.
        self->fCurrIsDefLineScope = 1;
        self->fCurrIncludeNames = 0;
      } else {
        int is_def = self->vtab->_IsDefScope(self, AsInfo(info.get()));
        if (is_def < 0) return nullptr;
        // Example: for a method in a class in a def, the method is handed out with 1, the class
        // with 0 because the method set _fLexicalDefSeen, and the outer def with 1 again. For a
        // leaf that is the class itself, the flag is still 0 and its names show.
        self->fCurrIncludeNames = is_def ? 1 : !self->_fLexicalDefSeen;
      }
    }
  }
  // 5. advance
  if (self->_fLeafOnly) {
    // Cuts the order but not the queue: what the leaf pulled in still comes out on later calls.
    SetField(&self->_fNextScope, Py_None);
  } else {
    // (the class is final: its _GetNextScope is this module's, asked here
    // without the pair it gives)
    Ref next_scope_ref, next_info_ref;
    if (NextScopeOf(self, scope.get(), next_scope_ref, next_info_ref) < 0) return nullptr;
    PyObject* next_scope = next_scope_ref.get();
    PyObject* next_info = next_info_ref.get();
    if (!CheckOptionalExact(next_scope, &PyUnicode_Type, "str") || !IsScopeInfo(next_info)) return nullptr;
    SetField(&self->_fNextScope, next_scope);
    SetField(&self->_fInfoForNextScope, next_info);
    // A scope found ahead was looked up without its extras, so they are queued now. The scope
    // itself still comes first, since its parked information holds the queue back.
    if (next_info != Py_None && Call(self->vtab->_AddExtraToPendingList(self, AsInfo(next_info))) < 0) return nullptr;
  }
  return info.release();
}

// --- fetching -------------------------------------------------------------------------------

PyObject* CScopeInfoIter__FetchScope(SII* self, PyObject* loc, PyObject* scope, int add_extra) {
  if (!scope || !PyUnicode_Check(scope)) {
    zelvo::Expected("str", scope);
    return nullptr;
  }
  // The pseudo name has no scope in the leaf's file, so it is sent to the builtins module before
  // `loc` is even looked at.
  if (IsBuiltinsName(scope)) return self->vtab->_FetchBuiltins(self);
  if (!loc || loc == Py_None) Py_RETURN_NONE;
  Ref keep_loc = Ref::borrow(loc);
  Ref keep_scope = Ref::borrow(scope);
  Ref info = Ref::steal(LookUpScope(self, loc, scope));
  if (!info) return nullptr;
  if (info.get() == Py_None && self->fFallbackLeafLoc != Py_None) {
    // The fallback location stands in for the leaf's location alone; a scope missing in another
    // file, such as a base class's, is not searched there.
    int at_leaf = PyObject_RichCompareBool(loc, self->fLeafLoc, Py_EQ);
    if (at_leaf < 0) return nullptr;
    if (at_leaf) {
      Ref fallback = Ref::borrow(self->fFallbackLeafLoc);
      info = Ref::steal(LookUpScope(self, fallback.get(), scope));
      if (!info) return nullptr;
    }
  }
  bool module_scope = PyUnicode_GET_LENGTH(scope) == 0;
  if (info.get() == Py_None) {
    if (!module_scope) {
      int has_index = si::gSymbolinfo.LeafScopeNameHasIndex(scope, 0);
      if (has_index < 0) return nullptr;
      // A name without an index may exist in indexed variants, so those are tried. A name that has
      // one is final and gives None, which is also what ends the loop in
      // _FetchNonGlobalNoIndexScope.
      if (!has_index) return self->vtab->_FetchNonGlobalNoIndexScope(self, loc, scope, add_extra);
      Py_RETURN_NONE;
    }
    // A package's init module without information still has its implicit names.
    Ref url = Ref::steal(PyObject_GetAttrString(loc, "fUrl"));
    if (!url) return nullptr;
    if (PyUnicode_Check(url.get())) {
      Py_ssize_t n = PyUnicode_GET_LENGTH(url.get());
      // Not found is -1, so the substring below starts at 0 and takes the whole text; -2 is the
      // error. For "pkg/__init__.py" the slash is at 3 and the name from 4 on is "__init__.py".
      Py_ssize_t slash = PyUnicode_FindChar(url.get(), '/', 0, n, -1);
      if (slash == -2) return nullptr;
      Ref last = Ref::steal(PyUnicode_Substring(url.get(), slash + 1, n));
      if (!last) return nullptr;
      Ref prefix = Ref::steal(PyUnicode_FromString("__init__"));
      Py_ssize_t starts = prefix ? PyUnicode_Tailmatch(last.get(), prefix.get(), 0, PY_SSIZE_T_MAX, -1) : -1;
      if (starts < 0) return nullptr;
      if (starts && Call(self->vtab->_AddImplicitPackageInfoToExtraList(self, loc, nullptr)) < 0) return nullptr;
    }
    Py_RETURN_NONE;
  }
  // The module is marked as visited before its extras are queued, so the pair is in the set by the
  // time the star import code runs. The pair carries the location asked for, even if the
  // information came from the fallback.
  if (module_scope && AddPair(self, loc, *si::gSymbolinfo.kWildcardScope) < 0) return nullptr;
  if (add_extra && Call(self->vtab->_AddExtraToPendingList(self, AsInfo(info.get()))) < 0) return nullptr;
  return info.release();
}

// Finds the numbered variants of one name. Variant 0 is the result and the following ones go into
// the queue; without variant 0 the result is None and higher numbers are not tried.
PyObject* CScopeInfoIter__FetchNonGlobalNoIndexScope(SII* self, PyObject* loc, PyObject* scope, int add_extra) {
  if (!scope || !PyUnicode_Check(scope)) {
    zelvo::Expected("str", scope);
    return nullptr;
  }
  if (PyUnicode_GET_LENGTH(scope) == 0) Py_RETURN_NONE;
  Ref parts = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(scope, 0));
  if (!parts) return nullptr;
  if (!PyTuple_Check(parts.get()) || PyTuple_GET_SIZE(parts.get()) != 3) {
    PyErr_SetString(PyExc_TypeError, "SplitScopeNameFromSuffixes() gave no (name, index, subscripts)");
    return nullptr;
  }
  PyObject* base = PyTuple_GET_ITEM(parts.get(), 0);
  PyObject* subscripts = PyTuple_GET_ITEM(parts.get(), 2);
  PyObject* sep = *si::gSymbolinfo.kScopeIndexSep;
  auto indexed = [&](long i) -> PyObject* {
    Ref index = Ref::steal(PyUnicode_FromFormat("%U%ld%U", sep, i, sep));
    return index ? si::gSymbolinfo.AppendScopeSuffixes(base, index.get(), subscripts, 0) : nullptr;
  };
  Ref name0 = Ref::steal(indexed(0));
  if (!name0) return nullptr;
  // A name that gains no index would be looked up again without one.
  int has_index = si::gSymbolinfo.LeafScopeNameHasIndex(name0.get(), 0);
  // This stops an endless recursion: _FetchScope would send a name without an index straight back
  // here.
  if (has_index <= 0) return has_index < 0 ? nullptr : Py_NewRef(Py_None);
  Ref info0 = Ref::steal(self->vtab->_FetchScope(self, loc, name0.get(), add_extra));
  if (!info0 || info0.get() == Py_None) return info0.release();
  for (long i = 1;; ++i) {
    Ref name = Ref::steal(indexed(i));
    // Fetched without extras because _AddToPendingList adds them after the item, which keeps each
    // variant ahead of what it pulls in.
    Ref info = Ref::steal(name ? CheckedInfo(self->vtab->_FetchScope(self, loc, name.get(), 0)) : nullptr);
    if (!info) return nullptr;
    // The first gap ends the search: with variants 0, 1 and 2 present, 0 is returned, 1 and 2 are
    // queued, and the lookup of 3 gives None.
    if (info.get() == Py_None) break;
    if (Call(self->vtab->_AddToPendingList(self, AsInfo(info.get()), add_extra)) < 0) return nullptr;
  }
  return info0.release();
}

// Appends the item first and its extras second, so a scope's own names are found before its star
// imports. A null info is queued as None and has no extras.
PyObject* CScopeInfoIter__AddToPendingList(SII* self, sc::CScopeInfo* info, int add_extra) {
  PyObject* pending = PendingList(self);
  PyObject* item = info ? Obj(info) : Py_None;
  if (!pending || PyList_Append(pending, item) < 0) return nullptr;
  if (add_extra && item != Py_None) return self->vtab->_AddExtraToPendingList(self, info);
  Py_RETURN_NONE;
}

PyObject* CScopeInfoIter__AddExtraToPendingList(SII* self, sc::CScopeInfo* info) {
  if (!info || Obj(info) == Py_None) Py_RETURN_NONE;
  Ref keep = Ref::borrow(Obj(info));
  if (!self->_fSkipImportStar) {
    static zelvo::CachedName kStar{"*"};
    PyObject* star_name = kStar.Get();
    // Asks the scope for an entry named "*". None means it has no star import, and null is an
    // error, so the two must not be merged.
    Ref star = Ref::steal(star_name ? info->vtab->GetInfoBytes(info, star_name, Py_None, 0, 0) : nullptr);
    if (!star) return nullptr;
    if (star.get() != Py_None && Call(self->vtab->_AddImportStarInfoToExtraList(self, info)) < 0) return nullptr;
  }
  PyObject* for_scope = ForScopeOf(info);
  if (!for_scope) return nullptr;
  // An empty scope name marks a module, the one kind of scope that can have a package's implicit
  // names; they are queued after the star imports.
  if (IsEmptyName(for_scope)) {
    Ref loc = Ref::borrow(info->loc);
    return self->vtab->_AddImplicitPackageInfoToExtraList(self, loc.get(), info);
  }
  Py_RETURN_NONE;
}

// Looks up the module scope at the builtins location. Unlike _FetchScope it records no visited
// pair and queues no extras; an unknown location gives None rather than an error.
PyObject* CScopeInfoIter__FetchBuiltins(SII* self) {
  lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
  if (!cache) return nullptr;
  Ref keep = Ref::borrow(Obj(cache));
  Ref loc = Ref::steal(lc::CLocationCache_GetBuiltinLoc(cache));
  if (!loc) return nullptr;
  if (loc.get() == Py_None) Py_RETURN_NONE;
  return LookUpScope(self, loc.get(), *si::gSymbolinfo.kModuleScopeName);
}

PyObject* CScopeInfoIter_IterNext(PyObject* self) {
  auto* it = reinterpret_cast<SII*>(self);
  // GetNext reports the end with its marker object, which Python's iterator protocol does not
  // know, so the result is passed through EndAtMarker.
  return EndAtMarker(it->vtab->GetNext(it));
}

}  // namespace pysource::scopewalk
