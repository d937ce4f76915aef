// The details store's construction, its destroy step and the lookups the
// rest of the system calls: details of a scope, a single or a set of
// singles, of instances, and the enum test.
#include "store.h"

#include <string_view>

#include "tokentext.h"

namespace pysource::typeledger {

using store::AsOrNone;

namespace {

// The field is read and checked again at each use, and a null result means a Python error is set,
// so callers return at once.
it::CTypingGenericSupport* TypingSupport(_CDetailsStoreImpl* self, const char* op) {
  return zelvo::FieldAs<it::CTypingGenericSupport>(self->_fTypingSupportImpl,
                                                   it::gInfertypingClasses.CTypingGenericSupportType, op);
}

// A copy of the exact set `arg`, reduced by the typing support (the
// caller's set is never changed); with assertions on, None must not be in
// it. `who` names the operation for the type error of a set subclass.
PyObject* ReducedCopy(_CDetailsStoreImpl* self, PyObject* arg) {
  // The test is for an exact set. GetDetails and GetDetailsForInstance let a set subclass through
  // with PySet_Check, and it is turned away here with a TypeError.
  if (!PySet_CheckExact(arg)) return store::Expected("set", arg);
  if (zelvo::AssertionsEnabled()) {
    // PySet_Contains gives 1, 0 or -1, so the failure has to be told apart before the answer is
    // used as a truth value.
    int has_none = PySet_Contains(arg, Py_None);
    if (has_none < 0) return nullptr;
    if (has_none) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
  }
  // RemoveRedundantSingles works in place on the set it is given. What it returns is only tested
  // for failure, and the reduced set is the copy itself.
  Ref copy = Ref::steal(PySet_New(arg));
  if (!copy) return nullptr;
  it::CTypingGenericSupport* typing = TypingSupport(self, "RemoveRedundantSingles");
  if (!typing) return nullptr;
  Ref dropped = Ref::steal(typing->vtab->RemoveRedundantSingles(typing, copy.get(), 0));
  if (!dropped) return nullptr;
  return copy.release();
}

// The singles of `copy` in an order that does not hang on their hashes
// (a module and its stub may both define the class asked for): by
// location, scope name and info bytes. A list.
PyObject* InStableOrder(PyObject* copy) {
  // PySequence_List gives a new list that owns its items. A failed call and a list of zero or one
  // item leave together on the next line, since neither needs sorting; release() then hands on
  // either null or the list.
  Ref items = Ref::steal(PySequence_List(copy));
  if (!items || PyList_GET_SIZE(items.get()) < 2) return items.release();
  Py_ssize_t n = PyList_GET_SIZE(items.get());
  Ref keyed = Ref::steal(PyList_New(n));
  if (!keyed) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    // Each step runs only if the one before it succeeded, so a failure anywhere leaves ibytes_text
    // empty and the single test below catches them all. The sort uses repr texts because strings
    // always have an order among themselves, whatever types the attributes hold.
    Ref loc = Ref::steal(PyObject_GetAttrString(item, "loc"));
    Ref where = loc ? Ref::steal(PyObject_Repr(loc.get())) : Ref();
    Ref scope = where ? Ref::steal(PyObject_GetAttrString(item, "scope_name")) : Ref();
    Ref scope_text = scope ? Ref::steal(PyObject_Repr(scope.get())) : Ref();
    Ref ibytes = scope_text ? Ref::steal(PyObject_GetAttrString(item, "ibytes")) : Ref();
    Ref ibytes_text = ibytes ? Ref::steal(PyObject_Repr(ibytes.get())) : Ref();
    if (!ibytes_text) return nullptr;
    // The index keeps two equal keys from comparing the singles themselves.
    PyObject* key = Py_BuildValue("(OOOnO)", where.get(), scope_text.get(), ibytes_text.get(), i, item);
    if (!key) return nullptr;
    // PyList_SET_ITEM takes over the reference to key, so key is not released here. If a later
    // round fails, the slots still unset are null, which the list's own cleanup allows.
    PyList_SET_ITEM(keyed.get(), i, key);
  }
  if (PyList_Sort(keyed.get()) < 0) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    // Element 4 of the key tuple is the single itself. The tuple only lends it, hence the INCREF
    // before PyList_SetItem, which takes over one reference and releases the item that stood in
    // the slot. Items displaced this way stay alive because the tuples in keyed still hold them.
    PyObject* item = PyTuple_GET_ITEM(PyList_GET_ITEM(keyed.get(), i), 4);
    Py_INCREF(item);
    PyList_SetItem(items.get(), i, item);
  }
  return items.release();
}

