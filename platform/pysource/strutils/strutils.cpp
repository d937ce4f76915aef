// pysource.strutils: UTF-8 byte-string operations of the analysis package.
//
// The published functions are what the other modules bind natively; each is
// also a Python-visible function of the same name.
#include "strutils.h"

#include <cstdio>
#include <cstring>

#include "strutils_classes_impl.h"
#include "strutils_forms.h"
#include "utf8cursor.h"

namespace pysource::strutils {
namespace {

using zelvo::Ref;

// Remembers where the last str a character offset was computed for was
// left, so that a walk through a text (token after token) costs O(1) per
// step instead of O(n). It keeps no reference: a 100 MB text goes when its
// last user lets it go.
zelvo::TextMemo gMemo;

// True for 0x80 to 0xBF, the bytes that carry on a character: 0xA9 & 0xC0 is 0x80, while the lead
// byte 0xC3 gives 0xC0.
bool IsUtf8Continuation(unsigned char b) { return (b & 0xC0) == 0x80; }

// The result only tells success from failure (null, exception set); callers read the handler name
// from *out. That pointer belongs to `errors`, so it lasts no longer than that str.
PyObject* ErrorsArg(PyObject* errors, const char** out) {
  *out = nullptr;  // strict
  if (!errors || errors == Py_None) return Py_None;
  *out = PyUnicode_AsUTF8(errors);
  return *out ? errors : nullptr;
}

}  // namespace

// A str, subclasses included, comes back as itself and `opt` is not looked at. Other input is
// decoded, and under the strict default malformed UTF-8 raises UnicodeDecodeError.
PyObject* AsStr(PyObject* s, int, tAsStrOptionals* opt) {
  if (PyUnicode_Check(s)) return Ref::borrow(s).release();
  const char* errors;
  if (!ErrorsArg(opt && opt->n > 0 ? opt->errors : nullptr, &errors)) return nullptr;
  const char* data;
  Py_ssize_t len;
  if (!zelvo::ToByteBuffer(s, &data, &len)) return nullptr;
  return PyUnicode_DecodeUTF8(data, len, errors);
}

// Only an exact bytes object is returned as itself; other buffers are copied into a new bytes
// object without a check that they hold valid UTF-8.
PyObject* AsUtf8(PyObject* s, int, tAsUtf8Optionals* opt) {
  if (PyBytes_CheckExact(s)) return Ref::borrow(s).release();
  const char* errors;
  if (!ErrorsArg(opt && opt->n > 0 ? opt->errors : nullptr, &errors)) return nullptr;
  if (PyUnicode_Check(s)) {
    // ASCII is its own UTF-8, whatever the error handler.
    if (PyUnicode_IS_ASCII(s))
      return PyBytes_FromStringAndSize(static_cast<const char*>(PyUnicode_DATA(s)), PyUnicode_GET_LENGTH(s));
    // The handler matters for lone surrogates, which have no UTF-8 form: strict raises on them.
    return PyUnicode_AsEncodedString(s, "utf-8", errors);
  }
  const char* data;
  Py_ssize_t len;
  if (!zelvo::ToByteBuffer(s, &data, &len)) return nullptr;
  return PyBytes_FromStringAndSize(data, len);
}

// Works in two passes, so the result is allocated once: the first collects pointer and length of
// each part, the second copies. None adds nothing: "é", None, b"ab" and two more None give 2 + 0 +
// 2 = 4 bytes. The pointers are borrowed from the parts, which the caller must keep alive.
PyObject* Utf8Concat5(PyObject* s0, PyObject* s1, PyObject* s2, PyObject* s3, PyObject* s4, int) {
  PyObject* parts[5] = {s0, s1, s2, s3, s4};
  const char* data[5] = {};
  Py_ssize_t len[5] = {};
  Py_ssize_t total = 0;
  for (int i = 0; i < 5; ++i) {
    PyObject* p = parts[i];
    if (p == Py_None) continue;
    if (PyUnicode_Check(p)) {
      data[i] = PyUnicode_AsUTF8AndSize(p, &len[i]);
      if (!data[i]) return nullptr;
    } else if (!zelvo::ToByteBuffer(p, &data[i], &len[i])) {
      PyErr_Format(PyExc_TypeError, "Utf8Concat5() expects str, bytes or None parts, got %.200s",
                   Py_TYPE(p)->tp_name);
      return nullptr;
    }
    total += len[i];
  }
  // A null source leaves the contents uninitialised; the loop below fills all `total` bytes before
  // the object is handed out.
  PyObject* out = PyBytes_FromStringAndSize(nullptr, total);
  if (!out) return nullptr;
  char* w = PyBytes_AS_STRING(out);
  for (int i = 0; i < 5; ++i) {
    // A None part still has a null pointer here, which memcpy must not be given even for zero
    // bytes.
    if (len[i]) std::memcpy(w, data[i], static_cast<size_t>(len[i]));
    w += len[i];
  }
  return out;
}

// Bytes that the UTF-8 form of characters [start, end) of a str takes.
static Py_ssize_t Utf8LenOfRange(PyObject* s, Py_ssize_t start, Py_ssize_t end) {
  if (PyUnicode_IS_ASCII(s)) return end - start;
  int kind = PyUnicode_KIND(s);
  const void* data = PyUnicode_DATA(s);
  Py_ssize_t n = 0;
  for (Py_ssize_t i = start; i < end; ++i) {
    Py_UCS4 c = PyUnicode_READ(kind, data, i);
    // "aé€" counts 1 + 2 + 3 = 6. A lone surrogate counts 3 and raises nothing, though strict
    // encoding would refuse it.
    n += c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
  }
  return n;
}

// The slice is in characters for a str but in bytes for other input; the result is in bytes for
// both, -1 on failure. For "héllo" with start 1 and end -3, the end becomes 5 - 3 = 2, and the
// range [1, 2) holds é: 2.
Py_ssize_t Utf8Len(PyObject* s, int, tUtf8LenOptionals* opt) {
  Py_ssize_t n;
  bool is_str = PyUnicode_Check(s);
  if (is_str) {
    n = PyUnicode_GET_LENGTH(s);
  } else {
    const char* data;
    if (!zelvo::ToByteBuffer(s, &data, &n)) return -1;
  }
  Py_ssize_t start = opt && opt->n > 0 ? AdjustPosArg(opt->start, n) : 0;
  Py_ssize_t end = opt && opt->n > 1 ? AdjustPosArg(opt->end, n) : n;
  if (end <= start) return 0;
  return is_str ? Utf8LenOfRange(s, start, end) : end - start;
}

int IsUtf8LeadByte(unsigned char b, int) { return !IsUtf8Continuation(b); }

// An offset equal to the size is accepted and stands for the end of the text. In "é=1" (bytes C3
// A9 3D 31) offset 2 gives character 1.
Py_ssize_t CharOffsetForUtf8Offset(PyObject* s, Py_ssize_t utf8_offset, int) {
  if (!zelvo::CheckExact(s, &PyUnicode_Type, "str")) return -1;
  Py_ssize_t size;
  const char* p = PyUnicode_AsUTF8AndSize(s, &size);
  if (!p) return -1;
  if (utf8_offset < 0 || utf8_offset > size) {
    PyErr_Format(PyExc_ValueError, "UTF-8 offset %zd is outside the text (0 to %zd)", utf8_offset, size);
    return -1;
  }
  if (PyUnicode_IS_ASCII(s)) return utf8_offset;
  // This cursor is shared by all callers of the function, unlike the one each _CTextPosInfo owns.
  zelvo::Utf8Cursor* cursor = gMemo.For(s, size);
  if (!cursor) return -1;
  return cursor->CharForByte(p, size, utf8_offset);
}

// Keeps the payload bits of the lead byte, then shifts in six bits per continuation byte. E2 82
// AC: 0x2, then 0x82, then 0x20AC.
Py_UCS4 NonInlineUcs4CharAtUtf8Pos(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos, int) {
  if (pos < 0 || pos >= end_pos) {
    PyErr_Format(PyExc_ValueError, "position %zd is outside the text (0 to %zd)", pos, end_pos);
    return static_cast<Py_UCS4>(-1);
  }
  auto b = reinterpret_cast<const unsigned char*>(utf8_ptr);
  unsigned char lead = b[pos];
  int len = Utf8CharLen(lead);
  Py_UCS4 ch = len == 1 ? lead : len == 2 ? lead & 0x1F : len == 3 ? lead & 0x0F : lead & 0x07;
  // Utf8CharLen gives a length for any byte, even a continuation byte (2) or 0xF8 and up (4), so
  // those are refused here. The end test must come before the loop, which reads up to pos + len -
  // 1.
  bool ok = !IsUtf8Continuation(lead) && lead < 0xF8 && pos + len <= end_pos;
  for (int k = 1; ok && k < len; ++k) {
    ok = IsUtf8Continuation(b[pos + k]);
    ch = (ch << 6) | (b[pos + k] & 0x3F);
  }
  if (!ok) {
    PyErr_Format(PyExc_ValueError, "invalid UTF-8 sequence at byte offset %zd", pos);
    return static_cast<Py_UCS4>(-1);
  }
  return ch;
}

// --- _CTextPosInfo -----------------------------------------------------------------

int _CTextPosInfo_New(_CTextPosInfo* self, PyObject* text, Py_ssize_t lineno, Py_ssize_t col, Py_ssize_t utf8_col) {
  // All plain fields are set before the first return, so a record without text has a null _fUtf8,
  // which HasText tests.
  self->lineno = lineno;
  self->col = col;
  self->utf8_col = utf8_col;
  self->_fUtf8 = nullptr;
  self->_fUtf8Len = self->_fCharLen = 0;
  self->_fCursor.Reset();
  if (text == Py_None) return 0;  // a position record only
  if (!PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "_CTextPosInfo() argument 1 must be str, not %.50s", Py_TYPE(text)->tp_name);
    return -1;
  }
  Py_ssize_t size;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &size);
  if (!utf8) return -1;
  // _fUtf8 points into the UTF-8 form kept inside the str, so fText must hold that str for as long
  // as the pointer is used.
  zelvo::SetRef(self->fText, text);
  self->_fUtf8 = utf8;
  self->_fUtf8Len = size;
  self->_fCharLen = PyUnicode_GET_LENGTH(text);
  self->_fCursor.Reset();
  return 0;
}

