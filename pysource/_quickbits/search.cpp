// The non-nested search: bytes found only outside brackets and string
// literals. The record's operations are inline (quickbits.h); this unit holds
// the string-literal skip that every module binds, and the class.
#include "quickbits_impl.h"

namespace pysource::quickbits {

using zelvo::Ref;

PyTypeObject* gSearchType = nullptr;

Py_ssize_t _FindStringEndNonNested(tNonNestedStruct* s, Py_ssize_t pos) {
  // An f-string prefix before the quote makes the literal an f-string, whose
  // replacement fields may hold quotes of their own: start the token there.
  Py_ssize_t start = pos;
  const char* text = s->utf8_ptr;
  if (pos >= 1) {
    unsigned char before = zelvo::ascii::ToLower(static_cast<unsigned char>(text[pos - 1]));
    if (before == 'f')
      start = pos - 1;
    else if (before == 'r' && pos >= 2 && zelvo::ascii::ToLower(static_cast<unsigned char>(text[pos - 2])) == 'f')
      start = pos - 2;
  }
  return GetTokenEndUtf8PtrAndLen(text, s->end, start, 0, 0);
}

namespace {

// Idle searches kept for reuse.
zelvo::ObjectPool<10> gPool;

CNonNestedSearchVTable gVTable = {CNonNestedSearch_InitWith, CNonNestedSearch_FindNext, CNonNestedSearch_Clear};

CNonNestedSearch* Self(PyObject* o) { return reinterpret_cast<CNonNestedSearch*>(o); }

PyObject* New(PyTypeObject* type, PyObject*, PyObject*) {
  auto* self = reinterpret_cast<CNonNestedSearch*>(gPool.Take(type, sizeof(CNonNestedSearch)));
  if (!self) return nullptr;
  self->vtab = &gVTable;
  self->fTextBytes = Ref::none().release();
  self->fTextStr = Ref::none().release();
  self->_fToFindBytes = Ref::none().release();
  return reinterpret_cast<PyObject*>(self);
}

void Dealloc(PyObject* o) {
  CNonNestedSearch* self = Self(o);
  Py_CLEAR(self->fTextBytes);
  Py_CLEAR(self->fTextStr);
  Py_CLEAR(self->_fToFindBytes);
  gPool.Release(o, sizeof(CNonNestedSearch));
}

PyObject* Py_InitWith(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "InitWith", 4, "to_search", "to_find_bytes", "start", "end");
  PyObject* a[4];
  Py_ssize_t start, end;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToSsize(a[2], &start) || !zelvo::ToSsize(a[3], &end))
    goto error;
  // The search reads the text from start to end: both must lie within it.
  if (PyBytes_CheckExact(a[0]) || PyUnicode_CheckExact(a[0])) {
    Py_ssize_t len;
    if (!strutils::GetUtf8PtrAndSize(a[0], &len)) goto error;
    if (end < 0 || end > len || (start < 0 && start < end)) {
      PyErr_Format(PyExc_ValueError, "search range %zd to %zd is outside the text (length %zd)", start, end, len);
      goto error;
    }
  }
  if (CNonNestedSearch_InitWith(Self(self), a[0], a[1], start, end) < 0) goto error;
  return PyLong_FromLong(0);
error:
  zelvo::AddTraceback("pysource._quickbits.CNonNestedSearch.InitWith");
  return nullptr;
}

PyObject* Py_FindNext(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("FindNext", nargs, kw)) return nullptr;
  Py_ssize_t r = CNonNestedSearch_FindNext(Self(self));
  if (r == -2) {
    zelvo::AddTraceback("pysource._quickbits.CNonNestedSearch.FindNext");
    return nullptr;
  }
  return PyLong_FromSsize_t(r);
}

PyObject* Py_Clear(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("Clear", nargs, kw)) return nullptr;
  return CNonNestedSearch_Clear(Self(self));
}

PyMethodDef gMethods[] = {ZELVO_FASTCALL_DEF("InitWith", Py_InitWith, nullptr),
                          ZELVO_FASTCALL_DEF("FindNext", Py_FindNext, nullptr),
                          ZELVO_FASTCALL_DEF("Clear", Py_Clear, nullptr),
                          {nullptr, nullptr, 0, nullptr}};

PyType_Slot gSlots[] = {{Py_tp_new, reinterpret_cast<void*>(New)},
                        {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
                        {Py_tp_methods, gMethods},
                        {0, nullptr}};
PyType_Spec gSpec = {"pysource._quickbits.CNonNestedSearch", sizeof(CNonNestedSearch), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, gSlots};

}  // namespace

int CreateSearchClass(PyObject* module) {
  gSearchType = zelvo::CreateClass(module, &gSpec, nullptr, &gVTable);
  return gSearchType ? 0 : -1;
}

}  // namespace pysource::quickbits
