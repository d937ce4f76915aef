// pysource.symbolinfo: module set-up. Publishes the variables of
// symbolinfo_vars.def and its functions, makes the four operation objects and
// binds the tokenizer of pysource._quickbits (as symbolinfo.decl declares).
#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_forms.h"
#include "symbolinfo_module.h"

#include "helpers.h"

namespace pysource::symbolinfo {

// The published variables (declared in symbolinfo_classes_impl.h).
#define SI_KIND(Name, c) PyObject* k##Name##Prefix = nullptr; char k##Name##Kind = c;
// The list in symbolinfo_vars.def is expanded once for each set of these macros: here into the
// variables, in MakeValues into their objects, in SymbolinfoBody into module attributes. The
// object pointers are null until MakeValues has run.
#define SI_KIND_SPEC(Name, c) PyObject* k##Name##Spec = nullptr; char k##Name##Kind = c;
#define SI_PREFIX_STR(Name) PyObject* k##Name##PrefixStr = nullptr;
#define SI_BYTES(name, text) PyObject* name = nullptr;
#define SI_STR(name, text) PyObject* name = nullptr;
// Sizes, like the kind characters, have their value from the start, so MakeValues makes nothing
// for them.
#define SI_SIZE(name, value) Py_ssize_t name = value;
#define SI_OPS(name, Class) Class* name = nullptr;
#include "symbolinfo_vars.def"

namespace {

using zelvo::Ref;

// The array has no terminating NUL, so the length is passed; PrefixStr adds one because
// PyUnicode_FromString reads up to it.
PyObject* PrefixBytes(char c) {
  char p[2] = {':', c};
  return PyBytes_FromStringAndSize(p, 2);
}

PyObject* PrefixStr(char c) {
  char p[3] = {':', c, 0};
  return PyUnicode_FromString(p);
}

// The values (made once, before anything is published).
int MakeValues() {
// The null test lets the step run again: objects already made are kept, and after a failure only
// those still lacking are made.
#define SI_KIND(Name, c) if (!k##Name##Prefix && !(k##Name##Prefix = PrefixBytes(c))) return -1;
#define SI_KIND_SPEC(Name, c) if (!k##Name##Spec && !(k##Name##Spec = PrefixBytes(c))) return -1;
// The entry has no character of its own and uses the kind variable of the same Name, so that kind
// must be in the list too.
#define SI_PREFIX_STR(Name) if (!k##Name##PrefixStr && !(k##Name##PrefixStr = PrefixStr(k##Name##Kind))) return -1;
#define SI_BYTES(name, text) if (!name && !(name = PyBytes_FromString(text))) return -1;
#define SI_STR(name, text) if (!name && !(name = PyUnicode_InternFromString(text))) return -1;
#include "symbolinfo_vars.def"
  return 0;
}

}  // namespace

// Has to succeed before SymbolinfoBody, which adds these objects to the module and cannot add a
// null one.
int SymbolinfoPublishStep(PyObject* module) { return MakeValues() < 0 ? -1 : PublishSymbolinfo(module); }

// Makes the object on the first call and reuses it on later ones. The module takes a reference of
// its own, so the one held by *out remains when the module goes.
template <class T>
int MakeOps(PyObject* module, const char* name, PyTypeObject* type, T** out) {
  if (!*out) {
    PyObject* o = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(type));
    if (!o) return -1;
    *out = reinterpret_cast<T*>(o);  // kept for the life of the process
  }
  return PyModule_AddObjectRef(module, name, reinterpret_cast<PyObject*>(*out));
}

// Sets the fields to instance names, a class name followed by "()", with None as the bare
// exception. BuildLiteralInfo accepts these forms as type names.
int FillBuiltinTypeNames(_CBuiltinTypeNames* b) {
  struct {
    PyObject** field;
    const char* text;
  } names[] = {
      {&b->kListInstance, "list()"},         {&b->kDictInstance, "dict()"},
      {&b->kSetInstance, "set()"},           {&b->kFrozenSetInstance, "frozenset()"},
      {&b->kTupleInstance, "tuple()"},       {&b->kIntInstance, "int()"},
      {&b->kFloatInstance, "float()"},       {&b->kComplexInstance, "complex()"},
      {&b->kNoneInstance, "None"},           {&b->kBoolInstance, "bool()"},
      {&b->kBytesInstance, "bytes()"},       {&b->kUnicodeInstance, "str()"},
      {&b->kStrInstance, "str()"},           {&b->kTemplateInstance, "string.templatelib.Template()"},
      {&b->kEllipsisInstance, "ellipsis()"},
  };
  for (auto& n : names) {
    Ref s = Ref::steal(PyUnicode_InternFromString(n.text));
    if (!s) return -1;
    zelvo::SetRef(*n.field, s.get());
  }
  return 0;
}

// Goes through PyLong_FromSsize_t because PyModule_AddIntConstant takes a long, which can be
// narrower than Py_ssize_t.
int AddSize(PyObject* module, const char* name, Py_ssize_t value) {
  Ref v = Ref::steal(PyLong_FromSsize_t(value));
  return v ? PyModule_AddObjectRef(module, name, v.get()) : -1;
}

int SymbolinfoBody(PyObject* module) {
  const SymbolinfoClasses& c = gSymbolinfoClasses;
  // The tests run from left to right, so builtintypenames exists by the time FillBuiltinTypeNames
  // writes to it. The class types must be in gSymbolinfoClasses before this.
  if (MakeOps(module, "scopenameops", c._CScopeNameOpsType, &scopenameops) < 0 ||
      MakeOps(module, "builtintypenames", c._CBuiltinTypeNamesType, &builtintypenames) < 0 ||
      MakeOps(module, "exprops", c._CExprOpsType, &exprops) < 0 ||
      MakeOps(module, "packedops", c._CPackedOpsType, &packedops) < 0 || FillBuiltinTypeNames(builtintypenames) < 0)
    return -1;
  // Module attributes of the values (the four objects are already there).
#define SI_KIND(Name, c)                                                           \
  if (PyModule_AddObjectRef(module, "k" #Name "Prefix", k##Name##Prefix) < 0 ||   \
      PyModule_AddIntConstant(module, "k" #Name "Kind", k##Name##Kind) < 0)       \
    return -1;
// An entry X gives the attributes kXSpec, bytes, and kXKind, the character as an int. The return
// in each macro leaves SymbolinfoBody at the first failure with the exception set.
#define SI_KIND_SPEC(Name, c)                                                      \
  if (PyModule_AddObjectRef(module, "k" #Name "Spec", k##Name##Spec) < 0 ||       \
      PyModule_AddIntConstant(module, "k" #Name "Kind", k##Name##Kind) < 0)       \
    return -1;
#define SI_PREFIX_STR(Name) \
  if (PyModule_AddObjectRef(module, "k" #Name "PrefixStr", k##Name##PrefixStr) < 0) return -1;
#define SI_BYTES(name, text) if (PyModule_AddObjectRef(module, #name, name) < 0) return -1;
#define SI_STR(name, text) if (PyModule_AddObjectRef(module, #name, name) < 0) return -1;
#define SI_SIZE(name, value) \
  if (AddSize(module, #name, name) < 0) return -1;
#include "symbolinfo_vars.def"
  return AddSymbolinfoForms(module) < 0 ? -1 : AddSymbolinfoFunctions(module);
}
}  // namespace pysource::symbolinfo
