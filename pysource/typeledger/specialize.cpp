// Specialisation of details: resolved singles and scope names rewritten so
// that they carry the subscripts of a specialised record. Subscripts travel
// as text; the symbol-information module splits and appends them.
#include "recordsupport.h"

namespace pysource::typeledger {

namespace {

zelvo::CachedName kUnspecializedLeaf{"UnspecializedLeaf"};
zelvo::CachedName kSpecializeScopeNameName{"_SpecializeScopeName"};
zelvo::OverrideSite gSpecializeScopeNameSite{"_SpecializeScopeName"};

// The code is read as an unsigned byte because plain char may be signed: a byte of 200 would
// otherwise become -56 and never equal the int kind 200.
bool KindIs(int kind, char* const* code) { return code && kind == static_cast<unsigned char>(**code); }

// These are the kinds whose info bytes hold a defined name that SpecializeDefinedName can rewrite.
bool IsNamedDefKind(int kind) {
  const auto& s = si::gSymbolinfo;
  return KindIs(kind, &s.kClassKind) || KindIs(kind, &s.kFunctionKind) || KindIs(kind, &s.kMethodKind) ||
         KindIs(kind, &s.kUnboundMethodKind);
}

// Instances and type hints are added here although they get no more than a new scope name. Generic
// type aliases are not in the list, so SpecializeSingle returns them as they are; their branch is
// reached from Specialize, which does not ask this.
bool IsSpecializedKind(int kind) {
  const auto& s = si::gSymbolinfo;
  return IsNamedDefKind(kind) || KindIs(kind, &s.kInstanceKind) || KindIs(kind, &s.kTypeHintKind);
}

inline si::CSingleResolvedInfo* AsSingle(const Ref& r) { return reinterpret_cast<si::CSingleResolvedInfo*>(r.get()); }

// The bytes of a single's info bytes, checked (borrowed).
PyObject* InfoBytesOf(si::CSingleResolvedInfo* single) {
  if (PyBytes_Check(single->ibytes)) return single->ibytes;
  return Expected("bytes", single->ibytes);
}

// Makes a fresh single with the location and conditional flag of `like`, so the one passed in
// stays unchanged for its other holders.
Ref NewSingle(PyObject* ibytes, si::CSingleResolvedInfo* like, PyObject* scope_name) {
  return Ref::steal(
      zelvo::Obj(si::gSymbolinfo.SingleResolvedInfo(ibytes, like->loc, scope_name, like->conditional, 0)));
}

// The info bytes of a class or def single with the defined name (the text
// after the kind prefix, up to the first "(" outside brackets) specialised.
Ref SpecializeDefinedName(CTypeLedger* self, si::CSingleResolvedInfo* single, PyObject* subscripts) {
  Ref ibytes = Ref::borrow(InfoBytesOf(single));
  if (!ibytes) return Ref();
  Ref paren = Ref::steal(PyUnicode_FromString("("));
  if (!paren) return Ref();
  Py_ssize_t len = PyBytes_GET_SIZE(ibytes.get());
  Py_ssize_t end = si::gSymbolinfo.NonNestedFind(ibytes.get(), paren.get(), Py_None, Py_None, 0);
  // A negative position means either no "(" or a failure, and the pending exception decides.
  // Without a "(" the name runs to the end of the bytes.
  if (end < 0 && PyErr_Occurred()) return Ref();
  if (end < 0 || end > len) end = len;
  // (the prefix is kPrefixLen bytes, which the module checks is 2 when it is imported)
  Py_ssize_t start = std::min(*si::gSymbolinfo.kPrefixLen, end);
  const char* p = PyBytes_AS_STRING(ibytes.get());
  // The blanks between the name and its "(" are not part of the name: they
  // are copied with what follows.
  while (end > start && p[end - 1] == ' ') --end;
  Ref name_bytes = Ref::steal(PyBytes_FromStringAndSize(p + start, end - start));
  if (!name_bytes) return Ref();
  Ref name = StrOrNone(Ref::steal(strutils::gStrutils.AsStr(name_bytes.get(), 0, nullptr)));
  if (!name) return Ref();
  Ref specialized =
      Ref::steal(self->vtab->_SpecializeScopeName(self, single->loc, name.get(), subscripts, name.get(), 0));
  if (!specialized) return Ref();
  Ref utf8 = Ref::steal(strutils::gStrutils.AsUtf8(specialized.get(), 0, nullptr));
  if (!utf8) return Ref();
  if (!PyBytes_Check(utf8.get())) {
    Expected("bytes", utf8.get());
    return Ref();
  }
  Ref head = Ref::steal(PyBytes_FromStringAndSize(p, start));
  if (!head) return Ref();
  PyObject* out = head.release();
  // PyBytes_Concat replaces `out` with the joined bytes, or releases it and sets it to null on
  // failure. That is why `out` is tested before the tail is added, and why a null can simply be
  // handed on at the end.
  PyBytes_Concat(&out, utf8.get());
  if (out && end < len) {
    Ref tail = Ref::steal(PyBytes_FromStringAndSize(p + end, len - end));
    if (!tail) {
      Py_DECREF(out);
      return Ref();
    }
    PyBytes_Concat(&out, tail.get());
  }
  return Ref::steal(out);
}

// A type alias's single with the subscripts appended to its name part.
Ref SpecializeTypeAlias(si::CSingleResolvedInfo* single, PyObject* subscripts) {
  si::_CPackedOps* ops = si::gSymbolinfo.packedops ? *si::gSymbolinfo.packedops : nullptr;
  // The operations object is read from the module at call time, and None there is reported as a
  // missing attribute before its vtab is touched.
  if (!ops || zelvo::Obj(ops) == Py_None) {
    zelvo::NoAttribute(Py_None, "UnpackTypeAlias");
    return Ref();
  }
  // Keeps the operations object alive over the calls below, even if the module's variable is
  // rebound meanwhile.
  Ref hold = Ref::borrow(zelvo::Obj(ops));
  PyObject* ibytes = InfoBytesOf(single);
  if (!ibytes) return Ref();
  Ref parts = Ref::steal(ops->vtab->UnpackTypeAlias(ops, ibytes));
  if (!parts) return Ref();
  Ref part[3];
  if (UnpackExactly(parts.get(), 3, part, true) < 0) return Ref();
  // Plain text is joined: "Pair" and "[int]" give "Pair[int]". Nothing here looks for subscripts
  // the name has already, and the other two parts are packed again unchanged.
  Ref name = Ref::steal(PyNumber_Add(part[0].get(), subscripts));
  if (!name) return Ref();
  Ref packed = Ref::steal(ops->vtab->PackTypeAlias(ops, name.get(), part[1].get(), part[2].get()));
  if (!packed) return Ref();
  if (!PyBytes_Check(packed.get())) {
    Expected("bytes", packed.get());
    return Ref();
  }
  return InstanceOrNone(Ref::steal(single->vtab->ReplaceInfoBytes(single, packed.get())),
                        si::gSymbolinfoClasses.CSingleResolvedInfoType);
}

// --- scope names ----------------------------------------------------------------------------

// One walk of _SpecializeScopeName over a hierarchy: the class records whose
// bases it has begun to walk. A record met again as a base (a cycle of
// bases) is not walked again, so the walk ends.
struct Walk {
  // The references are strong, so the address of a record in the list cannot be taken over by
  // another object during the walk.
  std::vector<Ref> walking;
  bool Begin(PyObject* record) {
    // Records are compared by identity and stay listed until the walk ends. So a base reached
    // along two paths, as A is from D(B, C) when both derive from A, has its own bases walked
    // once.
    for (const Ref& r : walking)
      if (r.get() == record) return false;
    walking.push_back(Ref::borrow(record));
    return true;
  }
};

// Declared ahead because this function and SpecializeScopeNameOf call each other.
PyObject* SpecializeScopeName(CTypeLedger* self, PyObject* loc, PyObject* scope_name, PyObject* subscripts,
                              PyObject* default_, Walk& walk);

// _SpecializeScopeName of another record (a base or the parent), within the
// same walk unless a Python subclass redefines it.
Ref SpecializeScopeNameOf(PyObject* record, PyObject* loc, PyObject* scope_name, PyObject* subscripts,
                          PyObject* default_, Walk& walk) {
  // The walk stops cycles of bases, but long chains of bases or parents still nest calls; when the
  // guard refuses a step, null goes back through all of them.
  Deeper deeper(" while specialising a scope name");
  if (!deeper.ok()) return Ref();
  Ref held = Ref::borrow(record);
  // An object that is not a CTypeLedger has no vtab to use, so its method is called by name and
  // the walk is not passed to it.
  if (!PyObject_TypeCheck(record, gTypeledgerClasses.CTypeLedgerType))
    return StrOrNone(Ref::steal(PyObject_CallMethodObjArgs(record, kSpecializeScopeNameName.Get(), loc, scope_name,
                                                           subscripts, default_, nullptr)));
  Ref override_fn;
  if (zelvo::FindOverride(record, gTypeledgerClasses.CTypeLedgerType, gSpecializeScopeNameSite, 0, &override_fn) < 0)
    return Ref();
  // A Python override cannot receive the walk either. If it calls the built-in method again, that
  // call begins with an empty one.
  if (override_fn)
    return StrOrNone(
        Ref::steal(PyObject_CallFunctionObjArgs(override_fn.get(), loc, scope_name, subscripts, default_, nullptr)));
  return Ref::steal(
      SpecializeScopeName(reinterpret_cast<CTypeLedger*>(record), loc, scope_name, subscripts, default_, walk));
}

// The scope name with the subscripts applied to the component that names
// this record itself; None when the record's name is not a prefix of it.
Ref DirectMatch(CTypeLedger* self, PyObject* scope_name, PyObject* subscripts) {
  // Both names are compared component by component. For a record Box and the name Box.get with
  // "[int]", own is [Box] and split is [Box, get]; Box takes the subscripts and get is added
  // behind it.
  Ref split = Ref::steal(si::gSymbolinfo.SplitScopeNames(scope_name, 0));
  if (!split) return Ref();
  Ref own = Ref::steal(si::gSymbolinfo.SplitScopeNames(self->fDefinedScopeName, 0));
  if (!own) return Ref();
  if (!PyList_Check(split.get()) || !PyList_Check(own.get())) {
    Expected("list", PyList_Check(split.get()) ? own.get() : split.get());
    return Ref();
  }
  Py_ssize_t n = PyList_GET_SIZE(own.get());
  // A name with fewer components than the record's own cannot lie inside it, and a record without
  // components has no leaf to subscript.
  if (n == 0 || PyList_GET_SIZE(split.get()) < n) return Ref::none();
  Ref own_head = Ref::steal(PyList_GetSlice(own.get(), 0, n - 1));
  Ref head = Ref::steal(PyList_GetSlice(split.get(), 0, n - 1));
  if (!own_head || !head) return Ref();
  // The enclosing components must be equal; the last one is left to NamesMatch, whose rules for a
  // leaf may be looser than equality.
  int same = PyObject_RichCompareBool(own_head.get(), head.get(), Py_EQ);
  if (same <= 0) return same < 0 ? Ref() : Ref::none();
  Ref d = Ref::borrow(PyList_GET_ITEM(own.get(), n - 1));
  Ref s = Ref::borrow(PyList_GET_ITEM(split.get(), n - 1));
  si::_CScopeNameOps* ops = si::gSymbolinfo.scopenameops ? *si::gSymbolinfo.scopenameops : nullptr;
  if (!ops || zelvo::Obj(ops) == Py_None) {
    zelvo::NoAttribute(Py_None, "NamesMatch");
    return Ref();
  }
  Ref hold = Ref::borrow(zelvo::Obj(ops));
  int match = ops->vtab->NamesMatch(ops, d.get(), s.get());
  if (match <= 0) return match < 0 ? Ref() : Ref::none();
  Ref own_subscripts = LeafSubscriptsOfName(d.get());
  if (!own_subscripts) return Ref();
  // A leaf without subscripts takes the given ones. A leaf that has some must have exactly these,
  // otherwise the answer is None and the caller goes on to the bases and the parent.
  if (own_subscripts.get() == Py_None) {
    Ref leaf = Ref::steal(AppendScopeSubscripts(d.get(), subscripts));
    // PyList_SetItem takes over the reference even when it fails, so the leaf is released to it.
    if (!leaf || PyList_SetItem(own.get(), n - 1, leaf.release()) < 0) return Ref();
  } else {
    int eq = PyObject_RichCompareBool(own_subscripts.get(), subscripts, Py_EQ);
    if (eq <= 0) return eq < 0 ? Ref() : Ref::none();
  }
  Ref rest = Ref::steal(PyList_GetSlice(split.get(), n, PyList_GET_SIZE(split.get())));
  if (!rest) return Ref();
  // For a list this extends `own` itself and returns another reference to it, which is dropped at
  // once.
  PyObject* joined = PySequence_InPlaceConcat(own.get(), rest.get());
  if (!joined) return Ref();
  Py_DECREF(joined);
  return Ref::steal(JoinScopeNames(own.get()));
}

// Tries the record itself, then its bases, then its parent, and falls back on the default. Null is
// an error, while None from one step means that the next may try.
PyObject* SpecializeScopeName(CTypeLedger* self, PyObject* loc, PyObject* scope_name, PyObject* subscripts,
                              PyObject* default_, Walk& walk) {
  int top = si::IsTopLevelModuleScope(scope_name);
  if (top < 0) return nullptr;
  // The module scope has no component that could take subscripts.
  if (top) return Py_NewRef(default_);
  Ref held_self = Ref::borrow(zelvo::Obj(self));
  // None asks for the record's own subscripts; this is how the base loop below calls each base.
  Ref subs = Ref::borrow(subscripts == Py_None ? self->fSubscripts : subscripts);
  int same_file = IsPrimaryLocOf(self, loc);
  if (same_file < 0) return nullptr;
  // A record is matched by name in its primary file alone, since the same scope name in another
  // file is a different definition.
  if (same_file) {
    Ref direct = DirectMatch(self, scope_name, subs.get());
    if (!direct || direct.get() != Py_None) return direct.release();
  }
  if (IsClassRecord(zelvo::Obj(self))) {
    // The bases are asked with None and so use the subscripts they carry. That fits this record as
    // it stands, so with other subscripts than its own the bases are left out.
    int own_subscripts = PyObject_RichCompareBool(subs.get(), self->fSubscripts, Py_EQ);
    if (own_subscripts < 0) return nullptr;
    if (own_subscripts && walk.Begin(zelvo::Obj(self))) {
      Ref bases = Ref::borrow(reinterpret_cast<CClassDetails*>(self)->fAllBaseDetailsList);
      if (!PyList_Check(bases.get())) {
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(bases.get())->tp_name);
        return nullptr;
      }
      // The size is read again on every round because the call may run Python code that changes
      // the list.
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(bases.get()); ++i) {
        Ref base = Ref::borrow(PyList_GET_ITEM(bases.get(), i));
        // The default passed is None rather than default_, so a base without a match can be told
        // from one that answered. The first answer in list order wins.
        Ref r = SpecializeScopeNameOf(base.get(), loc, scope_name, Py_None, Py_None, walk);
        if (!r || r.get() != Py_None) return r.release();
      }
    }
  }
  // For a scope nested in the parent, the parent gets the same subscripts and the real default.
  // Unless that default is None, the parent's answer is final.
  if (same_file && self->fParentDetails != Py_None) {
    Ref r = SpecializeScopeNameOf(self->fParentDetails, loc, scope_name, subs.get(), default_, walk);
    if (!r || r.get() != Py_None) return r.release();
  }
  return Py_NewRef(default_);
}

}  // namespace

