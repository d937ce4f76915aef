// Command lines: the two Windows ways of splitting one into arguments, and the
// quoting that both undo exactly.
#include <cstring>

#include "argquote.h"
#include "internal.h"

namespace zelvo::win32 {
namespace {

bool IsBlank(char16_t c) { return c == u' ' || c == u'\t'; }

// The program name takes no escapes. The shell ends it at the closing quote;
// the runtime lets quotes toggle until a blank outside them.
size_t ParseProgramName(std::u16string_view line, ArgvRules rules, std::u16string& out) {
  size_t i = 0;
  if (rules == ArgvRules::kShell && !line.empty() && line[0] == u'"') {
    const size_t close = line.find(u'"', 1);
    const size_t end = close == std::u16string_view::npos ? line.size() : close;
    out.assign(line.substr(1, end - 1));
    return end == line.size() ? end : end + 1;
  }
  bool quoted = false;
  for (; i < line.size() && (quoted || !IsBlank(line[i])); ++i) {
    if (line[i] == u'"') {
      quoted = !quoted;
    } else {
      out.push_back(line[i]);
    }
  }
  return i;
}

// One argument after the program name, from line[i] (not a blank).
size_t ParseArgument(std::u16string_view line, size_t i, ArgvRules rules, std::u16string& out) {
  bool quoted = false;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    const char16_t c = line[i];
    if (c == u'\\') {
      size_t n = 0;
      while (i < line.size() && line[i] == u'\\') ++n, ++i;
      if (i < line.size() && line[i] == u'"') {
        out.append(n / 2, u'\\');
        if (n % 2) {
          out.push_back(u'"');
          ++i;
        }
      } else {
        out.append(n, u'\\');
      }
    } else if (c == u'"') {
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        // The shell leaves the quoted part here; the runtime (since 2008) stays in it.
        out.push_back(u'"');
        i += 2;
        if (rules == ArgvRules::kShell) quoted = false;
      } else {
        quoted = !quoted;
        ++i;
      }
    } else {
      out.push_back(c);
      ++i;
    }
  }
  return i;
}

}  // namespace

std::vector<std::u16string> SplitCommandLine(std::u16string_view line, ArgvRules rules) {
  std::vector<std::u16string> args(1);
  size_t i = ParseProgramName(line, rules, args[0]);
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    args.emplace_back();
    i = ParseArgument(line, i, rules, args.back());
  }
  return args;
}

void AppendQuotedArgument(std::u16string& line, std::u16string_view arg) {
  if (!arg.empty() && arg.find_first_of(u" \t\n\v\"") == std::u16string_view::npos) {
    line.append(arg);
    return;
  }
  zelvo::launchers::AppendQuoted(line, arg);
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

LPWSTR* CommandLineToArgvW(LPCWSTR lpCmdLine, int* pNumArgs) {
  if (!pNumArgs) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  std::vector<std::u16string> args;
  if (!lpCmdLine || !*lpCmdLine) {
    args.push_back(WindowsPath(HostProgramPath()));
  } else {
    args = SplitCommandLine(lpCmdLine, ArgvRules::kShell);
  }
  // One block, so that one LocalFree releases it: the pointers, then the text.
  size_t units = 0;
  for (const auto& arg : args) units += arg.size() + 1;
  const size_t table = (args.size() + 1) * sizeof(LPWSTR);
  auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, table + units * sizeof(WCHAR)));
  if (!block) return nullptr;
  auto** argv = reinterpret_cast<LPWSTR*>(block);
  auto* text = reinterpret_cast<WCHAR*>(block + table);
  for (size_t k = 0; k < args.size(); ++k) {
    argv[k] = text;
    text += CopyOut(args[k], text, static_cast<DWORD>(args[k].size() + 1)) + 1;
  }
  argv[args.size()] = nullptr;
  *pNumArgs = static_cast<int>(args.size());
  return argv;
}
