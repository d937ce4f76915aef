// The body of pysource.boundprobe (its set-up is generated from
// boundprobe.decl: CIsDefinedSupport made with its table, what it binds
// bound, _kTypeHintOnly None until here): the shared primitives' forms, the
// imports, the type-hint filter and the class's completion prefixes.
#include "boundprobe_impl.h"

#include "bodyimports.h"
#include "boundprobe_forms.h"
#include "namespaces.h"

namespace pysource::boundprobe {

namespace {

using zelvo::Ref;

// The prefixes as the bound variables hold them now, as a tuple.
PyObject* Prefixes(std::initializer_list<PyObject* const*> prefixes) {
  PyObject* items = PyTuple_New(static_cast<Py_ssize_t>(prefixes.size()));
  if (!items) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject* const* p : prefixes) PyTuple_SET_ITEM(items, i++, Py_NewRef(*p));
  return items;
}

}  // namespace

int BoundprobeBody(PyObject* module) {
  if (InstallBoundprobePrimitiveForms(module) < 0 || ImportBoundprobeModules(module) < 0) return -1;
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  if (zelvo::SetOwned(_kTypeHintOnly, si::NewKindFilter({v.kTypeHintPrefix}, true)) < 0) return -1;
  // The kinds that say what a name is rather than where it is defined; a
  // class attribute (the class is immutable, so it goes into its dictionary).
  Ref completion = Ref::steal(Prefixes({v.kFunctionPrefix, v.kUnboundMethodPrefix, v.kMethodPrefix, v.kClassPrefix,
                                        v.kTypedLiteralPrefix, v.kPlainEquivSpec, v.kTypeHintPrefix}));
  PyTypeObject* type = gBoundprobeClasses.CIsDefinedSupportType;
  if (!completion || PyDict_SetItemString(type->tp_dict, "_kCompletionPrefixes", completion.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

}  // namespace pysource::boundprobe
