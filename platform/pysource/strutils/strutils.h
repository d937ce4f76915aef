// Interface of pysource.strutils: UTF-8 byte-string operations.
//
// The module publishes its native functions (bound by importers through the
// package's import protocol) and the class _CTextPosInfo. The primitives of
// the second half of this header are inline: every module that includes the
// header compiles its own copy; binding pysource.strutils (a binds line of
// its declaration) binds the functions they read, and it places their
// Python-visible forms in its own namespace with AddStrutilsForms() or
// InstallStrutilsForms() of the generated strutils_forms.h (their __module__
// reads "pysource.strutils").
//
// Positions are byte offsets from a UTF-8 pointer; an end offset is exclusive
// and nothing at or past it is read.
#pragma once

#include <Python.h>

#include <algorithm>

#include "ascii.h"
#include "runtime.h"
#include "strutils_classes.h"

namespace pysource::strutils {

inline constexpr const char kModuleName[] = "pysource.strutils";

// --- published native functions -------------------------------------------
//
// Declared in strutils.decl: their types (<Name>Fn), the record gStrutils that
// holds them (what the inline primitives below call) and its binder come from
// the generated strutils_classes.h; the optional-argument records from
// strutils_records.h.

// --- class _CTextPosInfo -----------------------------------------------------
//
// Declared in strutils.decl (its structs come from strutils_classes.h).

// --- inline primitives ------------------------------------------------------

// Length of the UTF-8 character that starts with byte b.
constexpr int Utf8CharLen(unsigned char b) { return b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4; }

// Whether byte b begins a character, through the bound module function.
inline int IsLeadByte(unsigned char b) {
  if (b < 0x80) return 1;
  return gStrutils.IsUtf8LeadByte(b, 0);
}

// The value of byte i of a bytes object, or the code point of character i of a
// str (negative i counts from the end); -1 with an exception set.
inline int OrdAt(PyObject* s, Py_ssize_t i) {
  if (PyBytes_Check(s)) {
    if (!zelvo::CheckExact(s, &PyBytes_Type, "bytes")) return -1;
    Py_ssize_t n = PyBytes_GET_SIZE(s);
    if (i < 0) i += n;
    if (i < 0 || i >= n) {
      PyErr_SetString(PyExc_IndexError, "index out of range");
      return -1;
    }
    return static_cast<unsigned char>(PyBytes_AS_STRING(s)[i]);
  }
  if (!zelvo::CheckExact(s, &PyUnicode_Type, "str")) return -1;
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return -1;
  }
  return static_cast<int>(PyUnicode_READ_CHAR(s, i));
}

inline PyObject* Utf8Concat2(PyObject* s0, PyObject* s1) {
  return gStrutils.Utf8Concat5(s0, s1, Py_None, Py_None, Py_None, 0);
}
inline PyObject* Utf8Concat3(PyObject* s0, PyObject* s1, PyObject* s2) {
  return gStrutils.Utf8Concat5(s0, s1, s2, Py_None, Py_None, 0);
}
inline PyObject* Utf8Concat4(PyObject* s0, PyObject* s1, PyObject* s2, PyObject* s3) {
  return gStrutils.Utf8Concat5(s0, s1, s2, s3, Py_None, 0);
}

// The UTF-8 text of a bytes object (its data) or of a str (the UTF-8 form the
// interpreter keeps with it), with its byte length; null with TypeError otherwise.
inline const char* GetUtf8PtrAndSize(PyObject* u, Py_ssize_t* size) {
  if (PyBytes_Check(u)) {
    *size = PyBytes_GET_SIZE(u);
    return PyBytes_AS_STRING(u);
  }
  return PyUnicode_AsUTF8AndSize(u, size);
}

inline const char* GetUtf8Ptr(PyObject* u) {
  Py_ssize_t size;
  return GetUtf8PtrAndSize(u, &size);
}

// Steps `diff` whole characters from the character containing pos; the lead
// byte reached, end_pos when the text ends first, -1 when it starts first.
// -1 with an exception set on failure (check PyErr_Occurred).
inline Py_ssize_t AdjustUtf8Pos(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t diff, Py_ssize_t end_pos) {
  auto lead = [&](Py_ssize_t p) { return IsLeadByte(static_cast<unsigned char>(utf8_ptr[p])); };
  while (pos >= 0 && pos < end_pos) {
    int is_lead = lead(pos);
    if (is_lead) break;
    if (PyErr_Occurred()) return -1;
    --pos;
  }
  // Steps saturate at the ends of the index range instead of overflowing (a
  // position past the end only ever moves one further, a negative one one
  // back, so nothing is lost but the last step).
  // Outside the text every step is one byte: the steps that stay outside are
  // taken at once (a far position with a far step count would walk for ages).
  if (diff > 0 && pos < -1) {
    const Py_ssize_t k = std::min<Py_ssize_t>(-1 - pos, diff);
    pos += k;
    diff -= k;
  }
  if (diff < 0 && pos > end_pos) {
    const Py_ssize_t room = pos - end_pos;  // steps that end at or past the end
    const Py_ssize_t k = diff < -room ? room : -diff;
    pos -= k;
    diff += k;
  }
  for (; diff > 0; --diff) {
    if (pos == PY_SSIZE_T_MAX) break;
    ++pos;
    // Positions before the start are not read: they step one byte at a time.
    while (pos >= 0 && pos < end_pos) {
      int is_lead = lead(pos);
      if (is_lead) break;
      if (PyErr_Occurred()) return -1;
      ++pos;
    }
    if (pos >= end_pos) break;
  }
  for (; diff < 0; ++diff) {
    if (pos == PY_SSIZE_T_MIN) break;
    --pos;
    // Positions at or past the end are not read: they step one byte at a time.
    while (pos >= 0 && pos < end_pos) {
      int is_lead = lead(pos);
      if (is_lead) break;
      if (PyErr_Occurred()) return -1;
      --pos;
    }
    if (pos < 0) break;
  }
  return pos;
}

