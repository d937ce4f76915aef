// The layer's system, volume, shell, network and fault-frame calls, the
// directory search's name matching and the host-name conversion.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "iphlpapi.h"
#include "sehframe.h"
#include "test_support.h"
#include "ucrt.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;
using testing::W;

// Callers share these layouts as raw memory. A table is a 4-byte count followed by rows, declared
// with one: 4 + 860 = 864 here and 4 + 24 = 28 below. The size checks in NetworkTableSizeProtocol
// use the same arithmetic.
static_assert(sizeof(MIB_IFROW) == 860 && sizeof(MIB_IFTABLE) == 864);
static_assert(sizeof(MIB_IPADDRROW) == 24 && sizeof(MIB_IPADDRTABLE) == 28);
// MEMORYSTATUS is two 4-byte fields and six 8-byte ones, 8 + 48 = 56. OSVERSIONINFOA is five
// 4-byte fields and 128 characters, 20 + 128 = 148.
static_assert(sizeof(MEMORYSTATUS) == 56 && sizeof(OSVERSIONINFOA) == 148);
static_assert(sizeof(SHFILEOPSTRUCTA) == 56 && offsetof(SHFILEOPSTRUCTA, fFlags) == 32);
// The address follows a name of 256 two-byte characters and five 4-byte fields: 512 + 20 = 532.
static_assert(offsetof(MIB_IFROW, bPhysAddr) == 532 && offsetof(MIB_IPADDRROW, wType) == 22);

