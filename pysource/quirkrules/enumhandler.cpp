// The Enum handler: an attribute of an enum class that names one of its
// values resolves to an instance of the value's literal type, and the
// completions of an enum class mark its values as instances.
#include "handlercalls.h"
#include "names.h"

#include "scopewalk_classes.h"
#include "typeledger.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;

namespace {

// Callers test the result for null before touching the vtable, because the field is an untyped
// object checked against the location cache class at each use.
lc::CLocationCache* LocCache(_CEnumSupport* self, const char* op) {
  return zelvo::FieldAs<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

ie::CInferenceEngine* Engine(_CEnumSupport* self, const char* op) {
  return zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType, op);
}

// 1 when the analysed Python is 3 or later, 0 when older, -1 on error.
int IsPython3(_CEnumSupport* self) {
  lc::CLocationCache* cache = LocCache(self, "GetPythonMajorVersion");
  if (!cache) return -1;
  // The C-level getter returns a plain integer, so -1 alone is ambiguous. It counts as a failure
  // only when a Python error is pending, and otherwise falls through to the "older" answer.
  Py_ssize_t major = cache->vtab->GetPythonMajorVersion(cache, 0);
  if (major == -1 && PyErr_Occurred()) return -1;
  return major >= 3 ? 1 : 0;
}

// ctx as the engine takes it: None or a CInferContext (else TypeError).
bool AsContext(PyObject* ctx, ic::CInferContext** out) {
  // None travels as the Py_None object itself behind a CInferContext pointer, not as a null
  // pointer. Code that receives it must compare with Py_None before reading a context field.
  if (ctx == Py_None) {
    *out = reinterpret_cast<ic::CInferContext*>(Py_None);
    return true;
  }
  if (!PyObject_TypeCheck(ctx, ic::gInferencectxClasses.CInferContextType)) {
    zelvo::CannotConvert(ctx, ic::gInferencectxClasses.CInferContextType);
    return false;
  }
  *out = reinterpret_cast<ic::CInferContext*>(ctx);
  return true;
}

// The engine's details store's class details of `arg` when it is an enum
// subclass: a new reference, None, or null on error.
PyObject* EnumClassDetails(_CEnumSupport* self, PyObject* arg, PyObject* ctx) {
  ie::CInferenceEngine* engine = Engine(self, "_fDetailsStore");
  if (!engine) return nullptr;
  // The store is held for the length of the call below, so replacing the engine's field meanwhile
  // cannot free it.
  Ref store = Ref::borrow(engine->_fDetailsStore);
  if (!tl::IsDetailsStore(store.get())) return zelvo::CannotConvert(store.get(), tl::gTypeledgerClasses._CDetailsStoreImplType);
  auto* impl = reinterpret_cast<tl::_CDetailsStoreImpl*>(store.get());
  return impl->vtab->GetClassDetailsIfEnumSubClass(impl, arg, ctx);
}

// The cast is unchecked: the argument must already be a CSingleResolvedInfo. Both callers pass
// members collected by calls::SinglesOf.
bool IsClassSingle(PyObject* single) {
  return reinterpret_cast<si::CSingleResolvedInfo*>(single)->kind == *si::gSymbolinfo.kClassKind;
}

// The scope (loc, scope name) of a fully scoped name, checked.
si::CScope* ScopeOf(PyObject* fully_scoped) {
  if (!PyObject_TypeCheck(fully_scoped, si::gSymbolinfoClasses.CFullyScopedNameType)) {
    zelvo::CannotConvert(fully_scoped, si::gSymbolinfoClasses.CFullyScopedNameType);
    return nullptr;
  }
  // The scope comes back borrowed from the fully scoped name. A caller that runs further Python
  // code while using it needs its own reference, or must keep that name alive.
  PyObject* scope = reinterpret_cast<si::CFullyScopedName*>(fully_scoped)->scope;
  if (!PyObject_TypeCheck(scope, si::gSymbolinfoClasses.CScopeType)) {
    zelvo::CannotConvert(scope, si::gSymbolinfoClasses.CScopeType);
    return nullptr;
  }
  return reinterpret_cast<si::CScope*>(scope);
}

// Whether `name` (after its ".") is a _sunder_ or __dunder__ name, which an
// enum class never makes a member: 1, 0.
int IsSunderOrDunder(PyObject* name, Py_ssize_t start) {
  // n counts the characters from start on, and at() takes negative indexes from the end, so at(-1)
  // is the last character. The length tests below run first and keep each index in range.
  Py_ssize_t n = PyUnicode_GET_LENGTH(name) - start;
  auto at = [&](Py_ssize_t i) { return PyUnicode_READ_CHAR(name, start + (i < 0 ? n + i : i)); };
  // For "_ignore_", the outer characters are underscores and their neighbours 'i' and 'e' are not,
  // so the answer is 1. "__" is too short, and "___" fails because its middle character is an
  // underscore.
  if (n > 2 && at(0) == '_' && at(-1) == '_' && at(1) != '_' && at(-2) != '_') return 1;
  // For "__init__", two underscores stand at each end with 'i' and 't' inside them. The shortest
  // match is five characters, such as "__x__"; "____" gives 0.
  if (n > 4 && at(0) == '_' && at(1) == '_' && at(-1) == '_' && at(-2) == '_' && at(2) != '_' && at(-3) != '_')
    return 1;
  return 0;
}

// Whether two locations or scope names are equal: 1, 0, or -1.
int Same(PyObject* a, PyObject* b) { return a == b ? 1 : PyObject_RichCompareBool(a, b, Py_EQ); }

}  // namespace