// An empty str passes, since its UTF-8 pointer is not null.
static bool HasText(_CTextPosInfo* self) {
  if (self->_fUtf8) return true;
  PyErr_SetString(PyExc_ValueError, "this _CTextPosInfo was made without a text");
  return false;
}

Py_ssize_t _CTextPosInfo_CharOffsetForUtf8Offset(_CTextPosInfo* self, Py_ssize_t utf8_offset) {
  if (!HasText(self)) return -1;
  if (utf8_offset < 0 || utf8_offset > self->_fUtf8Len) {
    PyErr_Format(PyExc_ValueError, "UTF-8 offset %zd is outside the text (0 to %zd)", utf8_offset, self->_fUtf8Len);
    return -1;
  }
  // Equal lengths mean one byte per character, so both kinds of offset coincide and the cursor is
  // not needed.
  if (self->_fCharLen == self->_fUtf8Len) return utf8_offset;
  return self->_fCursor.CharForByte(self->_fUtf8, self->_fUtf8Len, utf8_offset);
}

// The inverse of CharOffsetForUtf8Offset, moving the same cursor; _fCharLen itself is a valid
// offset.
Py_ssize_t _CTextPosInfo_Utf8OffsetForCharOffset(_CTextPosInfo* self, Py_ssize_t char_offset) {
  if (!HasText(self)) return -1;
  if (char_offset < 0 || char_offset > self->_fCharLen) {
    PyErr_Format(PyExc_ValueError, "character offset %zd is outside the text (0 to %zd)", char_offset,
                 self->_fCharLen);
    return -1;
  }
  if (self->_fCharLen == self->_fUtf8Len) return char_offset;
  return self->_fCursor.ByteForChar(self->_fUtf8, self->_fUtf8Len, char_offset);
}

