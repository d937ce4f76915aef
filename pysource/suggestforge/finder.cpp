// The single-scope name finder: its construction, the walk over one scope's
// names and over each name's entries, and its reads of the names by kind.
#include "suggestforge_impl.h"

#include <cstring>

#include "scopewalk.h"
#include "namespaces.h"

namespace pysource::suggestforge {

using zelvo::Ref;

namespace {

int SetNew(PyObject** field, PyObject* made) {
  if (!made) return -1;
  Py_SETREF(*field, made);
  return 0;
}

// GetNamesForKinds(kind, *kinds): the union of the names of every given
// kind, or None when none has names; a single kind with names gives the
// finder's own set, and the stored sets are never changed.
PyObject* GetNamesForKinds(PyObject* self, PyObject* const* args, Py_ssize_t nargs) {
  if (!PyObject_TypeCheck(self, gSuggestforgeClasses.CSingleScopeNameFinderType)) {
    zelvo::CannotConvert(self, gSuggestforgeClasses.CSingleScopeNameFinderType);
    return nullptr;
  }
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "GetNamesForKinds",
                 "at least", static_cast<Py_ssize_t>(1), "", nargs);
    return nullptr;
  }
  auto* finder = reinterpret_cast<CSingleScopeNameFinder*>(self);
  Ref all = Ref::steal(CSingleScopeNameFinder_GetNamesForKind(finder, args[0]));
  if (!all) return nullptr;
  bool copied = false;
  for (Py_ssize_t i = 1; i < nargs; ++i) {
    Ref other = Ref::steal(CSingleScopeNameFinder_GetNamesForKind(finder, args[i]));
    if (!other) return nullptr;
    if (other.get() == Py_None) continue;
    if (all.get() == Py_None) {
      all = std::move(other);
    } else {
      // The first union makes a new set; later ones add to that copy.
      PyObject* merged = copied ? PyNumber_InPlaceOr(all.get(), other.get()) : PyNumber_Or(all.get(), other.get());
      if (!merged) return nullptr;
      all = Ref::steal(merged);
      copied = true;
    }
  }
  return all.release();
}


// "Expected <tname>, got <type>" unless `o` is of that type or None.
bool ExpectedOrNone(PyObject* o, bool ok, const char* tname) {
  if (ok || o == Py_None) return true;
  zelvo::Expected(tname, o);
  return false;
}

// name.add(item) on one of the result sets, which a finder not yet
// constructed holds as None.
int AddTo(PyObject* set, PyObject* item) {
  if (PySet_Check(set)) return PySet_Add(set, item);
  if (set == Py_None) return zelvo::NoAttribute(set, "add"), -1;
  zelvo::Expected("set", set);
  return -1;
}

// `name` (a str or bytes key of the dict) contains the character `c`; -1
// with the interpreter's error for anything else.
int NameHas(PyObject* name, char c) {
  if (PyUnicode_Check(name)) {
    Py_ssize_t at = PyUnicode_FindChar(name, static_cast<Py_UCS4>(c), 0, PyUnicode_GET_LENGTH(name), 1);
    return at == -2 ? -1 : at >= 0;
  }
  if (PyBytes_Check(name)) return memchr(PyBytes_AS_STRING(name), c, PyBytes_GET_SIZE(name)) != nullptr;
  Ref text = Ref::steal(PyUnicode_FromOrdinal(static_cast<unsigned char>(c)));
  return text ? PySequence_Contains(name, text.get()) : -1;
}

bool NameIs(PyObject* name, const char* text) {
  if (PyUnicode_Check(name)) return PyUnicode_CompareWithASCIIString(name, text) == 0;
  if (PyBytes_Check(name)) return strcmp(PyBytes_AS_STRING(name), text) == 0 &&
                                  static_cast<size_t>(PyBytes_GET_SIZE(name)) == strlen(text);
  return false;
}

// Hands an iterator back with an exception under way left as it was (the
// first failure wins).
void DoneKeeping(sw::CInfoBytesIter* it) {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyObject* r = it->vtab->Done(it);
  Py_XDECREF(r);
  if (type) PyErr_Restore(type, value, tb);
}

PyMethodDef kNamesForKindsDef = {"GetNamesForKinds", reinterpret_cast<PyCFunction>(GetNamesForKinds), METH_FASTCALL,
                                 "GetNamesForKinds($self, kind, /, *kinds)\n--\n\n"
                                 "Returns set of names for all kinds or None if there aren't any names"};

}  // namespace

int CSingleScopeNameFinder_Init(CSingleScopeNameFinder* self, PyObject* engine) {
  if (SetNew(&self->fNamesUsed, PySet_New(nullptr)) < 0 || SetNew(&self->fDefinedNames, PySet_New(nullptr)) < 0 ||
      SetNew(&self->fFromFutureNames, PySet_New(nullptr)) < 0)
    return -1;
  if (SetChecked(&self->_fEngine, engine, ::pysource::inferenceengine::gInferenceengineClasses.CInferenceEngineType) <
      0)
    return -1;
  self->_fIncludeDotted = 1;
  self->_fIncludeSubscripted = 1;
  self->_fIncludePrivate = 1;
  if (SetNew(&self->_fNamesToSkip, PySet_New(nullptr)) < 0) return -1;
  PyObject* by_kind = PyList_New(kNamesForKindCount);
  if (!by_kind) return -1;
  for (Py_ssize_t i = 0; i < kNamesForKindCount; ++i) PyList_SET_ITEM(by_kind, i, Py_NewRef(Py_None));
  Py_SETREF(self->_fNamesForKind, by_kind);
  return SetDefinedSupport(&self->_fIsDefinedSupport, engine);
}

