// The store's ordered type variables of one definition: for a class, its
// declared type parameters, then the type variables written as direct
// subscripts of its bases; for a function or method, the Self type variable
// of non-static methods, its declared type parameters, then the unbound type
// variables its parameter annotations use. Wrapped into a per-file record.
#include <unordered_set>

#include "basesupport.h"

namespace pysource::typeledger {

using namespace bases;

namespace {

// The pair (ordered, type-parameter names) of the two ordering operations.
PyObject* OrderPair(PyObject* ordered, PyObject* params) { return PyTuple_Pack(2, ordered, params); }

PyObject* EmptyPair() {
  // Two separate lists, so that a change to one half of the pair cannot show up in the other.
  Ref a = Ref::steal(PyList_New(0));
  Ref b = Ref::steal(PyList_New(0));
  if (!a || !b) return nullptr;
  return OrderPair(a.get(), b.get());
}

// The declared type parameters of an unpacked record, as the list or None
// the names operation takes.
PyObject* DeclTypeParams(PyObject* unpacked) {
  // A missing record fails the way reading the attribute from None does in Python.
  if (unpacked == Py_None) return zelvo::NoAttribute(Py_None, "decl_type_params");
  Ref params = Ref::steal(Attr(unpacked, "decl_type_params"));
  if (!params || CheckExactList(params.get(), true) < 0) return nullptr;
  return params.release();
}

int IsFunctionKind(int kind) {
  const auto& si_vars = si::gSymbolinfo;
  return kind == static_cast<unsigned char>(*si_vars.kFunctionKind) ||
         kind == static_cast<unsigned char>(*si_vars.kMethodKind) ||
         kind == static_cast<unsigned char>(*si_vars.kUnboundMethodKind);
}

// The subscript terms of a base name whose subscripts open at `open`, as a
// list (new reference).
PyObject* SubscriptTerms(PyObject* name, Py_ssize_t open) {
  // The splitter takes its start as a Python int; for "Base[K]" that is 4, the index of the
  // bracket. Should it return None, the list conversion at the end raises TypeError.
  Ref start = Ref::steal(PyLong_FromSsize_t(open));
  if (!start) return nullptr;
  Ref subscripts = Ref::steal(si::gSymbolinfo.SplitSubscripts(name, start.get(), 0));
  if (!subscripts) return nullptr;
  return PySequence_List(subscripts.get());
}

// The function kinds without plain functions: the definitions that may get the Self type variable.
int IsMethodKind(int kind) {
  const auto& si_vars = si::gSymbolinfo;
  return kind == static_cast<unsigned char>(*si_vars.kMethodKind) ||
         kind == static_cast<unsigned char>(*si_vars.kUnboundMethodKind);
}

}  // namespace

PyObject* _CDetailsStoreImpl__FindTypeParamsNames(_CDetailsStoreImpl* self, PyObject* unpacked_list) {
  (void)self;
  // None and an empty list both give a new empty list, so callers need no separate case for
  // definitions without type parameters.
  if (unpacked_list == Py_None) return PyList_New(0);
  Ref names = Ref::steal(PyList_New(0));
  if (!names) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(unpacked_list); ++i) {
    // The record is held while its attribute is read, since that may run Python code, and the loop
    // reads the list's size afresh on each turn for the same reason.
    Ref record = Ref::borrow(PyList_GET_ITEM(unpacked_list, i));
    Ref name = Ref::steal(Attr(record.get(), "name"));
    if (!name || PyList_Append(names.get(), name.get()) < 0) return nullptr;
  }
  return names.release();
}

