// Files, paths and directory search.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// 100-nanosecond intervals between 1601-01-01 and 1970-01-01.
constexpr uint64_t kEpochDifference = 116444736000000000ull;

// Unsigned wraparound keeps times before 1970 correct: a tv_sec of -1 becomes 2^64 - 1, its
// product with 10000000 is 2^64 - 10000000, and the sum lands one second below kEpochDifference.
// The nanoseconds are divided by 100, so a remainder under 100 ns is dropped.
FILETIME FileTimeFrom(const timespec& t) {
  const uint64_t ticks = kEpochDifference + static_cast<uint64_t>(t.tv_sec) * 10000000ull +
                         static_cast<uint64_t>(t.tv_nsec) / 100;
  return FILETIME{static_cast<DWORD>(ticks), static_cast<DWORD>(ticks >> 32)};
}

// Expects st to describe the link's target when there is one, with is_link telling about the name
// itself. A link to a directory therefore gets both the directory and the reparse point attribute.
DWORD AttributesFrom(const struct stat& st, bool is_link) {
  DWORD attributes = 0;
  if (S_ISDIR(st.st_mode)) attributes |= FILE_ATTRIBUTE_DIRECTORY;
  // Looks at the owner's write bit alone, not at whether this process may write to the file.
  if (!(st.st_mode & S_IWUSR)) attributes |= FILE_ATTRIBUTE_READONLY;
  if (is_link) attributes |= FILE_ATTRIBUTE_REPARSE_POINT;
  // FILE_ATTRIBUTE_NORMAL means that no other attribute is set, so it is returned alone and not
  // combined with the others.
  return attributes ? attributes : FILE_ATTRIBUTE_NORMAL;
}

// The same with the hidden attribute the name gives.
DWORD AttributesFrom(const struct stat& st, bool is_link, std::string_view name) {
  DWORD attributes = AttributesFrom(st, is_link);
  if (!IsHiddenName(name)) return attributes;
  // NORMAL has to go before HIDDEN is added, because it is valid only by itself. A writable plain
  // file ".profile" thus gives HIDDEN alone, and a directory ".config" gives DIRECTORY | HIDDEN.
  return (attributes == FILE_ATTRIBUTE_NORMAL ? 0 : attributes) | FILE_ATTRIBUTE_HIDDEN;
}

// stat that follows a link, falling back to the link itself when it dangles.
bool StatPath(const std::string& path, struct stat& st, bool& is_link) {
  struct stat link;
  // lstat comes first because it succeeds on a dangling link too. On false, neither st nor is_link
  // has been written and errno tells why.
  if (lstat(path.c_str(), &link) != 0) return false;
  is_link = S_ISLNK(link.st_mode);
  // The second stat runs for links alone. When it fails, its errno is ignored and the link's own
  // record, already read, is used, so the caller still gets a filled st.
  if (!is_link || stat(path.c_str(), &st) != 0) st = link;
  return true;
}

// The same for a name in an open directory: no path walk per entry.
bool StatAt(int dir_fd, const std::string& name, struct stat& st, bool& is_link) {
  struct stat link;
  if (fstatat(dir_fd, name.c_str(), &link, AT_SYMLINK_NOFOLLOW) != 0) return false;
  is_link = S_ISLNK(link.st_mode);
  if (!is_link || fstatat(dir_fd, name.c_str(), &st, 0) != 0) st = link;
  return true;
}

// The attributes, times and size that a find and an attribute query both
// give (the two records begin alike).
template <class Data>
void FillAttributeData(const struct stat& st, bool is_link, std::string_view name, Data& data) {
  // A template, because the two records are unrelated types that share these field names.
  data.dwFileAttributes = AttributesFrom(st, is_link, name);
  data.ftCreationTime = FileTimeFrom(st.st_ctim);
  data.ftLastAccessTime = FileTimeFrom(st.st_atim);
  data.ftLastWriteTime = FileTimeFrom(st.st_mtim);
  // Directories report size 0, whatever space the host counts for their entries.
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  // The size is split into two 32-bit halves: 5 GiB, 5368709120 bytes, gives high 1 and low
  // 1073741824.
  data.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  data.nFileSizeLow = static_cast<DWORD>(size);
}