// Looks the name up in the class and returns the first definition that belongs to the class itself
// or to an enum base, as a new reference to its fully scoped name. None means the name is no enum
// value; null means an error is set.
PyObject* _CEnumSupport__GetFullyScopedForEnumValue(_CEnumSupport* self, PyObject* cls_details, PyObject* name,
                                                    PyObject* ctx) {
  int py3 = IsPython3(self);
  if (py3 <= 0) return py3 < 0 ? nullptr : Py_NewRef(Py_None);
  if (!tl::IsDetails(cls_details)) return zelvo::CannotConvert(cls_details, tl::gTypeledgerClasses.CTypeLedgerType);
  if (!PyUnicode_Check(name)) return zelvo::CannotConvert(name, &PyUnicode_Type);
  ic::CInferContext* c;
  if (!AsContext(ctx, &c)) return nullptr;
  ie::CInferenceEngine* engine = Engine(self, "LookupName");
  if (!engine) return nullptr;
  // The engine and the class details are held because the lookups below can run arbitrary Python
  // code that might drop the last other reference.
  Ref engine_ref = Ref::borrow(zelvo::Obj(engine));
  Ref cls_ref = Ref::borrow(cls_details);
  auto* details = reinterpret_cast<tl::CTypeLedger*>(cls_details);
  Ref dotted;
  // Both spellings are accepted because completion names arrive as bare dictionary keys: "RED"
  // becomes ".RED", while ".RED" is used as it stands. The check after this skips one character
  // for the dot.
  if (PyUnicode_GET_LENGTH(name) > 0 && PyUnicode_READ_CHAR(name, 0) == '.')
    dotted = Ref::borrow(name);
  else
    dotted = Ref::steal(PyUnicode_FromFormat(".%U", name));
  if (!dotted) return nullptr;
  // The enum class keeps such names as attributes of the class, not members.
  if (IsSunderOrDunder(dotted.get(), 1)) Py_RETURN_NONE;
  Ref primary = Ref::borrow(details->fPrimarySingle);
  if (!PyObject_TypeCheck(primary.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return zelvo::CannotConvert(primary.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType);
  // The class's location and scope name are kept together: they form the lookup key here, and
  // later decide whether a result was defined in this very class.
  Ref cls_loc = Ref::borrow(reinterpret_cast<si::CSingleResolvedInfo*>(primary.get())->loc);
  Ref cls_scope_name = Ref::borrow(details->fDefinedScopeName);
  if (!PyUnicode_Check(cls_scope_name.get())) return zelvo::CannotConvert(cls_scope_name.get(), &PyUnicode_Type);
  Ref fully = Ref::steal(
      zelvo::Obj(si::gSymbolinfo.FullyScopedName(cls_loc.get(), cls_scope_name.get(), dotted.get(), 0)));
  if (!fully) return nullptr;
  Ref results = Ref::steal(
      engine->vtab->LookupName(engine, reinterpret_cast<si::CFullyScopedName*>(fully.get()), c, 1, 0));
  if (!results) return nullptr;
  // A definition of a function, method, class or import is never a value.
  if (!PyObject_TypeCheck(kDefClassImportKindFilter, si::gSymbolinfoClasses.CKindFilterType))
    return zelvo::CannotConvert(kDefClassImportKindFilter, si::gSymbolinfoClasses.CKindFilterType);
  // One hit under this filter is enough to reject the name as a whole, even if other results for
  // it are plain assignments.
  Ref iter = Ref::steal(engine->vtab->LookupResultsIter(
      engine, results.get(), reinterpret_cast<si::CKindFilter*>(kDefClassImportKindFilter), c, 0));
  if (!iter) return nullptr;
  {
    // Only the first step is taken. The kDone call comes before the result is acted on, so the
    // iterator is finished on both the found and the not-found path.
    Ref stepper = Ref::steal(PyObject_GetIter(iter.get()));
    Ref first;
    if (stepper) first = Ref::steal(PyIter_Next(stepper.get()));
    if (calls::CallKeepingError(iter.get(), kDone) < 0) return nullptr;
    if (first) Py_RETURN_NONE;
  }
  // A list copy gives stable indexes while the engine calls in the loop run. Result order is kept,
  // which matters because the first acceptable definition wins.
  Ref list = Ref::steal(PySequence_List(results.get()));
  if (!list) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref result = Ref::borrow(PyList_GET_ITEM(list.get(), i));
    // The first element of a result is its fully scoped name. A result without one has no scope to
    // compare and is passed over.
    Ref d = Ref::steal(PySequence_GetItem(result.get(), 0));
    if (!d) return nullptr;
    if (d.get() == Py_None) continue;
    si::CScope* scope = ScopeOf(d.get());
    if (!scope) return nullptr;
    Ref scope_ref = Ref::borrow(zelvo::Obj(scope));
    // Location and scope name must both match, since classes in different files can share a scope
    // name. If either differs, the definition is treated as inherited and its holder is examined.
    int same_loc = Same(scope->loc, cls_loc.get());
    if (same_loc < 0) return nullptr;
    if (same_loc) {
      int same_scope = Same(scope->name, cls_scope_name.get());
      if (same_scope < 0) return nullptr;
      if (same_scope) return d.release();
    }
    // Defined in a base: a value only when that base is an enum class too.
    Ref holder = Ref::steal(si::gSymbolinfo.FullyScopedForScopeName(scope->loc, scope->name, 0));
    if (!holder) return nullptr;
    if (!PyObject_TypeCheck(holder.get(), si::gSymbolinfoClasses.CFullyScopedNameType))
      return zelvo::CannotConvert(holder.get(), si::gSymbolinfoClasses.CFullyScopedNameType);
    // The scope that holds the definition is resolved like any other name, and the details store
    // then judges whether it is an enum class. A plain mixin base gives None there, so the loop
    // moves on to the next result.
    Ref resolved =
        Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(holder.get()), c, 0));
    if (!resolved) return nullptr;
    Ref base_details = Ref::steal(EnumClassDetails(self, resolved.get(), ctx));
    if (!base_details) return nullptr;
    if (base_details.get() != Py_None) return d.release();
  }
  Py_RETURN_NONE;
}

