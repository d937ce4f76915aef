// The shell's folders, opening a file with its program, and the trash.
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "internal.h"

namespace zelvo::win32 {
namespace {

std::string HomeDirectory() {
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* entry = getpwuid(geteuid())) return entry->pw_dir;
  return {};
}

// An XDG base directory: the variable when it holds an absolute path, else
// the fallback under the home directory.
std::string XdgDirectory(const char* variable, const char* fallback) {
  if (const char* value = std::getenv(variable); value && value[0] == '/') return value;
  const std::string home = HomeDirectory();
  return home.empty() ? std::string() : home + "/" + fallback;
}

bool IsDirectory(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool MakeDirectories(const std::string& path, mode_t mode) {
  if (path.empty() || IsDirectory(path)) return !path.empty();
  const size_t slash = path.rfind('/');
  if (slash != std::string::npos && slash > 0 && !MakeDirectories(path.substr(0, slash), mode)) return false;
  return mkdir(path.c_str(), mode) == 0 || (errno == EEXIST && IsDirectory(path));
}

// A program on PATH (or a path), as execvp would find it.
std::string FindProgram(const std::string& name) {
  if (name.empty()) return {};
  if (name.find('/') != std::string::npos) return access(name.c_str(), X_OK) == 0 ? name : std::string();
  const char* path = std::getenv("PATH");
  const std::string list = path ? path : "/usr/bin:/bin";
  for (size_t start = 0; start <= list.size();) {
    size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string candidate = (end > start ? list.substr(start, end - start) : ".") + "/" + name;
    struct stat st;
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Starts argv detached (its own session, reaped at once through a middle
// process), so the caller neither waits for it nor keeps a zombie.
bool StartDetached(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  const pid_t middle = fork();
  if (middle < 0) return false;
  if (middle == 0) {
    setsid();
    if (fork() == 0) {
      execv(argv[0], argv.data());
      _exit(127);
    }
    _exit(0);
  }
  int status = 0;
  while (waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- the freedesktop trash

// As the trash's readers expect: unreserved characters and '/' as they are,
// every other byte %XX.
std::string EscapePath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : path) {
    if (std::isalnum(c) && c < 0x80) {
      out.push_back(static_cast<char>(c));
    } else if (std::strchr("-._~/", c) && c) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 15]);
    }
  }
  return out;
}

// The n-th name tried for `name` in the trash: "a.txt", "a.2.txt", "a.3.txt".
std::string TrashName(const std::string& name, int n) {
  if (n == 1) return name;
  const size_t dot = name.find('.');
  if (dot == std::string::npos) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

// Mount points of the system's own, whose files no trash takes.
bool IsSystemMount(const MountEntry& m) {
  static const char* const kPoints[] = {"/dev", "/proc", "/sys", "/run", "/boot", "/var/run", "/var/lock"};
  for (const char* p : kPoints) {
    if (m.point == p || m.point.rfind(std::string(p) + "/", 0) == 0) return true;
  }
  return IsPseudoFileSystem(m.type) || m.type == "tmpfs" || m.type == "ramfs";
}

// The deepest mount whose point holds `path` (by text) and whose device is `device`.
const MountEntry* MountHolding(const std::vector<MountEntry>& mounts, const std::string& path, uint64_t device) {
  const MountEntry* best = nullptr;
  for (const auto& m : mounts) {
    const bool inside = m.point == "/" || path == m.point || path.rfind(m.point + "/", 0) == 0;
    if (inside && m.device == device && (!best || m.point.size() >= best->point.size())) best = &m;
  }
  return best;
}

struct Trash {
  std::string files, info;
  std::string relative_to;  // a volume's trash records paths relative to its top
};

// The trash on the volume of a file whose device is `device`; false when
// there is none to use.
bool FindTrash(const std::string& path, uint64_t device, Trash& trash) {
  const std::string home_trash = XdgDirectory("XDG_DATA_HOME", ".local/share") + "/Trash";
  // The home trash takes what is on its own volume.
  std::string probe = home_trash;
  struct stat st;
  while (!probe.empty() && stat(probe.c_str(), &st) != 0) probe = probe.substr(0, probe.rfind('/'));
  if (probe.empty()) probe = "/";
  if (stat(probe.c_str(), &st) == 0 && static_cast<uint64_t>(st.st_dev) == device) {
    if (!MakeDirectories(home_trash + "/files", 0700) || !MakeDirectories(home_trash + "/info", 0700)) return false;
    trash = {home_trash + "/files", home_trash + "/info", ""};
    return true;
  }
  const auto mounts = ReadMounts();
  const MountEntry* m = MountHolding(mounts, path, device);
  if (!m || IsSystemMount(*m)) return false;
  const std::string top = m->point == "/" ? "" : m->point;
  const std::string uid = std::to_string(geteuid());
  // $top/.Trash/$uid when $top/.Trash is a real sticky directory, else $top/.Trash-$uid.
  std::string base;
  struct stat shared;
  if (lstat((top + "/.Trash").c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX)) {
    base = top + "/.Trash/" + uid;
  } else {
    base = top + "/.Trash-" + uid;
  }
  if (!MakeDirectories(base + "/files", 0700) || !MakeDirectories(base + "/info", 0700)) return false;
  trash = {base + "/files", base + "/info", top + "/"};
  return true;
}

DWORD MoveToTrash(const std::string& given) {
  const std::string path = AbsoluteHostPath(given, false);
  if (path.empty()) return ERROR_INVALID_NAME;
  struct stat st;
  if (lstat(path.c_str(), &st) != 0) return errno == ENOENT || errno == ENOTDIR ? ERROR_FILE_NOT_FOUND : ErrorFromErrno(errno);
  if (path == "/") return ERROR_ACCESS_DENIED;
  {
    const auto mounts = ReadMounts();
    if (FindMountPoint(mounts, path)) return ERROR_ACCESS_DENIED;  // a volume's root goes to no trash
  }
  Trash trash;
  if (!FindTrash(path, static_cast<uint64_t>(st.st_dev), trash)) return ERROR_NOT_SUPPORTED;
  const std::string name = path.substr(path.rfind('/') + 1);
  const std::string recorded =
      trash.relative_to.empty() ? path : path.substr(trash.relative_to.size());
  char date[32];
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  const std::string record = "[Trash Info]\nPath=" + EscapePath(recorded) + "\nDeletionDate=" + date + "\n";
  for (int n = 1; n < 100000; ++n) {
    const std::string trash_name = TrashName(name, n);
    const std::string info = trash.info + "/" + trash_name + ".trashinfo";
    const int fd = open(info.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return ErrorFromErrno(errno);
    const bool written = write(fd, record.data(), record.size()) == static_cast<ssize_t>(record.size());
    if (close(fd) != 0 || !written) {
      const int err = errno;
      unlink(info.c_str());
      return ErrorFromErrno(err);
    }
    const std::string target = trash.files + "/" + trash_name;
    struct stat existing;
    if (lstat(target.c_str(), &existing) == 0) {  // a trashed file that lost its record
      unlink(info.c_str());
      continue;
    }
    if (rename(path.c_str(), target.c_str()) == 0) return ERROR_SUCCESS;
    const int err = errno;
    unlink(info.c_str());
    return err == EXDEV ? ERROR_NOT_SUPPORTED : ErrorFromErrno(err);
  }
  return ERROR_FILE_EXISTS;
}

}  // namespace
}  // namespace zelvo::win32

using namespace zelvo::win32;

HRESULT SHGetFolderPathW(HWND, int csidl, HANDLE, DWORD, LPWSTR pszPath) {
  if (!pszPath) return E_INVALIDARG;
  pszPath[0] = u'\0';
  std::string folder;
  switch (csidl & 0xFF) {
    case CSIDL_APPDATA: folder = XdgDirectory("XDG_CONFIG_HOME", ".config"); break;
    case CSIDL_LOCAL_APPDATA: folder = XdgDirectory("XDG_DATA_HOME", ".local/share"); break;
    default: return E_INVALIDARG;
  }
  if (folder.empty()) return E_FAIL;
  if (!IsDirectory(folder)) {
    if (!(csidl & CSIDL_FLAG_CREATE)) return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    if (!MakeDirectories(folder, 0700)) return HRESULT_FROM_WIN32(ErrorFromErrno(errno));
  }
  const std::u16string wide = WindowsPath(folder);
  if (wide.size() >= MAX_PATH) return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
  CopyOut(wide, pszPath, MAX_PATH);
  return S_OK;
}

HINSTANCE ShellExecuteW(HWND, LPCWSTR lpOperation, LPCWSTR lpFile, LPCWSTR lpParameters, LPCWSTR, INT) {
  const auto answer = [](uintptr_t code) { return reinterpret_cast<HINSTANCE>(code); };
  if (lpOperation && WideView(lpOperation) != u"open") return answer(SE_ERR_ACCESSDENIED);
  if (lpParameters && *lpParameters) return answer(SE_ERR_ACCESSDENIED);
  if (!lpFile || !*lpFile) return answer(SE_ERR_FNF);
  const std::string path = HostPath(WideView(lpFile));
  struct stat st;
  if (stat(path.c_str(), &st) != 0) return answer(errno == ENOTDIR ? SE_ERR_PNF : SE_ERR_FNF);
  std::vector<std::string> argv;
  const char* chosen = std::getenv("ZELVO_WIN32_OPENER");
  if (chosen && *chosen) {
    argv = {FindProgram(chosen), path};
  } else if (std::string opener = FindProgram("xdg-open"); !opener.empty()) {
    argv = {opener, path};
  } else if (std::string gio = FindProgram("gio"); !gio.empty()) {
    argv = {gio, "open", path};
  }
  if (argv.empty() || argv[0].empty()) return answer(SE_ERR_NOASSOC);
  if (!StartDetached(argv)) return answer(SE_ERR_OOM);
  return answer(42);
}

int SHFileOperationA(LPSHFILEOPSTRUCTA lpFileOp) {
  if (!lpFileOp) return ERROR_INVALID_PARAMETER;
  lpFileOp->fAnyOperationsAborted = FALSE;
  // Without the undo flag a delete would be final: the layer never deletes.
  if (lpFileOp->wFunc != FO_DELETE || !(lpFileOp->fFlags & FOF_ALLOWUNDO) || !lpFileOp->pFrom)
    return ERROR_INVALID_PARAMETER;
  DWORD first_error = ERROR_SUCCESS;
  for (const char* p = lpFileOp->pFrom; *p; p += std::strlen(p) + 1) {
    std::string path = p;  // the bytes as given: a name need not be UTF-8
    for (char& c : path) {
      if (c == '\\') c = '/';
    }
    const DWORD rc = MoveToTrash(path);
    if (rc != ERROR_SUCCESS) {
      lpFileOp->fAnyOperationsAborted = TRUE;
      if (first_error == ERROR_SUCCESS) first_error = rc;
    }
  }
  return static_cast<int>(first_error);
}
