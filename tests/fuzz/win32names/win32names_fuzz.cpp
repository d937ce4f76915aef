// Fuzz target for the host-name conversion and the search's name matching.
// The first byte picks the check: even, the rest is a host name and must come
// back byte for byte from UTF-16, with no lone surrogate outside
// U+DC80..U+DCFF; odd, the rest is "pattern NUL name" and the matcher must
// agree with a plain table-driven one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// Whether p[i:] matches n[j:], by a table over every pair of positions: slow
// but plain, and polynomial whatever the number of stars.
bool Reference(std::u16string_view p, std::u16string_view n) {
  const size_t cols = n.size() + 1;
  std::vector<char> ok((p.size() + 1) * cols, 0);
  auto at = [&](size_t i, size_t j) -> char& { return ok[i * cols + j]; };
  at(p.size(), n.size()) = 1;
  for (size_t i = p.size(); i-- > 0;) {
    for (size_t j = n.size() + 1; j-- > 0;) {
      const size_t next = j < n.size() ? j + CharLength(n, j) : j;
      if (p[i] == u'*')
        at(i, j) = at(i + 1, j) || (j < n.size() && at(i, next));
      else if (j == n.size())
        at(i, j) = 0;
      else if (p[i] == u'?')
        at(i, j) = at(i + 1, next);
      else
        at(i, j) = p[i] == n[j] && at(i + 1, j + 1);
    }
  }
  return at(0, 0);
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
  Check(w32::MatchesFindPattern(pattern, name) == ReferenceFind(pattern, name), "matcher agrees with the reference");
  return 0;
}
