// pysource.bytebuffer: byte buffers for writing and reading encoded data.
#include "bytebuffer.h"

#include "bytebuffer_classes_impl.h"
#include "runtime.h"

#include <cstring>

namespace pysource::bytebuffer {

using zelvo::Ref;

// --- CWritableByteBuffer ---------------------------------------------------------------

int CWritableByteBuffer_Append(CWritableByteBuffer* self, const char* data, Py_ssize_t len) {
  // Comparing with the free space avoids the overflow that _fLen + len could have. With 60 bytes
  // used of 64, an append of 10 exceeds the 4 free, and the capacity doubles to 128.
  if (len > self->_fCapacity - self->_fLen) {
    Py_ssize_t cap = self->_fCapacity ? self->_fCapacity : 64;
    while (cap - self->_fLen < len) {
      if (cap > PY_SSIZE_T_MAX / 2) {
        PyErr_NoMemory();
        return -1;
      }
      cap *= 2;
    }
    // The result goes to a local first: when PyMem_Realloc fails, the old block is still valid and
    // still owned by _fData.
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

int CWritableByteBuffer_AppendEncodedInt(CWritableByteBuffer* self, Py_ssize_t value) {
  // Zig-zag: the left shift makes room for the sign and the right shift yields all ones for a
  // negative value, so 3 becomes 6 and -3 becomes 5.
  auto v = static_cast<size_t>(value) << 1 ^ static_cast<size_t>(value >> (8 * sizeof(value) - 1));
  char out[10];
  int n = 0;
  do {
    unsigned char b = v & 0x7F;
    v >>= 7;
    // The high bit says that more bytes follow. 300 is zig-zagged to 600 and written as 0xD8 0x04;
    // 0 still writes one byte, because the loop tests at its end.
    out[n++] = static_cast<char>(v ? b | 0x80 : b);
  } while (v);
  return CWritableByteBuffer_Append(self, out, n);
}

PyObject* CWritableByteBuffer_GetValue(CWritableByteBuffer* self) {
  return PyBytes_FromStringAndSize(self->_fData, self->_fLen);
}

void CWritableByteBuffer_PyAppend(CWritableByteBuffer* self, PyObject* data) {
  const char* p;
  Py_ssize_t len;
  // There is no return value, so a failed append shows only as the pending exception, which the
  // caller has to check for.
  if (zelvo::ToByteBuffer(data, &p, &len)) self->vtab->Append(self, p, len);
}

void CWritableByteBuffer_PyAppendEncodedInt(CWritableByteBuffer* self, Py_ssize_t value) {
  self->vtab->AppendEncodedInt(self, value);
}

PyObject* CWritableByteBuffer_GetLen(CWritableByteBuffer* self) { return PyLong_FromSsize_t(self->_fLen); }

// The buffer's data is not an object field: it is freed with the instance.
void CWritableByteBuffer_Free(CWritableByteBuffer* self) { PyMem_Free(self->_fData); }

// --- CEncodedByteBufferReader -------------------------------------------------------

// A 64-bit value takes at most ten bytes, the tenth holding its top bit only.
int CEncodedByteBufferReader_ReadEncodedInt(CEncodedByteBufferReader* self, Py_ssize_t* value) {
  const auto* p = reinterpret_cast<const unsigned char*>(PyBytes_AS_STRING(self->fSource));
  Py_ssize_t len = PyBytes_GET_SIZE(self->fSource);
  uint64_t v = 0;
  // Works on a copy of the position; fPos moves only when a whole integer was read, so an error
  // leaves the reader where it was.
  Py_ssize_t pos = self->fPos;
  for (int shift = 0; shift < 70; shift += 7) {
    if (pos >= len) {
      PyErr_SetString(PyExc_ValueError, "encoded integer runs past the end of the data");
      return -1;
    }
    unsigned char b = p[pos++];
    // Nine bytes have supplied 63 bits, so only bit 0 of the tenth still fits; a continuation bit
    // here ends the loop and gives the error after it.
    if (shift == 63 && (b & 0x7E)) {
      PyErr_SetString(PyExc_ValueError, "encoded integer does not fit in 64 bits");
      return -1;
    }
    v |= static_cast<uint64_t>(b & 0x7F) << shift;
    if (!(b & 0x80)) {
      self->fPos = pos;
      *value = static_cast<Py_ssize_t>(v >> 1) ^ -static_cast<Py_ssize_t>(v & 1);
      return 0;
    }
  }
  PyErr_SetString(PyExc_ValueError, "encoded integer is longer than ten bytes");
  return -1;
}

PyObject* CEncodedByteBufferReader_Read(CEncodedByteBufferReader* self, Py_ssize_t n) {
  Py_ssize_t len = PyBytes_GET_SIZE(self->fSource);
  // Testing against what remains, not fPos + n, cannot overflow for a large n.
  if (n < 0 || n > len - self->fPos) {
    PyErr_Format(PyExc_ValueError, "cannot read %zd bytes: %zd remain", n, len - self->fPos);
    return nullptr;
  }
  PyObject* out = PyBytes_FromStringAndSize(PyBytes_AS_STRING(self->fSource) + self->fPos, n);
  if (out) self->fPos += n;
  return out;
}

int CEncodedByteBufferReader_New(CEncodedByteBufferReader* self, PyObject* source) {
  if (source == Py_None) {
    PyErr_SetString(PyExc_TypeError, "CEncodedByteBufferReader() argument 'source' must be bytes, not None");
    return -1;
  }
  zelvo::SetRef(self->fSource, source);
  return 0;
}

PyObject* CEncodedByteBufferReader_PyReadEncodedInt(CEncodedByteBufferReader* self) {
  Py_ssize_t v;
  return self->vtab->ReadEncodedInt(self, &v) < 0 ? nullptr : PyLong_FromSsize_t(v);
}

int CEncodedByteBufferReader_AtEnd(CEncodedByteBufferReader* self) {
  return self->fPos >= PyBytes_GET_SIZE(self->fSource);
}

}  // namespace pysource::bytebuffer