// list[kind] for 0 <= kind < len(list), else None, with the interpreter's
// comparison and index errors for what is no integer. A negative kind is no
// kind code: it gives None rather than an entry counted from the end.
PyObject* CSingleScopeNameFinder_GetNamesForKind(CSingleScopeNameFinder* self, PyObject* kind) {
  Ref list = Ref::borrow(self->_fNamesForKind);
  Py_ssize_t n = PyObject_Length(list.get());
  if (n < 0) return nullptr;
  Ref length = Ref::steal(PyLong_FromSsize_t(n));
  if (!length) return nullptr;
  int below = PyObject_RichCompareBool(kind, length.get(), Py_LT);
  if (below < 0) return nullptr;
  if (!below) Py_RETURN_NONE;
  if (PyIndex_Check(kind)) {
    Ref zero = Ref::steal(PyLong_FromLong(0));
    if (!zero) return nullptr;
    int negative = PyObject_RichCompareBool(kind, zero.get(), Py_LT);
    if (negative < 0) return nullptr;
    if (negative) Py_RETURN_NONE;
  }
  return PyObject_GetItem(list.get(), kind);
}

// Find: the names of the scope's plain or instance dictionary, each walked
// unless a filter of the finder or of the information leaves it out.
PyObject* CSingleScopeNameFinder_Find(CSingleScopeNameFinder* self, sc::CScopeInfo* info, PyObject* inst_names,
                                      ic::CInferContext* ctx) {
  int inst = PyObject_IsTrue(inst_names);
  if (inst < 0) return nullptr;
  PyObject* o = zelvo::Obj(info);
  if (!zelvo::CheckArgType(o, sc::gScopeinfoClasses.CScopeInfoType, "info", false, false)) return nullptr;
  Ref keep_info = Ref::borrow(o);
  Ref names = Ref::borrow(inst ? info->inst_type_equivs : info->fInfoBytesDict);
  if (names.get() == Py_None) Py_RETURN_NONE;
  if (!PyDict_Check(names.get())) return zelvo::Expected("dict", names.get());
  PyObject *for_loc, *for_scope_b;
  if (!sc::KeyParts(info, "key", &for_loc, &for_scope_b)) return nullptr;
  Ref for_scope = Ref::borrow(for_scope_b);
  if (!inst) {
    // Plain names of an instance scope are read under its class.
    for_scope = Ref::steal(PlainNamesScope(for_scope.get()));
    if (!for_scope) return nullptr;
  }
  // A snapshot of the entries: what the calls below run may change the dict.
  Ref items = Ref::steal(PyDict_Items(names.get()));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    Ref name = Ref::borrow(PyTuple_GET_ITEM(pair, 0));
    Ref ibytes = Ref::borrow(PyTuple_GET_ITEM(pair, 1));
    if (!self->_fIncludeDotted) {
      int has = NameHas(name.get(), '.');
      if (has < 0) return nullptr;
      if (has) continue;
    }
    if (!self->_fIncludeSubscripted) {
      int has = NameHas(name.get(), '[');
      if (has < 0) return nullptr;
      if (has) continue;
    }
    if (NameIs(name.get(), "return") || ibytes.get() == Py_None) continue;
    int skip = PySequence_Contains(self->_fNamesToSkip, name.get());
    if (skip < 0) return nullptr;
    if (skip) continue;
    int out = NameLeftOut(info, name.get(), self->_fIncludePrivate);
    if (out < 0) return nullptr;
    if (out) continue;
    Ref r = Ref::steal(self->vtab->_MaybeAddSingleName(self, info, name.get(), ibytes.get(), for_scope.get(), ctx));
    if (!r) return nullptr;
  }
  Py_RETURN_NONE;
}