PyObject* CTypeLedger_SpecializeSingle(CTypeLedger* self, si::CSingleResolvedInfo* single) {
  Ref held = Ref::borrow(zelvo::Obj(single));
  // Without subscripts, or for a kind that carries none, the caller gets the same single back as a
  // new reference.
  if (!IsSpecializedKind(single->kind) || self->fSubscripts == Py_None) return held.release();
  // A method seen through a class may be defined in one of its bases, whose subscripts differ from
  // those of this class, so the defining class is looked up first.
  if (IsClassRecord(zelvo::Obj(self)) && (KindIs(single->kind, &si::gSymbolinfo.kMethodKind) ||
                                          KindIs(single->kind, &si::gSymbolinfo.kUnboundMethodKind))) {
    Ref defined = InstanceOrNone(Ref::steal(single->vtab->GetDefinedScope(single)), si::gSymbolinfoClasses.CScopeType);
    if (!defined) return nullptr;
    if (defined.get() == Py_None) return zelvo::NoAttribute(Py_None, "Parent");
    auto* scope = reinterpret_cast<si::CScope*>(defined.get());
    // The scope the method defines lies inside its class, so the parent of that scope is the class
    // to look for.
    Ref cls_scope = Ref::steal(scope->vtab->Parent(scope));
    if (!cls_scope) return nullptr;
    auto* cls = reinterpret_cast<CClassDetails*>(self);
    Ref match = InstanceOrNone(Ref::steal(cls->vtab->FindMatchingClassDetails(cls, cls_scope.get(), 1, 1, 0)),
                               gTypeledgerClasses.CTypeLedgerType);
    if (!match) return nullptr;
    // The defining class is not in this hierarchy, so these subscripts say nothing about the
    // method.
    if (match.get() == Py_None) return held.release();
    if (match.get() != zelvo::Obj(self)) {
      // A base class defines the method: its record applies its own subscripts.
      Deeper deeper(" while specialising a single");
      if (!deeper.ok()) return nullptr;
      auto* base = reinterpret_cast<CTypeLedger*>(match.get());
      return InstanceOrNone(Ref::steal(base->vtab->SpecializeSingle(base, single, 0)),
                            si::gSymbolinfoClasses.CSingleResolvedInfoType)
          .release();
    }
  }
  // Reached for a method of this very class and for the other kinds; the call goes through the
  // vtab so that a subclass's version is used.
  return self->vtab->_SpecializeWithGivenSubscripts(self, single, self->fSubscripts, 0);
}

