// Details of the two pseudo scopes: a type alias of a `type` statement,
// found by name (also through simple assignments) and cached per name, and
// the def-line scope of a header that declares type parameters, which
// reuses the details of its function or class.
#include <vector>

#include "store.h"

namespace pysource::typeledger {

using store::AsOrNone;

namespace {

// The three parts UnpackTypeAlias gives for the single's info bytes: name,
// declared parameters, definition (new references in `parts`).
int UnpackAlias(si::CSingleResolvedInfo* single, Ref parts[3]) {
  si::_CPackedOps* ops = *si::gSymbolinfo.packedops;
  Ref unpacked = Ref::steal(ops->vtab->UnpackTypeAlias(ops, single->ibytes));
  if (!unpacked) return -1;
  // The result may be any iterable; turning it into a list or tuple allows the count and the reads
  // by index below.
  Ref seq = Ref::steal(PySequence_Fast(unpacked.get(), "cannot unpack non-iterable type-alias data"));
  if (!seq) return -1;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  // The errors match those of Python's own unpacking into three names.
  if (n != 3) {
    if (n < 3)
      PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 3, got %zd)", n);
    else
      PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 3)");
    return -1;
  }
  // Each part gets its own reference, since `seq` and its hold on the items end with this
  // function.
  for (int i = 0; i < 3; ++i) parts[i] = Ref::borrow(PySequence_Fast_GET_ITEM(seq.get(), i));
  return 0;
}

// Takes over the reference it is given: text is passed on, anything else, None included, is
// released with a TypeError. Null passes through, so a call that may fail can be its argument.
PyObject* TextResult(PyObject* r) {
  if (!r || PyUnicode_Check(r)) return r;
  store::Expected("str", r);
  Py_DECREF(r);
  return nullptr;
}

// `op` names the attribute the caller is about to use, for the error raised when the engine is
// None.
ie::CInferenceEngine* Engine(_CDetailsStoreImpl* self, const char* op) {
  return zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType, op);
}

}  // namespace

PyObject* _CDetailsStoreImpl_GetTypeAliasDetailsForName(_CDetailsStoreImpl* self, si::CFullyScopedName* scoped_name,
                                                        ic::CInferContext* ctx) {
  PyObject* key = zelvo::Obj(scoped_name);
  // An empty name is refused while assertions are on; otherwise it takes the normal route.
  if (zelvo::AssertionsEnabled() && PyUnicode_Check(scoped_name->name) && PyUnicode_GET_LENGTH(scoped_name->name) == 0) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  // Must come before the line below, which reads fIgnoreCache from the context.
  if (zelvo::Obj(ctx) == Py_None) return zelvo::NoAttribute(Py_None, "fIgnoreCache");
  auto* cache = zelvo::FieldAs<ic::CContextAwareCache>(self->_fTypeAliasDetailsCache,
                                                       ic::gInferencectxClasses.CContextAwareCacheType,
                                                       ctx->fIgnoreCache ? "StoreCachedResult" : "FindCachedResult");
  if (!cache) return nullptr;
  if (!g_kUnset) return zelvo::NoAttribute(Py_None, "_kUnset");
  // Ignoring the cache skips the lookup alone: the result is still stored at the end and replaces
  // what stood there.
  if (!ctx->fIgnoreCache) {
    // (a cached None is an answer: the marker tells a miss apart)
    PyObject* found = cache->vtab->FindCachedResult(cache, key, zelvo::Obj(ctx), g_kUnset, 0);
    // Returns on an error (null) as well as on a hit; the marker itself means a miss and its
    // reference is dropped.
    if (!found || found != g_kUnset) return found;
    Py_DECREF(found);
  }
  ic::CInferContext* sub = store::OpenSubContext(ctx);
  if (!sub) return nullptr;
  // Keeps the sub-context alive until the final call has ended it.
  Ref hold_sub = Ref::steal(zelvo::Obj(sub));
  PyObject* result = nullptr;
  Ref whole = Ref::steal(sub->vtab->SetWholeExpr(sub, key, 0, 0));
  // The order matters: the recursion level is entered only after the expression is set, and left
  // only if it was entered.
  if (whole && Py_EnterRecursiveCall(" while finding a type alias") == 0) {
    result = store::DetailsOrNone(self->vtab->_FindTypeAliasDetails(self, scoped_name, sub));
    Py_LeaveRecursiveCall();
  }
  // Failures above come here too, with a null result. From the moment the sub-context is open
  // there is no other way out, so its Done is called in every case.
  return store::FinishCachedLookup(cache, key, sub, result, "Incomplete in GetTypeAliasDetailsForName: %r");
}

