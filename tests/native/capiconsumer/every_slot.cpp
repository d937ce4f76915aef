// capiconsumer's slot test: every slot of every class of every declared module,
// called through this module's view of the tables (every_probe.h, generated from
// the tree's declarations, so that a new module is probed without a line here).
#include <Python.h>

#include <cstring>

#include "every_slot.h"
#include "every_probe.h"
#include "ref.h"

namespace capiconsumer {

namespace ep = zelvo::every_probe;

// [(module, class, slot, callable from Python)] in module and table order;
// every declared module is listed, with none for a module without tables.
PyObject* SlotList(PyObject*, PyObject*) {
  zelvo::Ref out = zelvo::Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (const ep::ModuleProbes* m = ep::kEveryModule; m->module; ++m) {
    ep::Probe p;
    for (size_t i = 0; m->at(i, &p); ++i) {
      zelvo::Ref item = zelvo::Ref::steal(Py_BuildValue("(sssO)", m->module, p.cls, p.slot, p.call ? Py_True : Py_False));
      if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
    }
  }
  return out.release();
}

// The modules the list holds, each once.
PyObject* ProbedModules(PyObject*, PyObject*) {
  zelvo::Ref out = zelvo::Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (const ep::ModuleProbes* m = ep::kEveryModule; m->module; ++m) {
    zelvo::Ref name = zelvo::Ref::steal(PyUnicode_FromString(m->module));
    if (!name || PyList_Append(out.get(), name.get()) < 0) return nullptr;
  }
  return out.release();
}

// call_slot(module, class, slot, obj, *args): the slot called through the bound
// table. The module's classes are bound on first use (a module that binds this
// one, or is made after it, could not be bound at its import).
PyObject* CallSlot(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 4) {
    PyErr_SetString(PyExc_TypeError, "call_slot(module, class, slot, obj, *args)");
    return nullptr;
  }
  const char* names[3];
  for (int i = 0; i < 3; ++i)
    if (!(names[i] = PyUnicode_AsUTF8(args[i]))) return nullptr;
  for (const ep::ModuleProbes* m = ep::kEveryModule; m->module; ++m) {
    if (strcmp(m->module, names[0]) != 0) continue;
    ep::Probe p;
    for (size_t i = 0; m->at(i, &p); ++i)
      if (strcmp(p.cls, names[1]) == 0 && strcmp(p.slot, names[2]) == 0 && p.call) {
        if (m->bind() < 0) return nullptr;
        return p.call(args[3], args + 4, nargs - 4);
      }
  }
  PyErr_Format(PyExc_LookupError, "no callable slot %s.%s.%s", names[0], names[1], names[2]);
  return nullptr;
}

}  // namespace capiconsumer