// With a dir_fd of 0 or more, name is looked up relative to that directory and path is not used,
// so callers may pass it empty. Otherwise path is looked up, and name serves for the hidden
// attribute and the reported name.
void FillFindData(const std::string& path, const std::string& name, WIN32_FIND_DATAW& data, int dir_fd = -1) {
  data = WIN32_FIND_DATAW{};
  // Zeroed because the results of the lookups below are not checked: an entry deleted after its
  // name was collected is still reported, from a record of zeros instead of stack garbage.
  struct stat st {};
  bool is_link = false;
  if (dir_fd >= 0) {
    StatAt(dir_fd, name, st, is_link);
  } else {
    StatPath(path, st, is_link);
  }
  FillAttributeData(st, is_link, name, data);
  const std::u16string wide = WideFromHostName(name);
  // One unit is reserved for the NUL, which copy does not write.
  const size_t n = std::min<size_t>(wide.size(), MAX_PATH - 1);  // a longer host name is cut
  wide.copy(data.cFileName, n);
  data.cFileName[n] = u'\0';
}

// State of one search. The first call collects the matching names, and next is the index of the
// one to report next. Owned through the handle table, it closes the directory stream when the last
// reference goes, which also covers a search that fails before it gets a handle.
struct FindObject final : KernelObject {
  ~FindObject() override {
    if (dir) closedir(dir);
  }
  // Null for a search without wildcards. FindFirstFileW and FindNextFileW test it to choose
  // between a lookup by descriptor and one by full path.
  DIR* dir = nullptr;  // kept open while a wildcard search runs
  // Either empty or ending in '/', so a name can be appended directly.
  std::string directory;
  std::vector<std::string> names;
  size_t next = 0;
};

// Shared tail of the calls that return a path and point at its file part.
DWORD ReturnPath(const std::u16string& path, DWORD size, LPWSTR buffer, LPWSTR* file_part) {
  // CopyOut returns a length below size when the text fits and a count above size when it does
  // not. For a path of 6 units, a size of 7 returns 6, and a size of 6 returns 7.
  const DWORD rc = CopyOut(path, buffer, size);
  // The file part points into the caller's buffer, so it is set only once the text is really
  // there. Otherwise *file_part keeps its old value.
  if (file_part && rc < size && buffer) {
    // A path ending in a backslash has no file part and gives null. Without a backslash, npos + 1
    // wraps to 0 and the whole path is the file part.
    const size_t slash = path.rfind(u'\\');
    *file_part = slash + 1 < path.size() ? buffer + slash + 1 : nullptr;
  }
  return rc;
}

// The file of a synchronous read or write, its count of bytes done set to 0
// first; none (the last error set) for a bad handle or an overlapped call.
std::shared_ptr<FileObject> SynchronousFile(HANDLE handle, LPDWORD done, LPOVERLAPPED overlapped) {
  if (done) *done = 0;
  // Clearing the count before this check means that a refused call also leaves 0 there.
  if (overlapped) return Fail(ERROR_NOT_SUPPORTED, std::shared_ptr<FileObject>());
  return LookupHandleAs<FileObject>(handle);
}

}  // namespace

