// CClassDetails: the details of a class scope with its immediate and
// flattened bases, and the search of its hierarchy for the record of a given
// class scope.
#include "recordsupport.h"

namespace pysource::typeledger {

namespace {

inline CClassDetails* AsClass(PyObject* o) { return reinterpret_cast<CClassDetails*>(o); }

// The scope a record is matched by.
PyObject* MatchScope(CClassDetails* record, int no_subscript_match) {
  // The pointer is borrowed from the record, so a caller that runs a lookup with it must keep the
  // record, or the scope itself, alive.
  return no_subscript_match ? record->fNoSubscriptsDefinedScope : record->fDefinedScope;
}

// The scope of `scope`'s name at its primary location, or None when its
// location is primary already (a new reference).
Ref PrimaryScopeOf(PyObject* scope, Ref& cache, CClassDetails* self) {
  // A null result means that an exception is set, while "already primary" is Py_None; callers test
  // for null first and for None after it.
  if (!zelvo::ReadableAs(scope, si::gSymbolinfoClasses.CScopeType, "loc")) return Ref();
  // The cache is fetched on first need and left in the caller's `cache`, so expanding a set of
  // many scopes fetches it once.
  if (!cache) {
    cache = RecordLocCache(reinterpret_cast<CTypeLedger*>(self), "GetPrimaryLocation");
    if (!cache) return Ref();
  }
  auto* s = reinterpret_cast<si::CScope*>(scope);
  Ref loc = Ref::borrow(s->loc);
  Ref name = Ref::borrow(s->name);
  Ref primary = Ref::steal(AsLocCache(cache)->vtab->GetPrimaryLocation(AsLocCache(cache), loc.get(), 0));
  if (!primary) return Ref();
  // The test is by identity: a location counts as primary already when GetPrimaryLocation hands
  // back the very same object. Otherwise the new scope keeps the name and changes the location
  // alone.
  if (primary.get() == loc.get()) return Ref::none();
  return Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(primary.get(), name.get(), 0)));
}

// The set of scopes that FindMatchingClassDetails matches against.
Ref ScopesToMatch(CClassDetails* self, PyObject* spec, int primary_expand_spec) {
  Ref cache;
  // A frozenset does not pass PySet_Check, so it goes on to the single-scope branch and is refused
  // there as no scope; a subclass of set is refused just below.
  if (PySet_Check(spec)) {
    if (!PySet_CheckExact(spec)) {
      Expected("set", spec);
      return Ref();
    }
    if (!primary_expand_spec) return Ref::borrow(spec);
    // The loop walks a list copy because the location lookups may run other code, and a set must
    // not change size while it is iterated.
    Ref members = Ref::steal(PySequence_List(spec));
    if (!members) return Ref();
    Ref expanded;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(members.get()); ++i) {
      Ref member = Ref::borrow(PyList_GET_ITEM(members.get(), i));
      Ref primary = PrimaryScopeOf(member.get(), cache, self);
      if (!primary) return Ref();
      if (primary.get() == Py_None) continue;
      // (the caller's set stays as it is: the first addition copies it)
      if (!expanded && !(expanded = Ref::steal(PySet_New(spec)))) return Ref();
      if (PySet_Add(expanded.get(), primary.get()) < 0) return Ref();
    }
    return expanded ? expanded : Ref::borrow(spec);
  }
  if (spec != Py_None && !PyObject_TypeCheck(spec, si::gSymbolinfoClasses.CScopeType)) {
    zelvo::CannotConvert(spec, si::gSymbolinfoClasses.CScopeType);
    return Ref();
  }
  // A single scope is matched together with its primary counterpart whatever primary_expand_spec
  // says; the flag matters for a set alone. The result holds one scope or two.
  Ref primary = PrimaryScopeOf(spec, cache, self);
  if (!primary) return Ref();
  Ref scopes = Ref::steal(PySet_New(nullptr));
  if (!scopes || PySet_Add(scopes.get(), spec) < 0) return Ref();
  if (primary.get() != Py_None && PySet_Add(scopes.get(), primary.get()) < 0) return Ref();
  return scopes;
}

}  // namespace

int CClassDetails_Init(CClassDetails* self, si::CScope* defined_scope, si::CSingleResolvedInfo* primary_single,
                       PyObject* parent_details, _CDetailsStoreImpl* details_store) {
  // The fields shared with other records are set first; if that fails, none of the class fields
  // below is touched.
  if (InitRecord(reinterpret_cast<CTypeLedger*>(self), zelvo::Obj(defined_scope), zelvo::Obj(primary_single),
                 parent_details, zelvo::Obj(details_store)) < 0)
    return -1;
  Ref immediate = Ref::steal(PyList_New(0));
  Ref all = Ref::steal(PyList_New(0));
  if (!immediate || !all) return -1;
  self->fIsGenericClass = 0;
  self->fIsGenericSubClass = 0;
  zelvo::SetRef(self->fImmediateBaseList, immediate.get());
  zelvo::SetRef(self->fAllBaseDetailsList, all.get());
  // A class with no bases has nothing unresolved, so the flag starts at 1 and
  // SetImmediateBaseClassList can only lower it.
  self->fAllBasesResolved = 1;
  return 0;
}

