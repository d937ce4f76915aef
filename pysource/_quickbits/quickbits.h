// Interface of pysource._quickbits: the tokenizer, the token functions, the
// non-nested search, the logger, the shared clock and the small primitives
// that every analysis module compiles in.
//
// What crosses module boundaries is declared here once: the published native
// functions (with their signature types), the classes bound by type (their
// instance layouts and tables of native operations), the plain search record,
// and the inline primitives. A module that includes this header binds what
// it uses through binds lines of its declaration, and places the
// Python-visible forms of the inline primitives in its own namespace with
// InstallQuickbitsForms() of the generated quickbits_forms.h.
//
// Classes here cannot be subclassed from Python, so their native operations
// never look for Python overrides and take no dispatch flag.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>

#include "ascii.h"
#include "quickbits_classes.h"
#include "quickbits_records.h"
#include "runtime.h"
#include "strutils.h"
#include "tokcore.h"

namespace pysource::quickbits {

inline constexpr const char kModuleName[] = "pysource._quickbits";

// --- published native functions and the classes -------------------------------------------
// Declared in quickbits.decl: the function types (<Name>Fn, the trailing int
// being the dispatch flag, passed as 0 and without effect on a module
// function), the record gQuickbits of what a module bound (the clock
// variable's address among them), CLogger, CStringTokenizer and
// CNonNestedSearch with their tables, all from the generated
// quickbits_classes.h. Binding pysource._quickbits (a binds line) binds the
// clock and the string-end skip, which the primitives below read.

// --- inline primitives: non-nested search ---------------------------------------------------

inline void NestingStep(tNonNestedStruct* s, char c) {
  switch (c) {
    case '(': case '[': case '{': ++s->nesting; break;
    case ')': case ']': case '}': --s->nesting; break;
    default: break;
  }
}

// Fills the record without checking the range.
inline void FillNonNestedStruct(tNonNestedStruct* s, const char* utf8_ptr, const char* to_find,
                                Py_ssize_t to_find_len, Py_ssize_t start, Py_ssize_t end) {
  s->utf8_ptr = utf8_ptr;
  s->to_find = to_find;
  s->to_find_len = to_find_len;
  if (to_find_len != 0)
    s->first_byte = to_find[0];
  else
    end = 0;  // nothing to find matches nothing
  s->pos = start;
  s->end = end;
  s->nesting = 0;
}

// Fills the record; 0, or -1 with AssertionError when assertions are on and
// start or end lies outside the zero-terminated text. (A caller that has the
// text's real length checks against it instead, as CNonNestedSearch does.)
inline int InitNonNestedStruct(tNonNestedStruct* s, const char* utf8_ptr, const char* to_find, Py_ssize_t to_find_len,
                               Py_ssize_t start, Py_ssize_t end) {
  if (zelvo::AssertionsEnabled() && utf8_ptr) {
    auto len = static_cast<Py_ssize_t>(strlen(utf8_ptr));
    if (start < 0 || start > len || end < 0 || end > len) {
      PyErr_SetNone(PyExc_AssertionError);
      return -1;
    }
  }
  FillNonNestedStruct(s, utf8_ptr, to_find, to_find_len, start, end);
  return 0;
}

// The offset of the next match at nesting level 0 outside string literals;
// -1 when there is none, -2 with an exception set.
inline Py_ssize_t FindNextNonNestedStruct(tNonNestedStruct* s) {
  if (!s->utf8_ptr) return -1;
  const char* text = s->utf8_ptr;
  while (s->pos < s->end) {
    Py_ssize_t p = s->pos;
    char c = text[p];
    s->pos = p + 1;
    if (s->nesting == 0 && c == s->first_byte) {
      if (s->to_find_len == 1) {
        NestingStep(s, c);
        return p;
      }
      if (p + s->to_find_len <= s->end && memcmp(text + p, s->to_find, static_cast<size_t>(s->to_find_len)) == 0) {
        for (Py_ssize_t k = 0; k < s->to_find_len; ++k) NestingStep(s, s->to_find[k]);
        s->pos = p + s->to_find_len;
        return p;
      }
    }
    if (c == '"' || c == '\'') {
      Py_ssize_t e = gQuickbits.FindStringEndNonNested(s, p);
      if (e == -2) return -2;
      s->pos = e > p + 1 ? e : p + 1;
      continue;
    }
    NestingStep(s, c);
  }
  return -1;
}

// The nesting level after token text t (walking forwards, or backwards when
// forward is 0); -1000 with an exception set.
inline Py_ssize_t UpdateNestingLevel(Py_ssize_t level, PyObject* t, int forward) {
  if (!zelvo::CheckExact(t, &PyUnicode_Type, "str")) return -1000;
  if (PyUnicode_GET_LENGTH(t) != 1) return level;
  Py_UCS4 c = PyUnicode_READ_CHAR(t, 0);
  int step = c == '(' || c == '[' || c == '{' ? 1 : c == ')' || c == ']' || c == '}' ? -1 : 0;
  return forward ? level + step : level - step;
}

// The native operations of CNonNestedSearch.
inline PyObject* CNonNestedSearch_Clear(CNonNestedSearch* self);

inline int CNonNestedSearch_InitWith(CNonNestedSearch* self, PyObject* to_search, PyObject* to_find_bytes,
                                     Py_ssize_t start, Py_ssize_t end) {
  const char* text = nullptr;
  Py_ssize_t len = 0;
  PyObject* text_bytes = Py_None;
  PyObject* text_str = Py_None;
  if (PyBytes_Check(to_search)) {
    if (!zelvo::CheckExact(to_search, &PyBytes_Type, "bytes")) return -1;
    text_bytes = to_search;
    text = PyBytes_AS_STRING(to_search);
    len = PyBytes_GET_SIZE(to_search);
  } else if (PyUnicode_Check(to_search)) {
    if (!zelvo::CheckExact(to_search, &PyUnicode_Type, "str")) return -1;
    text_str = to_search;
    text = strutils::GetUtf8PtrAndSize(to_search, &len);
    if (!text) return -1;
  }
  if (to_find_bytes == Py_None) {
    PyErr_SetString(PyExc_TypeError, "expected bytes, NoneType found");
    return -1;
  }
  if (!zelvo::CheckArgType(to_find_bytes, &PyBytes_Type, "to_find_bytes", false, true)) return -1;
  // Nothing changes before the arguments are known to be good, so a failed
  // call never leaves the record pointing into a text the object let go.
  // The string skips run the tokenizer, whose offsets are 32-bit.
  if (len > INT32_MAX) {
    PyErr_Format(PyExc_OverflowError, "text of %zd bytes is too long to search (at most %d)", len, INT32_MAX);
    return -1;
  }
  // The search reads the text from start to end: both must lie within the
  // text's real length, with or without assertions. A start at or past the
  // end reads nothing.
  if (text && (end < 0 || end > len || (start < 0 && start < end))) {
    PyErr_Format(PyExc_ValueError, "search range %zd to %zd is outside the text (length %zd)", start, end, len);
    return -1;
  }
  tNonNestedStruct state;
  FillNonNestedStruct(&state, text, PyBytes_AS_STRING(to_find_bytes), PyBytes_GET_SIZE(to_find_bytes), start, end);
  self->fState = state;
  zelvo::SetRef(self->fTextBytes, text_bytes);
  zelvo::SetRef(self->fTextStr, text_str);
  zelvo::SetRef(self->_fToFindBytes, to_find_bytes);
  return 0;
}

inline PyObject* CNonNestedSearch_Clear(CNonNestedSearch* self) {
  static PyObject* empty = PyBytes_FromStringAndSize(nullptr, 0);
  if (!empty || CNonNestedSearch_InitWith(self, Py_None, empty, 0, 0) < 0) return nullptr;
  return zelvo::Ref::none().release();
}

inline Py_ssize_t CNonNestedSearch_FindNext(CNonNestedSearch* self) {
  if (self->fTextBytes == Py_None && self->fTextStr == Py_None) return -1;
  Py_ssize_t r = FindNextNonNestedStruct(&self->fState);
  if (r == -1) {
    PyObject* cleared = CNonNestedSearch_Clear(self);
    if (!cleared) return -2;
    Py_DECREF(cleared);
  }
  return r;
}

// --- inline primitives: logger ---------------------------------------------------------------

inline PyObject* LogAtLevel(CLogger* self, Py_ssize_t level, PyObject* s, PyObject* args) {
  if (self->fOutputFile == Py_None) return zelvo::Ref::none().release();
  static PyObject* empty = PyTuple_New(0);
  return self->vtab->_LogAnyLevel(self, level, s, args ? args : empty);
}
inline PyObject* Log1(CLogger* self, PyObject* s, PyObject* args) { return LogAtLevel(self, 1, s, args); }
inline PyObject* Log2(CLogger* self, PyObject* s, PyObject* args) { return LogAtLevel(self, 2, s, args); }
inline PyObject* Log3(CLogger* self, PyObject* s, PyObject* args) { return LogAtLevel(self, 3, s, args); }
// The methods' Python forms: args None is the empty tuple.
template <int kLevel>
inline PyObject* CLogger_LogForm(CLogger* self, PyObject* s, PyObject* args) {
  return LogAtLevel(self, kLevel, s, args == Py_None ? nullptr : args);
}

// --- inline primitives: clock, deadline and values ----------------------------------------------

// The shared clock's time; -1.0 with an exception set.
inline double GetNowTime() {
  PyObject* now = PyObject_CallNoArgs(*gQuickbits.TimeFunc);
  if (!now) return -1.0;
  double t = PyFloat_CheckExact(now) ? PyFloat_AS_DOUBLE(now) : PyFloat_AsDouble(now);
  Py_DECREF(now);
  return t;
}

// Whether the deadline has been reached; -1 with an exception set.
inline int OutOfTime(double end_time) {
  double now = GetNowTime();
  if (now == -1.0 && PyErr_Occurred()) return -1;
  return now >= end_time;
}

inline uint64_t ULongLongValueForDoubleBits(double f) {
  uint64_t bits;
  memcpy(&bits, &f, sizeof bits);
  return bits;
}

inline double DoubleValueForULongLongBits(uint64_t l) {
  double f;
  memcpy(&f, &l, sizeof f);
  return f;
}

// The double whose bits are the low 64 bits of int l (two's complement);
// -1.0 with an exception set.
inline double DoubleValueForPyIntBits(PyObject* l) {
  PyObject* index = PyNumber_Index(l);
  if (!index) return -1.0;
  unsigned long long bits = PyLong_AsUnsignedLongLongMask(index);
  Py_DECREF(index);
  if (bits == static_cast<unsigned long long>(-1) && PyErr_Occurred()) return -1.0;
  return DoubleValueForULongLongBits(bits);
}

// Whether sub occurs in whole, both read as zero-terminated byte strings; -1 with TypeError.
inline int StrInStr(PyObject* sub, PyObject* whole) {
  if (!PyBytes_CheckExact(sub) || !PyBytes_CheckExact(whole)) {
    PyErr_SetString(PyExc_TypeError, "Both sub and whole must be strings");
    return -1;
  }
  return strstr(PyBytes_AS_STRING(whole), PyBytes_AS_STRING(sub)) != nullptr;
}

inline int IsAlnum(char c) { return zelvo::ascii::IsAlnum(static_cast<unsigned char>(c)); }
inline int IsDigit(char c) { return zelvo::ascii::IsDigit(static_cast<unsigned char>(c)); }
inline int LocationsEqual(PyObject* loc1, PyObject* loc2) { return loc1 == loc2; }

// The Python-visible forms of these primitives (and of strutils') are
// generated from quickbits.decl into quickbits_forms.h: a module that includes
// this header includes that one in one unit and calls AddQuickbitsForms(module).

}  // namespace pysource::quickbits
