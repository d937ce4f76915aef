// _CSingleFileTypeVarInfo: the type variables of one definition in one file,
// the substitution that subscripts make of them (merged with the enclosing
// scope's, whose bindings win) and specialised copies.
#include "recordsupport.h"

namespace pysource::typeledger {

namespace {

// The parent details of the record, when it has any (borrowed), checked to
// be a details record.
CTypeLedger* ParentOf(_CSingleFileTypeVarInfo* self, bool* failed) {
  *failed = false;
  // Null has two meanings, told apart by *failed: a record without a parent leaves it false, while
  // a parent of the wrong type sets it with an exception pending. Callers must test the flag
  // before they use the pointer.
  if (self->fParentDetails == Py_None) return nullptr;
  if (PyObject_TypeCheck(self->fParentDetails, gTypeledgerClasses.CTypeLedgerType))
    return reinterpret_cast<CTypeLedger*>(self->fParentDetails);
  zelvo::CannotConvert(self->fParentDetails, gTypeledgerClasses.CTypeLedgerType);
  *failed = true;
  return nullptr;
}

PyObject* OrderedList(_CSingleFileTypeVarInfo* self) {
  // The result is borrowed from the record, so a caller that may run Python code has to hold or
  // copy the list first. None gets the message that len(None) gives in Python.
  if (PyList_Check(self->fOrderedTypeVars)) return self->fOrderedTypeVars;
  if (self->fOrderedTypeVars == Py_None)
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
  else
    Expected("list", self->fOrderedTypeVars);
  return nullptr;
}

// The scope in which the subscripts bound to the type variables are read:
// the parent's defined scope, or the top level of the definition's module.
Ref ResolutionScope(_CSingleFileTypeVarInfo* self, CTypeLedger* parent) {
  if (parent) {
    // The parent's scope field is a plain object, so its type is checked before anything reads it
    // as a native scope. The caller takes an empty Ref as failure.
    Ref scope = Ref::borrow(parent->fDefinedScope);
    if (!zelvo::ReadableAs(scope.get(), si::gSymbolinfoClasses.CScopeType, "ExprIn")) return Ref();
    return scope;
  }
  return Ref::steal(
      reinterpret_cast<PyObject*>(si::gSymbolinfo.Scope(self->fLoc, *si::gSymbolinfo.kModuleScopeName, 0)));
}

}  // namespace

// The distinct names of a list, in the order of their first occurrence.
static PyObject* DistinctNames(PyObject* names) {
  // Membership is tested by equality on the result itself, which keeps the order: ["K", "T", "K"]
  // gives ["K", "T"].
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(names); ++i) {
    PyObject* name = PyList_GET_ITEM(names, i);
    int seen = PySequence_Contains(out.get(), name);
    if (seen < 0 || (!seen && PyList_Append(out.get(), name) < 0)) return nullptr;
  }
  return out.release();
}

// A definition may name one type variable more than once (in two bases, say),
// but subscripts bind each once, in the order the interpreter gives them:
// the given binding order, else the first occurrences of the ordered list.
int _CSingleFileTypeVarInfo_Init(_CSingleFileTypeVarInfo* self, PyObject* loc, PyObject* ordered_type_vars,
                                 int has_decl_type_params, CTypeLedger* parent_details, PyObject* subscripts,
                                 PyObject* binding_type_vars) {
  // Both lists are built before any field changes, so a failed conversion leaves the record as it
  // was. They are fresh copies, and later changes to the caller's lists do not reach the record.
  Ref ordered = Ref::steal(PySequence_List(ordered_type_vars));
  if (!ordered) return -1;
  Ref binding = Ref::steal(binding_type_vars == Py_None ? DistinctNames(ordered.get())
                                                         : PySequence_List(binding_type_vars));
  if (!binding) return -1;
  zelvo::SetRef(self->fBindingTypeVars, binding.get());
  zelvo::SetRef(self->fLoc, loc);
  zelvo::SetRef(self->fSubscripts, subscripts);
  zelvo::SetRef(self->fOrderedTypeVars, ordered.get());
  self->fHasDeclTypeParams = has_decl_type_params ? 1 : 0;
  zelvo::SetRef(self->fParentDetails, zelvo::Obj(parent_details));
  // A repeated __init__ may bring other subscripts, so a dictionary built for the earlier ones
  // must be dropped. None marks the substitution as not yet built.
  zelvo::SetRef(self->fCachedTypeVarSubstitutionDict, Py_None);
  return 0;
}

