// The tokenizer core alone over the 3.12 standard library, read into memory
// once, beside two reference passes over the same bytes in the same run:
//
//   byte pass  one 256-entry class table lookup per byte, counting class
//              changes: the simplest possible lexing pass
//   memchr     the line ends found with memchr, one call per line
//
// The core runs twice: one AdvanceToken call per token ("core"), and through
// the batch entry AdvanceTokens, kBatchRecords tokens a call at most as
// Tokenize asks for them ("batch"; its SSE2 or AVX-512 form, as the CPU
// allows).
//
// Each is timed file by file (as the IDE hands texts over) and over all files
// as one text; the core split (f-strings taken apart) and unsplit. The
// passes of one round run back to back, so the ratios are taken round by
// round; the figures are the median of the rounds with their spread (lowest
// to highest), because the machine is shared and noisy.
//
//   tokcore_bench [--rounds N]
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "stdlib_corpus.h"
#include "token_stream.h"

namespace {

using namespace tokcore_test;

// What a round measures over one text; each returns a count so that the work
// cannot be optimised away.
[[gnu::noinline]] int64_t CoreTokens(const char* data, size_t size, bool split) {
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, data, data + size);
  int64_t tokens = 0;
  for (;;) {
    AdvanceToken(&ts, &sb);
    if (sb.done) break;
    if (!split && ts.id == kTok_FSTRING_START) ConsumeFstring(&ts, &sb);
    ++tokens;
  }
  return tokens;
}

// The same tokens through the batch entry, which takes blocks of plain code
// 64 bytes at a time.
[[gnu::noinline]] int64_t BatchTokens(const char* data, size_t size, bool split) {
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, data, data + size);
  tTokenRecord batch[kBatchRecords];
  int64_t tokens = 0;
  for (;;) {
    const int n = AdvanceTokens(&ts, &sb, batch, kBatchRecords);
    tokens += n;
    if (sb.done) break;
    if (!split && batch[n - 1].id == kTok_FSTRING_START) ConsumeFstring(&ts, &sb);
  }
  return tokens;
}

struct tClassTable {
  uint8_t cls[256];
  constexpr tClassTable() : cls{} {
    for (int c = 0; c < 256; ++c) {
      uint8_t k = 6;  // operators and the rest
      if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80) k = 1;
      if (c >= '0' && c <= '9') k = 2;
      if (c == ' ' || c == '\t' || c == '\f' || c == '\v') k = 3;
      if (c == '\n' || c == '\r') k = 4;
      if (c == '\'' || c == '"' || c == '#') k = 5;
      cls[c] = k;
    }
  }
};
constexpr tClassTable kClasses{};

[[gnu::noinline]] int64_t BytePass(const char* data, size_t size) {
  const auto* p = reinterpret_cast<const unsigned char*>(data);
  int64_t changes = 0;
  uint8_t prev = 0;
  for (size_t i = 0; i < size; ++i) {
    const uint8_t k = kClasses.cls[p[i]];
    changes += k != prev;
    prev = k;
  }
  return changes;
}

[[gnu::noinline]] int64_t MemchrPass(const char* data, size_t size) {
  int64_t lines = 0;
  const char* end = data + size;
  for (const char* p = data; p < end; ++lines) {
    const void* hit = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (!hit) break;
    p = static_cast<const char*>(hit) + 1;
  }
  return lines;
}

enum tPass { kSplit, kUnsplit, kBatchSplit, kBatchUnsplit, kBytePass, kMemchr, kPassCount };
constexpr const char* kPassNames[kPassCount] = {"core split", "core unsplit", "batch split", "batch unsplit",
                                                "byte pass", "memchr"};

int64_t RunPass(tPass pass, const char* data, size_t size) {
  switch (pass) {
    case kSplit: return CoreTokens(data, size, true);
    case kUnsplit: return CoreTokens(data, size, false);
    case kBatchSplit: return BatchTokens(data, size, true);
    case kBatchUnsplit: return BatchTokens(data, size, false);
    case kBytePass: return BytePass(data, size);
    case kMemchr: return MemchrPass(data, size);
    default: return 0;
  }
}

struct tText {
  const char* data;
  size_t size;
};

