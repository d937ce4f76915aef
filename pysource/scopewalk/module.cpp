// The body of pysource.scopewalk (its set-up is generated from
// scopewalk.decl: the end marker and the five factories published, the three
// iterator classes made, what it binds bound, every native object None until
// here): the shared primitives' forms, the imports, the markers, pools and
// filters.
#include "scopewalk_impl.h"

#include "bodyimports.h"
#include "scopewalk_forms.h"

namespace pysource::scopewalk {

namespace {

// Objects of CScopeInfoIter come only from ScopeInfoIter(), which allocates
// them without a constructor.
PyObject* RefuseScopeInfoIter(PyTypeObject*, PyObject*, PyObject* kwds) {
  if (kwds && PyDict_GET_SIZE(kwds) > 0) {
    PyErr_SetString(PyExc_TypeError, "CScopeInfoIter() takes no keyword arguments");
    return nullptr;
  }
  PyErr_SetString(PyExc_NotImplementedError, "Use _ScopeInfoIter() function");
  return nullptr;
}

}  // namespace

int ScopewalkCreateStep(PyObject*) {
  PyTypeObject* t = ScopeInfoIterType();
  if (!t) return -1;
  t->tp_new = RefuseScopeInfoIter;
  PyType_Modified(t);
  return 0;
}

int ScopewalkBody(PyObject* module) {
  using zelvo::NewMarker;
  using zelvo::SetOwned;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  if (InstallScopewalkPrimitiveForms(module) < 0 || ImportScopewalkModules(module) < 0) return -1;
  // The markers and the first pool; the filters the class-mismatch scan and
  // the star-import walk read; the other pools.
  if (SetOwned(_gUnusedInfoBytesIterList, PyList_New(0)) < 0 || SetOwned(kExhaustedIterValue, NewMarker()) < 0 ||
      SetOwned(_kNotStartedIterValue, NewMarker()) < 0 ||
      SetOwned(_kClassAndFunctionKindFilter, si::NewKindFilter({v.kClassPrefix, v.kFunctionPrefix})) < 0 ||
      zelvo::AddModuleObject(module, "_kClassAndFunctionKindFilter", _kClassAndFunctionKindFilter) < 0 ||
      SetOwned(_gUnusedSingleResolvedIterList, PyList_New(0)) < 0 ||
      SetOwned(_kFromImportOnly, si::NewKindFilter({v.kFromImportPrefix})) < 0 ||
      SetOwned(_gUnusedScopeInfoIterList, PyList_New(0)) < 0)
    return -1;
  // The scope name of a package's implicit names, read once.
  Ref si_mod = Ref::steal(PyObject_GetAttrString(module, "symbolinfo"));
  if (SetOwned(gPackageDirScope, si_mod ? PyObject_GetAttrString(si_mod.get(), "kPackageDirScope") : nullptr) < 0)
    return -1;
  return AddScopewalkFunctions(module);
}

}  // namespace pysource::scopewalk
