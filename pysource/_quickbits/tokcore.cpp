// Placeholder until the scanner lands: reports every text as empty.
#include "tokcore.h"

#include <cstring>

namespace pysource::quickbits {

void ResetTokState(tTokState* ts) {
  std::memset(ts, 0, sizeof(*ts));
  ts->start_pos = -1;
  ts->end_pos = -1;
  ts->curr = &ts->frames[0];
}

void AdvanceToken(tTokState*, tSrcBuffer* sb) { sb->done = 1; }

int32_t ClassifyToken(const char*, const char*) { return kTok_ERRORTOKEN; }

}  // namespace pysource::quickbits
