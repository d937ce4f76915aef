// Building the completion dictionary: the build over a resolved set, the
// keyword arguments of an invocation and the names of every single.
#include "suggestforge_impl.h"
#include "namespaces.h"

namespace pysource::suggestforge {

using zelvo::Ref;

namespace {

// The set's members in iteration order, one at a time; fails with
// RuntimeError when the set changes size meanwhile.
class SetWalk {
 public:
  explicit SetWalk(PyObject* set) : set_(Ref::borrow(set)), size_(PySet_GET_SIZE(set)) {
    iter_ = Ref::steal(PyObject_GetIter(set));
  }
  bool ok() const { return bool(iter_); }
  // The next member (a new reference); null at the end (no exception) or on failure.
  PyObject* Next() {
    if (PySet_GET_SIZE(set_.get()) != size_) {
      PyErr_SetString(PyExc_RuntimeError, "set changed size during iteration");
      return nullptr;
    }
    return PyIter_Next(iter_.get());
  }

 private:
  Ref set_;
  Py_ssize_t size_;
  Ref iter_;
};

// Whether an argument record names a keyword of the call (`*counts` 1 or
// 0): named, not starred, not positional-only, not the bound first one.
// -1 with an error.
int ArgCounts(PyObject* arg, int drop_first, int* counts) {
  *counts = 0;
  if (arg == Py_None) return zelvo::NoAttribute(Py_None, "name"), -1;
  PyObject *name, *prefix;
  Py_ssize_t pos;
  int positional_only;
  Ref keep_name, keep_prefix;
  if (PyObject_TypeCheck(arg, pc::gPycodeutilsClasses.CArgTextInfoType)) {
    auto* a = reinterpret_cast<pc::CArgTextInfo*>(arg);
    keep_name = Ref::borrow(a->name);
    keep_prefix = Ref::borrow(a->prefix);
    pos = a->pos;
    positional_only = a->positional_only;
  } else {
    // Any record with the four attributes serves.
    keep_name = Ref::steal(PyObject_GetAttrString(arg, "name"));
    if (!keep_name) return -1;
    keep_prefix = Ref::steal(PyObject_GetAttrString(arg, "prefix"));
    if (!keep_prefix) return -1;
    Ref p = Ref::steal(PyObject_GetAttrString(arg, "pos"));
    if (!p) return -1;
    pos = PyLong_AsSsize_t(p.get());
    if (pos == -1 && PyErr_Occurred()) return -1;
    Ref po = Ref::steal(PyObject_GetAttrString(arg, "positional_only"));
    if (!po) return -1;
    positional_only = PyObject_IsTrue(po.get());
    if (positional_only < 0) return -1;
  }
  name = keep_name.get();
  prefix = keep_prefix.get();
  *counts = name != Py_None && prefix == Py_None && !positional_only && !(drop_first && pos == 0);
  return 0;
}

// Adds the keyword names of one unpacked definition to `names`.
int AddDefKeywords(PyObject* names, PyObject* def_info, int drop_first) {
  if (def_info == Py_None) return zelvo::NoAttribute(Py_None, "arg_info_list"), -1;
  Ref args = PyObject_TypeCheck(def_info, si::gSymbolinfoClasses.CDefInfoType)
                 ? Ref::borrow(reinterpret_cast<si::CDefInfo*>(def_info)->arg_info_list)
                 : Ref::steal(PyObject_GetAttrString(def_info, "arg_info_list"));
  if (!args) return -1;
  Ref it = Ref::steal(PyObject_GetIter(args.get()));
  if (!it) return -1;
  for (;;) {
    Ref arg = Ref::steal(PyIter_Next(it.get()));
    if (!arg) return PyErr_Occurred() ? -1 : 0;
    int counts;
    if (ArgCounts(arg.get(), drop_first, &counts) < 0) return -1;
    if (!counts) continue;
    Ref name = Ref::steal(PyObject_GetAttrString(arg.get(), "name"));
    if (!name || PySet_Add(names, name.get()) < 0) return -1;
  }
}

// The engine's callable support, for a call of its `method`; `keep` holds
// it while the caller uses it. nullptr with the error set.
cs::CCallableSupport* EngineCallableSupport(CSuggestForge* self, const char* method, Ref& keep) {
  PyObject* engine = self->_fEngine;
  if (!PyObject_TypeCheck(engine, ie::gInferenceengineClasses.CInferenceEngineType))
    return zelvo::CannotConvert(engine, ie::gInferenceengineClasses.CInferenceEngineType), nullptr;
  Ref keep_engine = Ref::borrow(engine);
  auto* calls = zelvo::FieldAs<cs::CCallableSupport>(reinterpret_cast<ie::CInferenceEngine*>(engine)->_fCallableSupport,
                                                     cs::gInfercallsClasses.CCallableSupportType, method);
  if (calls) keep = Ref::borrow(zelvo::Obj(calls));
  return calls;
}

// Adds the keyword names of the definitions `single` (a definition's
// single) stands for; with `bound` its first parameter is bound by the call.
int AddSingleKeywords(CSuggestForge* self, PyObject* names, PyObject* single, int bound, ic::CInferContext* ctx) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  Ref ibytes = Ref::steal(PyObject_GetAttrString(single, "ibytes"));
  if (!ibytes) return -1;
  const char* p;
  if (PyBytes_Check(ibytes.get())) {
    p = PyBytes_AS_STRING(ibytes.get());
  } else if (PyByteArray_Check(ibytes.get())) {
    p = PyByteArray_AS_STRING(ibytes.get());
  } else {
    zelvo::Expected("bytes", ibytes.get());
    return -1;
  }
  char kind = si::GetInfoBytesKind(p);
  // A method reached through an instance, or a class being called, binds
  // its first parameter: that one is no keyword of the call.
  int drop_first = bound || kind == *v.kMethodKind || kind == *v.kClassKind;
  // A static method binds nothing, through an instance too; a class method
  // binds its cls, through its class too.
  if (!bound && (kind == *v.kMethodKind || kind == *v.kUnboundMethodKind)) {
    Ref keep_calls;
    auto* calls = EngineCallableSupport(self, "GetBuiltinMethodDecorator", keep_calls);
    if (!calls) return -1;
    Ref decorator = Ref::steal(calls->vtab->GetBuiltinMethodDecorator(calls, single, zelvo::Obj(ctx), 0));
    if (!decorator) return -1;
    // (__new__, static without a word, still has its cls passed by the class call)
    Ref defined = Ref::steal(PyObject_CallMethod(single, "GetDefinedScopeName", nullptr));
    if (!defined) return -1;
    Ref leaf = PyUnicode_Check(defined.get()) ? Ref::steal(si::gSymbolinfo.ParentAndLeafScopeNames(defined.get(), 0))
                                              : Ref::borrow(Py_None);
    if (!leaf) return -1;
    bool is_new = false;
    if (PyTuple_Check(leaf.get()) && PyTuple_GET_SIZE(leaf.get()) == 2 &&
        PyUnicode_Check(PyTuple_GET_ITEM(leaf.get(), 1))) {
      Ref prefix = Ref::steal(PyUnicode_FromString("__new__|"));
      if (!prefix) return -1;
      Py_ssize_t r = PyUnicode_Tailmatch(PyTuple_GET_ITEM(leaf.get(), 1), prefix.get(), 0, PY_SSIZE_T_MAX, -1);
      if (r < 0) return -1;
      is_new = r == 1;
    }
    if (PyUnicode_Check(decorator.get()) && !is_new) {
      if (PyUnicode_CompareWithASCIIString(decorator.get(), "staticmethod") == 0) drop_first = 0;
      else if (PyUnicode_CompareWithASCIIString(decorator.get(), "classmethod") == 0) drop_first = 1;
    }
  }
  Ref typing = Ref::steal(PyObject_GetAttrString(self->_fEngine, "_fTypingSupportImpl"));
  if (!typing) return -1;
  Ref loc = Ref::steal(PyObject_GetAttrString(single, "loc"));
  if (!loc) return -1;
  Ref scope_name = Ref::steal(PyObject_CallMethod(single, "GetDefinedScopeName", nullptr));
  if (!scope_name) return -1;
  Ref kind_attr = Ref::steal(PyObject_GetAttrString(single, "kind"));
  if (!kind_attr) return -1;
  Ref defs = Ref::steal(PyObject_CallMethod(typing.get(), "_FindAllClsOrDefSingles", "OOOO", loc.get(),
                                            scope_name.get(), kind_attr.get(), zelvo::Obj(ctx)));
  if (!defs) return -1;
  if (defs.get() == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return -1;
  }
  if (!PyList_Check(defs.get())) {
    zelvo::Expected("list", defs.get());
    return -1;
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(defs.get()); ++i) {
    Ref def_single = Ref::borrow(PyList_GET_ITEM(defs.get(), i));
    if (def_single.get() != Py_None &&
        !PyObject_TypeCheck(def_single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType))
      return zelvo::CannotConvert(def_single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType), -1;
    Ref keep_callable;
    auto* callable = EngineCallableSupport(self, "GetUnpackedDefInfo", keep_callable);
    if (!callable) return -1;
    Ref def_info = Ref::steal(callable->vtab->GetUnpackedDefInfo(callable, def_single.get(), 0));
    if (!def_info) return -1;
    if (AddDefKeywords(names, def_info.get(), drop_first) < 0) return -1;
  }
  return 0;
}

// The truth of `obj.<method>()`: 1, 0, or -1 with the error set.
int AskFlag(PyObject* obj, const char* method) {
  Ref answer = Ref::steal(PyObject_CallMethod(obj, method, nullptr));
  return answer ? PyObject_IsTrue(answer.get()) : -1;
}

// The constructor a call of the class `single` runs: the singles of its
// `__init__` as the class's attribute (a new set), resolved in the place
// the class is defined.
PyObject* ClassInitSingles(CSuggestForge* self, PyObject* single, ic::CInferContext* ctx) {
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine,
                                                       ie::gInferenceengineClasses.CInferenceEngineType, "Resolve");
  if (!engine) return nullptr;
  Ref keep_engine = Ref::borrow(zelvo::Obj(engine));
  Ref defined = Ref::steal(PyObject_CallMethod(single, "GetDefinedScopeName", nullptr));
  if (!defined) return nullptr;
  if (!PyUnicode_Check(defined.get())) return PySet_New(nullptr);
  Ref parts = Ref::steal(si::gSymbolinfo.ParentAndLeafScopeNames(defined.get(), 0));
  if (!parts) return nullptr;
  Ref leaf = parts.get() == Py_None ? Ref() : Ref::steal(PySequence_GetItem(parts.get(), 1));
  if (!leaf) return parts.get() == Py_None ? PySet_New(nullptr) : nullptr;
  if (!PyUnicode_Check(leaf.get())) return PySet_New(nullptr);
  Ref split = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(leaf.get(), 0));
  if (!split) return nullptr;
  Ref base = split.get() == Py_None ? Ref() : Ref::steal(PySequence_GetItem(split.get(), 0));
  if (!base) return split.get() == Py_None ? PySet_New(nullptr) : nullptr;
  if (!PyUnicode_Check(base.get())) return PySet_New(nullptr);
  Ref loc = Ref::steal(PyObject_GetAttrString(single, "loc"));
  Ref scope_name = loc ? Ref::steal(PyObject_GetAttrString(single, "scope_name")) : Ref();
  Ref expr = Ref::steal(PyUnicode_FromFormat("%U.__init__", base.get()));
  if (!scope_name || !expr) return nullptr;
  Ref term = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc.get(), scope_name.get(), expr.get(), 0)));
  if (!term) return nullptr;
  if (!PyObject_TypeCheck(term.get(), si::gSymbolinfoClasses.CFullyScopedNameType))
    return zelvo::CannotConvert(term.get(), si::gSymbolinfoClasses.CFullyScopedNameType);
  Ref r = Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(term.get()), ctx, 0));
  if (!r) return nullptr;
  if (r.get() == Py_None) return PySet_New(nullptr);
  return PySet_New(r.get());
}

