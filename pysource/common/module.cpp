/*
 * Runs the two steps of a module import over one shared ModuleSetup. CreateModule builds the
 * module object from the import spec and caches it in the setup; ExecModule then fills it through
 * Prepare and the optional phases. setup.module and setup.exec_module record how far the import
 * has come and are cleared together on failure. Prepare goes before the phases, which can then
 * rely on the sys.modules entry and the assertion flag.
 */
#include "module.h"

#include "ref.h"
#include "traceback.h"

namespace zelvo {
namespace {

// The interpreter version the module is built for: the headers' own. A test
// build claims another one (ZELVO_CLAIMED_VERSION_HEX) to show the warning
// that a build for another interpreter gives.
#ifdef ZELVO_CLAIMED_VERSION_HEX
constexpr unsigned long kBuiltVersionHex = ZELVO_CLAIMED_VERSION_HEX;
#else
constexpr unsigned long kBuiltVersionHex = PY_VERSION_HEX;
#endif

// Copies one attribute of the import spec into the module dict; a missing
// attribute is skipped.
int CopySpecAttr(PyObject* spec, const char* from, PyObject* dict, const char* to, bool skip_none) {
  Ref value = Ref::steal(PyObject_GetAttrString(spec, from));
  if (!value) {
    // Only AttributeError counts as a missing attribute; an exception of another kind fails the
    // create step.
    if (PyErr_ExceptionMatches(PyExc_AttributeError)) {
      PyErr_Clear();
      return 0;
    }
    return -1;
  }
  // A plain module has None for its search locations. Storing that would give it a `__path__`,
  // which the import system takes as the mark of a package.
  if (skip_none && value.get() == Py_None) return 0;
  return PyDict_SetItemString(dict, to, value.get());
}

int Prepare(ModuleSetup& setup, PyObject* module) {
  PyObject* dict = PyModule_GetDict(module);
  if (!dict || PyDict_SetItemString(dict, "__builtins__", PyEval_GetBuiltins()) < 0) return -1;

  // The shift keeps major and minor only, so patch releases compare equal: 0x030C01F0 becomes
  // 0x030C, printed as 3 (>> 8) and 12 (& 0xFF). The warning call returns below 0 only when a
  // filter turns the warning into an exception, which then fails the import.
  unsigned long built = kBuiltVersionHex >> 16, running = Py_Version >> 16;
  if (built != running &&
      PyErr_WarnFormat(PyExc_RuntimeWarning, 1,
                       "compile time Python version %lu.%lu of module '%.100s' %s runtime version %lu.%lu",
                       built >> 8, built & 0xFF, setup.full_name, "does not match", running >> 8,
                       running & 0xFF) < 0)
    return -1;

  // A missing sys.flags gives null with no exception set; ExecModule's fallback ImportError covers
  // that case.
  Ref flags = Ref::steal(PySys_GetObject("flags") ? PyObject_GetAttrString(PySys_GetObject("flags"), "optimize")
                                                   : nullptr);
  if (!flags) return -1;
  long optimize = PyLong_AsLong(flags.get());
  if (optimize == -1 && PyErr_Occurred()) return -1;
  gAssertionsEnabled = optimize == 0;

  PyObject* modules = PyImport_GetModuleDict();  // borrowed
  Ref key = Ref::steal(PyUnicode_FromString(setup.full_name));
  if (!key) return -1;
  int has = PyDict_Contains(modules, key.get());
  if (has < 0) return -1;
  if (!has && PyDict_SetItem(modules, key.get(), module) < 0) return -1;
  return 0;
}

}  // namespace

PyObject* CreateModule(ModuleSetup& setup, PyObject* spec) {
  int64_t id = PyInterpreterState_GetID(PyInterpreterState_Get());
  if (id == -1 && PyErr_Occurred()) return nullptr;
  if (setup.interpreter_id == -1) {
    setup.interpreter_id = id;
  } else if (setup.interpreter_id != id) {
    PyErr_SetString(PyExc_ImportError,
                    "Interpreter change detected - this module can only be loaded into one interpreter per process.");
    return nullptr;
  }
  // The caller owns what a create step returns, so the cached object goes out with a reference of
  // its own.
  if (setup.module) return Ref::borrow(setup.module).release();

  Ref name = Ref::steal(PyObject_GetAttrString(spec, "name"));
  if (!name) return nullptr;
  Ref module = Ref::steal(PyModule_NewObject(name.get()));
  if (!module) return nullptr;
  PyObject* dict = PyModule_GetDict(module.get());
  if (!dict || CopySpecAttr(spec, "loader", dict, "__loader__", false) < 0 ||
      CopySpecAttr(spec, "origin", dict, "__file__", false) < 0 ||
      CopySpecAttr(spec, "parent", dict, "__package__", false) < 0 ||
      CopySpecAttr(spec, "submodule_search_locations", dict, "__path__", true) < 0)
    return nullptr;
  // Cached only once every attribute is copied: a failure above leaves setup.module null and the
  // next create builds afresh.
  setup.module = module.newref();
  return module.release();
}

int ExecModule(ModuleSetup& setup, PyObject* module) {
  if (setup.exec_module == module) return 0;
  if (setup.exec_module) {
    PyErr_Format(PyExc_RuntimeError,
                 "Module '%s' has already been imported. Re-initialisation is not supported.", setup.short_name);
    return -1;
  }
  // Set before any phase runs, so an import cycle that comes back to the same module object
  // returns 0 at the top instead of running the phases a second time.
  setup.exec_module = module;
  SetTracebackFile(setup.traceback_file);
  auto run = [module](int (*phase)(PyObject*)) { return !phase || phase(module) == 0; };
  if (Prepare(setup, module) == 0 && run(setup.publish) && run(setup.create_classes) && run(setup.bind) &&
      run(setup.body))
    return 0;

  // A phase can report failure without an exception, but the import system needs one to raise.
  if (!PyErr_Occurred()) PyErr_SetString(PyExc_ImportError, setup.init_qualname);
  AddTraceback(setup.init_qualname);
  // With exec_module left set, the new object from the next create would be refused as a
  // re-initialisation. The interpreter id stays recorded.
  setup.exec_module = nullptr;
  Py_CLEAR(setup.module);
  return -1;
}

}  // namespace zelvo
