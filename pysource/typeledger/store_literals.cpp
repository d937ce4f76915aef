// Special-form initialisation: a Literal form's values, read from the
// subscripts of its scope (constants, nested Literal forms reached through
// names, enum members), and the class details of their types. Constant
// texts are read as literals by the symbol-information module, never run.
#include "store.h"

namespace pysource::typeledger {

using store::AsOrNone;

namespace {

int IsLiteralForm(CSpecialFormDetails* details) {
  STORE_TEXT(literal_text, "Literal");
  if (!literal_text) return -1;
  PyObject* name = details->fSpecialFormName;
  if (!PyUnicode_Check(name)) return 0;
  int r = PyUnicode_Compare(name, literal_text);
  if (r == -1 && PyErr_Occurred()) return -1;
  return r == 0;
}

// The class scope that the dotted head of `text` (before its last ".")
// names in `in`, or None: what a member written Color.RED is read in.
PyObject* MemberClassScope(_CDetailsStoreImpl* self, si::CScope* in, PyObject* text, ic::CInferContext* ctx) {
  Py_ssize_t dot = PyUnicode_FindChar(text, '.', 0, PyUnicode_GET_LENGTH(text), -1);
  if (dot == -2) return nullptr;
  if (dot <= 0) Py_RETURN_NONE;
  Ref head = Ref::steal(PyUnicode_Substring(text, 0, dot));
  Ref leaf = Ref::steal(head ? PyUnicode_Substring(text, dot + 1, PyUnicode_GET_LENGTH(text)) : nullptr);
  if (!leaf) return nullptr;
  int ident = PyUnicode_IsIdentifier(leaf.get());
  if (ident <= 0) return ident < 0 ? nullptr : Py_NewRef(Py_None);
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType,
                                                      "Resolve");
  if (!engine) return nullptr;
  Ref expr = Ref::steal(si::CScope_ExprInForm(in, head.get(), 0));
  if (!expr) return nullptr;
  Ref resolved = Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(expr.get()), ctx, 0));
  if (!resolved) return nullptr;
  if (resolved.get() == Py_None) Py_RETURN_NONE;
  Ref iter = Ref::steal(PyObject_GetIter(resolved.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    auto* single = zelvo::CheckedCast<si::CSingleResolvedInfo>(item.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType);
    if (!single) return nullptr;
    int is_class = single->vtab->IsClass(single);
    if (is_class < 0) return nullptr;
    if (!is_class) continue;
    Ref scope = Ref::steal(single->vtab->GetDefinedScope(single));
    if (!scope || scope.get() == Py_None) return scope.release();
    Ref pair = Ref::steal(PyTuple_Pack(2, scope.get(), leaf.get()));
    return pair.release();
  }
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// The term as a scoped name. The split gives texts, read in the parent
// scope, but for a dotted name whose head is a class (an enum member written
// Color.RED): that is the member's name read in the class.
PyObject* TermIn(_CDetailsStoreImpl* self, PyObject* item, PyObject* parent, ic::CInferContext* ctx) {
  if (item == Py_None || PyObject_TypeCheck(item, si::gSymbolinfoClasses.CFullyScopedNameType)) return Py_NewRef(item);
  if (!PyUnicode_Check(item)) return zelvo::CannotConvert(item, si::gSymbolinfoClasses.CFullyScopedNameType);
  auto* in = zelvo::FieldAs<si::CScope>(parent, si::gSymbolinfoClasses.CScopeType, "ExprIn");
  if (!in) return nullptr;
  // (a text may carry the location and scope it is read in as prefixes: the
  // engine reads them off)
  Ref written = Ref::steal(si::CScope_ExprInForm(in, item, 0));
  if (!written) return nullptr;
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType,
                                                      "_UnwrapTermAndPopPrefixes");
  if (!engine) return nullptr;
  Ref term = Ref::steal(engine->vtab->_UnwrapTermAndPopPrefixes(
      engine, reinterpret_cast<si::CFullyScopedName*>(written.get()), 0));
  if (!term) return nullptr;
  auto* fsn = zelvo::CheckedCast<si::CFullyScopedName>(term.get(), si::gSymbolinfoClasses.CFullyScopedNameType);
  if (!fsn) return nullptr;
  auto* read_in = zelvo::FieldAs<si::CScope>(zelvo::Obj(fsn->scope), si::gSymbolinfoClasses.CScopeType, "ExprIn");
  if (!read_in || !PyUnicode_Check(fsn->name)) return read_in ? term.release() : nullptr;
  Ref member = Ref::steal(MemberClassScope(self, read_in, fsn->name, ctx));
  if (!member) return nullptr;
  if (member.get() != Py_None) {
    auto* cls = zelvo::CheckedCast<si::CScope>(PyTuple_GET_ITEM(member.get(), 0), si::gSymbolinfoClasses.CScopeType);
    if (!cls) return nullptr;
    return si::CScope_ExprInForm(cls, PyTuple_GET_ITEM(member.get(), 1), 0);
  }
  return term.release();
}