// Works on text alone and asks the host for nothing but the current directory, so the path need
// not exist and ".." does not follow links. From /home, "a/../b//c/" becomes "/home/b/c", plus a
// final "/" if the slash is kept.
std::string AbsoluteHostPath(const std::string& path, bool keep_trailing_slash) {
  std::string absolute = path;
  if (absolute.empty() || absolute[0] != '/') {
    char cwd[PATH_MAX];
    // The empty result is the failure signal, with errno left by getcwd. A resolved path has at
    // least "/", so the two cannot be confused.
    if (!getcwd(cwd, sizeof cwd)) return {};
    absolute = std::string(cwd) + "/" + absolute;
  }
  std::vector<std::string> parts;
  for (size_t start = 0; start < absolute.size();) {
    size_t end = absolute.find('/', start);
    if (end == std::string::npos) end = absolute.size();
    const std::string part = absolute.substr(start, end - start);
    if (part == "..") {
      // At the root there is nothing to remove, so "/../x" becomes "/x".
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    start = end + 1;
  }
  std::string out;
  for (const auto& part : parts) out += "/" + part;
  // The root has no parts and needs its slash whatever the flag says. Both cases share one append,
  // so "/" does not turn into "//".
  if (out.empty() || (keep_trailing_slash && absolute.back() == '/')) out += "/";
  return out;
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

HANDLE CreateFileW(LPCWSTR lpFileName, DWORD dwDesiredAccess, DWORD, LPSECURITY_ATTRIBUTES,
                   DWORD dwCreationDisposition, DWORD dwFlagsAndAttributes, HANDLE) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  const std::string path = HostPath(lpFileName);
  const bool read = dwDesiredAccess & GENERIC_READ, write = dwDesiredAccess & GENERIC_WRITE;
  // Without GENERIC_WRITE the file opens read-only, even when neither generic right was asked for.
  int flags = O_CLOEXEC | (read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY);
  switch (dwCreationDisposition) {
    case CREATE_NEW: flags |= O_CREAT | O_EXCL; break;
    case CREATE_ALWAYS: flags |= O_CREAT | O_TRUNC; break;
    case OPEN_EXISTING: break;
    case OPEN_ALWAYS: flags |= O_CREAT; break;
    case TRUNCATE_EXISTING: flags |= O_TRUNC; break;
    default: return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  }
  struct stat st;
  // Must run before open, which may create the file; afterwards an old file and a new one would
  // look the same. The answer also feeds the last error set below.
  const bool existed = stat(path.c_str(), &st) == 0;
  if (existed && S_ISDIR(st.st_mode)) {
    // Only backup semantics open a directory, and only to read it.
    if (!(dwFlagsAndAttributes & FILE_FLAG_BACKUP_SEMANTICS)) return Fail(ERROR_ACCESS_DENIED, INVALID_HANDLE_VALUE);
    // The flags are replaced, not extended, because the host refuses to open a directory for
    // writing or with O_CREAT.
    flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC;
  }
  const int fd = open(path.c_str(), flags, 0666);
  if (fd == -1) return FailErrno(INVALID_HANDLE_VALUE);
  const bool reports_existing = dwCreationDisposition == CREATE_ALWAYS || dwCreationDisposition == OPEN_ALWAYS;
  // The last error carries information on success too: the two dispositions that accept an old or
  // a new file report here which one the caller got.
  SetLastError(reports_existing && existed ? ERROR_ALREADY_EXISTS : ERROR_SUCCESS);
  // From here the FileObject owns the descriptor and closes it when its last reference goes.
  return InsertHandle(std::make_shared<FileObject>(fd));
}

BOOL ReadFile(HANDLE hFile, LPVOID lpBuffer, DWORD nNumberOfBytesToRead, LPDWORD lpNumberOfBytesRead,
              LPOVERLAPPED lpOverlapped) {
  auto file = SynchronousFile(hFile, lpNumberOfBytesRead, lpOverlapped);
  if (!file) return FALSE;
  ssize_t n;
  // A signal that arrives before any data makes read fail with EINTR, which is not an error to the
  // caller, so the read is repeated.
  do {
    n = read(file->fd, lpBuffer, nNumberOfBytesToRead);
  } while (n == -1 && errno == EINTR);
  if (n == -1) return FailErrno(FALSE);
  // At the end of the file n is 0: the call succeeds with a count of 0.
  if (lpNumberOfBytesRead) *lpNumberOfBytesRead = static_cast<DWORD>(n);
  return TRUE;
}

BOOL WriteFile(HANDLE hFile, LPCVOID lpBuffer, DWORD nNumberOfBytesToWrite, LPDWORD lpNumberOfBytesWritten,
               LPOVERLAPPED lpOverlapped) {
  auto file = SynchronousFile(hFile, lpNumberOfBytesWritten, lpOverlapped);
  if (!file) return FALSE;
  // Windows completes a synchronous write; the host may take it in parts.
  const char* data = static_cast<const char*>(lpBuffer);
  DWORD done = 0;
  // Each pass continues after the bytes already taken: if the host takes 4 of 10, the next write
  // starts at data + 4 and asks for 6. A request for 0 bytes skips the loop and succeeds.
  while (done < nNumberOfBytesToWrite) {
    const ssize_t n = write(file->fd, data + done, nNumberOfBytesToWrite - done);
    if (n == -1 && errno == EINTR) continue;
    if (n == -1) {
      // Bytes written before the failure stay written, so their count is reported along with it.
      if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
      return FailErrno(FALSE);
    }
    done += static_cast<DWORD>(n);
  }
  if (lpNumberOfBytesWritten) *lpNumberOfBytesWritten = done;
  return TRUE;
}

BOOL FlushFileBuffers(HANDLE hFile) {
  auto file = LookupHandleAs<FileObject>(hFile);
  if (!file) return FALSE;
  return fsync(file->fd) == 0 || errno == EINVAL ? TRUE : FailErrno(FALSE);  // EINVAL: a pipe or terminal
}

DWORD GetFileAttributesW(LPCWSTR lpFileName) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, INVALID_FILE_ATTRIBUTES);
  struct stat st;
  bool is_link = false;
  // A dangling link still has attributes, since StatPath then describes the link itself.
  if (!StatPath(HostPath(lpFileName), st, is_link)) return FailErrno(INVALID_FILE_ATTRIBUTES);
  return AttributesFrom(st, is_link);
}

