// Fuzz target for the tokenizer core: arbitrary bytes, split and unsplit.
// The input is copied into a heap buffer of exactly its size, so that any
// read past the text is an AddressSanitizer report. Checks: the stream
// invariants of the native suite (order, bounds, only blanks skipped, every
// byte covered, progress), frames within their array, the advance step
// agreeing with the classifier at the outer level, and single steps and the
// classifier from arbitrary offsets staying inside the text.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "exactinput.h"
#include "token_stream.h"

namespace {

using namespace tokcore_test;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "tokcore invariant broken: %s\n", what.c_str());
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// Every token of the outer level, where no frame is open, is what the
// classifier says of its first byte; only an unclosed one-line string turns
// from STRING into ERRORTOKEN.
void CheckAgainstClassifier(const char* data, size_t size) {
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, data, data + size);
  for (size_t steps = 0; steps <= size + 1; ++steps) {
    const tNestingFrame* frame = ts.curr;
    const bool outer_code = frame == &ts.frames[0] && !frame->in_fstring && !frame->in_format_spec;
    AdvanceToken(&ts, &sb);
    Check(ts.curr >= &ts.frames[0] && ts.curr < &ts.frames[kMaxNestingFrames], "current frame outside the frames");
    Check(sb.next >= sb.start && sb.next <= sb.end, "next outside the text");
    if (sb.done) return;
    if (outer_code) {
      const int32_t expected = ClassifyToken(data + ts.start_pos, data + size);
      Check(ts.id == expected || (expected == kTok_STRING && ts.id == kTok_ERRORTOKEN),
            "advance step and classifier disagree");
    }
  }
  Fail("no progress");
}

// One step from an offset, as the one-shot token-end function takes it.
void CheckStepFrom(const char* data, size_t size, size_t start) {
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, data + start, data + size);
  AdvanceToken(&ts, &sb);
  const auto remaining = static_cast<int32_t>(size - start);
  Check(ts.end_pos == -1 || (ts.end_pos >= 0 && ts.end_pos <= remaining), "step ends outside the text");
  if (!sb.done && ts.id == kTok_FSTRING_START) ConsumeFstring(&ts, &sb);
  Check(ts.end_pos >= -1 && ts.end_pos <= remaining, "consumed f-string ends outside the text");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > (1u << 20)) return 0;
  const auto buffer = zelvo::fuzz::ExactCopy(bytes, size);
  const char* data = buffer.get();
  const std::string_view text(data, size);

  for (tMode mode : {tMode::kSplit, tMode::kUnsplit}) {
    const std::string broken = CheckStream(text, TokenizeBuffer(data, size, mode), mode);
    if (!broken.empty()) Fail((mode == tMode::kSplit ? "split: " : "unsplit: ") + broken);
  }
  CheckAgainstClassifier(data, size);

  const size_t stride = size / 32 + 1;
  for (size_t start = 0; start <= size; start += stride) CheckStepFrom(data, size, start);
  CheckStepFrom(data, size, size);
  for (size_t p = 0; p <= size; ++p) (void)ClassifyToken(data + p, data + size);
  return 0;
}
