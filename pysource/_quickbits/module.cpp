// The body of pysource._quickbits (its set-up is generated from
// quickbits.decl: its native functions and the clock variable published, its
// classes made, what it needs of strutils and bytebuffer bound): the forms,
// the imports, the token constants, the functions and the clock.
#include "quickbits_impl.h"

#include "bytebuffer.h"
#include "quickbits_forms.h"

namespace pysource::quickbits {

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

}  // namespace

// Before the module publishes: the shared tokenizer None (the clock is too).
int QuickbitsPublishStep(PyObject*) {
  zelvo::SetRef(gSharedTokenizer, Py_None);
  return 0;
}

int QuickbitsBody(PyObject* module) {
  if (AddQuickbitsForms(module) < 0 || ImportQuickbitsModules(module) < 0) return -1;
  if (BindTokenConstants(module) < 0) return -1;
  if (AddQuickbitsFunctions(module) < 0) return -1;
  Ref time = Ref::steal(PyObject_GetAttrString(module, "time"));
  Ref clock = Ref::steal(time ? PyObject_GetAttrString(time.get(), "time") : nullptr);
  if (!clock) return -1;
  zelvo::SetRef(g__TimeFunc, clock.get());
  return 0;
}

}  // namespace pysource::quickbits
