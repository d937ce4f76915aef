// The Python forms of the inline primitives the module compiles in from its
// neighbours' interface headers (and of its own FinishedWithNode): functions
// become module attributes, methods go into the dictionary of the class they
// belong to (replacing what an earlier module stored there). Every form
// carries the declaring module's name as __module__ and binds to the
// instance it is fetched through, as a function defined in Python does.
#include "nodelore_impl.h"

#include <cstring>
#include <initializer_list>
#include <iterator>
#include "nodelore_forms.h"

namespace pysource::nodelore {
namespace {

using zelvo::Ref;
namespace qb = ::pysource::quickbits;
namespace lc = ::pysource::locationcache;

// --- method forms: the instance comes first ----------------------------------------------

// The instance, or null with TypeError: `args[0]` must be a `type`.
template <class T>
T* SelfOf(PyObject* const* args, Py_ssize_t nargs, PyTypeObject* type, const char* qualname) {
  // An empty argument array has to be caught before args[0] is read. It also guarantees callers
  // that `nargs - 1` is not negative once this function has succeeded.
  if (nargs < 1) {
    PyErr_Format(PyExc_TypeError, "%s() needs an instance of %s as its first argument", qualname,
                 type ? type->tp_name : "its class");
    return nullptr;
  }
  // The null test comes first because PyObject_TypeCheck would dereference the type. Instances of
  // subclasses pass the check too.
  if (!type || !PyObject_TypeCheck(args[0], type)) {
    PyErr_Format(PyExc_TypeError, "descriptor '%s' requires a '%s' object but received a '%.200s'", qualname,
                 type ? type->tp_name : "?", Py_TYPE(args[0])->tp_name);
    return nullptr;
  }
  // The result is a borrowed pointer: it stays valid through the caller's argument array, and no
  // reference is taken or has to be released.
  return reinterpret_cast<T*>(args[0]);
}

// Adds a traceback entry under the Python-level name and returns null, so that a form can end with
// `return Failed(q)`. An exception must already be set, since a null result without one is itself
// an error to the interpreter.
PyObject* Failed(const char* qualname) {
  zelvo::AddTraceback(qualname);
  return nullptr;
}

// One body serves all three log methods, with the level fixed at compile time. The level is
// one-based and the name tables are zero-based, so LogForm<1> reads entry 0, "Log1". Instantiating
// it with a level outside 1 to 3 would index past the tables.
template <int kLevel>
PyObject* LogForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const char* const kNames[] = {"pysource._quickbits.CLogger.Log1", "pysource._quickbits.CLogger.Log2",
                                       "pysource._quickbits.CLogger.Log3"};
  static const char* const kShort[] = {"Log1", "Log2", "Log3"};
  const char* q = kNames[kLevel - 1];
  auto* self = SelfOf<qb::CLogger>(args, nargs, qb::gQuickbitsClasses.CLoggerType, q);
  if (!self) return Failed(q);
  static const char* const names[] = {"s", "args"};
  // Two parameter names, of which one is required: `s` must be given and `args` may be left out.
  const zelvo::ArgSpec spec{kShort[kLevel - 1], names, 2, 1};
  PyObject* a[2];
  // Parsing has to come first because it fills `a`. An omitted `args` leaves a[1] null, hence the
  // guard before its type check; a[0] needs none because it is required.
  if (!zelvo::ParseArgs(spec, args + 1, nargs - 1, kw, a) ||
      !zelvo::CheckArgType(a[0], &PyUnicode_Type, "s", true, true) ||
      (a[1] && !zelvo::CheckArgType(a[1], &PyTuple_Type, "args", true, true)))
    return Failed(q);
  // An explicit None becomes null, so LogAtLevel sees the same value whether `args` was omitted or
  // passed as None.
  PyObject* r = qb::LogAtLevel(self, kLevel, a[0], a[1] == Py_None ? nullptr : a[1]);
  return r ? r : Failed(q);
}

PyObject* InitWithForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource._quickbits.CNonNestedSearch.InitWith";
  auto* self = SelfOf<qb::CNonNestedSearch>(args, nargs, qb::gQuickbitsClasses.CNonNestedSearchType, q);
  if (!self) return Failed(q);
  // All four parameters are required, so after a successful parse none of the entries in `a` is
  // null and the two positions can be converted directly.
  ZELVO_ARGSPEC(spec, "InitWith", 4, "to_search", "to_find_bytes", "start", "end");
  PyObject* a[4];
  Py_ssize_t start = 0, end = 0;
  if (!zelvo::ParseArgs(spec, args + 1, nargs - 1, kw, a) || !zelvo::ToSsize(a[2], &start) ||
      !zelvo::ToSsize(a[3], &end))
    return Failed(q);
  int r = qb::CNonNestedSearch_InitWith(self, a[0], a[1], start, end);
  // A negative result means failure. Others reach Python as an int, not a bool.
  return r < 0 ? Failed(q) : PyLong_FromLong(r);
}

