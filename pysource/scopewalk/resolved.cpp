// CSingleResolvedIter: the resolved singles of one compound info-bytes buffer,
// or of a list of name-lookup results (fully scoped name, lookup object,
// info bytes), each entry made a single by the engine.
//
// With its transforms on, singles read in the scope of a specialized class
// are specialized by that class's details, and where a symbol is a function
// in a .py file and a class in a .pyi file, its function singles carry the
// stub class's info bytes instead. The class-mismatch candidate is decided
// for each buffer read: a lookup result's own entries decide it for its
// singles, so a function found in another file keeps its own.
#include "scopewalk_impl.h"

#include <cstring>

namespace pysource::scopewalk {
namespace {

// Gives a new reference to the end marker. A separate object is needed because null already means
// an error and None is a possible result for an entry, so callers compare by identity with
// kExhaustedIterValue.
PyObject* Exhausted() { return Py_NewRef(kExhaustedIterValue); }

// True for the single type and its subclasses. Null and None are ruled out first, so callers can
// pass a result without testing it.
bool IsSingle(PyObject* o) {
  return o && o != Py_None && PyObject_TypeCheck(o, si::gSymbolinfoClasses.CSingleResolvedInfoType);
}

// A result taken out of a live list: what Python may have put there is
// checked before anything native reads it.
PyObject* CheckedSingle(PyObject* o) {
  // Takes over the caller's reference: it is handed back on success and dropped when the type is
  // wrong. Null and None pass through untouched, so a call's result can be wrapped directly and
  // the caller still has to test for both.
  if (!o || o == Py_None || IsSingle(o)) return o;
  zelvo::CannotConvert(o, si::gSymbolinfoClasses.CSingleResolvedInfoType);
  Py_DECREF(o);
  return nullptr;
}

// Takes the first item off a list field, setting the field to None when the
// list is left empty (a new reference; null without an exception when the
// field holds no item).
PyObject* PopFront(PyObject** field) {
  // Null has two meanings here, empty or failed, so callers must look at PyErr_Occurred to tell
  // them apart.
  PyObject* list = *field;
  if (!PyList_Check(list)) return nullptr;
  if (PyList_GET_SIZE(list) == 0) {
    SetField(field, Py_None);
    return nullptr;
  }
  // The list and the item are both held before the slice is deleted, because the deletion drops
  // the list's own reference to the item and the field may change meanwhile.
  Ref keep = Ref::borrow(list);
  PyObject* item = Py_NewRef(PyList_GET_ITEM(list, 0));
  if (PyList_SetSlice(list, 0, 1, nullptr) < 0) {
    Py_DECREF(item);
    return nullptr;
  }
  // The field is compared with the list again so that a list put there in the meantime is not
  // thrown away. Setting None after the last item matters to GetNext, whose loop over the lookup
  // results tests the field for None and not for length.
  if (PyList_GET_SIZE(list) == 0 && *field == list) SetField(field, Py_None);
  return item;
}

// The three items of a name-lookup result.
bool UnpackLookupResult(PyObject* result, PyObject** fsn, PyObject** lookup, PyObject** ibytes) {
  // The length is read only after the type test, since the PySequence_Fast macros are valid only
  // on a tuple or a list.
  if (!(PyTuple_Check(result) || PyList_Check(result)) || PySequence_Fast_GET_SIZE(result) != 3) {
    PyErr_Format(PyExc_TypeError, "a name-lookup result is a tuple of three, not %.200s", Py_TYPE(result)->tp_name);
    return false;
  }
  // The three pointers are borrowed from the result, so the caller must keep that result alive
  // while it uses them.
  PyObject** items = PySequence_Fast_ITEMS(result);
  *fsn = items[0];
  *lookup = items[1];
  *ibytes = items[2];
  return true;
}

// Returns a new reference, or null with the exception set. Callers chain lookups with a
// conditional that passes null on, so that one test at the end covers the whole chain.
PyObject* Attr(PyObject* o, const char* name) { return PyObject_GetAttrString(o, name); }

// None as the filter accepts every kind, even one out of range. Otherwise the range is tested
// before the narrowing to char, which could make a bad value look valid: 321 would wrap to 65 and
// be matched as that kind.
bool FilterAccepts(PyObject* filter, long kind) {
  if (filter == Py_None) return true;
  if (kind < 0 || kind > 255) return false;
  return si::CKindFilter_KindMatches(reinterpret_cast<si::CKindFilter*>(filter), static_cast<char>(kind)) != 0;
}

// The .pyi class info bytes (cut before their first "(") that replace the
// function singles of the symbol whose compound info bytes are `buffer`, or
// None: there must be a class entry from a .pyi file and a function entry
// from a file that is not one.
PyObject* FindPyiClassForMismatch(CSingleResolvedIter* self, PyObject* buffer, PyObject* loc, PyObject* scope) {
  // None means that there is nothing to replace, and null means an error. A buffer that is not
  // bytes counts as the first case.
  if (!PyBytes_Check(buffer)) Py_RETURN_NONE;
  const char function_kind = *si::gSymbolinfo.kFunctionKind, class_kind = *si::gSymbolinfo.kClassKind;
  // The work is skipped only when the iterator's own filter lets through neither functions nor
  // classes. A filter that accepts just one of the two still leads to the scan.
  if (self->_fPrefixFilter != Py_None && !FilterAccepts(self->_fPrefixFilter, static_cast<unsigned char>(function_kind)) &&
      !FilterAccepts(self->_fPrefixFilter, static_cast<unsigned char>(class_kind)))
    Py_RETURN_NONE;
  const char* p = PyBytes_AS_STRING(buffer);
  Py_ssize_t n = PyBytes_GET_SIZE(buffer);
  // A cheap test of the raw bytes comes before the costly walk: without the text .pyi in the
  // buffer, the location cache is not touched and no scan iterator is made.
  if (!memmem(p, static_cast<size_t>(n), ".pyi", 4)) Py_RETURN_NONE;
  lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
  if (!cache) return nullptr;
  // The cache, like the scan iterator below, is held for the whole walk, because the calls in the
  // loop use it after other code has run.
  Ref cache_ref = Ref::borrow(zelvo::Obj(cache));
  // The scan uses its own filter for classes and functions and not the iterator's prefix filter.
  // Otherwise a filter that accepts only functions would hide the stub class that the decision
  // depends on.
  CInfoBytesIter* scan = NewInfoBytesIter(buffer, loc, scope, self->_fEngine, self->_fCtx, _kClassAndFunctionKindFilter);
  if (!scan) return nullptr;
  Ref scan_ref = Ref::steal(zelvo::Obj(scan));
  Ref candidate = Ref::none();
  bool has_py_def = false;
  bool failed = false;
  for (;;) {
    int more = scan->vtab->AdvanceToNext(scan);
    if (more < 0) {
      failed = true;
      break;
    }
    if (!more) break;
    unsigned char kind = scan->vtab->GetCurrentKind(scan);
    // 255 is also a value an unsigned char kind can hold, so it counts as an error only when an
    // exception is set. The loop leaves by break and not by return, so that the scan iterator is
    // still handed back below.
    if (kind == 255 && PyErr_Occurred()) {
      failed = true;
      break;
    }
    Ref where = Ref::steal(scan->vtab->GetCurrentLocation(scan));
    // A location that could not be read gives -1 here, so one test covers both that failure and a
    // failure of the lookup itself.
    int is_pyi = where ? cache->vtab->IsPyiLocation(cache, where.get(), 0) : -1;
    if (is_pyi == -1 && PyErr_Occurred()) {
      failed = true;
      break;
    }
    if (kind == static_cast<unsigned char>(class_kind)) {
      // Each later stub class overwrites the earlier one, so the last class entry from a .pyi file
      // wins. Classes from other files are passed over and do not count as a function definition.
      if (is_pyi) {
        candidate = Ref::steal(scan->vtab->GetCurrentInfoBytes(scan));
        if (!candidate) {
          failed = true;
          break;
        }
      }
      continue;
    }
    // The filter should leave only classes and functions, so any third kind is an assertion
    // failure, tested only while assertions are enabled.
    if (zelvo::AssertionsEnabled() && kind != static_cast<unsigned char>(function_kind)) {
      PyErr_SetNone(PyExc_AssertionError);
      failed = true;
      break;
    }
    // A function entry from a stub does not count. With a class and a function that are both in
    // .pyi files there is no mismatch, and the result is None.
    if (!is_pyi) has_py_def = true;
  }
  // The scan iterator goes back also when the walk failed (its error stays).
  if (HandBackAfter(scan, failed) < 0) return nullptr;
  // Both halves are required, in whichever order the entries came: a stub class and a function
  // from a file that is not a stub.
  if (candidate.get() == Py_None || !has_py_def || !PyBytes_Check(candidate.get())) Py_RETURN_NONE;
  const char* c = PyBytes_AS_STRING(candidate.get());
  Py_ssize_t cn = PyBytes_GET_SIZE(candidate.get());
  const void* paren = memchr(c, '(', static_cast<size_t>(cn));
  // Without a parenthesis the whole value is kept. For example, Foo(Base) has its parenthesis at
  // offset 3, so cut is 3 and the result is Foo.
  Py_ssize_t cut = paren ? static_cast<const char*>(paren) - c : cn;
  return PyBytes_FromStringAndSize(c, cut);
}

// Shared first step of both set-up paths. Each object is checked before it is stored, one after
// the other, so a failure on the context leaves the new engine already in place. After an error
// the iterator must be set up again before use.
int SetCommonFields(CSingleResolvedIter* self, ie::CInferenceEngine* engine, ic::CInferContext* ctx,
                    si::CKindFilter* prefix_filter, int transform_singles) {
  if (!IsEngine(zelvo::Obj(engine))) return -1;
  SetField(&self->_fEngine, engine);
  if (!IsContext(zelvo::Obj(ctx))) return -1;
  SetField(&self->_fCtx, ctx);
  if (!IsKindFilter(zelvo::Obj(prefix_filter))) return -1;
  SetField(&self->_fPrefixFilter, prefix_filter);
  // A pending list or mismatch candidate left from an earlier use would otherwise leak into the
  // new walk, since GetNext serves pending singles before anything else.
  SetField(&self->_fPendingSingleList, Py_None);
  self->_fTransformSingles = transform_singles ? 1 : 0;
  SetField(&self->_fPyiClassForMismatchTransform, Py_None);
  return 0;
}

// Hands the inner info-bytes iterator back and forgets it.
int DropInner(CSingleResolvedIter* self) {
  if (self->_fInfoBytesIter == Py_None) return 0;
  // The field is set to None before the hand-back, with a local reference keeping the inner
  // iterator alive, so this object no longer points at an iterator that others may be given.
  // Calling this with no inner iterator does nothing and succeeds.
  Ref inner = Ref::borrow(self->_fInfoBytesIter);
  SetField(&self->_fInfoBytesIter, Py_None);
  return HandBack(reinterpret_cast<CInfoBytesIter*>(inner.get()));
}

}  // namespace

// --- set-up ---------------------------------------------------------------------------------

PyObject* CSingleResolvedIter__Clear(CSingleResolvedIter* self) {
  // This only releases the references. An inner iterator still in its field would be dropped
  // without being handed back, which is why Done calls DropInner first.
  for (PyObject** f : {&self->_fInfoBytesIter, &self->_fSpecializedClsDetails, &self->_fPendingSingleList,
                       &self->_fRemainingLookupResults, &self->_fEngine, &self->_fCtx, &self->_fPrefixFilter,
                       &self->_fPyiClassForMismatchTransform})
    SetField(f, Py_None);
  // Transforms are on by default, so a cleared iterator does not carry over an earlier caller's
  // choice to turn them off.
  self->_fTransformSingles = 1;
  Py_RETURN_NONE;
}

// Sets up a walk over one buffer. The inner iterator must be in its field before the last step,
// because that step reads the buffer and its default location and scope from it. A null or None
// buffer leaves no inner iterator, and the first GetNext then gives the end marker.
PyObject* CSingleResolvedIter__Init(CSingleResolvedIter* self, PyObject* compound_ibytes, PyObject* default_loc,
                                    PyObject* default_scope, ie::CInferenceEngine* engine, ic::CInferContext* ctx,
                                    si::CKindFilter* prefix_filter, int transform_singles) {
  if (SetCommonFields(self, engine, ctx, prefix_filter, transform_singles) < 0) return nullptr;
  if (compound_ibytes && compound_ibytes != Py_None) {
    CInfoBytesIter* inner = NewInfoBytesIter(compound_ibytes, default_loc, default_scope, zelvo::Obj(engine),
                                             zelvo::Obj(ctx), zelvo::Obj(prefix_filter));
    if (!inner) return nullptr;
    // The new iterator's reference moves straight into the field, and the old value is released
    // only afterwards, so the field does not point at a released object at any moment.
    PyObject* old = self->_fInfoBytesIter;
    self->_fInfoBytesIter = zelvo::Obj(inner);
    Py_XDECREF(old);
    Ref r = Ref::steal(self->vtab->_InitSpecializedClsInfo(self, default_loc, default_scope, engine, ctx));
    if (!r) return nullptr;
  } else {
    SetField(&self->_fInfoBytesIter, Py_None);
  }
  SetField(&self->_fRemainingLookupResults, Py_None);
  return self->vtab->_InitClassMismatchTransform(self);
}

// Sets up a walk over lookup results without opening a buffer; each result gets its inner iterator
// only when stepping reaches it. Null for the results is treated as None, which cannot be iterated
// and so raises TypeError.
PyObject* CSingleResolvedIter__InitWithNameLookupResults(CSingleResolvedIter* self, PyObject* lookup_results,
                                                         ie::CInferenceEngine* engine, ic::CInferContext* ctx,
                                                         si::CKindFilter* prefix_filter, int transform_singles) {
  if (SetCommonFields(self, engine, ctx, prefix_filter, transform_singles) < 0) return nullptr;
  Ref kept = Ref::steal(PyList_New(0));
  Ref it = Ref::steal(kept ? PyObject_GetIter(lookup_results ? lookup_results : Py_None) : nullptr);
  if (!it) return nullptr;
  while (PyObject* raw = PyIter_Next(it.get())) {
    Ref result = Ref::steal(raw);
    PyObject *fsn, *lookup, *ibytes;
    if (!UnpackLookupResult(result.get(), &fsn, &lookup, &ibytes)) return nullptr;
    // Results without a fully scoped name are left out, though their shape is still checked. Of
    // three results where the second has None as its name, the first and third are kept in order.
    if (fsn != Py_None && PyList_Append(kept.get(), result.get()) < 0) return nullptr;
  }
  // PyIter_Next returns null both at the end and on an error, and only the exception state tells
  // which it was.
  if (PyErr_Occurred()) return nullptr;
  // An empty list is stored as None, because the stepping loop takes any other value to mean that
  // results remain.
  SetField(&self->_fRemainingLookupResults, PyList_GET_SIZE(kept.get()) ? kept.get() : Py_None);
  return self->vtab->_InitClassMismatchTransform(self);
}

PyObject* CSingleResolvedIter__InitSpecializedClsInfo(CSingleResolvedIter* self, PyObject* default_loc,
                                                      PyObject* default_scope_name, ie::CInferenceEngine* engine,
                                                      ic::CInferContext* ctx) {
  // The old details are cleared before any test, so every early return leaves none behind and
  // singles are not specialized by the class of an earlier buffer.
  SetField(&self->_fSpecializedClsDetails, Py_None);
  if (!IsEngine(zelvo::Obj(engine)) || !IsContext(zelvo::Obj(ctx))) return nullptr;
  for (PyObject* o : {default_loc, default_scope_name, zelvo::Obj(engine), zelvo::Obj(ctx)})
    if (!o || o == Py_None) Py_RETURN_NONE;
  Ref cls_name = Ref::steal(si::gSymbolinfo.GetSpecializedClassName(default_scope_name, 0));
  if (!cls_name) return nullptr;
  // None here means that the scope name gives no specialized class name. That is an ordinary
  // outcome, so the step succeeds without details.
  if (cls_name.get() == Py_None) Py_RETURN_NONE;
  Ref scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(default_loc, cls_name.get(), 0)));
  Ref details = Ref::steal(scope ? GetDetailsOf(zelvo::Obj(engine), scope.get(), zelvo::Obj(ctx)) : nullptr);
  if (!details) return nullptr;
  SetField(&self->_fSpecializedClsDetails, details.get());
  Py_RETURN_NONE;
}

