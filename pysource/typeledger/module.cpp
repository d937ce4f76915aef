// The body of pysource.typeledger (its set-up is generated from
// typeledger.decl: it publishes nothing, makes its ten classes, binding
// CDestroyable on the way, and the closure record of _FindAllBasesFromDetails,
// binds what it takes from other modules, and keeps the three private objects
// None until here): the shared primitives' forms, the imports, the
// method-flag constants, the private objects, the unpicklers and __test__.
#include "typeledger_impl.h"

#include "bodyimports.h"
#include "typeledger_forms.h"

namespace pysource::typeledger {

PyObject* gModule = nullptr;

namespace {

// Specialisation cuts the kind prefix of an entry's info bytes as two bytes
// while the symbol-information module publishes its length: a module built
// for another length would read names from the wrong place.
int CheckPrefixLen() {
  Py_ssize_t len = *si::gSymbolinfo.kPrefixLen;
  if (len == 2) return 0;
  PyErr_Format(PyExc_ImportError, "%s: pysource.symbolinfo.kPrefixLen is %zd, expected 2", kModuleName, len);
  return -1;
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
    if (zelvo::AddModuleObject(module, f.name, Ref::steal(PyLong_FromSsize_t(f.bit)).get()) < 0) return -1;
  return 0;
}

}  // namespace

int TypeledgerBody(PyObject* module) {
  using zelvo::NewMarker;
  using zelvo::SetOwned;
  // (the second object: the texts a literal value cannot be assigned from, and their values)
  if (CheckPrefixLen() < 0 || InstallTypeledgerPrimitiveForms(module) < 0 || ImportTypeledgerModules(module) < 0 ||
      MethodFlagConstants(module) < 0 || SetOwned(g_kUnset, NewMarker()) < 0 ||
      SetOwned(g_kUnassignableLiterals,
               Py_BuildValue("{sOsOsO}", "True", Py_True, "False", Py_False, "None", Py_None)) < 0 ||
      SetOwned(g_kNoValue, NewMarker()) < 0 ||
      AddTypeledgerUnpicklers(module) < 0 ||
      zelvo::AddModuleObject(module, "__test__", Ref::steal(PyDict_New()).get()) < 0)
    return -1;
  gModule = module;
  return 0;
}

}  // namespace pysource::typeledger
