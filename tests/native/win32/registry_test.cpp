// The file-backed registry.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "test_support.h"

namespace zelvo::win32 {
namespace {

using testing::TempDir;

// Tests the registry calls against a text file, registry.reg, in a directory of its own for each
// test. SetUp names that directory in an environment variable, so it must run before the first
// registry call; the directory is removed only after TearDown. Data goes both ways: WriteStore
// puts down file text that the calls must parse, and ReadStore returns the exact bytes the calls
// have written. QueryString does a whole open, query and close for tests that need just one
// string.
class RegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { setenv("ZELVO_WIN32_REGISTRY_DIR", dir.path.c_str(), 1); }
  void TearDown() override { unsetenv("ZELVO_WIN32_REGISTRY_DIR"); }
  // Binary mode keeps the line ends and byte order mark as given, and the temporary stream closes
  // before the function returns, so the next registry call sees the full text.
  void WriteStore(const std::string& text) { std::ofstream(dir.path + "/registry.reg", std::ios::binary) << text; }
  std::string ReadStore() {
    std::ifstream in(dir.path + "/registry.reg", std::ios::binary);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
  }
  TempDir dir;
};

std::u16string QueryString(HKEY root, const char16_t* key, const char16_t* name, LSTATUS* status = nullptr) {
  HKEY handle = nullptr;
  LSTATUS rc = RegOpenKeyExW(root, key, 0, KEY_QUERY_VALUE, &handle);
  std::u16string value;
  if (rc == ERROR_SUCCESS) {
    WCHAR buffer[256] = {};
    // The size is in bytes, 512 for 256 units. The buffer starts zeroed, so shorter data ends in a
    // NUL even if it was stored without one.
    DWORD size = sizeof buffer, type = 0;
    rc = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<LPBYTE>(buffer), &size);
    if (rc == ERROR_SUCCESS) value = buffer;
    RegCloseKey(handle);
  }
  if (status) *status = rc;
  return value;
}

TEST_F(RegistryTest, ReadsAnExportedFile) {
  WriteStore(
      "\xEF\xBB\xBFWindows Registry Editor Version 5.00\r\n\r\n"
      "; a comment\r\n"
      "[HKEY_CURRENT_USER\\SOFTWARE\\TOLVANE\\ZELVOMIRA\\11\\INSTALL]\r\n"
      "\"ZELVOHOME\"=\"C:\\\\Apps\\\\Z\\\\ \\\"q\\\" \xC3\xA9\"\r\n"
      "\"Count\"=dword:0000002a\r\n"
      "@=\"default\"\r\n"
      "\"Raw\"=hex(3):01,02,\\\r\n  ff\r\n"
      "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Other]\n"
      "\"ZELVOHOME\"=\"machine\"\n");
  // Keys and values are matched without regard to ASCII case.
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, u"software\\tolvane\\ZelvoMira\\11\\install", u"zelvohome"),
            u"C:\\Apps\\Z\\ \"q\" \u00e9");
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, u"SOFTWARE\\TOLVANE\\ZELVOMIRA\\11\\INSTALL", u""), u"default");
  // The same value name exists under both roots with different data, so this shows that the roots
  // are kept apart.
  EXPECT_EQ(QueryString(HKEY_LOCAL_MACHINE, u"SOFTWARE\\Other", u"ZELVOHOME"), u"machine");

  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\TOLVANE", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  HKEY sub;
  // The path is relative to the open key, so the two parts together name the same INSTALL key as
  // above.
  ASSERT_EQ(RegOpenKeyExW(key, u"ZELVOMIRA\\11\\INSTALL", 0, KEY_QUERY_VALUE, &sub), ERROR_SUCCESS);
  DWORD type = 0, count = 0, size = sizeof count;
  EXPECT_EQ(RegQueryValueExW(sub, u"Count", nullptr, &type, reinterpret_cast<LPBYTE>(&count), &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_DWORD));
  EXPECT_EQ(count, 42u);
  BYTE raw[8];
  // The size is both input and output, so it must be set to the new buffer's capacity before each
  // query. Afterwards it holds the data length, here the 3 bytes 01, 02 and ff, the last from the
  // continued line.
  size = sizeof raw;
  EXPECT_EQ(RegQueryValueExW(sub, u"Raw", nullptr, &type, raw, &size), ERROR_SUCCESS);
  EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
  EXPECT_EQ(std::vector<BYTE>(raw, raw + size), (std::vector<BYTE>{1, 2, 0xff}));
  EXPECT_EQ(RegCloseKey(sub), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_SUCCESS);
  EXPECT_EQ(RegCloseKey(key), ERROR_INVALID_HANDLE);
}

