// The tokenizer core over real code: every .py file of the 3.12 standard
// library, checked for the stream invariants and, where the file is valid
// Python, token by token against CPython's own tokenize. Both run in shards
// (every kShards-th file), which the test runner runs side by side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "stdlib_corpus.h"
#include "token_stream.h"

namespace tokcore_test {
namespace {

constexpr int kShards = 8;

class StdlibCorpus : public testing::TestWithParam<int> {};

INSTANTIATE_TEST_SUITE_P(Shard, StdlibCorpus, testing::Range(0, kShards));

TEST_P(StdlibCorpus, EveryFileIsCoveredInBothModes) {
  const std::vector<tSourceFile> files = LoadStdlib(ZELVO_PY_STDLIB, static_cast<size_t>(GetParam()), kShards);
  ASSERT_GT(files.size(), 1500u / kShards) << ZELVO_PY_STDLIB;
  for (const tSourceFile& file : files) {
    for (tMode mode : {tMode::kSplit, tMode::kUnsplit}) {
      const tStream stream = Tokenize(file.text, mode);
      EXPECT_EQ(CheckStream(file.text, stream, mode), "") << file.path;
      EXPECT_EQ(stream.overflow_at, -1) << file.path;
    }
  }
}

// Tokens as the reference writes them: a kind and byte offsets.
struct tRefTok {
  int32_t kind;
  int32_t start;
  int32_t end;
  bool operator==(const tRefTok&) const = default;
};

int32_t RefKind(int32_t id) {
  switch (id) {
    case kTok_NAME: case kTok_NUMBER: case kTok_STRING: case kTok_NEWLINE: return id;
    case kTok_COMMENT: return 6;
    case kTok_FSTRING_START: case kTok_FSTRING_MIDDLE: case kTok_FSTRING_END: return id;
    case kTok_ERRORTOKEN: return id;
  }
  return 5;  // every operator
}

// Our stream in the reference's shape: tokenize reports nothing for a
// backslash that continues a line.
std::vector<tRefTok> AsReference(const tStream& stream) {
  std::vector<tRefTok> out;
  const auto& tokens = stream.tokens;
  for (size_t i = 0; i < tokens.size(); ++i) {
    if (tokens[i].id == kTok_BACKSLASH && i + 1 < tokens.size() && tokens[i + 1].id == kTok_NEWLINE) {
      ++i;
      continue;
    }
    out.push_back({RefKind(tokens[i].id), tokens[i].start, tokens[i].end});
  }
  return out;
}

// The reference with every outer f-string as one STRING, as the unsplit mode gives it.
std::vector<tRefTok> Unsplit(const std::vector<tRefTok>& split) {
  std::vector<tRefTok> out;
  int depth = 0;
  for (const tRefTok& t : split) {
    if (t.kind == kTok_FSTRING_START && depth++ == 0) {
      out.push_back({kTok_STRING, t.start, t.end});
    } else if (depth > 0) {
      if (t.kind == kTok_FSTRING_END) --depth;
      out.back().end = t.end;
    } else {
      out.push_back(t);
    }
  }
  return out;
}

// "" when equal, else where the two streams part, with some context.
std::string Compare(const std::string& text, const std::vector<tRefTok>& ours, const std::vector<tRefTok>& ref) {
  size_t i = 0;
  while (i < ours.size() && i < ref.size() && ours[i] == ref[i]) ++i;
  if (i == ours.size() && i == ref.size()) return "";
  auto show = [&](const std::vector<tRefTok>& toks) {
    std::string s;
    for (size_t k = i >= 3 ? i - 3 : 0; k < toks.size() && k < i + 3; ++k) {
      const tRefTok& t = toks[k];
      s += (k == i ? "  >> " : "     ") + std::to_string(t.kind) + " " + std::to_string(t.start) + ".." +
           std::to_string(t.end) + " '" + text.substr(t.start, std::min(t.end - t.start, 40)) + "'\n";
    }
    return s;
  };
  return "token " + std::to_string(i) + "\nours:\n" + show(ours) + "tokenize:\n" + show(ref);
}

bool ReadExactly(FILE* in, void* data, size_t size) { return std::fread(data, 1, size, in) == size; }

TEST_P(StdlibCorpus, MatchesCPythonTokenize) {
  const std::string command = std::string("'") + ZELVO_PYTHON + "' '" + TOKCORE_REFERENCE_SCRIPT + "' '" +
                              ZELVO_PY_STDLIB + "' " + std::to_string(GetParam()) + " " + std::to_string(kShards);
  std::unique_ptr<FILE, int (*)(FILE*)> in(popen(command.c_str(), "r"), pclose);
  ASSERT_TRUE(in) << command;

  size_t compared = 0;
  int failures = 0;
  uint32_t path_len;
  while (ReadExactly(in.get(), &path_len, sizeof(path_len))) {
    std::string path(path_len, '\0');
    uint32_t count;
    ASSERT_TRUE(ReadExactly(in.get(), path.data(), path_len) && ReadExactly(in.get(), &count, sizeof(count)));
    std::vector<tRefTok> ref(count);
    ASSERT_TRUE(ReadExactly(in.get(), ref.data(), count * sizeof(tRefTok)));

    const std::string text = ReadFile(path);
    const std::string split = Compare(text, AsReference(Tokenize(text, tMode::kSplit)), ref);
    const std::string unsplit = Compare(text, AsReference(Tokenize(text, tMode::kUnsplit)), Unsplit(ref));
    if ((!split.empty() || !unsplit.empty()) && ++failures <= 10) {
      ADD_FAILURE() << path << (split.empty() ? "" : "\nsplit mode, " + split)
                    << (unsplit.empty() ? "" : "\nunsplit mode, " + unsplit);
    }
    ++compared;
  }
  EXPECT_EQ(failures, 0);
  EXPECT_GT(compared, 1500u / kShards);
}

}  // namespace
}  // namespace tokcore_test
