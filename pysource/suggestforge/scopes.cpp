// The choice of the scopes whose names complete a single, and the walk of
// their scope information: which scopes offer private names, which count as
// imported.
#include "suggestforge_impl.h"
#include "namespaces.h"

namespace pysource::suggestforge {

using zelvo::Ref;

namespace {

// The truth of calling the method `name` of `o` with no argument: 1, 0 or -1.
int CallTest(PyObject* o, const char* name) {
  // A null result covers both a missing method and one that raised, and both become -1 with the
  // exception left set. A result that is not a bool is judged by its truth, which can itself fail
  // with -1, so callers test for a negative value before they test for true.
  Ref r = Ref::steal(PyObject_CallMethod(o, name, nullptr));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// Python equality of `kind` with the kind code `code`: 1, 0 or -1.
int KindEquals(PyObject* kind, char code) {
  Ref c = Ref::steal(PyLong_FromLong(code));
  return c ? PyObject_RichCompareBool(kind, c.get(), Py_EQ) : -1;
}

// Takes over the reference `o` and hands it back when it is a str or None. Null passes straight
// through, so the function can wrap a call directly without losing that call's exception. A value
// of another type is released here, because the caller then receives null and has nothing left to
// release.
PyObject* ExpectStrOrNone(PyObject* o) {
  if (o && o != Py_None && !PyUnicode_Check(o)) {
    zelvo::Expected("str", o);
    Py_DECREF(o);
    return nullptr;
  }
  return o;
}

// The builtins module's location from the engine's location cache.
PyObject* BuiltinLoc(CSuggestForge* self) {
  // None is tested before each lookup so that the error names the attribute or method that was
  // wanted.
  PyObject* engine = self->_fEngine;
  if (engine == Py_None) return zelvo::NoAttribute(Py_None, "_fLocCache");
  Ref cache = Ref::steal(PyObject_GetAttrString(engine, "_fLocCache"));
  if (!cache) return nullptr;
  if (cache.get() == Py_None) return zelvo::NoAttribute(Py_None, "GetBuiltinLoc");
  return PyObject_CallMethod(cache.get(), "GetBuiltinLoc", nullptr);
}

// The scope to walk for `single` (a new reference, None for no scope); may
// replace `*loc`.
PyObject* ScopeFor(CSuggestForge* self, PyObject* single, Ref* loc) {
  // The cases are tried in order and the first match decides: module, class, function or method,
  // def line, literal, instance, type hint. A single that matches none of them gives None. Every
  // null return carries an exception.
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  int t = CallTest(single, "IsModule");
  if (t < 0) return nullptr;
  if (t) return Py_NewRef(*v.kModuleScopeName);
  Ref kind = Ref::steal(PyObject_GetAttrString(single, "kind"));
  if (!kind) return nullptr;
  // The class kind is compared as a Python object, before the kind is narrowed to a char, so a
  // class never reaches the range check below.
  t = KindEquals(kind.get(), *v.kClassKind);
  if (t < 0) return nullptr;
  if (t) return PyObject_CallMethod(single, "GetDefinedScopeName", nullptr);
  // -1 is both a possible value and the error mark of PyLong_AsLong, so only a pending exception
  // tells them apart.
  long code = PyLong_AsLong(kind.get());
  if (code == -1 && PyErr_Occurred()) return nullptr;
  // Without this check the cast below could turn an out-of-range kind into a valid code: with a
  // signed 8-bit char, 200 would become -56 and might equal one of the function kinds.
  if (code < -128 || code > 127) {
    PyErr_SetString(PyExc_OverflowError, "value too large to convert to char");
    return nullptr;
  }
  char k = static_cast<char>(code);
  if (k == *v.kFunctionKind || k == *v.kMethodKind || k == *v.kUnboundMethodKind)
    return PyObject_CallMethod(single, "GetDefinedScopeName", nullptr);
  t = KindEquals(kind.get(), *v.kDefLineScopeKind);
  if (t < 0) return nullptr;
  if (t) {
    Ref defined = Ref::steal(ExpectStrOrNone(PyObject_CallMethod(single, "GetDefinedScopeName", nullptr)));
    if (!defined) return nullptr;
    // The operations object is reached through a published pointer, so both null and None are
    // ruled out before its table is read.
    si::_CScopeNameOps* ops = *v.scopenameops;
    if (!ops || zelvo::Obj(ops) == Py_None) return zelvo::NoAttribute(Py_None, "DefLineName");
    return ops->vtab->DefLineName(ops, defined.get());
  }
  t = CallTest(single, "IsLiteral");
  if (t < 0) return nullptr;
  if (t) {
    Ref ibytes = Ref::steal(PyObject_GetAttrString(single, "ibytes"));
    if (!ibytes) return nullptr;
    if (ibytes.get() != Py_None && !PyBytes_Check(ibytes.get())) {
      zelvo::Expected("bytes", ibytes.get());
      return nullptr;
    }
    si::_CPackedOps* ops = *v.packedops;
    if (!ops || zelvo::Obj(ops) == Py_None) return zelvo::NoAttribute(Py_None, "UnpackTypedLiteral");
    Ref pair = Ref::steal(ops->vtab->UnpackTypedLiteral(ops, ibytes.get()));
    if (!pair) return nullptr;
    if (pair.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
      return nullptr;
    }
    // Any iterable is accepted, as in a Python unpacking, and must yield exactly two items. One
    // item gives "need more than 1 value to unpack", none gives "need more than 0 values to
    // unpack", and three give the "too many values" error.
    Ref items = Ref::steal(PySequence_Tuple(pair.get()));
    if (!items) return nullptr;
    Py_ssize_t n = PyTuple_GET_SIZE(items.get());
    if (n > 2) {
      PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
      return nullptr;
    }
    if (n < 2) {
      PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
      return nullptr;
    }
    // The class of a literal is looked up in the builtins module, so the single's own location is
    // replaced. The caller's `loc` changes only once the builtins location has been obtained.
    Ref builtin = Ref::steal(BuiltinLoc(self));
    if (!builtin) return nullptr;
    *loc = std::move(builtin);
    // A literal is a value: it offers the names of an instance of its class.
    return v.GetInstanceNameForClass(PyTuple_GET_ITEM(items.get(), 0), 0);
  }
  Ref is_inst = Ref::steal(PyObject_GetAttrString(single, "IsInstance"));
  if (!is_inst) return nullptr;
  // IsInstance takes include_literals by keyword, which needs a full call with a tuple and a dict.
  // Literals have already returned above, so they are left out of this test.
  Ref no_args = Ref::steal(PyTuple_New(0));
  Ref kwargs = Ref::steal(Py_BuildValue("{s:O}", "include_literals", Py_False));
  if (!no_args || !kwargs) return nullptr;
  Ref inst = Ref::steal(PyObject_Call(is_inst.get(), no_args.get(), kwargs.get()));
  if (!inst) return nullptr;
  t = PyObject_IsTrue(inst.get());
  if (t < 0) return nullptr;
  if (t) {
    // Unlike the literal case, `loc` is left alone here: the instance scope is looked up at the
    // single's own location.
    Ref cls = Ref::steal(PyObject_CallMethod(single, "GetClassNameOfInstance", nullptr));
    if (!cls) return nullptr;
    return v.GetInstanceNameForClass(cls.get(), 0);
  }
  t = CallTest(single, "IsTypeHint");
  if (t < 0) return nullptr;
  if (t) {
    Ref hint = Ref::steal(PyObject_CallMethod(single, "GetTypeHintBytes", nullptr));
    if (!hint) return nullptr;
    Ref is_token = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "IsSingleNameToken"));
    if (!is_token) return nullptr;
    Ref single_name = Ref::steal(PyObject_CallOneArg(is_token.get(), hint.get()));
    if (!single_name) return nullptr;
    t = PyObject_IsTrue(single_name.get());
    if (t < 0) return nullptr;
    // A hint that is more than a single name has no one class to offer names from, so it yields no
    // scope, and the caller returns None without an error.
    if (!t) Py_RETURN_NONE;
    // Scope names are str: the hint's text names the class.
    Ref text = Ref::steal(::pysource::strutils::gStrutils.AsStr(hint.get(), 0, nullptr));
    if (!text) return nullptr;
    return v.GetInstanceNameForClass(text.get(), 0);
  }
  Py_RETURN_NONE;
}

// The scope and location in which private names are offered: None (every
// scope), the pair of the invalid key, or (loc, scope name).
PyObject* VisibilityKey(CSuggestForge* self, ic::CInferContext* ctx) {
  // With no visible-from name set, the None key makes IncludePrivate answer 1 for every scope
  // information.
  PyObject* vf = self->_fVisibleFrom;
  if (vf == Py_None) Py_RETURN_NONE;
  if (!PyObject_TypeCheck(vf, si::gSymbolinfoClasses.CFullyScopedNameType))
    return zelvo::CannotConvert(vf, si::gSymbolinfoClasses.CFullyScopedNameType);
  // GetIsDef below can run Python code that replaces `_fVisibleFrom`. The references held here and
  // on the scope and location keep the raw pointers valid through the loop.
  Ref keep = Ref::borrow(vf);
  auto* fsn = reinterpret_cast<si::CFullyScopedName*>(vf);
  if (!PyObject_TypeCheck(fsn->scope, si::gSymbolinfoClasses.CScopeType))
    return zelvo::CannotConvert(fsn->scope, si::gSymbolinfoClasses.CScopeType);
  Ref scope = Ref::borrow(fsn->scope);
  auto* s = reinterpret_cast<si::CScope*>(scope.get());
  Ref loc = Ref::borrow(s->loc);
  Ref name = Ref::steal(::pysource::strutils::gStrutils.AsStr(fsn->name, 0, nullptr));
  if (!name) return nullptr;
  Ref scope_name = Ref::steal(ExpectStrOrNone(si::gSymbolinfo.JoinTwoScopeNames(s->name, name.get(), 0)));
  if (!scope_name) return nullptr;
  // Climbs from the innermost scope outwards to the first one for which GetIsDef is false. Suppose
  // the start is "C.m" with the parent "C": if "C.m" is a def and "C" is not, the key is (loc,
  // "C"), so code in a method sees the private names of its class.
  for (;;) {
    // A None parent also lands here, since ExpectStrOrNone lets None through. Running out of
    // scopes gives the invalid key, not None, because None would offer private names everywhere.
    if (!PyUnicode_Check(scope_name.get()) || PyUnicode_GET_LENGTH(scope_name.get()) == 0)
      return Py_NewRef(kInvalidVisibleKey);
    Ref is_def = Ref::steal(
        PyObject_CallMethod(self->_fEngine, "GetIsDef", "OOO", loc.get(), scope_name.get(), zelvo::Obj(ctx)));
    if (!is_def) return nullptr;
    int t = PyObject_IsTrue(is_def.get());
    if (t < 0) return nullptr;
    if (!t) return PyTuple_Pack(2, loc.get(), scope_name.get());
    // Each new parent must be strictly shorter than the name before it, which bounds the number of
    // rounds by the length of the first name.
    Ref parent = Ref::steal(ExpectStrOrNone(si::gSymbolinfo.ParentScopeName(scope_name.get(), 0, nullptr)));
    if (!parent) return nullptr;
    // A parent that is no shorter ends the search as the empty name does.
    if (PyUnicode_Check(parent.get()) &&
        PyUnicode_GET_LENGTH(parent.get()) >= PyUnicode_GET_LENGTH(scope_name.get()))
      return Py_NewRef(kInvalidVisibleKey);
    scope_name = std::move(parent);
  }
}

// Whether the scope information offers private names under `key`: 1, 0 or -1.
int IncludePrivate(sc::CScopeInfo* info, sc::CScopeInfoKey* info_key, PyObject* key) {
  if (key == Py_None) return 1;
  PyObject* key_loc = PyTuple_GET_ITEM(key, 0);
  PyObject* key_scope = PyTuple_GET_ITEM(key, 1);
  // The location decides first: 0 (different) and -1 (failed) are both returned unchanged, and
  // scopes are compared only within the same location.
  int same = PyObject_RichCompareBool(info->loc, key_loc, Py_EQ);
  if (same <= 0) return same;
  // This also stops the invalid key when the information's location is None: the locations are
  // then equal, but the key's second item is bytes, not str, so the answer is 0.
  if (!PyUnicode_Check(key_scope) || !PyUnicode_Check(info->for_scope)) return 0;
  // The key names a class, while instance information is filed under the class's instance name.
  // The key is therefore converted before the comparison, so that a method's class also opens the
  // private names of its instances.
  int inst = si::gSymbolinfo.IsInstanceScope(info_key->for_scope, 0);
  if (inst < 0) return -1;
  // PyUnicode_Compare returns -1 for "less" as well as for failure, hence the look at the pending
  // exception.
  if (!inst) return PyUnicode_Compare(info->for_scope, key_scope) == 0 ? 1 : (PyErr_Occurred() ? -1 : 0);
  Ref inst_name = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(key_scope, 0));
  if (!inst_name) return -1;
  return PyObject_RichCompareBool(info->for_scope, inst_name.get(), Py_EQ);
}

