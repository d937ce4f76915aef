// The grammar engine's parser in a native loop: every file of a token stream
// file parsed from file_input with a builder that keeps nothing (each node a
// placeholder, nothing allocated), as the time the engine itself takes.
//
//   optpgen_bench GRAMMAR TOKENS ROUNDS
//
// TOKENS: per token int32 type, int32 length, the text; type -1 ends a file.
// Prints "tokens files rounds median min max" (seconds per round) and fails
// when a file is not accepted.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "llparser.h"
#include "pgen.h"
#include "tables.h"

namespace {

using namespace optpgen;

struct NothingBuilder {
  using Node = uint32_t;  // a placeholder; 0 would be "no node"
  using Context = int32_t;
  using Value = int32_t;
  bool Leaf(int32_t, const Value&, Context, Node* out) {
    *out = 1;
    return true;
  }
  bool Reduce(int32_t, Context, Node*, int32_t, Node* out) {
    *out = 1;
    return true;
  }
  Context Keep(Context c) { return c; }
  void DropNode(Node) {}
  void DropContext(Context) {}
};

struct Token {
  int32_t type;
  int32_t label;
};

std::string Read(const char* path) {
  FILE* f = std::fopen(path, "rb");
  if (!f) {
    std::perror(path);
    std::exit(2);
  }
  std::string text;
  char buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
  std::fclose(f);
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: optpgen_bench GRAMMAR TOKENS ROUNDS\n");
    return 2;
  }
  Grammar g;
  std::string error;
  if (!BuildGrammar(Read(argv[1]), argv[1], SharedTokenTables(), &g, &error)) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  // Tokens are classified once, outside the timed loop, as the driver's
  // caller hands the engine typed tokens.
  std::string data = Read(argv[2]);
  std::vector<std::vector<Token>> files(1);
  size_t tokens = 0;
  for (size_t pos = 0; pos + 8 <= data.size();) {
    int32_t type, len;
    std::memcpy(&type, data.data() + pos, 4);
    std::memcpy(&len, data.data() + pos + 4, 4);
    pos += 8;
    if (type < 0) {
      files.emplace_back();
      continue;
    }
    std::string_view text(data.data() + pos, static_cast<size_t>(len));
    pos += static_cast<size_t>(len);
    files.back().push_back({type, g.Classify(type, text)});
    ++tokens;
  }
  if (files.back().empty()) files.pop_back();
  int rounds = std::atoi(argv[3]);
  const int32_t file_input = g.start + 1;
  NothingBuilder b;
  LLParser<NothingBuilder> p(&g, &b, true);
  std::vector<double> times;
  for (int r = 0; r < rounds; ++r) {
    auto t0 = std::chrono::steady_clock::now();
    size_t refused = 0;
    for (const std::vector<Token>& f : files) {
      p.Start(file_input);
      Step s = Step::kMore;
      for (size_t i = 0; i < f.size() && s == Step::kMore; ++i)
        s = p.Add(f[i].label, f[i].type, 0, static_cast<int32_t>(i));
      refused += s != Step::kDone;
    }
    auto t1 = std::chrono::steady_clock::now();
    if (refused) {
      std::fprintf(stderr, "%zu files not accepted\n", refused);
      return 1;
    }
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
  }
  std::sort(times.begin(), times.end());
  std::printf("%zu %zu %d %.6f %.6f %.6f\n", tokens, files.size(), rounds, times[times.size() / 2], times.front(),
              times.back());
  return 0;
}