// Finds the buffer that decides the first mismatch candidate: the inner iterator's if there is
// one, otherwise that of the first lookup result with a name. With transforms off it returns at
// once, and the candidate stays None as the common set-up left it.
PyObject* CSingleResolvedIter__InitClassMismatchTransform(CSingleResolvedIter* self) {
  if (!self->_fTransformSingles) Py_RETURN_NONE;
  Ref buffer, loc, scope;
  if (self->_fInfoBytesIter != Py_None) {
    auto* inner = reinterpret_cast<CInfoBytesIter*>(self->_fInfoBytesIter);
    buffer = Ref::borrow(inner->_fCompoundInfoBytes);
    loc = Ref::borrow(inner->_fDefaultLoc);
    scope = Ref::borrow(inner->_fDefaultScope);
  } else {
    if (!PyList_Check(self->_fRemainingLookupResults)) Py_RETURN_NONE;
    Ref results = Ref::borrow(self->_fRemainingLookupResults);
    // The loop stops at the first named result, even when its info bytes are None, and that case
    // then ends the step without a candidate. The size is read again on each turn because the
    // attribute reads can run Python code that changes the list.
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(results.get()) && !buffer; ++i) {
      Ref result = Ref::borrow(PyList_GET_ITEM(results.get(), i));
      PyObject *fsn, *lookup, *ibytes;
      if (!UnpackLookupResult(result.get(), &fsn, &lookup, &ibytes)) return nullptr;
      if (fsn == Py_None) continue;
      Ref fsn_scope = Ref::steal(Attr(fsn, "scope"));
      loc = Ref::steal(fsn_scope ? Attr(fsn_scope.get(), "loc") : nullptr);
      scope = Ref::steal(loc ? Attr(fsn_scope.get(), "name") : nullptr);
      if (!scope) return nullptr;
      buffer = Ref::borrow(ibytes);
    }
    if (!buffer) Py_RETURN_NONE;
  }
  if (buffer.get() == Py_None) Py_RETURN_NONE;
  Ref pyi = Ref::steal(FindPyiClassForMismatch(self, buffer.get(), loc.get(), scope.get()));
  if (!pyi) return nullptr;
  SetField(&self->_fPyiClassForMismatchTransform, pyi.get());
  Py_RETURN_NONE;
}