PyObject* CTypeLedger_Specialize(CTypeLedger* self, PyObject* subscripts, PyObject* ctx) {
  // A class that is not generic answers None, before the subscripts are looked at.
  if (IsClassRecord(zelvo::Obj(self)) && !reinterpret_cast<CClassDetails*>(self)->fIsGenericSubClass) Py_RETURN_NONE;
  Ref held_self = Ref::borrow(zelvo::Obj(self));
  if (self->fSubscripts != Py_None) {
    // New subscripts replace the old ones: ask the record of the scope without them.
    Ref store_ref = Ref::borrow(self->_fDetailsStore);
    if (!zelvo::ReadableAs(store_ref.get(), gTypeledgerClasses.CDetailsStoreType, "GetDetails")) return nullptr;
    // For a Box[int] asked for "[str]", the record of plain Box is fetched and specialised, which
    // avoids stacking one set of subscripts on the other.
    Ref leaf = Ref::steal(PyObject_CallMethodNoArgs(self->fDefinedScope, kUnspecializedLeaf.Get()));
    if (!leaf) return nullptr;
    auto* store = reinterpret_cast<CDetailsStore*>(store_ref.get());
    Ref unspecialized = InstanceOrNone(Ref::steal(store->vtab->GetDetails(store, leaf.get(), ctx, 0)),
                                       gTypeledgerClasses.CTypeLedgerType);
    if (!unspecialized) return nullptr;
    // (the store answering with this very record would ask it again and again)
    if (unspecialized.get() != Py_None && unspecialized.get() != zelvo::Obj(self)) {
      Deeper deeper(" while specialising details");
      if (!deeper.ok()) return nullptr;
      auto* other = reinterpret_cast<CTypeLedger*>(unspecialized.get());
      return InstanceOrNone(Ref::steal(other->vtab->Specialize(other, subscripts, ctx, 0)),
                            si::gSymbolinfoClasses.CSingleResolvedInfoType)
          .release();
    }
  }
  if (!StrOrNone(subscripts)) return nullptr;
  Ref primary = InstanceOrNone(Ref::borrow(self->fPrimarySingle), si::gSymbolinfoClasses.CSingleResolvedInfoType);
  if (!primary) return nullptr;
  return self->vtab->_SpecializeWithGivenSubscripts(self, AsSingle(primary), subscripts, 0);
}