PyObject* _CSingleFileTypeVarInfo_GetTypeVarSubstitionDict(_CSingleFileTypeVarInfo* self, PyObject* subscripts,
                                                           int leaf_only) {
  // None stands for the record's own subscripts, and a text equal to them is treated alike, so
  // both requests share the cache.
  bool own = subscripts == Py_None;
  if (!own) {
    int eq = PyObject_RichCompareBool(subscripts, self->fSubscripts, Py_EQ);
    if (eq < 0) return nullptr;
    own = eq;
  }
  // Other subscripts go round the cache, which holds only the full substitution for the record's
  // own.
  if (!own) return _CSingleFileTypeVarInfo__BuildTypeVarSubstitionDict(self, subscripts, leaf_only);
  // The cached dictionary itself is handed out, not a copy, so a caller that changed it would
  // change later answers. Leaf-only results lack the parent's bindings and are neither read from
  // the cache nor stored in it.
  if (!leaf_only && PyDict_Check(self->fCachedTypeVarSubstitutionDict))
    return Py_NewRef(self->fCachedTypeVarSubstitutionDict);
  Ref d = Ref::steal(_CSingleFileTypeVarInfo__BuildTypeVarSubstitionDict(self, self->fSubscripts, leaf_only));
  if (d && !leaf_only) zelvo::SetRef(self->fCachedTypeVarSubstitutionDict, d.get());
  return d.release();
}