// The reduced set with each instance of a Literal form (an enum member, a
// value typed Literal["a", 2]) replaced by instances of its values' classes,
// whose names such a value offers; the set itself when it holds none.
PyObject* LiteralFormsAsValues(PyObject* engine, PyObject* reduced, PyObject* ctx) {
  Ref typing = Ref::steal(PyObject_GetAttrString(engine, "_fTypingGenericSupport"));
  if (!typing) return nullptr;
  Ref store = typing.get() == Py_None ? Ref() : Ref::steal(PyObject_GetAttrString(engine, "_fDetailsStore"));
  if (!store) return typing.get() == Py_None ? Py_NewRef(reduced) : nullptr;
  Ref out = Ref::steal(PySet_New(nullptr));
  if (!out) return nullptr;
  Ref make;  // symbolinfo's CreateSingleResolvedForInstance, once needed
  bool replaced = false;
  SetWalk walk(reduced);
  if (!walk.ok()) return nullptr;
  while (Ref single = Ref::steal(walk.Next())) {
    int form = PyObject_TypeCheck(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType) &&
               reinterpret_cast<si::CSingleResolvedInfo*>(single.get())->kind == *si::gSymbolinfo.kInstanceKind;
    Ref r;
    if (form) {
      r = Ref::steal(PyObject_CallMethod(single.get(), "ClassNameMatches", "s", "Literal"));
      form = r ? PyObject_IsTrue(r.get()) : -1;
    }
    if (form > 0) {
      r = Ref::steal(PyObject_CallMethod(typing.get(), "IsSpecialForm", "O", single.get()));
      form = r ? PyObject_IsTrue(r.get()) : -1;
    }
    if (form < 0) return nullptr;
    Ref types;
    if (form) {
      Ref details = Ref::steal(PyObject_CallMethod(store.get(), "GetDetailsForInstance", "OO", single.get(), ctx));
      if (!details) return nullptr;
      // (the details of a special form list the classes of its values)
      if (details.get() != Py_None) {
        types = Ref::steal(PyObject_GetAttrString(details.get(), "fTypeOfDetailsList"));
        if (!types && !PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
        PyErr_Clear();
        if (types && !PyList_Check(types.get())) types = Ref();
      }
    }
    if (!types) {
      if (PySet_Add(out.get(), single.get()) < 0) return nullptr;
      continue;
    }
    replaced = true;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(types.get()); ++i) {
      Ref type = Ref::borrow(PyList_GET_ITEM(types.get(), i));
      Ref scope = Ref::steal(PyObject_GetAttrString(type.get(), "fDefinedScope"));
      if (!scope) return nullptr;
      if (!PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType)) continue;
      if (!make && !(make = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "CreateSingleResolvedForInstance"))))
        return nullptr;
      Ref made = Ref::steal(PyObject_CallOneArg(make.get(), scope.get()));
      if (!made) return nullptr;
      if (made.get() != Py_None && PySet_Add(out.get(), made.get()) < 0) return nullptr;
    }
  }
  if (PyErr_Occurred()) return nullptr;
  return replaced ? out.release() : Py_NewRef(reduced);
}

}  // namespace