PyObject* _CDetailsStoreImpl__FindTypeAliasDetails(_CDetailsStoreImpl* self, si::CFullyScopedName* scoped_name,
                                                   ic::CInferContext* ctx) {
  const auto& v = si::gSymbolinfo;
  Ref parts = Ref::steal(v.SplitScopeNameFromSuffixes(scoped_name->name, 0));
  if (!parts) return nullptr;
  Ref zero = Ref::steal(PyLong_FromLong(0));
  if (!zero) return nullptr;
  // The first item is the name without its suffixes. It is the one resolved, while the full name
  // is used further down for the alias scope and its subscripts.
  Ref bare = Ref::steal(PyObject_GetItem(parts.get(), zero.get()));
  if (!bare) return nullptr;
  auto* in = zelvo::FieldAs<si::CScope>(zelvo::Obj(scoped_name->scope), si::gSymbolinfoClasses.CScopeType, "ExprIn");
  if (!in) return nullptr;
  Ref expr = Ref::steal(si::CScope_ExprInForm(in, bare.get(), 0));
  if (!expr) return nullptr;
  ie::CInferenceEngine* engine = Engine(self, "Resolve");
  if (!engine) return nullptr;
  // The engine follows simple assignments to what they finally stand for.
  Ref resolved = Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(expr.get()), ctx, 0));
  if (!resolved) return nullptr;
  // A name that resolves to nothing is not an error: the answer None is cached by the caller like
  // a record.
  if (resolved.get() == Py_None) Py_RETURN_NONE;
  Ref symbol;
  Ref iter = Ref::steal(PyObject_GetIter(resolved.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    auto* single = zelvo::CheckedCast<si::CSingleResolvedInfo>(item.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType);
    if (!single) return nullptr;
    // The first generic alias in the order of the engine's results is taken, and singles of other
    // kinds are passed over.
    if (single->kind == *v.kGenericTypeAliasKind) {
      symbol = std::move(item);
      break;
    }
  }
  // Must be asked before the test for a missing symbol, or a failed iteration would be taken for a
  // name that is no alias.
  if (PyErr_Occurred()) return nullptr;
  if (!symbol) Py_RETURN_NONE;
  auto* alias_single = reinterpret_cast<si::CSingleResolvedInfo*>(symbol.get());

  Ref alias_scope = Ref::steal(in->vtab->ChildTypeAliasScope(in, scoped_name->name));
  if (!alias_scope) return nullptr;
  auto* alias = zelvo::FieldAs<si::CScope>(alias_scope.get(), si::gSymbolinfoClasses.CScopeType, "loc");
  if (!alias) return nullptr;
  // The parent may be None, so parent_details is just a cast until its receiver has compared it
  // with None.
  Ref parent = Ref::steal(store::DetailsOrNone(self->vtab->GetDetails_CDetailsStoreImpl(self, zelvo::Obj(in), ctx)));
  if (!parent) return nullptr;
  auto* parent_details = reinterpret_cast<CTypeLedger*>(parent.get());
  Ref type_vars = Ref::steal(self->vtab->_GetTypeAliasOrderedTypeVars(self, alias_single, parent_details, ctx));
  if (!type_vars) return nullptr;
  Ref subscripts = Ref::steal(alias->vtab->LeafSubscripts(alias));
  if (!subscripts) return nullptr;
  // This per-file record joins the location of the alias with its ordered type variables, its
  // parent and the subscripts written on its name.
  Ref record = Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(gTypeledgerClasses._CSingleFileTypeVarInfoType),
                                                       alias->loc, type_vars.get(), Py_False, parent.get(),
                                                       subscripts.get(), nullptr));
  if (!record) return nullptr;
  Ref definition = Ref::steal(self->vtab->_GetTypeAliasDefinition(self, alias_single));
  if (!definition) return nullptr;
  Ref made = Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(gTypeledgerClasses.CTypeAliasDetailsType),
                                                     zelvo::Obj(scoped_name), alias_scope.get(), symbol.get(),
                                                     parent.get(), definition.get(), zelvo::Obj(self), nullptr));
  if (!made) return nullptr;
  auto* details = zelvo::CheckedCast<CTypeLedger>(made.get(), gTypeledgerClasses.CTypeAliasDetailsType);
  if (!details) return nullptr;
  auto* info = zelvo::CheckedCast<_CSingleFileTypeVarInfo>(record.get(), gTypeledgerClasses._CSingleFileTypeVarInfoType);
  if (!info) return nullptr;
  // The type variables have to be in the record before _Finalize, which closes its construction;
  // the record is returned only when both steps succeed.
  Ref added = Ref::steal(details->vtab->_AddSingleFileDetails(details, info, 0));
  if (!added) return nullptr;
  Ref finalised = Ref::steal(details->vtab->_Finalize(details, 0));
  if (!finalised) return nullptr;
  return made.release();
}

