// What the layer's units share: text and path conversion at the host
// boundary, error mapping, the handle table and the process start-up state.
#pragma once

#include <cstdarg>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "windows.h"

namespace zelvo::win32 {

// ---- text

std::u16string WideFromUtf8(std::string_view text);  // invalid bytes become U+FFFD
std::string Utf8FromWide(std::u16string_view text);  // unpaired surrogates become U+FFFD
std::u16string_view WideView(LPCWSTR text);          // NULL is empty
std::string JsonString(std::u16string_view text);    // a JSON string of the text, in UTF-8

// Host names (paths, file names) are bytes: a byte that does not begin a
// valid UTF-8 sequence becomes the lone surrogate U+DC80..U+DCFF and goes back
// to that byte, so every host name survives the round trip. Other unpaired
// surrogates go to the host as U+FFFD.
std::u16string WideFromHostName(std::string_view bytes);
std::string HostNameFromWide(std::u16string_view text);

// Directory-search patterns: '*' matches any run of characters and '?' one
// character; "*" and "*.*" match every name, and a pattern ending in ".*"
// also matches the name without the dot (as Windows matches them). Case is
// kept, as the host keeps it.
bool MatchesFindPattern(std::u16string_view pattern, std::u16string_view name);
// A host name the layer reports as hidden: one that begins with a dot,
// other than "." and "..".
bool IsHiddenName(std::string_view name);

// A Windows path as the host names it: UTF-8 with '/' separators.
std::string HostPath(std::u16string_view path);
// A host path as Windows programs see it: UTF-16 with '\' separators.
std::u16string WindowsPath(std::string_view host_path);
// A host path made absolute (against the current directory) with ".", ".."
// and repeated slashes resolved by text, as Windows resolves them; a trailing
// slash stays when `keep_trailing_slash` is set. Empty when the current
// directory cannot be had.
std::string AbsoluteHostPath(const std::string& path, bool keep_trailing_slash);

// Copies text and its NUL into a caller's buffer of `size` units. Returns the
// length without the NUL, or, when it does not fit, the size needed with it.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size);

// The runtime's wide formatting (conventions in ucrt.h), appended to `out`.
void FormatWide(std::u16string& out, LPCWSTR format, va_list args);

// ---- errors

DWORD ErrorFromErrno(int err);
// The errno that maps to a Windows error code, or -1 when none does.
int ErrnoFromError(DWORD error);
// Sets the last error from errno; returns `result` so callers can `return`.
template <class T>
T FailErrno(T result) {
  SetLastError(ErrorFromErrno(errno));
  return result;
}
template <class T>
T Fail(DWORD error, T result) {
  SetLastError(error);
  return result;
}

// ---- mounts

struct MountEntry {
  uint64_t device;      // makedev(major, minor)
  std::string point;    // host path, unescaped
  std::string type;     // "ext4", "tmpfs"
  std::string source;   // "/dev/vda", "tmpfs"
  bool read_only;
};
// /proc/self/mountinfo in its order (later entries hide earlier ones at the
// same point).
std::vector<MountEntry> ReadMounts();
// The entry that the mount point `point` names now, or null.
const MountEntry* FindMountPoint(const std::vector<MountEntry>& mounts, const std::string& point);
// File systems of the kernel's own (proc, sysfs, devtmpfs, cgroup...), never drives.
bool IsPseudoFileSystem(const std::string& type);
bool IsNetworkFileSystem(const std::string& type);

// ---- the C runtime module "msvcrt"

// Its handle, and the export GetProcAddress finds in it (null when none).
HMODULE RuntimeModule();
FARPROC RuntimeModuleExport(LPCSTR name);

// ---- handles

struct KernelObject {
  virtual ~KernelObject() = default;
};

// An open host file descriptor; the layer opens every one close-on-exec
// except inheritable duplicates.
struct FileObject final : KernelObject {
  explicit FileObject(int fd) : fd(fd) {}
  ~FileObject() override;
  int fd;
};

HANDLE InsertHandle(std::shared_ptr<KernelObject> object);
std::shared_ptr<KernelObject> LookupHandle(HANDLE handle);
template <class T>
std::shared_ptr<T> LookupHandleAs(HANDLE handle) {
  auto object = std::dynamic_pointer_cast<T>(LookupHandle(handle));
  if (!object) SetLastError(ERROR_INVALID_HANDLE);
  return object;
}
std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle);

inline const HANDLE kCurrentProcess = reinterpret_cast<HANDLE>(static_cast<LONG_PTR>(-1));

// ---- command lines

enum class ArgvRules {
  kShell,    // CommandLineToArgvW
  kRuntime,  // the C runtime's start-up split
};
std::vector<std::u16string> SplitCommandLine(std::u16string_view line, ArgvRules rules);
// One argument quoted so that either split gives it back unchanged: as it is
// when it needs no quotes, else by the launchers' rule (argquote.h).
void AppendQuotedArgument(std::u16string& line, std::u16string_view arg);

// ---- the process as started

// The raw command line a parent on this layer gave this process, else one
// built from the host argv.
const std::u16string& ProcessCommandLine();
// The host argv of this process (from /proc/self/cmdline).
const std::vector<std::string>& HostArgv();
// Set when the process got its raw command line from a parent on this layer.
bool HasRawCommandLine();
// The program's own full path, as a host path.
const std::string& HostProgramPath();

// Sets the runtime's start-up globals (ucrt.h) and drops the variable that
// brought the raw command line, so that the program's own children do not
// see it. Called by the program entries before wmain/wWinMain.
void StartRuntime();
// The command line after the program name and the blanks that follow it.
LPWSTR CommandLineTail();

// A copy of the host environment ("NAME=value" entries).
std::vector<std::string> EnvironmentSnapshot();

// The environment variable through which CreateProcessW hands the raw command
// line to the child: "<pid>:<command line in UTF-8>", or, for a long line,
// "<pid>@<fd>" naming an inherited file that holds it.
inline constexpr const char* kRawCommandLineVariable = "ZELVO_WIN32_COMMAND_LINE";

}  // namespace zelvo::win32