PyObject* CSuggestForge_Build(CSuggestForge* self, PyObject* resolved, ic::CInferContext* ctx) {
  Ref context = Ref::borrow(zelvo::Obj(ctx));
  if (context.get() == Py_None) {
    auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine,
                                                         ie::gInferenceengineClasses.CInferenceEngineType,
                                                         "NewContext");
    if (!engine) return nullptr;
    Ref keep = Ref::borrow(zelvo::Obj(engine));
    context = Ref::steal(engine->vtab->NewContext(engine, 0));
    if (!context) return nullptr;
  }
  if (!CheckContext(context.get())) return nullptr;
  PyObject* zero = kDepthZero;
  Ref r = Ref::steal(CSuggestForge__AddAllNamesFromResolved(
      self, resolved, zero, reinterpret_cast<ic::CInferContext*>(context.get())));
  if (!r) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CSuggestForge__AddAllNamesFromResolved(CSuggestForge* self, PyObject* resolved, PyObject* depth,
                                                 ic::CInferContext* ctx) {
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine,
                                                       ie::gInferenceengineClasses.CInferenceEngineType,
                                                       "ReduceResolved");
  if (!engine) return nullptr;
  Ref keep_engine = Ref::borrow(zelvo::Obj(engine));
  if (resolved != Py_None && !PySet_CheckExact(resolved)) {
    zelvo::Expected("set", resolved);
    return nullptr;
  }
  if (!CheckContext(zelvo::Obj(ctx))) return nullptr;
  Ref reduced = Ref::steal(engine->vtab->ReduceResolved(engine, resolved, 0, 0, ctx, 0));
  if (!reduced) return nullptr;
  if (reduced.get() == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return nullptr;
  }
  if (!PyAnySet_Check(reduced.get())) {
    zelvo::Expected("set", reduced.get());
    return nullptr;
  }
  if (PySet_GET_SIZE(reduced.get()) == 0) return reduced.release();
  reduced = Ref::steal(LiteralFormsAsValues(zelvo::Obj(engine), reduced.get(), zelvo::Obj(ctx)));
  if (!reduced) return nullptr;

  // Inside a call's parentheses only its keyword names are offered; the
  // restriction only narrows over the depth-0 calls.
  if (self->_fInvocationKeywordArgsOnly) {
    int top = PyObject_RichCompareBool(depth, kDepthZero, Py_EQ);
    if (top < 0) return nullptr;
    if (top) {
      Ref names = Ref::steal(CSuggestForge__FindInvocationKeywordArgs(self, reduced.get(), ctx));
      if (!names) return nullptr;
      if (names.get() != Py_None && !PyAnySet_Check(names.get())) {
        zelvo::Expected("set", names.get());
        return nullptr;
      }
      if (self->_fOnlyTheseNames == Py_None) {
        Py_SETREF(self->_fOnlyTheseNames, names.release());
      } else {
        Ref narrowed = Ref::steal(PyObject_CallMethod(self->_fOnlyTheseNames, "intersection", "O", names.get()));
        if (!narrowed) return nullptr;
        if (narrowed.get() != Py_None && !PyAnySet_Check(narrowed.get())) {
          zelvo::Expected("set", narrowed.get());
          return nullptr;
        }
        Py_SETREF(self->_fOnlyTheseNames, narrowed.release());
      }
    }
  }

  // The special-case handlers add their own names, calling back into this builder.
  Ref special = Ref::steal(PyObject_GetAttrString(zelvo::Obj(engine), "_fSpecialCasedTypesSupport"));
  if (!special) return nullptr;
  if (!zelvo::ReadableAs(special.get(), qr::gQuirkrulesClasses.CSpecialCasedTypesSupportType, "AddCompletions"))
    return nullptr;
  auto* dispatcher = reinterpret_cast<qr::CSpecialCasedTypesSupport*>(special.get());
  Ref added = Ref::steal(dispatcher->vtab->AddCompletions(dispatcher, reduced.get(), zelvo::Obj(self),
                                                          zelvo::Obj(ctx)));
  if (!added) return nullptr;

  SetWalk walk(reduced.get());
  if (!walk.ok()) return nullptr;
  while (Ref single = Ref::steal(walk.Next())) {
    Ref info_iter = Ref::steal(PyObject_CallMethod(zelvo::Obj(self), "_GetScopeIter", "OO", single.get(),
                                                   zelvo::Obj(ctx)));
    if (!info_iter) return nullptr;
    if (info_iter.get() == Py_None) continue;
    if (!CheckContext(zelvo::Obj(ctx))) return nullptr;
    Ref r = Ref::steal(CSuggestForge__AddToCompletionNames(self, info_iter.get(), ctx));
    // A scope iterator of the engine goes back to its pool once walked.
    if (PyObject_TypeCheck(info_iter.get(), ::pysource::scopewalk::gScopewalkClasses.CScopeInfoIterType)) {
      PyObject *type, *value, *tb;
      PyErr_Fetch(&type, &value, &tb);
      Ref done = Ref::steal(PyObject_CallMethod(info_iter.get(), "Done", nullptr));
      if (type) {
        PyErr_Restore(type, value, tb);
      } else if (!done) {
        return nullptr;
      }
    }
    if (!r) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CSuggestForge__FindInvocationKeywordArgs(CSuggestForge* self, PyObject* reduced, ic::CInferContext* ctx) {
  Ref names = Ref::steal(PySet_New(nullptr));
  if (!names) return nullptr;
  if (reduced == Py_None) return names.release();  // nothing to call: no keyword names
  if (!PyAnySet_Check(reduced)) {
    zelvo::Expected("set", reduced);
    return nullptr;
  }
  SetWalk walk(reduced);
  if (!walk.ok()) return nullptr;
  while (Ref single = Ref::steal(walk.Next())) {
    int def = AskFlag(single.get(), "IsDef");
    if (def < 0) return nullptr;
    if (def) {
      if (AddSingleKeywords(self, names.get(), single.get(), 0, ctx) < 0) return nullptr;
      continue;
    }
    // A class being called stands for its constructor, whose self the call binds.
    int cls = AskFlag(single.get(), "IsClass");
    if (cls < 0) return nullptr;
    if (!cls) continue;
    Ref inits = Ref::steal(ClassInitSingles(self, single.get(), ctx));
    if (!inits) return nullptr;
    Ref steps = Ref::steal(PyObject_GetIter(inits.get()));
    if (!steps) return nullptr;
    while (Ref init = Ref::steal(PyIter_Next(steps.get()))) {
      int d = AskFlag(init.get(), "IsDef");
      if (d < 0) return nullptr;
      if (d && AddSingleKeywords(self, names.get(), init.get(), 1, ctx) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return names.release();
}

}  // namespace pysource::suggestforge
