// CDetailsWithSelfVar (and CCallableDetails, which adds nothing): whether a
// callable's signature uses the implicit self type variable, what that
// variable stands for when nothing binds it, and the callable's method flags.
#include "infercalls.h"
#include "recordsupport.h"
#include "namespaces.h"

namespace pysource::typeledger {

namespace {

// Tracks whether a callable uses the implicit self type variable and works out what that variable
// stands for. Initialisation clears the flag and the method flags; adding per-file records may
// then set the flag, and the value getters return None while it is 0. GetSelfTypeVarValue looks
// for a binding in the substitution dict first and falls back to the default. The default is the
// type hint of the parent class, or of its instance, depending on the method flags, so those flags
// and the parent details must be in place before it is asked for.
zelvo::CachedName kTypeledgerModule{"pysource.typeledger"};
zelvo::CachedName kIsClassMethodFlagName{"kIsClassMethodFlag"};

// Whether the method flags have the class-method bit, as the module's
// constant reads now.
int IsClassMethod(CDetailsWithSelfVar* self) {
  Ref bit = Ref::steal(zelvo::ModuleGlobal(kTypeledgerModule, kIsClassMethodFlagName));
  if (!bit) return -1;
  Ref flags = Ref::steal(PyLong_FromSsize_t(self->fMethodFlags));
  if (!flags) return -1;
  // The module's constant is a Python object, so the test is done with Python integers. If the bit
  // were 4, flags of 6 would give 6 & 4 = 4 and the answer 1, while flags of 3 would give 0 and
  // the answer 0.
  Ref both = Ref::steal(PyNumber_And(flags.get(), bit.get()));
  return both ? PyObject_IsTrue(both.get()) : -1;
}

// The engine's callable support (a new reference), with the errors of
// reading it through a missing store or engine.
Ref CallableSupport(CTypeLedger* self) {
  Ref engine = RecordEngine(self, "_fEngine", "_fCallableSupport");
  if (!engine) return Ref();
  Ref support = Ref::borrow(AsEngine(engine)->_fCallableSupport);
  if (!zelvo::ReadableAs(support.get(), cs::gInfercallsClasses.CCallableSupportType, "_GetTypeHintForScope"))
    return Ref();
  return support;
}

}  // namespace

int CDetailsWithSelfVar_Init(CDetailsWithSelfVar* self, si::CScope* defined_scope,
                             si::CSingleResolvedInfo* primary_single, CTypeLedger* parent_details,
                             _CDetailsStoreImpl* details_store) {
  if (InitRecord(reinterpret_cast<CTypeLedger*>(self), zelvo::Obj(defined_scope), zelvo::Obj(primary_single),
                 zelvo::Obj(parent_details), zelvo::Obj(details_store)) < 0)
    return -1;
  self->fUsesSelfTypeVar = 0;
  self->fMethodFlags = 0;
  return 0;
}

PyObject* CDetailsWithSelfVar__AddSingleFileDetails(CDetailsWithSelfVar* self,
                                                    _CSingleFileTypeVarInfo* single_file_details) {
  Ref info = Ref::borrow(zelvo::Obj(single_file_details));
  // Once set, the flag is not cleared by later files, so their type variables need no look and go
  // straight to the base step.
  if (!self->fUsesSelfTypeVar) {
    if (info.get() == Py_None) return zelvo::NoAttribute(Py_None, "fOrderedTypeVars");
    Ref ordered = Ref::borrow(single_file_details->fOrderedTypeVars);
    Py_ssize_t n = PyObject_Length(ordered.get());
    if (n < 0) return nullptr;
    if (n > 0) {
      // Only the first entry is compared, so the self type variable must head the ordered list. If
      // it stood second, the flag would stay 0.
      Ref first = Ref::steal(PySequence_GetItem(ordered.get(), 0));
      if (!first) return nullptr;
      int self_var = PyObject_RichCompareBool(first.get(), *si::gSymbolinfo.kSelfTypeVarName, Py_EQ);
      if (self_var < 0) return nullptr;
      if (self_var) self->fUsesSelfTypeVar = 1;
    }
  }
  // The base step runs whether or not the flag changed, since it is what adds the file to the
  // record. If it fails, a flag set just above remains set.
  return CTypeLedger__AddSingleFileDetails(reinterpret_cast<CTypeLedger*>(self), single_file_details);
}

int CDetailsWithSelfVar_UsesSelfTypeVar(CDetailsWithSelfVar* self) { return self->fUsesSelfTypeVar ? 1 : 0; }

PyObject* CDetailsWithSelfVar_GetSelfTypeVarValue(CDetailsWithSelfVar* self, int nondefault_only) {
  if (!self->fUsesSelfTypeVar) Py_RETURN_NONE;
  auto* record = reinterpret_cast<CTypeLedger*>(self);
  Ref loc = PrimaryLoc(record);
  if (!loc) return nullptr;
  Ref bindings = Ref::steal(self->vtab->GetTypeVarSubstitionDict(record, loc.get(), Py_None, 0, 0));
  if (!bindings) return nullptr;
  if (bindings.get() == Py_None) return zelvo::NoAttribute(Py_None, "get");
  if (!PyDict_Check(bindings.get())) return Expected("dict", bindings.get());
  // A null result means either a missing key or a failed lookup, and only PyErr_Occurred tells
  // which. The dict lends its value, so a reference is taken before anything else runs.
  Ref value = Ref::borrow(PyDict_GetItemWithError(bindings.get(), *si::gSymbolinfo.kSelfTypeVarName));
  if (!value && PyErr_Occurred()) return nullptr;
  // A missing key and a stored None both count as unbound. With `nondefault_only` the caller then
  // gets None; otherwise the default is worked out.
  if (!value || value.get() == Py_None) {
    if (nondefault_only) Py_RETURN_NONE;
    // Called through the vtable, so a subclass's own version of the default is respected.
    return self->vtab->GetDefaultSelfTypeVarValue(self, 0);
  }
  return InstanceOrNone(value, si::gSymbolinfoClasses.CFullyScopedNameType).release();
}

PyObject* CDetailsWithSelfVar_GetDefaultSelfTypeVarValue(CDetailsWithSelfVar* self) {
  int uses = self->vtab->UsesSelfTypeVar(self, 0);
  if (uses < 0) return nullptr;
  if (!uses) Py_RETURN_NONE;
  // The parent record stands for the class that holds the method: its primary single supplies both
  // the location and the class name used below.
  Ref parent = InstanceOrNone(Ref::borrow(self->fParentDetails), gTypeledgerClasses.CTypeLedgerType);
  if (!parent) return nullptr;
  if (parent.get() == Py_None) return zelvo::NoAttribute(Py_None, "fPrimarySingle");
  Ref single = InstanceOrNone(Ref::borrow(reinterpret_cast<CTypeLedger*>(parent.get())->fPrimarySingle),
                              si::gSymbolinfoClasses.CSingleResolvedInfoType);
  if (!single) return nullptr;
  if (single.get() == Py_None) return zelvo::NoAttribute(Py_None, "loc");
  auto* cls_single = reinterpret_cast<si::CSingleResolvedInfo*>(single.get());
  Ref loc = Ref::borrow(cls_single->loc);
  Ref cls_name = Ref::steal(cls_single->vtab->GetDefinedScopeName(cls_single));
  if (!cls_name) return nullptr;
  Ref cls_scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), cls_name.get(), 0)));
  if (!cls_scope) return nullptr;
  // A class method's self is the class itself, any other method's an instance of it.
  int class_method = IsClassMethod(self);
  if (class_method < 0) return nullptr;
  // For a class method both scopes handed to the hint lookup are the same object. For any other
  // method the first is built from the instance name at the same location, and the second stays
  // the class.
  Ref self_scope = cls_scope;
  if (!class_method) {
    Ref inst_name = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(cls_name.get(), 0));
    if (!inst_name) return nullptr;
    self_scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), inst_name.get(), 0)));
    if (!self_scope) return nullptr;
  }
  Ref support = CallableSupport(reinterpret_cast<CTypeLedger*>(self));
  if (!support) return nullptr;
  auto* calls = reinterpret_cast<cs::CCallableSupport*>(support.get());
  // The hint may be a str or None; anything else is an error. A None is not turned into a None
  // result here but passed on to CScope_ExprInForm.
  Ref hint = StrOrNone(Ref::steal(calls->vtab->_GetTypeHintForScope(calls, self_scope.get(), cls_scope.get(), 0)));
  if (!hint) return nullptr;
  return zelvo::Obj(si::CScope_ExprInForm(reinterpret_cast<si::CScope*>(cls_scope.get()), hint.get(), 0));
}

PyObject* CDetailsWithSelfVar__SetMethodFlags(CDetailsWithSelfVar* self, Py_ssize_t flags) {
  // Replaces the whole set of flags rather than adding to it, so a caller must pass every bit that
  // should hold.
  self->fMethodFlags = flags;
  Py_RETURN_NONE;
}

}  // namespace pysource::typeledger