// Builds the ordered list in two passes, declared parameters first and base subscripts after them.
// Repeats are kept: class C(A[K], B[K, T]) gives K, K, T, and the record's _Init later derives the
// distinct names when it gets no binding order.
PyObject* _CDetailsStoreImpl__FindClassOrderedTypeVars(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single,
                                                       ic::CInferContext* ctx) {
  Ref unpacked = Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackClassInfo(single->ibytes, 0)));
  if (!unpacked) return nullptr;
  Ref decl = Ref::steal(DeclTypeParams(unpacked.get()));
  if (!decl) return nullptr;
  Ref params = Ref::steal(self->vtab->_FindTypeParamsNames(self, decl.get()));
  if (!params || CheckExactList(params.get(), false) < 0) return nullptr;
  // A copy, because the loop below appends to it, while params is returned unchanged as the second
  // half of the pair and tells the caller whether any parameters were declared.
  Ref ordered = Ref::steal(PyList_GetSlice(params.get(), 0, PyList_GET_SIZE(params.get())));
  if (!ordered) return nullptr;
  Ref base_names = Ref::steal(self->vtab->_GetBaseNameList(
      self, single, ctx, reinterpret_cast<si::CUnpackedClassInfo*>(unpacked.get())));
  if (!base_names || CheckExactList(base_names.get(), true) < 0) return nullptr;
  // The check above lets None through, so this one must come before the loop reads the object as a
  // list.
  if (ListLen(base_names.get()) < 0) return nullptr;
  it::CTypingGenericSupport* typing = nullptr;
  Ref scope_obj;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(base_names.get()); ++i) {
    Ref name = Ref::borrow(PyList_GET_ITEM(base_names.get(), i));
    if (name.get() == Py_None) return zelvo::NoAttribute(Py_None, "find");
    if (CheckStr(name.get()) < 0) return nullptr;
    Py_ssize_t n = PyUnicode_GET_LENGTH(name.get());
    Py_ssize_t open = PyUnicode_FindChar(name.get(), '[', 0, n, 1);
    // PyUnicode_FindChar gives -2 for an error and -1 for not found, so the two are handled apart.
    if (open == -2) return nullptr;
    // Names without a bracket, or with text after the closing one, add nothing: "Base" and
    // "Outer[T].Inner" are both skipped. An empty name stops at the first test, before its last
    // character would be read.
    if (open < 0 || PyUnicode_READ_CHAR(name.get(), n - 1) != ']') continue;
    Ref items = Ref::steal(SubscriptTerms(name.get(), open));
    if (!items) return nullptr;
    // Each term is tested whole: for Base[List[T]] the question is whether List[T] is a type
    // variable, not whether it contains one.
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items.get()); ++k) {
      Ref text = Ref::borrow(PyList_GET_ITEM(items.get(), k));
      int nonempty = PyObject_IsTrue(text.get());
      if (nonempty < 0) return nullptr;
      if (!nonempty) continue;
      // The scope is fetched at the first non-empty term and reused, so a class without
      // subscripted bases never reads the attribute.
      if (!scope_obj) {
        scope_obj = Ref::steal(Attr(zelvo::Obj(single), "scope"));
        if (!scope_obj) return nullptr;
      }
      auto* scope = zelvo::FieldAs<si::CScope>(scope_obj.get(), si::gSymbolinfoClasses.CScopeType, "ExprIn");
      if (!scope) return nullptr;
      Ref expr = Ref::steal(si::CScope_ExprInForm(scope, text.get(), 0));
      if (!expr) return nullptr;
      if (!typing && !(typing = StoreTyping(self, "IsTypeVar"))) return nullptr;
      int is_type_var = typing->vtab->IsTypeVar(typing, expr.get(), zelvo::Obj(ctx), 0);
      if (is_type_var < 0) return nullptr;
      // The text as written is stored, not the resolved expression, so "mod.T" stays "mod.T" in
      // the list.
      if (is_type_var && PyList_Append(ordered.get(), text.get()) < 0) return nullptr;
    }
  }
  return OrderPair(ordered.get(), params.get());
}

