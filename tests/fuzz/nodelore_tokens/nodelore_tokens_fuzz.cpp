// Fuzz target for the node factory: token streams through the grammar
// engine, the node factory and the hand-back, in an embedded interpreter.
// The checks are harness.py's (beside this file): the factory's typed tree
// against the one the node model's rules derive from the engine's raw tree,
// then the same stream again after the hand-back, from the free lists. The
// modules come from the fuzz build's package directories, built with the
// fuzzer's coverage so that it can steer by them; a failed check is an
// abort with the Python traceback on stderr.
//
// Run (from the fuzz build directory):
//   tests/fuzz/nodelore_tokens_fuzz -max_total_time=120 -max_len=4096 tests/fuzz/nodelore_tokens-corpus \
//       tests/fuzz/nodelore_tokens-seeds
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

PyObject* gOne = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "nodelore_tokens: %s\n", what);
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
  // The build's packages, the checker's module and the harness first on the path.
  const char* paths = "import sys; sys.path[:0] = [" ZELVO_FUZZ_PATHS "]; sys.setrecursionlimit(20000)";
  if (PyRun_SimpleString(paths) != 0) Fail("path set-up failed");
  PyObject* harness = PyImport_ImportModule("harness");
  if (!harness) Fail("cannot import the harness");
  gOne = PyObject_GetAttrString(harness, "one");
  if (!gOne) Fail("the harness has no one()");
  PyObject* warm = PyObject_CallMethod(harness, "setup_all", nullptr);
  Py_DECREF(harness);
  if (!warm) Fail("the harness's set-up failed");
  Py_DECREF(warm);
}

}  // namespace

// The interpreter and the harness's tables are made once, before the first
// input, so that no input's time includes them.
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
