/* Test fixture: an interpreter library of another make, which lacks
   Py_NoUserSiteDirectory. The launcher must refuse it. */
#include <wchar.h>

__attribute__((visibility("default"))) int Py_IgnoreEnvironmentFlag;
__attribute__((visibility("default"))) int Py_OptimizeFlag;
__attribute__((visibility("default"))) int Py_NoSiteFlag;

__attribute__((visibility("default"))) int Py_Main(int argc, wchar_t** argv) {
  (void)argc;
  (void)argv;
  return 77;
}

__attribute__((visibility("default"))) void Py_SetPythonHome(const wchar_t* home) { (void)home; }
