// Set-up of pysource.nodelore: publishes its two native functions, creates its
// 71 classes (binding the grammar engine's converter base on the way), binds
// the classes, variables and functions it takes from other modules, then runs
// the module body: the shared primitives, the imports, the constants, the
// class-level tables and the module functions.
#include "nodelore_impl.h"

namespace pysource::nodelore {

Py_ssize_t kMaxDepth = 0;
PyObject* gParserGrammarDefault = nullptr;
PyObject* gAnalyzerGrammarDefault = nullptr;
PyObject* gAnalyzerHintGrammarDefault = nullptr;

BoundFunctions gFn;
BoundDestroyableVariables gDestroyableVars;
BoundSymbolinfoVariables gSi;
BoundLogicallineVariables gLl;
BoundBuiltinClasses gBuiltinClasses;

int AddSharedPrimitives(PyObject* module);  // primitives.cpp
int AddClassTables(PyObject* module);      // statelist.cpp

namespace {

using zelvo::Ref;
namespace qb = ::pysource::quickbits;
namespace og = ::pysource::optpgen;
namespace bb = ::pysource::bytebuffer;
namespace pc = ::pysource::pycodeutils;
namespace lc = ::pysource::locationcache;
namespace zd = ::zelvobase::destroyable;

using zelvo::tArrayObject;

// --- step 2: published functions --------------------------------------------------------

int Publish(PyObject* module) {
  if (InitNodeModel() < 0) return -1;
  // The module's own copies of the inline primitives call it directly.
  gNodelore.FinishedWithNode = FinishedWithNodeAtDepth;
  gNodelore.IsTupleLiteralNode = IsTupleLiteralNode;
  if (zelvo::PublishFunction(module, "__FinishedWithNode", &FinishedWithNodeAtDepth) < 0) return -1;
  return zelvo::PublishFunction(module, "IsTupleLiteralNode", &IsTupleLiteralNode);
}

// --- step 4: outside classes --------------------------------------------------------------

int BindBuiltin(const char* module, const char* name, Py_ssize_t size, PyTypeObject** out) {
  *out = zelvo::BindClass(module, name, size);
  if (!*out) return -1;
  Py_DECREF(*out);  // builtins and array outlive the module
  return 0;
}

int BindClasses() {
  auto& b = gBuiltinClasses;
  if (BindBuiltin("builtins", "type", sizeof(PyHeapTypeObject), &b.type) < 0 ||
      BindBuiltin("builtins", "bool", sizeof(PyLongObject), &b.boolean) < 0 ||
      BindBuiltin("builtins", "complex", sizeof(PyComplexObject), &b.complex) < 0 ||
      BindBuiltin("array", "array", sizeof(tArrayObject), &b.array) < 0)
    return -1;
  return og::BindParserClass() < 0 || bb::BindCWritableByteBufferClass() < 0 ||
                 bb::BindCEncodedByteBufferReaderClass() < 0 || su::Bind_CTextPosInfoClass() < 0 ||
                 qb::BindCLoggerClass() < 0 || qb::BindCStringTokenizerClass() < 0 ||
                 qb::BindCNonNestedSearchClass() < 0 || pc::BindCNonNestedScannerClass() < 0 ||
                 pc::BindCArgTextInfoClass() < 0 || zd::Bind_CHandlerRecordClass() < 0 ||
                 zd::Bind_CEmissionStackItemClass() < 0 || zd::BindCDestroyableClass() < 0 ||
                 si::BindCSingleResolvedInfoClass() < 0 || si::BindCScopeClass() < 0 ||
                 si::BindCFullyScopedNameClass() < 0 || si::BindCUnpackedClassInfoClass() < 0 ||
                 si::BindCDefInfoClass() < 0 || si::BindCKindFilterClass() < 0 ||
                 si::Bind_CScopeNameOpsClass() < 0 || si::Bind_CBuiltinTypeNamesClass() < 0 ||
                 si::Bind_CExprOpsClass() < 0 || si::BindCUnpackedDeclTypeParamClass() < 0 ||
                 si::Bind_CPackedOpsClass() < 0 || lc::BindCLocationCacheClass() < 0 ||
                 ll::BindCLogicalLineClass() < 0
             ? -1
             : 0;
}

// --- step 5: outside variables ------------------------------------------------------------

template <class T>
int Var(const char* module, const char* name, T** out) {
  return zelvo::BindVariable(module, name, out);
}

int BindVariables() {
  PyObject** time_func = nullptr;
  if (Var(qb::kModuleName, "__TimeFunc", &time_func) < 0) return -1;
  qb::gQuickbits.TimeFunc = time_func;
  const char* d = zd::kModuleName;
  auto& v = gDestroyableVars;
  if (Var(d, "_gEmissionStack", &v.EmissionStack) < 0 || Var(d, "_gClassSignalHandlers", &v.ClassSignalHandlers) < 0 ||
      Var(d, "_gSignalsForCls", &v.SignalsForCls) < 0 || Var(d, "_kEmptyFrozenset", &v.EmptyFrozenset) < 0 ||
      Var(d, "_gLogAllEmissions", &v.LogAllEmissions) < 0 || Var(d, "_gQObjectClass", &v.QObjectClass) < 0 ||
      Var(d, "_gTriedToImportQObject", &v.TriedToImportQObject) < 0 ||
      Var(d, "_gQtMainloopMod", &v.QtMainloopMod) < 0 ||
      Var(d, "_gTriedToImportQtMainloopMod", &v.TriedToImportQtMainloopMod) < 0)
    return -1;
  const char* s = si::kModuleName;
#define SI_KIND(Name, c)                                                                                   \
  if (Var(s, "k" #Name "Prefix", &gSi.k##Name##Prefix) < 0 || Var(s, "k" #Name "Kind", &gSi.k##Name##Kind) < 0) \
    return -1;
#define SI_KIND_SPEC(Name, c)                                                                            \
  if (Var(s, "k" #Name "Spec", &gSi.k##Name##Spec) < 0 || Var(s, "k" #Name "Kind", &gSi.k##Name##Kind) < 0) \
    return -1;
#define SI_PREFIX_STR(Name) \
  if (Var(s, "k" #Name "PrefixStr", &gSi.k##Name##PrefixStr) < 0) return -1;
#define SI_BYTES(name, text) \
  if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_STR(name, text) \
  if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_SIZE(name, value) \
  if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_OPS(name, Class) \
  if (Var(s, #name, &gSi.name) < 0) return -1;
#include "symbolinfo_vars.def"
#undef SI_KIND
#undef SI_KIND_SPEC
#undef SI_PREFIX_STR
#undef SI_BYTES
#undef SI_STR
#undef SI_SIZE
#undef SI_OPS
#define LL_KIND(name, text) \
  if (Var(ll::kModuleName, #name, &gLl.name) < 0) return -1;
#include "kinds.def"
#undef LL_KIND
  return 0;
}

// --- step 6: outside functions ------------------------------------------------------------

template <class F>
int Fn(const char* module, const char* name, F* out) {
  return zelvo::BindFunction(module, name, out);
}

int BindFunctions() {
  const char* u = su::kModuleName;
  const char* q = qb::kModuleName;
  const char* s = si::kModuleName;
  const char* l = ll::kModuleName;
  auto& f = gFn;
  if (Fn(u, "AsUtf8", &f.AsUtf8) < 0 || Fn(u, "AsStr", &f.AsStr) < 0 ||
      Fn(u, "BytesForInteger", &f.BytesForInteger) < 0 || Fn(u, "Utf8Concat5", &f.Utf8Concat5) < 0 ||
      Fn(u, "Utf8Len", &f.Utf8Len) < 0 || Fn(u, "IsUtf8LeadByte", &f.IsUtf8LeadByte) < 0 ||
      Fn(u, "_NonInlineUcs4CharAtUtf8Pos", &f.NonInlineUcs4CharAtUtf8Pos) < 0 ||
      Fn(u, "TextPosInfo", &f.TextPosInfo) < 0 || Fn(q, "GetTokenType", &f.GetTokenType) < 0 ||
      Fn(q, "_FindStringEndNonNested", &f.FindStringEndNonNested) < 0 ||
      Fn(s, "EncodeStringLiteral", &f.EncodeStringLiteral) < 0 || Fn(s, "BuildLiteralInfo", &f.BuildLiteralInfo) < 0 ||
      Fn(s, "ParentScopeName", &f.ParentScopeName) < 0 ||
      Fn(s, "ParentAndLeafScopeNames", &f.ParentAndLeafScopeNames) < 0 ||
      Fn(s, "RemoveAllScopeNameSubscripts", &f.RemoveAllScopeNameSubscripts) < 0 ||
      Fn(s, "GetInstanceNameForClass", &f.GetInstanceNameForClass) < 0 ||
      Fn(s, "SplitTrailers", &f.SplitTrailers) < 0 ||
      Fn(s, "FullyScopedNameWithScope", &f.FullyScopedNameWithScope) < 0 ||
      Fn(s, "ObjectForStringLiteral", &f.ObjectForStringLiteral) < 0 || Fn(s, "BuildArgInfo", &f.BuildArgInfo) < 0 ||
      Fn(s, "_NonInlineNextNonNestedUtf8PtrIndex", &f.NonInlineNextNonNestedUtf8PtrIndex) < 0 ||
      Fn(l, "FindMatchOrCaseType", &f.FindMatchOrCaseType) < 0 ||
      Fn(l, "NonNestedFindTokenIndex", &f.NonNestedFindTokenIndex) < 0)
    return -1;
  qb::gQuickbits.FindStringEndNonNested = f.FindStringEndNonNested;
  qb::gQuickbits.GetTokenType = f.GetTokenType;
  return 0;
}

int Bind(PyObject*) {
  if (BindClasses() < 0 || BindVariables() < 0 || BindFunctions() < 0) return -1;
  // What the compiled-in primitives of the neighbours' headers use.
  return si::BindSymbolinfo() < 0 || su::BindStrutils() < 0 ? -1 : 0;
}

// --- the module body: imports -------------------------------------------------------------

int Store(PyObject* module, const char* name, PyObject* value) {
  return value ? PyModule_AddObjectRef(module, name, value) : -1;
}

// import <name>, bound under the top-level package's name.
int ImportPlain(PyObject* module, const char* name, const char* bound) {
  Ref m = Ref::steal(PyImport_ImportModuleLevel(name, PyModule_GetDict(module), nullptr, nullptr, 0));
  return Store(module, bound, m.get());
}

// from <package> import <name> (level 1: the package that holds this module).
int ImportFrom(PyObject* module, const char* package, const char* name, int level) {
  Ref fromlist = Ref::steal(Py_BuildValue("(s)", name));
  if (!fromlist) return -1;
  Ref pkg = Ref::steal(PyImport_ImportModuleLevel(package, PyModule_GetDict(module), nullptr, fromlist.get(), level));
  if (!pkg) return -1;
  Ref value = Ref::steal(PyObject_GetAttrString(pkg.get(), name));
  if (!value) {
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return -1;
    PyErr_Clear();
    // The registry entry <package>.<name>, as the import statement falls back to.
    Ref pkg_name = Ref::steal(PyObject_GetAttrString(pkg.get(), "__name__"));
    Ref full = Ref::steal(pkg_name ? PyUnicode_FromFormat("%U.%s", pkg_name.get(), name) : nullptr);
    if (!full) return -1;
    PyObject* found = PyImport_GetModule(full.get());
    if (!found) {
      if (!PyErr_Occurred()) PyErr_Format(PyExc_ImportError, "cannot import name %s", name);
      return -1;
    }
    value = Ref::steal(found);
  }
  return Store(module, name, value.get());
}

// lib2to3 warns on import from 3.11 on that it is deprecated; this one
// warning is silenced, so that -W error fails the import only where meant.
int ImportPgen(PyObject* module) {
  Ref warnings = Ref::steal(PyImport_ImportModule("warnings"));
  Ref cm = Ref::steal(warnings ? PyObject_CallMethod(warnings.get(), "catch_warnings", nullptr) : nullptr);
  Ref entered = Ref::steal(cm ? PyObject_CallMethod(cm.get(), "__enter__", nullptr) : nullptr);
  if (!entered) return -1;
  int r = -1;
  {
    Ref ignored = Ref::steal(PyObject_CallMethod(warnings.get(), "filterwarnings", "ssOs", "ignore",
                                                 "lib2to3 package is deprecated", PyExc_DeprecationWarning, ""));
    Ref pending = Ref::steal(ignored ? PyObject_CallMethod(warnings.get(), "filterwarnings", "ssOs", "ignore",
                                                           "lib2to3 package is deprecated",
                                                           PyExc_PendingDeprecationWarning, "")
                                     : nullptr);
    if (pending) r = ImportFrom(module, "lib2to3.pgen2", "pgen", 0);
  }
  // Leave the context whatever happened; an import failure stays the error.
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref left = Ref::steal(PyObject_CallMethod(cm.get(), "__exit__", "OOO", Py_None, Py_None, Py_None));
  if (type) {
    PyErr_Restore(type, value, tb);
    return -1;
  }
  return left ? r : -1;
}

int Imports(PyObject* module) {
  if (ImportPlain(module, "keyword", "keyword") < 0 || ImportPlain(module, "re", "re") < 0 ||
      ImportPlain(module, "sys", "sys") < 0 || ImportPlain(module, "token", "token") < 0 ||
      ImportPlain(module, "os.path", "os") < 0 || ImportPlain(module, "time", "time") < 0 ||
      ImportPlain(module, "typing", "typing") < 0 || ImportPgen(module) < 0)
    return -1;
  if (ImportFrom(module, "", "_quickbits", 1) < 0 || ImportFrom(module, "", "pycodeutils", 1) < 0 ||
      ImportFrom(module, "", "strutils", 1) < 0 || ImportPlain(module, "config", "config") < 0 ||
      ImportFrom(module, "", "logicalline", 1) < 0 || ImportFrom(module, "", "symbolinfo", 1) < 0 ||
      ImportFrom(module, "", "logicalinspect", 1) < 0 || ImportFrom(module, "zelvoutils", "reflect", 0) < 0 ||
      ImportFrom(module, "", "optpgen", 1) < 0 || ImportFrom(module, "", "utils", 1) < 0)
    return -1;
  return 0;
}

// --- the module body: constants -----------------------------------------------------------

int Constants(PyObject* module) {
  if (Store(module, "kPy2DefaultGrammar", Ref::steal(PyUnicode_FromString("Python-Grammar-2.7")).get()) < 0 ||
      Store(module, "kPy3DefaultGrammar", Ref::steal(PyUnicode_FromString("Python-Grammar-3.8")).get()) < 0)
    return -1;
  kMaxDepth = 100;
  static const struct {
    const char* attr;
    const char* field;
  } kLiterals[] = {{"kListInstanceName", "kListInstance"},     {"kDictInstanceName", "kDictInstance"},
                   {"kSetInstanceName", "kSetInstance"},       {"kTupleInstanceName", "kTupleInstance"},
                   {"kStringInstanceName", "kStrInstance"},    {"kUnicodeInstanceName", "kUnicodeInstance"},
                   {"kBytesInstanceName", "kBytesInstance"},   {"kIntLiteralName", "kIntInstance"},
                   {"kFloatLiteralName", "kFloatInstance"}};
  for (const auto& l : kLiterals) {
    PyObject* names = reinterpret_cast<PyObject*>(*gSi.builtintypenames);
    Ref name = Ref::steal(PyObject_GetAttrString(names ? names : Py_None, l.field));
    Ref info = Ref::steal(name ? gFn.BuildLiteralInfo(name.get(), Py_None, 0) : nullptr);
    if (Store(module, l.attr, info.get()) < 0) return -1;
  }
  return 0;
}

int Body(PyObject* module) {
  if (AddSharedPrimitives(module) < 0 || Imports(module) < 0 || Constants(module) < 0 ||
      AddClassTables(module) < 0 || AddNodeloreFunctions(module) < 0)
    return -1;
  return 0;
}

}  // namespace
}  // namespace pysource::nodelore

ZELVO_PACKAGE_MODULE(nodelore, "nodelore -- pgen based inspection of Python source code", pysource::nodelore::Body,
                     pysource::nodelore::Publish, pysource::nodelore::CreateNodeloreClasses, pysource::nodelore::Bind)
