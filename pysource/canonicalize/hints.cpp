// The reduction of type hints and special forms, and of the subscripts of
// generic names with a sub-reducer (one per nesting level).
#include "canonicalize_impl.h"
#include "namespaces.h"

namespace pysource::canonicalize {

using zelvo::Ref;

namespace {

// Returns a new set holding just `o`. Adding hashes the object, so an unhashable one fails here
// and the unfinished set is released by its Ref.
PyObject* NewSetOf(PyObject* o) {
  Ref s = Ref::steal(PySet_New(nullptr));
  if (!s || PySet_Add(s.get(), o) < 0) return nullptr;
  return s.release();
}

// 1 when the interpreter runs with assertions enabled, -1 on failure.
int AssertionsOn() {
  PyObject* flags = PySys_GetObject("flags");  // borrowed
  // PySys_GetObject sets no exception when the entry is missing, so a missing `flags` counts as
  // assertions on rather than as a failure.
  if (!flags) return 1;
  Ref opt = Ref::steal(PyObject_GetAttrString(flags, "optimize"));
  if (!opt) return -1;
  long v = PyLong_AsLong(opt.get());
  if (v == -1 && PyErr_Occurred()) return -1;
  // The level is 0 in a normal run and 1 or 2 under -O and -OO, so 0 gives 1 and 2 gives 0.
  return v == 0;
}

// The three parts of `name` and the name rebuilt with `subscripts` in place of its own.
PyObject* WithSubscripts(PyObject* base, PyObject* index_suffix, PyObject* subscripts) {
  return si::gSymbolinfo.AppendScopeSuffixes(base, index_suffix, subscripts, 0);
}

}  // namespace

// Tries the cases in a fixed order: Any, no class scope, no subscripts, Tuple or Literal, TypeVar,
// Type, and last the general form, which the typing support resolves. `ignore_type_var` matters
// only for a subscripted TypeVar, which then gives an empty set.
PyObject* CResolvedReducerImpl__ReduceSpecialFormSingle(CResolvedReducerImpl* self, CSingleResolvedInfo* single_info,
                                                        CInferContext* ctx, PyObject* ignore_type_var) {
  PyObject* single = zelvo::Obj(single_info);
  int ignore = PyObject_IsTrue(ignore_type_var);
  if (ignore < 0) return nullptr;
  CTypingGenericSupport* typing = TypingOf(self, "IsSingleResolvedAny");
  if (!typing) return nullptr;
  int any = typing->vtab->IsSingleResolvedAny(typing, single, 0, zelvo::Obj(ctx), 0);
  if (any < 0 && PyErr_Occurred()) return nullptr;
  // Any survives only when the reducer keeps it; otherwise it contributes nothing, which is an
  // empty set and not an error.
  if (any > 0) return self->_fKeepAny ? NewSetOf(single) : PySet_New(nullptr);
  if (single == Py_None) return zelvo::NoAttribute(single, "GetClassScope");
  CSingleResolvedInfo* s = AsSingle(single);
  if (!s) return nullptr;
  Ref scope = Ref::steal(s->vtab->GetClassScope(s));
  if (!scope) return nullptr;
  // Without a class scope there is no name to split, so the single drops out. A scope whose name
  // has no subscripts is different: that single is kept as it is.
  if (scope.get() == Py_None) return PySet_New(nullptr);
  if (!PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType))
    return zelvo::CannotConvert(scope.get(), si::gSymbolinfoClasses.CScopeType);
  auto* cscope = reinterpret_cast<si::CScope*>(scope.get());
  PyObject *base, *index_suffix, *subscripts;
  if (SplitName(cscope->name, &base, &index_suffix, &subscripts) < 0) return nullptr;
  Ref b = Ref::steal(base), x = Ref::steal(index_suffix), sub = Ref::steal(subscripts);
  if (subscripts == Py_None) return NewSetOf(single);
  // These two keep their subscripts untouched, so the single itself is the answer.
  if (PyUnicode_CompareWithASCIIString(base, "Tuple") == 0 || PyUnicode_CompareWithASCIIString(base, "Literal") == 0)
    return NewSetOf(single);
  if (PyUnicode_CompareWithASCIIString(base, "TypeVar") == 0) {
    Ref result = Ref::steal(PySet_New(nullptr));
    if (!result || ignore) return result.release();
    Ref entries = Ref::steal(PyObject_CallMethod(single, "GetFullyScopedSubscripts", nullptr));
    if (!entries) return nullptr;
    if (entries.get() == Py_None) return result.release();
    Ref list = Ref::steal(PySequence_List(entries.get()));
    if (!list) return nullptr;
    // The engine is fetched only when something will be resolved. A list with a single entry
    // therefore returns the empty set even if the reducer holds no engine.
    CInferenceEngine* engine = PyList_GET_SIZE(list.get()) > 1 ? EngineOf(self, "Resolve") : nullptr;
    if (PyList_GET_SIZE(list.get()) > 1 && !engine) return nullptr;
    // Entry 0 is skipped. With three entries, numbers 1 and 2 are resolved and the result is the
    // union of what they give.
    for (Py_ssize_t i = 1; i < PyList_GET_SIZE(list.get()); ++i) {
      PyObject* entry = PyList_GET_ITEM(list.get(), i);
      // The cast below is unchecked, so the type has to be established first.
      if (!PyObject_TypeCheck(entry, si::gSymbolinfoClasses.CFullyScopedNameType))
        return zelvo::CannotConvert(entry, si::gSymbolinfoClasses.CFullyScopedNameType);
      Ref resolved =
          Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(entry), ctx, 0));
      if (!resolved) return nullptr;
      if (resolved.get() == Py_None) continue;
      if (zelvo::SetUpdate(result.get(), resolved.get()) < 0) return nullptr;
    }
    return result.release();
  }
  // ExpandSpecialForm's result is handed back unchanged.
  if (PyUnicode_CompareWithASCIIString(base, "Type") == 0)
    return typing->vtab->ExpandSpecialForm(typing, single, zelvo::Obj(ctx), 0);
  Ref append = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "AppendScopeIndex"));
  if (!append) return nullptr;
  // Joins only the base and the index suffix. The subscripts stay out because the resolver below
  // takes them as an argument of their own.
  Ref name = Ref::steal(PyObject_CallFunctionObjArgs(append.get(), base, index_suffix, nullptr));
  if (!name) return nullptr;
  Ref parent = Ref::steal(cscope->vtab->Parent(cscope));
  if (!parent) return nullptr;
  if (parent.get() == Py_None) return PySet_New(nullptr);
  // The resolver takes both texts as str, so another type is refused before the native call.
  if (ExpectStr(name.get()) < 0 || ExpectStr(subscripts) < 0) return nullptr;
  return typing->vtab->_ResolveGetItemForSpecialForm(typing, name.get(), subscripts, parent.get(), zelvo::Obj(ctx), 0);
}