// Gives the right-hand side of the alias as text, found in a different place for each of the three
// kinds that can define one.
PyObject* _CDetailsStoreImpl__GetTypeAliasDefinition(_CDetailsStoreImpl*, si::CSingleResolvedInfo* single) {
  const auto& v = si::gSymbolinfo;
  si::_CPackedOps* ops = *v.packedops;
  if (single->kind == *v.kGenericTypeAliasKind) {
    Ref parts[3];
    // The parts are name, parameters and definition, so index 2 is the definition.
    if (UnpackAlias(single, parts) < 0) return nullptr;
    return TextResult(parts[2].release());
  }
  if (single->kind == *v.kExpressionEquivKind) {
    Ref r = Ref::steal(ops->vtab->UnpackExpression(ops, single->ibytes));
    if (!r) return nullptr;
    // (an expression's info unpacks as (None, text): the text is the definition)
    if (PyTuple_Check(r.get()) && PyTuple_GET_SIZE(r.get()) == 2) return TextResult(Py_NewRef(PyTuple_GET_ITEM(r.get(), 1)));
    return TextResult(r.release());
  }
  if (single->kind == *v.kPlainEquivKind) return TextResult(ops->vtab->UnpackPlainEquiv(ops, single->ibytes));
  // Another kind is a caller's mistake: an AssertionError while assertions are on, otherwise an
  // empty definition.
  if (zelvo::AssertionsEnabled()) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  return PyUnicode_FromString("");
}

