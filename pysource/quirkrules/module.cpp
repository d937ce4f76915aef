// Set-up of pysource.quirkrules: creates its seven classes (binding the
// foreign base CDestroyable on the way), binds the classes, variables and
// functions it takes from other modules (all three as quirkrules.decl
// declares them), then runs the module body: the shared primitives' forms,
// the imports, the two private kind filters, the unpickling functions and
// the module function.
#include "quirkrules_impl.h"

#include "bodyimports.h"
#include "inference_forms.h"
#include "namespaces.h"

namespace pysource::quirkrules {

PyObject* kTypeHintKindFilter = nullptr;
PyObject* kDefClassImportKindFilter = nullptr;
PyObject* kArgTextLogger = nullptr;

namespace {

using zelvo::Ref;

// The execute step starts with both filters None.
int Start(PyObject*) {
  Py_XSETREF(kTypeHintKindFilter, Py_NewRef(Py_None));
  Py_XSETREF(kDefClassImportKindFilter, Py_NewRef(Py_None));
  Py_XSETREF(kArgTextLogger, Py_NewRef(Py_None));
  return 0;
}

// A kind filter of the prefixes as the bound variables hold them now.
int BuildFilter(PyObject*& filter, std::initializer_list<PyObject* const*> prefixes) {
  Ref items = Ref::steal(PyTuple_New(static_cast<Py_ssize_t>(prefixes.size())));
  if (!items) return -1;
  Py_ssize_t i = 0;
  for (PyObject* const* p : prefixes) PyTuple_SET_ITEM(items.get(), i++, Py_NewRef(*p));
  PyObject* made = PyObject_CallOneArg(zelvo::Obj(si::gSymbolinfoClasses.CKindFilterType), items.get());
  if (!made) return -1;
  Py_SETREF(filter, made);
  return 0;
}

int Body(PyObject* module) {
  // The forms of the shared inline primitives, in the order of their headers.
  if (zelvo::InstallInferenceForms(module) < 0) return -1;
  if (zelvo::ImportBound(
          module, {"typing", "operator", "pysource.suggestforge", "pysource.inferencectx", "pysource.inferenceengine",
                   "pysource.scopewalk", "pysource.typeledger", "pysource.infertyping", "pysource.literalvalues",
                   "pysource.nodelore", "pysource.scopeinfo", "pysource.strutils", "pysource.symbolinfo",
                   "pysource._quickbits", "zelvobase.destroyable", "singleton"}) < 0)
    return -1;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  if (BuildFilter(kTypeHintKindFilter, {v.kTypeHintPrefix, v.kSetTypeHintPrefix}) < 0 ||
      BuildFilter(kDefClassImportKindFilter, {v.kFunctionPrefix, v.kMethodPrefix, v.kUnboundMethodPrefix,
                                              v.kClassPrefix, v.kImportPrefix, v.kFromImportPrefix}) < 0)
    return -1;
  // Argument texts that do not parse are told to this logger, not to the
  // interpreter's output: off until the IDE gives it an output file.
  Ref name = Ref::steal(PyUnicode_FromString("pysource.quirkrules"));
  PyObject* logger =
      name ? PyObject_CallOneArg(zelvo::Obj(::pysource::quickbits::gQuickbitsClasses.CLoggerType), name.get()) : nullptr;
  if (!logger) return -1;
  Py_SETREF(kArgTextLogger, logger);
  if (PyModule_AddObjectRef(module, "kArgTextLogger", logger) < 0) return -1;
  if (AddQuirkrulesFunctions(module) < 0 || AddQuirkrulesUnpicklers(module) < 0) return -1;
  Ref test = Ref::steal(PyDict_New());
  return test ? PyModule_AddObjectRef(module, "__test__", test.get()) : -1;
}

}  // namespace
}  // namespace pysource::quirkrules

ZELVO_PACKAGE_MODULE(quirkrules, nullptr, pysource::quirkrules::Body, pysource::quirkrules::Start,
                     pysource::quirkrules::CreateQuirkrulesClasses, pysource::quirkrules::BindQuirkrulesImports)
