// Differential fuzz target for the tokenizer core: the build with its fast
// paths and the portable scalar build (linked in beside it as
// pysource::quickbits::scalar) step through the same input in lockstep, from
// the start and from a spread of offsets, and must agree after every step on
// the whole state: token, positions, completeness, every nesting frame, the
// current frame, the source buffer. The unsplit mode is the same steps taken
// by a different caller, so lockstep steps cover it; the classifier is
// compared at every offset. The fast build's batch entry is compared with the
// scalar steps too: the same tokens, and the same records after every call. The input sits in a heap buffer of exactly its
// size, so that a read past the text is an AddressSanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "exactinput.h"
#include "tokcore.h"
#include "namespaces.h"

namespace pysource::quickbits::scalar {
void ResetTokState(tTokState* ts);
void AdvanceToken(tTokState* ts, tSrcBuffer* sb);
int32_t ClassifyToken(const char* p, const char* end);
}  // namespace pysource::quickbits::scalar

namespace {

[[noreturn]] void Fail(const std::string& what, size_t start, size_t step, const qb::tTokState& fast,
                       const qb::tTokState& scalar) {
  std::fprintf(stderr, "fast and scalar paths disagree: %s (from offset %zu, step %zu)\n"
               "  fast:   id %d %d..%d complete %d frame %td\n  scalar: id %d %d..%d complete %d frame %td\n",
               what.c_str(), start, step, fast.id, fast.start_pos, fast.end_pos, fast.complete,
               fast.curr - fast.frames, scalar.id, scalar.start_pos, scalar.end_pos, scalar.complete,
               scalar.curr - scalar.frames);
  std::abort();
}

bool SameFrames(const qb::tTokState& a, const qb::tTokState& b) {
  for (int i = 0; i < qb::kMaxNestingFrames; ++i) {
    const qb::tNestingFrame& x = a.frames[i];
    const qb::tNestingFrame& y = b.frames[i];
    if (x.brace_depth != y.brace_depth || x.bracket_depth != y.bracket_depth || x.paren_depth != y.paren_depth ||
        x.quote != y.quote || x.triple_quoted != y.triple_quoted || x.in_fstring != y.in_fstring ||
        x.in_format_spec != y.in_format_spec)
      return false;
  }
  return true;
}

// Whether a token of the fast build (its state, or a record of its batch)
// is the scalar build's.
template <typename Token>
bool SameToken(const Token& t, const qb::tTokState& scalar) {
  return t.id == scalar.id && t.start_pos == scalar.start_pos && t.end_pos == scalar.end_pos &&
         t.complete == scalar.complete;
}

// Both builds' states reset, and their buffers over the text from offset start.
void StartBoth(const char* data, size_t size, size_t start, qb::tTokState* fast, qb::tSrcBuffer* fast_sb,
               qb::tTokState* scalar, qb::tSrcBuffer* scalar_sb) {
  qb::ResetTokState(fast);
  qb::scalar::ResetTokState(scalar);
  qb::InitSrcBuffer(fast_sb, data + start, data + size);
  qb::InitSrcBuffer(scalar_sb, data + start, data + size);
}

// Both builds from offset start to the end of the text (and one step past
// it), compared after every step.
void Lockstep(const char* data, size_t size, size_t start) {
  qb::tTokState fast, scalar;
  qb::tSrcBuffer fast_sb, scalar_sb;
  StartBoth(data, size, start, &fast, &fast_sb, &scalar, &scalar_sb);
  for (size_t step = 0; step <= size - start + 2; ++step) {
    qb::AdvanceToken(&fast, &fast_sb);
    qb::scalar::AdvanceToken(&scalar, &scalar_sb);
    if (!SameToken(fast, scalar)) Fail("token", start, step, fast, scalar);
    if (fast.curr - fast.frames != scalar.curr - scalar.frames || !SameFrames(fast, scalar))
      Fail("nesting frames", start, step, fast, scalar);
    if (fast_sb.next != scalar_sb.next || fast_sb.done != scalar_sb.done) Fail("source buffer", start, step, fast, scalar);
    if (fast_sb.done) {
      qb::AdvanceToken(&fast, &fast_sb);  // a step past the end changes only end_pos, alike in both
      qb::scalar::AdvanceToken(&scalar, &scalar_sb);
      if (fast.end_pos != scalar.end_pos || fast_sb.next != scalar_sb.next) Fail("after the end", start, step, fast, scalar);
      return;
    }
  }
  std::fprintf(stderr, "no progress from offset %zu\n", start);
  std::abort();
}

// The fast build's batch entry, at most max tokens a call, against the
// scalar build's steps from offset start.
void BatchLockstep(const char* data, size_t size, size_t start, int max) {
  qb::tTokState batch, scalar;
  qb::tSrcBuffer batch_sb, scalar_sb;
  StartBoth(data, size, start, &batch, &batch_sb, &scalar, &scalar_sb);
  qb::tTokenRecord out[64];
  size_t steps = 0;
  for (size_t call = 0; call <= size - start + 2; ++call) {
    const int n = qb::AdvanceTokens(&batch, &batch_sb, out, max);
    if (n < 0 || n > max || (n == 0 && !batch_sb.done)) Fail("batch count", start, steps, batch, scalar);
    for (int i = 0; i < n; ++i, ++steps) {
      qb::scalar::AdvanceToken(&scalar, &scalar_sb);
      if (scalar_sb.done || !SameToken(out[i], scalar)) Fail("batch token", start, steps, batch, scalar);
    }
    if (batch_sb.done) qb::scalar::AdvanceToken(&scalar, &scalar_sb);
    if (!SameToken(batch, scalar) || batch.curr - batch.frames != scalar.curr - scalar.frames ||
        !SameFrames(batch, scalar))
      Fail("records after a batch", start, steps, batch, scalar);
    if (batch_sb.next != scalar_sb.next || batch_sb.done != scalar_sb.done)
      Fail("source buffer after a batch", start, steps, batch, scalar);
    if (batch_sb.done) return;
  }
  std::fprintf(stderr, "batch: no progress from offset %zu\n", start);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  if (size > (1u << 20)) return 0;
  const auto buffer = zelvo::fuzz::ExactCopy(bytes, size);
  const char* data = buffer.get();

  const size_t stride = size / 16 + 1;
  for (size_t start = 0; start < size; start += stride) Lockstep(data, size, start);
  Lockstep(data, size, size);
  // The batch from a few offsets, so that the windows fall differently.
  for (size_t start = 0; start < size && start < 64; start += 13)
    for (int max : {1, 5, 64}) BatchLockstep(data, size, start, max);
  BatchLockstep(data, size, size, 64);
  for (size_t p = 0; p <= size; ++p) {
    if (qb::ClassifyToken(data + p, data + size) != qb::scalar::ClassifyToken(data + p, data + size)) {
      std::fprintf(stderr, "fast and scalar classifier disagree at offset %zu\n", p);
      std::abort();
    }
  }
  return 0;
}