// Seconds for one pass over every text, repeated until it has run for at
// least min_seconds so that short passes are timed over enough work.
double TimePass(tPass pass, const std::vector<tText>& texts, double min_seconds, int64_t* sink) {
  using clock = std::chrono::steady_clock;
  const auto t0 = clock::now();
  int reps = 0;
  double elapsed;
  do {
    for (const tText& t : texts) *sink += RunPass(pass, t.data, t.size);
    ++reps;
    elapsed = std::chrono::duration<double>(clock::now() - t0).count();
  } while (elapsed < min_seconds);
  return elapsed / reps;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Spread(const std::vector<double>& v, const char* format) {
  char buf[64];
  const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
  std::snprintf(buf, sizeof buf, format, *lo, *hi);
  return buf;
}

}  // namespace

int main(int argc, char** argv) {
  int rounds = 7;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--rounds") == 0 && i + 1 < argc) {
      rounds = std::max(1, std::atoi(argv[++i]));
    } else {
      std::fprintf(stderr, "usage: %s [--rounds N]\n", argv[0]);
      return 2;
    }
  }

  const std::vector<tSourceFile> files = LoadStdlib(ZELVO_PY_STDLIB);
  std::string all;
  std::vector<tText> by_file;
  for (const tSourceFile& f : files) all += f.text + "\n";
  size_t offset = 0;
  for (const tSourceFile& f : files) {  // the files inside the one text, so both layouts read the same memory
    by_file.push_back({all.data() + offset, f.text.size()});
    offset += f.text.size() + 1;
  }
  std::vector<tText> whole = {{all.data(), all.size()}};
  const double mb = static_cast<double>(all.size()) / 1e6;

  const char* batch_path = !ZELVO_TOKCORE_FAST ? "step loop" : BatchUsesAvx512() ? "AVX-512" : "SSE2";
  std::printf("tokcore_bench: %zu files of %s, %.1f MB; build type %s, %s core path, %s batch; median of %d rounds "
              "(spread: lowest..highest)\n",
              files.size(), ZELVO_PY_STDLIB, mb, ZELVO_BUILD_TYPE, ZELVO_TOKCORE_FAST ? "fast" : "scalar", batch_path,
              rounds);

  int64_t sink = 0;
  for (const std::vector<tText>* layout : {&by_file, &whole}) {
    std::vector<double> rate[kPassCount], vs_bytes[kPassCount], vs_memchr[kPassCount], ns_per_token[kPassCount];
    int64_t tokens[kPassCount] = {};
    for (int p = 0; p < kPassCount; ++p)
      for (const tText& t : *layout) tokens[p] += RunPass(static_cast<tPass>(p), t.data, t.size);
    for (int p = 0; p < kPassCount; ++p) TimePass(static_cast<tPass>(p), *layout, 0.05, &sink);  // warm-up
    for (int r = 0; r < rounds; ++r) {
      double secs[kPassCount];
      for (int p = 0; p < kPassCount; ++p) secs[p] = TimePass(static_cast<tPass>(p), *layout, 0.2, &sink);
      for (int p = 0; p < kPassCount; ++p) {
        rate[p].push_back(mb / secs[p]);
        vs_bytes[p].push_back(secs[kBytePass] / secs[p]);
        vs_memchr[p].push_back(secs[kMemchr] / secs[p]);
        ns_per_token[p].push_back(secs[p] * 1e9 / static_cast<double>(tokens[p]));
      }
    }
    std::printf("%s:\n", layout == &by_file ? "file by file" : "concatenated");
    for (int p = 0; p < kPassCount; ++p) {
      std::printf("  %-13s %7.0f MB/s (%s)  x%.2f byte pass (%s)  x%.3f memchr (%s)\n", kPassNames[p],
                  Median(rate[p]), Spread(rate[p], "%.0f..%.0f").c_str(), Median(vs_bytes[p]),
                  Spread(vs_bytes[p], "%.2f..%.2f").c_str(), Median(vs_memchr[p]),
                  Spread(vs_memchr[p], "%.3f..%.3f").c_str());
      if (p < kBytePass)
        std::printf("  %-13s %7.1f ns/token (%s), %lld tokens\n", "", Median(ns_per_token[p]),
                    Spread(ns_per_token[p], "%.1f..%.1f").c_str(), static_cast<long long>(tokens[p]));
    }
  }
  return sink == 42 ? 1 : 0;  // keeps the counts alive
}
