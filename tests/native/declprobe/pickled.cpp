// declprobe's pickled classes and annotated methods: the bodies their
// declaration names (declprobe.decl); everything else is generated.
#include <Python.h>

#include "declprobe_classes_impl.h"
#include "runtime.h"

namespace declprobe {

int CRecord_New(CRecord* self, PyObject* loc, int count) {
  // Boxed first, so that a failure returns with loc, count and countObj unchanged; count and
  // countObj must hold the same number.
  PyObject* box = PyLong_FromLong(count);
  if (!box) return -1;
  zelvo::SetRef(self->loc, loc ? loc : Py_None);
  self->count = count;
  Py_SETREF(self->countObj, box);
  return 0;
}

double CRecord_Weigh(CRecord* self, double by, int round) {
  double w = self->weight * by;
  if (w < 0) {
    PyErr_SetString(PyExc_ValueError, "a negative weight");
    // A negative product always raises, so a result of -1.0 can only mean an error.
    return -1.0;
  }
  // Since w is not negative here, adding a half and truncating rounds halves up: 2.5 becomes 3.0
  // and 2.4 becomes 2.0.
  return round ? static_cast<double>(static_cast<int64_t>(w + 0.5)) : w;
}

PyObject* CRecord_Describe(CRecord* self, PyObject* name, CRecord* other) {
  PyObject* o = zelvo::Obj(other);
  // other may be None behind its declared type, so it is compared before countObj is read.
  return Py_BuildValue("(OiO)", name, self->count, o == Py_None ? Py_None : other->countObj);
}

PyObject* CRecord_Plain(CRecord* self) { return Py_NewRef(self->cls_name); }

PyObject* WeighOverride(CRecord* r) {
  static zelvo::OverrideSite site("Weigh");
  PyObject* found;
  if (zelvo::FindInstanceOverride(zelvo::Obj(r), gDeclprobeClasses.CRecordType, site, 0, &found) < 0) return nullptr;
  // A null found with no error means there is no override, reported as None.
  return found ? found : Py_NewRef(Py_None);
}

}  // namespace declprobe