PyObject* CClassDetails__SetIsGenericClass(CClassDetails* self, int is_generic_class, int is_generic_sub_class) {
  // Both flags are overwritten here, whereas SetImmediateBaseClassList only raises
  // fIsGenericSubClass. A call made after the bases are set therefore drops what the bases
  // contributed.
  self->fIsGenericClass = is_generic_class ? 1 : 0;
  self->fIsGenericSubClass = is_generic_sub_class ? 1 : 0;
  Py_RETURN_NONE;
}

PyObject* CClassDetails__SetImmediateBaseClassList(CClassDetails* self, PyObject* immediate_base_list) {
  // Every entry is checked before anything is stored: a list that fails
  // leaves the record, which the store's cache shares, as it was.
  if (immediate_base_list == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return nullptr;
  }
  if (!PyList_Check(immediate_base_list)) return Expected("list", immediate_base_list);
  Ref list = Ref::borrow(immediate_base_list);
  // The checks walk a copy, since unpacking an entry can run Python code that changes the list.
  // What gets stored further down is the caller's own list, not this copy.
  Ref entries = Ref::steal(PyList_GetSlice(list.get(), 0, PyList_GET_SIZE(list.get())));
  if (!entries) return nullptr;
  std::vector<Ref> bases;
  bases.reserve(static_cast<size_t>(PyList_GET_SIZE(entries.get())));
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(entries.get()); ++i) {
    Ref pair[2];
    // An entry is a pair whose second item is the base's record or None; the first item is
    // unpacked but not examined.
    if (UnpackExactly(PyList_GET_ITEM(entries.get(), i), 2, pair, false) < 0) return nullptr;
    PyObject* base = pair[1].get();
    if (base != Py_None && !IsClassRecord(base)) {
      if (zelvo::AssertionsEnabled()) {
        Ref text = Ref::steal(PyUnicode_FromFormat("self=%R immediate_base_list=%R", zelvo::Obj(self), list.get()));
        if (text) PyErr_SetObject(PyExc_AssertionError, text.get());
        return nullptr;
      }
      return zelvo::CannotConvert(base, gTypeledgerClasses.CClassDetailsType);
    }
    bases.push_back(std::move(pair[1]));
  }
  // Nothing from here on can fail, so the list and the flags change together.
  zelvo::SetRef(self->fImmediateBaseList, list.get());
  for (const Ref& base : bases) {
    if (base.get() == Py_None) {
      // One unresolved base is enough: for the entries ("A", record) and ("B", None) the second
      // sets the flag to 0, and no later entry sets it back.
      self->fAllBasesResolved = 0;
      continue;
    }
    // Both flags are inherited through the direct bases, so a base must have had its own bases set
    // before it is listed here.
    if (!AsClass(base.get())->fAllBasesResolved) self->fAllBasesResolved = 0;
    if (AsClass(base.get())->fIsGenericSubClass) self->fIsGenericSubClass = 1;
  }
  Py_RETURN_NONE;
}

PyObject* CClassDetails__SetAllBaseDetailsList(CClassDetails* self, PyObject* all_base_details_list) {
  // The value is stored as given, without a type check, which is why the search below tests for a
  // list before it walks the bases.
  zelvo::SetRef(self->fAllBaseDetailsList, all_base_details_list);
  Py_RETURN_NONE;
}

PyObject* CClassDetails_FindMatchingClassDetails(CClassDetails* self, PyObject* spec, int no_subscript_match,
                                                 int primary_expand_spec) {
  Ref held = Ref::borrow(zelvo::Obj(self));
  Ref scopes = ScopesToMatch(self, spec, primary_expand_spec);
  if (!scopes) return nullptr;
  // The class itself is tried before its bases. PySet_Contains gives 1, 0 or -1, so a nonzero
  // answer is either a match or an error.
  int found = PySet_Contains(scopes.get(), MatchScope(self, no_subscript_match));
  if (found != 0) return found < 0 ? nullptr : held.release();
  // The list is held for the whole loop, because a lookup can run code that stores another list in
  // the record; its size is read again on each turn for the same reason.
  Ref bases = Ref::borrow(self->fAllBaseDetailsList);
  if (!PyList_Check(bases.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(bases.get())->tp_name);
    return nullptr;
  }
  // This is used for the error message only, and it must name the same field that MatchScope reads
  // for the flag.
  const char* field = no_subscript_match ? "fNoSubscriptsDefinedScope" : "fDefinedScope";
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(bases.get()); ++i) {
    Ref base = Ref::borrow(PyList_GET_ITEM(bases.get(), i));
    if (base.get() == Py_None) return zelvo::NoAttribute(Py_None, field);
    if (!IsClassRecord(base.get())) return zelvo::CannotConvert(base.get(), gTypeledgerClasses.CClassDetailsType);
    Ref scope = Ref::borrow(MatchScope(AsClass(base.get()), no_subscript_match));
    found = PySet_Contains(scopes.get(), scope.get());
    // The first match in list order wins, so the order of the flattened bases decides between two
    // that would both match.
    if (found != 0) return found < 0 ? nullptr : base.release();
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::typeledger