// _MaybeAddSingleName: every entry of one name, then the verdict whether the
// scope itself defines it.
PyObject* CSingleScopeNameFinder__MaybeAddSingleName(CSingleScopeNameFinder* self, sc::CScopeInfo* info,
                                                     PyObject* name, PyObject* compound_ibytes, PyObject* scope,
                                                     ic::CInferContext* ctx) {
  Ref text = Ref::steal(::pysource::strutils::gStrutils.AsStr(name, 0, nullptr));
  if (!text) return nullptr;
  bp::IsDefinedLoopData d = {};
  PyObject *for_loc_b, *for_scope;
  if (!sc::KeyParts(info, "key", &for_loc_b, &for_scope)) return nullptr;
  Ref keep_info = Ref::borrow(zelvo::Obj(info));
  Ref for_loc = Ref::borrow(for_loc_b);
  auto* support = zelvo::FieldAs<bp::CIsDefinedSupport>(
      self->_fIsDefinedSupport, bp::gBoundprobeClasses.CIsDefinedSupportType, "ProcessCurrentMatch");
  if (!support) return nullptr;
  Ref keep_support = Ref::borrow(zelvo::Obj(support));
  if (!CheckContext(zelvo::Obj(ctx))) return nullptr;
  Ref iter = Ref::steal(zelvo::Obj(sw::gScopewalk.InfoBytesIter(compound_ibytes, for_loc.get(), scope, self->_fEngine,
                                                                zelvo::Obj(ctx), Py_None)));
  if (!iter) return nullptr;
  if (!PyObject_TypeCheck(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType))
    return zelvo::CannotConvert(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType);
  auto* it = reinterpret_cast<sw::CInfoBytesIter*>(iter.get());
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  auto fail = [&]() -> PyObject* {
    DoneKeeping(it);
    return nullptr;
  };
  for (;;) {
    int r = it->vtab->AdvanceToNext(it);
    if (r < 0) return fail();
    if (r == 0) break;
    unsigned char kind = it->vtab->GetCurrentKind(it);
    if (kind == 255 && PyErr_Occurred()) return fail();  // no entry to file: the walk stops here
    const char k = static_cast<char>(kind);
    if (k == *v.kFromImportKind) {
      Ref entry = Ref::steal(it->vtab->GetCurrentInfoBytes(it));
      if (!entry) return fail();
      int future = self->vtab->_IsFromFutureImportName(self, entry.get());
      if (future < 0) return fail();
      if (future && (AddTo(self->fNamesUsed, text.get()) < 0 || AddTo(self->fFromFutureNames, text.get()) < 0))
        return fail();
    }
    if (k == *v.kGetKind) {
      if (AddTo(self->fNamesUsed, text.get()) < 0) return fail();
    } else {
      Ref loc = Ref::steal(support->vtab->ProcessCurrentMatch(support, iter.get(), for_loc.get(), &d));
      if (!loc) return fail();
    }
    if (k != *v.kSetKind && k != *v.kSetTypeHintKind && k != *v.kGetKind) {
      PyObject* by_kind = self->_fNamesForKind;
      if (!PyList_Check(by_kind) || PyList_GET_SIZE(by_kind) <= kind) {
        PyErr_Format(PyExc_IndexError, "list index out of range");
        return fail();
      }
      PyObject* names = PyList_GET_ITEM(by_kind, kind);
      Ref made;
      if (names == Py_None) {
        made = Ref::steal(PySet_New(nullptr));
        if (!made) return fail();
        Py_INCREF(made.get());
        PyList_SetItem(by_kind, kind, made.get());
        names = made.get();
      }
      Ref keep = Ref::borrow(names);
      if (AddTo(names, text.get()) < 0) return fail();
    }
  }
  PyObject* done = it->vtab->Done(it);
  if (!done) return nullptr;
  Py_DECREF(done);
  if (!ExpectedOrNone(name, PyUnicode_Check(name), "str") ||
      !ExpectedOrNone(compound_ibytes, PyBytes_Check(compound_ibytes), "bytes"))
    return nullptr;
  Ref verdict = Ref::steal(
      support->vtab->_IsDefinedFromCompleteLoopData(support, name, compound_ibytes, info, Py_None, &d, ctx));
  if (!verdict) return nullptr;
  if (verdict.get() == for_loc.get() && AddTo(self->fDefinedNames, text.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

// Whether a from-import entry's info bytes import from __future__: the
// from-import prefix, then "__future__ " after the prefix. None is no such
// entry.
int CSingleScopeNameFinder__IsFromFutureImportName(CSingleScopeNameFinder*, PyObject* ibytes) {
  if (ibytes == Py_None) return 0;
  if (!PyBytes_Check(ibytes)) {
    zelvo::Expected("bytes", ibytes);
    return -2;
  }
  PyObject* prefix = *::pysource::symbolinfo::gSymbolinfo.kFromImportPrefix;
  if (!prefix || !PyBytes_Check(prefix)) {
    PyErr_SetString(PyExc_TypeError, "the from-import prefix is no bytes");
    return -2;
  }
  static constexpr char kFuture[] = "__future__ ";
  const Py_ssize_t future_len = sizeof(kFuture) - 1;
  const char* data = PyBytes_AS_STRING(ibytes);
  const Py_ssize_t n = PyBytes_GET_SIZE(ibytes), plen = PyBytes_GET_SIZE(prefix);
  const Py_ssize_t at = *::pysource::symbolinfo::gSymbolinfo.kPrefixLen;
  if (n < plen || memcmp(data, PyBytes_AS_STRING(prefix), plen) != 0) return 0;
  if (at < 0 || at > n || n - at < future_len) return 0;
  return memcmp(data + at, kFuture, future_len) == 0;
}

int AddNamesForKindsMethod(PyTypeObject* type) {
  Ref descr = Ref::steal(PyDescr_NewMethod(type, &kNamesForKindsDef));
  if (!descr || PyDict_SetItemString(type->tp_dict, "GetNamesForKinds", descr.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

}  // namespace pysource::suggestforge
