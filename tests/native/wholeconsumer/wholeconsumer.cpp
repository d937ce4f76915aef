// wholeconsumer: a test-only module whose import binds, as its declaration
// says, every entry that any of the eight native modules of the package binds
// (classes size-checked with their tables, variables and functions by their
// signature texts), against the modules the package builds.
#include <Python.h>

#include "runtime.h"
#include "wholeconsumer_classes_impl.h"

namespace {

PyObject* BoundCounts(PyObject*, PyObject*) {
  const int* n = wholeconsumer::kWholeconsumerBoundCounts;
  return Py_BuildValue("(iii)", n[0], n[1], n[2]);
}

PyMethodDef gMethods[] = {{"bound_counts", BoundCounts, METH_NOARGS, nullptr}, {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace wholeconsumer {

int WholeconsumerBody(PyObject* module) { return zelvo::AddFunctions(module, gMethods, "wholeconsumer"); }

}  // namespace wholeconsumer
