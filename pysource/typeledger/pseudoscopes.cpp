// CTypeAliasDetails and CDefLineDetails: the details of the two pseudo
// scopes (a type alias, the header of a def or class that declares type
// parameters), and the scope information of each, built on first request
// from the primary single's info bytes and the declared type parameters.
#include "infercalls.h"
#include "recordsupport.h"
#include "namespaces.h"

namespace pysource::typeledger {

namespace {

// Builds scope information for type aliases and for def or class headers, and initialises the two
// record types that cache it. Both getters go through PseudoScopeInfo, which differs for them only
// in the cache field and in the function that finds the declared type parameters. It takes the
// parent scope's information from the engine, creates a new record from the primary single's
// bytes, adds the type parameters, finishes it and only then stores it in the field. The
// initialisers must run first, because they put None in that field as the mark for "not built
// yet". Throughout, a null Ref means an exception is set, while None means there is nothing.
zelvo::CachedName kDeclTypeParams{"decl_type_params"};
zelvo::CachedName kParamName{"name"};
zelvo::CachedName kParamPrefix{"prefix"};
zelvo::CachedName kParamExpr{"expr"};
zelvo::CachedName kParamDefault{"default"};
zelvo::CachedName kSpecializedClsName{"specialized_cls_name"};
zelvo::CachedName kAnalysisMgr{"fAnalysisMgr"};
zelvo::CachedName kPrimaryScanName{"fPrimaryScanName"};

si::_CPackedOps* PackedOps(const char* op) {
  // packedops is read through a pointer to the variable, so each call sees the object bound at
  // that time. The result is borrowed; a caller that goes on to run Python code must hold a
  // reference itself.
  si::_CPackedOps* ops = si::gSymbolinfo.packedops ? *si::gSymbolinfo.packedops : nullptr;
  if (!ops || zelvo::Obj(ops) == Py_None) {
    zelvo::NoAttribute(Py_None, op);
    return nullptr;
  }
  return ops;
}

// The `decl_type_params` of an unpacked class or def info.
Ref DeclTypeParamsOf(Ref unpacked) {
  // A null argument means the unpacking failed with its exception set. Passing it on lets callers
  // nest the unpack call directly without a check between.
  if (!unpacked) return Ref();
  if (unpacked.get() == Py_None) {
    zelvo::NoAttribute(Py_None, "decl_type_params");
    return Ref();
  }
  return Ref::steal(PyObject_GetAttr(unpacked.get(), kDeclTypeParams.Get()));
}

// The declared type parameters of a type alias's primary single: the second
// of the three parts of a generic alias's info, else none (None).
Ref AliasTypeParams(si::CSingleResolvedInfo* single) {
  // None says "no parameters" and is a success; an empty Ref would tell the caller that an
  // exception is set.
  if (single->kind != static_cast<unsigned char>(*si::gSymbolinfo.kGenericTypeAliasKind)) return Ref::none();
  si::_CPackedOps* ops = PackedOps("UnpackTypeAlias");
  if (!ops) return Ref();
  // Unpacking can run Python code that rebinds packedops, so this reference keeps the object alive
  // until its method returns.
  Ref hold = Ref::borrow(zelvo::Obj(ops));
  if (!PyBytes_Check(single->ibytes)) return Ref::steal(Expected("bytes", single->ibytes));
  Ref parts = Ref::steal(ops->vtab->UnpackTypeAlias(ops, single->ibytes));
  if (!parts) return Ref();
  Ref part[3];
  if (UnpackExactly(parts.get(), 3, part, true) < 0) return Ref();
  return part[1];
}

// The declared type parameters of a def-line scope's primary single: the
// class info's for a class, the callable support's unpacked def info's for a
// function, else none.
Ref DefLineTypeParams(CTypeLedger* self, si::CSingleResolvedInfo* single) {
  // These questions answer 1, 0 or -1, and the negative case comes first because -1 would
  // otherwise count as true. A single that is neither a class nor a def yields None, not an error.
  int is_class = single->vtab->IsClass(single);
  if (is_class < 0) return Ref();
  if (is_class) return DeclTypeParamsOf(Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackClassInfo(single->ibytes, 0))));
  int is_def = single->vtab->IsDef(single);
  if (is_def < 0) return Ref();
  if (!is_def) return Ref::none();
  Ref engine = RecordEngine(self, "_fEngine", "_fCallableSupport");
  if (!engine) return Ref();
  Ref support = Ref::borrow(AsEngine(engine)->_fCallableSupport);
  if (support.get() == Py_None) return Ref::steal(zelvo::NoAttribute(Py_None, "GetUnpackedDefInfo"));
  // The cast below reads a vtable pointer straight from the object's memory, so an object of
  // another type must be turned away first.
  if (!PyObject_TypeCheck(support.get(), cs::gInfercallsClasses.CCallableSupportType))
    return Ref::steal(zelvo::CannotConvert(support.get(), cs::gInfercallsClasses.CCallableSupportType));
  auto* calls = reinterpret_cast<cs::CCallableSupport*>(support.get());
  return DeclTypeParamsOf(Ref::steal(calls->vtab->GetUnpackedDefInfo(calls, zelvo::Obj(single), 0)));
}

