// CTypeLedger, the base of every details record: the scope it describes with
// and without subscripts, its primary single, its parent details, one
// per-file type-variable record per file of the scope, and the questions
// asked of those records for a given file.
#include "recordsupport.h"

namespace pysource::typeledger {

// --- what the record units share ------------------------------------------------------------

int UnpackExactly(PyObject* seq, Py_ssize_t n, Ref* out, bool short_text) {
  Ref it = Ref::steal(PyObject_GetIter(seq));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      if (short_text)
        PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(seq)->tp_name);
      else
        PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(seq)->tp_name);
    }
    return -1;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    out[i] = Ref::steal(PyIter_Next(it.get()));
    if (!out[i]) {
      if (PyErr_Occurred()) return -1;
      if (short_text)
        PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", i, i == 1 ? "" : "s");
      else
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected %zd, got %zd)", n, i);
      return -1;
    }
  }
  Ref extra = Ref::steal(PyIter_Next(it.get()));
  if (extra) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", n);
    return -1;
  }
  return PyErr_Occurred() ? -1 : 0;
}

namespace {
zelvo::CachedName kSymbolinfoModule{"pysource.symbolinfo"};
zelvo::CachedName kJoinScopeNames{"JoinScopeNames"};
zelvo::CachedName kAppendScopeSubscripts{"AppendScopeSubscripts"};
}  // namespace

PyObject* JoinScopeNames(PyObject* components) {
  Ref fn = Ref::steal(zelvo::ModuleGlobal(kSymbolinfoModule, kJoinScopeNames));
  if (!fn) return nullptr;
  Ref args = Ref::steal(PySequence_Tuple(components));
  if (!args) return nullptr;
  return StrOrNone(Ref::steal(PyObject_Call(fn.get(), args.get(), nullptr))).release();
}

PyObject* AppendScopeSubscripts(PyObject* name, PyObject* subscripts) {
  Ref fn = Ref::steal(zelvo::ModuleGlobal(kSymbolinfoModule, kAppendScopeSubscripts));
  if (!fn) return nullptr;
  return StrOrNone(Ref::steal(PyObject_CallFunctionObjArgs(fn.get(), name, subscripts, nullptr))).release();
}

Ref LeafSubscriptsOfName(PyObject* name) {
  Ref parts = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(name, 0));
  if (!parts) return Ref();
  Ref index = Ref::steal(PyLong_FromLong(2));
  if (!index) return Ref();
  return StrOrNone(Ref::steal(PyObject_GetItem(parts.get(), index.get())));
}

Ref RecordLocCache(CTypeLedger* self, const char* op) {
  Ref store = Ref::borrow(self->_fDetailsStore);
  if (!zelvo::ReadableAs(store.get(), gTypeledgerClasses._CDetailsStoreImplType, "_fLocCache")) return Ref();
  Ref cache = Ref::borrow(reinterpret_cast<_CDetailsStoreImpl*>(store.get())->_fLocCache);
  if (!zelvo::ReadableAs(cache.get(), lc::gLocationcacheClasses.CLocationCacheType, op)) return Ref();
  return cache;
}

Ref RecordEngine(CTypeLedger* self, const char* store_op, const char* engine_op) {
  Ref store = Ref::borrow(self->_fDetailsStore);
  if (!zelvo::ReadableAs(store.get(), gTypeledgerClasses._CDetailsStoreImplType, store_op)) return Ref();
  Ref engine = Ref::borrow(reinterpret_cast<_CDetailsStoreImpl*>(store.get())->_fEngine);
  if (!zelvo::ReadableAs(engine.get(), ie::gInferenceengineClasses.CInferenceEngineType, engine_op)) return Ref();
  return engine;
}

Ref PrimaryLoc(CTypeLedger* self) {
  Ref single = Ref::borrow(self->fPrimarySingle);
  if (!zelvo::ReadableAs(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType, "loc")) return Ref();
  return Ref::borrow(reinterpret_cast<si::CSingleResolvedInfo*>(single.get())->loc);
}

int IsPrimaryLocOf(CTypeLedger* self, PyObject* loc) {
  Ref cache = RecordLocCache(self, "ArePrimaryLocsEquivalent");
  if (!cache) return -1;
  Ref primary = PrimaryLoc(self);
  if (!primary) return -1;
  int r = AsLocCache(cache)->vtab->ArePrimaryLocsEquivalent(AsLocCache(cache), loc, primary.get(), 0);
  return r < 0 ? -1 : r != 0;
}

