// genprobe: a test-only module whose classes are genprobe.decl's alone.
#include <Python.h>

#include "declprobe_classes.h"
#include "genprobe_classes_impl.h"
#include "runtime.h"

namespace genprobe {

PyObject* CCtx_Fail(CCtx*) {
  PyErr_SetString(PyExc_ValueError, "failed");
  return nullptr;
}

PyObject* CStore_GetDetails(CStore*, PyObject*, PyObject*) {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

PyObject* CStore_Lookup(CStore* self, PyObject* arg, PyObject* ctx) { return self->vtab->GetDetails(self, arg, ctx, 0); }

PyObject* CStoreImpl_GetDetails(CStoreImpl*, PyObject* arg, CCtx* ctx) {
  return Py_BuildValue("(OO)", arg, ctx ? reinterpret_cast<PyObject*>(ctx) : Py_None);
}

int CCountdown_New(CCountdown* self, Py_ssize_t n) {
  self->fN = n;
  return 0;
}

PyObject* CCountdown_Iter(PyObject* self) { return Py_NewRef(self); }

PyObject* CCountdown_Next(PyObject* self) {
  auto* c = reinterpret_cast<CCountdown*>(self);
  if (c->fN <= 0) return nullptr;
  return PyLong_FromSsize_t(c->fN--);
}

// Sets the read-only twins (and the fields) from the arguments; the sum of
// the two numbers.
int64_t CFields_Fill(CFields* self, char c, int64_t big, PyObject* names) {
  self->fChar = self->fCharRo = c;
  self->fBig = self->fBigRo = big;
  Py_XSETREF(self->fNames, Py_NewRef(names));
  Py_XSETREF(self->fNamesRo, Py_NewRef(names));
  return c + big;
}

int CHolder_Traverse(CHolder* self, visitproc visit, void* arg) {
  Py_VISIT(self->_fHeld);
  return 0;
}

void CHolder_Clear(CHolder* self) { Py_CLEAR(self->_fHeld); }

void CHolder_Free(CHolder* self) { Py_CLEAR(self->_fHeld); }

void CHolder_Hold(CHolder* self, PyObject* o) { Py_XSETREF(self->_fHeld, Py_NewRef(o)); }

PyObject* CHolder_Held(CHolder* self) { return Py_NewRef(self->_fHeld ? self->_fHeld : Py_None); }

// Calls genprobe.on_finalise(self, fNote) when the module has one (a test
// sets it), reporting its exception as unraisable, as the interpreter does.
void CFinalised_Finalize(PyObject* self) {
  PyObject* exc = PyErr_GetRaisedException();
  PyObject* module = PyImport_ImportModule("genprobe");
  PyObject* hook = module ? PyObject_GetAttrString(module, "on_finalise") : nullptr;
  if (!hook && PyErr_ExceptionMatches(PyExc_AttributeError)) PyErr_Clear();  // no test is watching
  PyObject* note = reinterpret_cast<CFinalised*>(self)->fNote;
  PyObject* r = hook ? PyObject_CallFunctionObjArgs(hook, self, note ? note : Py_None, nullptr) : nullptr;
  if (!r && PyErr_Occurred()) PyErr_WriteUnraisable(self);
  Py_XDECREF(r);
  Py_XDECREF(hook);
  Py_XDECREF(module);
  PyErr_SetRaisedException(exc);
}

double RecordWeight(PyObject* record, double by) {
  if (!zelvo::CheckArgType(record, declprobe::gDeclprobeClasses.CRecordType, "record", false, false)) return -1.0;
  auto* r = reinterpret_cast<declprobe::CRecord*>(record);
  return r->vtab->Weigh(r, by, 0);
}

}  // namespace genprobe
