// The body of pysource.quirkrules (its set-up is generated from
// quirkrules.decl: the seven classes made, what it binds bound, the filters
// and the logger None until here): the shared primitives' forms, the
// imports, the two private kind filters, the logger, the module function and
// the unpickling functions.
#include "quirkrules_impl.h"

#include "bodyimports.h"
#include "quirkrules_forms.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;

int QuirkrulesBody(PyObject* module) {
  if (InstallQuirkrulesPrimitiveForms(module) < 0 || ImportQuirkrulesModules(module) < 0) return -1;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  // (each filter made from one tuple of its prefixes)
  if (zelvo::SetOwned(kTypeHintKindFilter, si::NewKindFilter({v.kTypeHintPrefix, v.kSetTypeHintPrefix}, true)) < 0 ||
      zelvo::SetOwned(kDefClassImportKindFilter,
                      si::NewKindFilter({v.kFunctionPrefix, v.kMethodPrefix, v.kUnboundMethodPrefix, v.kClassPrefix,
                                         v.kImportPrefix, v.kFromImportPrefix},
                                        true)) < 0)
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

}  // namespace pysource::quirkrules
