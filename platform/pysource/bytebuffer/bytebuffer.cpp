// pysource.bytebuffer: byte buffers for writing and reading encoded data.
#include "bytebuffer.h"

#include "runtime.h"

#include <cstring>

namespace pysource::bytebuffer {
namespace {

using zelvo::Ref;

// --- CWritableByteBuffer ---------------------------------------------------------------

int Append(CWritableByteBuffer* self, const char* data, Py_ssize_t len) {
  if (len > self->_fCapacity - self->_fLen) {
    Py_ssize_t cap = self->_fCapacity ? self->_fCapacity : 64;
    while (cap - self->_fLen < len) {
      if (cap > PY_SSIZE_T_MAX / 2) {
        PyErr_NoMemory();
        return -1;
      }
      cap *= 2;
    }
    char* grown = static_cast<char*>(PyMem_Realloc(self->_fData, static_cast<size_t>(cap)));
    if (!grown) {
      PyErr_NoMemory();
      return -1;
    }
    self->_fData = grown;
    self->_fCapacity = cap;
  }
  if (len) std::memcpy(self->_fData + self->_fLen, data, static_cast<size_t>(len));
  self->_fLen += len;
  return 0;
}

int AppendEncodedInt(CWritableByteBuffer* self, Py_ssize_t value) {
  auto v = static_cast<size_t>(value) << 1 ^ static_cast<size_t>(value >> (8 * sizeof(value) - 1));
  char out[10];
  int n = 0;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    out[n++] = static_cast<char>(v ? b | 0x80 : b);
  } while (v);
  return Append(self, out, n);
}

PyObject* GetValue(CWritableByteBuffer* self) { return PyBytes_FromStringAndSize(self->_fData, self->_fLen); }

CWritableByteBufferVTable gWriterVTable = {Append, AppendEncodedInt, GetValue};

PyObject* Writer_new(PyTypeObject* type, PyObject*, PyObject*) {
  auto* self = reinterpret_cast<CWritableByteBuffer*>(type->tp_alloc(type, 0));
  if (self) self->vtab = &gWriterVTable;
  return reinterpret_cast<PyObject*>(self);
}

void Writer_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  PyMem_Free(reinterpret_cast<CWritableByteBuffer*>(o)->_fData);
  type->tp_free(o);
  Py_DECREF(type);
}

PyObject* Writer_Append(PyObject* self, PyObject* arg) {
  const char* data;
  Py_ssize_t len;
  if (!zelvo::ToByteBuffer(arg, &data, &len)) return nullptr;
  auto* w = reinterpret_cast<CWritableByteBuffer*>(self);
  return w->vtab->Append(w, data, len) < 0 ? nullptr : Ref::none().release();
}

PyObject* Writer_AppendEncodedInt(PyObject* self, PyObject* arg) {
  Py_ssize_t v;
  if (!zelvo::ToSsize(arg, &v)) return nullptr;
  auto* w = reinterpret_cast<CWritableByteBuffer*>(self);
  return w->vtab->AppendEncodedInt(w, v) < 0 ? nullptr : Ref::none().release();
}

PyObject* Writer_GetValue(PyObject* self, PyObject*) {
  auto* w = reinterpret_cast<CWritableByteBuffer*>(self);
  return w->vtab->GetValue(w);
}

PyObject* Writer_len_getter(PyObject* self, void*) {
  return PyLong_FromSsize_t(reinterpret_cast<CWritableByteBuffer*>(self)->_fLen);
}

PyMethodDef gWriterMethods[] = {{"Append", Writer_Append, METH_O, nullptr},
                                {"AppendEncodedInt", Writer_AppendEncodedInt, METH_O, nullptr},
                                {"GetValue", Writer_GetValue, METH_NOARGS, nullptr},
                                {nullptr, nullptr, 0, nullptr}};
PyGetSetDef gWriterGetSet[] = {{"fLen", Writer_len_getter, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyType_Slot gWriterSlots[] = {{Py_tp_new, reinterpret_cast<void*>(Writer_new)},
                              {Py_tp_dealloc, reinterpret_cast<void*>(Writer_dealloc)},
                              {Py_tp_methods, gWriterMethods},
                              {Py_tp_getset, gWriterGetSet},
                              {0, nullptr}};
PyType_Spec gWriterSpec = {"pysource.bytebuffer.CWritableByteBuffer", sizeof(CWritableByteBuffer), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, gWriterSlots};

// --- CEncodedByteBufferReader -------------------------------------------------------

int ReadEncodedInt(CEncodedByteBufferReader* self, Py_ssize_t* value) {
  const auto* p = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(self->fSource));
  Py_ssize_t len = PyBytes_GET_SIZE(self->fSource);
  size_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (self->fPos >= len) break;
    unsigned char b = p[self->fPos++];
    v |= static_cast<size_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      *value = static_cast<Py_ssize_t>(v >> 1) ^ -static_cast<Py_ssize_t>(v & 1);
      return 0;
    }
  }
  PyErr_SetString(PyExc_ValueError, "encoded integer runs past the end of the data");
  return -1;
}