BOOL GetFileAttributesExW(LPCWSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
  if (!lpFileName || !lpFileInformation || fInfoLevelId != GetFileExInfoStandard)
    return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::string path = HostPath(lpFileName);
  struct stat st;
  bool is_link = false;
  if (!StatPath(path, st, is_link)) return FailErrno(FALSE);
  auto& data = *static_cast<LPWIN32_FILE_ATTRIBUTE_DATA>(lpFileInformation);
  // The name after the last '/' decides the hidden attribute: "/a/.cfg" gives ".cfg". Without a
  // slash, npos + 1 wraps to 0 and the whole path is the name.
  FillAttributeData(st, is_link, std::string_view(path).substr(path.rfind('/') + 1), data);
  return TRUE;
}

DWORD GetFullPathNameW(LPCWSTR lpFileName, DWORD nBufferLength, LPWSTR lpBuffer, LPWSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) return Fail(ERROR_INVALID_NAME, 0);
  // The file need not exist, as the path is resolved by text. The trailing slash is kept so that
  // ReturnPath can tell that there is no file part.
  const std::string full = AbsoluteHostPath(HostPath(lpFileName), true);
  if (full.empty()) return FailErrno(0);
  return ReturnPath(WindowsPath(full), nBufferLength, lpBuffer, lpFilePart);
}

// The name as given, in Windows form, once the host has the file: there are
// no short names to expand or to make.
DWORD ExistingPathName(LPCWSTR lpszPath, LPWSTR lpszResult, DWORD cchBuffer) {
  // A null buffer is accepted with size 0, which is how a caller asks for the size needed.
  if (!lpszPath || (!lpszResult && cchBuffer)) return Fail(ERROR_INVALID_PARAMETER, 0);
  const std::string path = HostPath(lpszPath);
  struct stat st;
  if (path.empty()) return Fail(ERROR_INVALID_NAME, 0);
  if (stat(path.c_str(), &st) != 0) {
    if (errno == ENOTDIR) return Fail(ERROR_PATH_NOT_FOUND, 0);
    if (errno != ENOENT) return FailErrno(0);
    // A missing file in a directory that is there, or a missing directory.
    const size_t slash = path.find_last_not_of('/') == std::string::npos ? 0 : path.rfind('/', path.find_last_not_of('/'));
    // Trailing slashes are skipped before the parent is cut off: "a/b//" gives "a", "/x" gives
    // "/", and a bare "x" gives ".".
    const std::string parent = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    return Fail(stat(parent.c_str(), &st) == 0 ? ERROR_FILE_NOT_FOUND : ERROR_PATH_NOT_FOUND, 0);
  }
  return CopyOut(WindowsPath(path), lpszResult, cchBuffer);
}

DWORD GetLongPathNameW(LPCWSTR lpszShortPath, LPWSTR lpszLongPath, DWORD cchBuffer) {
  return ExistingPathName(lpszShortPath, lpszLongPath, cchBuffer);
}

DWORD GetShortPathNameW(LPCWSTR lpszLongPath, LPWSTR lpszShortPath, DWORD cchBuffer) {
  return ExistingPathName(lpszLongPath, lpszShortPath, cchBuffer);
}