TEST_F(RegistryTest, MissingKeysValuesAndSmallBuffers) {
  WriteStore("Windows Registry Editor Version 5.00\n\n[HKEY_CURRENT_USER\\K]\n\"V\"=\"0123456789\"\n");
  LSTATUS rc;
  QueryString(HKEY_CURRENT_USER, u"Nope", u"V", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  QueryString(HKEY_CURRENT_USER, u"K", u"Nope", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);
  // K exists only under the current user, and a lookup in the machine root does not fall back to
  // it.
  QueryString(HKEY_LOCAL_MACHINE, u"K", u"V", &rc);
  EXPECT_EQ(rc, ERROR_FILE_NOT_FOUND);

  HKEY key;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"K", 0, KEY_QUERY_VALUE, &key), ERROR_SUCCESS);
  DWORD size = 0;
  EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, nullptr, &size), ERROR_SUCCESS);
  EXPECT_EQ(size, 22u);  // ten units and the NUL
  WCHAR small[4];
  size = sizeof small;
  // The buffer holds 8 bytes and the value needs 22. The call fails but still stores the needed
  // size, so a caller can allocate and ask again.
  EXPECT_EQ(RegQueryValueExW(key, u"V", nullptr, nullptr, reinterpret_cast<LPBYTE>(small), &size), ERROR_MORE_DATA);
  EXPECT_EQ(size, 22u);
  RegCloseKey(key);
}

TEST_F(RegistryTest, WritesRoundTripThroughTheFile) {
  HKEY key;
  DWORD disposition = 0;
  // There is no store file yet. One call creates the whole path, and the file then lists only the
  // last key, without its parents.
  ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\New\\Key", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                            &disposition),
            ERROR_SUCCESS);
  EXPECT_EQ(disposition, static_cast<DWORD>(REG_CREATED_NEW_KEY));
  const std::u16string home = u"D:\\Z \"x\" \u00e9";
  // The length counts bytes with the NUL: ten units and the NUL make 22.
  ASSERT_EQ(RegSetValueExW(key, u"ZELVOHOME", 0, REG_SZ, reinterpret_cast<const BYTE*>(home.c_str()),
                           static_cast<DWORD>((home.size() + 1) * 2)),
            ERROR_SUCCESS);
  const DWORD n = 7;
  ASSERT_EQ(RegSetValueExW(key, u"N", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&n), 4), ERROR_SUCCESS);
  RegCloseKey(key);
  EXPECT_EQ(ReadStore(),
            "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_CURRENT_USER\\SOFTWARE\\New\\Key]\r\n"
            "\"ZELVOHOME\"=\"D:\\\\Z \\\"x\\\" \xC3\xA9\"\r\n\"N\"=dword:00000007\r\n");
  EXPECT_EQ(QueryString(HKEY_CURRENT_USER, u"SOFTWARE\\New\\Key", u"ZELVOHOME"), home);
  ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, u"SOFTWARE\\New\\Key", 0, KEY_SET_VALUE, &key), ERROR_SUCCESS);
  // The value was stored as N, so deletion also ignores case. The second try proves that it is
  // gone.
  EXPECT_EQ(RegDeleteValueW(key, u"n"), ERROR_SUCCESS);
  EXPECT_EQ(RegDeleteValueW(key, u"n"), ERROR_FILE_NOT_FOUND);
  RegCloseKey(key);
}

}  // namespace
}  // namespace zelvo::win32