PyObject* FindNextForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource._quickbits.CNonNestedSearch.FindNext";
  auto* self = SelfOf<qb::CNonNestedSearch>(args, nargs, qb::gQuickbitsClasses.CNonNestedSearchType, q);
  // The order matters: NoArgs gets `nargs - 1`, which makes sense only once SelfOf has confirmed
  // that the instance is there.
  if (!self || !zelvo::NoArgs("FindNext", nargs - 1, kw)) return Failed(q);
  Py_ssize_t r = qb::CNonNestedSearch_FindNext(self);
  // Only -2 signals failure here. A result of -1 is an ordinary value and reaches Python as the
  // int -1, so widening this test to `r < 0` would turn it into a null return with no exception
  // set.
  return r == -2 ? Failed(q) : PyLong_FromSsize_t(r);
}

PyObject* ClearForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource._quickbits.CNonNestedSearch.Clear";
  auto* self = SelfOf<qb::CNonNestedSearch>(args, nargs, qb::gQuickbitsClasses.CNonNestedSearchType, q);
  if (!self || !zelvo::NoArgs("Clear", nargs - 1, kw)) return Failed(q);
  PyObject* r = qb::CNonNestedSearch_Clear(self);
  return r ? r : Failed(q);
}

// The CScope methods without arguments.
template <PyObject* (*F)(si::CScope*)>
PyObject* ScopeObjectForm(const char* q, const char* name, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // The shared body takes the implementation as a template argument and the names as parameters. A
  // method table entry holds just a plain function pointer, so each method still needs a small
  // wrapper of its own to supply them.
  auto* self = SelfOf<si::CScope>(args, nargs, si::gSymbolinfoClasses.CScopeType, q);
  if (!self || !zelvo::NoArgs(name, nargs - 1, kw)) return Failed(q);
  PyObject* r = F(self);
  return r ? r : Failed(q);
}

PyObject* UnspecializedNameForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return ScopeObjectForm<si::CScope_UnspecializedNameForm>("pysource.symbolinfo.CScope.UnspecializedName",
                                                           "UnspecializedName", args, nargs, kw);
}
PyObject* ParentNameForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return ScopeObjectForm<si::CScope_ParentNameForm>("pysource.symbolinfo.CScope.ParentName", "ParentName", args,
                                                    nargs, kw);
}
PyObject* ParentAndLeafForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  return ScopeObjectForm<si::CScope_ParentAndLeafForm>("pysource.symbolinfo.CScope.ParentAndLeaf", "ParentAndLeaf",
                                                       args, nargs, kw);
}

// Written out instead of using ScopeObjectForm, because the implementation returns an int and not
// an object: negative for failure, otherwise a truth value that becomes a Python bool.
PyObject* IsTopLevelModuleForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource.symbolinfo.CScope.IsTopLevelModule";
  auto* self = SelfOf<si::CScope>(args, nargs, si::gSymbolinfoClasses.CScopeType, q);
  if (!self || !zelvo::NoArgs("IsTopLevelModule", nargs - 1, kw)) return Failed(q);
  int r = si::CScope_IsTopLevelModuleForm(self);
  return r < 0 ? Failed(q) : PyBool_FromLong(r);
}

PyObject* ExprInForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource.symbolinfo.CScope.ExprIn";
  auto* self = SelfOf<si::CScope>(args, nargs, si::gSymbolinfoClasses.CScopeType, q);
  if (!self) return Failed(q);
  ZELVO_ARGSPEC(spec, "ExprIn", 1, "expr", "type_hint");
  PyObject* a[2];
  int type_hint = 0;
  // Only `expr` is required. When `type_hint` is omitted, a[1] is null, the conversion is skipped
  // and the flag keeps its initial 0.
  if (!zelvo::ParseArgs(spec, args + 1, nargs - 1, kw, a) || (a[1] && !zelvo::ToFlag(a[1], &type_hint)))
    return Failed(q);
  PyObject* r = si::CScope_ExprInForm(self, a[0], type_hint);
  return r ? r : Failed(q);
}

