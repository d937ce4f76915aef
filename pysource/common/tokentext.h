// The str objects of token texts. Texts that recur (operators, names, small
// numbers) come from a small direct-mapped cache of str objects keyed by
// their ASCII bytes, so most tokens of code cost a look-up instead of a new
// str. One-byte texts are the interpreter's own one-character strs. Each
// module that makes token texts keeps one cache for good.
#pragma once

#include <Python.h>

#include <cstdint>
#include <cstring>
#include <string_view>

namespace zelvo {

class TokenTextCache {
 public:
  static constexpr Py_ssize_t kMaxLen = 16;  // the key holds the whole text

  // A new reference to the str of the ASCII bytes [p, p + n) (2 <= n <=
  // kMaxLen), or null with an exception set.
  PyObject* Get(const char* p, Py_ssize_t n) {
    Key k = KeyOf(p, n);
    uint64_t h = (k.a ^ (k.b * 0x9E3779B97F4A7C15ull) ^ static_cast<uint64_t>(n)) * 0xFF51AFD7ED558CCDull;
    Slot& slot = slots_[(h ^ (h >> 29)) & (kSlots - 1)];
    if (slot.text && slot.key.a == k.a && slot.key.b == k.b && slot.n == n) return Py_NewRef(slot.text);
    PyObject* text = NewAscii(p, n);
    if (text) {
      Py_XSETREF(slot.text, Py_NewRef(text));
      slot.key = k;
      slot.n = n;
    }
    return text;
  }

  // A new reference to the one-character str of ASCII byte c.
  PyObject* One(unsigned char c) {
    PyObject*& o = ones_[c & 0x7F];
    if (!o) o = PyUnicode_FromOrdinal(c & 0x7F);  // the interpreter's own, kept for good
    return Py_XNewRef(o);
  }

  // A new reference to the str of the ASCII bytes [p, p + n), through the
  // cache when it is short.
  PyObject* Ascii(const char* p, Py_ssize_t n) {
    if (n == 1) return One(static_cast<unsigned char>(*p));
    return n <= kMaxLen && n > 1 ? Get(p, n) : NewAscii(p, n);
  }

  static PyObject* NewAscii(const char* p, Py_ssize_t n) {
    PyObject* text = PyUnicode_New(n, 127);
    if (text) std::memcpy(PyUnicode_DATA(text), p, n);
    return text;
  }

 private:
  static constexpr size_t kSlots = 1024;
  // The first and the last 8 bytes (overlapping when shorter than 16; the
  // first ones alone, zero-padded, when shorter than 8): with the length,
  // they are the whole text.
  struct Key {
    uint64_t a, b;
  };
  struct Slot {
    Key key;
    Py_ssize_t n;
    PyObject* text;
  };
  static uint64_t Load8(const char* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  static uint64_t LoadShort(const char* p, Py_ssize_t n) {  // 1 <= n < 8
    auto byte = [p](Py_ssize_t i) { return static_cast<uint64_t>(static_cast<unsigned char>(p[i])) << (8 * i); };
    if (n >= 4) {
      uint32_t lo, hi;
      std::memcpy(&lo, p, 4);
      std::memcpy(&hi, p + n - 4, 4);
      return static_cast<uint64_t>(lo) | (static_cast<uint64_t>(hi) << (8 * (n - 4)));
    }
    return byte(0) | byte(n / 2) | byte(n - 1);
  }
  static Key KeyOf(const char* p, Py_ssize_t n) {
    if (n >= 8) return {Load8(p), Load8(p + n - 8)};
    return {LoadShort(p, n), 0};
  }
  Slot slots_[kSlots] = {};
  PyObject* ones_[128] = {};
};

// Whether o is a str (a subclass too) of the characters of the ASCII text:
// PyUnicode_CompareWithASCIIString's answer, compared in place. Token checks
// and accessors ask it of nearly every token of a line; a str equal to an
// ASCII text is stored one byte a character, and a literal's length is known
// where this is inlined.
inline bool StrIsAscii(PyObject* o, std::string_view text) {
  return o && PyUnicode_Check(o) && PyUnicode_GET_LENGTH(o) == static_cast<Py_ssize_t>(text.size()) &&
         PyUnicode_IS_ASCII(o) && std::memcmp(PyUnicode_DATA(o), text.data(), text.size()) == 0;
}

// Whether o is a str (a subclass too) that begins with the ASCII text, read
// in place.
inline bool StrStartsWithAscii(PyObject* o, std::string_view prefix) {
  const auto n = static_cast<Py_ssize_t>(prefix.size());
  if (!o || !PyUnicode_Check(o) || PyUnicode_GET_LENGTH(o) < n) return false;
  if (PyUnicode_IS_ASCII(o)) return std::memcmp(PyUnicode_DATA(o), prefix.data(), prefix.size()) == 0;
  for (Py_ssize_t i = 0; i < n; ++i)
    if (PyUnicode_READ_CHAR(o, i) != static_cast<unsigned char>(prefix[i])) return false;
  return true;
}

// Whether the bytes [p, p + n) are all below 0x80.
inline bool AllAscii(const char* p, Py_ssize_t n) {
  unsigned char any = 0;
  for (Py_ssize_t i = 0; i < n; ++i) any |= static_cast<unsigned char>(p[i]);
  return any < 0x80;
}

}  // namespace zelvo
