// The tokenizer core: a straight-line scanner over UTF-8 bytes. A byte table
// sends each token's first byte to its scanner; the scanners walk forward
// only, touch nothing outside [start, end) and allocate nothing.
//
// One unit in four files: the scanners (tokscan.inc), the single step's fast
// paths (tokfast.inc), the batch over blocks of plain code (tokbatch.inc),
// and here the single step and the batch entry.
#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include "tokcore.h"

#include <algorithm>
#include <cstddef>
#include <cstring>

#include "common/ascii.h"

#ifndef ZELVO_TOKCORE_FAST
#define ZELVO_TOKCORE_FAST 1
#endif
#if ZELVO_TOKCORE_FAST && defined(__SSE2__)
#include <emmintrin.h>
#define TOKCORE_SSE2 1
#else
#define TOKCORE_SSE2 0
#endif
// Built with AVX-512 (byte compress and byte permutes) the batch classifies
// a window in one piece and writes its runs of tokens without a loop per
// token. The build keeps that copy of the core in a namespace of its own and
// calls it from this one on CPUs that have it.
#if TOKCORE_SSE2 && defined(__AVX512BW__) && defined(__AVX512VL__) && defined(__AVX512VBMI__) && \
    defined(__AVX512VBMI2__) && defined(__BMI__) && defined(__BMI2__) && defined(__POPCNT__)
#include <immintrin.h>
#define TOKCORE_AVX512 1
#else
#define TOKCORE_AVX512 0
#endif