PyObject* KindMatchesForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource.symbolinfo.CKindFilter.KindMatches";
  auto* self = SelfOf<si::CKindFilter>(args, nargs, si::gSymbolinfoClasses.CKindFilterType, q);
  if (!self) return Failed(q);
  ZELVO_ARGSPEC(spec, "KindMatches", 1, "kind");
  PyObject* a[1];
  char kind = 0;
  // The conversion runs only after a successful parse, and its failure takes the same exit, so the
  // filter never sees an unconverted kind.
  if (!zelvo::ParseArgs(spec, args + 1, nargs - 1, kw, a) || !zelvo::ToChar(a[0], &kind)) return Failed(q);
  int r = si::CKindFilter_KindMatchesForm(self, kind);
  return r < 0 ? Failed(q) : PyBool_FromLong(r);
}

PyObject* GetBuiltinLocForm(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  const char* q = "pysource.locationcache.CLocationCache.GetBuiltinLoc";
  auto* self = SelfOf<lc::CLocationCache>(args, nargs, lc::gLocationcacheClasses.CLocationCacheType, q);
  if (!self || !zelvo::NoArgs("GetBuiltinLoc", nargs - 1, kw)) return Failed(q);
  PyObject* r = lc::CLocationCache_GetBuiltinLoc(self);
  return r ? r : Failed(q);
}

#define METHOD_DEF(name, fn) ZELVO_FASTCALL_DEF(name, fn, nullptr)
// The function objects made from these entries keep pointers to them, so the tables need static
// storage. They have no terminating entry: AddMethodForms walks them by size, and they must not be
// handed to FindForm.
PyMethodDef kLoggerMethods[] = {METHOD_DEF("Log1", LogForm<1>), METHOD_DEF("Log2", LogForm<2>),
                                METHOD_DEF("Log3", LogForm<3>)};
PyMethodDef kSearchMethods[] = {METHOD_DEF("InitWith", InitWithForm), METHOD_DEF("FindNext", FindNextForm),
                                METHOD_DEF("Clear", ClearForm)};
PyMethodDef kScopeMethods[] = {METHOD_DEF("UnspecializedName", UnspecializedNameForm),
                               METHOD_DEF("ParentName", ParentNameForm),
                               METHOD_DEF("ParentAndLeaf", ParentAndLeafForm),
                               METHOD_DEF("IsTopLevelModule", IsTopLevelModuleForm), METHOD_DEF("ExprIn", ExprInForm)};
PyMethodDef kKindFilterMethods[] = {METHOD_DEF("KindMatches", KindMatchesForm)};
PyMethodDef kLocationCacheMethods[] = {METHOD_DEF("GetBuiltinLoc", GetBuiltinLocForm)};
#undef METHOD_DEF

// --- installing ----------------------------------------------------------------------------

// A function object for `def` whose __module__ is `module_name` (new reference).
PyObject* NewForm(PyMethodDef* def, const char* module_name) {
  // The third argument of PyCFunction_NewEx becomes `__module__`, and the function takes its own
  // reference to it, so the local one may be dropped. The null second argument is why the forms
  // ignore their first parameter and find the instance in args[0].
  Ref name = Ref::steal(PyUnicode_FromString(module_name));
  if (!name) return nullptr;
  return PyCFunction_NewEx(def, nullptr, name.get());
}

PyMethodDef* FindForm(PyMethodDef* table, const char* name) {
  // Relies on the table ending with an entry whose name is null. A name that is missing from the
  // table becomes a SystemError, so a mismatch between list and table shows up during
  // installation.
  for (PyMethodDef* d = table; d->ml_name; ++d)
    if (std::strcmp(d->ml_name, name) == 0) return d;
  PyErr_Format(PyExc_SystemError, "no Python form of the primitive %s", name);
  return nullptr;
}

int AddModuleForms(PyObject* module, PyMethodDef* table, const char* module_name,
                   std::initializer_list<const char*> names) {
  // Names are installed in list order, and the first failure stops the loop. Attributes added
  // before it stay on the module.
  for (const char* n : names) {
    PyMethodDef* d = FindForm(table, n);
    if (!d) return -1;
    Ref f = Ref::steal(NewForm(d, module_name));
    // A built-in function does not bind to an instance by itself, so it is wrapped in an instance
    // method. If creating `f` failed, `m` stays null and the exception already set is passed on.
    Ref m = Ref::steal(f ? PyInstanceMethod_New(f.get()) : nullptr);
    if (!m || PyModule_AddObjectRef(module, n, m.get()) < 0) return -1;
  }
  return 0;
}

