// The handle table, the standard handles, handle duplication and the two
// memory allocators whose blocks Windows hands out.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <unordered_map>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// Handle values are multiples of 4, as on Windows, and never reused while the
// process lives, so a stale handle fails instead of reaching a new object.
struct HandleTable {
  std::mutex mutex;
  std::unordered_map<uintptr_t, std::shared_ptr<KernelObject>> objects;
  uintptr_t next = 4;
};

HandleTable& Table() {
  static auto* table = new HandleTable;  // outlives every static destructor
  return *table;
}

}  // namespace

FileObject::~FileObject() {
  if (fd >= 0) close(fd);
}

HANDLE InsertHandle(std::shared_ptr<KernelObject> object) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  const uintptr_t value = table.next;
  table.next += 4;
  table.objects.emplace(value, std::move(object));
  return reinterpret_cast<HANDLE>(value);
}

std::shared_ptr<KernelObject> LookupHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  return it == table.objects.end() ? nullptr : it->second;
}

std::shared_ptr<KernelObject> RemoveHandle(HANDLE handle) {
  HandleTable& table = Table();
  std::lock_guard lock(table.mutex);
  auto it = table.objects.find(reinterpret_cast<uintptr_t>(handle));
  if (it == table.objects.end()) return nullptr;
  auto object = std::move(it->second);
  table.objects.erase(it);
  return object;
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

BOOL CloseHandle(HANDLE hObject) {
  if (hObject == kCurrentProcess) return TRUE;
  // The object goes when its last handle does (and the last user lets go).
  return RemoveHandle(hObject) ? TRUE : Fail(ERROR_INVALID_HANDLE, FALSE);
}

HANDLE GetStdHandle(DWORD nStdHandle) {
  static std::mutex mutex;
  static HANDLE handles[3];
  int fd;
  switch (nStdHandle) {
    case STD_INPUT_HANDLE: fd = 0; break;
    case STD_OUTPUT_HANDLE: fd = 1; break;
    case STD_ERROR_HANDLE: fd = 2; break;
    default: return Fail(ERROR_INVALID_HANDLE, INVALID_HANDLE_VALUE);
  }
  std::lock_guard lock(mutex);
  if (handles[fd] && LookupHandle(handles[fd])) return handles[fd];
  // A process without this standard stream has no handle for it.
  if (fcntl(fd, F_GETFD) == -1) return handles[fd] = nullptr;
  return handles[fd] = InsertHandle(std::make_shared<FileObject>(fd));
}

BOOL DuplicateHandle(HANDLE hSourceProcessHandle, HANDLE hSourceHandle, HANDLE hTargetProcessHandle,
                     LPHANDLE lpTargetHandle, DWORD /*dwDesiredAccess*/, BOOL bInheritHandle, DWORD dwOptions) {
  // Only within this process: there is no way to place a descriptor in another.
  if (hSourceProcessHandle != kCurrentProcess || hTargetProcessHandle != kCurrentProcess || !lpTargetHandle) {
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  }
  auto object = LookupHandle(hSourceHandle);
  if (!object) return Fail(ERROR_INVALID_HANDLE, FALSE);
  std::shared_ptr<KernelObject> copy = object;
  if (auto file = std::dynamic_pointer_cast<FileObject>(object)) {
    const int fd = fcntl(file->fd, bInheritHandle ? F_DUPFD : F_DUPFD_CLOEXEC, 3);
    if (fd == -1) return FailErrno(FALSE);
    copy = std::make_shared<FileObject>(fd);
  }
  *lpTargetHandle = InsertHandle(std::move(copy));
  if (dwOptions & DUPLICATE_CLOSE_SOURCE) RemoveHandle(hSourceHandle);
  return TRUE;
}

// Fixed blocks only: the handle is the block's address.
HLOCAL LocalAlloc(UINT uFlags, SIZE_T uBytes) {
  void* block = (uFlags & LMEM_ZEROINIT) ? std::calloc(1, uBytes ? uBytes : 1) : std::malloc(uBytes ? uBytes : 1);
  return block ? block : Fail(ERROR_NOT_ENOUGH_MEMORY, nullptr);
}

HLOCAL LocalFree(HLOCAL hMem) {
  std::free(hMem);
  return nullptr;
}

HGLOBAL GlobalAlloc(UINT uFlags, SIZE_T dwBytes) { return LocalAlloc(uFlags, dwBytes); }
HGLOBAL GlobalFree(HGLOBAL hMem) { return LocalFree(hMem); }
