// The body of pysource.suggestforge (its set-up is generated from
// suggestforge.decl: CSuggestForge and CSingleScopeNameFinder made over the
// foreign base CDestroyable, what it binds bound, kBasicTypeNames None until
// here): the shared primitives' forms, the imports, the basic type names,
// the finder's varargs method, the unpickling functions.
#include "suggestforge_impl.h"

#include "suggestforge_forms.h"

namespace pysource::suggestforge {

using zelvo::Ref;

// The two constants the builder's calls share, made before anything else.
int SuggestforgePublishStep(PyObject*) {
  Py_XSETREF(kDepthZero, PyLong_FromLong(0));
  Py_XSETREF(kInvalidVisibleKey, Py_BuildValue("(Oy)", Py_None, "invalid"));
  return kDepthZero && kInvalidVisibleKey ? 0 : -1;
}

int SuggestforgeBody(PyObject* module) {
  if (InstallSuggestforgePrimitiveForms(module) < 0 || ImportSuggestforgeModules(module) < 0) return -1;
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

}  // namespace pysource::suggestforge
