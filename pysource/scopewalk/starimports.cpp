// What a scope pulls in without defining it: the modules of its star imports
// (each followed at once by what its own star imports pull in, depth first,
// restricted by the `__all__` values found along the way) and a package's
// implicit names. The pairs-seen set keeps every module and every package
// from being added twice in one walk, which also ends import cycles.
#include "scopewalk_impl.h"

#include <cstring>

namespace pysource::scopewalk {

namespace {

using SII = CScopeInfoIter;

// A chain of star imports deeper than this is not followed further: every
// step is a module of its own (the pairs-seen set refuses repeats), so only
// a generated tree reaches it, and the native stack stays bounded.
constexpr Py_ssize_t kMaxStarImportDepth = 64;

PyObject* Obj(const void* p) { return zelvo::Obj(p); }

// The info bytes a scope records under "*", or None.
PyObject* StarInfoBytes(sc::CScopeInfo* info) {
  static zelvo::CachedName kStar{"*"};
  PyObject* name = kStar.Get();
  return name ? info->vtab->GetInfoBytes(info, name, Py_None, 0, 0) : nullptr;
}

// Whether the importing file is a module of the standard library.
int IsStdlibFile(lc::CLocationCache* cache, PyObject* loc) {
  Ref name = Ref::steal(cache->vtab->GetImportNameForLoc(cache, loc, 0));
  if (!name) return -1;
  if (!PyUnicode_Check(name.get())) return 0;
  return cache->vtab->IsStdlibModule(cache, name.get(), 0);
}

int MarkMissingImportStar(PyObject* ctx) {
  if (ctx == Py_None) return 0;
  Ref keep = Ref::borrow(ctx);
  Ref reason = Ref::steal(PyObject_GetAttrString(Obj(ic::gInferencectxClasses.CInferContextType), "kMissingImportStar"));
  if (!reason) return -1;
  auto* c = reinterpret_cast<ic::CInferContext*>(ctx);
  return Call(c->vtab->MarkAsIncomplete(c, reason.get(), 0));
}

// One from-import entry: the module it names, imported seen from `info`.
int AddOneStarImport(SII* self, sc::CScopeInfo* info, PyObject* ibytes) {
  const Py_ssize_t prefix_len = *si::gSymbolinfo.kPrefixLen;
  PyObject* prefix = *si::gSymbolinfo.kFromImportPrefix;
  if (!PyBytes_Check(ibytes)) return 0;
  const char* p = PyBytes_AS_STRING(ibytes);
  Py_ssize_t n = PyBytes_GET_SIZE(ibytes);
  if (zelvo::AssertionsEnabled() && PyBytes_Check(prefix) &&
      (n < PyBytes_GET_SIZE(prefix) || memcmp(p, PyBytes_AS_STRING(prefix), PyBytes_GET_SIZE(prefix)) != 0)) {
    PyErr_SetNone(PyExc_AssertionError);
    return -1;
  }
  Py_ssize_t space = su::BytesFindByte(ibytes, ' ', 0);
  if (space < 0 && PyErr_Occurred()) return -1;
  if (space < prefix_len) return 0;  // no space (or none after the prefix): not read
  Ref raw = Ref::steal(PyBytes_FromStringAndSize(p + prefix_len, space - prefix_len));
  Ref name = Ref::steal(raw ? su::gStrutils.AsStr(raw.get(), 0, nullptr) : nullptr);
  if (!name) return -1;
  if (self->_fEngine == Py_None) {
    zelvo::NoAttribute(Py_None, "GetLocForNameInImportNamespace");
    return -1;
  }
  Ref engine = Ref::borrow(self->_fEngine);
  Ref ctx = Ref::borrow(self->_fCtx);
  Ref importer = Ref::borrow(info->loc);
  auto* e = reinterpret_cast<ie::CInferenceEngine*>(engine.get());
  Ref loc = Ref::steal(e->vtab->GetLocForNameInImportNamespace(e, name.get(), importer.get(),
                                                               reinterpret_cast<ic::CInferContext*>(ctx.get()), 0));
  if (!loc) return -1;
  if (loc.get() == Py_None) {
    if (PyUnicode_CompareWithASCIIString(name.get(), "nt") == 0 ||
        PyUnicode_CompareWithASCIIString(name.get(), "posix") == 0) {
      lc::CLocationCache* cache = LocCacheOf(engine.get());
      if (!cache) return -1;
      Ref keep = Ref::borrow(Obj(cache));
      int stdlib = IsStdlibFile(cache, importer.get());
      if (stdlib < 0) return -1;
      if (stdlib) return 0;
    }
    if (MarkMissingImportStar(ctx.get()) < 0) return -1;
    PyObject* pending = PendingList(self);
    return pending ? PyList_Append(pending, Py_None) : -1;
  }
  PyObject* seen = PairsSeen(self);
  Ref pair = Ref::steal(seen ? PyTuple_Pack(2, loc.get(), *si::gSymbolinfo.kWildcardScope) : nullptr);
  if (!pair) return -1;
  int present = PySet_Contains(seen, pair.get());
  if (present) return present < 0 ? -1 : 0;
  if (PySet_Add(seen, pair.get()) < 0) return -1;
  Ref imported = Ref::steal(self->vtab->_GetScopeInfoForImportStar(self, loc.get(), info));
  if (!imported) return -1;
  if (imported.get() != Py_None && !IsInfo(imported.get())) {
    zelvo::CannotConvert(imported.get(), sc::gScopeinfoClasses.CScopeInfoType);
    return -1;
  }
  PyObject* pending = PendingList(self);
  if (!pending || PyList_Append(pending, imported.get()) < 0) return -1;
  auto* imported_info = IsInfo(imported.get()) ? reinterpret_cast<sc::CScopeInfo*>(imported.get()) : nullptr;
  if (!self->_fSkipImportStar && imported_info) {
    Ref star = Ref::steal(StarInfoBytes(imported_info));
    if (!star) return -1;
    if (star.get() != Py_None && Call(self->vtab->_AddImportStarInfoToExtraList(self, imported_info)) < 0) return -1;
  }
  return Call(self->vtab->_AddImplicitPackageInfoToExtraList(self, loc.get(), imported_info));
}

}  // namespace

PyObject* CScopeInfoIter__AddImportStarInfoToExtraList(SII* self, sc::CScopeInfo* info) {
  if (!info || Obj(info) == Py_None) return zelvo::NoAttribute(Py_None, "GetInfoBytes");
  Ref keep_info = Ref::borrow(Obj(info));
  Ref star = Ref::steal(StarInfoBytes(info));
  if (!star) return nullptr;
  if (star.get() == Py_None) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Py_RETURN_NONE;
  }
  if (!PendingList(self)) return nullptr;
  if (self->_fStarDepth >= kMaxStarImportDepth) Py_RETURN_NONE;
  CInfoBytesIter* it = NewInfoBytesIter(star.get(), info->loc, *si::gSymbolinfo.kModuleScopeName, self->_fEngine,
                                        self->_fCtx, _kFromImportOnly);
  if (!it) return nullptr;
  Ref it_ref = Ref::steal(Obj(it));
  ++self->_fStarDepth;
  int failed = 0;
  for (;;) {
    int more = it->vtab->AdvanceToNext(it);
    if (more <= 0) {
      failed = more < 0;
      break;
    }
    Ref ibytes = Ref::steal(it->vtab->GetCurrentInfoBytes(it));
    if (!ibytes || AddOneStarImport(self, info, ibytes.get()) < 0) {
      failed = 1;
      break;
    }
  }
  --self->_fStarDepth;
  // The scan iterator goes back on every path; an error of the walk stays the error.
  if (HandBackAfter(it, failed) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CScopeInfoIter__GetScopeInfoForImportStar(SII* self, PyObject* imp_loc, sc::CScopeInfo* info) {
  if (self->_fEngine == Py_None) return zelvo::NoAttribute(Py_None, "GetScopeInfo");
  Ref engine = Ref::borrow(self->_fEngine);
  Ref ctx = Ref::borrow(self->_fCtx);
  auto* e = reinterpret_cast<ie::CInferenceEngine*>(engine.get());
  Ref module_info = Ref::steal(e->vtab->GetScopeInfo(e, imp_loc, *si::gSymbolinfo.kModuleScopeName,
                                                     reinterpret_cast<ic::CInferContext*>(ctx.get()), 0));
  if (!module_info) return nullptr;
  if (module_info.get() == Py_None) Py_RETURN_NONE;
  if (!IsInfo(module_info.get())) return zelvo::CannotConvert(module_info.get(), sc::gScopeinfoClasses.CScopeInfoType);
  // The values of the module's __all__, from a value finder that is
  // destroyed on every path.
  Ref all_name = Ref::steal(PyUnicode_FromString("__all__"));
  Ref fsn = Ref::steal(all_name ? Obj(si::gSymbolinfo.FullyScopedName(imp_loc, *si::gSymbolinfo.kModuleScopeName,
                                                                       all_name.get(), 0))
                                : nullptr);
  if (!fsn) return nullptr;
  static zelvo::CachedName kModule{"pysource.scopewalk"}, kLiteralvalues{"literalvalues"};
  Ref lv = Ref::steal(zelvo::ModuleGlobal(kModule, kLiteralvalues));
  Ref finder = Ref::steal(lv ? PyObject_CallMethod(lv.get(), "CreateValueFinder", "O", engine.get()) : nullptr);
  if (!finder) return nullptr;
  Ref values = Ref::steal(PyObject_CallMethod(finder.get(), "FindValues", "OO", fsn.get(), ctx.get()));
  {
    PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
    PyErr_Fetch(&type, &value, &tb);
    Ref destroyed = Ref::steal(PyObject_CallMethod(finder.get(), "destroy", nullptr));
    if (type) {
      PyErr_Clear();
      PyErr_Restore(type, value, tb);
      return nullptr;
    }
    if (!destroyed) return nullptr;
  }
  if (!values) return nullptr;
  // The importing scope's own restriction, narrowed by the first value when
  // it is a sequence of strings.
  Ref restriction = Ref::none();
  if (info && Obj(info) != Py_None && info->import_all_set != Py_None) {
    restriction = Ref::steal(PySet_New(info->import_all_set));
    if (!restriction) return nullptr;
  }
  if (PyTuple_Check(values.get()) && PyTuple_GET_SIZE(values.get()) > 0) {
    PyObject* first = PyTuple_GET_ITEM(values.get(), 0);
    int strings = su::gStrutils.IsSequenceOfStrings(first, 0);
    if (strings < 0 && PyErr_Occurred()) return nullptr;
    if (strings > 0) {
      Ref names = Ref::steal(PySet_New(first));
      if (!names) return nullptr;
      if (restriction.get() == Py_None) {
        restriction = std::move(names);
      } else {
        Ref both = Ref::steal(PyNumber_And(restriction.get(), names.get()));
        if (!both) return nullptr;
        restriction = std::move(both);
      }
    }
  }
  auto* m = reinterpret_cast<sc::CScopeInfo*>(module_info.get());
  return m->vtab->Copy(m, 0, 1, 1, restriction.get(), 0);
}

PyObject* CScopeInfoIter__AddImplicitPackageInfoToExtraList(SII* self, PyObject* init_loc, sc::CScopeInfo* init_info) {
  // A star import brings in a package's submodule only where the `__all__`
  // it is restricted by names it, as the import system does; without one it
  // brings the module's own names and no submodule.
  const bool star = init_info && Obj(init_info) != Py_None && init_info->from_import_star;
  if (star && init_info->import_all_set == Py_None) Py_RETURN_NONE;
  lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
  if (!cache) return nullptr;
  Ref keep = Ref::borrow(Obj(cache));
  Ref pairs = Ref::steal(cache->vtab->GetImplicitImportPairs(cache, init_loc ? init_loc : Py_None, 0));
  if (!pairs) return nullptr;
  int any = PyObject_IsTrue(pairs.get());
  if (any <= 0) return any < 0 ? nullptr : Py_NewRef(Py_None);
  PyObject* seen = PairsSeen(self);
  Ref pair = Ref::steal(seen ? PyTuple_Pack(2, init_loc ? init_loc : Py_None, gPackageDirScope) : nullptr);
  if (!pair) return nullptr;
  int present = PySet_Contains(seen, pair.get());
  if (present) return present < 0 ? nullptr : Py_NewRef(Py_None);
  if (PySet_Add(seen, pair.get()) < 0) return nullptr;
  Ref package_info = Ref::steal(cache->vtab->GetImplicitPackageInfo(cache, init_loc ? init_loc : Py_None, 0));
  if (!package_info) return nullptr;
  if (package_info.get() == Py_None) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetObject(PyExc_AssertionError, init_loc ? init_loc : Py_None);
      return nullptr;
    }
    Py_RETURN_NONE;
  }
  if (!IsInfo(package_info.get())) return zelvo::CannotConvert(package_info.get(), sc::gScopeinfoClasses.CScopeInfoType);
  if (star) {
    auto* names = reinterpret_cast<sc::CScopeInfo*>(package_info.get());
    Ref all = Ref::borrow(init_info->import_all_set);
    package_info = Ref::steal(names->vtab->Copy(names, 0, 1, 1, all.get(), 0));
    if (!package_info) return nullptr;
  }
  PyObject* pending = PendingList(self);
  if (!pending || PyList_Append(pending, package_info.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::scopewalk
