// Fuzz target for the host-name conversion and the search's name matching.
// The first byte picks the check: even, the rest is a host name and must come
// back byte for byte from UTF-16, with no lone surrogate outside
// U+DC80..U+DCFF; odd, the rest is "pattern NUL name" and the matcher must
// agree with a plain recursive one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "internal.h"

namespace w32 = zelvo::win32;

namespace {

void Check(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "name invariant broken: %s\n", what);
    std::abort();
  }
}

size_t CharLength(std::u16string_view s, size_t i) {
  return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF ? 2 : 1;
}

bool Reference(std::u16string_view p, std::u16string_view n) {
  if (p.empty()) return n.empty();
  if (p[0] == u'*') {
    for (size_t k = 0;; k += CharLength(n, k)) {
      if (Reference(p.substr(1), n.substr(k))) return true;
      if (k >= n.size()) return false;
    }
  }
  if (n.empty()) return false;
  if (p[0] == u'?') return Reference(p.substr(1), n.substr(CharLength(n, 0)));
  return p[0] == n[0] && Reference(p.substr(1), n.substr(1));
}

bool ReferenceFind(std::u16string_view p, std::u16string_view n) {
  if (p == u"*" || p == u"*.*" || Reference(p, n)) return true;
  return p.size() >= 2 && p.substr(p.size() - 2) == u".*" && n.find(u'.') == std::u16string_view::npos &&
         Reference(p.substr(0, p.size() - 2), n);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  if (data[0] % 2 == 0) {
    const std::u16string wide = w32::WideFromHostName(rest);
    Check(w32::HostNameFromWide(wide) == rest, "bytes -> UTF-16 -> bytes is the identity");
    for (size_t i = 0; i < wide.size(); ++i) {
      const char16_t u = wide[i];
      if (u >= 0xD800 && u <= 0xDBFF) {
        Check(i + 1 < wide.size() && wide[i + 1] >= 0xDC00 && wide[i + 1] <= 0xDFFF, "high surrogate paired");
        ++i;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        Check(u >= 0xDC80, "a lone surrogate stands for a byte from 0x80");
      }
    }
    return 0;
  }
  const size_t split = rest.find('\0');
  if (split == std::string::npos || rest.size() > 256) return 0;
  const std::u16string pattern = w32::WideFromHostName(rest.substr(0, split));
  const std::u16string name = w32::WideFromHostName(rest.substr(split + 1));
  size_t stars = 0;
  for (char16_t c : pattern) stars += c == u'*';
  if (stars > 6) return 0;  // the reference is exponential in the stars
  Check(w32::MatchesFindPattern(pattern, name) == ReferenceFind(pattern, name), "matcher agrees with the reference");
  return 0;
}
