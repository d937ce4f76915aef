// The store's primary single of a scope, the resolution of one base
// expression, the builtin object class, and the common base of several
// classes (which a Literal form takes as its one effective base).
#include <vector>

#include "basesupport.h"
#include "store.h"

namespace pysource::typeledger {

using namespace bases;

namespace {

PyTypeObject* ClassDetailsType() { return gTypeledgerClasses.CClassDetailsType; }

// The reasons a base resolution keeps inside its sub-context.
int IsKeptReason(PyObject* reason) {
  // The reasons are read from the context type by name on each call, and the first equal one ends
  // the search; a failed comparison returns -1 by the same nonzero path.
  static const char* const kNames[] = {"kRecursiveInference", "kTooManyTerms", "kMissingImportStar"};
  auto* ctx_type = zelvo::Obj(ic::gInferencectxClasses.CInferContextType);
  for (const char* name : kNames) {
    Ref kept = Ref::steal(PyObject_GetAttrString(ctx_type, name));
    if (!kept) return -1;
    int eq = PyObject_RichCompareBool(reason, kept.get(), Py_EQ);
    if (eq != 0) return eq;
  }
  return 0;
}

// The scope of a single, as its `scope` property gives it.
si::CScope* ScopeOf(PyObject* single, Ref* holder) {
  *holder = Ref::steal(Attr(single, "scope"));
  // The returned pointer is borrowed from `holder`, which the caller must keep for as long as it
  // uses the scope.
  if (!*holder) return nullptr;
  return zelvo::FieldAs<si::CScope>(holder->get(), si::gSymbolinfoClasses.CScopeType, "loc");
}

// Whether `needle` is (by identity) an item of the list `list`.
bool ListHolds(PyObject* list, PyObject* needle) {
  // Only pointers are compared, so no Python code runs and the search cannot fail.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i)
    if (PyList_GET_ITEM(list, i) == needle) return true;
  return false;
}

}  // namespace

PyObject* _CDetailsStoreImpl__FindPrimarySingle(_CDetailsStoreImpl* self, si::CScope* scope, PyObject* all_singles) {
  Py_ssize_t n = ListLen(all_singles);
  if (n < 0) return nullptr;
  if (n == 0) {
    // An empty list is an error of the caller: it raises AssertionError while assertions are
    // enabled, and otherwise a ValueError that shows the list.
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Ref text = Ref::steal(PyUnicode_FromFormat("all_singles must contain 1+ item; all_singles=%R", all_singles));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
  }
  PyTypeObject* single_type = si::gSymbolinfoClasses.CSingleResolvedInfoType;
  // A lone single is the answer without any look at locations, so `scope` may be None in this
  // case; with two or more it may not.
  if (n == 1) return ResultOfType(Py_NewRef(PyList_GET_ITEM(all_singles, 0)), single_type);
  if (zelvo::Obj(scope) == Py_None) return zelvo::NoAttribute(Py_None, "loc");
  lc::CLocationCache* cache = EngineLocCache(self, "GetPrimaryLocation");
  if (!cache) return nullptr;
  Ref scope_loc = Ref::borrow(scope->loc);
  Ref primary = Ref::steal(cache->vtab->GetPrimaryLocation(cache, scope_loc.get(), 0));
  if (!primary) return nullptr;
  // A single at the primary location is returned at once. Failing that, the last one at the
  // scope's own location is used, and failing that the first of the list. With scope location S
  // and primary P, singles at S, X, S give the third, while singles at S, P give the second.
  Ref remembered;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(all_singles); ++i) {
    Ref single = Ref::borrow(PyList_GET_ITEM(all_singles, i));
    if (!zelvo::CheckedCast<si::CSingleResolvedInfo>(single.get(), single_type)) return nullptr;
    Ref holder;
    si::CScope* s = ScopeOf(single.get(), &holder);
    if (!s) return nullptr;
    Ref loc = Ref::borrow(s->loc);
    int eq = PyObject_RichCompareBool(loc.get(), primary.get(), Py_EQ);
    if (eq < 0) return nullptr;
    if (eq) return single.release();
    eq = PyObject_RichCompareBool(loc.get(), scope_loc.get(), Py_EQ);
    if (eq < 0) return nullptr;
    if (eq) remembered = single;
  }
  if (remembered) return remembered.release();
  // The list had two or more items on entry, but the comparisons above can run code that shortens
  // it, so the size is tested again before item 0 is read.
  if (PyList_GET_SIZE(all_singles) == 0) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return ResultOfType(Py_NewRef(PyList_GET_ITEM(all_singles, 0)), single_type);
}

