/*
 * Covers what the launchers need from an installation: composing and checking paths, looking up
 * the recorded home in the registry and reporting a failure. The failure hook is one process-wide
 * pointer that starts out null, so SetFailureTrace has to run before a failure for that failure to
 * be traced.
 */
#include "install.h"

#include <new>

namespace zelvo::launchers {
namespace {

// The maker's support address, a build setting.
constexpr const char16_t* kSupportAddress = ZELVO_SUPPORT_EMAIL;

FailureTrace g_failure_trace = nullptr;

bool IsSeparator(char16_t c) { return c == u'\\' || c == u'/'; }

}  // namespace

std::u16string JoinPath(std::u16string_view base, std::u16string_view relative) {
  if (relative.empty()) return std::u16string(base);
  // Only the colon is looked at, so "D:x" counts as absolute just as "D:\x" does.
  const bool absolute = IsSeparator(relative[0]) || (relative.size() > 1 && relative[1] == u':');
  if (base.empty() || absolute) return std::u16string(relative);
  std::u16string joined(base);
  if (!IsSeparator(joined.back())) joined.push_back(u'\\');
  joined.append(relative);
  return joined;
}

bool IsExistingFile(const std::u16string& path) {
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW(path.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  FindClose(find);
  return !(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::optional<std::u16string> ReadInstalledHome(const std::u16string& key_path) {
  for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, key_path.c_str(), 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) continue;
    // One unit more than the 4096 bytes queried, so that data without a NUL
    // still ends inside the buffer.
    WCHAR buffer[2048 + 1] = {};
    // Counted in bytes, not units. Longer data makes the query fail, and the loop goes on to the
    // next root, as it does when the key is there without the value.
    DWORD size = 4096;
    const LSTATUS status = RegQueryValueExW(key, u"ZELVOHOME", nullptr, nullptr, reinterpret_cast<LPBYTE>(buffer), &size);
    RegCloseKey(key);
    if (status == ERROR_SUCCESS) return std::u16string(buffer);
  }
  return std::nullopt;
}

void DropTrailingBackslash(std::u16string& path) {
  if (!path.empty() && path.back() == u'\\') path.pop_back();
}

void SetFailureTrace(FailureTrace trace) { g_failure_trace = trace; }

void ShowFailure(const WCHAR* caption, std::u16string_view reason, MessageSuffix suffix) {
  std::u16string text;
  try {
    text = caption;
    text += u" because ";
    text += reason;
    if (suffix == MessageSuffix::kReport) {
      text += u".  Please report this error to ";
      text += kSupportAddress;
    }
    text += u".";
  } catch (const std::bad_alloc&) {
    text = caption;  // no memory to compose it: the caption still tells what failed
  }
  // The trace has to come first because MessageBoxW does not return until the user closes the box.
  if (g_failure_trace) g_failure_trace(caption, text);
  MessageBoxW(nullptr, text.c_str(), caption, MB_OK | MB_ICONERROR);
}

}  // namespace zelvo::launchers
