// The named-tuple handler's answers: a field of a named-tuple instance read
// as an attribute or by position, the class a typing.NamedTuple or
// collections.namedtuple call makes and the instance a call of that class
// makes, and the completions of named-tuple classes and instances. Each
// operation takes out of the caller's set only the singles it answered for.
#include "ntshared.h"
#include "names.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;
using namespace calls;
using nt::CallMethod;
using nt::GetAttr;

namespace {

auto* Base(_CNamedTupleSupport* self) { return reinterpret_cast<_CSingleSpecialCasedSupport*>(self); }

// `result`, a set made on first need: 0, or -1.
int MadeSet(Ref& result) {
  if (!result) result = Ref::steal(PySet_New(nullptr));
  return result ? 0 : -1;
}

// A single answered: it joins `handled` (taken out of the caller's set at
// the end) and its answer joins `result`.
int TakeAnswer(Ref& handled, PyObject* single, Ref& result, PyObject* answer) {
  if (AppendPossiblyNone(handled, single) < 0 || MadeSet(result) < 0) return -1;
  return zelvo::SetUpdate(result.get(), answer);
}

// A single the handler made joins `result` (None, for nothing made, only
// makes the set).
int AddMade(Ref& result, PyObject* made) {
  if (MadeSet(result) < 0) return -1;
  return made != Py_None ? PySet_Add(result.get(), made) : 0;
}

// The location of a single (any object with a `loc`), a new reference.
Ref LocOf(PyObject* single) {
  if (PyObject_TypeCheck(single, si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return Ref::borrow(reinterpret_cast<si::CSingleResolvedInfo*>(single)->loc);
  return GetAttr(single, kLoc);
}

// The kind byte of a single, or -1 with an error.
long KindOf(PyObject* single) {
  if (PyObject_TypeCheck(single, si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return reinterpret_cast<si::CSingleResolvedInfo*>(single)->kind;
  Ref kind = GetAttr(single, kKind);
  if (!kind) return -1;
  long k = PyLong_AsLong(kind.get());
  return k == -1 && PyErr_Occurred() ? -1 : k;
}

_CNamedTupleSupportVTable* VTab(_CNamedTupleSupport* self) { return self->vtab; }

// 1 when the single is an instance, a class, ... (by its Python-level test), 0, -1.
int Test(PyObject* single, zelvo::CachedName& test) {
  if (PyObject_TypeCheck(single, si::gSymbolinfoClasses.CSingleResolvedInfoType)) {
    auto* s = reinterpret_cast<si::CSingleResolvedInfo*>(single);
    if (&test == &kIsInstance) return s->vtab->IsInstance(s);
    if (&test == &kIsClass) return s->vtab->IsClass(s);
  }
  return Truth(CallMethod(single, test));
}

// The definition behind a single that reads as a named-tuple instance (a
// new reference; None when it is none).
Ref InstanceDefn(_CNamedTupleSupport* self, PyObject* single, ic::CInferContext* ctx) {
  int typing_instance = Truth(Ref::steal(VTab(self)->_IsTypingNamedTupleInstance(self, single)));
  if (typing_instance < 0) return Ref();
  if (typing_instance) return Ref::steal(VTab(self)->_GetDefnFromSpecializedClsSingle(self, single));
  int instance = Test(single, kIsInstance);
  if (instance < 0) return Ref();
  if (!instance) return Ref::borrow(Py_None);
  return Ref::steal(
      VTab(self)->_GetDefnFromSubclass(self, reinterpret_cast<si::CSingleResolvedInfo*>(single), ctx));
}

// The shared steps of an attribute and a subscript: each named-tuple
// instance whose field the trailer names answers with that field and leaves
// the set; an instance whose trailer names no field (a method, _asdict, a
// negative index, a slice) stays for ordinary resolution.
PyObject* ResolveFieldAccess(_CNamedTupleSupport* self, PyObject* left_resolved, PyObject* trailer,
                             ic::CInferContext* ctx) {
  if (left_resolved == Py_None) Py_RETURN_NONE;
  Members singles;
  if (SinglesOf(left_resolved, &singles) < 0) return nullptr;
  Ref handled, result;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    Ref defn = InstanceDefn(self, single, ctx);
    if (!defn) return nullptr;
    if (defn.get() == Py_None) continue;
    if (!PyObject_TypeCheck(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType))
      return zelvo::CannotConvert(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType);
    Ref fields =
        Ref::steal(VTab(self)->_ResolveField(self, reinterpret_cast<CNamedTupleDefn*>(defn.get()), trailer, ctx));
    if (!fields) return nullptr;
    if (fields.get() == Py_None) continue;
    if (TakeAnswer(handled, single, result, fields.get()) < 0) return nullptr;
  }
  if (handled && RemoveAll(left_resolved, handled.get()) < 0) return nullptr;
  return result ? result.release() : Py_NewRef(Py_None);
}

// Calls the builder's `_AddFullyScopedToDicts` for each field of the
// definition, in order, as names of its instance scope with no domain words.
int AddFieldNames(PyObject* builder, CNamedTupleDefn* d) {
  Ref instance_scope = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(d->cls_name, 0));
  if (!instance_scope) return -1;
  Ref names = Ref::borrow(d->field_name_list);
  if (!PyList_Check(names.get())) return zelvo::CannotConvert(names.get(), &PyList_Type), -1;
  Ref copy = Ref::steal(PyList_GetSlice(names.get(), 0, PY_SSIZE_T_MAX));
  Ref no_words = copy ? Ref::steal(PyTuple_New(0)) : Ref();
  if (!no_words) return -1;
  Ref loc = Ref::borrow(d->loc);
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(copy.get()); ++k) {
    Ref fully = Ref::steal(zelvo::Obj(
        si::gSymbolinfo.FullyScopedName(loc.get(), instance_scope.get(), PyList_GET_ITEM(copy.get(), k), 0)));
    if (!fully) return -1;
    Ref added = CallMethod(builder, kAddFullyScopedToDicts, {fully.get(), no_words.get(), Py_None, Py_None});
    if (!added) return -1;
  }
  return 0;
}

// An instance of a class that derives from a named tuple made by a call
// (`class P(collections.namedtuple('P', 'x y'))`): the fields live in that
// specialized base, not in any class scope the builder walks, so they are
// added here, first; the instance stays in the set and the builder completes
// its class and bases the ordinary way (for attributes only, as a subclass
// itself). A class deriving from NamedTuple itself holds its fields in its
// own scope and gets nothing here.
int AddInheritedFields(_CNamedTupleSupport* self, PyObject* single, PyObject* builder, ic::CInferContext* ctx) {
  bool from_call = false;
  Ref defn = Ref::steal(nt::DefnFromSubclass(self, reinterpret_cast<si::CSingleResolvedInfo*>(single), ctx,
                                             &from_call));
  if (!defn) return -1;
  if (defn.get() == Py_None || !from_call) return 0;
  if (!PyObject_TypeCheck(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType)) {
    zelvo::CannotConvert(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType);
    return -1;
  }
  return AddFieldNames(builder, reinterpret_cast<CNamedTupleDefn*>(defn.get()));
}

}  // namespace

PyObject* _CNamedTupleSupport__IsTypingNamedTupleInstance(_CNamedTupleSupport* self, PyObject* single) {
  Ref loc = LocOf(single);
  if (!loc) return nullptr;
  int typing = nt::IsTypingLoc(Base(self), loc.get());
  if (typing <= 0) return typing < 0 ? nullptr : Py_NewRef(Py_False);
  int instance = Test(single, kIsInstance);
  if (instance <= 0) return instance < 0 ? nullptr : Py_NewRef(Py_False);
  return CallMethod(single, kClassNameMatches, {kNamedTuple.Get()}).release();
}

PyObject* _CNamedTupleSupport__IsTypingNamedTuple(_CNamedTupleSupport* self, PyObject* single, PyObject* generic_ok,
                                                  PyObject* specialized_ok) {
  Ref loc = LocOf(single);
  if (!loc) return nullptr;
  int typing = nt::IsTypingLoc(Base(self), loc.get());
  if (typing <= 0) return typing < 0 ? nullptr : Py_NewRef(Py_False);
  long kind = KindOf(single);
  if (kind == -1 && PyErr_Occurred()) return nullptr;
  if (kind != *si::gSymbolinfo.kClassKind && kind != *si::gSymbolinfo.kFunctionKind) Py_RETURN_FALSE;
  Ref name = CallMethod(single, kGetDefinedScopeName);
  if (!name) return nullptr;
  int generic = PyObject_IsTrue(generic_ok);
  if (generic < 0) return nullptr;
  if (generic && PyUnicode_Check(name.get()) && PyUnicode_CompareWithASCIIString(name.get(), nt::kGenericName) == 0)
    Py_RETURN_TRUE;
  int specialized = PyObject_IsTrue(specialized_ok);
  if (specialized < 0) return nullptr;
  if (specialized && nt::StartsWith(name.get(), nt::kSpecializedStart)) Py_RETURN_TRUE;
  Py_RETURN_FALSE;
}

PyObject* _CNamedTupleSupport_ResolveGetAttr(_CNamedTupleSupport* self, PyObject* left_resolved, PyObject* trailer,
                                             ic::CInferContext* ctx) {
  return ResolveFieldAccess(self, left_resolved, trailer, ctx);
}

PyObject* _CNamedTupleSupport_ResolveGetItem(_CNamedTupleSupport* self, PyObject* left_resolved, PyObject* trailer,
                                             ic::CInferContext* ctx) {
  return ResolveFieldAccess(self, left_resolved, trailer, ctx);
}

PyObject* _CNamedTupleSupport_ResolveCall(_CNamedTupleSupport* self, PyObject* left_resolved, PyObject* trailer,
                                          ic::CInferContext* ctx) {
  if (left_resolved == Py_None) Py_RETURN_NONE;
  Members singles;
  if (SinglesOf(left_resolved, &singles) < 0) return nullptr;
  const long function_kind = *si::gSymbolinfo.kFunctionKind;
  const Py_ssize_t prefix_len = *si::gSymbolinfo.kPrefixLen;
  Ref handled, generic, result;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    auto* s = reinterpret_cast<si::CSingleResolvedInfo*>(single);
    int typing_nt = Truth(Ref::steal(VTab(self)->_IsTypingNamedTuple(self, single, Py_True, Py_True)));
    if (typing_nt < 0) return nullptr;
    if (!typing_nt) {
      // collections.namedtuple: a function whose info bytes name it.
      Ref ibytes = Ref::borrow(s->ibytes);
      static constexpr char kCollectionsName[] = "namedtuple|";
      constexpr Py_ssize_t kNameLen = sizeof(kCollectionsName) - 1;
      if (s->kind != function_kind || !PyBytes_Check(ibytes.get()) || prefix_len < 0 ||
          PyBytes_GET_SIZE(ibytes.get()) - prefix_len < kNameLen ||
          memcmp(PyBytes_AS_STRING(ibytes.get()) + prefix_len, kCollectionsName, kNameLen) != 0)
        continue;
      Ref r = Ref::steal(VTab(self)->_ResolveCollectionsFunctionCall(self, s, trailer, ctx));
      if (!r) return nullptr;
      if (r.get() == Py_None) continue;
      if (TakeAnswer(handled, single, result, r.get()) < 0) return nullptr;
      continue;
    }
    Ref name = CallMethod(single, kGetDefinedScopeName);
    if (!name) return nullptr;
    if (PyUnicode_Check(name.get()) && PyUnicode_CompareWithASCIIString(name.get(), nt::kGenericName) == 0) {
      // The generic NamedTuple: answered once, below, when the call defines a class.
      if (AppendPossiblyNone(generic, single) < 0) return nullptr;
      continue;
    }
    if (AppendPossiblyNone(handled, single) < 0) return nullptr;
    int is_class = Test(single, kIsClass);
    if (is_class < 0) return nullptr;
    if (!is_class) continue;  // a specialized single that is no class makes nothing
    Ref loc = Ref::borrow(s->loc);
    Ref instance = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(loc.get(), name.get(), 0));
    if (!instance || AddMade(result, instance.get()) < 0) return nullptr;
  }
  if (generic) {
    // A call that gives no definition leaves typing's NamedTuple to be
    // resolved the ordinary way.
    PyObject* c = zelvo::Obj(ctx);
    if (!c || c == Py_None) return zelvo::NoAttribute(Py_None, "fWholeExpr");
    Ref whole = Ref::borrow(ctx->fWholeExpr);
    Ref loc = GetAttr(whole.get(), kLoc);
    Ref scope_name = loc ? Ref::steal(PyObject_GetAttrString(whole.get(), "scope_name")) : Ref();
    if (!scope_name) return nullptr;
    Ref defn = Ref::steal(VTab(self)->_GetDefnFromTypingNamedTupleTrailer(self, trailer, loc.get(), scope_name.get()));
    if (!defn) return nullptr;
    if (defn.get() != Py_None) {
      if (!PyObject_TypeCheck(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType))
        return zelvo::CannotConvert(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType);
      Ref cls_name = Ref::steal(
          VTab(self)->_GetSpecializedClassName(self, reinterpret_cast<CNamedTupleDefn*>(defn.get()), ctx));
      if (!cls_name) return nullptr;
      Ref class_loc = nt::TypingClassLoc(Base(self));
      if (!class_loc) return nullptr;
      Ref cls = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForClass(class_loc.get(), cls_name.get(), 0));
      if (!cls || AddMade(result, cls.get()) < 0) return nullptr;
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(generic.get()); ++i)
        if (AppendPossiblyNone(handled, PyList_GET_ITEM(generic.get(), i)) < 0) return nullptr;
    }
  }
  if (handled && RemoveAll(left_resolved, handled.get()) < 0) return nullptr;
  return result ? result.release() : Py_NewRef(Py_None);
}