BOOL GetFileInformationByHandle(HANDLE hFile, LPBY_HANDLE_FILE_INFORMATION lpFileInformation) {
  auto file = LookupHandleAs<FileObject>(hFile);
  if (!file) return FALSE;
  if (!lpFileInformation) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  struct stat st;
  struct statvfs vfs {};
  // Both queries finish before the caller's record is touched, so a failure leaves it as it was.
  if (fstat(file->fd, &st) != 0 || fstatvfs(file->fd, &vfs) != 0) return FailErrno(FALSE);
  BY_HANDLE_FILE_INFORMATION& info = *lpFileInformation;
  info = BY_HANDLE_FILE_INFORMATION{};
  // The descriptor refers to an opened file, not to a link, hence false.
  info.dwFileAttributes = AttributesFrom(st, false);
  info.ftCreationTime = FileTimeFrom(st.st_ctim);
  info.ftLastAccessTime = FileTimeFrom(st.st_atim);
  info.ftLastWriteTime = FileTimeFrom(st.st_mtim);
  info.dwVolumeSerialNumber = static_cast<DWORD>(vfs.f_fsid);
  const uint64_t size = S_ISDIR(st.st_mode) ? 0 : static_cast<uint64_t>(st.st_size);
  info.nFileSizeHigh = static_cast<DWORD>(size >> 32);
  info.nFileSizeLow = static_cast<DWORD>(size);
  info.nNumberOfLinks = static_cast<DWORD>(st.st_nlink);
  // The inode number is split like the size. Together with the volume number it lets a caller tell
  // whether two handles reach the same file.
  const uint64_t index = static_cast<uint64_t>(st.st_ino);
  info.nFileIndexHigh = static_cast<DWORD>(index >> 32);
  info.nFileIndexLow = static_cast<DWORD>(index);
  return TRUE;
}

DWORD SearchPathW(LPCWSTR lpPath, LPCWSTR lpFileName, LPCWSTR lpExtension, DWORD nBufferLength, LPWSTR lpBuffer,
                  LPWSTR* lpFilePart) {
  if (!lpFileName || !*lpFileName) return Fail(ERROR_INVALID_PARAMETER, 0);
  const std::string name = HostPath(lpFileName);
  std::vector<std::string> candidates;
  // Searches for the dot after the last '/', so a dot in a directory name does not count:
  // "v1.2/tool" has no extension.
  const bool has_extension = name.find('.', name.rfind('/') + 1) != std::string::npos;
  // The name with the extension is tried before the bare one: "tool" with ".exe" gives "tool.exe",
  // then "tool".
  if (lpExtension && *lpExtension && !has_extension) candidates.push_back(name + HostPath(lpExtension));
  candidates.push_back(name);

  std::vector<std::string> dirs;
  if (name.find('/') != std::string::npos) {
    dirs.push_back("");  // a name with a directory is taken as it stands
  } else {
    // Without a list: the program's directory, the current one, then PATH.
    std::string list = lpPath ? HostPath(lpPath) : std::string();
    if (!lpPath) {
      const std::string& program = HostProgramPath();
      list = program.substr(0, program.rfind('/')) + ":.";
      if (const char* path = std::getenv("PATH")) list += std::string(":") + path;
    }
    // Empty entries are skipped: "a::b" gives "a/" and "b/". The slash is added here so that a
    // candidate can be appended directly.
    for (size_t start = 0; start <= list.size();) {
      size_t end = list.find(':', start);
      if (end == std::string::npos) end = list.size();
      if (end > start) dirs.push_back(list.substr(start, end - start) + "/");
      start = end + 1;
    }
  }
  // Directories form the outer loop, so a bare name in an earlier directory wins over one with the
  // extension in a later directory.
  for (const auto& dir : dirs) {
    for (const auto& candidate : candidates) {
      struct stat st;
      const std::string path = dir + candidate;
      if (stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
        // Entries such as "./" are relative, so the match is made absolute before it is returned.
        return ReturnPath(WindowsPath(AbsoluteHostPath(path, true)), nBufferLength, lpBuffer, lpFilePart);
      }
    }
  }
  return Fail(ERROR_FILE_NOT_FOUND, 0);
}

BOOL MoveFileExW(LPCWSTR lpExistingFileName, LPCWSTR lpNewFileName, DWORD dwFlags) {
  if (!lpExistingFileName || !lpNewFileName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  const std::string from = HostPath(lpExistingFileName), to = HostPath(lpNewFileName);
  struct stat st;
  // lstat, not stat, so that a dangling link at the new name also counts as existing.
  if (!(dwFlags & MOVEFILE_REPLACE_EXISTING) && lstat(to.c_str(), &st) == 0) return Fail(ERROR_ALREADY_EXISTS, FALSE);
  if (rename(from.c_str(), to.c_str()) != 0) return FailErrno(FALSE);
  if (dwFlags & MOVEFILE_WRITE_THROUGH) {
    // The rename itself reaches the disk when its directory is flushed.
    const size_t slash = to.rfind('/');
    const std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : to.substr(0, slash);
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
      // The result is not checked: the move has already taken place, and the call reports success
      // either way.
      fsync(fd);
      close(fd);
    }
  }
  return TRUE;
}