// A variable set for one test and put back after it.
struct ScopedEnv {
  ScopedEnv(const char* name, const std::string& value) : name(name) {
    // The old value is copied before setenv, which may invalidate the pointer that getenv
    // returned.
    if (const char* old = std::getenv(name)) saved = old, had = true;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() { had ? setenv(name, saved.c_str(), 1) : unsetenv(name); }
  // Only the pointer is kept, so the name must outlive the object; the tests pass string literals.
  const char* name;
  std::string saved;
  // Tells a variable that was set to an empty value from one that was not set, which has to be
  // removed again.
  bool had = false;
};

TEST(FindNamesTest, PatternTable) {
  struct Case {
    const char16_t* pattern;
    const char16_t* name;
    bool matches;
  } cases[] = {
      {u"*", u"Makefile", true},     {u"*.*", u"Makefile", true},    {u"*.*", u".hidden", true},
      {u"*.*", u"a.b.c", true},      {u"*.txt", u"a.txt", true},     {u"*.txt", u"a.txt.bak", false},
      {u"*.py", u"x.PY", false},     {u"a?c", u"abc", true},         {u"a?c", u"ac", false},
      {u"?", u"\U0001F600", true},   {u"??", u"\U0001F600", false},  {u"foo.*", u"foo", true},
      {u"foo.*", u"foo.c", true},    {u"foo.*", u"food", false},     {u"a*b*c", u"aXbYbZc", true},
      {u"a*b", u"ab", true},         {u"*a", u"bbba", true},         {u"*a", u"bbbab", false},
      {u"[ab]", u"a", false},        {u"[ab]", u"[ab]", true},       {u"**", u"", true},
      {u"x", u"", false},            {u"\xDCFF*", u"\xDCFFz", true}, {u"*\\", u"a", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesFindPattern(c.pattern, c.name), c.matches)
        << Utf8FromWide(c.pattern) << " ~ " << Utf8FromWide(c.name);
  }
  // A leading dot hides a name, except for the two directory entries "." and ".."; three dots are
  // an ordinary hidden name.
  EXPECT_TRUE(IsHiddenName(".git"));
  EXPECT_FALSE(IsHiddenName("."));
  EXPECT_FALSE(IsHiddenName(".."));
  EXPECT_TRUE(IsHiddenName("..."));
  EXPECT_FALSE(IsHiddenName("a.b"));
}

TEST(FindNamesTest, HostNamesRoundTripWithStrayBytesAsSurrogates) {
  // Among these are an encoded surrogate, a cut-off sequence, an overlong form and a value above
  // U+10FFFF, none of them valid UTF-8. Were "\xed\xb2\x80" decoded to U+DC80, it would return as
  // the single byte 0x80. "A" is a literal of its own because the hex escape would otherwise
  // swallow it, and the last sample needs a length for its leading NUL.
  const std::string samples[] = {"plain", "caf\xc3\xa9", "bad\xff", "\xed\xb2\x80", "\xe2\x82" "A", "\xc0\x80",
                                 "\xf4\x90\x80\x80", "\xf0\x9f\x98\x80", "\x80\x80", std::string("\0x", 2)};
  for (const auto& bytes : samples) {
    const std::u16string wide = WideFromHostName(bytes);
    EXPECT_EQ(HostNameFromWide(wide), bytes);
  }
  // Each stray byte stands alone, as Python's surrogateescape has it.
  EXPECT_EQ(WideFromHostName("\xed\xb2\x80"), (std::u16string{0xDCED, 0xDCB2, 0xDC80}));
  // A stray byte becomes 0xDC00 plus its value, so 0xE2 gives 0xDCE2; the valid "A" after the
  // broken sequence is kept.
  EXPECT_EQ(WideFromHostName("\xe2\x82" "A"), (std::u16string{0xDCE2, 0xDC82, u'A'}));
  EXPECT_EQ(WideFromHostName("\xf0\x9f\x98\x80"), u"\U0001F600");
  // Other lone surrogates cannot name a host file: they go out as U+FFFD.
  EXPECT_EQ(HostNameFromWide(std::u16string{0xD800, u'x'}), "\xef\xbf\xbdx");
  // 0xDC7F lies just below 0xDC80, the lowest value that carries a stray byte, so it is replaced.
  EXPECT_EQ(HostNameFromWide(std::u16string{0xDC7F}), "\xef\xbf\xbd");
}

TEST(FindNamesTest, SearchListsEveryNameAndCarriesStrayBytes) {
  TempDir dir;
  for (const char* name : {"Makefile", "a.txt", ".hidden", "bad\xff"}) std::ofstream(dir.path + "/" + name) << "x";
  mkdir((dir.path + "/sub").c_str(), 0755);
  WIN32_FIND_DATAW data;
  HANDLE find = FindFirstFileW((dir.Wide() + u"\\*.*").c_str(), &data);
  ASSERT_NE(find, INVALID_HANDLE_VALUE);
  std::map<std::u16string, DWORD> found;
  // The first match is already in data, so the body runs before the first FindNextFileW.
  do {
    found[data.cFileName] = data.dwFileAttributes;
  } while (FindNextFileW(find, &data));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  FindClose(find);
  const std::u16string bad = u"bad\xDCFF";
  // Counted before the lookups below, because operator[] would insert an absent name and change
  // the size. Four files, "sub" and the two dot entries make seven.
  EXPECT_EQ(found.size(), 7u);  // with "." and ".."
  EXPECT_EQ(found[u"Makefile"], static_cast<DWORD>(FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(found[u"sub"], static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  EXPECT_EQ(found[u".hidden"], static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(found[u"."], static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY));
  ASSERT_TRUE(found.count(bad));
  // The name found opens the file it came from.
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExW((dir.Wide() + u"\\" + bad).c_str(), GetFileExInfoStandard, &info));
  EXPECT_EQ(info.nFileSizeLow, 1u);
}

TEST(HostTest, FileAttributesEx) {
  TempDir dir;
  std::ofstream(dir.path + "/.dot") << "12345";
  // No write bits, so the directory must also report as read-only.
  mkdir((dir.path + "/d").c_str(), 0555);
  WIN32_FILE_ATTRIBUTE_DATA info;
  ASSERT_TRUE(GetFileAttributesExW(dir.Wide(".dot").c_str(), GetFileExInfoStandard, &info));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_HIDDEN));
  EXPECT_EQ(info.nFileSizeLow, 5u);
  struct stat st;
  stat((dir.path + "/.dot").c_str(), &st);
  const uint64_t ticks = (uint64_t{info.ftLastWriteTime.dwHighDateTime} << 32) | info.ftLastWriteTime.dwLowDateTime;
  // File times count 100 ns steps from 1601; the constant is the distance to 1970. Seconds are
  // multiplied by 10,000,000 and nanoseconds divided by 100, so 1 s and 250 ns add 10,000,002.
  EXPECT_EQ(ticks, 116444736000000000ull + static_cast<uint64_t>(st.st_mtim.tv_sec) * 10000000 +
                       static_cast<uint64_t>(st.st_mtim.tv_nsec) / 100);
  ASSERT_TRUE(GetFileAttributesExW(dir.Wide("d").c_str(), GetFileExInfoStandard, &info));
  EXPECT_EQ(info.dwFileAttributes, static_cast<DWORD>(FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(info.nFileSizeLow | info.nFileSizeHigh, 0u);
  EXPECT_FALSE(GetFileAttributesExW(dir.Wide("none").c_str(), GetFileExInfoStandard, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  // The directory exists, so the failure comes from the information level alone.
  EXPECT_FALSE(GetFileAttributesExW(dir.Wide("d").c_str(), GetFileExMaxInfoLevel, &info));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(HostTest, BufferProtocols) {
  WCHAR small[2];
  // With a short buffer the call returns the size including the NUL; on success it returns the
  // length without it, hence needed - 1.
  const UINT needed = GetSystemDirectoryW(small, 2);
  std::u16string system(needed, u'\0');
  EXPECT_EQ(GetSystemDirectoryW(system.data(), needed), needed - 1);
  EXPECT_EQ(GetWindowsDirectoryW(small, 2), 5u);  // "\etc" and its NUL

  // Here the size goes in and out through the pointer, and it counts the NUL on success too, so
  // both calls must leave the same number.
  DWORD size = 1;
  WCHAR name[256];
  EXPECT_FALSE(GetUserNameW(name, &size));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  const DWORD wanted = size;
  size = 256;
  ASSERT_TRUE(GetUserNameW(name, &size));
  EXPECT_EQ(size, wanted);
  EXPECT_EQ(std::char_traits<char16_t>::length(name) + 1, wanted);

  const DWORD block = GetLogicalDriveStringsW(0, nullptr);
  // Filled with 'x' so that a closing NUL can only come from the call. The block is a run of
  // NUL-ended strings with one more NUL at the end, which the success count leaves out.
  std::u16string drives(block, u'x');
  EXPECT_EQ(GetLogicalDriveStringsW(block, drives.data()), block - 1);
  EXPECT_EQ(drives.substr(0, 2), std::u16string(u"\\\0", 2));
  EXPECT_EQ(drives.back(), u'\0');
  EXPECT_EQ(GetLogicalDriveStringsW(block - 1, drives.data()), block);

  OSVERSIONINFOA version{};
  // The caller states the structure's size beforehand, and a size that fits no known layout is
  // refused.
  version.dwOSVersionInfoSize = 100;
  EXPECT_FALSE(GetVersionExA(&version));
  version.dwOSVersionInfoSize = sizeof version;
  ASSERT_TRUE(GetVersionExA(&version));
  EXPECT_EQ(version.dwPlatformId, static_cast<DWORD>(VER_PLATFORM_WIN32_NT));
  EXPECT_GT(version.dwMajorVersion, 2u);

  // Left uninitialised on purpose: the call fills in dwLength itself, unlike the version call
  // above.
  MEMORYSTATUS memory;
  GlobalMemoryStatus(&memory);
  EXPECT_EQ(memory.dwLength, 56u);
  EXPECT_EQ(memory.dwTotalPhys, static_cast<SIZE_T>(sysconf(_SC_PHYS_PAGES)) * sysconf(_SC_PAGE_SIZE));
  EXPECT_LE(memory.dwAvailPhys, memory.dwTotalPhys);
  EXPECT_LE(memory.dwMemoryLoad, 100u);
}

TEST(HostTest, EnvironmentBlockAndRuntimePutenv) {
  ScopedEnv odd("ZELVO_ODD", "v\xff");
  HMODULE runtime = GetModuleHandleA("MSVCRT.DLL");
  ASSERT_EQ(runtime, GetModuleHandleA("msvcrt"));
  // The runtime's function is reached by name, as a program would at run time, and cast to its C
  // signature.
  auto put = reinterpret_cast<int (*)(const char*)>(GetProcAddress(runtime, "_putenv"));
  ASSERT_TRUE(put);
  EXPECT_EQ(GetProcAddress(runtime, "_wputenv"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));
  EXPECT_EQ(put("ZELVO_PUT=1"), 0);
  EXPECT_STREQ(std::getenv("ZELVO_PUT"), "1");
  LPWSTR block = GetEnvironmentStringsW();
  ASSERT_TRUE(block);
  bool seen_put = false, seen_odd = false;
  size_t entries = 0;
  // Each step skips one entry and its NUL; an empty string ends the block.
  for (LPWSTR p = block; *p; p += std::char_traits<char16_t>::length(p) + 1, ++entries) {
    seen_put |= std::u16string_view(p) == u"ZELVO_PUT=1";
    seen_odd |= std::u16string_view(p) == u"ZELVO_ODD=v\xDCFF";
  }
  EXPECT_TRUE(seen_put && seen_odd);
  // Compared while ZELVO_PUT is still set, so both sides see the same environment.
  EXPECT_EQ(entries, EnvironmentSnapshot().size());
  EXPECT_TRUE(FreeEnvironmentStringsW(block));
  // An empty value removes the variable. Text without "=" or without a name is refused.
  EXPECT_EQ(put("ZELVO_PUT="), 0);
  EXPECT_EQ(std::getenv("ZELVO_PUT"), nullptr);
  EXPECT_EQ(put("ZELVO_PUT"), -1);
  EXPECT_EQ(errno, EINVAL);
  EXPECT_EQ(put("=x"), -1);
  // The variable reads back with its stray byte as the process holds it.
  WCHAR value[8];
  EXPECT_EQ(GetEnvironmentVariableW(u"ZELVO_ODD", value, 8), 2u);
  EXPECT_EQ(std::u16string(value), u"v\xDCFF");
}

TEST(HostTest, ForegroundLockTimeoutInTheRegistry) {
  TempDir dir;
  // An empty store gives the default of 200000 first, and the value set below stays in the
  // temporary directory.
  ScopedEnv store("ZELVO_WIN32_REGISTRY_DIR", dir.path);
  DWORD value = 0;
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &value, 0));
  EXPECT_EQ(value, 200000u);
  // Setting passes the number in the pointer argument itself; reading passes an address to fill.
  ASSERT_TRUE(SystemParametersInfoA(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(uintptr_t{77}), 0));
  ASSERT_TRUE(SystemParametersInfoA(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &value, 0));
  EXPECT_EQ(value, 77u);
  EXPECT_FALSE(SystemParametersInfoA(0x0001, 0, &value, 0));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST(HostTest, FolderPaths) {
  TempDir dir;
  // The folder does not exist yet, so the plain call fails and only the create flag makes it.
  ScopedEnv config("XDG_CONFIG_HOME", dir.path + "/cfg");
  WCHAR path[MAX_PATH];
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA, nullptr, 0, path), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
  EXPECT_EQ(SHGetFolderPathW(nullptr, CSIDL_APPDATA | CSIDL_FLAG_CREATE, nullptr, 0, path), S_OK);
  EXPECT_EQ(std::u16string(path), dir.Wide("cfg"));
  EXPECT_EQ(SHGetFolderPathW(nullptr, 0x0005, nullptr, 0, path), E_INVALIDARG);
}

TEST(HostTest, FileOperationsNeverDelete) {
  TempDir dir;
  const std::string file = dir.path + "/keep.txt";
  std::ofstream(file) << "x";
  // The source is a list of NUL-ended names closed by one more NUL, so both are appended
  // explicitly.
  const std::string list = file + std::string(2, '\0');
  SHFILEOPSTRUCTA op{};
  op.wFunc = FO_DELETE;
  op.pFrom = list.c_str();
  op.fFlags = FOF_SILENT | FOF_NOCONFIRMATION;  // no undo: a final delete, refused
  EXPECT_EQ(SHFileOperationA(&op), ERROR_INVALID_PARAMETER);
  // With undo now allowed, the copy operation is the only reason left to refuse.
  op.fFlags |= FOF_ALLOWUNDO;
  op.wFunc = FO_COPY;
  EXPECT_EQ(SHFileOperationA(&op), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(access(file.c_str(), F_OK), 0);
  const std::string missing = dir.path + "/missing" + std::string(2, '\0');
  op.wFunc = FO_DELETE;
  op.pFrom = missing.c_str();
  // Deletion with undo is accepted in form, so this failure comes from the missing file.
  EXPECT_EQ(SHFileOperationA(&op), ERROR_FILE_NOT_FOUND);
  EXPECT_TRUE(op.fAnyOperationsAborted);
}

TEST(HostTest, NetworkTableSizeProtocol) {
  ULONG size = 0;
  const DWORD rc = GetIfTable(nullptr, &size, FALSE);
  if (rc == ERROR_NO_DATA) GTEST_SKIP() << "no interfaces";
  ASSERT_EQ(rc, static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ((size - 4) % 860, 0u);
  std::vector<unsigned char> buffer(size);
  auto* table = reinterpret_cast<PMIB_IFTABLE>(buffer.data());
  // One byte short must be refused. A copy is passed, as the call may write the needed size back
  // and the next call needs size intact.
  ULONG short_size = size - 1;
  EXPECT_EQ(GetIfTable(table, &short_size, FALSE), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  ASSERT_EQ(GetIfTable(table, &size, TRUE), static_cast<DWORD>(NO_ERROR));
  EXPECT_EQ(table->dwNumEntries, (size - 4) / 860);
  for (DWORD k = 0; k < table->dwNumEntries; ++k) {
    const MIB_IFROW& row = table->table[k];
    EXPECT_LE(row.dwPhysAddrLen, 8u);
    // Bytes of the 8-byte address past its stated length must be zero.
    for (DWORD b = row.dwPhysAddrLen; b < 8; ++b) EXPECT_EQ(row.bPhysAddr[b], 0);
    if (row.dwType == MIB_IF_TYPE_LOOPBACK) {
      EXPECT_EQ(std::u16string(row.wszName), u"lo");
    }
  }
  size = 0;
  // The same protocol with 24-byte rows; the check is passed over when the host reports no
  // addresses.
  if (GetIpAddrTable(nullptr, &size, FALSE) == ERROR_INSUFFICIENT_BUFFER) {
    EXPECT_EQ((size - 4) % 24, 0u);
    std::vector<unsigned char> rows(size);
    ASSERT_EQ(GetIpAddrTable(reinterpret_cast<PMIB_IPADDRTABLE>(rows.data()), &size, FALSE), NO_ERROR);
  }
}

// Raising the signal gives a defined fault, where a bad memory access would be undefined
// behaviour.
void* Fault(void*) {
  raise(SIGSEGV);
  return nullptr;
}

void* Identity(void* arg) { return arg; }

TEST(FaultFrameDeathTest, FaultEndsTheProcessWithCodeOne) {
  struct sigaction before {}, after {};
  // A null new action only reads the current handler.
  sigaction(SIGSEGV, nullptr, &before);
  int x = 0;
  EXPECT_EQ(RunInFaultFrame(Identity, &x, "unused"), &x);
  // The fault runs in a child process, which is the one that exits with code 1. The test process
  // itself has only been through the Identity frame, and that is the frame whose clean-up is
  // checked below.
  EXPECT_EXIT(RunInFaultFrame(Fault, nullptr, "frame: "), ::testing::ExitedWithCode(1), "frame: SIGSEGV");
  // Outside a frame the handler installed before is back.
  sigaction(SIGSEGV, nullptr, &after);
  EXPECT_EQ(reinterpret_cast<void*>(after.sa_sigaction), reinterpret_cast<void*>(before.sa_sigaction));
  EXPECT_EQ(after.sa_flags & SA_SIGINFO, before.sa_flags & SA_SIGINFO);
}

}  // namespace
}  // namespace zelvo::win32