PyObject* _CDetailsStoreImpl__FindDefOrderedTypeVars(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single,
                                                     CTypeLedger* parent_details, ic::CInferContext* ctx) {
  // Behaves like a Python assert: any other kind raises AssertionError while assertions are
  // enabled, and gives two empty lists when they are off.
  if (!IsFunctionKind(single->kind)) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    return EmptyPair();
  }
  lc::CLocationCache* cache = StoreLocCache(self, "IsPyiLocation");
  if (!cache) return nullptr;
  Ref loc = Ref::borrow(single->loc);
  // Whether the file is a stub is passed to the unpacking below, so it has to be known first.
  int is_stub = IsPyiLocation(cache, loc.get());
  if (is_stub < 0) return nullptr;
  si::tUnpackDefInfoOptionals opt = {2, 1, is_stub};
  Ref def_info = Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackDefInfoStr(single->ibytes, 0, &opt)));
  if (!def_info) return nullptr;
  if (def_info.get() == Py_None) return zelvo::NoAttribute(Py_None, "decl_type_params");

  // The scope that holds the definition.
  Ref defined = Ref::steal(single->vtab->GetDefinedScopeName(single));
  if (!defined) return nullptr;
  Ref parent_name = Ref::steal(si::gSymbolinfo.ParentScopeName(defined.get(), 0, nullptr));
  if (!parent_name) return nullptr;
  // Annotations are read in the scope around the definition, not in its own: for a method m of
  // class C that is the scope of C.
  Ref holding = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), parent_name.get(), 0)));
  if (!holding) return nullptr;

  Ref ordered = Ref::steal(PyList_New(0));
  if (!ordered) return nullptr;
  // Self comes first even if no annotation mentions it. Only a static method goes without, so
  // class methods get it too.
  if (IsMethodKind(single->kind)) {
    cs::CCallableSupport* calls = EngineCallableSupport(self, "GetBuiltinMethodDecorator");
    if (!calls) return nullptr;
    Ref decorator =
        Ref::steal(calls->vtab->GetBuiltinMethodDecorator(calls, zelvo::Obj(single), zelvo::Obj(ctx), 0));
    if (!decorator) return nullptr;
    int is_static = EqualsText(decorator.get(), "staticmethod");
    if (is_static < 0) return nullptr;
    if (!is_static && PyList_Append(ordered.get(), *si::gSymbolinfo.kSelfTypeVarName) < 0) return nullptr;
  }
  Ref decl = Ref::steal(DeclTypeParams(def_info.get()));
  if (!decl) return nullptr;
  Ref params = Ref::steal(self->vtab->_FindTypeParamsNames(self, decl.get()));
  if (!params || CheckExactList(params.get(), false) < 0) return nullptr;
  Py_ssize_t end = PyList_GET_SIZE(ordered.get());
  // The slice is empty and lies at the end, so this inserts: for a method declaring T the list
  // becomes Self, then T.
  if (PyList_SetSlice(ordered.get(), end, end, params.get()) < 0) return nullptr;

  // Names the enclosing scopes bind are left out (each record once, should
  // the chain of parents lead back to itself).
  Ref seen = Ref::steal(PySet_New(ordered.get()));
  if (!seen) return nullptr;
  // Records are told apart by identity, so two distinct parents that compare equal are both read.
  std::unordered_set<PyObject*> walked;
  Ref parent = Ref::borrow(zelvo::Obj(parent_details));
  while (parent.get() != Py_None && walked.insert(parent.get()).second) {
    // A parent field can hold any object, so each link of the chain is checked before its table is
    // used.
    auto* record = zelvo::FieldAs<CTypeLedger>(parent.get(), gTypeledgerClasses.CTypeLedgerType, "GetOrderedTypeVars");
    if (!record) return nullptr;
    Ref names = Ref::steal(record->vtab->GetOrderedTypeVars(record, loc.get(), 0));
    if (!names) return nullptr;
    if (names.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
      return nullptr;
    }
    if (zelvo::SetUpdate(seen.get(), names.get()) < 0) return nullptr;
    // The reference to the next parent is taken before the assignment lets go of the record it was
    // read from.
    parent = Ref::borrow(record->fParentDetails);
  }

  Ref arg_list = Ref::steal(Attr(def_info.get(), "arg_info_list"));
  if (!arg_list) return nullptr;
  Ref args = Ref::steal(PySequence_List(arg_list.get()));
  if (!args) return nullptr;
  it::CTypingGenericSupport* typing = nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args.get()); ++i) {
    Ref hint = Ref::steal(Attr(PyList_GET_ITEM(args.get(), i), "type_hint"));
    if (!hint) return nullptr;
    // A parameter without an annotation cannot name a type variable.
    if (hint.get() == Py_None) continue;
    if (CheckStr(hint.get()) < 0) return nullptr;
    if (!typing && !(typing = StoreTyping(self, "_AddTypeVarNamesFromTypeExpr"))) return nullptr;
    // The names arrive through the two containers, and the result only signals failure. In a class
    // generic over T, a method with parameters of types T and K adds just K, because T is already
    // in seen.
    Ref r = Ref::steal(typing->vtab->_AddTypeVarNamesFromTypeExpr(typing, hint.get(), holding.get(), ordered.get(),
                                                                  seen.get(), zelvo::Obj(ctx), 0));
    if (!r) return nullptr;
  }
  return OrderPair(ordered.get(), params.get());
}

