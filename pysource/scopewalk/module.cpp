// Set-up of pysource.scopewalk: publishes the end marker and the five
// factories, creates the three iterator classes, binds what it takes from the
// other modules (as scopewalk.decl declares it), then runs the module body:
// the shared primitives' forms, the imports, the markers, pools and filters.
#include "scopewalk_impl.h"

#include "bodyimports.h"
#include "scopewalk_forms.h"

namespace pysource::scopewalk {

PyObject* kExhaustedIterValue = nullptr;
PyObject* _kNotStartedIterValue = nullptr;
PyObject* _gUnusedInfoBytesIterList = nullptr;
PyObject* _gUnusedSingleResolvedIterList = nullptr;
PyObject* _gUnusedScopeInfoIterList = nullptr;
PyObject* _kClassAndFunctionKindFilter = nullptr;
PyObject* _kFromImportOnly = nullptr;
PyObject* gPackageDirScope = nullptr;

namespace {

// --- publishing -------------------------------------------------------------------------------

int Publish(PyObject* module) {
  // Every native object variable is None until the body gives it its value;
  // importers bind the end marker's address meanwhile.
  for (PyObject** v : {&kExhaustedIterValue, &_kNotStartedIterValue, &_gUnusedInfoBytesIterList,
                       &_gUnusedSingleResolvedIterList, &_gUnusedScopeInfoIterList, &_kClassAndFunctionKindFilter,
                       &_kFromImportOnly, &gPackageDirScope})
    if (!*v) *v = Py_NewRef(Py_None);
  return PublishScopewalk(module);
}

// --- the classes --------------------------------------------------------------------------------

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

int CreateClasses(PyObject* module) {
  if (CreateScopewalkClasses(module) < 0) return -1;
  PyTypeObject* t = ScopeInfoIterType();
  if (!t) return -1;
  t->tp_new = RefuseScopeInfoIter;
  PyType_Modified(t);
  return 0;
}

// --- the module body ----------------------------------------------------------------------------

int Store(PyObject* module, const char* name, PyObject* value) {
  return value ? PyModule_AddObjectRef(module, name, value) : -1;
}

int Imports(PyObject* module) {
  return zelvo::ImportBound(module, {"typing", "pysource.inferenceengine", "pysource.inferencectx",
                                     "pysource.typeledger", "pysource.literalvalues", "pysource.scopeinfo",
                                     "pysource.symbolinfo", "pysource.strutils", "pysource._quickbits",
                                     "zelvobase.location"});
}

PyObject* NewPlainObject() { return PyObject_CallNoArgs(zelvo::Obj(&PyBaseObject_Type)); }

PyObject* KindFilter(std::initializer_list<PyObject*> prefixes) {
  Ref args = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(prefixes.size())));
  if (!args) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject* p : prefixes) PyTuple_SET_ITEM(args.get(), i++, Py_NewRef(p ? p : Py_None));
  return PyObject_Call(zelvo::Obj(si::gSymbolinfoClasses.CKindFilterType), args.get(), nullptr);
}

void Replace(PyObject** var, PyObject* value) {
  PyObject* old = *var;
  *var = value;
  Py_XDECREF(old);
}

int Body(PyObject* module) {
  if (InstallScopewalkPrimitiveForms(module) < 0 || Imports(module) < 0) return -1;
  // The markers and the first pool.
  PyObject* end_marker = NewPlainObject();
  PyObject* not_started = end_marker ? NewPlainObject() : nullptr;
  PyObject* pool = not_started ? PyList_New(0) : nullptr;
  if (!pool) {
    Py_XDECREF(end_marker);
    Py_XDECREF(not_started);
    return -1;
  }
  Replace(&_gUnusedInfoBytesIterList, pool);
  Replace(&kExhaustedIterValue, end_marker);
  Replace(&_kNotStartedIterValue, not_started);
  // The filters the class-mismatch scan and the star-import walk read.
  PyObject* class_and_function = KindFilter({*si::gSymbolinfo.kClassPrefix, *si::gSymbolinfo.kFunctionPrefix});
  if (!class_and_function) return -1;
  Replace(&_kClassAndFunctionKindFilter, class_and_function);
  if (Store(module, "_kClassAndFunctionKindFilter", _kClassAndFunctionKindFilter) < 0) return -1;
  PyObject* single_pool = PyList_New(0);
  if (!single_pool) return -1;
  Replace(&_gUnusedSingleResolvedIterList, single_pool);
  PyObject* from_import = KindFilter({*si::gSymbolinfo.kFromImportPrefix});
  if (!from_import) return -1;
  Replace(&_kFromImportOnly, from_import);
  PyObject* scope_pool = PyList_New(0);
  if (!scope_pool) return -1;
  Replace(&_gUnusedScopeInfoIterList, scope_pool);
  // The scope name of a package's implicit names, read once.
  Ref si_mod = Ref::steal(PyObject_GetAttrString(module, "symbolinfo"));
  PyObject* package_dir = si_mod ? PyObject_GetAttrString(si_mod.get(), "kPackageDirScope") : nullptr;
  if (!package_dir) return -1;
  Replace(&gPackageDirScope, package_dir);
  return AddScopewalkFunctions(module);
}

}  // namespace
}  // namespace pysource::scopewalk

ZELVO_PACKAGE_MODULE(scopewalk, nullptr, pysource::scopewalk::Body, pysource::scopewalk::Publish,
                     pysource::scopewalk::CreateClasses, pysource::scopewalk::BindScopewalkImports)