// Whether the scope information's names count as imported: 1, 0 or -1.
int Imported(sc::CScopeInfo* info, sc::CScopeInfoKey* info_key) {
  if (info->from_import_star) return 1;
  static zelvo::CachedName kDir{"<dir>"};
  PyObject* dir = kDir.Get();
  if (!dir) return -1;
  return PyObject_RichCompareBool(info_key->scanned_scope, dir, Py_EQ);
}

// One scope information's names under its own sub-context.
int WalkInfo(CSuggestForge* self, PyObject* info_iter, PyObject* item, PyObject* key, ic::CInferContext* ctx) {
  if (!PyObject_TypeCheck(item, sc::gScopeinfoClasses.CScopeInfoType))
    return zelvo::CannotConvert(item, sc::gScopeinfoClasses.CScopeInfoType), -1;
  auto* info = reinterpret_cast<sc::CScopeInfo*>(item);
  if (zelvo::Obj(ctx) == Py_None) return zelvo::NoAttribute(Py_None, "SubContext"), -1;
  Ref sub = Ref::steal(ctx->vtab->SubContext(ctx, 0, 0));
  if (!sub) return -1;
  if (!CheckContext(sub.get())) return -1;
  auto* sub_ctx = reinterpret_cast<ic::CInferContext*>(sub.get());
  // The body is a lambda so that each early return still reaches the EndContext call after it.
  int ok = [&]() -> int {
    PyObject* k = info->key;
    if (!zelvo::ReadableAs(k, sc::gScopeinfoClasses.CScopeInfoKeyType, "for_loc")) return -1;
    // The information's key is held because the calls below may run code that replaces it while
    // `info_key` is still being read.
    Ref keep_key = Ref::borrow(k);
    auto* info_key = reinterpret_cast<sc::CScopeInfoKey*>(k);
    Ref empty = Ref::steal(PyUnicode_FromStringAndSize("", 0));
    if (!empty) return -1;
    Ref whole = Ref::steal(
        zelvo::Obj(si::gSymbolinfo.FullyScopedName(info_key->for_loc, info_key->for_scope, empty.get(), 0)));
    if (!whole) return -1;
    Ref set = Ref::steal(sub_ctx->vtab->SetWholeExpr(sub_ctx, whole.get(), 0, 0));
    if (!set) return -1;
    int include_private = IncludePrivate(info, info_key, key);
    if (include_private < 0) return -1;
    int imported = Imported(info, info_key);
    if (imported < 0) return -1;
    if (info_iter != Py_None && !PyObject_TypeCheck(info_iter, sw::gScopewalkClasses.CScopeInfoIterType))
      return zelvo::CannotConvert(info_iter, sw::gScopewalkClasses.CScopeInfoIterType), -1;
    auto* it = reinterpret_cast<sw::CScopeInfoIter*>(info_iter);
    Ref imported_obj = Ref::borrow(imported ? Py_True : Py_False);
    Ref r = Ref::steal(CSuggestForge__AddNamesFromInfoBytesDict(self, it, info, 0, include_private,
                                                                imported_obj.get(), sub.get()));
    if (!r) return -1;
    // The instance flag is read only after the first pass over the plain names. A leaf that is an
    // instance gets a second pass with inst_names set to 1, and imported information is left out
    // of it, which is why that call passes a fixed Py_False.
    Ref leaf_inst = Ref::steal(PyObject_GetAttrString(info_iter, "fLeafIsInstance"));
    if (!leaf_inst) return -1;
    int t = PyObject_IsTrue(leaf_inst.get());
    if (t < 0) return -1;
    if (t && !imported) {
      r = Ref::steal(
          CSuggestForge__AddNamesFromInfoBytesDict(self, it, info, 1, include_private, Py_False, sub.get()));
      if (!r) return -1;
    }
    return 0;
  }();
  // The sub-context ends with its scope information: left open, it would
  // stay counted by its root for the root's life.
  if (!EndContext(sub.get())) return -1;
  // Reached only when no exception is pending. A failure in the body leaves its exception set, so
  // EndContext reports false and -1 has already been returned.
  return ok;
}

}  // namespace

