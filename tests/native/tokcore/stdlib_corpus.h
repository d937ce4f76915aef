// The .py files of an interpreter's standard library (site-packages left
// out), read into memory once, in path order. Shared by the tokenizer core's
// corpus tests and its benchmark.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace tokcore_test {

struct tSourceFile {
  std::string path;
  std::string text;
};

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream data;
  data << in.rdbuf();
  return data.str();
}

inline std::vector<tSourceFile> LoadStdlib(const std::string& root) {
  namespace fs = std::filesystem;
  std::vector<tSourceFile> files;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "site-packages") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".py")
      files.push_back({it->path().string(), ReadFile(it->path().string())});
  }
  std::sort(files.begin(), files.end(), [](const tSourceFile& a, const tSourceFile& b) { return a.path < b.path; });
  return files;
}

}  // namespace tokcore_test