// The longest 64-bit value, -9223372036854775808, takes 20 characters and a terminator, so 24
// bytes suffice.
PyObject* BytesForInteger(Py_ssize_t i, int) {
  char digits[24];
  int n = snprintf(digits, sizeof digits, "%zd", i);
  return PyBytes_FromStringAndSize(digits, n);
}

// A value counts only when n reaches it: n = 1 with lineno 7 makes (7, -1, -1). The text is None,
// so the offset conversions of the result raise ValueError.
_CTextPosInfo* TextPosInfo(int, tTextPosInfoOptionals* opt) {
  Py_ssize_t lineno = opt && opt->n > 0 ? opt->lineno : 0;
  Py_ssize_t col = opt && opt->n > 1 ? opt->col : -1;
  Py_ssize_t utf8_col = opt && opt->n > 2 ? opt->utf8_col : -1;
  PyObject* r = PyObject_CallFunction(reinterpret_cast<PyObject*>(gStrutilsClasses._CTextPosInfoType), "Onnn", Py_None,
                                      lineno, col, utf8_col);
  return reinterpret_cast<_CTextPosInfo*>(r);
}

// n = 3 marks all values as given, so the defaults of TextPosInfo do not apply.
PyObject* TextPosInfoForm(Py_ssize_t lineno, Py_ssize_t col, Py_ssize_t utf8_col) {
  tTextPosInfoOptionals opt = {3, lineno, col, utf8_col};
  return reinterpret_cast<PyObject*>(TextPosInfo(0, &opt));
}