PyObject* CSingleResolvedIter_Done(CSingleResolvedIter* self) {
  // A second call does nothing, so the same iterator cannot be put into the pool twice and then
  // given to two users.
  if (self->_fPooled) Py_RETURN_NONE;
  // The order matters: the inner iterator is handed back first, then the fields are cleared, and
  // only then is this object pooled, so it holds no engine, context or results while it waits.
  if (DropInner(self) < 0) return nullptr;
  Ref r = Ref::steal(CSingleResolvedIter__Clear(self));
  if (!r || PoolIterator(_gUnusedSingleResolvedIterList, zelvo::Obj(self), &self->_fPooled) < 0) return nullptr;
  Py_RETURN_NONE;
}

int CSingleResolvedIter_New(CSingleResolvedIter* self, PyObject* compound_ibytes, PyObject* default_loc,
                            PyObject* default_scope, ie::CInferenceEngine* engine, ic::CInferContext* ctx,
                            si::CKindFilter* prefix_filter) {
  // Calls the set-up function directly and not through the vtab, always with transforms on. The
  // None it returns on success is released, and only success or failure is reported.
  Ref r = Ref::steal(CSingleResolvedIter__Init(self, compound_ibytes, default_loc, default_scope, engine, ctx,
                                               prefix_filter, 1));
  return r ? 0 : -1;
}