Ref SingleFileDetailsOf(CTypeLedger* self, PyObject* loc) {
  return InstanceOrNone(Ref::steal(self->vtab->_GetSingleFileDetails(self, loc, 0)),
                        gTypeledgerClasses._CSingleFileTypeVarInfoType);
}

// --- the record ---------------------------------------------------------------------------

namespace {

zelvo::CachedName kUnspecialized{"Unspecialized"};
zelvo::CachedName kUnspecializedName{"UnspecializedName"};
zelvo::CachedName kName{"name"};

// The record's dict of per-file records (a new reference).
Ref FileDict(CTypeLedger* self) {
  if (PyDict_Check(self->_fSingleFileDetailsDict)) return Ref::borrow(self->_fSingleFileDetailsDict);
  Expected("dict", self->_fSingleFileDetailsDict);
  return Ref();
}

// The per-file record of `loc` or of the primary single's file, as the
// record holds it (a new reference), or null with the error.
Ref StoredFileDetails(CTypeLedger* self, PyObject* loc) {
  Ref dict = FileDict(self);
  if (!dict) return Ref();
  Ref key = Ref::borrow(loc);
  int has = PyDict_Contains(dict.get(), key.get());
  if (has < 0) return Ref();
  if (!has) {
    key = PrimaryLoc(self);
    if (!key) return Ref();
  }
  PyObject* found = PyDict_GetItemWithError(dict.get(), key.get());
  if (!found) {
    if (!PyErr_Occurred()) {
      Ref args = Ref::steal(PyTuple_Pack(1, key.get()));
      if (args) PyErr_SetObject(PyExc_KeyError, args.get());
    }
    return Ref();
  }
  return Ref::borrow(found);
}

// The per-file record that a question for `loc` goes to, with AttributeError
// naming `op` when that is None.
Ref FileDetailsFor(CTypeLedger* self, PyObject* loc, const char* op) {
  Ref info = SingleFileDetailsOf(self, loc);
  if (info && info.get() == Py_None) {
    zelvo::NoAttribute(info.get(), op);
    return Ref();
  }
  return info;
}

inline _CSingleFileTypeVarInfo* AsInfo(const Ref& r) { return reinterpret_cast<_CSingleFileTypeVarInfo*>(r.get()); }

}  // namespace

int InitRecord(CTypeLedger* self, PyObject* defined_scope, PyObject* primary_single, PyObject* parent_details,
               PyObject* details_store) {
  // Each step stores what it found, so that a failure leaves the later
  // fields as a new object has them.
  Ref scope = InstanceOrNone(Ref::borrow(defined_scope), si::gSymbolinfoClasses.CScopeType);
  if (!scope) return -1;
  zelvo::SetRef(self->fDefinedScope, scope.get());
  Ref bare = InstanceOrNone(Ref::steal(PyObject_CallMethodNoArgs(scope.get(), kUnspecialized.Get())),
                            si::gSymbolinfoClasses.CScopeType);
  if (!bare) return -1;
  zelvo::SetRef(self->fNoSubscriptsDefinedScope, bare.get());
  Ref name = StrOrNone(Ref::steal(PyObject_GetAttr(scope.get(), kName.Get())));
  if (!name) return -1;
  zelvo::SetRef(self->fDefinedScopeName, name.get());
  Ref bare_name = StrOrNone(Ref::steal(PyObject_CallMethodNoArgs(scope.get(), kUnspecializedName.Get())));
  if (!bare_name) return -1;
  zelvo::SetRef(self->fNoSubscriptsDefinedScopeName, bare_name.get());
  Ref subscripts = LeafSubscriptsOfName(self->fDefinedScopeName);
  if (!subscripts) return -1;
  zelvo::SetRef(self->fSubscripts, subscripts.get());
  Ref single = InstanceOrNone(Ref::borrow(primary_single), si::gSymbolinfoClasses.CSingleResolvedInfoType);
  if (!single) return -1;
  zelvo::SetRef(self->fPrimarySingle, single.get());
  Ref parent = InstanceOrNone(Ref::borrow(parent_details), gTypeledgerClasses.CTypeLedgerType);
  if (!parent) return -1;
  zelvo::SetRef(self->fParentDetails, parent.get());
  self->fFinalized = 0;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return -1;
  zelvo::SetRef(self->_fSingleFileDetailsDict, dict.get());
  Ref store = InstanceOrNone(Ref::borrow(details_store), gTypeledgerClasses._CDetailsStoreImplType);
  if (!store) return -1;
  zelvo::SetRef(self->_fDetailsStore, store.get());
  return 0;
}

