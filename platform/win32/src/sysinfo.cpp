// System facts: the system directories, memory, the version, the user, the
// environment block, debugging, the foreground lock time-out and the C
// runtime module "msvcrt".
#include <dlfcn.h>
#include <pwd.h>
#include <signal.h>
#include <sys/sysinfo.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "internal.h"
#include "ucrt.h"

namespace zelvo::win32 {
namespace {

// Returns the length without the NUL, or the size needed with it (0 on failure).
UINT CopyDirectory(const std::string& host_path, LPWSTR buffer, UINT size) {
  if (host_path.empty()) return Fail(ERROR_GEN_FAILURE, 0u);
  // Without a buffer the size is passed as 0, whatever the caller gave, so nothing can be written
  // and the needed size is the answer.
  return CopyOut(WindowsPath(host_path), buffer, buffer ? size : 0);
}

// Asks the loader which loaded object holds strlen, resolves links and cuts off the file name:
// /usr/lib/libc.so.6 gives /usr/lib. An empty result makes CopyDirectory fail.
std::string LibraryDirectory() {
  Dl_info info{};
  if (!dladdr(reinterpret_cast<void*>(&std::strlen), &info) || !info.dli_fname) return {};
  char full[PATH_MAX];
  if (!realpath(info.dli_fname, full)) return {};
  std::string path = full;
  return path.substr(0, path.rfind('/'));
}

// The "msvcrt" module: a handle of its own whose exports are this table.
struct RuntimeExport {
  const char* name;
  FARPROC proc;
};
// Only its address counts: it serves as a module handle that no other object can share.
char g_runtime_module_tag;
const RuntimeExport kRuntimeExports[] = {
    {"_putenv", reinterpret_cast<FARPROC>(&_putenv)},
};

}  // namespace

HMODULE RuntimeModule() { return reinterpret_cast<HMODULE>(&g_runtime_module_tag); }

FARPROC RuntimeModuleExport(LPCSTR name) {
  for (const auto& entry : kRuntimeExports) {
    // Export names are compared exactly, case included, unlike the module name in
    // GetModuleHandleA.
    if (std::strcmp(entry.name, name) == 0) return entry.proc;
  }
  return Fail(ERROR_PROC_NOT_FOUND, static_cast<FARPROC>(nullptr));
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

UINT GetSystemDirectoryW(LPWSTR lpBuffer, UINT uSize) {
  // Looked up on the first call and kept, an empty result included.
  static const std::string directory = LibraryDirectory();
  return CopyDirectory(directory, lpBuffer, uSize);
}

UINT GetWindowsDirectoryW(LPWSTR lpBuffer, UINT uSize) { return CopyDirectory("/etc", lpBuffer, uSize); }

// There is no return value to report a failure: if sysinfo fails, the caller finds every field but
// dwLength zero.
void GlobalMemoryStatus(LPMEMORYSTATUS lpBuffer) {
  if (!lpBuffer) return;
  *lpBuffer = MEMORYSTATUS{};
  lpBuffer->dwLength = sizeof(MEMORYSTATUS);
  struct sysinfo info {};
  if (sysinfo(&info) != 0) return;
  // sysinfo counts in blocks of mem_unit bytes; zero is taken as one so the products stay
  // meaningful.
  const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
  const uint64_t total = info.totalram * unit;
  uint64_t available = info.freeram * unit;
  std::ifstream meminfo("/proc/meminfo");
  std::string key;
  uint64_t kib;
  // Each line is a key, a number and perhaps a unit, which ignore skips. MemAvailable replaces the
  // free count because it includes memory the kernel can reclaim, such as cache; if it is not
  // found, the free count stands.
  while (meminfo >> key >> kib) {
    if (key == "MemAvailable:") available = kib * 1024;
    meminfo.ignore(64, '\n');
  }
  lpBuffer->dwTotalPhys = total;
  lpBuffer->dwAvailPhys = available;
  // The share in use, in percent: 8000 in total with 2000 available gives 75. The min keeps the
  // unsigned subtraction from wrapping if the two sources disagree.
  lpBuffer->dwMemoryLoad = total ? static_cast<DWORD>((total - std::min(available, total)) * 100 / total) : 0;
  lpBuffer->dwTotalPageFile = total + info.totalswap * unit;
  lpBuffer->dwAvailPageFile = available + info.freeswap * unit;
  lpBuffer->dwTotalVirtual = (uint64_t{1} << 47) - 0x10000;
  lpBuffer->dwAvailVirtual = lpBuffer->dwTotalVirtual;
}

BOOL GetVersionExA(LPOSVERSIONINFOA lpVersionInformation) {
  // The caller must fill in the structure's size beforehand; any other size is refused before a
  // field is written.
  if (!lpVersionInformation || lpVersionInformation->dwOSVersionInfoSize != sizeof(OSVERSIONINFOA))
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  struct utsname name {};
  if (uname(&name) != 0) return FailErrno(FALSE);
  DWORD numbers[3] = {0, 0, 0};
  const char* p = name.release;
  // Reads up to three numbers parted by dots and stops at other text: 6.8.0-45-generic gives 6, 8
  // and 0. Parts that are absent stay 0.
  for (int k = 0; k < 3 && *p; ++k) {
    char* end = nullptr;
    numbers[k] = static_cast<DWORD>(std::strtoul(p, &end, 10));
    if (end == p || *end != '.') break;
    p = end + 1;
  }
  lpVersionInformation->dwMajorVersion = numbers[0];
  lpVersionInformation->dwMinorVersion = numbers[1];
  lpVersionInformation->dwBuildNumber = numbers[2];
  lpVersionInformation->dwPlatformId = VER_PLATFORM_WIN32_NT;
  std::memset(lpVersionInformation->szCSDVersion, 0, sizeof lpVersionInformation->szCSDVersion);
  return TRUE;
}

BOOL GetUserNameW(LPWSTR lpBuffer, LPDWORD pcbBuffer) {
  if (!pcbBuffer) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  std::string name;
  {
    char scratch[4096];
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, scratch, sizeof scratch, &found) != 0 || !found) {
      return Fail(ERROR_GEN_FAILURE, FALSE);  // an effective user without a name
    }
    // Copied while scratch is alive, as the entry's strings point into it.
    name = found->pw_name;
  }
  const std::u16string wide = WideFromHostName(name);
  // Sizes count characters with the NUL, so "root" needs 5. The needed count is stored on failure
  // too, which lets a caller ask with a null buffer and try again.
  if (!lpBuffer || wide.size() + 1 > *pcbBuffer) {
    *pcbBuffer = static_cast<DWORD>(wide.size() + 1);
    return Fail(ERROR_INSUFFICIENT_BUFFER, FALSE);
  }
  CopyOut(wide, lpBuffer, *pcbBuffer);
  *pcbBuffer = static_cast<DWORD>(wide.size() + 1);
  return TRUE;
}

