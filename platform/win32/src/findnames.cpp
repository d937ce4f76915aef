// Name matching of the directory search and the names it reports as hidden.
#include "internal.h"

namespace zelvo::win32 {
namespace {

// One character: a surrogate pair counts as one.
size_t CharLength(std::u16string_view s, size_t i) {
  return s[i] >= 0xD800 && s[i] <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF ? 2 : 1;
}

// '*' and '?' by backtracking to the last star only: linear in practice and
// never worse than quadratic.
bool Glob(std::u16string_view pattern, std::u16string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::u16string_view::npos, star_n = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == u'*') {
      star = ++p;
      star_n = n;
    } else if (p < pattern.size() && pattern[p] == u'?') {
      ++p;
      n += CharLength(name, n);
    } else if (p < pattern.size() && pattern[p] == name[n]) {
      ++p;
      ++n;
    } else if (star != std::u16string_view::npos) {
      p = star;
      star_n += CharLength(name, star_n);
      n = star_n;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == u'*') ++p;
  return p == pattern.size();
}

}  // namespace

bool MatchesFindPattern(std::u16string_view pattern, std::u16string_view name) {
  if (pattern == u"*" || pattern == u"*.*") return true;
  if (Glob(pattern, name)) return true;
  return pattern.size() >= 2 && pattern.substr(pattern.size() - 2) == u".*" &&
         name.find(u'.') == std::u16string_view::npos && Glob(pattern.substr(0, pattern.size() - 2), name);
}

bool IsHiddenName(std::string_view name) { return !name.empty() && name[0] == '.' && name != "." && name != ".."; }

}  // namespace zelvo::win32

#include <sys/stat.h>

#include "hostbridge.h"

bool zelvo::win32::HostFileId(const WCHAR* path, uint64_t& volume, uint64_t& file) {
  struct stat st;
  if (!path || stat(HostPath(WideView(path)).c_str(), &st) != 0) return false;
  volume = static_cast<uint64_t>(st.st_dev);
  file = static_cast<uint64_t>(st.st_ino);
  return true;
}
