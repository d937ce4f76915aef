// The tokenizer core: finds one token at a time in UTF-8 text. All of its
// state lives in two plain records owned by the caller, so a tokenizer object
// embeds them and a one-shot function keeps them on its stack. The core
// allocates nothing, raises nothing and calls no interpreter code except the
// Unicode database's letter and numeric tests.
//
// Built with ZELVO_TOKCORE_FAST (the default), the advance step takes the
// common tokens of code (ASCII names, blanks, one-byte operators, line feeds,
// numbers, comments) by byte tables and, on x86-64, SSE2 over runs of 16
// bytes; everything else, and the whole step in a build with the setting
// off, goes the portable scalar way. Both give the same tokens. The batch
// entry AdvanceTokens takes blocks of plain code 64 bytes at a time, with
// SSE2 or, on CPUs with AVX-512, in a copy of the core built for them.
//
// Offsets are signed 32-bit byte offsets: start_pos of the source buffer plus
// the distance from its start. The records' layouts cross module boundaries
// (they are embedded in CStringTokenizer), so they are fixed-width throughout.
#pragma once

#include <cstdint>

namespace pysource::quickbits {

enum tTokenId : int32_t {
#define X(name, value) kTok_##name = value,
#include "tokens.def"
#undef X
};

inline constexpr int kMaxNestingFrames = 151;  // frame 0 plus 150 replacement fields

struct tNestingFrame {
  int32_t brace_depth;
  int32_t bracket_depth;
  int32_t paren_depth;
  char quote;
  int32_t triple_quoted;
  int32_t in_fstring;      // literal text of an f-string is being scanned (nonzero; raw ones carry a bit of their own)
  int32_t in_format_spec;  // this replacement field's format spec is being scanned
};

struct tTokState {
  int32_t id;
  int32_t start_pos;
  int32_t end_pos;
  int32_t complete;
  tNestingFrame frames[kMaxNestingFrames];
  tNestingFrame* curr;
};

struct tSrcBuffer {
  int32_t start_pos;
  const char* start;
  const char* end;
  const char* next;
  int32_t done;
};

// id 0, positions -1, complete 0, every frame zeroed, frame 0 current.
void ResetTokState(tTokState* ts);

// The same for a scan that only steps forward from here: the header and
// frame 0 as ResetTokState leaves them, the frames above left as they are.
// The scan clears a frame whenever it enters one and reads none above the
// current one, so it finds the same tokens; what it saves is clearing all
// the frames for a walk of a token or two. A caller that compares or copies
// whole records afterwards takes ResetTokState.
void StartTokState(tTokState* ts);

// Points the buffer at [start, end) with start_pos 0 and done 0.
inline void InitSrcBuffer(tSrcBuffer* sb, const char* start, const char* end) {
  sb->start_pos = 0;
  sb->start = start;
  sb->end = end;
  sb->next = start;
  sb->done = 0;
}

// Finds the next token: afterwards either sb->done is set or ts describes the
// new token and sb->next points just past it.
void AdvanceToken(tTokState* ts, tSrcBuffer* sb);

// One token as a batch of advance steps reports it: what the token state
// record held right after the step that found it.
struct tTokenRecord {
  int32_t id;
  int32_t start_pos;
  int32_t end_pos;
  int32_t complete;
};

// The record of the token that ts describes.
inline tTokenRecord RecordOf(const tTokState& ts) { return {ts.id, ts.start_pos, ts.end_pos, ts.complete}; }

// Up to max advance steps at once, each token written to out; returns how
// many were written. It stops early after an FSTRING_START (so that a caller
// that takes f-strings whole can consume the rest itself) and when the text
// is used up. Afterwards both records are exactly as that many AdvanceToken
// calls would leave them, plus, when sb->done is set, the one more call that
// set it. Blocks of plain code are taken 64 bytes at a time; all else goes
// through the advance step.
int AdvanceTokens(tTokState* ts, tSrcBuffer* sb, tTokenRecord* out, int max);

// How many records a caller that walks a whole text asks AdvanceTokens for
// at once. A call gives up the window it ends in, which the next call
// classifies again, so that a walk in batches of 64 spends about a tenth of
// its time more than one in batches of this size.
inline constexpr int kBatchRecords = 256;

// The tokens of a batch that a caller handing them on one at a time has not
// handed on yet. A walk's first tokens are found one step at a time, since
// many walks are short; then batches of kFirstBatch tokens and more.
struct tTokensAhead {
  static constexpr int kFirstBatch = 8;
  static constexpr int kMost = 32;
  tTokenRecord records[kMost];
  int32_t count;  // found by the last batch
  int32_t next;   // the next one to hand on
  int32_t size;   // the steps taken one at a time so far, then what the next batch asks for
  // The token and buffer records have gone past the token handed on last:
  // tokens are left, or the batch's last step found the text's end.
  int32_t ahead;
  void Reset() { count = next = size = ahead = 0; }
};

// Whether AdvanceTokens runs the copy of the batch built for AVX-512 (on
// CPUs that have it, in builds that include it) rather than the SSE2 one.
bool BatchUsesAvx512();

// The token number that the text at p starts with, judged from its first
// characters only (blanks are not skipped; p == end gives ERRORTOKEN).
int32_t ClassifyToken(const char* p, const char* end);

}  // namespace pysource::quickbits