int CTypeLedger_Init(CTypeLedger* self, si::CScope* defined_scope, si::CSingleResolvedInfo* primary_single,
                     CTypeLedger* parent_details, _CDetailsStoreImpl* details_store) {
  return InitRecord(self, zelvo::Obj(defined_scope), zelvo::Obj(primary_single), zelvo::Obj(parent_details),
                    zelvo::Obj(details_store));
}

PyObject* CTypeLedger__AddSingleFileDetails(CTypeLedger* self, _CSingleFileTypeVarInfo* single_file_details) {
  Ref info = Ref::borrow(zelvo::Obj(single_file_details));
  if (zelvo::AssertionsEnabled() && self->fFinalized) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  if (info.get() == Py_None) return zelvo::NoAttribute(info.get(), "fLoc");
  Ref dict = FileDict(self);
  if (!dict) return nullptr;
  Ref loc = Ref::borrow(AsInfo(info)->fLoc);
  if (zelvo::AssertionsEnabled()) {
    int has = PyDict_Contains(dict.get(), loc.get());
    if (has < 0) return nullptr;
    if (has) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
  }
  if (PyDict_SetItem(dict.get(), loc.get(), info.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CTypeLedger__Finalize(CTypeLedger* self) {
  if (zelvo::AssertionsEnabled() && self->fFinalized) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  self->fFinalized = 1;
  Py_RETURN_NONE;
}

int CTypeLedger__NameMatches(CTypeLedger* self, PyObject* loc, PyObject* cls_name, int no_subscript_match) {
  int same_file = IsPrimaryLocOf(self, loc);
  if (same_file <= 0) return same_file < 0 ? -2 : 0;
  Ref name = Ref::borrow(no_subscript_match ? self->fNoSubscriptsDefinedScopeName : self->fDefinedScopeName);
  int eq = PyObject_RichCompareBool(cls_name, name.get(), Py_EQ);
  return eq < 0 ? -2 : eq;
}

PyObject* CTypeLedger__GetSingleFileDetails(CTypeLedger* self, PyObject* loc) {
  return InstanceOrNone(StoredFileDetails(self, loc), gTypeledgerClasses._CSingleFileTypeVarInfoType).release();
}

PyObject* CTypeLedger_GetTypeVarSubstitionDict(CTypeLedger* self, PyObject* loc, PyObject* subscripts, int leaf_only) {
  Ref info = FileDetailsFor(self, loc, "GetTypeVarSubstitionDict");
  if (!info) return nullptr;
  return _CSingleFileTypeVarInfo_GetTypeVarSubstitionDict(AsInfo(info), subscripts, leaf_only);
}

PyObject* CTypeLedger_GetOrderedTypeVars(CTypeLedger* self, PyObject* loc) {
  Ref info = FileDetailsFor(self, loc, "fOrderedTypeVars");
  if (!info) return nullptr;
  PyObject* ordered = AsInfo(info)->fOrderedTypeVars;
  if (ordered != Py_None && !PyList_CheckExact(ordered)) return Expected("list", ordered);
  return Py_NewRef(ordered);
}

int CTypeLedger_UsesTypeVar(CTypeLedger* self, PyObject* name, PyObject* loc, int leaf_only) {
  Ref info = FileDetailsFor(self, loc, "UsesTypeVar");
  if (!info) return -2;
  return _CSingleFileTypeVarInfo_UsesTypeVar(AsInfo(info), name, leaf_only);
}

PyObject* CTypeLedger_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CTypeLedger*>(o);
  Ref cls_name = Ref::steal(PyType_GetName(Py_TYPE(o)));
  if (!cls_name) return nullptr;
  Ref scope = Ref::borrow(self->fDefinedScope);
  Ref subscripts = Ref::borrow(self->fSubscripts);
  return PyUnicode_FromFormat("%U(%R, subscripts=%S)", cls_name.get(), scope.get(), subscripts.get());
}

}  // namespace pysource::typeledger
