#include "traceback.h"

#include "ref.h"

#include <frameobject.h>

#include <unordered_map>

namespace zelvo {
namespace {

const char* g_filename = "<native>";

// One code object per qualified name: creating them is the expensive part of
// an entry and failing operations tend to fail repeatedly.
std::unordered_map<const char*, PyCodeObject*>& CodeCache() {
  static auto* cache = new std::unordered_map<const char*, PyCodeObject*>();
  return *cache;
}

}  // namespace

void SetTracebackFile(const char* filename) { g_filename = filename; }

void AddTraceback(const char* qualname) { AddTraceback(qualname, g_filename); }

void AddTraceback(const char* qualname, const char* filename) {
  if (!PyErr_Occurred()) return;
  PyObject* exc = PyErr_GetRaisedException();
  // (a name's entries always show one file: the cache stays keyed by the name)
  PyCodeObject*& code = CodeCache()[qualname];
  if (!code) code = PyCode_NewEmpty(filename, qualname, 0);
  if (code) {
    static PyObject* globals = PyDict_New();
    if (globals) {
      PyFrameObject* frame = PyFrame_New(PyThreadState_Get(), code, globals, nullptr);
      if (frame) {
        PyErr_SetRaisedException(exc);
        PyTraceBack_Here(frame);
        Py_DECREF(frame);
        return;
      }
    }
  }
  // Could not build the entry: keep the original exception, not ours.
  PyErr_Clear();
  PyErr_SetRaisedException(exc);
}

}  // namespace zelvo