// Appends the values of the Literal forms the name term resolves to; `*found`
// tells whether any resolved single led to Literal details.
int AddNestedLiteralValues(_CDetailsStoreImpl* self, si::CFullyScopedName* term, ic::CInferContext* ctx,
                           PyObject* values, bool* found) {
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType,
                                                      "Resolve");
  if (!engine) return -1;
  auto* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
      self->_fTypingSupportImpl, it::gInfertypingClasses.CTypingGenericSupportType, "IsSpecialFormReturnsName");
  if (!typing) return -1;
  Ref hint = Ref::steal(term->vtab->ReplaceTypeHint(term, 1));
  if (!hint) return -1;
  auto* as_hint = zelvo::CheckedCast<si::CFullyScopedName>(hint.get(), si::gSymbolinfoClasses.CFullyScopedNameType);
  if (!as_hint) return -1;
  Ref resolved = Ref::steal(engine->vtab->Resolve(engine, as_hint, ctx, 0));
  if (!resolved) return -1;
  if (resolved.get() == Py_None) return 0;
  Ref iter = Ref::steal(PyObject_GetIter(resolved.get()));
  if (!iter) return -1;
  STORE_TEXT(literal_text, "Literal");
  if (!literal_text) return -1;
  si::_CScopeNameOps* names = *si::gSymbolinfo.scopenameops;
  while (Ref single = Ref::steal(PyIter_Next(iter.get()))) {
    Ref form_name = Ref::steal(typing->vtab->IsSpecialFormReturnsName(typing, single.get(), 0));
    if (!form_name) return -1;
    if (form_name.get() == Py_None) continue;
    // (the form's name matches whatever its index and subscripts)
    Ref parts = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(form_name.get(), 0));
    if (!parts) return -1;
    if (!PyTuple_Check(parts.get()) || PyTuple_GET_SIZE(parts.get()) < 1) {
      store::Expected("tuple", parts.get());
      return -1;
    }
    int match = names->vtab->NamesMatch(names, PyTuple_GET_ITEM(parts.get(), 0), literal_text);
    if (match < 0) return -1;
    if (!match) continue;
    Ref where = Ref::steal(PyObject_GetAttrString(single.get(), "scope"));
    if (!where) return -1;
    Ref loc = Ref::steal(PyObject_GetAttrString(where.get(), "loc"));
    if (!loc) return -1;
    Ref form_scope = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), form_name.get(), 0)));
    if (!form_scope) return -1;
    Ref details = Ref::steal(
        store::DetailsOrNone(self->vtab->_GetDetailsForScope(self, reinterpret_cast<si::CScope*>(form_scope.get()), ctx)));
    if (!details) return -1;
    if (details.get() == Py_None) continue;
    auto* form =
        zelvo::CheckedCast<CSpecialFormDetails>(details.get(), gTypeledgerClasses.CSpecialFormDetailsType);
    if (!form) return -1;
    int is_literal = IsLiteralForm(form);
    if (is_literal < 0) return -1;
    if (!is_literal) continue;
    *found = true;
    // (a form that reaches itself gets its own record, whose values are not set yet)
    Ref nested = Ref::steal(form->vtab->GetAllLiteralValues(form, 0));
    if (!nested) return -1;
    if (!PyList_Check(nested.get())) {
      store::Expected("list", nested.get());
      return -1;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(nested.get()); ++i)
      if (PyList_Append(values, PyList_GET_ITEM(nested.get(), i)) < 0) return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

