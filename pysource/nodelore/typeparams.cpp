// Type parameters (PEP 695) and the two pseudo statements that carry them: a
// class or function with its parameters, and the type alias statement. The
// parser driver builds these nodes itself (no class info, children only).
//
// A parameter's accessors read children through the table only (None for
// what is absent) and ask one another through the table, so that an override
// of one is seen by the others.
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

// --- CTypeParameter: ['*'|'**'] name [':' bound] ['=' default] ----------------------------

PyObject* CTypeParameter_GetPrefix(CTypeParameter* self) {
  PyObject* text = AsNode(self)->vtab->GetChildText(AsNode(self), 0, 0);
  if (!text || text == Py_None) return text;
  if (TextIs(text, "*") || TextIs(text, "**")) return text;
  Py_DECREF(text);
  Py_RETURN_NONE;
}

Py_ssize_t CTypeParameter__GetNameIndex(CTypeParameter* self) {
  PyObject* prefix = self->vtab->GetPrefix(self, 0);
  if (!prefix) return -2;
  bool has_prefix = prefix != Py_None;
  Py_DECREF(prefix);
  Py_ssize_t n = AsNode(self)->vtab->GetChildCount(AsNode(self), 0);
  if (n == -2) return -2;
  if (has_prefix) return n >= 2 ? 1 : -1;
  return n >= 1 ? 0 : -1;
}

PyObject* CTypeParameter_GetName(CTypeParameter* self) {
  Py_ssize_t i = self->vtab->_GetNameIndex(self, 0);
  if (i == -2) return nullptr;
  if (i == -1) Py_RETURN_NONE;
  return AsNode(self)->vtab->GetChildText(AsNode(self), i, 0);
}

PyObject* CTypeParameter_GetNameNode(CTypeParameter* self) {
  Py_ssize_t i = self->vtab->_GetNameIndex(self, 0);
  if (i == -2) return nullptr;
  if (i == -1) Py_RETURN_NONE;
  return AsNode(self)->vtab->GetChild(AsNode(self), i, 0);
}

PyObject* CTypeParameter_GetSpecNode(CTypeParameter* self) {
  Py_ssize_t i = self->vtab->_GetNameIndex(self, 0);
  if (i == -2) return nullptr;
  if (i == -1) Py_RETURN_NONE;
  int colon = ChildTextIs(AsNode(self), i + 1, ":");
  if (colon == -2) return nullptr;
  if (!colon) Py_RETURN_NONE;
  return AsNode(self)->vtab->GetChild(AsNode(self), i + 2, 0);
}

PyObject* CTypeParameter_GetDefaultNode(CTypeParameter* self) {
  Py_ssize_t i = self->vtab->_GetNameIndex(self, 0);
  if (i == -2) return nullptr;
  if (i == -1) Py_RETURN_NONE;
  for (Py_ssize_t at : {i + 1, i + 3}) {  // a default alone, or after a bound
    int equals = ChildTextIs(AsNode(self), at, "=");
    if (equals == -2) return nullptr;
    if (equals) return AsNode(self)->vtab->GetChild(AsNode(self), at + 1, 0);
  }
  Py_RETURN_NONE;
}

// --- CWithTypeParameters: parameters..., statement ------------------------------------------

PyObject* CWithTypeParameters_GetTypeParameters(CWithTypeParameters* self) {
  PyObject* c = ChildList(AsNode(self));
  if (!c) return nullptr;
  return PyList_GetSlice(c, 0, PyList_GET_SIZE(c) - 1);
}

PyObject* CWithTypeParameters_GetTypeParameterScopedStatement(CWithTypeParameters* self) {
  PyObject* child = DirectChild(AsNode(self), -1);
  return child ? Py_NewRef(child) : nullptr;
}

// --- CTypeAliasStmt: name, parameters..., '=', definition ------------------------------------

PyObject* CTypeAliasStmt_GetTypeParameters(CTypeAliasStmt* self) {
  PyObject* c = ChildList(AsNode(self));
  if (!c) return nullptr;
  Py_ssize_t n = PyList_GET_SIZE(c);
  return PyList_GetSlice(c, 1, n >= 3 ? n - 2 : 1);
}

PyObject* CTypeAliasStmt_GetAliasName(CTypeAliasStmt* self) { return NodeResultAt(AsNode(self), 0); }
PyObject* CTypeAliasStmt_GetAliasDefinition(CTypeAliasStmt* self) { return NodeResultAt(AsNode(self), -1); }

}  // namespace pysource::nodelore