// Reads the hint's text, resolves it in the single's own location and scope, and converts each
// result. Any is kept or dropped by _fKeepAny, special forms other than Tuple are expanded,
// classes become instances, and the rest is left out. A hint of "int" that resolves to the class
// int thus yields an instance of int.
PyObject* CResolvedReducerImpl__ReduceTypeHintSingleResolved(CResolvedReducerImpl* self, CSingleResolvedInfo* single_info,
                                                             CInferContext* ctx) {
  PyObject* single = zelvo::Obj(single_info);
  if (single == Py_None) return zelvo::NoAttribute(single, "IsTypeHint");
  CSingleResolvedInfo* s = AsSingle(single);
  if (!s) return nullptr;
  int hint = s->vtab->IsTypeHint(s);
  if (hint < 0 && PyErr_Occurred()) return nullptr;
  // An inferred hint (a field's annotation, say) is a hint the main loop
  // hands over as well: its text is read the same way.
  bool inferred = !hint && CResolvedReducerImpl__IsTypeHintKind(self, static_cast<char>(s->kind)) &&
                  PyBytes_Check(s->ibytes) && PyBytes_GET_SIZE(s->ibytes) >= 2;
  // `inferred` also guarantees at least two bytes in ibytes, which the slice further down relies
  // on.
  if (!hint && !inferred) {
    // With assertions on, a single that is no hint raises AssertionError; with them off it reduces
    // to an empty set.
    int on = AssertionsOn();
    if (on < 0) return nullptr;
    if (on) {
      PyErr_Format(PyExc_AssertionError, "Invalid single resolved: %R", single);
      return nullptr;
    }
    return PySet_New(nullptr);
  }
  // Each step runs only if the one before succeeded, so a non-null cache proves that all three
  // objects are there. The first one missing leaves its AttributeError.
  CInferenceEngine* engine = EngineOf(self, "Resolve");
  CTypingGenericSupport* typing = engine ? TypingOf(self, "IsSingleResolvedAny") : nullptr;
  CLocationCache* cache = typing ? LocCacheOf(self, "IsTypingLoc") : nullptr;
  if (!cache) return nullptr;
  // An inferred hint keeps its text after the first two bytes: 10 bytes give 8 bytes of text, and
  // exactly 2 give an empty text.
  Ref hint_bytes = Ref::steal(inferred ? PyBytes_FromStringAndSize(PyBytes_AS_STRING(s->ibytes) + 2,
                                                                   PyBytes_GET_SIZE(s->ibytes) - 2)
                                        : s->vtab->GetTypeHintBytes(s));
  Ref text = hint_bytes ? Ref::steal(::pysource::strutils::gStrutils.AsStr(hint_bytes.get(), 0, nullptr)) : Ref();
  if (!text) return nullptr;
  Ref name = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(s->loc, s->scope_name, text.get(), 0)));
  if (!name) return nullptr;
  Ref resolved = Ref::steal(engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx, 0));
  if (!resolved) return nullptr;
  Ref result = Ref::steal(PySet_New(nullptr));
  if (!result) return nullptr;
  // None means that the name resolved to nothing, so the hint adds no singles.
  if (resolved.get() == Py_None) return result.release();
  Ref it = Ref::steal(PyObject_GetIter(resolved.get()));
  if (!it) return nullptr;
  Ref tuple_text = Ref::steal(PyUnicode_FromString("Tuple")), type_text = Ref::steal(PyUnicode_FromString("Type"));
  if (!tuple_text || !type_text) return nullptr;
  // The loop also ends when the iterator fails; the check after it turns that into an error
  // return.
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    CSingleResolvedInfo* r = AsSingle(item.get());
    if (!r) return nullptr;
    int any = typing->vtab->IsSingleResolvedAny(typing, item.get(), 0, zelvo::Obj(ctx), 0);
    if (any < 0 && PyErr_Occurred()) return nullptr;
    if (any > 0) {
      // `item` goes in unconverted, with no instance made from it.
      if (self->_fKeepAny && PySet_Add(result.get(), item.get()) < 0) return nullptr;
      continue;
    }
    int form = typing->vtab->IsSpecialForm(typing, item.get(), 0);
    if (form < 0 && PyErr_Occurred()) return nullptr;
    int is_tuple = form > 0 ? r->vtab->ClassNameMatches(r, tuple_text.get()) : 0;
    if (is_tuple < 0 && PyErr_Occurred()) return nullptr;
    // Tuple is a special form too, but it goes on to the class path below, which keeps the name
    // and reduces its subscripts.
    if (form > 0 && !is_tuple) {
      // Decides what is built from the expansion. A hint Type[int] stands for the class itself, so
      // its members are made as classes; the members of other forms are made as instances.
      int as_class = r->vtab->ClassNameMatches(r, type_text.get());
      if (as_class < 0 && PyErr_Occurred()) return nullptr;
      // Py_False lets a TypeVar expand to what its entries resolve to instead of vanishing.
      Ref expanded = Ref::steal(CResolvedReducerImpl__ReduceSpecialFormSingle(self, r, ctx, Py_False));
      if (!expanded) return nullptr;
      Ref xs = Ref::steal(PyObject_GetIter(expanded.get()));
      if (!xs) return nullptr;
      while (Ref x = Ref::steal(PyIter_Next(xs.get()))) {
        Ref is_class = Ref::steal(PyObject_CallMethod(x.get(), "IsClass", nullptr));
        if (!is_class) return nullptr;
        int c = PyObject_IsTrue(is_class.get());
        if (c < 0) return nullptr;
        // Only classes can be rebuilt from a defined scope name, so other members of the expansion
        // are skipped.
        if (!c) continue;
        Ref xname = Ref::steal(PyObject_CallMethod(x.get(), "GetDefinedScopeName", nullptr));
        if (!xname) return nullptr;
        PyObject *base, *index_suffix, *subscripts;
        if (SplitName(xname.get(), &base, &index_suffix, &subscripts) < 0) return nullptr;
        Ref b = Ref::steal(base), ix = Ref::steal(index_suffix), sub = Ref::steal(subscripts);
        if (subscripts != Py_None) {
          // The subscripts are resolved in the location and scope of `r`, the form they were found
          // through, and not in those of the expanded class.
          Ref reduced = Ref::steal(
              CResolvedReducerImpl__ReduceGenericSubscripts(self, subscripts, Py_True, r->loc, r->scope_name, ctx));
          if (!reduced) return nullptr;
          xname = Ref::steal(WithSubscripts(base, index_suffix, reduced.get()));
          if (!xname) return nullptr;
        }
        Ref xloc = Ref::steal(PyObject_GetAttrString(x.get(), "loc"));
        if (!xloc) return nullptr;
        Ref made = Ref::steal(as_class > 0 ? si::gSymbolinfo.CreateSingleResolvedForClass(xloc.get(), xname.get(), 0)
                                           : si::gSymbolinfo.CreateSingleResolvedForInstance(xloc.get(), xname.get(), 0));
        if (!made) return nullptr;
        // None from the factory means that no single was made, and it must not enter the set.
        if (made.get() != Py_None && PySet_Add(result.get(), made.get()) < 0) return nullptr;
      }
      // Checked before `continue`, or the outer iterator would be advanced with an exception
      // pending.
      if (PyErr_Occurred()) return nullptr;
      continue;
    }
    int cls = r->vtab->IsClass(r);
    if (cls < 0 && PyErr_Occurred()) return nullptr;
    if (cls <= 0) continue;  // a module, a function, an instance ...: dropped
    Ref info = Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackClassInfo(r->ibytes, 0)));
    if (!info) return nullptr;
    // scope_name is read through an unchecked cast below, so the object's type is settled here.
    if (!PyObject_TypeCheck(info.get(), si::gSymbolinfoClasses.CUnpackedClassInfoType))
      return zelvo::CannotConvert(info.get(), si::gSymbolinfoClasses.CUnpackedClassInfoType);
    PyObject *base, *index_suffix, *subscripts;
    if (SplitName(reinterpret_cast<si::CUnpackedClassInfo*>(info.get())->scope_name, &base, &index_suffix,
                  &subscripts) < 0)
      return nullptr;
    Ref b = Ref::steal(base), ix = Ref::steal(index_suffix), sub = Ref::steal(subscripts);
    int typing_loc = cache->vtab->IsTypingLoc(cache, r->loc, 0);
    if (typing_loc < 0 && PyErr_Occurred()) return nullptr;
    Ref rname;
    // A NamedTuple from typing keeps its full defined name; its subscripts are not run through the
    // reduction that other classes get.
    if (typing_loc > 0 && PyUnicode_CompareWithASCIIString(base, "NamedTuple") == 0) {
      rname = Ref::steal(r->vtab->GetDefinedScopeName(r));
    } else {
      // A class without subscripts passes None in and gets None back, so it needs no case of its
      // own.
      Ref reduced = Ref::steal(
          CResolvedReducerImpl__ReduceGenericSubscripts(self, subscripts, Py_True, r->loc, r->scope_name, ctx));
      if (!reduced) return nullptr;
      rname = Ref::steal(WithSubscripts(base, index_suffix, reduced.get()));
    }
    if (!rname) return nullptr;
    // A hint that names a class describes a value of that class, so the class single is turned
    // into an instance single.
    Ref made = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(r->loc, rname.get(), 0));
    if (!made) return nullptr;
    if (made.get() != Py_None && PySet_Add(result.get(), made.get()) < 0) return nullptr;
  }
  if (PyErr_Occurred()) return nullptr;
  return result.release();
}

