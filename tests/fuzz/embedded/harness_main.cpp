// The libFuzzer entry of the targets whose checks are written in Python: an
// embedded interpreter with the build's packages and the target's harness
// module first on the path, the harness's set-up run once before the first
// input (so that no input's time includes it), then each input handed to the
// harness's one() as bytes. A failed check, an exception out of one(), is an
// abort with the Python traceback on stderr.
//
// A target defines ZELVO_FUZZ_NAME (for messages), ZELVO_FUZZ_HARNESS (the
// harness module), ZELVO_FUZZ_SETUP (Python statements run after the import,
// the module bound to `harness`), ZELVO_PYTHON_HOME and ZELVO_FUZZ_PATHS (the
// path entries as a Python list's items): see zelvo_embedded_fuzzer().
#include <Python.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

PyObject* gOne = nullptr;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "%s: %s\n", ZELVO_FUZZ_NAME, what);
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
  const char* setup =
      "import sys\n"
      "sys.path[:0] = [" ZELVO_FUZZ_PATHS "]\n"
      "import " ZELVO_FUZZ_HARNESS " as harness\n" ZELVO_FUZZ_SETUP "\n";
  if (PyRun_SimpleString(setup) != 0) Fail("the harness's set-up failed");
  PyObject* harness = PyImport_ImportModule(ZELVO_FUZZ_HARNESS);
  if (!harness) Fail("cannot import the harness");
  gOne = PyObject_GetAttrString(harness, "one");
  Py_DECREF(harness);
  if (!gOne) Fail("the harness has no one()");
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
