// Fuzz target for the analyzer: arbitrary text through the logical-line
// cutter and CPGenAnalyzerImpl.AnalyzeSingleLogical, and the match/case
// parser's Python-visible builders with arbitrary ranges, in an embedded
// interpreter. The checks are harness.py's (beside this file): every line
// gives None or a SyntaxError (a report is allowed), the builders give a node,
// None or an ordinary exception; a failed check is an abort with the Python
// traceback on stderr.
//
// Run (from the fuzz build directory):
//   tests/fuzz/analyzer_fuzz -max_total_time=120 -max_len=2048 tests/fuzz/analyzer-corpus tests/fuzz/analyzer-seeds
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

PyObject* gOne = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "analyzer_fuzz: %s\n", what);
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
  PyObject* harness = PyImport_ImportModule("harness");
  if (!harness) Fail("cannot import the harness");
  gOne = PyObject_GetAttrString(harness, "one");
  if (!gOne) Fail("the harness has no one()");
  PyObject* warm = PyObject_CallMethod(harness, "setup", nullptr);
  Py_DECREF(harness);
  if (!warm) Fail("the harness's set-up failed");
  Py_DECREF(warm);
}

}  // namespace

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
