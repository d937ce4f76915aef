// Text helpers of pysource.symbolinfo's own units: reading a str by code
// point outside brackets and string literals, and the safety test and field
// encoding of what goes into info bytes.
#pragma once

#include <Python.h>

#include <string>

#include "ref.h"

namespace pysource::symbolinfo {

// A str read by code point.
struct StrView {
  int kind = PyUnicode_1BYTE_KIND;
  const void* data = nullptr;
  Py_ssize_t n = 0;

  explicit StrView(PyObject* s)
      : kind(PyUnicode_KIND(s)), data(PyUnicode_DATA(s)), n(PyUnicode_GET_LENGTH(s)) {}
  Py_UCS4 operator[](Py_ssize_t i) const { return PyUnicode_READ(kind, data, i); }
};

// The index just past the string literal whose opening quote is at i (its
// prefix letters, if any, stand before i); n when it does not close.
Py_ssize_t SkipStringAt(const StrView& s, Py_ssize_t i);

// Walks s from `start` keeping the bracket depth and passing over string
// literals; calls at(i, c, depth) for every code point outside a string
// literal (depth is the depth before c); stops when at returns true and gives
// that index, else s.n.
template <class At>
Py_ssize_t WalkOutsideStrings(const StrView& s, Py_ssize_t start, At at) {
  int depth = 0;
  for (Py_ssize_t i = start; i < s.n;) {
    Py_UCS4 c = s[i];
    if (c == '\'' || c == '"') {
      i = SkipStringAt(s, i);
      continue;
    }
    if (at(i, c, depth)) return i;
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    ++i;
  }
  return s.n;
}

// The text as a str: a str itself, bytes decoded from UTF-8; else TypeError
// naming `what`.
zelvo::Ref AsText(PyObject* text, const char* what);

// Whether UTF-8 text may stand verbatim in info bytes (see symbolinfo.h).
bool IsSafeInfoText(const char* p, Py_ssize_t n);

// Appends a field: "None", or the repr of the text (str or UTF-8 bytes).
bool AppendField(std::string& out, PyObject* text);

// The bytes of a string.
inline PyObject* BytesOf(const std::string& s) {
  return PyBytes_FromStringAndSize(s.data(), static_cast<Py_ssize_t>(s.size()));
}

// The UTF-8 of a str or bytes, appended; false with an exception set.
bool AppendUtf8(std::string& out, PyObject* text, const char* what);

// ObjectForStringLiteral without the published signature.
PyObject* DecodeStringLiteral(PyObject* text);

}  // namespace pysource::symbolinfo