// Besides returning instances, this removes the enum classes it answered for from left_resolved.
// The dispatcher passes the same set to each handler in turn, so later handlers no longer see
// those classes. Errors inside the loop return before the set is changed.
PyObject* _CEnumSupport_ResolveGetAttr(_CEnumSupport* self, PyObject* left_resolved, PyObject* trailer,
                                       ic::CInferContext* ctx) {
  int py3 = IsPython3(self);
  if (py3 <= 0) return py3 < 0 ? nullptr : Py_NewRef(Py_None);
  if (left_resolved == Py_None) Py_RETURN_NONE;
  if (!PySet_Check(left_resolved)) return zelvo::CannotConvert(left_resolved, &PySet_Type);
  if (!PyUnicode_Check(trailer)) return zelvo::CannotConvert(trailer, &PyUnicode_Type);
  calls::Members singles;
  if (calls::SinglesOf(left_resolved, &singles) < 0) return nullptr;
  // Both stay null until something is found. A null result becomes None at the end, which the
  // dispatcher reads as "no contribution", and a null list skips the removal.
  Ref handled, result;
  Ref typing_scope;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    if (!IsClassSingle(single)) continue;
    Ref details = Ref::steal(EnumClassDetails(self, single, zelvo::Obj(ctx)));
    if (!details) return nullptr;
    if (details.get() == Py_None) continue;
    Ref d = Ref::steal(_CEnumSupport__GetFullyScopedForEnumValue(self, details.get(), trailer, zelvo::Obj(ctx)));
    if (!d) return nullptr;
    if (d.get() == Py_None) continue;
    if (calls::AppendPossiblyNone(handled, single) < 0) return nullptr;
    lc::CLocationCache* cache = LocCache(self, "GetTypingLoc");
    if (!cache) return nullptr;
    Ref typing_loc = Ref::steal(cache->vtab->GetTypingLoc(cache, 0));
    if (!typing_loc) return nullptr;
    // The hint text is written as seen from the typing module's scope, and the instance below is
    // created at that same location. The two must agree, because "Literal" and the value's text
    // are names relative to that place.
    typing_scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(typing_loc.get(), *si::gSymbolinfo.kModuleScopeName, 0)));
    if (!typing_scope) return nullptr;
    it::CTypingGenericSupport* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
        self->_fTypingSupport, it::gInfertypingClasses.CTypingGenericSupportType, "HintTextForFullyScoped");
    if (!typing) return nullptr;
    Ref typing_ref = Ref::borrow(zelvo::Obj(typing));
    Ref text = Ref::steal(typing->vtab->HintTextForFullyScoped(typing, d.get(), typing_scope.get(), zelvo::Obj(ctx), 1, 0));
    if (!text) return nullptr;
    // A value whose text cannot be named is left to ordinary resolution
    // rather than typed as None.
    if (text.get() == Py_None) {
      // Takes back the append made for this class a few steps earlier: with two entries, the slice
      // from 1 to 2 is deleted and the first stays. The class therefore remains in left_resolved.
      PyList_SetSlice(handled.get(), PyList_GET_SIZE(handled.get()) - 1, PyList_GET_SIZE(handled.get()), nullptr);
      continue;
    }
    if (!PyUnicode_Check(text.get())) return zelvo::CannotConvert(text.get(), &PyUnicode_Type);
    // If the text were "Color.RED", the hint would be "Literal[Color.RED]".
    Ref hint = Ref::steal(PyUnicode_FromFormat("Literal[%U]", text.get()));
    if (!hint) return nullptr;
    Ref inst = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(
        reinterpret_cast<si::CScope*>(typing_scope.get())->loc, hint.get(), 0));
    if (!inst) return nullptr;
    if (!result) {
      result = Ref::steal(PySet_New(nullptr));
      if (!result) return nullptr;
    }
    if (PySet_Add(result.get(), inst.get()) < 0) return nullptr;
  }
  // Removal waits until the loop is over, so the set keeps its members while singles taken from it
  // are still being worked on.
  if (handled && calls::RemoveAll(left_resolved, handled.get()) < 0) return nullptr;
  return result ? result.release() : Py_NewRef(Py_None);
}

