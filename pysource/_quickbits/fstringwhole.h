// An f-string taken whole over the tokenizer core's steps, for the walks that
// do not split f-strings (the tokenizer object, the one-shot token functions,
// the logical-line cutter).
#pragma once

#include "tokcore.h"

namespace pysource::quickbits {

// After an FSTRING_START that is not to be split: advances over the rest of
// the f-string. True when it closed, false when the text ended first.
inline bool SkipRestOfFstring(tTokState* ts, tSrcBuffer* sb) {
  int depth = 1;
  while (depth > 0) {
    AdvanceToken(ts, sb);
    if (sb->done) return false;
    if (ts->id == kTok_FSTRING_START)
      ++depth;
    else if (ts->id == kTok_FSTRING_END)
      --depth;
  }
  return true;
}

// The number a walk that does not split f-strings reports for the one whose
// FSTRING_START was just found, after skipping the rest of it: STRING, or
// ERRORTOKEN when the text ended first. ts->end_pos is then its end.
inline int32_t SkipFstringAsOneToken(tTokState* ts, tSrcBuffer* sb) {
  return SkipRestOfFstring(ts, sb) ? kTok_STRING : kTok_ERRORTOKEN;
}

}  // namespace pysource::quickbits