PyObject* _CDetailsStoreImpl__FindSingleImmediateBase(_CDetailsStoreImpl* self, si::CFullyScopedName* base_expr,
                                                      ic::CInferContext* ctx) {
  if (!ContextFor(ctx, "SubContext")) return nullptr;
  // A full lookup chain is no error: the base comes back as None, which the base list treats as
  // unresolved.
  if (int full = store::LookupChainFull(ctx)) return full < 0 ? nullptr : Py_NewRef(Py_None);
  store::LookupChainStep step(ctx);
  // From here on each exit has to pass Py_LeaveRecursiveCall, which is why the steps below leave
  // their block with `break` and not with `return`.
  if (Py_EnterRecursiveCall(" while resolving a base class")) return nullptr;
  Ref sub_obj = Ref::steal(ctx->vtab->SubContext(ctx, 1, 0));
  if (!sub_obj) {
    Py_LeaveRecursiveCall();
    return nullptr;
  }
  Ref details;
  auto* sub = zelvo::FieldAs<ic::CInferContext>(sub_obj.get(), ic::gInferencectxClasses.CInferContextType, "Done");
  if (sub) {
    // The block runs once. A step that fails breaks out with `details` still null and its
    // exception set, and control still reaches the end of the sub-context.
    do {
      ie::CInferenceEngine* engine = StoreEngine(self, "Resolve");
      if (!engine) break;
      Ref resolved = Ref::steal(engine->vtab->Resolve(engine, base_expr, sub, 0));
      if (!resolved) break;
      if (resolved.get() != Py_None && !PySet_CheckExact(resolved.get())) {
        zelvo::Expected("set", resolved.get());
        break;
      }
      Ref replaced = Ref::steal(engine->vtab->_ReplaceTypingConstructs(engine, resolved.get(), ctx, 0));
      if (!replaced) break;
      Ref found = Ref::steal(self->vtab->GetDetails_CDetailsStoreImpl(self, resolved.get(), sub));
      if (!found || !(found = Ref::steal(ResultOfType(found.release(), gTypeledgerClasses.CTypeLedgerType))))
        break;
      // A sub-context that ended incomplete makes the caller's context incomplete for the same
      // reason, except for the reasons that IsKeptReason lists, which stop here.
      if (sub->fIncomplete) {
        Ref reason = Ref::borrow(sub->fReasonIncomplete);
        int kept = IsKeptReason(reason.get());
        if (kept < 0) break;
        if (!kept) {
          Ref marked = Ref::steal(ctx->vtab->MarkAsIncomplete(ctx, reason.get(), 0));
          if (!marked) break;
        }
      }
      // The result is handed over only after the last step that can fail, so a null `details`
      // after the block stands for an error.
      details = std::move(found);
    } while (false);
    // The sub-context always ends; an error that is passing is held while it
    // does, and kept as the context of an error of Done.
    details = Ref::steal(store::FinishSubContext(sub, details.release()));
  }
  Py_LeaveRecursiveCall();
  return details.release();
}

// The answer is 1 or 0, or -2 with an exception set. The -1 of the helpers is turned into -2 on
// the way, so callers should test for a negative value.
int _CDetailsStoreImpl__IsBuiltinObjectClass(_CDetailsStoreImpl* self, CTypeLedger* cls_details) {
  PyObject* details = zelvo::Obj(cls_details);
  if (details == Py_None) return 0;
  Ref name = Ref::steal(Attr(details, "fNoSubscriptsDefinedScopeName"));
  if (!name) return -2;
  // The name is compared first because it is cheap and rules out nearly every class; the location
  // then tells the builtin class from one of the same name in another file.
  int same = EqualsText(name.get(), "object|0|");
  if (same <= 0) return same < 0 ? -2 : 0;
  Ref primary = Ref::steal(Attr(details, "fPrimarySingle"));
  if (!primary) return -2;
  Ref loc = Ref::steal(Attr(primary.get(), "loc"));
  if (!loc) return -2;
  lc::CLocationCache* cache = StoreLocCache(self, "IsBuiltinLoc");
  if (!cache) return -2;
  int r = cache->vtab->IsBuiltinLoc(cache, loc.get(), 0);
  return r < 0 ? -2 : r != 0;
}

PyObject* _CDetailsStoreImpl__GetBuiltinObjectDetails(_CDetailsStoreImpl* self, ic::CInferContext* ctx) {
  lc::CLocationCache* cache = StoreLocCache(self, "GetBuiltinLoc");
  if (!cache) return nullptr;
  Ref loc = Ref::steal(BuiltinLoc(cache));
  if (!loc) return nullptr;
  // Without a known builtins location the answer is None and no exception is set, so callers must
  // be ready for None.
  if (loc.get() == Py_None) Py_RETURN_NONE;
  Ref name = Ref::steal(PyUnicode_InternFromString("object|0|"));
  if (!name) return nullptr;
  Ref scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), name.get(), 0)));
  if (!scope) return nullptr;
  auto* s = zelvo::CheckedCast<si::CScope>(scope.get(), si::gSymbolinfoClasses.CScopeType);
  if (!s) return nullptr;
  return ResultOfType(self->vtab->_GetDetailsForScope(self, s, ctx), ClassDetailsType());
}

