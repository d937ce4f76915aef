// Helpers shared by the Windows layer's tests.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "internal.h"

namespace zelvo::win32::testing {

// A fresh directory, removed with everything in it at the end of the test.
struct TempDir {
  TempDir() {
    char pattern[] = "/tmp/zelvo-win32-XXXXXX";
    path = mkdtemp(pattern);
  }
  ~TempDir() { std::filesystem::remove_all(path); }
  std::u16string Wide(const std::string& leaf = "") const { return WindowsPath(leaf.empty() ? path : path + "/" + leaf); }
  std::string path;
};

inline std::u16string W(std::string_view utf8) { return WideFromUtf8(utf8); }

}  // namespace zelvo::win32::testing
