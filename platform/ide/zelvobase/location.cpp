// zelvobase._location: a location's URL, hash and equality in native code.
#include "locationtype.h"

#include "location_classes_impl.h"

namespace zelvobase::location {

// Builds a location from its URL and compares it by that URL. The constructor accepts only str and
// stores the string's hash beside it, so that hashing costs no string work later and equality can
// use the hash as a first test. Equal URLs hash equally, which sets and dicts need.
int CLocationBase_New(CLocationBase* self, PyObject* url) {
  if (!PyUnicode_Check(url)) {
    PyErr_Format(PyExc_TypeError, "a location's URL must be str, not %.200s", Py_TYPE(url)->tp_name);
    return -1;
  }
  Py_hash_t hash = PyObject_Hash(url);
  if (hash == -1) return -1;
  zelvo::SetRef(self->_fUrl, url);
  self->_fHash = hash;
  return 0;
}

PyObject* CLocationBase_GetUrl(CLocationBase* self) { return Py_NewRef(self->_fUrl); }

PyObject* CLocationBase_Str(PyObject* self) { return Py_NewRef(reinterpret_cast<CLocationBase*>(self)->_fUrl); }

Py_hash_t CLocationBase_Hash(PyObject* self) { return reinterpret_cast<CLocationBase*>(self)->_fHash; }

// Equal to another location of the same URL; anything else is not compared.
PyObject* CLocationBase_RichCompare(PyObject* a, PyObject* b, int op) {
  PyTypeObject* type = gLocationClasses.CLocationBaseType;
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(a, type) || !PyObject_TypeCheck(b, type))
    Py_RETURN_NOTIMPLEMENTED;
  auto* x = reinterpret_cast<CLocationBase*>(a);
  auto* y = reinterpret_cast<CLocationBase*>(b);
  int same = 1;
  if (a != b) {
    // Different hashes prove that the URLs differ without reading them; equal hashes may be a
    // collision, so the strings still decide.
    same = x->_fHash == y->_fHash ? PyObject_RichCompareBool(x->_fUrl, y->_fUrl, Py_EQ) : 0;
    if (same < 0) return nullptr;
  }
  return PyBool_FromLong(op == Py_EQ ? same : !same);
}

}  // namespace zelvobase::location