// The value of a constant term, appended; a text that is no constant adds
// nothing. A lack of memory and an interrupt are no verdict on the text:
// they go on to the caller.
int AddConstantValue(si::CFullyScopedName* term, PyObject* values) {
  static zelvo::CachedName module{"pysource.symbolinfo"}, func{"ObjectForConstantLiteral"};
  Ref reader = Ref::steal(zelvo::ModuleGlobal(module, func));
  if (!reader) return -1;
  Ref value = Ref::steal(PyObject_CallOneArg(reader.get(), term->name));
  if (value) return PyList_Append(values, value.get());
  if (!PyErr_ExceptionMatches(PyExc_Exception) || PyErr_ExceptionMatches(PyExc_MemoryError)) return -1;
  bool syntax = PyErr_ExceptionMatches(PyExc_SyntaxError);
  PyErr_Clear();
  if (syntax && zelvo::AssertionsEnabled()) {
    Ref line = Ref::steal(PyUnicode_FromFormat("SyntaxError in GetMatchingLiterals(): %R", zelvo::Obj(term)));
    if (!line || zelvo::PrintLine(line.get()) < 0) return -1;
  }
  return 0;
}

// The class scope a literal value's type is looked up as (a new reference),
// None when its kind has none.
PyObject* TypeScopeOf(PyObject* value, si::CScope* builtins) {
  if (PyObject_TypeCheck(value, si::gSymbolinfoClasses.CFullyScopedNameType))
    return Py_NewRef(zelvo::Obj(reinterpret_cast<si::CFullyScopedName*>(value)->scope));
  // (the builtin None class by its name alone, as no source defines it; the
  // others are the scopes of their class statements)
  const char* name = value == Py_None       ? "None"
                     : PyUnicode_Check(value) ? "str|0|"
                     : PyBytes_Check(value)   ? "bytes|0|"
                     : PyBool_Check(value)    ? "bool|0|"
                     : PyLong_Check(value)    ? "int|0|"
                                              : nullptr;
  if (!name) Py_RETURN_NONE;
  Ref leaf = Ref::steal(PyUnicode_FromString(name));
  if (!leaf) return nullptr;
  return builtins->vtab->ChildScope(builtins, leaf.get());
}

}  // namespace

PyObject* _CDetailsStoreImpl__InitializeSpecialFormDetails(_CDetailsStoreImpl* self, CSpecialFormDetails* details,
                                                           ic::CInferContext* ctx) {
  int is_literal = IsLiteralForm(details);
  if (is_literal < 0) return nullptr;
  if (is_literal) {
    Ref done = Ref::steal(self->vtab->_InitializeLiteralDetails(self, details, ctx));
    if (!done) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* _CDetailsStoreImpl__InitializeLiteralDetails(_CDetailsStoreImpl* self, CSpecialFormDetails* details,
                                                       ic::CInferContext* ctx) {
  int is_literal = IsLiteralForm(details);
  if (is_literal < 0) return nullptr;
  if (!is_literal) Py_RETURN_NONE;
  auto* loc_cache = zelvo::FieldAs<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType,
                                                       "GetBuiltinLoc");
  if (!loc_cache) return nullptr;
  Ref builtin_loc = Ref::steal(lc::CLocationCache_GetBuiltinLoc(loc_cache));
  if (!builtin_loc) return nullptr;
  if (builtin_loc.get() == Py_None) Py_RETURN_NONE;
  Ref builtins =
      Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(builtin_loc.get(), *si::gSymbolinfo.kModuleScopeName, 0)));
  if (!builtins) return nullptr;
  auto* defined = zelvo::FieldAs<si::CScope>(details->fDefinedScope, si::gSymbolinfoClasses.CScopeType, "LeafSubscripts");
  if (!defined) return nullptr;
  Ref values = Ref::steal(self->vtab->_GetLiteralValueListFromSpecialForm(self, defined, ctx));
  if (!values) return nullptr;
  if (!PyList_Check(values.get())) return store::Expected("list", values.get());

  // Each class once, in the order first found; a class that gave nothing is
  // asked again for a later value of it.
  Ref found = Ref::steal(PyDict_New());
  if (!found) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(values.get()); ++i) {
    Ref value = Ref::borrow(PyList_GET_ITEM(values.get(), i));
    Ref type_scope = Ref::steal(TypeScopeOf(value.get(), reinterpret_cast<si::CScope*>(builtins.get())));
    if (!type_scope) return nullptr;
    if (type_scope.get() == Py_None) continue;
    int seen = PyDict_Contains(found.get(), type_scope.get());
    if (seen < 0) return nullptr;
    if (seen) continue;
    Ref cls = Ref::steal(
        self->vtab->GetClassDetails(reinterpret_cast<CDetailsStore*>(self), type_scope.get(), zelvo::Obj(ctx), 0));
    if (!cls) return nullptr;
    if (cls.get() != Py_None && PyDict_SetItem(found.get(), type_scope.get(), cls.get()) < 0) return nullptr;
  }
  Ref types = Ref::steal(PyDict_Values(found.get()));
  if (!types) return nullptr;
  Ref set = Ref::steal(details->vtab->_SetLiteralValuesAndTypes(details, values.get(), types.get(), 0));
  if (!set) return nullptr;
  Py_RETURN_NONE;
}