PyObject* _CSingleFileTypeVarInfo__BuildTypeVarSubstitionDict(_CSingleFileTypeVarInfo* self, PyObject* subscripts,
                                                              int leaf_only) {
  // Despite its name this receives ParentOf's failure flag: true means an exception is set. A
  // record that simply has no parent gives false and a null pointer.
  bool no_parent;
  CTypeLedger* parent = ParentOf(self, &no_parent);
  if (no_parent) return nullptr;
  Ref out = Ref::steal(PyDict_New());
  if (!out) return nullptr;
  // (a copy: the list is the record's own, but what the walk calls may run Python)
  PyObject* ordered_field = OrderedList(self);
  if (!ordered_field) return nullptr;
  // Positions count in binding order when there is one. For class C(A[K], Generic[T, K]) the
  // ordered list is K, T, K but the binding list is T, K, so the terms int and str bind T to int
  // and K to str.
  if (PyList_Check(self->fBindingTypeVars)) ordered_field = self->fBindingTypeVars;
  Ref ordered = Ref::steal(PyList_GetSlice(ordered_field, 0, PyList_GET_SIZE(ordered_field)));
  if (!ordered) return nullptr;
  // A text of two characters or fewer, such as "[]", has no terms to bind and passes through
  // without an error.
  if (PyList_GET_SIZE(ordered.get()) > 0 && subscripts != Py_None && PyUnicode_Check(subscripts) &&
      PyUnicode_GET_LENGTH(subscripts) > 2) {
    Ref terms = Ref::steal(si::gSymbolinfo.SplitSubscripts(subscripts, Py_None, 0));
    if (!terms) return nullptr;
    if (terms.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
      return nullptr;
    }
    Ref term_list = Ref::steal(PySequence_List(terms.get()));
    if (!term_list) return nullptr;
    Ref scope = ResolutionScope(self, parent);
    if (!scope) return nullptr;
    // The shorter list decides: with three variables and two terms the third variable stays
    // unbound, and surplus terms are ignored.
    Py_ssize_t n = std::min(PyList_GET_SIZE(ordered.get()), PyList_GET_SIZE(term_list.get()));
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* var = PyList_GET_ITEM(ordered.get(), i);
      PyObject* text = PyList_GET_ITEM(term_list.get(), i);
      if (!StrOrNone(text)) return nullptr;
      // An empty term leaves its variable unbound but still uses up its position, so later terms
      // keep their places.
      if (text != Py_None && PyUnicode_GET_LENGTH(text) == 0) continue;
      int same = PyObject_RichCompareBool(text, var, Py_EQ);
      if (same < 0) return nullptr;
      // A variable bound to its own name needs no entry: the terms T and int for the variables T
      // and K give an entry for K alone.
      if (same) continue;
      Ref expr = Ref::steal(zelvo::Obj(si::CScope_ExprInForm(reinterpret_cast<si::CScope*>(scope.get()), text, 0)));
      if (!expr || PyDict_SetItem(out.get(), var, expr.get()) < 0) return nullptr;
    }
  } else if (subscripts != Py_None && !PyUnicode_Check(subscripts)) {
    return Expected("str", subscripts);
  }
  // The parent is merged last because PyDict_Update overwrites: if this record binds T to int and
  // the enclosing one binds T to str, the result has str.
  if (!leaf_only && parent) {
    Deeper deeper(" while reading the type variables of the enclosing scope");
    if (!deeper.ok()) return nullptr;
    // The parent is asked about this record's file with None as subscripts, so it answers with its
    // own bindings.
    Ref inherited = Ref::steal(parent->vtab->GetTypeVarSubstitionDict(parent, self->fLoc, Py_None, 0, 0));
    if (!inherited) return nullptr;
    if (inherited.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
      return nullptr;
    }
    if (PyDict_Update(out.get(), inherited.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* _CSingleFileTypeVarInfo_GetOrderedTypeVars(_CSingleFileTypeVarInfo* self) {
  return Py_NewRef(self->fOrderedTypeVars);
}

// Gives 1 or 0, and -2 with an exception set, so callers must test for a negative value before
// using the answer as a truth value.
int _CSingleFileTypeVarInfo_UsesTypeVar(_CSingleFileTypeVarInfo* self, PyObject* name, int leaf_only) {
  PyObject* ordered = OrderedList(self);
  if (!ordered) return -2;
  // Comparing names may run Python code that replaces the field, so the list is held for the
  // length of the search.
  Ref held = Ref::borrow(ordered);
  int found = PySequence_Contains(held.get(), name);
  if (found != 0) return found < 0 ? -2 : 1;
  if (leaf_only) return 0;
  bool failed;
  CTypeLedger* parent = ParentOf(self, &failed);
  if (failed) return -2;
  if (!parent) return 0;
  Deeper deeper(" while reading the type variables of the enclosing scope");
  if (!deeper.ok()) return -2;
  return parent->vtab->UsesTypeVar(parent, name, self->fLoc, 0, 0);
}

PyObject* _CSingleFileTypeVarInfo_Specialize(_CSingleFileTypeVarInfo* self, PyObject* subscripts) {
  // Only a record without subscripts can be specialised; a second round would otherwise replace
  // the bindings of the first.
  if (self->fSubscripts != Py_None) {
    // The base object's repr is called directly, so the message does not depend on a __repr__ of
    // the record's class. If it fails, its own exception stands.
    Ref text = Ref::steal(PyBaseObject_Type.tp_repr(zelvo::Obj(self)));
    if (text)
      PyErr_Format(PyExc_ValueError, "Cannot specialize single file details for a specialized type: %U", text.get());
    return nullptr;
  }
  Ref flag = Ref::borrow(self->fHasDeclTypeParams ? Py_True : Py_False);
  // Calling the object's own type keeps a subclass a subclass and runs _Init, which copies the
  // lists and starts with an empty cache. The arguments must follow _Init's order, and the binding
  // list goes along because the ordered list alone could give another order.
  return PyObject_CallFunctionObjArgs(zelvo::Obj(Py_TYPE(self)), self->fLoc, self->fOrderedTypeVars, flag.get(),
                                      self->fParentDetails, subscripts, self->fBindingTypeVars, nullptr);
}

}  // namespace pysource::typeledger
