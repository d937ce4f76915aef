// Module snapshots over the host's list of loaded objects.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "internal.h"
#include "tlhelp32.h"

namespace zelvo::win32 {
namespace {

// Lists the modules loaded in the current process and hands them out one at a time. Creating a
// snapshot copies the program and the host loader's shared objects into records held by a kernel
// object behind a handle. The first and next calls share one step function, which looks the handle
// up, checks the caller's entry and fills it from the record at the object's cursor.
struct ModuleRecord {
  HMODULE handle;
  BYTE* base;
  std::u16string name;  // file name only
  std::u16string path;
};

// The list is fixed at creation; the cursor belongs to the object, so all users of one handle
// share a position.
struct ModuleSnapshot final : KernelObject {
  std::vector<ModuleRecord> modules;
  size_t next = 0;
};

std::vector<ModuleRecord> LoadedModules() {
  std::vector<ModuleRecord> out;
  const std::string program = HostProgramPath();
  // The program goes in first, so Module32FirstW returns it. Without a slash rfind gives npos, and
  // adding one wraps to 0, which keeps the whole string.
  out.push_back({GetModuleHandleW(nullptr), nullptr, WindowsPath(program.substr(program.rfind('/') + 1)),
                 WindowsPath(program)});
  // The callback returns 0 even for objects it skips, because any other value would end the walk.
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        // The program itself has no name here, and the kernel's virtual
        // object no file: neither is a module of its own.
        if (!info->dlpi_name || info->dlpi_name[0] != '/') return 0;
        // RTLD_NOLOAD yields a handle only for an object already loaded, so taking the snapshot
        // loads nothing.
        void* handle = dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD);
        if (!handle) return 0;
        dlclose(handle);  // undo the count RTLD_NOLOAD took; the module stays loaded
        char full[PATH_MAX];
        std::string path = realpath(info->dlpi_name, full) ? std::string(full) : std::string(info->dlpi_name);
        // The name the module was loaded by (a link's name, not its target's).
        std::string loaded_as = info->dlpi_name;
        auto* list = static_cast<std::vector<ModuleRecord>*>(data);
        list->push_back({static_cast<HMODULE>(handle), reinterpret_cast<BYTE*>(info->dlpi_addr),
                         WindowsPath(loaded_as.substr(loaded_as.rfind('/') + 1)), WindowsPath(path)});
        return 0;
      },
      &out);
  return out;
}

// Sizes passed to CopyOut count the NUL.
void Fill(const ModuleRecord& m, LPMODULEENTRY32W entry) {
  entry->th32ModuleID = 1;
  entry->th32ProcessID = static_cast<DWORD>(getpid());
  entry->GlblcntUsage = entry->ProccntUsage = 0xFFFF;
  entry->modBaseAddr = m.base;
  entry->modBaseSize = 0;
  entry->hModule = m.handle;
  CopyOut(m.name, entry->szModule, MAX_MODULE_NAME32 + 1);
  CopyOut(m.path, entry->szExePath, MAX_PATH);
}

// The entry is checked before the cursor moves, so a call with a bad dwSize neither rewinds nor
// skips a module. At the end the cursor stays put and further next calls keep failing.
BOOL Step(HANDLE snapshot, LPMODULEENTRY32W entry, bool first) {
  auto s = LookupHandleAs<ModuleSnapshot>(snapshot);
  if (!s) return FALSE;
  if (!entry || entry->dwSize < sizeof(MODULEENTRY32W)) return Fail(ERROR_BAD_LENGTH, FALSE);
  if (first) s->next = 0;
  if (s->next >= s->modules.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  Fill(s->modules[s->next++], entry);
  return TRUE;
}

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

// Either module flag will do. Process 0 means the caller's own, and any other process is refused.
HANDLE CreateToolhelp32Snapshot(DWORD dwFlags, DWORD th32ProcessID) {
  if (!(dwFlags & (TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32)) ||
      (th32ProcessID != 0 && th32ProcessID != static_cast<DWORD>(getpid())))
    return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  auto snapshot = std::make_shared<ModuleSnapshot>();
  snapshot->modules = LoadedModules();
  return InsertHandle(snapshot);
}

BOOL Module32FirstW(HANDLE hSnapshot, LPMODULEENTRY32W lpme) { return Step(hSnapshot, lpme, true); }

BOOL Module32NextW(HANDLE hSnapshot, LPMODULEENTRY32W lpme) { return Step(hSnapshot, lpme, false); }