// The name of the analysis manager's primary scan.
Ref PrimaryScanName() {
  Ref get = Ref::steal(zelvo::ImportAttr("singleton", "GetSingletons"));
  if (!get) return Ref();
  Ref singletons = Ref::steal(PyObject_CallNoArgs(get.get()));
  if (!singletons) return Ref();
  Ref mgr = Ref::steal(PyObject_GetAttr(singletons.get(), kAnalysisMgr.Get()));
  if (!mgr) return Ref();
  return Ref::steal(PyObject_GetAttr(mgr.get(), kPrimaryScanName.Get()));
}

// Records each declared type parameter in the scope information under its name.
int AddTypeParams(sc::CScopeInfo* info, PyObject* params) {
  // A record without declared parameters is complete as it stands, so this counts as success.
  if (params == Py_None) return 0;
  Ref it = Ref::steal(PyObject_GetIter(params));
  if (!it) return -1;
  si::_CPackedOps* ops = nullptr;
  // PyIter_Next returns null both at the end and on an error. The loop stops the same way for
  // both, and the PyErr_Occurred test after it tells them apart.
  while (Ref param = Ref::steal(PyIter_Next(it.get()))) {
    // Fetched at the first parameter, so an empty sequence succeeds even when packedops is None.
    if (!ops && !(ops = PackedOps("PackTypeParameter"))) return -1;
    Ref hold = Ref::borrow(zelvo::Obj(ops));
    Ref prefix = Ref::steal(PyObject_GetAttr(param.get(), kParamPrefix.Get()));
    // Each attribute is read only if the one before it was found, so the single test of `name`
    // covers all four, and the error reported is that of the first missing attribute.
    Ref expr = prefix ? Ref::steal(PyObject_GetAttr(param.get(), kParamExpr.Get())) : Ref();
    Ref dflt = expr ? Ref::steal(PyObject_GetAttr(param.get(), kParamDefault.Get())) : Ref();
    Ref name = dflt ? Ref::steal(PyObject_GetAttr(param.get(), kParamName.Get())) : Ref();
    if (!name) return -1;
    Ref packed = Ref::steal(ops->vtab->PackTypeParameter(ops, prefix.get(), expr.get(), dflt.get()));
    if (!packed) return -1;
    if (!PyBytes_Check(packed.get())) {
      Expected("bytes", packed.get());
      return -1;
    }
    Ref done = Ref::steal(info->vtab->_SetInfoBytes(info, name.get(), packed.get(), 0));
    if (!done) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

using TypeParamsFn = Ref (*)(CTypeLedger* self, si::CSingleResolvedInfo* single);

// Drops the unused record argument so that the alias reader has the signature TypeParamsFn asks
// for.
Ref AliasParams(CTypeLedger*, si::CSingleResolvedInfo* single) { return AliasTypeParams(single); }

// The one procedure of both getters; `cache` is the record's field, and
// `type_params` where the declared type parameters come from.
PyObject* PseudoScopeInfo(CTypeLedger* self, PyObject*& cache, PyObject* ctx, TypeParamsFn type_params) {
  // A stored result is returned whatever `ctx` is; the context matters only for the call that
  // builds it.
  if (cache != Py_None) return Py_NewRef(cache);
  // `cache` refers to a field inside the record, and the calls below can run Python code that
  // drops the last outside reference. Holding the record keeps that field valid until it is
  // written.
  Ref held = Ref::borrow(zelvo::Obj(self));
  Ref scope = InstanceOrNone(Ref::borrow(self->fDefinedScope), si::gSymbolinfoClasses.CScopeType);
  if (!scope) return nullptr;
  if (scope.get() == Py_None) return zelvo::NoAttribute(Py_None, "Parent");
  auto* defined = reinterpret_cast<si::CScope*>(scope.get());
  Ref parent = InstanceOrNone(Ref::steal(defined->vtab->Parent(defined)), si::gSymbolinfoClasses.CScopeType);
  if (!parent) return nullptr;
  // None is returned here without being stored, as it is when the parent has no information, so a
  // later call tries again.
  if (parent.get() == Py_None) Py_RETURN_NONE;
  Ref engine = RecordEngine(self, "_fEngine", "GetScopeInfo");
  if (!engine) return nullptr;
  if (ctx != Py_None && !PyObject_TypeCheck(ctx, ic::gInferencectxClasses.CInferContextType))
    return zelvo::CannotConvert(ctx, ic::gInferencectxClasses.CInferContextType);
  auto* eng = AsEngine(engine);
  auto* p = reinterpret_cast<si::CScope*>(parent.get());
  Ref parent_info = InstanceOrNone(
      Ref::steal(eng->vtab->GetScopeInfo(eng, p->loc, p->name, reinterpret_cast<ic::CInferContext*>(ctx), 0)),
      sc::gScopeinfoClasses.CScopeInfoType);
  if (!parent_info) return nullptr;
  if (parent_info.get() == Py_None) Py_RETURN_NONE;

  Ref single_ref = InstanceOrNone(Ref::borrow(self->fPrimarySingle), si::gSymbolinfoClasses.CSingleResolvedInfoType);
  if (!single_ref) return nullptr;
  if (single_ref.get() == Py_None) return zelvo::NoAttribute(Py_None, "kind");
  auto* single = reinterpret_cast<si::CSingleResolvedInfo*>(single_ref.get());
  Ref params = type_params(self, single);
  if (!params) return nullptr;
  Ref scan = PrimaryScanName();
  if (!scan) return nullptr;
  // The key uses the unspecialised scope, so the name in it carries no subscripts. The specialised
  // name is not lost: it is set below as a separate attribute.
  Ref bare = InstanceOrNone(Ref::steal(defined->vtab->Unspecialized(defined)), si::gSymbolinfoClasses.CScopeType);
  if (!bare) return nullptr;
  if (bare.get() == Py_None) return zelvo::NoAttribute(Py_None, "loc");
  auto* b = reinterpret_cast<si::CScope*>(bare.get());
  Ref key = Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(sc::gScopeinfoClasses.CScopeInfoKeyType), b->loc,
                                                    b->name, scan.get(), b->loc, b->name, nullptr));
  if (!key) return nullptr;
  auto* pinfo = reinterpret_cast<sc::CScopeInfo*>(parent_info.get());
  // The modification time and the incomplete mark are taken over from the parent's information
  // rather than worked out again.
  Ref mtime = Ref::steal(PyFloat_FromDouble(pinfo->disk_mtime));
  if (!mtime) return nullptr;
  Ref info = InstanceOrNone(Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(sc::gScopeinfoClasses.CScopeInfoType),
                                                                    key.get(), single->ibytes, mtime.get(),
                                                                    pinfo->incomplete ? Py_True : Py_False, nullptr)),
                            sc::gScopeinfoClasses.CScopeInfoType);
  if (!info) return nullptr;
  // InstanceOrNone lets None through, so it needs a test of its own before the cast.
  if (info.get() == Py_None) return zelvo::CannotConvert(Py_None, sc::gScopeinfoClasses.CScopeInfoType);
  auto* built = reinterpret_cast<sc::CScopeInfo*>(info.get());
  // The parameters and the specialised name go in before FinishedBuilding is called, so a new
  // addition to the record belongs above that call.
  if (AddTypeParams(built, params.get()) < 0) return nullptr;
  int specialized = defined->vtab->IsSpecialized(defined);
  if (specialized < 0) return nullptr;
  if (specialized && PyObject_SetAttr(info.get(), kSpecializedClsName.Get(), defined->name) < 0) return nullptr;
  Ref finished = Ref::steal(built->vtab->FinishedBuilding(built, 0));
  if (!finished) return nullptr;
  // Stored last, so a failure on the way leaves None in the field and never a partly built record.
  // If Python code run above filled the field through a nested call, this result replaces that
  // one.
  zelvo::SetRef(cache, info.get());
  return info.release();
}

}  // namespace

