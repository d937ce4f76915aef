// pysource.pycodeutils: string-literal prefixes, a scanner outside brackets
// and string literals, and argument records.
#include "pycodeutils.h"

#include <cctype>
#include <string>

#include "pycodeutils_classes_impl.h"
#include "symbolinfo.h"

namespace pysource::pycodeutils {

using zelvo::Ref;

namespace {

// The text as a str (bytes are UTF-8).
Ref AsText(PyObject* text) {
  // A str comes back as a new reference to the same object; bytes are decoded strictly, so
  // malformed UTF-8 gives a null Ref with the decoding error set. Both callers test for null and
  // return at once.
  if (PyUnicode_Check(text)) return Ref::borrow(text);
  if (PyBytes_Check(text)) return Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), nullptr));
  zelvo::Expected("str", text);
  return Ref();
}

// The number of prefix letters before the first quote; -1 when the text has
// something else there (not a string literal).
Py_ssize_t PrefixLength(PyObject* s) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(s);
  // Only membership in the letter set is tested, not order or repetition. For rb'x' the loop
  // passes r and b and returns 2 at the quote; for abc it returns -1 at the a; letters with no
  // quote after them end at the -1 below.
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(s, i);
    if (c == '\'' || c == '"') return i;
    // The range test stands before the cast, so no wide character is cut down to a matching
    // letter. The test for 0 is needed because strchr also finds the terminating NUL of its
    // string.
    if (c > 0x7F || !std::strchr("rRbBuUfFtT", static_cast<char>(c)) || c == 0) return -1;
  }
  return -1;
}

}  // namespace

PyObject* GetStringPrefix(PyObject* text) {
  Ref s = AsText(text);
  if (!s) return nullptr;
  Py_ssize_t n = PrefixLength(s.get());
  if (n < 0) return PyErr_Format(PyExc_ValueError, "%R is not a string literal", text), nullptr;
  // The letters keep their case: Rb'x' gives Rb, and a literal without a prefix gives an empty
  // str.
  return PyUnicode_Substring(s.get(), 0, n);
}

PyObject* GetStringNonRawPrefixChar(PyObject* text) {
  Ref s = AsText(text);
  if (!s) return nullptr;
  Py_ssize_t n = PrefixLength(s.get());
  if (n < 0) return PyErr_Format(PyExc_ValueError, "%R is not a string literal", text), nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(s.get(), i);
    if (c != 'r' && c != 'R') {
      // PrefixLength has let through ASCII letters only, so tolower gets a value in its range. For
      // Rb'x' the R is skipped and the result is b.
      Py_UCS4 lower = static_cast<Py_UCS4>(std::tolower(static_cast<int>(c)));
      return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, &lower, 1);
    }
  }
  // With no letter other than r the answer is a NUL character, so a successful call gives a str of
  // length one. The length is passed because a C string would end before the NUL.
  return PyUnicode_FromStringAndSize("\0", 1);
}

// --- CNonNestedScanner -----------------------------------------------------------------

int CNonNestedScanner_InitWith(CNonNestedScanner* self, PyObject* text, Py_ssize_t start, Py_ssize_t end) {
  // The scanner works on UTF-8 bytes: start, end and the indexes it returns are byte offsets, not
  // character positions, once a str has been encoded. A bytes subclass is refused.
  Ref bytes;
  if (PyBytes_CheckExact(text)) bytes = Ref::borrow(text);
  else if (PyUnicode_Check(text)) bytes = Ref::steal(PyUnicode_AsUTF8String(text));
  else return zelvo::Expected("bytes", text), -1;
  if (!bytes) return -1;
  Py_ssize_t n = PyBytes_GET_SIZE(bytes.get());
  // The end is settled before start is checked against it. For 10 bytes, an end of -1 or 25
  // becomes 10, and a start of 10 is accepted and gives an empty scan.
  if (end < 0 || end > n) end = n;  // None (no limit) or past the end: the end of the text
  if (start < 0 || start > end) {
    PyErr_Format(PyExc_ValueError, "start %zd is outside the text (0 to %zd)", start, end);
    return -1;
  }
  // The fields change only after the checks, so a failed call leaves an earlier scan as it was.
  zelvo::SetRef(self->fText, bytes.get());
  self->fPos = start;
  self->fEnd = end;
  return 0;
}

