// declprobe's mapping CBag (declprobe.decl): the bodies its declaration names.
#include <Python.h>

#include "declprobe_classes_impl.h"
#include "runtime.h"

namespace declprobe {

// The dict is made before the field is touched, so a failed allocation leaves fItems as it was.
// Py_SETREF releases the old value without a null check, so fItems must already hold an object.
int CBag_New(CBag* self) {
  PyObject* d = PyDict_New();
  if (!d) return -1;
  Py_SETREF(self->fItems, d);
  return 0;
}

PyObject* CBag_get(CBag* self, PyObject* key, PyObject* default_) {
  PyObject* v = PyDict_GetItemWithError(self->fItems, key);
  // A null result means either a missing key or a failed lookup; an unhashable key raises
  // TypeError here instead of yielding default_.
  if (!v && PyErr_Occurred()) return nullptr;
  return Py_NewRef(v ? v : default_);
}

// With no return value, a refusal shows only as the pending exception, which the caller has to
// check for.
void CBag_Clear(CBag* self) {
  if (self->fFrozen) {
    PyErr_SetString(PyExc_RuntimeError, "the bag is frozen");
    return;
  }
  PyDict_Clear(self->fItems);
}

unsigned char CBag_FirstByte(CBag*, PyObject* b, unsigned char default_) {
  if (b == Py_None || PyBytes_GET_SIZE(b) == 0) return default_;
  unsigned char c = static_cast<unsigned char>(PyBytes_AS_STRING(b)[0]);
  // The byte is still returned with the error set: b"\xff" gives 255 and a ValueError, while an
  // empty b with default_ 255 gives 255 and no error, so 255 alone does not prove failure.
  if (c == 255) PyErr_SetString(PyExc_ValueError, "no byte 255 here");
  return c;
}

PyObject* CBag_GetItem(PyObject* o, PyObject* key) {
  PyObject* v = PyDict_GetItemWithError(reinterpret_cast<CBag*>(o)->fItems, key);
  // KeyError is set only when the lookup itself raised nothing, so an error from hashing or
  // comparing the key survives.
  if (!v && !PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key);
  return v ? Py_NewRef(v) : nullptr;
}

int CBag_SetItem(PyObject* o, PyObject* key, PyObject* value) {
  auto* self = reinterpret_cast<CBag*>(o);
  if (self->fFrozen) {
    PyErr_SetString(PyExc_RuntimeError, "the bag is frozen");
    return -1;
  }
  // A null value is the mapping protocol's request to delete, so the frozen check above covers del
  // as well as assignment.
  return value ? PyDict_SetItem(self->fItems, key, value) : PyDict_DelItem(self->fItems, key);
}

Py_ssize_t CBag_Len(PyObject* o) { return PyDict_GET_SIZE(reinterpret_cast<CBag*>(o)->fItems); }

namespace {

// A declared class's parameter also takes None.
bool IsBag(CBag* bag) {
  if (zelvo::Obj(bag) != Py_None) return true;
  PyErr_SetString(PyExc_TypeError, "a bag is needed, not None");
  return false;
}

}  // namespace

void ClearNatively(CBag* bag) {
  if (IsBag(bag)) bag->vtab->Clear(bag, 0);
}

unsigned char FirstByteNatively(CBag* bag, PyObject* b) {
  return IsBag(bag) ? bag->vtab->FirstByte(bag, b, 0, 0) : 255;
}

PyObject* BagConstant(Py_ssize_t i) {
  const CBagConstants& k = gCBagConstants;
  PyObject* all[] = {k.kName, k.kLimit, k.kRatio, k.kRaw, k.kShape, k.kEmpty};
  // The bound comes from the array itself, so valid indexes are 0 to 5 in the order listed;
  // negative ones do not count from the end.
  if (i < 0 || i >= static_cast<Py_ssize_t>(sizeof(all) / sizeof(all[0]))) {
    PyErr_SetString(PyExc_IndexError, "no such constant");
    return nullptr;
  }
  return Py_NewRef(all[i]);
}

}  // namespace declprobe
