// The reduction main loop: the reduced set built from a resolved set, kind by
// kind, and the insertion of one single.
#include "canonicalize_impl.h"
#include "namespaces.h"

namespace pysource::canonicalize {

using zelvo::Ref;

namespace {

// Narrows the stored 32-bit kind to char first, so that both sides of the comparison have the same
// width and signedness.
bool KindIs(int32_t kind, const char* code) { return static_cast<char>(kind) == *code; }

// 1 when `single` equals a member of `active` (a list, or null for none), 0
// when not, -1 on failure.
int UnderReduction(PyObject* active, PyObject* single) {
  // A null list counts as empty, so a top-level reduction compares nothing and gets 0.
  Py_ssize_t n = active ? PyList_GET_SIZE(active) : 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Compares by equality, not identity, so an equal single built anew by a nested reduction is
    // still recognised.
    int r = PyObject_RichCompareBool(PyList_GET_ITEM(active, i), single, Py_EQ);
    if (r != 0) return r;
  }
  return 0;
}

// Reduces `reduced` further with `single` marked as under reduction (the
// list of those is made at the first recursion).
int Recurse(CResolvedReducerImpl* self, PyObject* reduced, PyObject* ctx, PyObject* active, PyObject* single) {
  // Owns a list made here until the function returns; `active` only points at it. A list passed in
  // stays the caller's.
  Ref made;
  if (!active) {
    made = Ref::steal(PyList_New(0));
    if (!made) return -1;
    active = made.get();
  }
  // The set check comes before the append, so a bad `reduced` leaves the list as it was.
  if (ExpectSet(reduced) < 0 || PyList_Append(active, single) < 0) return -1;
  Ref r = Ref::steal(AddToReducedSet(self, reduced, ctx, active));
  // Nested calls take off what they put on, so `single` is the last entry again here. It is
  // removed even when the recursion failed: with two entries, n is 2 and the slice from 1 to 2 is
  // deleted, which leaves the outer mark in place.
  Py_ssize_t n = PyList_GET_SIZE(active);
  if (PyList_SetSlice(active, n - 1, n, nullptr) < 0) return -1;
  return r ? 0 : -1;
}

// Adds a prebuilt single of the location cache (a field that may hold None).
int AddPrebuilt(CResolvedReducerImpl* self, PyObject* single) { return PySet_Add(self->_fReducedSet, single); }

// Step 3 of the insertion: 1 when a builtin string instance was replaced by
// the prebuilt singles, 0 when the single goes on, -1 on failure.
int AddBuiltinString(CResolvedReducerImpl* self, CLocationCache* cache, CSingleResolvedInfo* single) {
  Ref name = Ref::steal(CResolvedReducerImpl__GetClassNameOfClassOrInstance(self, single));
  if (!name) return -1;
  PyObject *base, *index_suffix, *subscripts;
  if (SplitName(name.get(), &base, &index_suffix, &subscripts) < 0) return -1;
  // Takes over the three new references SplitName hands out, so each return below releases them.
  // The raw `base` stays usable as long as `b` lives.
  Ref b = Ref::steal(base), x = Ref::steal(index_suffix), s = Ref::steal(subscripts);
  // Asked for only by the names whose outcome depends on the version; the other names skip the
  // call.
  auto major = [&]() -> Py_ssize_t { return cache->vtab->GetPythonMajorVersion(cache, 0); };
  if (PyUnicode_CompareWithASCIIString(base, "str") == 0) return AddPrebuilt(self, cache->fStrSingleResolved) < 0 ? -1 : 1;
  if (PyUnicode_CompareWithASCIIString(base, "bytes") == 0) {
    Py_ssize_t m = major();
    // A negative version counts as a failure only with an exception set.
    if (m < 0 && PyErr_Occurred()) return -1;
    // Under major version 2 an instance of bytes becomes the prebuilt str single; under any other
    // it becomes the bytes one.
    return AddPrebuilt(self, m == 2 ? cache->fStrSingleResolved : cache->fBytesSingleResolved) < 0 ? -1 : 1;
  }
  if (PyUnicode_CompareWithASCIIString(base, "unicode") == 0)
    return AddPrebuilt(self, cache->fUnicodeSingleResolved) < 0 ? -1 : 1;
  if (PyUnicode_CompareWithASCIIString(base, "basestring") == 0) {
    Py_ssize_t m = major();
    if (m < 0 && PyErr_Occurred()) return -1;
    // This name stands for two singles: str and unicode under major version 2, str and bytes
    // otherwise.
    if (AddPrebuilt(self, cache->fStrSingleResolved) < 0) return -1;
    return AddPrebuilt(self, m == 2 ? cache->fUnicodeSingleResolved : cache->fBytesSingleResolved) < 0 ? -1 : 1;
  }
  return 0;
}

// Step 4: the single into its generic group.
int Group(CResolvedReducerImpl* self, CSingleResolvedInfo* single) {
  // The helper sets the exception and the comma expression then yields -1; the same pattern serves
  // the other checks in this function.
  if (!PyDict_Check(self->_fGenericDict)) return (zelvo::NoAttribute(self->_fGenericDict, "get"), -1);
  Ref name = Ref::steal(CResolvedReducerImpl__GetClassNameOfClassOrInstance(self, single));
  if (!name) return -1;
  PyObject *base, *index_suffix, *subscripts;
  if (SplitName(name.get(), &base, &index_suffix, &subscripts) < 0) return -1;
  Ref b = Ref::steal(base), x = Ref::steal(index_suffix), s = Ref::steal(subscripts);
  // Rebuilds the name with None in place of its subscripts, so that two singles which differ only
  // in subscripts get the same key, given equal kind and loc.
  Ref plain = Ref::steal(si::gSymbolinfo.AppendScopeSuffixes(base, index_suffix, Py_None, 0));
  if (!plain) return -1;
  // Goes through signed char so that the number in the key does not depend on whether the
  // platform's plain char is signed.
  Ref kind = Ref::steal(PyLong_FromLong(static_cast<signed char>(single->kind)));
  if (!kind) return -1;
  // PyTuple_Pack takes a reference to each item, so a null loc has to become an exception before
  // the key is built.
  if (!single->loc) return (zelvo::NoAttribute(zelvo::Obj(single), "loc"), -1);
  Ref key = Ref::steal(PyTuple_Pack(3, kind.get(), single->loc, plain.get()));
  if (!key) return -1;
  PyObject* group = PyDict_GetItemWithError(self->_fGenericDict, key.get());  // borrowed
  // A null group without an exception just means a new key; with one, hashing or comparing the key
  // failed.
  if (!group && PyErr_Occurred()) return -1;
  Ref held;
  // None stored under the key is treated like a missing entry and replaced by a fresh set.
  if (!group || group == Py_None) {
    held = Ref::steal(PySet_New(nullptr));
    if (!held || PyDict_SetItem(self->_fGenericDict, key.get(), held.get()) < 0) return -1;
    group = held.get();
  }
  if (!PyAnySet_Check(group)) return (zelvo::NoAttribute(group, "add"), -1);
  return PySet_Add(group, zelvo::Obj(single));
}

// What an instance of a special form stands for: the classes its reduction
// gives become instances of them (a value annotated List[C] is a list, not
// the class list), except for a Type form, whose value is the class itself.
PyObject* AsInstancesOfForm(PyObject* single, PyObject* reduced) {
  CSingleResolvedInfo* s = AsSingle(single);
  if (!s) return nullptr;
  // Other kinds pass through: the caller gets a new reference to the very same set, not a copy.
  if (s->kind != *si::gSymbolinfo.kInstanceKind) return Py_NewRef(reduced);
  Ref type_text = Ref::steal(PyUnicode_FromString("Type"));
  if (!type_text) return nullptr;
  int is_type = s->vtab->ClassNameMatches(s, type_text.get());
  if (is_type < 0) return nullptr;
  if (is_type) return Py_NewRef(reduced);
  Ref out = Ref::steal(PySet_New(nullptr));
  Ref it = out ? Ref::steal(PyObject_GetIter(reduced)) : Ref();
  if (!it) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    CSingleResolvedInfo* x = AsSingle(item.get());
    if (!x) return nullptr;
    // Starts as the item itself, so members that are not classes are carried over unchanged.
    Ref made = Ref::borrow(item.get());
    if (x->kind == *si::gSymbolinfo.kClassKind) {
      Ref name = Ref::steal(x->vtab->GetDefinedScopeName(x));
      if (!name) return nullptr;
      made = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(x->loc, name.get(), 0));
      if (!made) return nullptr;
    }
    // A class that yields None instead of an instance is dropped, so the new set can be smaller
    // than `reduced`, or even empty.
    if (made.get() != Py_None && PySet_Add(out.get(), made.get()) < 0) return nullptr;
  }
  // PyIter_Next gives null both at the end and on failure; only the exception tells a finished
  // walk from a broken one.
  if (PyErr_Occurred()) return nullptr;
  return out.release();
}

}  // namespace

