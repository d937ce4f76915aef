// Drives and volumes over the host's mount table.
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>

#include "internal.h"

namespace zelvo::win32 {
namespace {

// mountinfo escapes blanks, tabs, newlines and backslashes as \ooo.
std::string Unescape(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    // A first digit of at most 3 keeps the value within one byte. \040 gives 4 shifted left by 3,
    // which is 32, a blank.
    if (field[i] == '\\' && i + 3 < field.size() + 0 && field[i + 1] >= '0' && field[i + 1] <= '3') {
      out.push_back(static_cast<char>(((field[i + 1] - '0') << 6) | ((field[i + 2] - '0') << 3) | (field[i + 3] - '0')));
      // The loop adds the fourth step, past the last digit.
      i += 3;
    } else {
      out.push_back(field[i]);
    }
  }
  return out;
}

// The root "/" is left alone, while "/mnt/usb//" becomes "/mnt/usb", the form in which the mount
// table lists its points.
std::string WithoutTrailingSlash(std::string path) {
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

// The mount point a root argument names: either separator, with or without
// the trailing one; null is the current directory's mount.
bool RootPoint(const char* root, std::string& point) {
  if (!root) {
    char cwd[PATH_MAX];
    if (!getcwd(cwd, sizeof cwd)) return false;
    const auto mounts = ReadMounts();
    const MountEntry* best = nullptr;
    const std::string here = cwd;
    for (const auto& m : mounts) {
      // The slash added to the mount point stops "/mnt/usb" from claiming "/mnt/usb2".
      const bool inside = m.point == "/" || here == m.point || here.rfind(m.point + "/", 0) == 0;
      // The longest matching point wins. On a tie the later entry does, because a later mount on
      // the same point covers the earlier one.
      if (inside && (!best || m.point.size() >= best->point.size())) best = &m;
    }
    if (!best) return false;
    point = best->point;
    return true;
  }
  // A given root is only normalized here; whether it is a mount point is left to the caller's
  // FindMountPoint.
  point = root;
  for (char& c : point) {
    if (c == '\\') c = '/';
  }
  if (point.empty()) return false;
  point = WithoutTrailingSlash(point);
  return true;
}

// A missing or unreadable file counts as false, so callers can probe paths that may not exist.
bool IsSysfsFlag(const std::string& path) {
  std::ifstream in(path);
  int value = 0;
  return in >> value && value == 1;
}

// Decides by file system type first and asks sysfs last, for what is still undecided. Anything not
// reported as removable counts as fixed.
UINT DriveTypeOf(const MountEntry& m) {
  if (m.type == "tmpfs" || m.type == "ramfs") return DRIVE_RAMDISK;
  if (IsNetworkFileSystem(m.type)) return DRIVE_REMOTE;
  if (m.type == "iso9660" || m.type == "udf") return DRIVE_CDROM;
  if (IsPseudoFileSystem(m.type)) return DRIVE_UNKNOWN;
  // A block device: sysfs says whether it is removable (its partitions ask
  // the whole disk).
  const std::string block = "/sys/dev/block/" + std::to_string(major(m.device)) + ":" + std::to_string(minor(m.device));
  if (IsSysfsFlag(block + "/removable") || IsSysfsFlag(block + "/../removable")) return DRIVE_REMOVABLE;
  return DRIVE_FIXED;
}

}  // namespace

// Compares whole names, so "fuse.portal" matches but a plain "fuse" does not.
bool IsPseudoFileSystem(const std::string& type) {
  static const char* const kTypes[] = {
      "proc", "sysfs", "devtmpfs", "devpts", "cgroup", "cgroup2", "mqueue", "debugfs", "tracefs", "securityfs",
      "pstore", "bpf", "configfs", "fusectl", "hugetlbfs", "binfmt_misc", "autofs", "rpc_pipefs", "nsfs",
      "efivarfs", "selinuxfs", "overlay", "squashfs", "rootfs", "fuse.gvfsd-fuse", "fuse.portal"};
  for (const char* t : kTypes) {
    if (type == t) return true;
  }
  return false;
}

bool IsNetworkFileSystem(const std::string& type) {
  static const char* const kTypes[] = {"nfs", "nfs4", "cifs", "smb3", "smbfs", "9p", "afs", "ncpfs", "fuse.sshfs",
                                       "davfs", "ceph", "glusterfs"};
  for (const char* t : kTypes) {
    if (type == t) return true;
  }
  return false;
}

// Keeps the table's own order, which FindMountPoint needs to pick the entry in force. Lines that
// do not parse are left out, and an unreadable table gives an empty list.
std::vector<MountEntry> ReadMounts() {
  std::vector<MountEntry> mounts;
  std::ifstream in("/proc/self/mountinfo");
  std::string line;
  while (std::getline(in, line)) {
    // id parent major:minor root point options [optional...] - type source super-options
    std::istringstream fields(line);
    std::string id, parent, devno, root, point, options, field;
    if (!(fields >> id >> parent >> devno >> root >> point >> options)) continue;
    // The number of optional fields varies, so everything up to the lone dash is passed over. If
    // the dash is missing, the next read fails and the line is dropped.
    while (fields >> field && field != "-") {
    }
    MountEntry m;
    std::string source;
    if (!(fields >> m.type >> source)) continue;
    unsigned maj = 0, min = 0;
    if (std::sscanf(devno.c_str(), "%u:%u", &maj, &min) != 2) continue;
    m.device = makedev(maj, min);
    m.point = Unescape(point);
    m.source = Unescape(source);
    // These are the options of this mount, where ro or rw comes first. The comma keeps a longer
    // word starting with "ro" from matching.
    m.read_only = options == "ro" || options.rfind("ro,", 0) == 0;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

// Searches from the end, because the last mount on a point hides those before it. The result
// points into mounts, so it is valid only while that vector lives unchanged; null means no mount
// there.
const MountEntry* FindMountPoint(const std::vector<MountEntry>& mounts, const std::string& point) {
  const std::string wanted = WithoutTrailingSlash(point);
  for (auto it = mounts.rbegin(); it != mounts.rend(); ++it) {
    if (it->point == wanted) return &*it;
  }
  return nullptr;
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

DWORD GetLogicalDriveStringsW(DWORD nBufferLength, LPWSTR lpBuffer) {
  const auto mounts = ReadMounts();
  std::vector<std::string> points;
  // Taken by reference, since the test below compares the entry's address with the one
  // FindMountPoint returns.
  for (const auto& m : mounts) {
    // The entry in force at each point, of a file system that holds files.
    if (FindMountPoint(mounts, m.point) != &m || IsPseudoFileSystem(m.type)) continue;
    if (m.point.rfind("/sys/", 0) == 0 || m.point.rfind("/proc/", 0) == 0) continue;  // the kernel's own
    // Keeps disks, memory file systems, network shares and FUSE mounts. FUSE types named as pseudo
    // file systems were already dropped above.
    const bool real = m.source.rfind("/dev/", 0) == 0 || m.type == "tmpfs" || m.type == "ramfs" ||
                      IsNetworkFileSystem(m.type) || m.type.rfind("fuse", 0) == 0;
    if (real) points.push_back(m.point);
  }
  std::u16string block;
  for (const auto& point : points) {
    // Every root ends in a backslash and a NUL, and "/" already has its separator. Mounts at "/"
    // and "/mnt/usb" take 2 and 10 characters, so the call returns 12 on success and needs room
    // for 13.
    block += WindowsPath(point == "/" ? point : point + "/");
    block.push_back(u'\0');
  }
  // The length without the final NUL, or the size needed with it.
  if (!lpBuffer || block.size() + 1 > nBufferLength) return static_cast<DWORD>(block.size() + 1);
  block.copy(lpBuffer, block.size());
  lpBuffer[block.size()] = u'\0';
  return static_cast<DWORD>(block.size());
}

// An ordinary directory is no root: a path that is not itself a mount point gives
// DRIVE_NO_ROOT_DIR, even if it exists.
UINT GetDriveTypeA(LPCSTR lpRootPathName) {
  std::string point;
  if (!RootPoint(lpRootPathName, point)) return DRIVE_NO_ROOT_DIR;
  const auto mounts = ReadMounts();
  const MountEntry* m = FindMountPoint(mounts, point);
  return m ? DriveTypeOf(*m) : DRIVE_NO_ROOT_DIR;
}

// The output pointers are optional, and a null one is skipped. Both names are copied before the
// numbers are set, so a name buffer that is too short fails the call with the numeric outputs
// untouched.
BOOL GetVolumeInformationW(LPCWSTR lpRootPathName, LPWSTR lpVolumeNameBuffer, DWORD nVolumeNameSize,
                           LPDWORD lpVolumeSerialNumber, LPDWORD lpMaximumComponentLength, LPDWORD lpFileSystemFlags,
                           LPWSTR lpFileSystemNameBuffer, DWORD nFileSystemNameSize) {
  std::string point;
  const std::string host_root = lpRootPathName ? HostPath(WideView(lpRootPathName)) : std::string();
  if (!RootPoint(lpRootPathName ? host_root.c_str() : nullptr, point)) return Fail(ERROR_PATH_NOT_FOUND, FALSE);
  const auto mounts = ReadMounts();
  const MountEntry* m = FindMountPoint(mounts, point);
  if (!m) {
    struct stat st;
    // Tells an existing path that is not a mount point from one that cannot be reached.
    return Fail(stat(point.c_str(), &st) == 0 ? ERROR_INVALID_NAME : ERROR_PATH_NOT_FOUND, FALSE);
  }
  struct statvfs vfs {};
  if (statvfs(point.c_str(), &vfs) != 0) return FailErrno(FALSE);
  // The mount source, such as /dev/sda1, stands in for the volume label.
  const std::u16string label = WideFromHostName(m->source), type = WideFromHostName(m->type);
  // The null check has to come first, because CopyOut also returns a needed size for a null
  // buffer. With a buffer, a result of at least the given size means it did not fit.
  if (lpVolumeNameBuffer && CopyOut(label, lpVolumeNameBuffer, nVolumeNameSize) >= nVolumeNameSize)
    return Fail(ERROR_BAD_LENGTH, FALSE);
  if (lpFileSystemNameBuffer && CopyOut(type, lpFileSystemNameBuffer, nFileSystemNameSize) >= nFileSystemNameSize)
    return Fail(ERROR_BAD_LENGTH, FALSE);
  // Keeps the low 32 bits of the host's file system id.
  if (lpVolumeSerialNumber) *lpVolumeSerialNumber = static_cast<DWORD>(vfs.f_fsid);
  if (lpMaximumComponentLength) *lpMaximumComponentLength = static_cast<DWORD>(vfs.f_namemax);
  if (lpFileSystemFlags) {
    const bool folds_case = m->type == "vfat" || m->type == "msdos" || m->type == "exfat";
    DWORD flags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
    if (!folds_case) flags |= FILE_CASE_SENSITIVE_SEARCH;
    // Either the file system or this one mount of it may be read-only, so both are checked.
    if ((vfs.f_flag & ST_RDONLY) || m->read_only) flags |= FILE_READ_ONLY_VOLUME;
    *lpFileSystemFlags = flags;
  }
  return TRUE;
}
