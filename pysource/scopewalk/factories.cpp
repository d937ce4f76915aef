// The five factories, the three pools of idle iterators, the checks of the
// typed arguments the iterators take, and the iteration protocol.
//
// A pool is a list used as a stack: a factory takes its last iterator, Done
// appends one while the pool holds fewer than _kMaxUnusedIterListLength. A
// pooled iterator is marked, so a second Done leaves it alone.
#include "scopewalk_impl.h"

namespace pysource::scopewalk {

// --- checks -----------------------------------------------------------------------------------

bool CheckOptional(PyObject* o, PyTypeObject* type) {
  // Null and None pass for any type. If the type pointer is null, nothing else passes, and the
  // error then shows "?" for the name.
  if (!o || o == Py_None || (type && PyObject_TypeCheck(o, type))) return true;
  zelvo::CannotConvert(o, type ? type->tp_name : "?");
  return false;
}

bool CheckOptionalExact(PyObject* o, PyTypeObject* type, const char* type_name) {
  // Unlike CheckOptional this refuses subclasses: a subclass of str fails where str is asked for.
  if (!o || o == Py_None || Py_IS_TYPE(o, type)) return true;
  zelvo::Expected(type_name, o);
  return false;
}

// These four accept null and None too, so a true answer does not mean that an object is there to
// be read. A false one leaves the error set.
bool IsEngine(PyObject* o) { return CheckOptional(o, ie::gInferenceengineClasses.CInferenceEngineType); }
bool IsContext(PyObject* o) { return CheckOptional(o, ic::gInferencectxClasses.CInferContextType); }
bool IsKindFilter(PyObject* o) { return CheckOptional(o, si::gSymbolinfoClasses.CKindFilterType); }
bool IsScopeInfo(PyObject* o) { return CheckOptional(o, sc::gScopeinfoClasses.CScopeInfoType); }

// Returns a borrowed pointer that the engine's field keeps alive, or null with the error. The
// engine's type is not tested here, so the caller must have done so before the cast.
lc::CLocationCache* LocCacheOf(PyObject* engine) {
  if (!engine || engine == Py_None) {
    zelvo::NoAttribute(Py_None, "_fLocCache");
    return nullptr;
  }
  PyObject* cache = reinterpret_cast<ie::CInferenceEngine*>(engine)->_fLocCache;
  if (cache == Py_None) {
    zelvo::NoAttribute(cache, "GetBuiltinLoc");
    return nullptr;
  }
  return reinterpret_cast<lc::CLocationCache*>(cache);
}

// Returns a new reference to the details or None, or null with the error.
PyObject* GetDetailsOf(PyObject* engine, PyObject* scope, PyObject* ctx) {
  if (!engine || engine == Py_None) return zelvo::NoAttribute(Py_None, "_fDetailsStore");
  PyObject* store = reinterpret_cast<ie::CInferenceEngine*>(engine)->_fDetailsStore;
  if (store == Py_None) return zelvo::NoAttribute(store, "GetDetails");
  PyTypeObject* store_type = tl::gTypeledgerClasses.CDetailsStoreType;
  // The method is called through the store's table, so an object with another layout has to be
  // stopped here.
  if (!store_type || !PyObject_TypeCheck(store, store_type))
    return zelvo::CannotConvert(store, store_type ? store_type->tp_name : "CDetailsStore");
  // The call below may run code that replaces the engine's field; this reference keeps the store
  // alive until it returns.
  Ref keep = Ref::borrow(store);
  auto* s = reinterpret_cast<tl::CDetailsStore*>(store);
  PyObject* details = s->vtab->GetDetails(s, scope, ctx ? ctx : Py_None, 0);
  if (!details || details == Py_None || tl::IsDetails(details)) return details;
  // The error is set while the object is still alive; only then is the reference owned here
  // dropped.
  zelvo::CannotConvert(details, "CTypeLedger");
  Py_DECREF(details);
  return nullptr;
}

// The result is borrowed from the details, so it must not outlive them unless the caller takes a
// reference. None is refused here, unlike in the optional checks above.
si::CSingleResolvedInfo* PrimarySingleOf(tl::CTypeLedger* details) {
  PyObject* primary = details->fPrimarySingle;
  if (!PyObject_TypeCheck(primary, si::gSymbolinfoClasses.CSingleResolvedInfoType)) {
    zelvo::CannotConvert(primary, si::gSymbolinfoClasses.CSingleResolvedInfoType);
    return nullptr;
  }
  return reinterpret_cast<si::CSingleResolvedInfo*>(primary);
}

// --- pools ------------------------------------------------------------------------------------

int PoolIterator(PyObject* pool, PyObject* it, int* pooled) {
  if (!pool || !PyList_CheckExact(pool)) return 0;  // before the body made the pools: nothing to keep
  // With a full pool the call still succeeds and the mark stays unset: the iterator is then freed
  // once its last holder drops it.
  if (PyList_GET_SIZE(pool) < _kMaxUnusedIterListLength) {
    // The mark is set only after the append has worked, so a failed append does not leave an
    // iterator marked that no pool holds.
    if (PyList_Append(pool, it) < 0) return -1;
    *pooled = 1;
  }
  return 0;
}

// Null here means that there is no idle iterator, with no error set, and callers go on to make a
// new one. The iterator returned still carries its mark, which the caller must clear, or a later
// Done would do nothing.
PyObject* TakePooled(PyObject* pool) {
  if (!pool || !PyList_CheckExact(pool)) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(pool);
  if (n == 0) return nullptr;
  // The list's last reference passes to the caller and the list shrinks by
  // one, as list.pop() leaves it (its storage stays for the next Done).
  PyObject* it = PyList_GET_ITEM(pool, n - 1);
  // The macro does not release the old item, so the reference moves to the caller without a count
  // change. With three items, the one at index 2 is returned and the size becomes 2.
  PyList_SET_ITEM(pool, n - 1, nullptr);
  Py_SET_SIZE(pool, n - 1);
  return it;
}

// --- the walks' pairs-seen sets ----------------------------------------------------------------

namespace {
PyObject* gSparePairsSeen = nullptr;  // empty, held by nothing else
}  // namespace

// The caller owns the set returned. The slot is emptied first, so the same set cannot be given to
// two walks.
PyObject* NewPairsSeen() {
  if (PyObject* s = gSparePairsSeen) {
    gSparePairsSeen = nullptr;
    return s;
  }
  return PySet_New(nullptr);
}

// Takes the set out of the walk's field, leaves None there, and keeps the emptied set for the next
// walk if the slot is free.
void ReleasePairsSeen(PyObject** field) {
  PyObject* s = *field;
  // A set that someone else holds, or could reach again through a weak reference, must not be
  // reused: its contents would change under them. A subclass is refused because the exact-set
  // calls below could not be relied on for it.
  if (gSparePairsSeen || !s || !PySet_CheckExact(s) || Py_REFCNT(s) != 1 ||
      reinterpret_cast<PySetObject*>(s)->weakreflist) {
    SetField(field, Py_None);
    return;
  }
  *field = Py_NewRef(Py_None);
  // Emptying drops the pairs (their release may run code, which cannot reach
  // the set: nothing else holds it); it is kept only if that stays so.
  PySet_Clear(s);  // an exact set: it cannot fail
  // The slot is tested again because code run by the released pairs may have ended another walk
  // and filled it. Overwriting it would leak that set.
  if (Py_REFCNT(s) == 1 && PySet_GET_SIZE(s) == 0 && !gSparePairsSeen) {
    gSparePairsSeen = s;
    return;
  }
  Py_DECREF(s);
}

// --- the factories ------------------------------------------------------------------------------

CInfoBytesIter* InfoBytesIter(PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope,
                              PyObject* engine, PyObject* ctx, PyObject* prefix_filter) {
  // With assertions off, a null or None buffer goes on to _Init, which stores None, and the first
  // step then ends the iteration.
  if (zelvo::AssertionsEnabled() && !(compound_ibytes && PyBytes_Check(compound_ibytes))) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  // The arguments are checked before an iterator is taken, so a wrong one does not cost the pool
  // an idle iterator.
  if (!IsEngine(engine) || !IsContext(ctx) || !IsKindFilter(prefix_filter)) return nullptr;
  Ref it = Ref::steal(TakePooled(_gUnusedInfoBytesIterList));
  if (it) {
    auto* self = reinterpret_cast<CInfoBytesIter*>(it.get());
    // Without this, Done would take the iterator for one already handed back and it would never
    // return to the pool.
    self->_fPooled = 0;
    Ref r = Ref::steal(CInfoBytesIter__Init(self, compound_ibytes, default_loc, default_scope,
                                            reinterpret_cast<ie::CInferenceEngine*>(engine),
                                            reinterpret_cast<ic::CInferContext*>(ctx),
                                            reinterpret_cast<si::CKindFilter*>(prefix_filter)));
    // On failure the iterator is dropped with its Ref instead of going back to the pool half set
    // up.
    if (!r) return nullptr;
    return reinterpret_cast<CInfoBytesIter*>(it.release());
  }
  // With no idle iterator a new one is made as calling the (final) class
  // would make it, its constructor's _Init run directly: no argument tuple
  // to build and parse again.
  it = Ref::steal(zelvo::Obj(zelvo::ConstructDeclared<CInfoBytesIter>(InfoBytesIterType())));
  if (!it) return nullptr;
  // _Init stores its own references to the arguments, so the caller's are left as they were.
  Ref r = Ref::steal(CInfoBytesIter__Init(reinterpret_cast<CInfoBytesIter*>(it.get()), compound_ibytes, default_loc,
                                          default_scope, reinterpret_cast<ie::CInferenceEngine*>(engine),
                                          reinterpret_cast<ic::CInferContext*>(ctx),
                                          reinterpret_cast<si::CKindFilter*>(prefix_filter)));
  if (!r) return nullptr;
  return reinterpret_cast<CInfoBytesIter*>(it.release());
}

CInfoBytesIter* NewInfoBytesIter(PyObject* ibytes, PyObject* loc, PyObject* scope, PyObject* engine, PyObject* ctx,
                                 PyObject* prefix_filter) {
  return InfoBytesIter(ibytes, loc, scope, engine, ctx, prefix_filter);
}

// The pool takes a reference of its own, so the caller still has to drop its one, and must not
// step the iterator afterwards, since the next factory call may give it to someone else.
int HandBack(CInfoBytesIter* it) {
  Ref r = Ref::steal(it->vtab->Done(it));
  return r ? 0 : -1;
}

// Hands the iterator back on both the good and the bad path. It returns -1 whenever the walk had
// failed, even if the hand-back itself worked.
int HandBackAfter(CInfoBytesIter* it, bool failed) {
  if (!failed) return HandBack(it);
  PyObject *type, *value, *tb;
  // The pending error is set aside because Done makes Python calls, which must not run with an
  // error set.
  PyErr_Fetch(&type, &value, &tb);
  // A second error from the hand-back is discarded so that the caller sees the one that stopped
  // the walk.
  if (HandBack(it) < 0) PyErr_Clear();
  PyErr_Restore(type, value, tb);
  return -1;
}

// An idle iterator is given out as it lies in the pool, with only its mark removed. Just a newly
// made one goes through _Clear, so whatever is pooled must have been cleared beforehand.
CSingleResolvedIter* ClearedSingleResolvedIter() {
  Ref it = Ref::steal(TakePooled(_gUnusedSingleResolvedIterList));
  if (it) {
    reinterpret_cast<CSingleResolvedIter*>(it.get())->_fPooled = 0;
    return reinterpret_cast<CSingleResolvedIter*>(it.release());
  }
  auto* self = zelvo::ConstructDeclared<CSingleResolvedIter>(SingleResolvedIterType());
  if (!self) return nullptr;
  // From here the Ref owns the new object, so a failing _Clear frees it.
  Ref owner = Ref::steal(zelvo::Obj(self));
  Ref r = Ref::steal(self->vtab->_Clear(self));
  return r ? reinterpret_cast<CSingleResolvedIter*>(owner.release()) : nullptr;
}

CSingleResolvedIter* SingleResolvedIter(PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope,
                                        PyObject* engine, PyObject* ctx, PyObject* prefix_filter) {
  if (!IsEngine(engine) || !IsContext(ctx) || !IsKindFilter(prefix_filter)) return nullptr;
  CSingleResolvedIter* self = ClearedSingleResolvedIter();
  if (!self) return nullptr;
  // The raw pointer is an owned reference. Wrapping it at once means that a failing _Init releases
  // the iterator.
  Ref owner = Ref::steal(zelvo::Obj(self));
  Ref r = Ref::steal(self->vtab->_Init(self, compound_ibytes, default_loc, default_scope,
                                       reinterpret_cast<ie::CInferenceEngine*>(engine),
                                       reinterpret_cast<ic::CInferContext*>(ctx),
                                       reinterpret_cast<si::CKindFilter*>(prefix_filter), 1));
  return r ? reinterpret_cast<CSingleResolvedIter*>(owner.release()) : nullptr;
}

// Works like SingleResolvedIter, but starts from name lookup results instead of info bytes, so
// there is no default location or scope to pass.
CSingleResolvedIter* SingleResolvedIterForLookupResults(PyObject* lookup_results, PyObject* engine, PyObject* ctx,
                                                        PyObject* prefix_filter) {
  if (!IsEngine(engine) || !IsContext(ctx) || !IsKindFilter(prefix_filter)) return nullptr;
  CSingleResolvedIter* self = ClearedSingleResolvedIter();
  if (!self) return nullptr;
  Ref owner = Ref::steal(zelvo::Obj(self));
  Ref r = Ref::steal(self->vtab->_InitWithNameLookupResults(self, lookup_results,
                                                            reinterpret_cast<ie::CInferenceEngine*>(engine),
                                                            reinterpret_cast<ic::CInferContext*>(ctx),
                                                            reinterpret_cast<si::CKindFilter*>(prefix_filter), 1));
  return r ? reinterpret_cast<CSingleResolvedIter*>(owner.release()) : nullptr;
}

CScopeInfoIter* ScopeInfoIter(PyObject* loc, PyObject* scope, PyObject* engine, PyObject* ctx, int include_builtins,
                              int attrib_resolution, int leaf_only, int skip_import_star, PyObject* fallback_leaf_loc) {
  // Only the engine and the context are checked here; the location, the scope and the fallback
  // location go to _Init as they came.
  if (!IsEngine(engine) || !IsContext(ctx)) return nullptr;
  Ref it = Ref::steal(TakePooled(_gUnusedScopeInfoIterList));
  // Pooled and new iterators share the rest of the path, so clearing the mark and _Init run for
  // both.
  if (!it) it = Ref::steal(zelvo::Obj(zelvo::ConstructDeclared<CScopeInfoIter>(ScopeInfoIterType())));
  if (!it) return nullptr;
  auto* self = reinterpret_cast<CScopeInfoIter*>(it.get());
  self->_fPooled = 0;
  Ref r = Ref::steal(self->vtab->_Init(self, loc, scope, reinterpret_cast<ie::CInferenceEngine*>(engine),
                                       reinterpret_cast<ic::CInferContext*>(ctx), include_builtins,
                                       attrib_resolution, leaf_only, skip_import_star, fallback_leaf_loc));
  return r ? reinterpret_cast<CScopeInfoIter*>(it.release()) : nullptr;
}

// --- their Python forms -------------------------------------------------------------------------

PyObject* InfoBytesIterForm(PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope, PyObject* engine,
                            PyObject* ctx, PyObject* prefix_filter) {
  // The typed pointer is passed on as a plain object with its reference, and a null stays null
  // with its error.
  return zelvo::Obj(InfoBytesIter(compound_ibytes, default_loc, default_scope, engine, ctx, prefix_filter));
}

PyObject* ClearedSingleResolvedIterForm() { return zelvo::Obj(ClearedSingleResolvedIter()); }

PyObject* SingleResolvedIterForm(PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope,
                                 PyObject* engine, PyObject* ctx, PyObject* prefix_filter) {
  return zelvo::Obj(SingleResolvedIter(compound_ibytes, default_loc, default_scope, engine, ctx, prefix_filter));
}

PyObject* SingleResolvedIterForLookupResultsForm(PyObject* lookup_results, PyObject* engine, PyObject* ctx,
                                                 PyObject* prefix_filter) {
  return zelvo::Obj(SingleResolvedIterForLookupResults(lookup_results, engine, ctx, prefix_filter));
}

PyObject* ScopeInfoIterForm(PyObject* loc, PyObject* scope, PyObject* engine, PyObject* ctx, int include_builtins,
                            int attrib_resolution, int leaf_only, int skip_import_star, PyObject* fallback_leaf_loc) {
  // Four neighbouring arguments are plain ints, so swapping two of them would still compile; keep
  // their order the same as in ScopeInfoIter.
  return zelvo::Obj(ScopeInfoIter(loc, scope, engine, ctx, include_builtins, attrib_resolution, leaf_only,
                                  skip_import_star, fallback_leaf_loc));
}

// --- iteration ---------------------------------------------------------------------------------

PyObject* Scopewalk_IterSelf(PyObject* self) { return Py_NewRef(self); }

}  // namespace pysource::scopewalk
