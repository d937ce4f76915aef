// Set-up of pysource._quickbits: publishes its native functions and the clock
// variable, creates its classes, binds what it needs from strutils and
// bytebuffer (all three steps as quickbits.decl declares them), then runs the
// module body.
#include "quickbits_impl.h"

#include "bytebuffer.h"
#include "quickbits_forms.h"

namespace pysource::quickbits {

PyObject* g__TimeFunc = nullptr;

namespace {

using zelvo::Ref;

// The 66 token constants, bound in one update of the module dict.
int BindTokenConstants(PyObject* module) {
  static const struct {
    const char* name;
    int value;
  } kTokens[] = {
#define X(name, value) {"kTokenId_" #name, value},
#include "tokens.def"
#undef X
  };
  Ref kwargs = Ref::steal(PyDict_New());
  if (!kwargs) return -1;
  for (const auto& t : kTokens) {
    Ref v = Ref::steal(PyLong_FromLong(t.value));
    if (!v || PyDict_SetItemString(kwargs.get(), t.name, v.get()) < 0) return -1;
  }
  Ref update = Ref::steal(PyObject_GetAttrString(PyModule_GetDict(module), "update"));
  Ref none = Ref::steal(PyTuple_New(0));
  if (!update || !none) return -1;
  Ref r = Ref::steal(PyObject_Call(update.get(), none.get(), kwargs.get()));
  return r ? 0 : -1;
}

int ImportInto(PyObject* module, const char* name) {
  Ref m = Ref::steal(PyImport_ImportModule(name));
  return m ? PyModule_AddObjectRef(module, name, m.get()) : -1;
}

// Phase 1: the module-level native variables, then what the module publishes.
int Publish(PyObject* module) {
  zelvo::SetRef(g__TimeFunc, Py_None);
  zelvo::SetRef(gSharedTokenizer, Py_None);
  return PublishQuickbits(module);
}

int Body(PyObject* module) {
  if (AddQuickbitsForms(module) < 0) return -1;
  if (ImportInto(module, "time") < 0 || ImportInto(module, "traceback") < 0) return -1;
  if (BindTokenConstants(module) < 0) return -1;
  if (AddQuickbitsFunctions(module) < 0) return -1;
  Ref time = Ref::steal(PyObject_GetAttrString(module, "time"));
  Ref clock = Ref::steal(time ? PyObject_GetAttrString(time.get(), "time") : nullptr);
  if (!clock) return -1;
  zelvo::SetRef(g__TimeFunc, clock.get());
  return 0;
}

}  // namespace
}  // namespace pysource::quickbits

ZELVO_PACKAGE_MODULE(_quickbits, "Fast access primitives of the analysis package: tokenizer, search, logger, clock.",
                     pysource::quickbits::Body, pysource::quickbits::Publish,
                     pysource::quickbits::CreateQuickbitsClasses, pysource::quickbits::BindQuickbitsImports)