PyObject* Read(CEncodedByteBufferReader* self, Py_ssize_t n) {
  Py_ssize_t len = PyBytes_GET_SIZE(self->fSource);
  if (n < 0 || n > len - self->fPos) {
    PyErr_Format(PyExc_ValueError, "cannot read %zd bytes: %zd remain", n, len - self->fPos);
    return nullptr;
  }
  PyObject* out = PyBytes_FromStringAndSize(PyBytes_AS_STRING(self->fSource) + self->fPos, n);
  if (out) self->fPos += n;
  return out;
}

CEncodedByteBufferReaderVTable gReaderVTable = {ReadEncodedInt, Read};

PyObject* Reader_new(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  static const char* kwlist[] = {"source", nullptr};
  PyObject* source;
  if (!PyArg_ParseTupleAndKeywords(args, kwds, "S:CEncodedByteBufferReader", const_cast<char**>(kwlist), &source))
    return nullptr;
  auto* self = reinterpret_cast<CEncodedByteBufferReader*>(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  self->vtab = &gReaderVTable;
  self->fSource = Ref::borrow(source).release();
  return reinterpret_cast<PyObject*>(self);
}

void Reader_dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  Py_CLEAR(reinterpret_cast<CEncodedByteBufferReader*>(o)->fSource);
  type->tp_free(o);
  Py_DECREF(type);
}

PyObject* Reader_ReadEncodedInt(PyObject* self, PyObject*) {
  auto* r = reinterpret_cast<CEncodedByteBufferReader*>(self);
  Py_ssize_t v;
  return r->vtab->ReadEncodedInt(r, &v) < 0 ? nullptr : PyLong_FromSsize_t(v);
}

PyObject* Reader_Read(PyObject* self, PyObject* arg) {
  Py_ssize_t n;
  if (!zelvo::ToSsize(arg, &n)) return nullptr;
  auto* r = reinterpret_cast<CEncodedByteBufferReader*>(self);
  return r->vtab->Read(r, n);
}

PyObject* Reader_AtEnd(PyObject* self, PyObject*) {
  auto* r = reinterpret_cast<CEncodedByteBufferReader*>(self);
  return PyBool_FromLong(r->fPos >= PyBytes_GET_SIZE(r->fSource));
}

PyMethodDef gReaderMethods[] = {{"ReadEncodedInt", Reader_ReadEncodedInt, METH_NOARGS, nullptr},
                                {"Read", Reader_Read, METH_O, nullptr},
                                {"AtEnd", Reader_AtEnd, METH_NOARGS, nullptr},
                                {nullptr, nullptr, 0, nullptr}};
PyMemberDef gReaderMembers[] = {
    {"fSource", Py_T_OBJECT_EX, offsetof(CEncodedByteBufferReader, fSource), Py_READONLY, nullptr},
    {"fPos", Py_T_PYSSIZET, offsetof(CEncodedByteBufferReader, fPos), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};
PyType_Slot gReaderSlots[] = {{Py_tp_new, reinterpret_cast<void*>(Reader_new)},
                              {Py_tp_dealloc, reinterpret_cast<void*>(Reader_dealloc)},
                              {Py_tp_methods, gReaderMethods},
                              {Py_tp_members, gReaderMembers},
                              {0, nullptr}};
PyType_Spec gReaderSpec = {"pysource.bytebuffer.CEncodedByteBufferReader", sizeof(CEncodedByteBufferReader), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, gReaderSlots};

int Body(PyObject* module) {
  PyTypeObject* writer = zelvo::CreateClass(module, &gWriterSpec, nullptr, &gWriterVTable);
  if (!writer) return -1;
  Py_DECREF(writer);
  PyTypeObject* reader = zelvo::CreateClass(module, &gReaderSpec, nullptr, &gReaderVTable);
  if (!reader) return -1;
  Py_DECREF(reader);
  return 0;
}

zelvo::ModuleSetup gSetup = {"bytebuffer", "pysource.bytebuffer", "init pysource.bytebuffer", "pysource/bytebuffer",
                             Body};

}  // namespace
}  // namespace pysource::bytebuffer

ZELVO_MODULE_INIT(bytebuffer, "Byte buffers for writing and reading encoded data.", pysource::bytebuffer::gSetup)