// 255 signals failure but is also a possible byte, so callers must check PyErr_Occurred. A str is
// indexed by its UTF-8 bytes: index 1 of "é" is 0xA9. Negative indexes are refused, not counted
// from the end.
unsigned char GetOneByte(PyObject* s, Py_ssize_t i, int) {
  const char* p = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_Check(s)) {
    p = PyBytes_AS_STRING(s);
    n = PyBytes_GET_SIZE(s);
  } else if (PyByteArray_Check(s)) {
    p = PyByteArray_AS_STRING(s);
    n = PyByteArray_GET_SIZE(s);
  } else if (PyUnicode_Check(s)) {
    if (!(p = PyUnicode_AsUTF8AndSize(s, &n))) return 255;
  } else {
    zelvo::Expected("bytes or str", s);
    return 255;
  }
  if (i < 0 || i >= n) {
    PyErr_Format(PyExc_IndexError, "byte index %zd is outside 0 to %zd", i, n);
    return 255;
  }
  return static_cast<unsigned char>(p[i]);
}

// A str is a sequence of str, but a name list that is a str (__all__ = "ab")
// must not read as its letters: only lists and tuples count.
int IsSequenceOfStrings(PyObject* seq, int) {
  if (!PyList_Check(seq) && !PyTuple_Check(seq)) return 0;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq); ++i)  // a list may shrink under no call here
    if (!PyUnicode_Check(PySequence_Fast_GET_ITEM(seq, i))) return 0;
  // An empty list or tuple gets here too and counts as a sequence of strings.
  return 1;
}

namespace {

// --- module set-up -------------------------------------------------------------------

}  // namespace

// A failure while adding the forms ends the set-up before the functions are added.
int StrutilsBody(PyObject* module) {
  if (AddStrutilsForms(module) < 0) return -1;
  return AddStrutilsFunctions(module);
}
}  // namespace pysource::strutils
