// Fuzz target for the node classes: each input decodes into a tree of nodes
// (classes from the declaration table, None entries, objects of the wrong
// class, idle nodes) and every slot of every node's table is called, in an
// embedded interpreter. The checks are harness.py's (beside this file): a
// slot may raise only the exceptions its operation specifies; anything else
// (or a crash) is a finding. A failed check is an abort with the Python
// traceback on stderr.
//
// Run (from the fuzz build directory):
//   tests/fuzz/nodes_fuzz -max_total_time=120 -max_len=1024 tests/fuzz/nodes-corpus tests/fuzz/nodes-seeds
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

PyObject* gOne = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "nodes: %s\n", what);
  if (PyErr_Occurred()) PyErr_Print();
  std::fflush(stderr);
  std::abort();
}

void Start() {
  PyConfig config;
  PyConfig_InitIsolatedConfig(&config);
  config.install_signal_handlers = 0;
  PyStatus status = PyConfig_SetBytesString(&config, &config.home, ZELVO_PYTHON_HOME);
  if (PyStatus_Exception(status)) Fail("no interpreter home");
  status = Py_InitializeFromConfig(&config);
  PyConfig_Clear(&config);
  if (PyStatus_Exception(status)) Fail("the interpreter does not start");
  const char* paths = "import sys; sys.path[:0] = [" ZELVO_FUZZ_PATHS "]";
  if (PyRun_SimpleString(paths) != 0) Fail("path set-up failed");
  PyObject* harness = PyImport_ImportModule("harness_nodes");
  if (!harness) Fail("cannot import the harness");
  gOne = PyObject_GetAttrString(harness, "one");
  if (!gOne) Fail("the harness has no one()");
  PyObject* ready = PyObject_CallMethod(harness, "setup", "s", ZELVO_NODELORE_DECL);
  Py_DECREF(harness);
  if (!ready) Fail("the harness's set-up failed");
  Py_DECREF(ready);
}

}  // namespace

// The interpreter and the harness's tables are made once, before the first input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Start();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  PyObject* bytes = PyBytes_FromStringAndSize(reinterpret_cast<const char*>(data), static_cast<Py_ssize_t>(size));
  if (!bytes) Fail("no bytes object");
  PyObject* result = PyObject_CallOneArg(gOne, bytes);
  Py_DECREF(bytes);
  if (!result) Fail("check failed");
  Py_DECREF(result);
  return 0;
}