LPWSTR GetEnvironmentStringsW() {
  std::u16string block;
  for (const auto& entry : EnvironmentSnapshot()) {
    block += WideFromHostName(entry);
    block.push_back(u'\0');
  }
  // Each entry ends in a NUL and one more ends the block. An empty environment therefore still
  // gets two.
  if (block.empty()) block.push_back(u'\0');
  block.push_back(u'\0');
  auto* out = new (std::nothrow) WCHAR[block.size()];
  if (!out) return Fail(ERROR_NOT_ENOUGH_MEMORY, static_cast<LPWSTR>(nullptr));
  block.copy(out, block.size());
  return out;
}

BOOL FreeEnvironmentStringsW(LPWSTR penv) {
  // Matches the new[] in GetEnvironmentStringsW, so only blocks from there may be passed.
  delete[] penv;
  return TRUE;
}

// Raised on the calling thread, so inside a fault frame it ends the process with that frame's
// message.
void DebugBreak() { raise(SIGTRAP); }

HMODULE GetModuleHandleA(LPCSTR lpModuleName) {
  if (!lpModuleName) return GetModuleHandleW(nullptr);
  const std::string_view name = lpModuleName;
  if (strcasecmp(lpModuleName, "msvcrt") == 0 || strcasecmp(lpModuleName, "msvcrt.dll") == 0) {
    return RuntimeModule();
  }
  return GetModuleHandleW(WideFromHostName(name).c_str());
}

int _putenv(const char* envstring) {
  const char* equals = envstring ? std::strchr(envstring, '=') : nullptr;
  // The name must not be empty. Only the first '=' divides, so A=b=c sets A to b=c.
  if (!equals || equals == envstring) {
    errno = EINVAL;
    return -1;
  }
  const std::string name(envstring, equals);
  // Nothing after the '=' removes the variable. setenv copies its arguments, so the caller may
  // reuse the string.
  const int rc = equals[1] ? setenv(name.c_str(), equals + 1, 1) : unsetenv(name.c_str());
  return rc == 0 ? 0 : -1;
}

BOOL SystemParametersInfoA(UINT uiAction, UINT, PVOID pvParam, UINT) {
  static const char16_t* kKey = u"Control Panel\\Desktop";
  static const char16_t* kValue = u"ForegroundLockTimeout";
  if (uiAction == SPI_GETFOREGROUNDLOCKTIMEOUT) {
    if (!pvParam) return Fail(ERROR_INVALID_PARAMETER, FALSE);
    // The answer when the key or value is missing, or when what is stored is not a REG_DWORD of
    // four bytes; a longer value fails with ERROR_MORE_DATA and also leaves this in place.
    DWORD value = 200000;
    HKEY key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kKey, 0, KEY_QUERY_VALUE, &key) == ERROR_SUCCESS) {
      DWORD stored = 0, type = 0, size = sizeof stored;
      if (RegQueryValueExW(key, kValue, nullptr, &type, reinterpret_cast<LPBYTE>(&stored), &size) == ERROR_SUCCESS &&
          type == REG_DWORD && size == sizeof stored) {
        value = stored;
      }
      RegCloseKey(key);
    }
    *static_cast<DWORD*>(pvParam) = value;
    return TRUE;
  }
  if (uiAction == SPI_SETFOREGROUNDLOCKTIMEOUT) {
    // When setting, the number itself travels in the pointer argument; when getting, the same
    // argument points to the result.
    const auto value = static_cast<DWORD>(reinterpret_cast<uintptr_t>(pvParam));
    HKEY key;
    LSTATUS rc = RegCreateKeyExW(HKEY_CURRENT_USER, kKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_SET_VALUE, nullptr,
                                 &key, nullptr);
    if (rc != ERROR_SUCCESS) return Fail(static_cast<DWORD>(rc), FALSE);
    // The result is held until the key is closed, so the handle is released on failure too.
    rc = RegSetValueExW(key, kValue, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
    return rc == ERROR_SUCCESS ? TRUE : Fail(static_cast<DWORD>(rc), FALSE);
  }
  return Fail(ERROR_INVALID_PARAMETER, FALSE);
}