// On success the three outputs are new references the caller must release. On failure none of them
// has been written, so there is nothing to release.
int SplitName(PyObject* name, PyObject** base, PyObject** index_suffix, PyObject** subscripts) {
  Ref split = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(name, 0));
  if (!split) return -1;
  if (!PyTuple_Check(split.get()) || PyTuple_GET_SIZE(split.get()) != 3) {
    if (split.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    } else {
      Py_ssize_t n = PyObject_Length(split.get());
      if (n < 0) return -1;
      if (n > 3)
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(3));
      else
        PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
    }
    return -1;
  }
  // Only the base name has to be a string, and it is checked before the first output is written;
  // the two suffix parts are handed on as they come.
  if (ExpectStr(PyTuple_GET_ITEM(split.get(), 0)) < 0) return -1;
  *base = Py_NewRef(PyTuple_GET_ITEM(split.get(), 0));
  *index_suffix = Py_NewRef(PyTuple_GET_ITEM(split.get(), 1));
  *subscripts = Py_NewRef(PyTuple_GET_ITEM(split.get(), 2));
  return 0;
}

// Works in three steps: insert the singles, reduce the generic groups, then copy the reduced set
// without the primitives that kept hints already cover. Nothing here empties the reducer's
// collections, so without CResolvedReducerImpl_Clear in between, a second call builds on what the
// first one left.
PyObject* CResolvedReducerImpl_ReduceResolved(CResolvedReducerImpl* self, PyObject* resolved, CInferContext* ctx) {
  if (ExpectSet(resolved) < 0) return nullptr;
  Ref own_ctx;
  // Without a context one is asked of the engine; `own_ctx` keeps it alive for the whole
  // reduction, as `ctx` is only a borrowed pointer.
  if (zelvo::Obj(ctx) == Py_None || !ctx) {
    CInferenceEngine* engine = EngineOf(self, "NewContext");
    if (!engine) return nullptr;
    own_ctx = Ref::steal(engine->vtab->NewContext(engine, 0));
    if (!own_ctx) return nullptr;
    // The cast below is unchecked, so the type is tested here; None is let through as it is.
    if (own_ctx.get() != Py_None &&
        !PyObject_TypeCheck(own_ctx.get(), ::pysource::inferencectx::gInferencectxClasses.CInferContextType))
      return zelvo::CannotConvert(own_ctx.get(), ::pysource::inferencectx::gInferencectxClasses.CInferContextType);
    ctx = reinterpret_cast<CInferContext*>(own_ctx.get());
  }
  // Must run before the generics step, because inserting class and instance singles is what fills
  // the groups in _fGenericDict.
  Ref added = Ref::steal(CResolvedReducerImpl__AddToReducedSet(self, resolved, zelvo::Obj(ctx)));
  if (!added) return nullptr;
  Ref generics = Ref::steal(CResolvedReducerImpl__ReduceGenerics(self, ctx));
  if (!generics) return nullptr;
  if (ExpectSet(self->_fReducedSet) < 0) return nullptr;
  // A copy, so that the discards below and whatever the caller does with the result leave the
  // reducer's own set alone.
  Ref result = Ref::steal(PySet_New(self->_fReducedSet));
  if (!result) return nullptr;
  // Filled only when hints are kept. If hint h reduces to {p} and p was also in the input, both
  // are in the reduced set, and p is taken out here so that h alone remains.
  if (PyAnySet_Check(self->_fPrimitivesForAddedHints) && PySet_GET_SIZE(self->_fPrimitivesForAddedHints) > 0) {
    Ref it = Ref::steal(PyObject_GetIter(self->_fPrimitivesForAddedHints));
    if (!it) return nullptr;
    while (PyObject* m = PyIter_Next(it.get())) {
      // Discarding a member that is not there gives 0, not an error, so primitives that were not
      // inserted on their own do no harm.
      int r = PySet_Discard(result.get(), m);
      Py_DECREF(m);
      if (r < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
  }
  return result.release();
}

// Tells which kinds enter the reduced set without any reduction of their own. Each code is a
// pointer to a character, compared by its first one.
int CResolvedReducerImpl__IsAlwaysCanonicalKind(CResolvedReducerImpl*, char kind) {
  const si::SymbolinfoPublished& a = si::gSymbolinfo;
  for (const char* k : {a.kFunctionKind, a.kMethodKind, a.kUnboundMethodKind, a.kClassKind, a.kInstanceKind,
                        a.kModuleKind, a.kDefLineScopeKind})
    if (kind == *k) return 1;
  return 0;
}

int CResolvedReducerImpl__IsTypeHintKind(CResolvedReducerImpl*, char kind) {
  const si::SymbolinfoPublished& a = si::gSymbolinfo;
  return kind == *a.kTypeHintKind || kind == *a.kInferredTypeHintKind;
}

// The entry from outside: nothing is under reduction yet, so it passes no list.
PyObject* CResolvedReducerImpl__AddToReducedSet(CResolvedReducerImpl* self, PyObject* resolved, PyObject* ctx) {
  return AddToReducedSet(self, resolved, ctx, nullptr);
}

// Walks the set and sends each single down one path: special forms and type hints are reduced and
// their results walked again through Recurse, canonical kinds are inserted directly, typed
// literals become instances, and other kinds are only logged. `active` holds the singles whose
// reduction is in progress, which keeps a self-containing reduction from recursing without end.
PyObject* AddToReducedSet(CResolvedReducerImpl* self, PyObject* resolved, PyObject* ctx, PyObject* active) {
  if (ExpectSet(resolved) < 0) return nullptr;
  CTypingGenericSupport* typing = TypingOf(self, "IsSpecialForm");
  if (!typing) return nullptr;
  Ref it = Ref::steal(PyObject_GetIter(resolved));
  if (!it) return nullptr;
  // Taken once before the walk; the calls in the loop body can run Python code that alters the set
  // being walked.
  const Py_ssize_t size = PySet_GET_SIZE(resolved);
  while (true) {
    if (PySet_GET_SIZE(resolved) != size) {  // (said before the set's own iterator says it its way)
      PyErr_SetString(PyExc_RuntimeError, "set changed size during iteration");
      return nullptr;
    }
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) {
      if (PyErr_Occurred()) return nullptr;
      break;
    }
    PyObject* single = item.get();
    // Asked before the kind is looked at: a form of instance kind would otherwise count as
    // canonical and go in unreduced.
    int form = typing->vtab->IsSpecialForm(typing, single, 0);
    if (form < 0 && PyErr_Occurred()) return nullptr;
    if (form > 0) {
      int again = UnderReduction(active, single);
      if (again < 0) return nullptr;
      if (again) {  // its own reduction holds it: it stands for itself
        if (!AsSingle(single)) return nullptr;
        Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, AsSingle(single), ctx));
        if (!r) return nullptr;
        continue;
      }
      CSingleResolvedInfo* form_single = AsSingle(single);
      if (!form_single) return nullptr;
      CInferContext* form_ctx = AsContext(ctx);
      if (!form_ctx) return nullptr;
      Ref reduced = Ref::steal(CResolvedReducerImpl__ReduceSpecialFormSingle(self, form_single, form_ctx, Py_True));
      if (!reduced) return nullptr;
      if (ExpectSet(reduced.get()) < 0) return nullptr;
      // Has to precede the test for `single` below, since a form of instance kind can only equal a
      // member once the classes have become instances.
      reduced = Ref::steal(AsInstancesOfForm(single, reduced.get()));
      if (!reduced) return nullptr;
      // An empty reduction adds nothing, a reduction to exactly {single} inserts the single
      // itself, and anything else, such as {single, x}, is walked again with the single marked.
      Py_ssize_t n = PySet_GET_SIZE(reduced.get());
      int itself = 0;
      if (n == 1) {
        itself = PySet_Contains(reduced.get(), single);
        if (itself < 0) return nullptr;
      }
      if (itself) {
        CSingleResolvedInfo* s = AsSingle(single);
        if (!s) return nullptr;
        Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, s, ctx));
        if (!r) return nullptr;
      } else if (n > 0 && Recurse(self, reduced.get(), ctx, active, single) < 0) {
        return nullptr;
      }
      continue;
    }
    CSingleResolvedInfo* s = AsSingle(single);
    if (!s) return nullptr;
    char kind = static_cast<char>(s->kind);
    if (CResolvedReducerImpl__IsAlwaysCanonicalKind(self, kind)) {
      Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, s, ctx));
      if (!r) return nullptr;
    } else if (CResolvedReducerImpl__IsTypeHintKind(self, kind)) {
      int again = UnderReduction(active, single);
      if (again < 0) return nullptr;
      if (again) {  // met inside its own reduction: it stands only for what else it gave
        if (self->_fKeepHints) {
          Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, s, ctx));
          if (!r) return nullptr;
        }
        continue;
      }
      CInferContext* hint_ctx = AsContext(ctx);
      if (!hint_ctx) return nullptr;
      Ref reduced = Ref::steal(CResolvedReducerImpl__ReduceTypeHintSingleResolved(self, s, hint_ctx));
      if (!reduced) return nullptr;
      // A kept hint goes in itself, and its reduction is only recorded, to be subtracted at the
      // end of ReduceResolved. Otherwise the hint is replaced by its reduction, which is walked
      // again because it may hold further hints or forms.
      if (self->_fKeepHints) {
        Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, s, ctx));
        if (!r) return nullptr;
        if (ExpectSet(self->_fPrimitivesForAddedHints) < 0 ||
            zelvo::SetUpdate(self->_fPrimitivesForAddedHints, reduced.get()) < 0)
          return nullptr;
      } else {
        if (ExpectSet(reduced.get()) < 0) return nullptr;
        if (PySet_GET_SIZE(reduced.get()) > 0 && Recurse(self, reduced.get(), ctx, active, single) < 0) return nullptr;
      }
    } else if (KindIs(s->kind, si::gSymbolinfo.kTypedLiteralKind)) {
      // A literal stands through an instance of its class when its info
      // places the class, else as itself (the completions builder walks its
      // class among the builtins).
      Ref scope = Ref::steal(s->vtab->GetClassScope(s));
      if (!scope) return nullptr;
      Ref instance = Ref::borrow(single);
      if (scope.get() != Py_None) {
        instance = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(scope.get(), Py_None, 0));
        if (!instance) return nullptr;
      }
      if (instance.get() != Py_None) {  // a class that makes no instance adds nothing
        CSingleResolvedInfo* made = AsSingle(instance.get());
        if (!made) return nullptr;
        Ref r = Ref::steal(CResolvedReducerImpl__AddSingleToReducedSet(self, made, ctx));
        if (!r) return nullptr;
      }
    } else {
      CInferenceEngine* engine = EngineOf(self, "fLog");
      if (!engine) return nullptr;
      if (engine->fLog == Py_None) continue;  // an engine that keeps no log: the single is left out all the same
      Ref text = Ref::steal(PyUnicode_FromFormat("Unexpected single in ReduceResolved(): %R", single));
      if (!text) return nullptr;
      // The log's return value is dropped, but an exception it raises ends the whole reduction.
      Ref r = Ref::steal(PyObject_CallOneArg(engine->fLog, text.get()));
      if (!r) return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// The order matters: a builtin single is first moved to the primary builtin location, then builtin
// string instances are swapped for prebuilt singles, then classes and instances are grouped, and
// last the single is inserted. Grouping and insertion therefore see the moved single.
PyObject* CResolvedReducerImpl__AddSingleToReducedSet(CResolvedReducerImpl* self, CSingleResolvedInfo* single,
                                                      PyObject*) {
  if (!single || zelvo::Obj(single) == Py_None) return zelvo::NoAttribute(Py_None, "kind");
  const si::SymbolinfoPublished& a = si::gSymbolinfo;
  CLocationCache* cache = LocCacheOf(self, "IsBuiltinLoc");
  if (!cache) return nullptr;
  // Keeps the current single alive; when a replacement is made below, `held` owns that one and
  // `single` points into it.
  Ref held = Ref::borrow(zelvo::Obj(single));
  bool is_class = KindIs(single->kind, a.kClassKind), is_instance = KindIs(single->kind, a.kInstanceKind);
  if (is_class || is_instance || KindIs(single->kind, a.kModuleKind)) {
    int builtin = cache->vtab->IsBuiltinLoc(cache, single->loc, 0);
    if (builtin < 0 && PyErr_Occurred()) return nullptr;
    if (builtin > 0) {
      Ref primary = Ref::steal(::pysource::locationcache::CLocationCache_GetBuiltinLoc(cache));
      if (!primary) return nullptr;
      // The loc is part of the group key, so the same builtin class seen from two builtin
      // locations would otherwise land in two groups.
      int same = PyObject_RichCompareBool(single->loc, primary.get(), Py_EQ);
      if (same < 0) return nullptr;
      if (!same) {
        // Only the loc changes; the remaining fields are carried over from the single.
        held = Ref::steal(zelvo::Obj(
            a.SingleResolvedInfo(single->ibytes, primary.get(), single->scope_name, single->conditional, 0)));
        if (!held) return nullptr;
        if (held.get() == Py_None) Py_RETURN_NONE;
        single = AsSingle(held.get());
        if (!single) return nullptr;
      }
    }
  }
  // The prebuilt singles are read from the cache only after this call reports a positive result;
  // otherwise a string instance goes on like any other.
  if (is_instance && cache->vtab->FetchSingleResolveds(cache, 0) > 0) {
    if (PyErr_Occurred()) return nullptr;
    int builtin = cache->vtab->IsBuiltinLoc(cache, single->loc, 0);
    if (builtin < 0 && PyErr_Occurred()) return nullptr;
    if (builtin > 0) {
      int r = AddBuiltinString(self, cache, single);
      if (r < 0) return nullptr;
      // The prebuilt singles are already in the reduced set, so the original is neither grouped
      // nor inserted.
      if (r > 0) Py_RETURN_NONE;
    }
  } else if (PyErr_Occurred()) {
    return nullptr;
  }
  // Grouping comes first, so a single that cannot be grouped does not reach the reduced set.
  if ((is_class || is_instance) && Group(self, single) < 0) return nullptr;
  if (ExpectSet(self->_fReducedSet) < 0 || PySet_Add(self->_fReducedSet, zelvo::Obj(single)) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::canonicalize
