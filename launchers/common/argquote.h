// The quoting of one argument that the runtime's and the shell's command-line
// splits undo exactly. Standard C++ only and header-only: the Windows layer
// under the launchers (platform/win32) builds its children's command lines by
// the same rule.
#pragma once

#include <string>
#include <string_view>

namespace zelvo::launchers {

// Appends arg in double quotes: backslashes before a quote or the closing
// quote doubled, every quote escaped.
inline void AppendQuoted(std::u16string& line, std::u16string_view arg) {
  line.push_back(u'"');
  size_t backslashes = 0;
  for (char16_t c : arg) {
    if (c == u'\\') {
      ++backslashes;
      continue;
    }
    line.append(c == u'"' ? backslashes * 2 + 1 : backslashes, u'\\');
    backslashes = 0;
    line.push_back(c);
  }
  line.append(backslashes * 2, u'\\');
  line.push_back(u'"');
}

}  // namespace zelvo::launchers
