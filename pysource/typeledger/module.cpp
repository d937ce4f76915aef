// Set-up of pysource.typeledger: publishes nothing, creates its ten classes
// (binding CDestroyable on the way) and the closure record of
// _FindAllBasesFromDetails, binds the classes, variables and functions it
// takes from other modules (as typeledger.decl declares them), then runs the
// module body.
#include "typeledger_impl.h"

namespace pysource::typeledger {

PyObject* g_kUnset = nullptr;
PyObject* g_kUnassignableLiterals = nullptr;
PyObject* g_kNoValue = nullptr;
PyObject* gModule = nullptr;

namespace {

int Store(PyObject* module, const char* name, PyObject* value) {
  return value ? PyModule_AddObjectRef(module, name, value) : -1;
}

// The module's private objects stand as None from the start of the set-up
// until the body makes them.
int Publish(PyObject*) {
  zelvo::SetRef(g_kUnset, Py_None);
  zelvo::SetRef(g_kUnassignableLiterals, Py_None);
  zelvo::SetRef(g_kNoValue, Py_None);
  return 0;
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

// The two markers and the texts a literal cannot be assigned from.
int PrivateObjects() {
  PyObject* object_type = reinterpret_cast<PyObject*>(&PyBaseObject_Type);
  Ref unset = Ref::steal(PyObject_CallNoArgs(object_type));
  Ref literals = Ref::steal(unset ? Py_BuildValue("{sOsOsO}", "True", Py_True, "False", Py_False, "None", Py_None)
                                  : nullptr);
  Ref no_value = Ref::steal(literals ? PyObject_CallNoArgs(object_type) : nullptr);
  if (!no_value) return -1;
  zelvo::SetRef(g_kUnset, unset.get());
  zelvo::SetRef(g_kUnassignableLiterals, literals.get());
  zelvo::SetRef(g_kNoValue, no_value.get());
  return 0;
}

int Body(PyObject* module) {
  if (MethodFlagConstants(module) < 0 || PrivateObjects() < 0 || AddTypeledgerUnpicklers(module) < 0 ||
      Store(module, "__test__", Ref::steal(PyDict_New()).get()) < 0)
    return -1;
  gModule = module;
  return 0;
}

}  // namespace
}  // namespace pysource::typeledger

ZELVO_PACKAGE_MODULE(typeledger, nullptr, pysource::typeledger::Body, pysource::typeledger::Publish,
                     pysource::typeledger::CreateTypeledgerClasses, pysource::typeledger::BindTypeledgerImports)