si::CSingleResolvedInfo* AsSingle(PyObject* o) {
  return zelvo::CheckedCast<si::CSingleResolvedInfo>(o, si::gSymbolinfoClasses.CSingleResolvedInfoType);
}

// The engine's location cache as it stands now (the enum tests read it so).
lc::CLocationCache* EngineLocCache(_CDetailsStoreImpl* self, const char* op) {
  if (self->_fEngine == Py_None) return zelvo::FieldAs<lc::CLocationCache>(Py_None, nullptr, "_fLocCache");
  auto* engine = reinterpret_cast<ie::CInferenceEngine*>(self->_fEngine);
  return zelvo::FieldAs<lc::CLocationCache>(engine->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

}  // namespace

// Returns 0, or -1 with a Python error set. The fields are filled one after another, so a failure
// part way leaves the earlier ones already set.
int _CDetailsStoreImpl_Init(_CDetailsStoreImpl* self, ie::CInferenceEngine* engine,
                            it::CTypingGenericSupport* typing_support) {
  zelvo::SetRef(self->_fEngine, zelvo::Obj(engine));
  zelvo::SetRef(self->_fTypingSupportImpl, zelvo::Obj(typing_support));
  Ref loc_cache = Ref::steal(PyObject_GetAttrString(zelvo::Obj(engine), "_fLocCache"));
  if (!loc_cache) return -1;
  lc::CLocationCache* checked;
  // The cast pointer is not used afterwards. The call is made for its type check, and the field
  // then keeps the object as it was read.
  if (!AsOrNone(loc_cache.get(), lc::gLocationcacheClasses.CLocationCacheType, &checked)) return -1;
  // This is the location cache as it stood at construction. GetDetailsForInstance looks up the
  // builtin location in it, while the enum tests go back to the engine's field through
  // EngineLocCache, so replacing the engine's cache later would reach only the enum tests.
  zelvo::SetRef(self->_fLocCache, loc_cache.get());
  PyObject* cache_type = zelvo::Obj(ic::gInferencectxClasses.CContextAwareCacheType);
  Ref class_cache = Ref::steal(PyObject_CallFunction(cache_type, "sn", kClassDetailsCacheName, kClassDetailsCacheSize));
  if (!class_cache) return -1;
  zelvo::SetRef(self->_fClassDetailsCache, class_cache.get());
  Ref alias_cache =
      Ref::steal(PyObject_CallFunction(cache_type, "sn", kTypeAliasDetailsCacheName, kTypeAliasDetailsCacheSize));
  if (!alias_cache) return -1;
  zelvo::SetRef(self->_fTypeAliasDetailsCache, alias_cache.get());
  return 0;
}

// Destroys the class-details cache; the type-alias cache goes with the store.
PyObject* _CDetailsStoreImpl__destroy_impl(_CDetailsStoreImpl* self) {
  auto* cache = zelvo::FieldAs<ic::CContextAwareCache>(self->_fClassDetailsCache,
                                                       ic::gInferencectxClasses.CContextAwareCacheType, "destroy");
  if (!cache) return nullptr;
  Ref r = Ref::steal(cache->vtab->destroy(cache, 0));
  if (!r) return nullptr;
  Py_RETURN_NONE;
}

// Dispatches on the kind of argument: a scope or a single goes straight to its own lookup, and a
// set is copied, reduced, ordered and tried single by single until one has details. The lookups go
// through the vtab, so a redefined one is honoured.
PyObject* _CDetailsStoreImpl_GetDetails(_CDetailsStoreImpl* self, PyObject* arg, ic::CInferContext* ctx) {
  if (PyObject_TypeCheck(arg, si::gSymbolinfoClasses.CScopeType))
    return self->vtab->_GetDetailsForScope(self, reinterpret_cast<si::CScope*>(arg), ctx);
  if (PyObject_TypeCheck(arg, si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return self->vtab->_GetDetailsForSingle(self, reinterpret_cast<si::CSingleResolvedInfo*>(arg), zelvo::Obj(ctx));
  // PySet_Check accepts sets and their subclasses but not a frozenset, so a frozenset, None or a
  // list ends here in the TypeError.
  if (!PySet_Check(arg)) {
    Ref repr = Ref::steal(PyObject_Repr(arg));
    if (repr) PyErr_Format(PyExc_TypeError, "GetDetails() arg cannot be %U", repr.get());
    return nullptr;
  }
  Ref copy = Ref::steal(ReducedCopy(self, arg));
  if (!copy) return nullptr;
  STORE_TEXT(none_text, "None");
  if (!none_text) return nullptr;
  // Any single's details win over the None class's; among those, the first
  // in a stable order.
  Ref fallback;
  Ref ordered = Ref::steal(InStableOrder(copy.get()));
  if (!ordered) return nullptr;
  Ref iter = Ref::steal(PyObject_GetIter(ordered.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    si::CSingleResolvedInfo* single = AsSingle(item.get());
    if (!single) return nullptr;
    int is_none = single->vtab->ClassNameMatches(single, none_text);
    if (is_none < 0) return nullptr;
    if (is_none) {
      // A None class is put aside, not looked up yet. With the order None, A, B, where A has no
      // details and B has some, None is stored, A is passed over and B's details are returned; the
      // stored single is used only if B has none either. Should several singles match, the last
      // one stays.
      fallback = std::move(item);
      continue;
    }
    PyObject* found = self->vtab->_GetDetailsForSingle(self, single, zelvo::Obj(ctx));
    // One test covers two exits: null passes the error on, and real details go to the caller along
    // with their reference. Only a None result falls through, and its reference must be dropped
    // before the next round.
    if (!found || found != Py_None) return found;
    Py_DECREF(found);
  }
  // PyIter_Next returns null both at the end and on an error, so only the error indicator tells
  // whether the walk was complete. Without this test a failed walk would pass for one that found
  // nothing.
  if (PyErr_Occurred()) return nullptr;
  if (fallback)
    return self->vtab->_GetDetailsForSingle(self, reinterpret_cast<si::CSingleResolvedInfo*>(fallback.get()),
                                            zelvo::Obj(ctx));
  Py_RETURN_NONE;
}

PyObject* _CDetailsStoreImpl_GetDetailsSet(_CDetailsStoreImpl* self, PyObject* resolved, PyObject* ctx) {
  // PySet_New accepts any iterable, so unlike ReducedCopy this does not insist on an exact set,
  // nor does it assert that None is absent.
  Ref copy = Ref::steal(PySet_New(resolved == Py_None ? Py_None : resolved));
  if (!copy) return nullptr;
  it::CTypingGenericSupport* typing = TypingSupport(self, "RemoveRedundantSingles");
  if (!typing) return nullptr;
  Ref dropped = Ref::steal(typing->vtab->RemoveRedundantSingles(typing, copy.get(), 0));
  if (!dropped) return nullptr;
  ic::CInferContext* c;
  if (!AsOrNone(ctx, ic::gInferencectxClasses.CInferContextType, &c)) return nullptr;
  // The details are gathered in a set, so singles that lead to equal details count once. Singles
  // without details add nothing, and the result may be an empty set but is not None.
  Ref out = Ref::steal(PySet_New(nullptr));
  if (!out) return nullptr;
  Ref iter = Ref::steal(PyObject_GetIter(copy.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    if (!AsSingle(item.get())) return nullptr;
    Ref found = Ref::steal(self->vtab->GetDetails_CDetailsStoreImpl(self, item.get(), c));
    if (!found) return nullptr;
    if (found.get() != Py_None && PySet_Add(out.get(), found.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return out.release();
}

// Gives the details of the class that the argument is an instance of. Scopes and singles are
// turned into the scope of that class, a set is tried item by item through this same lookup, and
// an argument of any other kind gives None, where GetDetails would raise a TypeError.
PyObject* _CDetailsStoreImpl_GetDetailsForInstance(_CDetailsStoreImpl* self, PyObject* arg, ic::CInferContext* ctx) {
  const auto& v = si::gSymbolinfo;
  if (PyObject_TypeCheck(arg, si::gSymbolinfoClasses.CScopeType)) {
    auto* scope = reinterpret_cast<si::CScope*>(arg);
    int top = si::CScope_IsTopLevelModuleForm(scope);
    if (top < 0) return nullptr;
    if (top) Py_RETURN_NONE;
    int instance = v.IsInstanceScope(scope->name, 0);
    if (instance < 0) return nullptr;
    if (instance) {
      // The class name taken from the instance name is read at the same location as the instance
      // scope, so the two must belong to one module.
      Ref cls_name = Ref::steal(v.GetClassForInstanceName(scope->name, 0));
      if (!cls_name) return nullptr;
      Ref cls_scope = Ref::steal(zelvo::Obj(v.Scope(scope->loc, cls_name.get(), 0)));
      if (!cls_scope) return nullptr;
      return self->vtab->_GetDetailsForScope(self, reinterpret_cast<si::CScope*>(cls_scope.get()), ctx);
    }
    auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType,
                                                        "IsDef");
    if (!engine) return nullptr;
    // The result is None whatever IsDef says; its answer feeds only the assertion. The call is
    // made with assertions off as well, so an error it raises still reaches the caller.
    int is_def = engine->vtab->IsDef(engine, scope->loc, scope->name, ctx, 0);
    if (is_def < 0) return nullptr;
    if (!is_def && zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Py_RETURN_NONE;
  }
  if (PyObject_TypeCheck(arg, si::gSymbolinfoClasses.CSingleResolvedInfoType)) {
    auto* single = reinterpret_cast<si::CSingleResolvedInfo*>(arg);
    // IsLiteral is asked only when IsInstance said 0. A negative result from either call ends up
    // in r, and the one test below handles both.
    int r = single->vtab->IsInstance(single);
    if (r == 0) r = single->vtab->IsLiteral(single);
    if (r < 0) return nullptr;
    if (r) {
      // (a literal gives the details of its class)
      Ref cls_name = Ref::steal(single->vtab->GetClassNameOfInstance(single));
      if (!cls_name) return nullptr;
      if (cls_name.get() == Py_None) Py_RETURN_NONE;  // (a single that names no class)
      // (a literal's class is a builtin one, wherever the literal stands)
      Ref where = Ref::borrow(single->loc);
      if (r && single->kind == *v.kTypedLiteralKind) {
        lc::CLocationCache* cache = zelvo::FieldAs<lc::CLocationCache>(
            self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, "GetBuiltinLoc");
        if (!cache) return nullptr;
        Ref builtins = Ref::steal(lc::CLocationCache_GetBuiltinLoc(cache));
        if (!builtins) return nullptr;
        // When there is no builtin location, the class name is read at the literal's own location
        // instead.
        if (builtins.get() != Py_None) where = std::move(builtins);
      }
      Ref cls_scope = Ref::steal(zelvo::Obj(v.Scope(where.get(), cls_name.get(), 0)));
      if (!cls_scope) return nullptr;
      return self->vtab->_GetDetailsForScope(self, reinterpret_cast<si::CScope*>(cls_scope.get()), ctx);
    }
    r = single->vtab->IsClass(single);
    if (r < 0) return nullptr;
    if (!r) Py_RETURN_NONE;
    // The instance of a class object is the special form Type[class].
    Ref defined = Ref::steal(single->vtab->GetDefinedScope(single));
    if (!defined) return nullptr;
    auto* def_scope = zelvo::FieldAs<si::CScope>(defined.get(), si::gSymbolinfoClasses.CScopeType, "AsExpr");
    if (!def_scope) return nullptr;
    Ref expr = Ref::steal(def_scope->vtab->AsExpr(def_scope));
    if (!expr) return nullptr;
    Ref subscripts = Ref::steal(PyList_New(1));
    if (!subscripts) return nullptr;
    // PyList_SET_ITEM takes over the reference, hence release(). The list is the subscript list of
    // the form, with the class expression as its one entry.
    PyList_SET_ITEM(subscripts.get(), 0, expr.release());
    it::CTypingGenericSupport* typing = TypingSupport(self, "SpecialFormScope");
    if (!typing) return nullptr;
    STORE_TEXT(type_text, "Type");
    if (!type_text) return nullptr;
    Ref form = Ref::steal(typing->vtab->SpecialFormScope(typing, type_text, subscripts.get(), zelvo::Obj(ctx), 0));
    if (!form) return nullptr;
    si::CScope* form_scope;
    if (!AsOrNone(form.get(), si::gSymbolinfoClasses.CScopeType, &form_scope)) return nullptr;
    return self->vtab->_GetDetailsForScope(self, form_scope, ctx);
  }
  if (!PySet_Check(arg)) Py_RETURN_NONE;
  Ref copy = Ref::steal(ReducedCopy(self, arg));
  if (!copy) return nullptr;
  Ref iter = Ref::steal(PyObject_GetIter(copy.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    if (!AsSingle(item.get())) return nullptr;
    PyObject* found = self->vtab->GetDetailsForInstance_CDetailsStoreImpl(self, item.get(), ctx);
    // The first item with details ends the walk, in the set's own order; InStableOrder is not
    // applied here. As in GetDetails, null and real details leave together.
    if (!found || found != Py_None) return found;
    Py_DECREF(found);
  }
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyObject* _CDetailsStoreImpl_GetDetailsSetForInstances(_CDetailsStoreImpl* self, PyObject* resolved, PyObject* ctx) {
  ic::CInferContext* c;
  if (!AsOrNone(ctx, ic::gInferencectxClasses.CInferContextType, &c)) return nullptr;
  Ref out = Ref::steal(PySet_New(nullptr));
  if (!out) return nullptr;
  // (the caller's own set, walked as it is: a change of its size is the
  // interpreter's RuntimeError)
  Ref iter = Ref::steal(PyObject_GetIter(resolved));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    // Items are not checked to be singles first. One of a kind that GetDetailsForInstance does not
    // know gives None and is simply left out.
    Ref found = Ref::steal(self->vtab->GetDetailsForInstance_CDetailsStoreImpl(self, item.get(), c));
    if (!found) return nullptr;
    if (found.get() != Py_None && PySet_Add(out.get(), found.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return out.release();
}

// Returns 1 or 0, and -2 with a Python error set on failure. A base counts only if its scope name
// has a listed prefix and its module's import name is "enum", so a class that merely happens to be
// called Enum in another module does not pass.
int _CDetailsStoreImpl__IsEnumSubClass(_CDetailsStoreImpl* self, CClassDetails* cls_details) {
  if (zelvo::Obj(cls_details) == Py_None) {
    zelvo::NoAttribute(Py_None, "fAllBaseDetailsList");
    return -2;
  }
  PyObject* bases = cls_details->fAllBaseDetailsList;
  if (!PyList_Check(bases)) {
    if (bases == Py_None)
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    else
      store::Expected("list", bases);
    return -2;
  }
  // The enum module's own bases of every enum class.
  static constexpr std::string_view kEnumPrefixes[] = {"Enum|", "IntEnum|", "Flags|", "IntFlags|"};
  STORE_TEXT(enum_text, "enum");
  if (!enum_text) return -2;
  // (the list is held: what Python runs below may replace the field or change the list)
  Ref held_list = Ref::borrow(bases);
  // The size is read anew each round and each item is held while in use, because the calls in the
  // body may run Python code that shortens the list.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(held_list.get()); ++i) {
    Ref held = Ref::borrow(PyList_GET_ITEM(held_list.get(), i));
    if (held.get() == Py_None) continue;
    if (!IsClassDetails(held.get())) {
      zelvo::CannotConvert(held.get(), gTypeledgerClasses.CClassDetailsType);
      return -2;
    }
    auto* base = reinterpret_cast<CClassDetails*>(held.get());
    PyObject* name = base->fDefinedScopeName;
    if (!PyUnicode_Check(name)) continue;
    bool named = false;
    // The bar closes the class name: "Enum|0|" matches the first prefix, while "EnumMeta|0|"
    // matches none of them.
    for (std::string_view prefix : kEnumPrefixes) named = named || zelvo::StrStartsWithAscii(name, prefix);
    if (!named) continue;
    auto* primary = zelvo::FieldAs<si::CSingleResolvedInfo>(base->fPrimarySingle,
                                                            si::gSymbolinfoClasses.CSingleResolvedInfoType, "loc");
    if (!primary) return -2;
    lc::CLocationCache* loc_cache = EngineLocCache(self, "GetImportNameForLoc");
    if (!loc_cache) return -2;
    Ref import_name = Ref::steal(loc_cache->vtab->GetImportNameForLoc(loc_cache, primary->loc, 0));
    if (!import_name) return -2;
    if (import_name.get() == Py_None) continue;
    if (!PyUnicode_Check(import_name.get())) {
      store::Expected("str", import_name.get());
      return -2;
    }
    // PyUnicode_Compare returns -1 for "less than" as well as for an error, so the error indicator
    // must be looked at before going on to the next base.
    if (PyUnicode_Compare(import_name.get(), enum_text) == 0) return 1;
    if (PyErr_Occurred()) return -2;
  }
  return 0;
}

// Returns the class details themselves when the class is an enum, and None when it is not, when
// the argument has no class details, or when the Python version is below 3.
PyObject* _CDetailsStoreImpl_GetClassDetailsIfEnumSubClass(_CDetailsStoreImpl* self, PyObject* arg, PyObject* ctx) {
  lc::CLocationCache* loc_cache = EngineLocCache(self, "GetPythonMajorVersion");
  if (!loc_cache) return nullptr;
  // The value -1 alone is not taken as a failure; the error indicator decides. The version test
  // comes first, so for Python 2 no class lookup is made.
  Py_ssize_t major = loc_cache->vtab->GetPythonMajorVersion(loc_cache, 0);
  if (major == -1 && PyErr_Occurred()) return nullptr;
  if (major < 3) Py_RETURN_NONE;
  Ref found = Ref::steal(self->vtab->GetClassDetails(reinterpret_cast<CDetailsStore*>(self), arg, ctx, 0));
  if (!found) return nullptr;
  if (found.get() == Py_None) Py_RETURN_NONE;
  // The cast relies on GetClassDetails handing out only class details or None, which the class
  // filter in DetailsOfClass provides; None has already been dealt with above.
  int is_enum = self->vtab->_IsEnumSubClass(self, reinterpret_cast<CClassDetails*>(found.get()));
  if (is_enum < 0) return nullptr;
  if (!is_enum) Py_RETURN_NONE;
  return found.release();
}

}  // namespace pysource::typeledger