namespace {

// The type variables a class's Generic[...] or Protocol[...] base lists, each
// once: the order in which the interpreter binds the class's subscripts
// (its __parameters__); None when no such base lists any, or when two do
// (which the interpreter refuses).
PyObject* GenericBaseTypeVars(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single, ic::CInferContext* ctx) {
  // No unpacked class record is at hand here, so None is passed in its place.
  Ref base_names = Ref::steal(
      self->vtab->_GetBaseNameList(self, single, ctx, reinterpret_cast<si::CUnpackedClassInfo*>(Py_None)));
  if (!base_names || CheckExactList(base_names.get(), true) < 0) return nullptr;
  if (base_names.get() == Py_None) Py_RETURN_NONE;
  Ref scope_obj = Ref::steal(Attr(zelvo::Obj(single), "scope"));
  if (!scope_obj) return nullptr;
  auto* scope = zelvo::FieldAs<si::CScope>(scope_obj.get(), si::gSymbolinfoClasses.CScopeType, "ExprIn");
  if (!scope) return nullptr;
  it::CTypingGenericSupport* typing = nullptr;
  // Stays None until a qualifying base is found, and so also serves to detect a second one.
  Ref found = Ref::borrow(Py_None);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(base_names.get()); ++i) {
    Ref name = Ref::borrow(PyList_GET_ITEM(base_names.get(), i));
    if (!PyUnicode_Check(name.get())) continue;
    Py_ssize_t n = PyUnicode_GET_LENGTH(name.get());
    Py_ssize_t open = PyUnicode_FindChar(name.get(), '[', 0, n, 1);
    if (open == -2) return nullptr;
    // Unlike the ordering pass this also wants text before the bracket, since that text is
    // resolved next: "Generic[T, K]" opens at 7 and leaves "Generic".
    if (open <= 0 || PyUnicode_READ_CHAR(name.get(), n - 1) != ']') continue;
    Ref head = Ref::steal(PyUnicode_Substring(name.get(), 0, open));
    if (!head) return nullptr;
    // The head is resolved rather than compared as text, so a base imported under another name is
    // judged by what it refers to.
    Ref head_expr = Ref::steal(si::CScope_ExprInForm(scope, head.get(), 0));
    if (!head_expr) return nullptr;
    ie::CInferenceEngine* engine = StoreEngine(self, "Resolve");
    if (!engine) return nullptr;
    Ref resolved = Ref::steal(
        engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(head_expr.get()), ctx, 0));
    if (!resolved) return nullptr;
    if (resolved.get() == Py_None) continue;
    if (!typing && !(typing = StoreTyping(self, "IsGenericClass"))) return nullptr;
    Ref items = Ref::steal(PySequence_List(resolved.get()));
    if (!items) return nullptr;
    int generic = 0;
    // A name may resolve to several things, and one generic class among them is enough. An error
    // leaves the loop at once, before the negative value could count as true.
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(items.get()) && !generic; ++k) {
      generic = typing->vtab->IsGenericClass(typing, PyList_GET_ITEM(items.get(), k), 0);
      if (generic < 0) return nullptr;
    }
    if (!generic) continue;
    Ref terms = Ref::steal(SubscriptTerms(name.get(), open));
    if (!terms) return nullptr;
    // Terms are taken as written, without asking whether each is a type variable.
    Ref out = Ref::steal(PyList_New(0));
    if (!out) return nullptr;
    for (Py_ssize_t k = 0; k < PyList_GET_SIZE(terms.get()); ++k) {
      PyObject* text = PyList_GET_ITEM(terms.get(), k);
      int keep = PyObject_IsTrue(text);
      if (keep > 0) keep = !PySequence_Contains(out.get(), text);
      if (keep < 0) return nullptr;
      if (keep && PyList_Append(out.get(), text) < 0) return nullptr;
    }
    // A base that lists no terms does not count, so it cannot clash with another that does.
    if (PyList_GET_SIZE(out.get()) == 0) continue;
    // With a second such base neither order is chosen; None makes the record fall back to the
    // first occurrences in the ordered list.
    if (found.get() != Py_None) Py_RETURN_NONE;
    found = std::move(out);
  }
  return found.release();
}

}  // namespace