PyObject* _CDetailsStoreImpl__GetCommonBaseDetails(_CDetailsStoreImpl* self, PyObject* details_list,
                                                   ic::CInferContext* ctx) {
  Py_ssize_t n = ListLen(details_list);
  if (n < 0) return nullptr;
  if (n == 0) return self->vtab->_GetBuiltinObjectDetails(self, ctx);
  // One entry is its own common base and is returned without looking at its chain. ResultOfType
  // lets None through, so a list holding just None gives None.
  if (n == 1) return ResultOfType(Py_NewRef(PyList_GET_ITEM(details_list, 0)), ClassDetailsType());
  // The candidates are kept in the order of the first chain (the entry, then
  // its flattened bases), so that the answer never depends on addresses.
  Ref holder = Ref::steal(PyList_New(0));
  if (!holder) return nullptr;
  std::vector<PyObject*> candidates;  // borrowed from `holder`
  bool first = true;
  // The copy keeps the entries alive while the loop works with borrowed pointers to them, even if
  // the caller's list changes.
  Ref snapshot = Ref::steal(PyList_GetSlice(details_list, 0, PyList_GET_SIZE(details_list)));
  if (!snapshot) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(snapshot.get()); ++i) {
    PyObject* entry = PyList_GET_ITEM(snapshot.get(), i);
    // An entry that is no class record, such as None, is passed over: it neither adds candidates
    // nor narrows them.
    if (!PyObject_TypeCheck(entry, ClassDetailsType())) continue;
    PyObject* bases = reinterpret_cast<CClassDetails*>(entry)->fAllBaseDetailsList;
    if (!PyList_Check(bases)) {
      PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(bases)->tp_name);
      return nullptr;
    }
    auto in_chain = [&](PyObject* o) { return o == entry || ListHolds(bases, o); };
    if (first) {
      first = false;
      // A base that appears twice in the chain is added once. Appending to `holder` comes first,
      // as that reference is what keeps the borrowed pointer in `candidates` valid.
      auto add = [&](PyObject* o) -> int {
        for (PyObject* c : candidates)
          if (c == o) return 0;
        if (PyList_Append(holder.get(), o) < 0) return -1;
        candidates.push_back(o);
        return 0;
      };
      if (add(entry) < 0) return nullptr;
      for (Py_ssize_t k = 0; k < PyList_GET_SIZE(bases); ++k)
        if (add(PyList_GET_ITEM(bases, k)) < 0) return nullptr;
    } else {
      // Each further entry leaves only the candidates that are in its own chain, in their old
      // order. If D has the bases B, A, object and E has B, A, object, the candidates go from D,
      // B, A, object to B, A, object.
      std::vector<PyObject*> kept;
      for (PyObject* c : candidates)
        if (in_chain(c)) kept.push_back(c);
      candidates.swap(kept);
    }
  }
  // This happens when no entry was a class record, or when the chains have no record in common.
  if (candidates.empty()) return self->vtab->_GetBuiltinObjectDetails(self, ctx);
  // Take the candidates in order: the first that derives from every other one
  // still held is the answer; one that does not is dropped.
  size_t at = 0;
  // With B, A, object left, B is tested first; its flattened bases hold both A and object, so B is
  // returned. With X, Y, object where X does not derive from Y, X is dropped and Y is tested
  // against object. A last remaining candidate is returned untested after the loop.
  while (candidates.size() - at > 1) {
    PyObject* member = candidates[at++];
    if (!PyObject_TypeCheck(member, ClassDetailsType())) {
      zelvo::CannotConvert(member, ClassDetailsType());
      return nullptr;
    }
    PyObject* bases = reinterpret_cast<CClassDetails*>(member)->fAllBaseDetailsList;
    // A record whose flattened bases are not a list counts as deriving from nothing and is
    // dropped.
    bool derives = PyList_Check(bases);
    for (size_t k = at; derives && k < candidates.size(); ++k) derives = ListHolds(bases, candidates[k]);
    if (derives) return Py_NewRef(member);
  }
  return ResultOfType(Py_NewRef(candidates[at]), ClassDetailsType());
}

PyObject* _CDetailsStoreImpl__FindEffectiveLiteralBaseList(_CDetailsStoreImpl* self, CSpecialFormDetails* details,
                                                           ic::CInferContext* ctx) {
  Ref form_name = Ref::borrow(details->fSpecialFormName);
  int is_literal = EqualsText(form_name.get(), "Literal");
  if (is_literal < 0) return nullptr;
  // Other special forms have no effective base from here; the empty list is a normal answer, not
  // an error.
  if (!is_literal) return PyList_New(0);
  Ref values = Ref::borrow(details->fTypeOfDetailsList);
  Ref common = Ref::steal(self->vtab->_GetCommonBaseDetails(self, values.get(), ctx));
  if (!common) return nullptr;
  // None arises when the builtin object class could not be found, and the Literal form is then
  // left without a base.
  if (common.get() == Py_None) return PyList_New(0);
  auto* base = reinterpret_cast<CClassDetails*>(common.get());
  // The entry has the same shape as those of FindImmediateBaseList, a pair of base text and
  // record, so both lists can go to the same consumer.
  Ref name = Ref::steal(si::gSymbolinfo.RemoveAllScopeIndicies(base->fDefinedScopeName, Py_None, 0));
  if (!name) return nullptr;
  Ref pair = Ref::steal(PyTuple_Pack(2, name.get(), common.get()));
  if (!pair) return nullptr;
  return Py_BuildValue("[O]", pair.get());
}

}  // namespace pysource::typeledger
