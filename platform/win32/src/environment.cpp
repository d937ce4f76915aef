// The environment and the process's start-up state: its command line, its
// host argv and its own path.
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// Held while the functions below walk, read or change environ: setenv and unsetenv may move the
// array or replace a string that another thread is still reading.
std::mutex g_environment_mutex;

// The command line a parent left in an inherited file ("<fd>"), read from its
// start and closed.
bool ReadHandedOverFile(const char* fd_text, std::string& out) {
  char* end = nullptr;
  const long fd = std::strtol(fd_text, &end, 10);
  // The whole text must be a decimal number, so "7x" is refused, and so are 0 to 2, the standard
  // streams. Nothing is closed on this path.
  if (end == fd_text || *end || fd < 3 || fd > INT_MAX) return false;
  char buffer[65536];
  for (off_t at = 0;;) {
    // An inherited descriptor shares its file offset with the parent's; reading at an explicit
    // position starts at byte 0 wherever that offset stands.
    const ssize_t n = pread(static_cast<int>(fd), buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      close(static_cast<int>(fd));
      return false;
    }
    if (n == 0) break;
    out.append(buffer, static_cast<size_t>(n));
    at += n;
  }
  close(static_cast<int>(fd));
  return true;
}

struct StartupState {
  std::vector<std::string> host_argv;
  std::string program_path;
  std::u16string command_line;
  bool raw = false;
};

const StartupState& Startup() {
  // Built once, on the first call from any thread; later changes to the environment don't alter
  // it.
  static const StartupState state = [] {
    StartupState s;
    std::ifstream in("/proc/self/cmdline", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // Each argument ends with a NUL, so empty ones are kept: the bytes "a", NUL, NUL, "b", NUL
    // give "a", "" and "b".
    for (size_t start = 0; start < all.size();) {
      size_t end = all.find('\0', start);
      if (end == std::string::npos) end = all.size();
      s.host_argv.push_back(all.substr(start, end - start));
      start = end + 1;
    }
    char path[PATH_MAX];
    // readlink writes no terminating NUL, so the length comes from its result; on failure the path
    // stays empty.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path);
    if (n > 0) s.program_path.assign(path, static_cast<size_t>(n));

    // A parent on this layer names this process by its pid, so that the line
    // never reaches a grandchild that inherits the variable.
    if (const char* raw = std::getenv(kRawCommandLineVariable)) {
      char* rest = nullptr;
      const long pid = std::strtol(raw, &rest, 10);
      // The value is "<pid>:<line>" or "<pid>@<fd>", and strtol stops at the separator. In process
      // 412, "412:app /x" gives the line "app /x"; in process 413 the same value is passed over
      // and the line is rebuilt from the host argv.
      if (rest != raw && pid == getpid()) {
        if (*rest == ':') {
          s.command_line = WideFromUtf8(rest + 1);
          s.raw = true;
        } else if (*rest == '@') {
          std::string line;
          s.raw = ReadHandedOverFile(rest + 1, line);
          // After a failed read the partial text is dropped and raw stays false, which leads to
          // the rebuild below.
          if (s.raw) s.command_line = WideFromUtf8(line);
        }
      }
    }
    if (!s.raw) {
      // The program name takes no escapes: it is only quoted when it has blanks.
      const std::u16string name = s.host_argv.empty() ? WindowsPath(s.program_path) : WindowsPath(s.host_argv[0]);
      const bool blanks = name.find_first_of(u" \t") != std::u16string::npos;
      s.command_line = blanks ? u"\"" + name + u"\"" : name;
      for (size_t k = 1; k < s.host_argv.size(); ++k) {
        s.command_line.push_back(u' ');
        AppendQuotedArgument(s.command_line, WideFromUtf8(s.host_argv[k]));
      }
    }
    return s;
  }();
  return state;
}

}  // namespace

std::vector<std::string> EnvironmentSnapshot() {
  std::lock_guard lock(g_environment_mutex);
  std::vector<std::string> entries;
  for (char** entry = environ; *entry; ++entry) entries.emplace_back(*entry);
  return entries;
}

const std::u16string& ProcessCommandLine() { return Startup().command_line; }
const std::vector<std::string>& HostArgv() { return Startup().host_argv; }
bool HasRawCommandLine() { return Startup().raw; }
const std::string& HostProgramPath() { return Startup().program_path; }

}  // namespace zelvo::win32

using namespace zelvo::win32;

// Returns a separate, writable copy that lives as long as the process: a caller's edits show in
// later calls here but not in ProcessCommandLine.
LPWSTR GetCommandLineW() {
  static std::u16string line = ProcessCommandLine();
  return line.data();
}

DWORD GetEnvironmentVariableW(LPCWSTR lpName, LPWSTR lpBuffer, DWORD nSize) {
  const std::u16string_view name = WideView(lpName);
  if (name.empty() || name.find(u'=') != std::u16string_view::npos) return Fail(ERROR_ENVVAR_NOT_FOUND, 0);
  std::u16string value;
  {
    std::lock_guard lock(g_environment_mutex);
    const char* found = std::getenv(HostNameFromWide(name).c_str());
    if (!found) return Fail(ERROR_ENVVAR_NOT_FOUND, 0);
    // Converted while the lock is held, because the pointer from getenv may not outlive the next
    // change to the variable.
    value = WideFromHostName(found);
  }
  SetLastError(ERROR_SUCCESS);  // an empty value returns 0 too
  return CopyOut(value, lpBuffer, nSize);
}

BOOL SetEnvironmentVariableW(LPCWSTR lpName, LPCWSTR lpValue) {
  const std::u16string_view name = WideView(lpName);
  if (name.empty() || name.find(u'=') != std::u16string_view::npos) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::lock_guard lock(g_environment_mutex);
  const std::string host_name = HostNameFromWide(name);
  // A null value removes the variable, and removing one that isn't set succeeds; an empty string
  // keeps it, set to nothing.
  const int rc =
      lpValue ? setenv(host_name.c_str(), HostNameFromWide(WideView(lpValue)).c_str(), 1) : unsetenv(host_name.c_str());
  return rc == 0 ? TRUE : FailErrno(FALSE);
}