// The location is read before ScopeFor runs because that call may replace it. None as the result
// means there is nothing to walk, while null means an error.
PyObject* CSuggestForge__GetScopeIter(CSuggestForge* self, PyObject* single_r, PyObject* ctx) {
  Ref loc = Ref::steal(PyObject_GetAttrString(single_r, "loc"));
  if (!loc) return nullptr;
  Ref scope = Ref::steal(ScopeFor(self, single_r, &loc));
  if (!scope) return nullptr;
  if (scope.get() == Py_None) Py_RETURN_NONE;
  if (self->_fEngine == Py_None) return zelvo::NoAttribute(Py_None, "_fEngine");
  Ref method = Ref::steal(PyObject_GetAttrString(self->_fEngine, "ScopeInfoIter"));
  if (!method) return nullptr;
  Ref args = Ref::steal(PyTuple_Pack(3, loc.get(), scope.get(), self->_fForAttrib ? Py_True : Py_False));
  Ref kwargs = Ref::steal(Py_BuildValue("{s:O,s:O,s:O}", "include_builtins",
                                        self->_fIncludeBuiltins ? Py_True : Py_False, "leaf_only",
                                        self->_fLeafOnly ? Py_True : Py_False, "ctx", ctx));
  if (!args || !kwargs) return nullptr;
  return PyObject_Call(method.get(), args.get(), kwargs.get());
}

PyObject* CSuggestForge__AddToCompletionNames(CSuggestForge* self, PyObject* info_iter, ic::CInferContext* ctx) {
  if (!CheckContext(zelvo::Obj(ctx))) return nullptr;
  Ref keep_iter = Ref::borrow(info_iter);
  // The key depends on the builder and not on the single item, so it is worked out once and shared
  // by all the scope information of this walk.
  Ref key = Ref::steal(VisibilityKey(self, ctx));
  if (!key) return nullptr;
  Ref steps = Ref::steal(PyObject_GetIter(info_iter));
  if (!steps) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(steps.get()))) {
    if (item.get() == Py_None) continue;
    if (WalkInfo(self, info_iter, item.get(), key.get(), ctx) < 0) return nullptr;
  }
  // PyIter_Next returns null both at the end and on failure, so the loop's exit alone does not
  // show that the walk was complete.
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::suggestforge
