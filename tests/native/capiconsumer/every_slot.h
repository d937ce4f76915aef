// capiconsumer's slot test (every_slot.cpp).
#pragma once

#include <Python.h>

namespace capiconsumer {

PyObject* SlotList(PyObject*, PyObject*);
PyObject* ProbedModules(PyObject*, PyObject*);
PyObject* CallSlot(PyObject*, PyObject* const* args, Py_ssize_t nargs);

}  // namespace capiconsumer