int CNonNestedScanner_New(CNonNestedScanner* self, PyObject* text, Py_ssize_t start, Py_ssize_t end) {
  return CNonNestedScanner_InitWith(self, text, start, end);
}

Py_ssize_t CNonNestedScanner_NextIndex(CNonNestedScanner* self) {
  if (self->fText == Py_None || self->fPos >= self->fEnd) return -1;
  Py_ssize_t next = symbolinfo::NextNonNestedUtf8PtrIndex(PyBytes_AS_STRING(self->fText), self->fPos, self->fEnd);
  // A negative index stands for both the end and a failure; the pending exception tells them
  // apart, as -1 for the end and -2 for the failure. fPos does not move in either case.
  if (next < 0) return PyErr_Occurred() ? -2 : -1;
  self->fPos = next;
  return next;
}

// The current position is tested before any step, so a match right at fPos is found. to_find must
// be a bytes object, since the macros read it unchecked.
Py_ssize_t CNonNestedScanner_FindNext(CNonNestedScanner* self, PyObject* to_find) {
  if (self->fText == Py_None) return -1;
  const char* p = PyBytes_AS_STRING(self->fText);
  const char* f = PyBytes_AS_STRING(to_find);
  Py_ssize_t flen = PyBytes_GET_SIZE(to_find);
  // An empty text would match at each position without moving fPos.
  if (flen == 0) return -1;
  while (self->fPos < self->fEnd) {
    Py_ssize_t at = self->fPos;
    // The length test keeps memcmp within the limit: with fEnd 10 and a text of 3 bytes, position
    // 8 is not compared.
    if (at + flen <= self->fEnd && memcmp(p + at, f, static_cast<size_t>(flen)) == 0) {
      // The next search starts behind the match: 2 bytes found at 4 return 4 and leave fPos at 6.
      self->fPos = at + flen;
      return at;
    }
    Py_ssize_t next = symbolinfo::NextNonNestedUtf8PtrIndex(p, at, self->fEnd);
    if (next < 0) return PyErr_Occurred() ? -2 : -1;
    self->fPos = next;
  }
  return -1;
}

// --- CArgTextInfo ------------------------------------------------------------------------------

int CArgTextInfo_New(CArgTextInfo* self, PyObject* name, Py_ssize_t pos, PyObject* prefix, int positional_only,
                     PyObject* type_hint, PyObject* default_text) {
  // The check comes before the first store, so a refused call changes no field.
  if (pos < 0) return PyErr_Format(PyExc_ValueError, "argument position %zd is negative", pos), -1;
  zelvo::SetRef(self->name, name);
  self->pos = pos;
  zelvo::SetRef(self->prefix, prefix);
  self->positional_only = positional_only ? 1 : 0;
  zelvo::SetRef(self->type_hint, type_hint);
  zelvo::SetRef(self->default_text, default_text);
  return 0;
}

int CArgTextInfo_IsStarred(CArgTextInfo* self) { return self->prefix != Py_None; }

PyObject* CArgTextInfo_AsText(CArgTextInfo* self) {
  Ref out = Ref::steal(PyUnicode_FromString(""));
  // Once a step fails, out is null and later calls of add do nothing, so the null reaches the
  // final return.
  auto add = [&](PyObject* part) {
    if (!out) return;
    out = Ref::steal(PyUnicode_Concat(out.get(), part));
  };
  auto add_text = [&](const char* text) {
    Ref t = Ref::steal(PyUnicode_FromString(text));
    if (t) add(t.get());
    else out = Ref();
  };
  if (self->prefix != Py_None) add(self->prefix);
  if (self->name != Py_None) add(self->name);
  if (self->type_hint != Py_None) {
    add_text(": ");
    add(self->type_hint);
  }
  if (self->default_text != Py_None) {
    // The spacing follows Python style: x with default 1 gives x=1, and with the hint int it gives
    // x: int = 1.
    add_text(self->type_hint != Py_None ? " = " : "=");
    add(self->default_text);
  }
  return out.release();
}

PyObject* CArgTextInfo_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CArgTextInfo*>(o);
  return PyUnicode_FromFormat("CArgTextInfo(%R, %zd, %R, %d, %R, %R)", self->name, self->pos, self->prefix,
                              self->positional_only, self->type_hint, self->default_text);
}

int PycodeutilsBody(PyObject* module) { return AddPycodeutilsFunctions(module); }
}  // namespace pysource::pycodeutils
