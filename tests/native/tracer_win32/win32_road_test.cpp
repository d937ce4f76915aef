// The tracer's Windows road, run over the Windows layer: copies of a real
// interpreter library are loaded under Windows module names, and the scan
// must find the right one by the Windows rules.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "xpy_platform.h"

namespace {

namespace fs = std::filesystem;

std::u16string Wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

class Win32Road : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = fs::temp_directory_path() / ("zelvo-win32-road-" + std::to_string(getpid()));
    fs::create_directories(dir_);
  }
  static void TearDownTestSuite() { fs::remove_all(dir_); }

  // Loads a copy of the interpreter library under the given module name.
  static HMODULE LoadAs(const std::string& name) {
    fs::path copy = dir_ / name;
    if (!fs::exists(copy)) fs::copy_file(ZELVO_PY_LIBRARY, copy);
    HMODULE module = LoadLibraryW(reinterpret_cast<LPCWSTR>(Wide(copy.string()).c_str()));
    EXPECT_NE(module, nullptr) << name;
    return module;
  }

  static tracer::LoadedInterpreter Find() {
    tracer::LoadedInterpreter found;
    EXPECT_TRUE(tracer::find_loaded_interpreter(&found));
    return found;
  }

  static fs::path dir_;
};
fs::path Win32Road::dir_;

TEST_F(Win32Road, NoInterpreterLoadedIsNotFound) {
  tracer::LoadedInterpreter found;
  EXPECT_FALSE(tracer::find_loaded_interpreter(&found));
}

TEST_F(Win32Road, FindsTheInterpreterByItsWindowsNameAndBindsFromIt) {
  // The stable-ABI library does not count, whatever it exports.
  LoadAs("python3.dll");
  HMODULE first = LoadAs("python312.dll");
  tracer::LoadedInterpreter found = Find();
  EXPECT_EQ(found.handle, first);
  EXPECT_FALSE(found.cygwin_runtime);
  EXPECT_NE(tracer::lookup_symbol(found.handle, "PyModule_Create2"), nullptr);
  EXPECT_EQ(tracer::lookup_symbol(found.handle, "NoSuchExport"), nullptr);
}

TEST_F(Win32Road, TheLaterModuleWinsUnlessOneIsPreferred) {
  HMODULE first = LoadAs("python312.dll");
  HMODULE later = LoadAs("python311.dll");
  EXPECT_EQ(Find().handle, later);

  char value[32];
  std::snprintf(value, sizeof value, "%llx", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(first)));
  ASSERT_TRUE(SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(u"ZELVODB_XPY_PREFERRED_DLLHANDLE"),
                                      reinterpret_cast<LPCWSTR>(Wide(value).c_str())));
  EXPECT_EQ(Find().handle, first);
  // A handle of no loaded interpreter falls back to the scan.
  ASSERT_TRUE(SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(u"ZELVODB_XPY_PREFERRED_DLLHANDLE"),
                                      reinterpret_cast<LPCWSTR>(u"1234")));
  EXPECT_EQ(Find().handle, later);
  SetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(u"ZELVODB_XPY_PREFERRED_DLLHANDLE"), nullptr);
}

TEST(Win32RoadClock, TicksMove) {
  uint64_t a = tracer::tick_count_ms();
  Sleep(20);
  EXPECT_GE(tracer::tick_count_ms() - a, 15u);
}

}  // namespace