PyObject* _CDetailsStoreImpl__GetLiteralValueListFromSpecialForm(_CDetailsStoreImpl* self, si::CScope* scope,
                                                                 ic::CInferContext* ctx) {
  Ref values = Ref::steal(PyList_New(0));
  if (!values) return nullptr;
  Ref subscripts = Ref::steal(scope->vtab->LeafSubscripts(scope));
  if (!subscripts) return nullptr;
  if (subscripts.get() == Py_None) return values.release();
  Ref parent = Ref::steal(scope->vtab->Parent(scope));
  if (!parent) return nullptr;
  si::_CExprOps* exprops = *si::gSymbolinfo.exprops;
  Ref terms = Ref::steal(exprops->vtab->SplitSubscriptsIntoTerms(exprops, subscripts.get()));
  if (!terms) return nullptr;
  Ref iter = Ref::steal(PyObject_GetIter(terms.get()));
  if (!iter) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(iter.get()))) {
    Ref held = Ref::steal(TermIn(self, item.get(), parent.get(), ctx));
    if (!held) return nullptr;
    if (held.get() == Py_None) continue;
    auto* term = reinterpret_cast<si::CFullyScopedName*>(held.get());
    PyObject* text = term->name;
    if (!PyUnicode_Check(text) || PyUnicode_GET_LENGTH(text) == 0) continue;
    if (!g_kUnassignableLiterals) return zelvo::NoAttribute(Py_None, "_kUnassignableLiterals");
    PyObject* fixed = PyDict_GetItemWithError(g_kUnassignableLiterals, text);
    if (fixed) {
      if (PyList_Append(values.get(), fixed) < 0) return nullptr;
      continue;
    }
    if (PyErr_Occurred()) return nullptr;
    int token = quickbits::gQuickbits.GetTokenType(text, 0, nullptr);
    if (token == -2 || (token < 0 && PyErr_Occurred())) return nullptr;
    if (token != 1) {
      if (AddConstantValue(term, values.get()) < 0) return nullptr;
      continue;
    }
    bool found = false;
    if (AddNestedLiteralValues(self, term, ctx, values.get(), &found) < 0) return nullptr;
    if (found) continue;
    int ident = PyUnicode_IsIdentifier(text);
    if (ident < 0) return nullptr;
    if (!ident) continue;
    // An enum member: the term itself, read in the scope of its class.
    Ref member_of =
        Ref::steal(self->vtab->GetClassDetailsIfEnumSubClass(self, zelvo::Obj(term->scope), zelvo::Obj(ctx)));
    if (!member_of) return nullptr;
    if (member_of.get() != Py_None && PyList_Append(values.get(), held.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return values.release();
}

}  // namespace pysource::typeledger
