// Completing a class record the store has just made and cached: its
// special-form part, its per-file type-variable records, its two generic
// flags, its immediate bases and its flattened bases, in that order, so that
// a lookup that comes back to the class meanwhile finds what is already set.
#include "store.h"

namespace pysource::typeledger {

using store::AsOrNone;

namespace {

// The per-file records of the unspecialised class, each specialised by the
// scope's leaf subscripts (appended to `infos`); its two flags in `*generic`
// and `*generic_sub`.
int FromUnspecialised(_CDetailsStoreImpl* self, si::CScope* scope, ic::CInferContext* ctx, PyObject* infos,
                      int* generic, int* generic_sub) {
  // A specialised class takes its flags and per-file records from the class without subscripts, so
  // that record is fetched first, and a failure there fails this class too.
  Ref unspecialised_scope = Ref::steal(scope->vtab->Unspecialized(scope));
  if (!unspecialised_scope) return -1;
  Ref found = Ref::steal(self->vtab->GetDetails_CDetailsStoreImpl(self, unspecialised_scope.get(), ctx));
  if (!found) return -1;
  CClassDetails* from;
  if (!AsOrNone(found.get(), gTypeledgerClasses.CClassDetailsType, &from)) return -1;
  // None passes the type test above, and from would then point at the None object, so this check
  // has to come before its fields are read.
  if (found.get() == Py_None) {
    zelvo::NoAttribute(Py_None, "_fSingleFileDetailsDict");
    return -1;
  }
  Ref subscripts = Ref::steal(scope->vtab->LeafSubscripts(scope));
  if (!subscripts) return -1;
  PyObject* dict = from->_fSingleFileDetailsDict;
  if (!PyDict_Check(dict)) {
    store::Expected("dict", dict);
    return -1;
  }
  // PyDict_Values gives a separate list, so the loop stays valid even if a Specialize call runs
  // code that changes the dict.
  Ref values = Ref::steal(PyDict_Values(dict));
  if (!values) return -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.get()); ++i) {
    Ref one = Ref::steal(PyObject_CallMethod(PyList_GET_ITEM(values.get(), i), "Specialize", "O", subscripts.get()));
    if (!one || PyList_Append(infos, one.get()) < 0) return -1;
  }
  *generic = from->fIsGenericClass;
  *generic_sub = from->fIsGenericSubClass;
  return 0;
}

// The per-file records of the class's own singles (appended to `infos`) and
// its two flags.
int FromOwnSingles(_CDetailsStoreImpl* self, CClassDetails* details, PyObject* all_singles, ic::CInferContext* ctx,
                   PyObject* infos, int* generic, int* generic_sub) {
  bool declares = false;
  Ref iter = Ref::steal(PyObject_GetIter(all_singles));
  if (!iter) return -1;
  // Held by its own reference through the loop, since parent_details is a bare pointer and the
  // calls below may run Python code.
  Ref parent = Ref::borrow(details->fParentDetails);
  CTypeLedger* parent_details;
  if (!AsOrNone(parent.get(), gTypeledgerClasses.CTypeLedgerType, &parent_details)) return -1;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    si::CSingleResolvedInfo* single;
    if (!AsOrNone(item.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType, &single)) return -1;
    Ref one = Ref::steal(zelvo::Obj(self->vtab->_FindSingleFileTypeVarInfo(self, single, parent_details, ctx)));
    if (!one) return -1;
    // One declaring record is enough: once declares is true the attribute is no longer read. A
    // None record has no such attribute, so it skips the test but is still appended.
    if (one.get() != Py_None && !declares) {
      Ref flag = Ref::steal(PyObject_GetAttrString(one.get(), "fHasDeclTypeParams"));
      if (!flag) return -1;
      int t = PyObject_IsTrue(flag.get());
      if (t < 0) return -1;
      declares = t;
    }
    if (PyList_Append(infos, one.get()) < 0) return -1;
  }
  // PyIter_Next returns null both at the end and on failure; the pending error tells the two
  // apart.
  if (PyErr_Occurred()) return -1;
  auto* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
      self->_fTypingSupportImpl, it::gInfertypingClasses.CTypingGenericSupportType, "IsGenericClass");
  if (!typing) return -1;
  // A class that is not generic itself still sets the second flag when one of its singles declares
  // type parameters: r = 0 with declares true gives generic 0 and generic_sub 1.
  int r = typing->vtab->IsGenericClass(typing, details->fPrimarySingle, 0);
  if (r < 0) return -1;
  *generic = r;
  *generic_sub = r || declares;
  return 0;
}

