// Interface of pysource.bytebuffer: a growable byte buffer that writers append
// to, and a reader over encoded bytes. Integers are encoded as unsigned LEB128
// after a zig-zag step, so small magnitudes of either sign take one byte.
// Both classes are bound by type (instance size and table of native operations).
#pragma once

#include <Python.h>

namespace pysource::bytebuffer {

inline constexpr const char kModuleName[] = "pysource.bytebuffer";

struct CWritableByteBuffer;
struct CWritableByteBufferVTable {
  int (*Append)(CWritableByteBuffer* self, const char* data, Py_ssize_t len);
  int (*AppendEncodedInt)(CWritableByteBuffer* self, Py_ssize_t value);
  PyObject* (*GetValue)(CWritableByteBuffer* self);
};
struct CWritableByteBuffer {
  PyObject_HEAD
  CWritableByteBufferVTable* vtab;
  char* _fData;  // owned, PyMem_Malloc'd
  Py_ssize_t _fLen;
  Py_ssize_t _fCapacity;
};

struct CEncodedByteBufferReader;
struct CEncodedByteBufferReaderVTable {
  // The next encoded integer; -1 with an exception set when the data ends or is malformed.
  int (*ReadEncodedInt)(CEncodedByteBufferReader* self, Py_ssize_t* value);
  // The next n bytes as a new bytes object.
  PyObject* (*Read)(CEncodedByteBufferReader* self, Py_ssize_t n);
};
struct CEncodedByteBufferReader {
  PyObject_HEAD
  CEncodedByteBufferReaderVTable* vtab;
  PyObject* fSource;  // the bytes being read
  Py_ssize_t fPos;
};

}  // namespace pysource::bytebuffer
