// The wide formatted output of the C runtime, shared by its printf family and
// by wsprintfW. Sizes follow 64-bit Windows: "l" is 32 bits, "I" and "z" 64.
#include <cstdio>
#include <cstring>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// Expands a printf-style format into UTF-16 text appended to the caller's string. FormatWide walks
// the format once, copies plain characters, and parses each directive into a fresh Directive in
// the fixed order flags, width, precision, length, conversion. It then takes the argument from the
// va_list at the width the length calls for, so a wrong size here would misread later arguments.
// Integers and text end in Pad, which applies the width, while floating point is laid out by
// snprintf from the directive's own characters.
struct Directive {
  bool left = false, zero = false, plus = false, space = false, alternate = false;
  int width = 0;
  // -1 means no precision was given, which differs from an explicit 0: the value zero prints as
  // "0" with the first and as nothing with the second.
  int precision = -1;
  enum Size { kDefault, kChar, kShort, kLong32, kLong64 } size = kDefault;
  bool narrow = false, wide = false;  // h / l (w) on text conversions
};

void Pad(std::u16string& out, std::u16string_view body, const Directive& directive) {
  // The size test comes before the subtraction because the result is unsigned and would wrap for a
  // body longer than the width.
  const size_t fill = directive.width > 0 && static_cast<size_t>(directive.width) > body.size() ? directive.width - body.size() : 0;
  if (!directive.left) out.append(fill, u' ');
  out.append(body);
  if (directive.left) out.append(fill, u' ');
}

void FormatInteger(std::u16string& out, const Directive& directive, char conversion, uint64_t magnitude, bool negative) {
  const unsigned base = conversion == 'o' ? 8 : (conversion == 'x' || conversion == 'X' || conversion == 'p') ? 16 : 10;
  const char* digits = (conversion == 'X' || conversion == 'p') ? "0123456789ABCDEF" : "0123456789abcdef";
  std::u16string body;
  // Digits come out lowest first, so each goes in at the front. Zero yields no digits here; the
  // minimum below supplies its "0".
  for (uint64_t n = magnitude; n; n /= base) body.insert(body.begin(), static_cast<char16_t>(digits[n % base]));
  const size_t min_digits = directive.precision >= 0 ? static_cast<size_t>(directive.precision) : 1;
  if (body.size() < min_digits) body.insert(0, min_digits - body.size(), u'0');
  std::u16string prefix;
  if (negative) {
    prefix = u"-";
  } else if (directive.plus && (conversion == 'd' || conversion == 'i')) {
    prefix = u"+";
  } else if (directive.space && (conversion == 'd' || conversion == 'i')) {
    prefix = u" ";
  }
  if (directive.alternate && magnitude && base == 16 && conversion != 'p') prefix += conversion == 'X' ? u"0X" : u"0x";
  // Runs after the precision zeros, so a body that already starts with 0 gets no second one. An
  // empty body, from precision 0 and value 0, reads as the terminator and becomes "0".
  if (directive.alternate && base == 8 && body[0] != u'0') body.insert(body.begin(), u'0');
  // Zero fill goes between prefix and digits, and gives way to left alignment or an explicit
  // precision. With width 6, -42 has a total of 3 and becomes "-00042".
  if (directive.zero && !directive.left && directive.precision < 0 && directive.width > 0) {
    const size_t total = prefix.size() + body.size();
    if (static_cast<size_t>(directive.width) > total) body.insert(0, directive.width - total, u'0');
  }
  Pad(out, prefix + body, directive);
}

void FormatText(std::u16string& out, const Directive& directive, std::u16string_view text) {
  // Precision is an upper limit for text, counted in UTF-16 units, where for integers it is a
  // minimum digit count.
  if (directive.precision >= 0 && text.size() > static_cast<size_t>(directive.precision)) text = text.substr(0, directive.precision);
  Pad(out, text, directive);
}

// Floating point goes through the host's narrow formatting.
void FormatFloating(std::u16string& out, std::u16string_view written, double value) {
  std::string narrow(written.begin(), written.end());
  // Drop length letters the host does not take for a double.
  std::erase_if(narrow, [](char c) { return c == 'l' || c == 'L' || c == 'h'; });
  char buffer[512];
  const int n = std::snprintf(buffer, sizeof buffer, narrow.c_str(), value);
  // snprintf returns the length it wanted, not what it stored, so the count is capped at the 511
  // characters the buffer can hold; an error adds nothing.
  out.append(WideFromUtf8(std::string_view(buffer, n < 0 ? 0 : std::min<size_t>(n, sizeof buffer - 1))));
}

}  // namespace

