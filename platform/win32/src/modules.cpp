// Modules over the host's dynamic loader.
#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>

#include "internal.h"

namespace zelvo::win32 {
namespace {

std::mutex g_dll_directory_mutex;
// SetDllDirectoryW's state: nullopt restores the standard order; an empty
// string removes the current directory from it; a path takes its place.
std::optional<std::string> g_dll_directory;

bool IsFile(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

HMODULE Open(const std::string& path, int extra_flags = 0) {
  return static_cast<HMODULE>(dlopen(path.c_str(), RTLD_NOW | RTLD_GLOBAL | extra_flags));
}

// The file a loaded module came from (the program for the main handle).
std::string ModulePath(HMODULE module) {
  if (!module || module == GetModuleHandleW(nullptr)) return HostProgramPath();
  link_map* map = nullptr;
  if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name || !*map->l_name) return {};
  char full[PATH_MAX];
  return realpath(map->l_name, full) ? std::string(full) : std::string(map->l_name);
}

std::string BaseName(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

HMODULE LoadLibraryW(LPCWSTR lpLibFileName) {
  if (!lpLibFileName || !*lpLibFileName) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  const std::string name = HostPath(lpLibFileName);
  if (name.find('/') != std::string::npos) {
    if (!IsFile(name)) return Fail(ERROR_MOD_NOT_FOUND, nullptr);
    HMODULE module = Open(name);
    return module ? module : Fail(ERROR_BAD_EXE_FORMAT, nullptr);
  }
  std::optional<std::string> dll_directory;
  {
    std::lock_guard lock(g_dll_directory_mutex);
    dll_directory = g_dll_directory;
  }
  // Windows' order: the program's directory, the system's directories, the
  // current directory, PATH. SetDllDirectoryW replaces the current directory.
  const std::string& program = HostProgramPath();
  std::vector<std::string> before = {program.substr(0, program.rfind('/'))};
  std::vector<std::string> after;
  if (!dll_directory) {
    after.push_back(".");
  } else if (!dll_directory->empty()) {
    before.push_back(*dll_directory);
  }
  if (const char* path = std::getenv("PATH")) {
    const std::string list = path;
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) after.push_back(list.substr(start, end - start));
      start = end + 1;
    }
  }
  for (const auto& dir : before) {
    if (IsFile(dir + "/" + name)) return LoadLibraryW(WindowsPath(dir + "/" + name).c_str());
  }
  if (HMODULE system = Open(name)) return system;  // the host's own library search
  for (const auto& dir : after) {
    if (IsFile(dir + "/" + name)) return LoadLibraryW(WindowsPath(dir + "/" + name).c_str());
  }
  return Fail(ERROR_MOD_NOT_FOUND, nullptr);
}

BOOL FreeLibrary(HMODULE hLibModule) {
  if (!hLibModule) return Fail(ERROR_INVALID_HANDLE, FALSE);
  return dlclose(hLibModule) == 0 ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

FARPROC GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
  // Ordinals (values below 0x10000 passed as names) have no host meaning.
  if (!hModule || reinterpret_cast<uintptr_t>(lpProcName) < 0x10000) return Fail(ERROR_INVALID_PARAMETER, nullptr);
  if (hModule == RuntimeModule()) return RuntimeModuleExport(lpProcName);
  dlerror();
  void* symbol = dlsym(hModule, lpProcName);
  if (!symbol) return Fail(ERROR_PROC_NOT_FOUND, nullptr);
  return reinterpret_cast<FARPROC>(symbol);
}

// Windows matches the module's file name without regard to case; the
// reference count is left as it was.
HMODULE GetModuleHandleW(LPCWSTR lpModuleName) {
  if (!lpModuleName) {
    static HMODULE program = static_cast<HMODULE>(dlopen(nullptr, RTLD_NOW));
    return program;
  }
  const std::string wanted = HostPath(lpModuleName);
  const bool by_path = wanted.find('/') != std::string::npos;
  struct Search {
    std::string wanted;
    bool by_path;
    std::string found;
  } search{by_path ? wanted : BaseName(wanted), by_path, {}};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        auto* s = static_cast<Search*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        const std::string name = s->by_path ? std::string(info->dlpi_name) : BaseName(info->dlpi_name);
        if (strcasecmp(name.c_str(), s->wanted.c_str()) != 0) return 0;
        s->found = info->dlpi_name;
        return 1;
      },
      &search);
  if (search.found.empty()) return Fail(ERROR_MOD_NOT_FOUND, nullptr);
  HMODULE module = Open(search.found, RTLD_NOLOAD);
  if (!module) return Fail(ERROR_MOD_NOT_FOUND, nullptr);
  dlclose(module);  // undo the count RTLD_NOLOAD took; the module stays loaded
  return module;
}

BOOL GetModuleHandleExW(DWORD dwFlags, LPCWSTR lpModuleName, HMODULE* phModule) {
  if (!phModule || (dwFlags & ~static_cast<DWORD>(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT)))
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  *phModule = GetModuleHandleW(lpModuleName);
  if (!*phModule) return FALSE;
  if (!(dwFlags & GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT) && lpModuleName) {
    // Hold the module until FreeLibrary, as the Windows call does.
    const std::string path = ModulePath(*phModule);
    if (!path.empty()) Open(path, RTLD_NOLOAD);
  }
  return TRUE;
}

// A path that does not fit is cut to nSize - 1 units, NUL-terminated, and
// reported with ERROR_INSUFFICIENT_BUFFER and the result nSize.
DWORD GetModuleFileNameW(HMODULE hModule, LPWSTR lpFilename, DWORD nSize) {
  const std::string path = ModulePath(hModule);
  if (path.empty()) return Fail(ERROR_MOD_NOT_FOUND, 0);
  const std::u16string wide = WindowsPath(path);
  if (!lpFilename || nSize == 0) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  if (wide.size() >= nSize) {
    wide.copy(lpFilename, nSize - 1);
    lpFilename[nSize - 1] = u'\0';
    return Fail(ERROR_INSUFFICIENT_BUFFER, nSize);
  }
  SetLastError(ERROR_SUCCESS);
  return CopyOut(wide, lpFilename, nSize);
}

BOOL SetDllDirectoryW(LPCWSTR lpPathName) {
  std::lock_guard lock(g_dll_directory_mutex);
  if (lpPathName) {
    g_dll_directory = HostPath(lpPathName);
  } else {
    g_dll_directory.reset();
  }
  return TRUE;
}