int CTypeAliasDetails_Init(CTypeAliasDetails* self, si::CFullyScopedName* scoped_name_defined,
                           si::CScope* defined_scope, si::CSingleResolvedInfo* single, CTypeLedger* parent_details,
                           PyObject* definition, _CDetailsStoreImpl* details_store) {
  if (InitRecord(reinterpret_cast<CTypeLedger*>(self), zelvo::Obj(defined_scope), zelvo::Obj(single),
                 zelvo::Obj(parent_details), zelvo::Obj(details_store)) < 0)
    return -1;
  zelvo::SetRef(self->fScopedNameDefined, zelvo::Obj(scoped_name_defined));
  zelvo::SetRef(self->fDefinition, definition);
  // Must be None and not null: PseudoScopeInfo takes any other value for a finished result and
  // would return a new reference to it.
  zelvo::SetRef(self->_fTypeAliasScopeInfo, Py_None);
  return 0;
}

int CDefLineDetails_Init(CDefLineDetails* self, si::CScope* defined_scope, si::CSingleResolvedInfo* primary_single,
                         CTypeLedger* parent_details, _CDetailsStoreImpl* details_store) {
  // This base step also clears fUsesSelfTypeVar and fMethodFlags, so the scope information field
  // is the only one left to set here.
  if (CDetailsWithSelfVar_Init(reinterpret_cast<CDetailsWithSelfVar*>(self), defined_scope, primary_single,
                               parent_details, details_store) < 0)
    return -1;
  zelvo::SetRef(self->_fDefLineScopeInfo, Py_None);
  return 0;
}

PyObject* CTypeAliasDetails_GetTypeAliasScopeInfo(CTypeAliasDetails* self, ic::CInferContext* ctx) {
  return PseudoScopeInfo(reinterpret_cast<CTypeLedger*>(self), self->_fTypeAliasScopeInfo, zelvo::Obj(ctx),
                         AliasParams);
}

PyObject* CDefLineDetails_GetDefLineScopeInfo(CDefLineDetails* self, ic::CInferContext* ctx) {
  // The field is passed by reference, which lets the shared procedure both test it and fill it.
  return PseudoScopeInfo(reinterpret_cast<CTypeLedger*>(self), self->_fDefLineScopeInfo, zelvo::Obj(ctx),
                         DefLineTypeParams);
}

}  // namespace pysource::typeledger