// A `type` statement lists its parameters, which are taken in the order declared. For an alias by
// assignment they are collected from the definition, leaving aside what the enclosing records
// bind.
PyObject* _CDetailsStoreImpl__GetTypeAliasOrderedTypeVars(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single,
                                                          CTypeLedger* parent_details, ic::CInferContext* ctx) {
  const auto& v = si::gSymbolinfo;
  int kind = single->kind;
  if (kind == *v.kGenericTypeAliasKind) {
    Ref parts[3];
    if (UnpackAlias(single, parts) < 0) return nullptr;
    Ref names = Ref::steal(PyList_New(0));
    if (!names) return nullptr;
    // A statement without parameters has an empty list, not None.
    if (parts[1].get() == Py_None) return names.release();
    Ref params = std::move(parts[1]);
    if (PyUnicode_Check(params.get())) {
      // (the parameter list as written, "[K, V]": read as the parameters a
      // class statement declares)
      si::_CPackedOps* ops = *v.packedops;
      STORE_TEXT(leaf, "_|0|");
      if (!leaf) return nullptr;
      // The text is wrapped as the info of a class with a placeholder leaf, because the class
      // unpacker can parse it. Of the result only decl_type_params is read, so the placeholder
      // goes no further.
      Ref info = Ref::steal(ops->vtab->PackClassInfo(ops, leaf, Py_None, params.get()));
      if (!info) return nullptr;
      Ref unpacked = Ref::steal(zelvo::Obj(v.UnpackClassInfo(info.get(), 0)));
      if (!unpacked) return nullptr;
      if (unpacked.get() == Py_None) return names.release();
      // `params` takes its own reference here, as `unpacked` is released at the end of this block.
      params = Ref::borrow(reinterpret_cast<si::CUnpackedClassInfo*>(unpacked.get())->decl_type_params);
      if (params.get() == Py_None) return names.release();
    }
    Ref iter = Ref::steal(PyObject_GetIter(params.get()));
    if (!iter) return nullptr;
    while (Ref param = Ref::steal(PyIter_Next(iter.get()))) {
      auto* p = zelvo::CheckedCast<si::CUnpackedDeclTypeParam>(param.get(),
                                                               si::gSymbolinfoClasses.CUnpackedDeclTypeParamType);
      // Only the name is kept, so [K, V] gives ["K", "V"].
      if (!p || PyList_Append(names.get(), p->name) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    return names.release();
  }
  if (kind != *v.kExpressionEquivKind && kind != *v.kPlainEquivKind) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    // Without assertions an unexpected kind counts as having no type variables, in step with the
    // empty definition it gets above.
    return PyList_New(0);
  }
  Ref definition = Ref::steal(self->vtab->_GetTypeAliasDefinition(self, single));
  if (!definition) return nullptr;
  Ref seen = Ref::steal(PySet_New(nullptr));
  if (!seen) return nullptr;
  Ref scope;
  if (zelvo::Obj(parent_details) == Py_None) {
    // With no parent record, names in the definition are looked up from the module scope of the
    // alias's file.
    scope = Ref::steal(zelvo::Obj(v.Scope(single->loc, *v.kModuleScopeName, 0)));
    if (!scope) return nullptr;
  } else {
    scope = Ref::borrow(parent_details->fDefinedScope);
    // The type variables the enclosing generic classes and functions bind
    // in this file already (the chain is walked once: a record met again
    // ends it).
    std::vector<PyObject*> met;
    Ref at = Ref::borrow(zelvo::Obj(parent_details));
    while (at.get() != Py_None) {
      // Checked on every round because the vtab call below needs a real details record.
      if (!IsDetails(at.get())) return zelvo::CannotConvert(at.get(), gTypeledgerClasses.CTypeLedgerType);
      bool again = false;
      for (PyObject* m : met) again = again || m == at.get();
      if (again) break;
      met.push_back(at.get());
      auto* d = reinterpret_cast<CTypeLedger*>(at.get());
      Ref bound = Ref::steal(d->vtab->GetOrderedTypeVars(d, single->loc, 0));
      if (!bound) return nullptr;
      // None means that this record has no type variables for the file, and the walk goes on
      // outwards.
      if (bound.get() != Py_None) {
        Ref iter = Ref::steal(PyObject_GetIter(bound.get()));
        if (!iter) return nullptr;
        while (Ref name = Ref::steal(PyIter_Next(iter.get())))
          if (PySet_Add(seen.get(), name.get()) < 0) return nullptr;
        if (PyErr_Occurred()) return nullptr;
      }
      // The walk starts at the parent itself and moves out one record at a time. The next one is
      // referenced before the current one is let go.
      at = Ref::borrow(d->fParentDetails);
    }
  }
  Ref ordered = Ref::steal(PyList_New(0));
  if (!ordered) return nullptr;
  auto* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
      self->_fTypingSupportImpl, it::gInfertypingClasses.CTypingGenericSupportType, "_AddTypeVarNamesFromTypeExpr");
  if (!typing) return nullptr;
  // The call works through its arguments: names are added to `ordered`, with `seen` starting as
  // the names bound outside. Its return value only tells success from failure.
  Ref added = Ref::steal(typing->vtab->_AddTypeVarNamesFromTypeExpr(typing, definition.get(), scope.get(),
                                                                     ordered.get(), seen.get(), zelvo::Obj(ctx), 0));
  if (!added) return nullptr;
  return ordered.release();
}