// Stores each method of `defs` in the class's dictionary, then invalidates the
// interpreter's attribute cache of the class.
int AddMethodForms(PyTypeObject* type, PyMethodDef* defs, size_t n, const char* module_name) {
  // The class pointers have to be filled in before this runs, because the code below writes
  // through the type.
  if (!type) {
    PyErr_SetString(PyExc_SystemError, "a class of the shared primitives is not bound");
    return -1;
  }
  for (size_t i = 0; i < n; ++i) {
    Ref f = Ref::steal(NewForm(&defs[i], module_name));
    Ref m = Ref::steal(f ? PyInstanceMethod_New(f.get()) : nullptr);
    // Writes to the class dictionary directly, which bypasses the checks of a normal attribute
    // assignment on a type. An existing entry of the same name is replaced.
    if (!m || PyDict_SetItemString(type->tp_dict, defs[i].ml_name, m.get()) < 0) return -1;
    // Called after each store rather than once at the end, so that a failure on a later method
    // cannot leave stale cached lookups for those already stored.
    PyType_Modified(type);
  }
  return 0;
}

}  // namespace

// Step one of the module body: the 46 forms, in the order of their headers.
int AddSharedPrimitives(PyObject* module) {
  using std::size;
  // The calls below add 15 names here, 18 from quickbits (3+3+5+3+2+5 less the 3 repeated classes'
  // worth is not a shortcut: count each list), and the rest after it.
  if (AddModuleForms(module, strutils::forms::kForms, su::kModuleName,
                     {"OrdAt", "Utf8Concat2", "Utf8Concat3", "Utf8Concat4", "GetUtf8Ptr", "AdjustUtf8Pos",
                      "Ucs4CharAtUtf8Pos", "IsSpaceAtUtf8Pos", "IsDigitAtUtf8Pos", "IsAlnumAtUtf8Pos",
                      "IsIdentifierChar", "IsIdentifierCharAtUtf8Pos", "PtrFindByte", "BytesFindByte",
                      "AdjustPosArg"}) < 0)
    return -1;
  const char* q = qb::kModuleName;
  // The same function table is searched three times, with class methods stored in between, to keep
  // the header order. The `||` chain stops at the first failure.
  if (AddModuleForms(module, qb::forms::kForms, q, {"StrInStr", "IsAlnum", "IsDigit"}) < 0 ||
      AddMethodForms(qb::gQuickbitsClasses.CLoggerType, kLoggerMethods, size(kLoggerMethods), q) < 0 ||
      AddModuleForms(module, qb::forms::kForms, q,
                     {"ULongLongValueForDoubleBits", "DoubleValueForULongLongBits", "DoubleValueForPyIntBits",
                      "GetNowTime", "OutOfTime"}) < 0 ||
      AddMethodForms(qb::gQuickbitsClasses.CNonNestedSearchType, kSearchMethods, size(kSearchMethods), q) < 0 ||
      AddModuleForms(module, qb::forms::kForms, q, {"LocationsEqual", "UpdateNestingLevel"}) < 0)
    return -1;
  const char* s = si::kModuleName;
  // Class methods and module functions alternate here as well: five for CScope, seven functions,
  // then one for CKindFilter.
  if (AddMethodForms(si::gSymbolinfoClasses.CScopeType, kScopeMethods, size(kScopeMethods), s) < 0 ||
      AddModuleForms(module, si::forms::kForms, s,
                     {"IsDefKind", "IsDefOrClassKind", "GetInfoBytesKind", "IsTopLevelModuleScope", "IsDefLineScope",
                      "IsParentOfDefLineScope", "NextNonNestedUtf8PtrIndex"}) < 0 ||
      AddMethodForms(si::gSymbolinfoClasses.CKindFilterType, kKindFilterMethods, size(kKindFilterMethods), s) < 0)
    return -1;
  if (AddMethodForms(lc::gLocationcacheClasses.CLocationCacheType, kLocationCacheMethods,
                     size(kLocationCacheMethods), lc::kModuleName) < 0)
    return -1;
  // The last form belongs to this module itself, so it uses the module's own table and name. Its
  // result is the result of the whole step: 0 on success, -1 with an exception set.
  return AddModuleForms(module, forms::kForms, kModuleName, {"FinishedWithNode"});
}

}  // namespace pysource::nodelore