// --- stepping -------------------------------------------------------------------------------

PyObject* CSingleResolvedIter__PopNextLookupResultAndGetNext(CSingleResolvedIter* self) {
  Ref result = Ref::steal(PopFront(&self->_fRemainingLookupResults));
  if (!result) return PyErr_Occurred() ? nullptr : Exhausted();
  PyObject *fsn, *lookup, *ibytes;
  if (!UnpackLookupResult(result.get(), &fsn, &lookup, &ibytes)) return nullptr;
  // The engine and context are held locally, since the calls below can run Python code that
  // replaces the fields.
  Ref engine = Ref::borrow(self->_fEngine);
  Ref ctx = Ref::borrow(self->_fCtx);
  if (fsn != Py_None) {
    Ref support = Ref::steal(Attr(engine.get(), "_fTypingGenericSupport"));
    Ref special = Ref::steal(support ? PyObject_CallMethod(support.get(), "IsSpecialForm", "O", fsn) : nullptr);
    if (!special) return nullptr;
    int is_special = PyObject_IsTrue(special.get());
    if (is_special < 0) return nullptr;
    if (is_special) {
      Ref name = Ref::steal(Attr(fsn, "name"));
      if (!name) return nullptr;
      // One leading dot is removed before the lookup by name, so .Union becomes Union. The first
      // test on length keeps an empty name from being read at index 0.
      if (PyUnicode_Check(name.get()) && PyUnicode_GET_LENGTH(name.get()) > 0 &&
          PyUnicode_READ_CHAR(name.get(), 0) == '.')
        name = Ref::steal(PyUnicode_Substring(name.get(), 1, PyUnicode_GET_LENGTH(name.get())));
      Ref single = Ref::steal(name ? PyObject_CallMethod(support.get(), "GetSingleForSpecialFormName", "OiO",
                                                         name.get(), 0, ctx.get())
                                   : nullptr);
      if (!single) return nullptr;
      if (single.get() != Py_None) {
        // CheckedSingle takes over a reference, so it is given an extra one. On success that extra
        // reference is dropped on the next line and the Ref keeps its own; on failure
        // CheckedSingle has dropped it already.
        if (!CheckedSingle(Py_NewRef(single.get()))) return nullptr;
        Py_DECREF(single.get());
        if (FilterAccepts(self->_fPrefixFilter, reinterpret_cast<si::CSingleResolvedInfo*>(single.get())->kind))
          return single.release();
      }
      // A special form is settled here even when it has no single or the filter refuses its kind.
      // Its info bytes are not read, and the caller goes on to the next result.
      return Exhausted();
    }
  }
  Ref for_loc = Ref::steal(Attr(lookup, "for_loc"));
  Ref fsn_scope = Ref::steal(for_loc ? Attr(fsn, "scope") : nullptr);
  Ref scope_name = Ref::steal(fsn_scope ? Attr(fsn_scope.get(), "name") : nullptr);
  if (!scope_name) return nullptr;
  if (DropInner(self) < 0) return nullptr;
  // Entries without their own location or scope are read against this result's values: for_loc
  // from the lookup object and the scope name from the fully scoped name.
  CInfoBytesIter* inner = NewInfoBytesIter(ibytes, for_loc.get(), scope_name.get(), engine.get(), ctx.get(),
                                           self->_fPrefixFilter);
  if (!inner) return nullptr;
  SetField(&self->_fInfoBytesIter, inner);
  // The field has taken its own reference, so the one from creation is released, leaving the field
  // as the owner.
  Py_DECREF(zelvo::Obj(inner));
  Ref item = Ref::steal(inner->vtab->GetNext(inner));
  if (!item) return nullptr;
  // The first entry is fetched before the class details and the candidate are worked out, so that
  // work is spent only on a result that yields something. Both are still in place before GetNext
  // turns this entry into a single.
  if (item.get() != kExhaustedIterValue) {
    Ref loc = Ref::steal(Attr(fsn, "loc"));
    Ref fsn_scope_name = Ref::steal(loc ? Attr(fsn, "scope_name") : nullptr);
    if (!fsn_scope_name) return nullptr;
    if (!IsEngine(engine.get()) || !IsContext(ctx.get())) return nullptr;
    Ref r = Ref::steal(self->vtab->_InitSpecializedClsInfo(self, loc.get(), fsn_scope_name.get(),
                                                           reinterpret_cast<ie::CInferenceEngine*>(engine.get()),
                                                           reinterpret_cast<ic::CInferContext*>(ctx.get())));
    if (!r) return nullptr;
    // This result's own entries decide the class-mismatch candidate of its singles.
    if (self->_fTransformSingles) {
      Ref pyi = Ref::steal(FindPyiClassForMismatch(self, ibytes, for_loc.get(), scope_name.get()));
      if (!pyi) return nullptr;
      SetField(&self->_fPyiClassForMismatchTransform, pyi.get());
    }
  } else if (DropInner(self) < 0) {
    return nullptr;
  }
  return item.release();
}

