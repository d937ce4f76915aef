// Module set-up of the analysis modules (multi-phase initialisation).
//
// Create step: one module object per process. The first create records the
// interpreter; a create from another interpreter is refused ("Interpreter
// change detected - ..."). Later creates return the same module object.
//
// Exec step: the module body runs once. Running it again for the same module
// object does nothing; for another module object it is refused with
// RuntimeError "Module '<short name>' has already been imported.
// Re-initialisation is not supported.". A failing body leaves a traceback
// entry "init <full name>" (ImportError with that text when no exception was
// set) and is forgotten, so a later import starts again from the create step.
//
// Before the body runs, the module gets `__builtins__`, a RuntimeWarning when
// the interpreter's version differs from the one it was built for, and its
// entry in sys.modules under its full name.
#pragma once

#include <Python.h>

namespace zelvo {

// Whether the interpreter runs with assertions enabled (not -O): consistency
// checks written as assertions run only then. Read from sys.flags when the
// module is set up; the interpreter cannot change it afterwards.
inline bool gAssertionsEnabled = true;
inline bool AssertionsEnabled() { return gAssertionsEnabled; }

// Exec step, in three phases and then the body, each run only when given:
//   publish         the module's published functions and variables
//   create_classes  its classes (Create<Api>Classes of its declaration)
//   bind            what it takes from other modules
//   body            its module-level code
// A module imports no other module before its bind phase (a foreign base
// class, bound while its subclass is created, is the one exception), so two
// modules that bind each other import in either order: when the first one's
// bind phase imports the second, the second finds the first already in
// sys.modules with everything published and every class made.
struct ModuleSetup {
  const char* short_name;      // "_quickbits"
  const char* full_name;       // "pysource._quickbits"
  const char* init_qualname;   // "init pysource._quickbits"
  const char* traceback_file;  // file name shown in this module's traceback entries
  int (*body)(PyObject* module);
  int (*publish)(PyObject* module) = nullptr;
  int (*create_classes)(PyObject* module) = nullptr;
  int (*bind)(PyObject* module) = nullptr;

  // Process-wide state of the set-up.
  PyObject* module = nullptr;       // strong: the module object made by create
  PyObject* exec_module = nullptr;  // borrowed: the object whose body ran or runs
  int64_t interpreter_id = -1;
};

PyObject* CreateModule(ModuleSetup& setup, PyObject* spec);
int ExecModule(ModuleSetup& setup, PyObject* module);

// Defines the module definition and the PyInit_<name> entry point of a module
// whose set-up is the ModuleSetup `setup` (a declaration with entry=True has
// both generated; tools/gen/classgen).
#define ZELVO_MODULE_INIT(name, doc, setup)                                                 \
  static PyObject* name##_create(PyObject* spec, PyModuleDef*) {                            \
    return ::zelvo::CreateModule(setup, spec);                                              \
  }                                                                                         \
  static int name##_exec(PyObject* module) { return ::zelvo::ExecModule(setup, module); }   \
  static PyModuleDef_Slot name##_slots[] = {{Py_mod_create, reinterpret_cast<void*>(name##_create)}, \
                                            {Py_mod_exec, reinterpret_cast<void*>(name##_exec)},     \
                                            {0, nullptr}};                                  \
  static PyModuleDef name##_def = {PyModuleDef_HEAD_INIT, #name, doc, 0, nullptr, name##_slots,     \
                                   nullptr, nullptr, nullptr};                              \
  extern "C" __attribute__((visibility("default"))) PyObject* PyInit_##name() {             \
    return PyModuleDef_Init(&name##_def);                                                   \
  }

}  // namespace zelvo