void FormatWide(std::u16string& out, LPCWSTR format, va_list args_in) {
  va_list args;
  // Works on a copy so that the caller's args_in is not advanced by the reads below.
  va_copy(args, args_in);
  for (const char16_t* p = format; p && *p;) {
    if (*p != u'%') {
      out.push_back(*p++);
      continue;
    }
    const char16_t* start = p++;
    // Only an adjacent pair counts as an escaped percent sign; "%5%" reaches the default case and
    // is written unchanged.
    if (*p == u'%') {
      out.push_back(u'%');
      ++p;
      continue;
    }
    Directive directive;
    // Flags may repeat and come in any order. A leading 0 is taken here, so "%08d" gives the zero
    // flag and width 8.
    for (;; ++p) {
      if (*p == u'-') directive.left = true;
      else if (*p == u'0') directive.zero = true;
      else if (*p == u'+') directive.plus = true;
      else if (*p == u' ') directive.space = true;
      else if (*p == u'#') directive.alternate = true;
      else break;
    }
    if (*p == u'*') {
      directive.width = va_arg(args, int);
      // A negative width argument means left alignment with its absolute value.
      if (directive.width < 0) directive.left = true, directive.width = -directive.width;
      ++p;
    } else {
      while (*p >= u'0' && *p <= u'9') directive.width = directive.width * 10 + (*p++ - u'0');
    }
    if (*p == u'.') {
      ++p;
      directive.precision = 0;
      if (*p == u'*') {
        // A negative argument leaves precision below zero, which the formatters treat as not
        // given.
        directive.precision = va_arg(args, int);
        ++p;
      } else {
        while (*p >= u'0' && *p <= u'9') directive.precision = directive.precision * 10 + (*p++ - u'0');
      }
    }
    // Length: h, hh, l, ll, w, I, I32, I64, z, j, t, L.
    if (*p == u'h') {
      directive.narrow = true;
      directive.size = Directive::kShort;
      if (*++p == u'h') directive.size = Directive::kChar, ++p;
    } else if (*p == u'l' || *p == u'w') {
      directive.wide = true;
      directive.size = Directive::kLong32;
      // One step here and one below consume both letters of "ll".
      if (*p == u'l' && p[1] == u'l') directive.size = Directive::kLong64, ++p;
      ++p;
    } else if (*p == u'I') {
      directive.size = Directive::kLong64;
      if (p[1] == u'6' && p[2] == u'4') {
        p += 3;
      } else if (p[1] == u'3' && p[2] == u'2') {
        directive.size = Directive::kLong32, p += 3;
      } else {
        ++p;
      }
    } else if (*p == u'z' || *p == u'j' || *p == u't' || *p == u'L') {
      directive.size = Directive::kLong64;
      ++p;
    }
    // At the end of the format p stays on the terminator, so the outer loop stops and an
    // unfinished directive is written as it stands.
    const char16_t conversion = *p ? *p++ : u'\0';
    switch (conversion) {
      case u'd':
      case u'i': {
        int64_t n;
        switch (directive.size) {
          case Directive::kLong64: n = va_arg(args, int64_t); break;
          // Short arguments arrive promoted to int, so they are read as int and then cut down:
          // 70000 under "%hd" prints 4464.
          case Directive::kShort: n = static_cast<int16_t>(va_arg(args, int)); break;
          case Directive::kChar: n = static_cast<signed char>(va_arg(args, int)); break;
          default: n = va_arg(args, int32_t); break;
        }
        // Negating in unsigned arithmetic keeps the lowest int64_t defined, giving 2^63.
        const uint64_t magnitude = n < 0 ? 0 - static_cast<uint64_t>(n) : static_cast<uint64_t>(n);
        FormatInteger(out, directive, static_cast<char>(conversion), magnitude, n < 0);
        break;
      }
      case u'u':
      case u'o':
      case u'x':
      case u'X': {
        uint64_t n;
        switch (directive.size) {
          case Directive::kLong64: n = va_arg(args, uint64_t); break;
          case Directive::kShort: n = static_cast<uint16_t>(va_arg(args, unsigned)); break;
          case Directive::kChar: n = static_cast<unsigned char>(va_arg(args, unsigned)); break;
          default: n = va_arg(args, uint32_t); break;
        }
        FormatInteger(out, directive, static_cast<char>(conversion), n, false);
        break;
      }
      case u'p': {
        Directive pointer = directive;
        // Pads to all 16 hex digits of a 64-bit pointer, replacing any written precision; this
        // also disables the zero flag.
        pointer.precision = 16;
        FormatInteger(out, pointer, 'p', reinterpret_cast<uintptr_t>(va_arg(args, void*)), false);
        break;
      }
      case u'c':
      case u'C': {
        const int c = va_arg(args, int);
        const bool narrow = directive.narrow || (conversion == u'C' && !directive.wide);
        // Going through unsigned char keeps bytes from 0x80 up from being sign-extended: 0xE9
        // becomes U+00E9, not U+FFE9.
        const char16_t unit = narrow ? static_cast<char16_t>(static_cast<unsigned char>(c)) : static_cast<char16_t>(c);
        FormatText(out, directive, std::u16string_view(&unit, 1));
        break;
      }
      case u's':
      case u'S': {
        // Lowercase s is wide by default and capital S narrow; h forces narrow, and l or w makes S
        // wide.
        const bool narrow = directive.narrow || (conversion == u'S' && !directive.wide);
        if (narrow) {
          const char* text = va_arg(args, const char*);
          FormatText(out, directive, text ? WideFromUtf8(text) : u"(null)");
        } else {
          const char16_t* text = va_arg(args, const char16_t*);
          FormatText(out, directive, text ? std::u16string_view(text) : u"(null)");
        }
        break;
      }
      case u'e':
      case u'E':
      case u'f':
      case u'F':
      case u'g':
      case u'G':
      case u'a':
      case u'A':
        FormatFloating(out, std::u16string_view(start, p - start), va_arg(args, double));
        break;
      default:
        // Not a conversion the runtime knows: written as it stands.
        out.append(start, p);
        break;
    }
  }
  va_end(args);
}

}  // namespace zelvo::win32