// Turns one raw entry into a single, in a fixed order: the engine resolves it, a stub class may
// replace a function, the specialized class's details are applied, and a resulting type hint has
// its prefixes popped. An inner iterator must be in place, since the engine and context are taken
// from it and not from this object.
PyObject* CSingleResolvedIter__GetSingleForInfoBytes(CSingleResolvedIter* self, si::CScope* scope, PyObject* ibytes) {
  if (self->_fInfoBytesIter == Py_None) return zelvo::NoAttribute(Py_None, "_fEngine");
  if (!scope || zelvo::Obj(scope) == Py_None) return zelvo::NoAttribute(Py_None, "loc");
  if (!ibytes || !PyBytes_Check(ibytes)) {
    zelvo::Expected("bytes", ibytes);
    return nullptr;
  }
  Ref inner_ref = Ref::borrow(self->_fInfoBytesIter);
  auto* inner = reinterpret_cast<CInfoBytesIter*>(inner_ref.get());
  Ref engine_ref = Ref::borrow(inner->_fEngine);
  Ref ctx = Ref::borrow(inner->_fCtx);
  if (engine_ref.get() == Py_None) return zelvo::NoAttribute(Py_None, "_SingleResolvedInfo");
  auto* engine = reinterpret_cast<ie::CInferenceEngine*>(engine_ref.get());
  Ref single = Ref::steal(CheckedSingle(engine->vtab->_SingleResolvedInfo(engine, ibytes, scope->loc, scope->name,
                                                                          Py_None, 0, 0)));
  if (!single) return nullptr;
  if (self->_fTransformSingles) {
    // A single of None skips the replacement and is returned as it is; both transforms read native
    // fields of the single.
    if (self->_fPyiClassForMismatchTransform != Py_None && single.get() != Py_None) {
      single = Ref::steal(CheckedSingle(CSingleResolvedIter__TransformClassMismatch(
          self, reinterpret_cast<si::CSingleResolvedInfo*>(single.get()))));
      if (!single) return nullptr;
    }
    if (self->_fSpecializedClsDetails != Py_None) {
      Ref details = Ref::borrow(self->_fSpecializedClsDetails);
      if (!tl::IsDetails(details.get())) return zelvo::CannotConvert(details.get(), "CTypeLedger");
      if (single.get() == Py_None) return single.release();
      auto* d = reinterpret_cast<tl::CTypeLedger*>(details.get());
      single = Ref::steal(CheckedSingle(
          d->vtab->SpecializeSingle(d, reinterpret_cast<si::CSingleResolvedInfo*>(single.get()), 0)));
      if (!single) return nullptr;
      // Only a type hint goes through the extra engine step, and the kind is tested on the
      // specialized single, because specializing may have changed it.
      if (single.get() != Py_None &&
          reinterpret_cast<si::CSingleResolvedInfo*>(single.get())->kind ==
              static_cast<unsigned char>(*si::gSymbolinfo.kTypeHintKind)) {
        if (!IsContext(ctx.get())) return nullptr;
        single = Ref::steal(CheckedSingle(engine->vtab->_PopPrefixesFromWithinTypeHint(
            engine, reinterpret_cast<si::CSingleResolvedInfo*>(single.get()),
            reinterpret_cast<ic::CInferContext*>(ctx.get()), 0)));
        if (!single) return nullptr;
      }
    }
  }
  return single.release();
}

