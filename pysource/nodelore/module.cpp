// The body of pysource.nodelore (its set-up is generated from nodelore.decl:
// its two native functions published, its 71 classes made, binding the
// grammar engine's converter base on the way, what it takes from other
// modules bound): the shared primitives, the imports, the constants, the
// class-level tables and the module functions.
#include "nodelore_impl.h"

#include "nodelore_forms.h"
#include "namespaces.h"

namespace pysource::nodelore {

Py_ssize_t kMaxDepth = 0;
PyObject* gParserGrammarDefault = nullptr;
PyObject* gAnalyzerGrammarDefault = nullptr;
PyObject* gAnalyzerHintGrammarDefault = nullptr;

int AddClassTables(PyObject* module);      // statelist.cpp

namespace {

using zelvo::Ref;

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
    PyObject* names = reinterpret_cast<PyObject*>(*si::gSymbolinfo.builtintypenames);
    Ref name = Ref::steal(PyObject_GetAttrString(names ? names : Py_None, l.field));
    Ref info = Ref::steal(name ? si::gSymbolinfo.BuildLiteralInfo(name.get(), Py_None, 0) : nullptr);
    if (Store(module, l.attr, info.get()) < 0) return -1;
  }
  return 0;
}

}  // namespace

// Before the module publishes: the node model's own state.
int NodelorePublishStep(PyObject*) { return InitNodeModel(); }

int NodeloreBody(PyObject* module) {
  if (InstallNodelorePrimitiveForms(module) < 0 || Imports(module) < 0 || Constants(module) < 0 ||
      AddClassTables(module) < 0 || AddNodeloreFunctions(module) < 0)
    return -1;
  return 0;
}

}  // namespace pysource::nodelore