// Works in two steps: first the scope name the single lives in, then the name inside its info
// bytes. Both steps start from `current`, so the second keeps what the first changed.
PyObject* CTypeLedger__SpecializeWithGivenSubscripts(CTypeLedger* self, si::CSingleResolvedInfo* single,
                                                     PyObject* subscripts) {
  Ref current = Ref::borrow(zelvo::Obj(single));
  Ref held_self = Ref::borrow(zelvo::Obj(self));
  Ref scope_name = Ref::borrow(single->scope_name);
  Ref specialized = Ref::steal(
      self->vtab->_SpecializeScopeName(self, single->loc, scope_name.get(), subscripts, scope_name.get(), 0));
  if (!specialized) return nullptr;
  int differs = PyObject_RichCompareBool(specialized.get(), scope_name.get(), Py_NE);
  if (differs < 0) return nullptr;
  if (differs) {
    PyObject* ibytes = InfoBytesOf(single);
    if (!ibytes) return nullptr;
    current = NewSingle(ibytes, single, specialized.get());
    if (!current) return nullptr;
  }
  int kind = AsSingle(current)->kind;
  // Instances and type hints match neither branch and leave with the scope name as their one
  // change.
  if (IsNamedDefKind(kind)) {
    Ref ibytes = SpecializeDefinedName(self, AsSingle(current), subscripts);
    if (!ibytes) return nullptr;
    // The new single is complete before `current` lets go of the old one, whose scope name is
    // still being read.
    current = NewSingle(ibytes.get(), AsSingle(current), AsSingle(current)->scope_name);
  } else if (KindIs(kind, &si::gSymbolinfo.kGenericTypeAliasKind)) {
    current = SpecializeTypeAlias(AsSingle(current), subscripts);
  }
  // A failure in either branch leaves `current` null, so null is returned with the exception set.
  return current.release();
}

PyObject* CTypeLedger__SpecializeScopeName(CTypeLedger* self, PyObject* loc, PyObject* scope_name, PyObject* subscripts,
                                           PyObject* default_) {
  // Every call from outside starts with no records met; the nested steps share this walk by
  // reference.
  Walk walk;
  return SpecializeScopeName(self, loc, scope_name, subscripts, default_, walk);
}

}  // namespace pysource::typeledger