PyObject* _CDetailsStoreImpl__FindSingleFileTypeVarInfo(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single,
                                                        CTypeLedger* parent_details, ic::CInferContext* ctx) {
  int is_class = single->vtab->IsClass(single);
  if (is_class < 0) return nullptr;
  // Only definitions need the parent here, to leave out names bound further out. For a class it is
  // merely stored in the record.
  Ref pair = Ref::steal(is_class ? self->vtab->_FindClassOrderedTypeVars(self, single, ctx)
                                 : self->vtab->_FindDefOrderedTypeVars(self, single, parent_details, ctx));
  if (!pair) return nullptr;
  Ref ordered, params;
  if (UnpackPair(pair.get(), &ordered, &params) < 0) return nullptr;
  int has_params = PyObject_IsTrue(params.get());
  if (has_params < 0) return nullptr;
  // Subscripts bind the declared type parameters, else the list of a
  // Generic[...] or Protocol[...] base, else each name at its first place.
  Ref binding = Ref::borrow(Py_None);
  // Class C[T, K] binds T, K whatever its bases say. Without declared parameters the bases are
  // searched only when the ordered list has more than one entry, as a single name allows just one
  // order. The assignment sits inside the condition, so the return below runs only when that
  // search failed. Functions keep None.
  if (is_class && has_params)
    binding = params;
  else if (is_class && PyList_Check(ordered.get()) && PyList_GET_SIZE(ordered.get()) > 1 &&
           !(binding = Ref::steal(GenericBaseTypeVars(self, single, ctx))))
    return nullptr;
  Ref loc = Ref::borrow(single->loc);
  // None for the subscripts makes an unspecialised record, the only kind that Specialize accepts.
  // The arguments follow the order of the record's _Init.
  return PyObject_CallFunctionObjArgs(zelvo::Obj(gTypeledgerClasses._CSingleFileTypeVarInfoType), loc.get(),
                                      ordered.get(), has_params ? Py_True : Py_False, zelvo::Obj(parent_details),
                                      Py_None, binding.get(), nullptr);
}

}  // namespace pysource::typeledger
