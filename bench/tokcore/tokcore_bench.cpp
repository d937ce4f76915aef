// The tokenizer core alone over the 3.12 standard library, read into memory
// once: every .py file tokenized on its own (as the IDE hands texts over),
// split and unsplit, and all files as one text. Google Benchmark prints the
// rate as bytes_per_second.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "stdlib_corpus.h"
#include "token_stream.h"

namespace {

using namespace tokcore_test;

const std::vector<tSourceFile>& Corpus() {
  static const std::vector<tSourceFile> files = LoadStdlib(ZELVO_PY_STDLIB);
  return files;
}

int64_t CorpusBytes() {
  int64_t total = 0;
  for (const tSourceFile& f : Corpus()) total += static_cast<int64_t>(f.text.size());
  return total;
}

// Counts tokens so that the loop cannot be optimised away.
int64_t TokenizeText(const std::string& text, bool split) {
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, text.data(), text.data() + text.size());
  int64_t tokens = 0;
  for (;;) {
    AdvanceToken(&ts, &sb);
    if (sb.done) break;
    if (!split && ts.id == kTok_FSTRING_START) ConsumeFstring(&ts, &sb);
    ++tokens;
  }
  return tokens;
}

void FileByFile(benchmark::State& state, bool split) {
  int64_t tokens = 0;
  for (auto _ : state)
    for (const tSourceFile& f : Corpus()) tokens += TokenizeText(f.text, split);
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(state.iterations() * CorpusBytes());
  state.counters["files"] = static_cast<double>(Corpus().size());
  state.counters["tokens/s"] = benchmark::Counter(static_cast<double>(tokens), benchmark::Counter::kIsRate);
}

void BM_StdlibFileByFileSplit(benchmark::State& state) { FileByFile(state, true); }
void BM_StdlibFileByFileUnsplit(benchmark::State& state) { FileByFile(state, false); }

void BM_StdlibConcatenated(benchmark::State& state) {
  std::string all;
  for (const tSourceFile& f : Corpus()) all += f.text + "\n";
  int64_t tokens = 0;
  for (auto _ : state) tokens += TokenizeText(all, true);
  benchmark::DoNotOptimize(tokens);
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(all.size()));
}

BENCHMARK(BM_StdlibFileByFileSplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdlibFileByFileUnsplit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StdlibConcatenated)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