// ZELVO_TOKCORE_NAMESPACE puts a second build of the core beside the first
// one in the same program (the differential fuzz target links the scalar
// path in as pysource::quickbits::scalar).
#ifdef ZELVO_TOKCORE_NAMESPACE
namespace pysource::quickbits::ZELVO_TOKCORE_NAMESPACE {
#else
namespace pysource::quickbits {
#endif
namespace {

#include "tokscan.inc"

#include "tokfast.inc"

}  // namespace

void ResetTokState(tTokState* ts) {
  std::memset(ts, 0, sizeof(*ts));
  ts->start_pos = -1;
  ts->end_pos = -1;
  ts->curr = &ts->frames[0];
}

void StartTokState(tTokState* ts) {
  ts->id = 0;
  ts->start_pos = -1;
  ts->end_pos = -1;
  ts->complete = 0;
  std::memset(&ts->frames[0], 0, sizeof(ts->frames[0]));
  ts->curr = &ts->frames[0];
}

int32_t ClassifyToken(const char* p, const char* end) { return Classify(p, end).id; }

namespace {

// The advance step for every token; the fast build sends only what its fast
// paths leave here, and keeps this out of line so that the common step stays
// small.
#if ZELVO_TOKCORE_FAST
[[gnu::noinline]]
#endif
void AdvanceGeneral(tTokState* ts, tSrcBuffer* sb) {
  const char* const end = sb->end;
  const char* p = sb->next;
  if (p >= end) {
    sb->done = 1;
    ts->end_pos = OffsetOf(sb, end);
    return;
  }

  tNestingFrame* frame = ts->curr;
  const bool code_mode = !frame->in_fstring && !frame->in_format_spec;
  if (code_mode) {
#if ZELVO_TOKCORE_FAST
    p = FastSkipBlanks(p, end);
#else
    p = SkipBlanks(p, end);
#endif
    if (p == end) {
      sb->done = 1;
      sb->next = end;
      return;
    }
  }

  int32_t id = kTok_FSTRING_MIDDLE;
  const char* token_end = nullptr;
  bool opens_field = false;
  ts->complete = 1;
  if (frame->in_fstring) {
    if (AtClosingQuote(frame, p, end)) {
      id = kTok_FSTRING_END;
      token_end = p + (frame->triple_quoted ? 3 : 1);
      frame->in_fstring = 0;
    } else if (AtFieldOpener(p, end)) {
      opens_field = true;
    } else {
      token_end = ScanFstringLiteral(frame, p, end);
    }
  } else if (frame->in_format_spec) {
    if (AtFieldOpener(p, end)) {
      opens_field = true;
    } else if (*p == '}') {
      id = kTok_RBRACE;
      token_end = p + 1;
    } else {
      token_end = ScanFormatSpec(p, end);
    }
  } else {
    const tLexStart lex = Classify(p, end);
    id = lex.id;
    switch (id) {
      case kTok_NAME: token_end = ScanName(p, end); break;
      case kTok_NUMBER: token_end = ScanNumber(p, end); break;
      case kTok_STRING:
        EnterString(frame, lex.open);
        token_end = ScanStringBody(lex.open, end, &id, &ts->complete);
        break;
      case kTok_FSTRING_START:
        EnterString(frame, lex.open);
        token_end = lex.after;
        break;
      case kTok_NEWLINE: token_end = ScanNewline(p, end); break;
      case kTok_COMMENT: token_end = ScanComment(p, end); break;
      case kTok_ERRORTOKEN:
        // One character; a truncated one at the very end is cut there.
        token_end = p + std::min<ptrdiff_t>(Utf8CharLen(At(p)), end - p);
        break;
      case kTok_COLONEQUAL:
        // Inside a replacement field a top-level ":" always starts the format
        // spec (f'{x:=10}'); a walrus there needs parentheses.
        if (AtFieldTopLevel(ts, frame)) {
          id = kTok_COLON;
          token_end = p + 1;
        } else {
          token_end = lex.after;
        }
        break;
      default: token_end = lex.after; break;
    }
  }

  if (opens_field) {
    if (frame == &ts->frames[kMaxNestingFrames - 1]) {
      // No frame is left for a further field: the rest of the text is one
      // ERRORTOKEN and the stream ends here.
      ts->id = kTok_ERRORTOKEN;
      ts->start_pos = OffsetOf(sb, p);
      ts->end_pos = OffsetOf(sb, end);
      sb->next = end;
      sb->done = 1;
      return;
    }
    ts->curr = ++frame;
    ClearFrame(frame);
    id = kTok_LBRACE;
    token_end = p + 1;
  }

  ts->id = id;
  ts->start_pos = OffsetOf(sb, p);
  TrackNesting(ts, id);
  sb->next = token_end;
  ts->end_pos = OffsetOf(sb, token_end);
}

}  // namespace

#if ZELVO_TOKCORE_FAST
namespace {

// The fast paths' step in code mode: blanks skipped, then the lead byte's
// kind picks the scanner. The common step below sends here what it does not
// finish itself.
[[gnu::noinline]] void AdvanceByKind(tTokState* ts, tSrcBuffer* sb) {
  const char* const end = sb->end;
  if (sb->next >= end) return AdvanceGeneral(ts, sb);
  const char* p = FastSkipBlanks(sb->next, end);
  if (p == end) return AdvanceGeneral(ts, sb);
  const unsigned char c = At(p);
  switch (kFast.kind[c]) {
    case kFastPrefix:
      if ((end - p > 1 && IsQuote(p[1])) || (end - p > 2 && IsQuote(p[2]))) break;
      [[fallthrough]];
    case kFastName: {
      const char* q = AsciiNameRun(p + 1, end);
      if (q < end && At(q) >= 0x80) return FinishNonAsciiName(ts, sb, p, q, end);
      return FinishToken(ts, sb, p, kTok_NAME, q);
    }
    case kFastDigit: {
      // Most numbers are a few decimal digits, and whatever follows them
      // then can neither continue them nor start a keyword.
      const char* q = p + 1;
      while (q < end && ascii::IsDigit(At(q))) ++q;
      if (q < end && !kBytes.name_char[At(q)] && *q != '.') return FinishToken(ts, sb, p, kTok_NUMBER, q);
      return FinishNumber(ts, sb, p, end);
    }
    case kFastDot:
      if (end - p > 1 && (ascii::IsDigit(At(p + 1)) || kFast.op_second[At(p + 1)])) break;
      return FinishToken(ts, sb, p, kTok_DOT, p + 1);
    case kFastLonger:
      if (end - p > 1 && kFast.op_second[At(p + 1)]) break;
      [[fallthrough]];
    case kFastOperator:
      return FinishToken(ts, sb, p, kFast.op1[c], p + 1);
    case kFastLineFeed:
      return FinishToken(ts, sb, p, kTok_NEWLINE, p + 1);
    case kFastHash:
      FinishComment(ts, sb, p, end);
      return;
    case kFastQuote:
      FinishPlainString(ts, sb, p, end);
      return;
  }
  AdvanceGeneral(ts, sb);
}

// Room the common step wants after the token's first byte: the two bytes
// that decide whether the token is simple, and 16 for the first look at a
// name's run.
constexpr ptrdiff_t kCommonRoom = 16;

}  // namespace
#endif

void AdvanceToken(tTokState* ts, tSrcBuffer* sb) {
#if ZELVO_TOKCORE_FAST
  // The common step: an ASCII name, a one-byte operator or a line feed after
  // at most one blank, in code mode, with room before the end. Each test is
  // a branch rather than arithmetic: a predicted branch costs nothing, while
  // arithmetic on the bytes would lengthen the chain from one token's start
  // to the next one's, which is what bounds the speed. Everything else goes
  // by the lead byte's kind.
  const tNestingFrame* frame = ts->curr;
  const char* p = sb->next;
  const char* const end = sb->end;
  if (frame->in_fstring | frame->in_format_spec) return AdvanceGeneral(ts, sb);
  if (end - p > kCommonRoom + 1) {
    if (*p == ' ') ++p;
    if (ascii::IsBlank(At(p))) {
      p = FastSkipBlanks(p, end);  // indentation, mostly
      if (end - p <= kCommonRoom) return AdvanceByKind(ts, sb);
    }
    const unsigned char c = At(p);
    const uint8_t lone = kFast.lone[c];
    const uint8_t after = static_cast<uint8_t>(kFast.next[At(p + 1)] | ((kFast.next[At(p + 2)] & kNextQuote) << 1));
    if ((lone & kLoneToken) && !(after & kFast.blocked[c])) {
      if (!(lone & kLoneName)) return FinishToken(ts, sb, p, kFast.lone_id[c], p + 1);
      const char* q = AsciiNameRun(p + 1, end);
      // A name that goes on past ASCII is finished by the kind's scanner.
      if (q < end && At(q) < 0x80) return FinishToken(ts, sb, p, kTok_NAME, q);
    }
  }
  return AdvanceByKind(ts, sb);
#else
  AdvanceGeneral(ts, sb);
#endif
}

namespace {

// Writes the token the advance step has just found into the batch; false
// when it found none (the text is done) or an FSTRING_START, after which a
// batch returns.
inline bool Recorded(const tTokState* ts, const tSrcBuffer* sb, tTokenRecord* out, int* n) {
  if (sb->done) return false;
  out[(*n)++] = RecordOf(*ts);
  return ts->id != kTok_FSTRING_START;
}

}  // namespace

#if ZELVO_TOKCORE_FAST && TOKCORE_SSE2
namespace {

#include "tokbatch.inc"

}  // namespace
#endif

#if ZELVO_TOKCORE_WIDE
// The copy of the core built for AVX-512.
namespace wide {
int AdvanceTokens(tTokState* ts, tSrcBuffer* sb, tTokenRecord* out, int max);
}

bool BatchUsesAvx512() {
  static const bool usable = [] {
    __builtin_cpu_init();  // the CPU may be asked before the constructors have run
    return __builtin_cpu_supports("avx512bw") && __builtin_cpu_supports("avx512vl") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") && __builtin_cpu_supports("popcnt");
  }();
  return usable;
}
#else
bool BatchUsesAvx512() { return TOKCORE_AVX512; }
#endif

int AdvanceTokens(tTokState* ts, tSrcBuffer* sb, tTokenRecord* out, int max) {
#if ZELVO_TOKCORE_WIDE
  if (BatchUsesAvx512()) return wide::AdvanceTokens(ts, sb, out, max);
#endif
#if ZELVO_TOKCORE_FAST && TOKCORE_SSE2
  return AdvanceTokensFast(ts, sb, out, max);
#else
  int n = 0;
  while (n < max) {
    (AdvanceToken)(ts, sb);  // by name alone: a second build of the core may sit beside this one
    if (!Recorded(ts, sb, out, &n)) break;
  }
  return n;
#endif
}

}  // namespace pysource::quickbits
