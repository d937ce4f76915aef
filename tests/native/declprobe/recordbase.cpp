// recordbase: CRecordingBase writes down each part of its lifetime that the
// runtime runs for it (its initializer, traversal, clearing, finaliser and
// release), in a log of its own that a test reads with Events(), so that the
// order around a class derived from it in another module can be seen.
#include <Python.h>

#include <string>
#include <vector>

#include "recordbase_classes_impl.h"
#include "runtime.h"

namespace recordbase {
namespace {

// Plain native memory: the traversal writes here too, where no interpreter
// object may be made.
std::vector<std::string> gEvents;
constexpr size_t kMaxEvents = 1000;

struct Visited {
  PyObject* stop;
  std::vector<PyObject*> seen;  // borrowed while the traversal runs
};

int Visit(PyObject* o, void* arg) {
  auto* v = static_cast<Visited*>(arg);
  v->seen.push_back(o);
  return o == v->stop ? 1 : 0;
}

}  // namespace

void Record(const char* what) {
  if (gEvents.size() < kMaxEvents) gEvents.emplace_back(what);
}

int CRecordingBase_Init(CRecordingBase*) {
  Record("base init");
  return 0;
}

int CRecordingBase_Traverse(CRecordingBase*, visitproc, void*) {
  Record("base traverse");
  return 0;
}

void CRecordingBase_Clear(CRecordingBase*) { Record("base clear"); }

void CRecordingBase_Release(CRecordingBase*) { Record("base release"); }

void CRecordingBase_Finalize(PyObject*) { Record("base finalise"); }

PyObject* Events() {
  PyObject* list = PyList_New(0);
  for (size_t i = 0; list && i < gEvents.size(); ++i) {
    PyObject* s = PyUnicode_FromString(gEvents[i].c_str());
    if (!s || PyList_Append(list, s) < 0) Py_CLEAR(list);
    Py_XDECREF(s);
  }
  if (list) gEvents.clear();
  return list;
}

void Note(PyObject* what) {
  const char* text = what == Py_None ? "None" : PyUnicode_AsUTF8(what);
  if (text) Record(text);
}

PyObject* Traverse(CRecordingBase* o, PyObject* stop) {
  if (zelvo::Obj(o) == Py_None) {
    PyErr_SetString(PyExc_TypeError, "an object to traverse is needed, not None");
    return nullptr;
  }
  Visited v{stop, {}};
  int r = Py_TYPE(zelvo::Obj(o))->tp_traverse(zelvo::Obj(o), Visit, &v);
  zelvo::Ref seen = zelvo::Ref::steal(PyList_New(0));
  for (size_t i = 0; seen && i < v.seen.size(); ++i)
    if (PyList_Append(seen.get(), v.seen[i]) < 0) seen = zelvo::Ref();
  return seen ? Py_BuildValue("(iO)", r, seen.get()) : nullptr;
}

void Clear(CRecordingBase* o) {
  if (zelvo::Obj(o) == Py_None) {
    PyErr_SetString(PyExc_TypeError, "an object to clear is needed, not None");
    return;
  }
  Py_TYPE(zelvo::Obj(o))->tp_clear(zelvo::Obj(o));
}

}  // namespace recordbase
