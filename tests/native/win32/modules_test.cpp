// Modules over the dynamic loader, with the interpreter library as the real one.
#include <gtest/gtest.h>
#include <unistd.h>

#include <tlhelp32.h>

#include <cerrno>
#include <cstring>

#include "test_support.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;

// Loads a real shared library through the Win32 module calls and compares the handles, paths and
// error codes they give with what the host reports. A handle from LoadLibraryW ties the checks
// together: lookup by name, file name and snapshot entry must all lead back to it. Failing calls
// are followed at once by GetLastError, because a later call may replace the code. The last test
// needs no module and checks the text and length of system messages.
const std::string kPython = ZELVO_TEST_PYTHON_LIBRARY;

TEST(ModuleTest, LoadBindNameAndFind) {
  HMODULE python = LoadLibraryW(WindowsPath(kPython).c_str());
  ASSERT_NE(python, nullptr);
  EXPECT_NE(GetProcAddress(python, "Py_Main"), nullptr);
  EXPECT_EQ(GetProcAddress(python, "No_Such_Export"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_PROC_NOT_FOUND));

  // With no slash in the path, rfind gives npos, and npos + 1 wraps to 0, so the leaf is then the
  // whole string.
  const std::string leaf = kPython.substr(kPython.rfind('/') + 1);
  std::u16string upper = WideFromUtf8(leaf);
  for (auto& c : upper) c = (c >= u'a' && c <= u'z') ? c - 32 : c;
  EXPECT_EQ(GetModuleHandleW(upper.c_str()), python);  // file names match without regard to case

  WCHAR name[MAX_PATH];
  const DWORD n = GetModuleFileNameW(python, name, MAX_PATH);
  ASSERT_GT(n, 0u);
  char real[PATH_MAX];
  EXPECT_EQ(HostPath(name), realpath(kPython.c_str(), real));
  EXPECT_EQ(name[0], u'\\');
  // Cut to fit, NUL-terminated, reported.
  WCHAR small[5];
  // Five units hold four characters and the NUL. The return value is the buffer size, 5, not the
  // length copied, so the last error is what marks the cut.
  EXPECT_EQ(GetModuleFileNameW(python, small, 5), 5u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(std::u16string(small).size(), 4u);
  EXPECT_TRUE(FreeLibrary(python));

  ASSERT_GT(GetModuleFileNameW(nullptr, name, MAX_PATH), 0u);
  EXPECT_EQ(HostPath(name), HostProgramPath());
  EXPECT_EQ(GetModuleHandleW(u"no-such-module.so"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleTest, BareNamesSearchTheCurrentDirectoryUnlessRemoved) {
  TempDir dir;
  ASSERT_EQ(symlink(kPython.c_str(), (dir.path + "/Python312.dll").c_str()), 0);
  const std::string cwd = std::filesystem::current_path();
  ASSERT_EQ(chdir(dir.path.c_str()), 0);
  SetDllDirectoryW(u"");
  EXPECT_EQ(LoadLibraryW(u"Python312.dll"), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
  // nullptr brings back the default search, so the name that failed just above now loads through
  // the link in the current directory.
  SetDllDirectoryW(nullptr);
  HMODULE found = LoadLibraryW(u"Python312.dll");
  EXPECT_NE(found, nullptr);
  FreeLibrary(found);
  ASSERT_EQ(chdir(cwd.c_str()), 0);
  EXPECT_EQ(LoadLibraryW(dir.Wide("missing.dll").c_str()), nullptr);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MOD_NOT_FOUND));
}

TEST(ModuleTest, SnapshotListsTheProgramThenLoadedLibraries) {
  HMODULE python = LoadLibraryW(WindowsPath(kPython).c_str());
  ASSERT_NE(python, nullptr);
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
  ASSERT_NE(snapshot, INVALID_HANDLE_VALUE);
  MODULEENTRY32W entry;
  entry.dwSize = sizeof entry;
  ASSERT_TRUE(Module32FirstW(snapshot, &entry));
  EXPECT_EQ(entry.hModule, GetModuleHandleW(nullptr));
  EXPECT_EQ(HostPath(entry.szExePath), HostProgramPath());
  bool seen = false;
  while (Module32NextW(snapshot, &entry)) {
    if (entry.hModule == python) {
      seen = true;
      HMODULE by_name = nullptr;
      // This flag makes the lookup take no reference, so the one FreeLibrary at the end still
      // balances the one LoadLibraryW.
      EXPECT_TRUE(GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT, entry.szModule, &by_name));
      EXPECT_EQ(by_name, python);
    }
  }
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_MORE_FILES));
  EXPECT_TRUE(seen);
  EXPECT_TRUE(CloseHandle(snapshot));
  EXPECT_EQ(CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, static_cast<DWORD>(getpid()) + 1), INVALID_HANDLE_VALUE);
  entry.dwSize = 8;
  EXPECT_FALSE(Module32FirstW(snapshot, &entry));  // closed
  EXPECT_TRUE(FreeLibrary(python));
}

TEST(ModuleTest, SystemMessagesForLayerErrors) {
  char* text = nullptr;
  // With ALLOCATE_BUFFER the call stores a pointer to its own buffer, hence the cast of the
  // pointer's address; LocalFree must release it.
  DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                           nullptr, ERROR_FILE_NOT_FOUND, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<LPSTR>(&text), 0, nullptr);
  ASSERT_GT(n, 2u);
  EXPECT_EQ(std::string(text, n), std::string(strerror(ENOENT)) + ".\r\n");
  LocalFree(text);
  char small[4];
  // A message that does not fit gives 0, unlike the module file name, which is cut to fit.
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, ERROR_FILE_NOT_FOUND, 0, small, sizeof small, nullptr),
            0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
  EXPECT_EQ(FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, 999999, 0, small, sizeof small, nullptr), 0u);
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_MR_MID_NOT_FOUND));
}

}  // namespace
}  // namespace zelvo::win32
