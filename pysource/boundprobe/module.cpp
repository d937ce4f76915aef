// Set-up of pysource.boundprobe: creates CIsDefinedSupport with its table
// (published on the class for importers), binds the classes, variables and
// functions it takes from other modules (all three as boundprobe.decl
// declares them), then runs the module body: the shared primitives' forms,
// the imports, the type-hint filter and the class's completion prefixes.
#include "boundprobe_impl.h"

#include "bodyimports.h"
#include "inference_forms.h"
#include "namespaces.h"

namespace pysource::boundprobe {

PyObject* _kTypeHintOnly = nullptr;

namespace {

using zelvo::Ref;

int Start(PyObject*) {
  Py_XSETREF(_kTypeHintOnly, Py_NewRef(Py_None));
  return 0;
}

// The prefixes as the bound variables hold them now, as a tuple.
PyObject* Prefixes(std::initializer_list<PyObject* const*> prefixes) {
  PyObject* items = PyTuple_New(static_cast<Py_ssize_t>(prefixes.size()));
  if (!items) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject* const* p : prefixes) PyTuple_SET_ITEM(items, i++, Py_NewRef(*p));
  return items;
}

int Body(PyObject* module) {
  if (zelvo::InstallInferenceForms(module) < 0) return -1;
  if (zelvo::ImportBound(module, {"typing", "pysource.inferencectx", "pysource.inferenceengine", "pysource.scopewalk",
                                  "pysource.locationcache", "pysource.scopeinfo", "pysource.strutils",
                                  "pysource.symbolinfo", "pysource._quickbits"}) < 0)
    return -1;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  Ref hint_only = Ref::steal(Prefixes({v.kTypeHintPrefix}));
  PyObject* filter =
      hint_only ? PyObject_CallOneArg(zelvo::Obj(si::gSymbolinfoClasses.CKindFilterType), hint_only.get()) : nullptr;
  if (!filter) return -1;
  Py_SETREF(_kTypeHintOnly, filter);
  // The kinds that say what a name is rather than where it is defined; a
  // class attribute (the class is immutable, so it goes into its dictionary).
  Ref completion = Ref::steal(Prefixes({v.kFunctionPrefix, v.kUnboundMethodPrefix, v.kMethodPrefix, v.kClassPrefix,
                                        v.kTypedLiteralPrefix, v.kPlainEquivSpec, v.kTypeHintPrefix}));
  PyTypeObject* type = gBoundprobeClasses.CIsDefinedSupportType;
  if (!completion || PyDict_SetItemString(type->tp_dict, "_kCompletionPrefixes", completion.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

}  // namespace
}  // namespace pysource::boundprobe

ZELVO_PACKAGE_MODULE(boundprobe, nullptr, pysource::boundprobe::Body, pysource::boundprobe::Start,
                     pysource::boundprobe::CreateBoundprobeClasses, pysource::boundprobe::BindBoundprobeImports)
