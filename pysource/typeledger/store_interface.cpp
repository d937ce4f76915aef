// CDetailsStore, the interface of the details store: four abstract
// operations that the concrete store supplies, and the four lookups filtered
// by details class that every store shares, on top of GetDetails.
#include "recordsupport.h"

namespace pysource::typeledger {

namespace {

PyObject* Abstract() {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

// GetDetails through the store's table (its own implementation, or a Python
// method that redefines it), kept when it is an instance of `cls`.
PyObject* DetailsOfClass(CDetailsStore* self, PyObject* arg, PyObject* ctx, PyTypeObject* cls) {
  Ref found = Ref::steal(self->vtab->GetDetails(self, arg, ctx, 0));
  if (!found) return nullptr;
  if (found.get() != Py_None && !PyObject_TypeCheck(found.get(), gTypeledgerClasses.CTypeLedgerType))
    return zelvo::CannotConvert(found.get(), gTypeledgerClasses.CTypeLedgerType);
  if (found.get() != Py_None && PyObject_TypeCheck(found.get(), cls)) return found.release();
  Py_RETURN_NONE;
}

}  // namespace

PyObject* CDetailsStore_GetDetails(CDetailsStore*, PyObject*, PyObject*) { return Abstract(); }
PyObject* CDetailsStore_GetDetailsSet(CDetailsStore*, PyObject*, PyObject*) { return Abstract(); }
PyObject* CDetailsStore_GetDetailsForInstance(CDetailsStore*, PyObject*, PyObject*) { return Abstract(); }
PyObject* CDetailsStore_GetDetailsSetForInstances(CDetailsStore*, PyObject*, PyObject*) { return Abstract(); }

PyObject* CDetailsStore_GetClassDetails(CDetailsStore* self, PyObject* arg, PyObject* ctx) {
  return DetailsOfClass(self, arg, ctx, gTypeledgerClasses.CClassDetailsType);
}
PyObject* CDetailsStore_GetCallableDetails(CDetailsStore* self, PyObject* arg, PyObject* ctx) {
  return DetailsOfClass(self, arg, ctx, gTypeledgerClasses.CCallableDetailsType);
}
PyObject* CDetailsStore_GetTypeAliasDetails(CDetailsStore* self, PyObject* arg, PyObject* ctx) {
  return DetailsOfClass(self, arg, ctx, gTypeledgerClasses.CTypeAliasDetailsType);
}
PyObject* CDetailsStore_GetDefLineDetails(CDetailsStore* self, PyObject* arg, PyObject* ctx) {
  return DetailsOfClass(self, arg, ctx, gTypeledgerClasses.CDefLineDetailsType);
}

}  // namespace pysource::typeledger
