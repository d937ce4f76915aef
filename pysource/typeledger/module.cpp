// Set-up of pysource.typeledger: publishes nothing, creates its ten classes
// (binding CDestroyable on the way) and the closure record of
// _FindAllBasesFromDetails, binds the classes, variables and functions it
// takes from other modules (as typeledger.decl declares them), then runs the
// module body: the shared primitives' forms, the imports, the method-flag
// constants, the private objects, the unpicklers and __test__.
#include "typeledger_impl.h"

#include "bodyimports.h"
#include "typeledger_forms.h"

namespace pysource::typeledger {

PyObject* g_kUnset = nullptr;
PyObject* g_kUnassignableLiterals = nullptr;
PyObject* g_kNoValue = nullptr;
PyObject* gModule = nullptr;

namespace {

int Store(PyObject* module, const char* name, PyObject* value) {
  return value ? PyModule_AddObjectRef(module, name, value) : -1;
}

// The private objects stand as None from the start of the set-up until the
// body makes them.
int Publish(PyObject*) {
  zelvo::SetRef(g_kUnset, Py_None);
  zelvo::SetRef(g_kUnassignableLiterals, Py_None);
  zelvo::SetRef(g_kNoValue, Py_None);
  return 0;
}

// Specialisation cuts the kind prefix of an entry's info bytes as two bytes
// while the symbol-information module publishes its length: a module built
// for another length would read names from the wrong place.
int CheckPrefixLen() {
  Py_ssize_t len = *si::gSymbolinfo.kPrefixLen;
  if (len == 2) return 0;
  PyErr_Format(PyExc_ImportError, "%s: pysource.symbolinfo.kPrefixLen is %zd, expected 2", kModuleName, len);
  return -1;
}

int Imports(PyObject* module) {
  return zelvo::ImportBound(module, {"typing", "singleton", "pysource.inferencectx", "pysource.inferenceengine",
                                     "pysource.scopewalk", "pysource.infertyping", "pysource.locationcache",
                                     "pysource.pycodeutils", "pysource.scopeinfo", "pysource.strutils",
                                     "pysource.symbolinfo", "pysource._quickbits", "zelvobase.destroyable",
                                     "zelvobase.location"});
}

int MethodFlagConstants(PyObject* module) {
  static const struct {
    const char* name;
    Py_ssize_t bit;
  } kFlags[] = {{"kIsMethodFlag", kIsMethodFlag},
                {"kIsClassMethodFlag", kIsClassMethodFlag},
                {"kIsStaticMethodFlag", kIsStaticMethodFlag},
                {"kIsPropertyGetMethodFlag", kIsPropertyGetMethodFlag}};
  for (const auto& f : kFlags)
    if (Store(module, f.name, Ref::steal(PyLong_FromSsize_t(f.bit)).get()) < 0) return -1;
  return 0;
}

// A fresh plain object into `slot` (the markers compared by identity).
int NewMarker(PyObject*& slot) {
  Ref marker = Ref::steal(PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type)));
  if (!marker) return -1;
  zelvo::SetRef(slot, marker.get());
  return 0;
}

// The texts a literal value cannot be assigned from, and their values.
int UnassignableLiterals() {
  Ref literals = Ref::steal(Py_BuildValue("{sOsOsO}", "True", Py_True, "False", Py_False, "None", Py_None));
  if (!literals) return -1;
  zelvo::SetRef(g_kUnassignableLiterals, literals.get());
  return 0;
}

int Body(PyObject* module) {
  if (CheckPrefixLen() < 0 || InstallTypeledgerPrimitiveForms(module) < 0 || Imports(module) < 0 ||
      MethodFlagConstants(module) < 0 || NewMarker(g_kUnset) < 0 || UnassignableLiterals() < 0 ||
      NewMarker(g_kNoValue) < 0 || AddTypeledgerUnpicklers(module) < 0 ||
      Store(module, "__test__", Ref::steal(PyDict_New()).get()) < 0)
    return -1;
  gModule = module;
  return 0;
}

}  // namespace
}  // namespace pysource::typeledger

ZELVO_PACKAGE_MODULE(typeledger, nullptr, pysource::typeledger::Body, pysource::typeledger::Publish,
                     pysource::typeledger::CreateTypeledgerClasses, pysource::typeledger::BindTypeledgerImports)