BOOL DeleteFileW(LPCWSTR lpFileName) {
  if (!lpFileName) return Fail(ERROR_INVALID_PARAMETER, FALSE);
  // unlink removes a link itself and leaves its target alone.
  return unlink(HostPath(lpFileName).c_str()) == 0 ? TRUE : FailErrno(FALSE);
}

// The matching names are collected here in the order readdir gives them, while their attributes
// are read when each one is reported. Entries created later are therefore not seen by the search.
HANDLE FindFirstFileW(LPCWSTR lpFileName, LPWIN32_FIND_DATAW lpFindFileData) {
  if (!lpFileName || !lpFindFileData) return Fail(ERROR_INVALID_PARAMETER, INVALID_HANDLE_VALUE);
  std::string pattern = HostPath(lpFileName);
  if (pattern.empty() || pattern.back() == '/') return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  auto find = std::make_shared<FindObject>();
  const size_t slash = pattern.rfind('/');
  find->directory = slash == std::string::npos ? "" : pattern.substr(0, slash + 1);
  // The leaf alone may hold wildcards; a '*' or '?' in the directory part is taken literally.
  const std::string leaf = pattern.substr(slash == std::string::npos ? 0 : slash + 1);

  if (leaf.find_first_of("*?") == std::string::npos) {
    struct stat st;
    bool is_link;
    if (!StatPath(pattern, st, is_link)) return FailErrno(INVALID_HANDLE_VALUE);
    find->names.push_back(leaf);
  } else {
    // The directory by its own name, without the slash before the pattern:
    // a directory whose path reaches the host's limit still opens.
    std::string name = find->directory;
    // The root keeps its only slash, while "a/" becomes "a". An empty name stands for the current
    // directory.
    if (name.size() > 1) name.pop_back();
    DIR* dir = opendir(name.empty() ? "." : name.c_str());
    // A missing directory is told apart from an existing one without a match, which gives
    // ERROR_FILE_NOT_FOUND below.
    if (!dir) return Fail(errno == ENOENT ? ERROR_PATH_NOT_FOUND : ErrorFromErrno(errno), INVALID_HANDLE_VALUE);
    const std::u16string wide_leaf = WideFromHostName(leaf);
    while (dirent* entry = readdir(dir)) {
      if (MatchesFindPattern(wide_leaf, WideFromHostName(entry->d_name))) find->names.emplace_back(entry->d_name);
    }
    // Handing the stream to the object before the empty check lets its destructor close it on that
    // return.
    find->dir = dir;
    if (find->names.empty()) return Fail(ERROR_FILE_NOT_FOUND, INVALID_HANDLE_VALUE);
  }
  FillFindData(find->dir ? std::string() : find->directory + find->names[0], find->names[0], *lpFindFileData,
               find->dir ? dirfd(find->dir) : -1);
  // Name 0 was reported just now. A search without wildcards holds that one name, so its first
  // FindNextFileW ends with ERROR_NO_MORE_FILES.
  find->next = 1;
  SetLastError(ERROR_SUCCESS);
  return InsertHandle(std::move(find));
}

BOOL FindNextFileW(HANDLE hFindFile, LPWIN32_FIND_DATAW lpFindFileData) {
  auto find = LookupHandleAs<FindObject>(hFindFile);
  // For a bad handle LookupHandleAs has already set the last error, so plain FALSE is enough.
  if (!find || !lpFindFileData) return find ? Fail(ERROR_INVALID_PARAMETER, FALSE) : FALSE;
  if (find->next >= find->names.size()) return Fail(ERROR_NO_MORE_FILES, FALSE);
  // The reference stays valid because find shares ownership of the list, even if the handle is
  // closed during the call.
  const std::string& name = find->names[find->next++];
  FillFindData(find->dir ? std::string() : find->directory + name, name, *lpFindFileData,
               find->dir ? dirfd(find->dir) : -1);
  return TRUE;
}

BOOL FindClose(HANDLE hFindFile) {
  // The typed lookup makes a handle of another kind, such as an open file, fail with
  // ERROR_INVALID_HANDLE instead of being closed.
  if (!LookupHandleAs<FindObject>(hFindFile)) return FALSE;
  return CloseHandle(hFindFile);
}