PyObject* _CDetailsStoreImpl__CreateDefLineDetails(_CDetailsStoreImpl* self, si::CScope* scope,
                                                   ic::CInferContext* ctx) {
  const auto& v = si::gSymbolinfo;
  si::_CScopeNameOps* names = *v.scopenameops;
  Ref plain = Ref::steal(names->vtab->ExtractPlainNameFromDefLineName(names, scope->name));
  if (!plain) return nullptr;
  // The scope's name is not that of a def line, so there are no details to make.
  if (plain.get() == Py_None) Py_RETURN_NONE;
  // The function or class is looked up by its plain name in the same file as the header.
  Ref own_scope = Ref::steal(zelvo::Obj(v.Scope(scope->loc, plain.get(), 0)));
  if (!own_scope) return nullptr;
  Ref own = Ref::steal(store::DetailsOrNone(self->vtab->GetDetails_CDetailsStoreImpl(self, own_scope.get(), ctx)));
  if (!own) return nullptr;
  bool is_callable = PyObject_TypeCheck(own.get(), gTypeledgerClasses.CCallableDetailsType);
  // This also covers own being None, which is neither callable nor class details.
  if (!is_callable && !IsClassDetails(own.get())) Py_RETURN_NONE;
  auto* d = reinterpret_cast<CTypeLedger*>(own.get());
  // The new record has the scope of the header, but shares the primary single and the parent of
  // the function or class.
  Ref made = Ref::steal(PyObject_CallFunctionObjArgs(zelvo::Obj(gTypeledgerClasses.CDefLineDetailsType),
                                                     zelvo::Obj(scope), d->fPrimarySingle, d->fParentDetails,
                                                     zelvo::Obj(self), nullptr));
  if (!made) return nullptr;
  auto* line = zelvo::CheckedCast<CDefLineDetails>(made.get(), gTypeledgerClasses.CDefLineDetailsType);
  if (!line) return nullptr;
  PyObject* dict = d->_fSingleFileDetailsDict;
  if (!PyDict_Check(dict)) return store::Expected("dict", dict);
  // The values come as a new list, which AddSingleFileInfos needs for its unchecked list access
  // and which later changes to the dict do not affect.
  Ref values = Ref::steal(PyDict_Values(dict));
  if (!values) return nullptr;
  if (store::AddSingleFileInfos(reinterpret_cast<CTypeLedger*>(line), values.get()) < 0) return nullptr;
  // Class details have no method flags to copy. For a callable they are set before _Finalize, like
  // the per-file records.
  if (is_callable) {
    Ref set = Ref::steal(line->vtab->_SetMethodFlags(reinterpret_cast<CDetailsWithSelfVar*>(line),
                                                     reinterpret_cast<CCallableDetails*>(own.get())->fMethodFlags, 0));
    if (!set) return nullptr;
  }
  Ref finalised = Ref::steal(line->vtab->_Finalize(reinterpret_cast<CTypeLedger*>(line), 0));
  if (!finalised) return nullptr;
  return made.release();
}

}  // namespace pysource::typeledger