// Resolves and reduces each subscript separately, then writes the results back as one bracketed
// bytes text. None comes back for None, and also when every position ends up empty. Text that is
// not in brackets, or that splits into no pieces, is returned as it came, so callers may receive
// None, str or bytes.
PyObject* CResolvedReducerImpl__ReduceGenericSubscripts(CResolvedReducerImpl* self, PyObject* subscripts_text,
                                                        PyObject* is_hint, PyObject* loc, PyObject* scope,
                                                        CInferContext* ctx) {
  if (subscripts_text == Py_None) Py_RETURN_NONE;
  int hint = PyObject_IsTrue(is_hint);
  if (hint < 0) return nullptr;
  if (ExpectStr(subscripts_text) < 0) return nullptr;
  Py_ssize_t len = PyUnicode_GET_LENGTH(subscripts_text);
  // The length test comes first because an empty text has no character 0 to read. A lone "[" fails
  // the test of its last character and is returned as it is.
  if (len < 1 || PyUnicode_READ_CHAR(subscripts_text, 0) != '[' || PyUnicode_READ_CHAR(subscripts_text, len - 1) != ']')
    return Py_NewRef(subscripts_text);
  if (scope != Py_None && ExpectStr(scope) < 0) return nullptr;
  Ref comma = Ref::steal(PyUnicode_FromString(","));
  if (!comma) return nullptr;
  // The top-level pieces between the outer brackets.
  Ref inner = Ref::steal(PyUnicode_Substring(subscripts_text, 1, len - 1));
  Ref parts = Ref::steal(inner ? si::gSymbolinfo.NonNestedSplit(inner.get(), comma.get(), Py_True, 0) : nullptr);
  if (!parts) return nullptr;
  Ref list = Ref::steal(PySequence_List(parts.get()));
  if (!list) return nullptr;
  if (PyList_GET_SIZE(list.get()) == 0) return Py_NewRef(subscripts_text);
  CInferenceEngine* engine = EngineOf(self, "Resolve");
  CTypingGenericSupport* typing = engine ? TypingOf(self, "DoesSingleAllowAnything") : nullptr;
  if (!typing) return nullptr;
  Ref per_position = Ref::steal(PyList_New(0));
  if (!per_position) return nullptr;
  bool all_empty = true;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list.get()); ++i) {
    Ref name = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc, scope, PyList_GET_ITEM(list.get(), i), 0)));
    if (!name) return nullptr;
    // Hints go through the engine's ResolveHint, called by name; other subscripts use the native
    // Resolve.
    Ref resolved = Ref::steal(
        hint ? PyObject_CallMethod(self->_fEngine, "ResolveHint", "OO", name.get(), zelvo::Obj(ctx))
             : engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx, 0));
    if (!resolved) return nullptr;
    if (resolved.get() == Py_None) resolved = Ref::steal(PySet_New(nullptr));  // a hint that names nothing
    if (!resolved || ExpectSet(resolved.get()) < 0) return nullptr;
    Ref converted = Ref::steal(PySet_New(nullptr));
    Ref it = Ref::steal(PyObject_GetIter(resolved.get()));
    if (!converted || !it) return nullptr;
    while (Ref s = Ref::steal(PyIter_Next(it.get()))) {
      if (!AsSingle(s.get())) return nullptr;
      int anything = typing->vtab->DoesSingleAllowAnything(typing, s.get(), 0);
      if (anything < 0 && PyErr_Occurred()) return nullptr;
      // A single that allows anything says nothing about its position, so a position made up only
      // of such singles ends with an empty set.
      if (anything > 0) continue;
      Ref c = Ref::steal(CResolvedReducerImpl__ConvertSingleResolvedFromHint(self, s.get()));
      if (!c || PySet_Add(converted.get(), c.get()) < 0) return nullptr;
    }
    if (PyErr_Occurred()) return nullptr;
    Ref position;
    // An empty position skips the sub-reducer but is still appended below, so that the subscripts
    // keep their number and order.
    if (PySet_GET_SIZE(converted.get()) == 0) {
      position = Ref::steal(PySet_New(nullptr));
    } else {
      // The sub-reducer is made at the first position that needs it and reused afterwards. Both of
      // its flags are 0, so it keeps neither hints nor Any.
      if (self->_fSubscriptReducer == Py_None) {
        Ref sub = Ref::steal(ResolvedReducerEntry(self->_fEngine, 0, 0, 0));
        if (!sub) return nullptr;
        // Checked once, before storing; the later casts of _fSubscriptReducer rely on it.
        if (!PyObject_TypeCheck(sub.get(), gCanonicalizeClasses.CResolvedReducerImplType))
          return zelvo::CannotConvert(sub.get(), gCanonicalizeClasses.CResolvedReducerImplType);
        Py_SETREF(self->_fSubscriptReducer, sub.release());
      } else {
        // Clearing removes what the previous position left behind, which would otherwise mix into
        // this one's result.
        Ref r = Ref::steal(CResolvedReducerImpl_Clear(reinterpret_cast<CResolvedReducerImpl*>(self->_fSubscriptReducer)));
        if (!r) return nullptr;
      }
      Ref sub = Ref::borrow(self->_fSubscriptReducer);  // held through the reduction
      position = Ref::steal(
          CResolvedReducerImpl_ReduceResolved(reinterpret_cast<CResolvedReducerImpl*>(sub.get()), converted.get(), ctx));
    }
    if (!position) return nullptr;
    if (PySet_GET_SIZE(position.get()) > 0) all_empty = false;
    if (PyList_Append(per_position.get(), position.get()) < 0) return nullptr;
  }
  // None is also what SplitName gives for a name without subscripts, so the caller can rebuild the
  // name from it directly.
  if (all_empty) Py_RETURN_NONE;
  Ref out = Ref::steal(PyBytes_FromString("["));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(per_position.get()); ++i) {
    // Every position is written, empty ones included, as long as at least one of them holds
    // something.
    Ref text = Ref::steal(engine->vtab->_TypeHintForResolved(engine, PyList_GET_ITEM(per_position.get(), i), loc,
                                                            scope, ctx, 0));
    if (!text) return nullptr;
    if (!PyBytes_Check(text.get())) return zelvo::Expected("bytes", text.get());
    // PyBytes_Concat replaces the object it is given and sets the pointer to null on failure, so
    // ownership leaves the Ref for the appends and returns to it afterwards.
    PyObject* acc = out.release();
    // A null second operand also clears `acc`, so a failure to make the comma is caught by the
    // test below.
    if (i > 0) PyBytes_ConcatAndDel(&acc, PyBytes_FromString(","));
    if (acc) PyBytes_Concat(&acc, text.get());
    if (!acc) return nullptr;
    out = Ref::steal(acc);
  }
  PyObject* acc = out.release();
  // If this append fails, `acc` is null and is returned as the error.
  PyBytes_ConcatAndDel(&acc, PyBytes_FromString("]"));
  return acc;
}