// The character starting at pos (0 at or past end_pos); all ones with an exception set.
inline Py_UCS4 Ucs4CharAtUtf8Pos(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (pos >= end_pos) return 0;
  auto b = static_cast<unsigned char>(utf8_ptr[pos]);
  if (b < 0x80) return b;
  Py_UCS4 ch = gStrutils.NonInlineUcs4CharAtUtf8Pos(utf8_ptr, pos, end_pos, 0);
  return PyErr_Occurred() ? static_cast<Py_UCS4>(-1) : ch;
}

// Classification of the character at pos: ASCII by the C locale's classes,
// other characters by the rules of the str methods isspace/isdigit/isalnum.
// -1 with an exception set.
template <bool (*Ascii)(unsigned char), int (*Unicode)(Py_UCS4)>
inline int ClassifyAtUtf8Pos(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (pos >= end_pos) return 0;
  auto b = static_cast<unsigned char>(utf8_ptr[pos]);
  if (b < 0x80) return Ascii(b);
  Py_UCS4 ch = Ucs4CharAtUtf8Pos(utf8_ptr, pos, end_pos);
  if (ch == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return -1;
  return Unicode(ch);
}

inline bool AsciiIsSpace(unsigned char b) { return zelvo::ascii::IsSpace(b); }
inline bool AsciiIsDigit(unsigned char b) { return zelvo::ascii::IsDigit(b); }
inline bool AsciiIsAlnum(unsigned char b) { return zelvo::ascii::IsAlnum(b); }
inline int UnicodeIsSpace(Py_UCS4 ch) { return Py_UNICODE_ISSPACE(ch) ? 1 : 0; }
inline int UnicodeIsDigit(Py_UCS4 ch) { return Py_UNICODE_ISDIGIT(ch) ? 1 : 0; }
inline int UnicodeIsAlnum(Py_UCS4 ch) { return Py_UNICODE_ISALNUM(ch) ? 1 : 0; }

inline int IsSpaceAtUtf8Pos(const char* p, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<AsciiIsSpace, UnicodeIsSpace>(p, pos, end_pos);
}
inline int IsDigitAtUtf8Pos(const char* p, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<AsciiIsDigit, UnicodeIsDigit>(p, pos, end_pos);
}
inline int IsAlnumAtUtf8Pos(const char* p, Py_ssize_t pos, Py_ssize_t end_pos) {
  return ClassifyAtUtf8Pos<AsciiIsAlnum, UnicodeIsAlnum>(p, pos, end_pos);
}

// Whether code point u can be part of a name (start one, when `initial`);
// -2 with an exception set.
inline int IsIdentifierChar(Py_UCS4 u, int initial) {
  if (u < 0x80) {
    auto b = static_cast<unsigned char>(u);
    return zelvo::ascii::IsAlpha(b) || b == '_' || (!initial && zelvo::ascii::IsDigit(b));
  }
  PyObject* one = PyUnicode_FromOrdinal(static_cast<int>(u));
  if (!one) return -2;
  int ok = PyUnicode_IsIdentifier(one);
  Py_DECREF(one);
  if (ok < 0) return -2;
  if (ok) return 1;
  return !initial && Py_UNICODE_ISDIGIT(u) ? 1 : 0;
}

inline int IsIdentifierCharAtUtf8Pos(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos, int initial) {
  if (pos >= end_pos) return 0;
  auto b = static_cast<unsigned char>(utf8_ptr[pos]);
  if (b < 0x80) return IsIdentifierChar(b, initial);
  Py_UCS4 ch = Ucs4CharAtUtf8Pos(utf8_ptr, pos, end_pos);
  if (ch == static_cast<Py_UCS4>(-1) && PyErr_Occurred()) return -2;
  return IsIdentifierChar(ch, initial);
}

// Offset of the first byte c at or after start, -1 when absent; -2 with
// ValueError "Invalid start" unless 0 <= start < length.
inline Py_ssize_t PtrFindByte(const char* ptr, Py_ssize_t length, char c, Py_ssize_t start) {
  if (start < 0 || start >= length) {
    PyErr_SetString(PyExc_ValueError, "Invalid start");
    return -2;
  }
  const void* hit = memchr(ptr + start, static_cast<unsigned char>(c), static_cast<size_t>(length - start));
  return hit ? static_cast<const char*>(hit) - ptr : -1;
}

inline Py_ssize_t BytesFindByte(PyObject* b, char c, Py_ssize_t start) {
  if (!zelvo::CheckBytesArg(b, "b")) return -2;
  return PtrFindByte(PyBytes_AS_STRING(b), PyBytes_GET_SIZE(b), c, start);
}

// A slice-style position clamped to 0..length.
constexpr Py_ssize_t AdjustPosArg(Py_ssize_t pos, Py_ssize_t length) {
  if (pos < 0) {
    // pos + length, computed only where it cannot overflow: with a negative
    // length the sum is negative anyway.
    if (length < 0) return 0;
    pos += length;
    return pos < 0 ? 0 : pos;
  }
  return pos > length ? length : pos;
}

// The Python-visible forms of these primitives are generated from
// strutils.decl into strutils_forms.h: a module that includes this header
// includes that one in one unit and calls AddStrutilsForms(module).

}  // namespace pysource::strutils