// For each enum class, the builder first adds the class's names in its usual way. The dictionary
// is then compared with its earlier keys, and new names that prove to be enum values are
// relabelled. The handled classes finally leave the set, so code that uses it afterwards does not
// process them again.
PyObject* _CEnumSupport_AddCompletions(_CEnumSupport* self, PyObject* resolved, PyObject* builder, PyObject* ctx) {
  int py3 = IsPython3(self);
  if (py3 <= 0) return py3 < 0 ? nullptr : Py_NewRef(Py_None);
  if (resolved == Py_None) Py_RETURN_NONE;
  if (!PySet_Check(resolved)) return zelvo::CannotConvert(resolved, &PySet_Type);
  PyTypeObject* forge_type = ::pysource::suggestforge::gSuggestforgeClasses.CSuggestForgeType;
  calls::Members singles;
  if (calls::SinglesOf(resolved, &singles) < 0) return nullptr;
  Ref handled = Ref::steal(PyList_New(0));
  if (!handled) return nullptr;
  // The "(s)" format builds a one-element tuple, not a bare string. This one tuple is shared by
  // all entries relabelled in this call.
  Ref instance_words = Ref::steal(Py_BuildValue("(s)", "instance"));
  if (!instance_words) return nullptr;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    if (!IsClassSingle(single)) continue;
    Ref details = Ref::steal(EnumClassDetails(self, single, ctx));
    if (!details) return nullptr;
    if (details.get() == Py_None) continue;
    if (PyList_Append(handled.get(), single) < 0) return nullptr;
    // The builder is checked only once an enum class has been found, so a set without one returns
    // None whatever the builder is.
    if (!PyObject_TypeCheck(builder, forge_type)) return zelvo::CannotConvert(builder, forge_type);
    Ref keep_builder = Ref::borrow(builder);
    auto* forge = reinterpret_cast<::pysource::suggestforge::CSuggestForge*>(builder);
    // Names in the dictionary before this class's were added came from other
    // singles of the set: only this class's own names are relabelled.
    Ref before = Ref::steal(PySet_New(nullptr));
    if (!before) return nullptr;
    if (PyDict_Check(forge->_fCompletionsDict)) {
      // These keys are copied into a set before the builder runs, since the dictionary itself is
      // about to grow.
      Ref old = Ref::steal(PyDict_Keys(forge->_fCompletionsDict));
      if (!old) return nullptr;
      for (Py_ssize_t k = 0; k < PyList_GET_SIZE(old.get()); ++k)
        if (PySet_Add(before.get(), PyList_GET_ITEM(old.get(), k)) < 0) return nullptr;
    }
    Ref scope_iter = Ref::steal(PyObject_CallMethod(builder, "_GetScopeIter", "OO", single, ctx));
    if (!scope_iter) return nullptr;
    if (scope_iter.get() != Py_None) {
      Ref added = Ref::steal(PyObject_CallMethod(builder, "_AddToCompletionNames", "OO", scope_iter.get(), ctx));
      // kDone is called even when adding the names failed; the failure is reported only
      // afterwards, through the null result.
      if (calls::CallKeepingError(scope_iter.get(), kDone) < 0 || !added) return nullptr;
    }
    Ref completions = Ref::borrow(forge->_fCompletionsDict);
    if (!PyDict_Check(completions.get())) return zelvo::CannotConvert(completions.get(), &PyDict_Type);
    // PyDict_Keys returns a separate list, so writing to the dictionary inside the loop does not
    // disturb the iteration.
    Ref names = Ref::steal(PyDict_Keys(completions.get()));
    if (!names) return nullptr;
    for (Py_ssize_t j = 0; j < PyList_GET_SIZE(names.get()); ++j) {
      PyObject* name = PyList_GET_ITEM(names.get(), j);
      if (!PyUnicode_Check(name)) continue;
      // If "x" was present before and the dictionary now holds "x" and "RED", only "RED" goes on.
      // A name shared with an earlier single keeps the entry it has.
      int seen = PySet_Contains(before.get(), name);
      if (seen < 0) return nullptr;
      if (seen) continue;
      // This is wider than the dunder test in the lookup: "__x" is skipped too, without the cost
      // of a lookup. Names with a single leading underscore still go through.
      if (PyUnicode_GET_LENGTH(name) >= 2 && PyUnicode_READ_CHAR(name, 0) == '_' && PyUnicode_READ_CHAR(name, 1) == '_')
        continue;
      Ref d = Ref::steal(_CEnumSupport__GetFullyScopedForEnumValue(self, details.get(), name, ctx));
      if (!d) return nullptr;
      if (d.get() == Py_None) continue;
      // (the builder's dictionaries are read again: what ran above may replace them)
      if (!PyDict_Check(forge->_fCompletionsDict)) return zelvo::CannotConvert(forge->_fCompletionsDict, &PyDict_Type);
      if (PyDict_SetItem(forge->_fCompletionsDict, name, instance_words.get()) < 0) return nullptr;
      Ref resolved_dict = Ref::borrow(forge->_fResolvedDict);
      // With no dictionary of resolved types to fill, the new label alone is enough and the name
      // is finished.
      if (resolved_dict.get() == Py_None) continue;
      if (!PyDict_Check(resolved_dict.get())) return zelvo::CannotConvert(resolved_dict.get(), &PyDict_Type);
      si::CScope* scope = ScopeOf(d.get());
      if (!scope) return nullptr;
      // The instance is of the class whose scope holds the definition, so an inherited value is
      // typed as the base that defines it. No Literal hint is built here, unlike in attribute
      // resolution.
      Ref inst = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(scope->loc, scope->name, 0));
      if (!inst) return nullptr;
      // The entry is a set even for a single type, so each value gets a fresh one-member set.
      Ref one = Ref::steal(PySet_New(nullptr));
      if (!one || PySet_Add(one.get(), inst.get()) < 0) return nullptr;
      // Keyed by the completion name, as the builder keys its own entries.
      if (PyDict_SetItem(resolved_dict.get(), name, one.get()) < 0) return nullptr;
    }
  }
  if (calls::RemoveAll(resolved, handled.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::quirkrules