// A worker's list result: a list or None, else "Expected list, got ...".
PyObject* ListOrNone(PyObject* r) {
  // Takes over the reference in r: it is handed back for a list or None and dropped otherwise. A
  // null goes straight through with the worker's error still set.
  if (!r || r == Py_None || PyList_Check(r)) return r;
  store::Expected("list", r);
  Py_DECREF(r);
  return nullptr;
}

}  // namespace

// _CreateClassDetails has already cached the record and entered it as under construction, so a
// failure at one of these steps leaves a part-filled record that the caller must withdraw.
PyObject* _CDetailsStoreImpl__InitializeClassDetails(_CDetailsStoreImpl* self, CClassDetails* details,
                                                     si::CScope* scope, PyObject* all_singles,
                                                     ic::CInferContext* ctx) {
  PyObject* record = zelvo::Obj(details);
  // The error names the attribute that would be read first: fPrimarySingle when the assertion
  // block runs, otherwise the first name in the comparison further down.
  if (record == Py_None) return zelvo::NoAttribute(Py_None, zelvo::AssertionsEnabled() ? "fPrimarySingle" : "fNoSubscriptsDefinedScopeName");
  if (zelvo::AssertionsEnabled()) {
    auto* primary = zelvo::FieldAs<si::CSingleResolvedInfo>(details->fPrimarySingle,
                                                            si::gSymbolinfoClasses.CSingleResolvedInfoType, "IsClass");
    if (!primary) return nullptr;
    int is_class = primary->vtab->IsClass(primary);
    if (is_class < 0) return nullptr;
    if (!is_class) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
  }
  if (PyObject_TypeCheck(record, gTypeledgerClasses.CSpecialFormDetailsType)) {
    Ref done = Ref::steal(
        self->vtab->_InitializeSpecialFormDetails(self, reinterpret_cast<CSpecialFormDetails*>(record), ctx));
    if (!done) return nullptr;
  }

  // Unequal names send the class to its unspecialised record; equal names mean that its per-file
  // records come from its own singles.
  int specialised = PyObject_RichCompareBool(details->fNoSubscriptsDefinedScopeName, details->fDefinedScopeName, Py_NE);
  if (specialised < 0) return nullptr;
  Ref infos = Ref::steal(PyList_New(0));
  if (!infos) return nullptr;
  int generic = 0, generic_sub = 0;
  if (specialised) {
    // Tested just here because the other branch does not use scope at all.
    if (zelvo::Obj(scope) == Py_None) return zelvo::NoAttribute(Py_None, "Unspecialized");
    if (FromUnspecialised(self, scope, ctx, infos.get(), &generic, &generic_sub) < 0) return nullptr;
  } else if (FromOwnSingles(self, details, all_singles, ctx, infos.get(), &generic, &generic_sub) < 0) {
    return nullptr;
  }
  if (store::AddSingleFileInfos(reinterpret_cast<CTypeLedger*>(details), infos.get()) < 0) return nullptr;
  Ref flags = Ref::steal(details->vtab->_SetIsGenericClass(details, generic, generic_sub, 0));
  if (!flags) return nullptr;

  // Set on the record before the flattened list is asked for, because that search is given the
  // record and can read the immediate bases from it.
  Ref immediate = Ref::steal(ListOrNone(self->vtab->_FindImmediateBaseList(self, details, all_singles, ctx)));
  if (!immediate) return nullptr;
  Ref set_immediate = Ref::steal(details->vtab->_SetImmediateBaseClassList(details, immediate.get(), 0));
  if (!set_immediate) return nullptr;
  Ref all = Ref::steal(ListOrNone(
      PyObject_CallMethod(zelvo::Obj(self), "_FindAllBasesFromDetails", "OOO", record, all_singles, zelvo::Obj(ctx))));
  if (!all) return nullptr;
  Ref set_all = Ref::steal(details->vtab->_SetAllBaseDetailsList(details, all.get(), 0));
  if (!set_all) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::typeledger