// Only function singles are changed; any other kind comes back as the same object with a new
// reference. A class single therefore passes unharmed even while a candidate is set.
PyObject* CSingleResolvedIter__TransformClassMismatch(CSingleResolvedIter* self, si::CSingleResolvedInfo* single) {
  PyObject* pyi = self->_fPyiClassForMismatchTransform;
  if (!single || zelvo::Obj(single) == Py_None) Py_RETURN_NONE;
  if (pyi != Py_None && PyBytes_Check(pyi) && single->kind == static_cast<unsigned char>(*si::gSymbolinfo.kFunctionKind)) {
    // The candidate bytes are held during the call, so they stay alive even if the field is
    // replaced meanwhile.
    Ref keep = Ref::borrow(pyi);
    return zelvo::Obj(single->vtab->ReplaceInfoBytes(single, keep.get()));
  }
  return Py_NewRef(zelvo::Obj(single));
}

// Takes entries from three sources in order: pending singles, the current inner iterator, then the
// remaining lookup results. It returns a single or None for an entry, the marker when all sources
// are used up, and null on an error.
PyObject* CSingleResolvedIter_GetNext(CSingleResolvedIter* self) {
  // Singles put in the pending list come first (oldest first).
  while (PyList_Check(self->_fPendingSingleList)) {
    PyObject* single = PopFront(&self->_fPendingSingleList);
    if (single) return single;
    if (PyErr_Occurred()) return nullptr;
  }
  Ref item;
  if (self->_fInfoBytesIter != Py_None) {
    Ref inner = Ref::borrow(self->_fInfoBytesIter);
    auto* it = reinterpret_cast<CInfoBytesIter*>(inner.get());
    item = Ref::steal(it->vtab->GetNext(it));
    if (!item) return nullptr;
    // The inner iterator is dropped only if the field still holds the one just stepped, because
    // another may have been put there during the call.
    if (item.get() == kExhaustedIterValue && self->_fInfoBytesIter == inner.get() && DropInner(self) < 0)
      return nullptr;
  } else {
    item = Ref::steal(Exhausted());
  }
  // Results that yield nothing are skipped by looping. With three results where only the last has
  // an entry, the first two passes return the marker and the third returns a tuple, which ends the
  // loop.
  while (item.get() == kExhaustedIterValue && self->_fRemainingLookupResults != Py_None) {
    item = Ref::steal(self->vtab->_PopNextLookupResultAndGetNext(self));
    if (!item) return nullptr;
    // A special form arrives as a finished single and is returned directly, without the stub
    // replacement or the specialization that raw entries go through.
    if (IsSingle(item.get())) return item.release();
  }
  if (item.get() == kExhaustedIterValue) return item.release();
  if (!PyTuple_Check(item.get()) || PyTuple_GET_SIZE(item.get()) != 3) {
    PyErr_Format(PyExc_TypeError, "an info-bytes entry is a tuple of three, not %.200s", Py_TYPE(item.get())->tp_name);
    return nullptr;
  }
  // The entry's first two items, location and scope name, are packed into a scope object, and the
  // third is the info bytes to resolve.
  Ref scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(PyTuple_GET_ITEM(item.get(), 0),
                                                          PyTuple_GET_ITEM(item.get(), 1), 0)));
  if (!scope) return nullptr;
  return self->vtab->_GetSingleForInfoBytes(self, reinterpret_cast<si::CScope*>(scope.get()),
                                            PyTuple_GET_ITEM(item.get(), 2));
}

PyObject* CSingleResolvedIter_IterNext(PyObject* self) {
  // GetNext signals the end with the marker, while Python's protocol expects null without an
  // exception. EndAtMarker stands between the two, so the marker does not have to be known to a
  // for loop.
  auto* it = reinterpret_cast<CSingleResolvedIter*>(self);
  return EndAtMarker(it->vtab->GetNext(it));
}

}  // namespace pysource::scopewalk
