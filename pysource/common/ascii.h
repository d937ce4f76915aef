// Locale-independent classification of bytes below 0x80, the way the C
// library's <ctype.h> answers in the "C" locale, but safe for any byte value
// (no sign-extension trap) and with no locale look-up. Bytes from 0x80 up are
// in no class here; callers decode them and ask the Unicode database.
#pragma once

#include <cstdint>

namespace zelvo::ascii {

enum : uint8_t {
  kSpace = 1 << 0,   // space, \t \n \v \f \r
  kDigit = 1 << 1,   // 0-9
  kUpper = 1 << 2,   // A-Z
  kLower = 1 << 3,   // a-z
  kHex = 1 << 4,     // 0-9 A-F a-f
  kBlank = 1 << 5,   // the tokenizer's blanks: space \t \f \v
};

struct Table {
  uint8_t bits[256];
  constexpr Table() : bits{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t b = 0;
      if (c == ' ' || (c >= '\t' && c <= '\r')) b |= kSpace;
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v') b |= kBlank;
      if (c >= '0' && c <= '9') b |= kDigit | kHex;
      if (c >= 'A' && c <= 'Z') b |= kUpper;
      if (c >= 'a' && c <= 'z') b |= kLower;
      if ((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f')) b |= kHex;
      bits[c] = b;
    }
  }
};
inline constexpr Table kTable{};

constexpr bool Is(unsigned char c, uint8_t mask) { return (kTable.bits[c] & mask) != 0; }
constexpr bool IsSpace(unsigned char c) { return Is(c, kSpace); }
constexpr bool IsBlank(unsigned char c) { return Is(c, kBlank); }
constexpr bool IsDigit(unsigned char c) { return Is(c, kDigit); }
constexpr bool IsHexDigit(unsigned char c) { return Is(c, kHex); }
constexpr bool IsAlpha(unsigned char c) { return Is(c, kUpper | kLower); }
constexpr bool IsAlnum(unsigned char c) { return Is(c, kUpper | kLower | kDigit); }
constexpr unsigned char ToLower(unsigned char c) { return Is(c, kUpper) ? c + ('a' - 'A') : c; }

}  // namespace zelvo::ascii
