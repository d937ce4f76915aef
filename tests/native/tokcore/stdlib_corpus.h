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

// With `count` above 1, only every count-th file in path order, from the
// shard-th, is read.
inline std::vector<tSourceFile> LoadStdlib(const std::string& root, size_t shard = 0, size_t count = 1) {
  namespace fs = std::filesystem;
  std::vector<std::string> paths;
  for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
    if (it->is_directory() && it->path().filename() == "site-packages") {
      it.disable_recursion_pending();
      continue;
    }
    if (it->is_regular_file() && it->path().extension() == ".py") paths.push_back(it->path().string());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<tSourceFile> files;
  for (size_t i = shard; i < paths.size(); i += count) files.push_back({paths[i], ReadFile(paths[i])});
  return files;
}

}  // namespace tokcore_test
