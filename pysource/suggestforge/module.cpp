// Set-up of pysource.suggestforge: creates CSuggestForge and
// CSingleScopeNameFinder over the foreign base CDestroyable (their tables
// published on the classes for importers), binds the classes, variables and
// functions it takes from other modules (all three as suggestforge.decl
// declares them), then runs the module body: the shared primitives' forms,
// the imports, the basic type names, the finder's varargs method, the
// unpickling functions.
#include "suggestforge_impl.h"

#include "bodyimports.h"
#include "suggestforge_forms.h"

namespace pysource::suggestforge {

PyObject* kBasicTypeNames = nullptr;
PyObject* kDepthZero = nullptr;
PyObject* kInvalidVisibleKey = nullptr;

namespace {

using zelvo::Ref;

int Start(PyObject*) {
  Py_XSETREF(kBasicTypeNames, Py_NewRef(Py_None));
  Py_XSETREF(kDepthZero, PyLong_FromLong(0));
  Py_XSETREF(kInvalidVisibleKey, Py_BuildValue("(Oy)", Py_None, "invalid"));
  return kDepthZero && kInvalidVisibleKey ? 0 : -1;
}

int Body(PyObject* module) {
  if (InstallSuggestforgePrimitiveForms(module) < 0) return -1;
  if (zelvo::ImportBound(module, {"operator",
                                  "sys",
                                  "typing",
                                  "singleton",
                                  "zelvobase.destroyable",
                                  "pysource.pycodeutils",
                                  "zelvobase.location",
                                  "zelvobase.remoteclient",
                                  "zelvobase.pyutils",
                                  "pysource._quickbits",
                                  "pysource.scopewalk",
                                  "pysource.inferencectx",
                                  "pysource.inferenceengine",
                                  "pysource.quirkrules",
                                  "pysource.boundprobe",
                                  "pysource.usageordereddict",
                                  "pysource.strutils",
                                  "pysource.symbolinfo",
                                  "pysource.nodelore",
                                  "pysource.scopeinfo"}) < 0)
    return -1;
  Ref names = Ref::steal(PySet_New(nullptr));
  if (!names) return -1;
  for (const char* name : {"dict", "list", "tuple", "int", "float", "bool", "frame", "exception"}) {
    Ref text = Ref::steal(PyUnicode_InternFromString(name));
    if (!text || PySet_Add(names.get(), text.get()) < 0) return -1;
  }
  Py_SETREF(kBasicTypeNames, names.release());
  if (AddNamesForKindsMethod(gSuggestforgeClasses.CSingleScopeNameFinderType) < 0 ||
      AddSuggestforgeUnpicklers(module) < 0)
    return -1;
  Ref test = Ref::steal(PyDict_New());
  return test ? PyModule_AddObjectRef(module, "__test__", test.get()) : -1;
}

}  // namespace
}  // namespace pysource::suggestforge

ZELVO_PACKAGE_MODULE(suggestforge, nullptr, pysource::suggestforge::Body, pysource::suggestforge::Start,
                     pysource::suggestforge::CreateSuggestforgeClasses, pysource::suggestforge::BindSuggestforgeImports)