PyObject* _CNamedTupleSupport_AddCompletions(_CNamedTupleSupport* self, PyObject* resolved, PyObject* builder,
                                             PyObject* ctx_obj) {
  if (resolved == Py_None) Py_RETURN_NONE;
  Members singles;
  if (SinglesOf(resolved, &singles) < 0) return nullptr;
  Ref handled;
  int for_attrib = -1;  // read from the builder on first need
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    Ref defn;
    int typing_instance = Truth(Ref::steal(VTab(self)->_IsTypingNamedTupleInstance(self, single)));
    if (typing_instance < 0) return nullptr;
    int specialized = typing_instance ? 0 : Truth(Ref::steal(VTab(self)->_IsTypingNamedTuple(self, single, Py_False,
                                                                                              Py_True)));
    if (specialized < 0) return nullptr;
    if (typing_instance || specialized) {
      defn = Ref::steal(VTab(self)->_GetDefnFromSpecializedClsSingle(self, single));
    } else {
      int is_class = Test(single, kIsClass);
      if (is_class < 0) return nullptr;
      if (!is_class) {
        int instance = Test(single, kIsInstance);
        if (instance < 0) return nullptr;
        if (!instance) continue;
      }
      if (for_attrib < 0) {
        if (builder != Py_None &&
            !PyObject_TypeCheck(builder, ::pysource::suggestforge::gSuggestforgeClasses.CSuggestForgeType))
          return zelvo::CannotConvert(builder, ::pysource::suggestforge::gSuggestforgeClasses.CSuggestForgeType);
        // (no builder: nothing is completed for attributes)
        for_attrib = builder == Py_None ? 0 : Truth(GetAttr(builder, kForAttrib));
        if (for_attrib < 0) return nullptr;
      }
      if (!for_attrib) continue;
      if (ctx_obj != Py_None && !PyObject_TypeCheck(ctx_obj, ic::gInferencectxClasses.CInferContextType))
        return zelvo::CannotConvert(ctx_obj, ic::gInferencectxClasses.CInferContextType);
      if (!is_class) {
        if (AddInheritedFields(self, single, builder, reinterpret_cast<ic::CInferContext*>(ctx_obj)) < 0)
          return nullptr;
        continue;
      }
      defn = Ref::steal(VTab(self)->_GetDefnFromSubclass(self, reinterpret_cast<si::CSingleResolvedInfo*>(single),
                                                          reinterpret_cast<ic::CInferContext*>(ctx_obj)));
    }
    if (!defn) return nullptr;
    if (defn.get() == Py_None) continue;
    if (!PyObject_TypeCheck(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType))
      return zelvo::CannotConvert(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType);
    auto* d = reinterpret_cast<CNamedTupleDefn*>(defn.get());
    if (AppendPossiblyNone(handled, single) < 0) return nullptr;
    int instance = Test(single, kIsInstance);
    if (instance < 0) return nullptr;
    if (instance && AddFieldNames(builder, d) < 0) return nullptr;
    // The names every named tuple has: those of typing's NamedTuple class.
    Ref class_loc = nt::TypingClassLoc(Base(self));
    if (!class_loc) return nullptr;
    Ref generic_name = Ref::steal(PyUnicode_FromString(nt::kGenericName));
    if (!generic_name) return nullptr;
    Ref base_instance =
        Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(class_loc.get(), generic_name.get(), 0));
    if (!base_instance) return nullptr;
    Ref one = Ref::steal(PySet_New(nullptr));
    if (!one || (base_instance.get() != Py_None && PySet_Add(one.get(), base_instance.get()) < 0)) return nullptr;
    Ref depth = Ref::steal(PyLong_FromLong(1));
    if (!depth) return nullptr;
    Ref added = CallMethod(builder, kAddAllNamesFromResolved, {one.get(), depth.get(), ctx_obj});
    if (!added) return nullptr;
  }
  if (handled && RemoveAll(resolved, handled.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::quirkrules