// Turns a class single into an instance single of that class, named by joining the single's scope
// with its defined name. Anything that is not a class comes back as the same object with a new
// reference. The methods are called by name, so `single` needs no cast.
PyObject* CResolvedReducerImpl__ConvertSingleResolvedFromHint(CResolvedReducerImpl*, PyObject* single) {
  Ref is_class = Ref::steal(PyObject_CallMethod(single, "IsClass", nullptr));
  if (!is_class) return nullptr;
  int c = PyObject_IsTrue(is_class.get());
  if (c < 0) return nullptr;
  if (!c) return Py_NewRef(single);
  Ref scope_name = Ref::steal(PyObject_GetAttrString(single, "scope_name"));
  // Each lookup runs only if the previous one succeeded, so one test of `loc` covers all three and
  // the first exception is kept.
  Ref defined = scope_name ? Ref::steal(PyObject_CallMethod(single, "GetDefinedScopeName", nullptr)) : Ref();
  Ref loc = defined ? Ref::steal(PyObject_GetAttrString(single, "loc")) : Ref();
  if (!loc) return nullptr;
  Ref name = Ref::steal(si::gSymbolinfo.JoinTwoScopeNames(scope_name.get(), defined.get(), 0));
  if (!name) return nullptr;
  return si::gSymbolinfo.CreateSingleResolvedForInstance(loc.get(), name.get(), 0);
}

}  // namespace pysource::canonicalize
