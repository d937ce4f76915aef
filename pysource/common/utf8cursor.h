// A position in a UTF-8 text known both as a character offset and as a byte
// offset, moved in either direction by the distance walked: a walk through a
// text (token after token, forwards or back) costs O(its length) in total
// instead of O(offset) per step. The cursor always stands on a character
// boundary, so its two offsets always describe the same place.
//
// The cursor holds no reference: whoever keeps it keeps the text (a
// tokenizer, a _CTextPosInfo) or checks that it still has the same text
// before use (TextMemo below).
#pragma once

#include <Python.h>

namespace zelvo {

struct Utf8Cursor {
  Py_ssize_t chars = 0;  // character offset ...
  Py_ssize_t bytes = 0;  // ... and the byte offset at which that character starts

  void Reset() { chars = bytes = 0; }

  static bool IsLead(char b) { return (static_cast<unsigned char>(b) & 0xC0) != 0x80; }

  // The character offset of byte offset `b` of `utf8` (0 <= b <= len): the
  // number of characters that start before it.
  Py_ssize_t CharForByte(const char* utf8, Py_ssize_t len, Py_ssize_t b) {
    if (b >= bytes) {
      Py_ssize_t n = chars;
      for (Py_ssize_t i = bytes; i < b; ++i) n += IsLead(utf8[i]);
      // Stand on the boundary at or after b: the start of character n.
      Py_ssize_t at = b;
      while (at < len && !IsLead(utf8[at])) ++at;
      chars = n;
      bytes = at;
      return n;
    }
    // Backwards: characters that start in [b, bytes) are left behind.
    Py_ssize_t n = chars;
    for (Py_ssize_t i = b; i < bytes; ++i) n -= IsLead(utf8[i]);
    Py_ssize_t at = b;
    while (at < len && !IsLead(utf8[at])) ++at;
    chars = n;
    bytes = at;
    return n;
  }

  // The byte offset at which character `c` of `utf8` starts (0 <= c <= the
  // number of characters; len for c at the end).
  Py_ssize_t ByteForChar(const char* utf8, Py_ssize_t len, Py_ssize_t c) {
    Py_ssize_t n = chars, i = bytes;
    while (n < c && i < len) {
      ++i;
      while (i < len && !IsLead(utf8[i])) ++i;
      ++n;
    }
    while (n > c && i > 0) {
      --i;
      while (i > 0 && !IsLead(utf8[i])) --i;
      --n;
    }
    chars = n;
    bytes = i;
    return i;
  }
};

// A cursor remembered for the last text of a one-shot function, without
// keeping that text alive: it is recognised again by its length, kind and
// hash (the hash is computed once per text and kept by the interpreter), and
// whatever text matches those has the same characters, so the remembered
// position is right for it.
struct TextMemo {
  Py_ssize_t length = -1;
  Py_ssize_t utf8_length = -1;
  int kind = 0;
  Py_hash_t hash = -1;
  Utf8Cursor cursor;

  // The cursor for str `s` whose UTF-8 form has `utf8_len` bytes, reset when
  // `s` is not the remembered text; null with an exception set when `s`
  // cannot be hashed. (Even a forged hash collision cannot move the cursor
  // outside the text: the byte length is part of the key.)
  Utf8Cursor* For(PyObject* s, Py_ssize_t utf8_len) {
    Py_hash_t h = PyObject_Hash(s);
    if (h == -1 && PyErr_Occurred()) return nullptr;
    Py_ssize_t n = PyUnicode_GET_LENGTH(s);
    int k = PyUnicode_KIND(s);
    if (h != hash || n != length || k != kind || utf8_len != utf8_length) {
      hash = h;
      length = n;
      utf8_length = utf8_len;
      kind = k;
      cursor.Reset();
    }
    return &cursor;
  }
};

}  // namespace zelvo
