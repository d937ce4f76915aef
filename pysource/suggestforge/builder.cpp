// The completions builder's construction and its result; what the builder's
// construction shares with the name finder's.
#include "suggestforge_impl.h"

namespace pysource::suggestforge {

using zelvo::Ref;

// None passes as well as a CInferContext, so code that goes on to use the context must still
// handle None.
bool CheckContext(PyObject* ctx) {
  return zelvo::NoneOrInstance(ctx, ::pysource::inferencectx::gInferencectxClasses.CInferContextType);
}

// Gives 1 when the name is left out, 0 when it is kept and -1 on error, so callers must test for a
// negative result before treating it as a truth value. The private-name test comes first, and a
// name it rejects never reaches the scope's own filter.
int NameLeftOut(::pysource::scopeinfo::CScopeInfo* info, PyObject* name, int include_private) {
  if (!include_private) {
    int priv = ::pysource::symbolinfo::gSymbolinfo.IsPrivateName(name, 0);
    if (priv) return priv < 0 ? -1 : 1;
  }
  int out = info->vtab->_IsNameFilteredOut(info, name, 0);
  return out < 0 ? -1 : out != 0;
}

// Returns a new reference on both paths: an instance scope is swapped for its class's scope name,
// any other scope name comes back as it is.
PyObject* PlainNamesScope(PyObject* scope_name) {
  int instance = ::pysource::symbolinfo::gSymbolinfo.IsInstanceScope(scope_name, 0);
  if (instance < 0) return nullptr;
  if (!instance) return Py_NewRef(scope_name);
  return ::pysource::symbolinfo::gSymbolinfo.GetClassForInstanceName(scope_name, 0);
}

PyObject* ReasonOf(PyObject* reason) {
  if (reason != Py_None && !PyUnicode_Check(reason)) {
    zelvo::Expected("str", reason);
    return nullptr;
  }
  return Py_NewRef(reason);
}

// Returns true only when no exception was pending on entry and Done succeeded. False therefore
// means an exception is set, even if the context itself ended normally.
bool EndContext(PyObject* sub) {
  auto* ctx = reinterpret_cast<::pysource::inferencectx::CInferContext*>(sub);
  PyObject *type, *value, *tb;
  // The pending error is set aside so that Done runs with a clear error state.
  PyErr_Fetch(&type, &value, &tb);
  PyObject* r = ctx->vtab->Done(ctx, 0);
  if (type) {
    // Done's result may be null here; restoring the earlier exception then replaces the one Done
    // raised.
    Py_XDECREF(r);
    PyErr_Restore(type, value, tb);
    return false;
  }
  if (!r) return false;
  Py_DECREF(r);
  return true;
}

int SetDefinedSupport(PyObject** field, PyObject* engine) {
  // (None passes the field's check, but has no location cache to read)
  if (engine == Py_None) {
    zelvo::ArgTypeError(engine, ::pysource::inferenceengine::gInferenceengineClasses.CInferenceEngineType, "engine");
    return -1;
  }
  // A failed attribute read leaves loc_cache null and skips the construction, so the single null
  // test below covers both failures.
  Ref loc_cache = Ref::steal(PyObject_GetAttrString(engine, "_fLocCache"));
  PyObject* support = loc_cache ? PyObject_CallFunctionObjArgs(
                                      zelvo::Obj(::pysource::boundprobe::gBoundprobeClasses.CIsDefinedSupportType),
                                      engine, loc_cache.get(), nullptr)
                                : nullptr;
  if (!support) return -1;
  // The field takes over the new reference and must already hold an object, since the macro
  // releases the old value without a null check.
  Py_SETREF(*field, support);
  return 0;
}

namespace {

// The truth of `value` into a flag field: 0, or -1 when the test fails.
int SetFlag(int* field, PyObject* value) {
  // The truth test can run Python code and raise; the flag then keeps its previous value.
  int truth = PyObject_IsTrue(value);
  if (truth < 0) return -1;
  *field = truth;
  return 0;
}

// A dict argument: exactly a dict, or None ("Expected dict, got ...").
int SetDict(PyObject** field, PyObject* value) {
  // The exact check refuses dict subclasses too, such as an OrderedDict.
  if (value != Py_None && !PyDict_CheckExact(value)) {
    zelvo::Expected("dict", value);
    return -1;
  }
  Py_INCREF(value);
  Py_SETREF(*field, value);
  return 0;
}

}  // namespace

int CSuggestForge_Init(CSuggestForge* self, PyObject* engine, PyObject* visible_from, PyObject* for_attrib,
                       PyObject* leaf_only, PyObject* invocation_keyword_args_only, PyObject* include_builtins,
                       PyObject* include_used, PyObject* fully_scoped_dict, PyObject* resolved_dict,
                       PyObject* incomplete_dict, PyObject* rewrite_scope_if_instance_scope) {
  // The defaults that depend on other arguments, in this order.
  Ref for_attrib_v = Ref::borrow(for_attrib);
  // With all three defaults left as None, a true invocation_keyword_args_only gives for_attrib
  // False, leaf_only True and include_builtins True; a false one gives True, False and False.
  if (for_attrib == Py_None) {
    int kw_only = PyObject_IsTrue(invocation_keyword_args_only);
    if (kw_only < 0) return -1;
    for_attrib_v = Ref::borrow(kw_only ? Py_False : Py_True);
  }
  Ref leaf_only_v = Ref::borrow(leaf_only);
  if (leaf_only == Py_None) {
    int kw_only = PyObject_IsTrue(invocation_keyword_args_only);
    if (kw_only < 0) return -1;
    leaf_only_v = Ref::borrow(kw_only ? Py_True : Py_False);
  }
  Ref include_builtins_v = Ref::borrow(include_builtins);
  if (include_builtins == Py_None) {
    // Reads the resolved for_attrib, not the raw argument, which may still be None.
    int attrib = PyObject_IsTrue(for_attrib_v.get());
    if (attrib < 0) return -1;
    include_builtins_v = Ref::borrow(attrib ? Py_False : Py_True);
  }
  if (SetChecked(&self->_fEngine, engine, ::pysource::inferenceengine::gInferenceengineClasses.CInferenceEngineType) <
          0 ||
      SetChecked(&self->_fVisibleFrom, visible_from, ::pysource::symbolinfo::gSymbolinfoClasses.CFullyScopedNameType) <
          0)
    return -1;
  if (SetFlag(&self->_fForAttrib, for_attrib_v.get()) < 0 || SetFlag(&self->_fLeafOnly, leaf_only_v.get()) < 0 ||
      SetFlag(&self->_fInvocationKeywordArgsOnly, invocation_keyword_args_only) < 0 ||
      SetFlag(&self->_fIncludeBuiltins, include_builtins_v.get()) < 0 ||
      SetFlag(&self->_fIncludeUsed, include_used) < 0)
    return -1;
  // The caller's dicts are stored by reference, not copied, so later changes to them show on both
  // sides.
  if (SetDict(&self->_fFullyScopedDict, fully_scoped_dict) < 0 || SetDict(&self->_fResolvedDict, resolved_dict) < 0 ||
      SetDict(&self->_fIncompleteDict, incomplete_dict) < 0)
    return -1;
  if (SetFlag(&self->_fRewriteScopesIfInstanceScope, rewrite_scope_if_instance_scope) < 0) return -1;
  Py_SETREF(self->_fOnlyTheseNames, Py_NewRef(Py_None));
  if (SetDefinedSupport(&self->_fIsDefinedSupport, engine) < 0) return -1;
  PyObject* completions = PyDict_New();
  if (!completions) return -1;
  Py_SETREF(self->_fCompletionsDict, completions);
  return 0;
}

// Hands out the builder's own dict, so a caller that modifies it changes the builder's state.
PyObject* CSuggestForge_GetCompletionsDict(CSuggestForge* self) { return Py_NewRef(self->_fCompletionsDict); }

}  // namespace pysource::suggestforge
