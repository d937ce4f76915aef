// Drives the tokenizer core over a whole text the way its callers do, and
// checks what every token stream must satisfy. Shared by the native tests and
// the fuzz target.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "tokcore.h"

namespace tokcore_test {

using namespace pysource::quickbits;

struct tTok {
  int32_t id;
  int32_t start;
  int32_t end;
  int32_t complete;
};

enum class tMode {
  kSplit,    // f-strings come out as their parts
  kUnsplit,  // an f-string is one STRING (ERRORTOKEN when the text ends first)
};

struct tStream {
  std::vector<tTok> tokens;
  // Where a too deeply nested replacement field ended the stream (the core
  // records an ERRORTOKEN from there to the end and sets done); -1 otherwise.
  int32_t overflow_at = -1;
  int32_t final_end_pos = -1;  // the state's end_pos once done
};

inline const char* TokenName(int32_t id) {
  switch (id) {
#define X(name, value) \
  case value:          \
    return #name;
#include "tokens.def"
#undef X
  }
  return "?";
}

// Consumes an f-string whose FSTRING_START is current, as the unsplit mode
// does: nested starts and ends are counted until they balance or the text
// ends. Returns false when the text ended first.
inline bool ConsumeFstring(tTokState* ts, tSrcBuffer* sb) {
  int depth = 1;
  while (depth > 0) {
    AdvanceToken(ts, sb);
    if (sb->done) return false;
    if (ts->id == kTok_FSTRING_START) ++depth;
    if (ts->id == kTok_FSTRING_END) --depth;
  }
  return true;
}

// text must stay alive and unmoved while this runs; the core sees exactly
// [data, data + size).
inline tStream TokenizeBuffer(const char* data, size_t size, tMode mode) {
  tStream out;
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, data, data + size);
  const size_t limit = size + 2;  // every token takes at least one byte
  for (;;) {
    AdvanceToken(&ts, &sb);
    if (sb.done) break;
    tTok tok{ts.id, ts.start_pos, ts.end_pos, ts.complete};
    if (mode == tMode::kUnsplit && tok.id == kTok_FSTRING_START) {
      tok.id = ConsumeFstring(&ts, &sb) ? kTok_STRING : kTok_ERRORTOKEN;
      tok.end = ts.end_pos;
      tok.complete = 1;
    }
    out.tokens.push_back(tok);
    if (out.tokens.size() > limit) break;  // no progress: reported by the checker
  }
  if (ts.id == kTok_ERRORTOKEN && ts.end_pos == static_cast<int32_t>(size) &&
      (out.tokens.empty() || ts.start_pos != out.tokens.back().start))
    out.overflow_at = ts.start_pos;
  out.final_end_pos = ts.end_pos;
  return out;
}

inline tStream Tokenize(std::string_view text, tMode mode) {
  // An exactly sized copy, so that a sanitizer sees any read past the end.
  std::vector<char> copy(text.begin(), text.end());
  return TokenizeBuffer(copy.data(), copy.size(), mode);
}

inline bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v'; }

// The first broken invariant of a stream over text, or "" when it holds:
// tokens are non-empty, ordered and within the text; only blanks lie between
// them and after the last one (or up to an overflow); only strings may be
// incomplete, and only by running to the end; the unsplit mode shows no
// f-string parts.
inline std::string CheckStream(std::string_view text, const tStream& stream, tMode mode) {
  const auto size = static_cast<int32_t>(text.size());
  if (stream.tokens.size() > text.size() + 1) return "no progress";
  auto blanks = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      if (!IsBlank(text[i])) return false;
    return true;
  };
  int32_t pos = 0;
  for (size_t i = 0; i < stream.tokens.size(); ++i) {
    const tTok& t = stream.tokens[i];
    const std::string where = "token " + std::to_string(i) + " (" + TokenName(t.id) + " " +
                              std::to_string(t.start) + ".." + std::to_string(t.end) + "): ";
    if (t.start < pos || t.end <= t.start || t.end > size) return where + "out of order or bounds";
    if (!blanks(pos, t.start)) return where + "skipped text that is not blank";
    if (!t.complete && (t.id != kTok_STRING || t.end != size)) return where + "incomplete";
    if (mode == tMode::kUnsplit &&
        (t.id == kTok_FSTRING_START || t.id == kTok_FSTRING_MIDDLE || t.id == kTok_FSTRING_END))
      return where + "f-string part in unsplit mode";
    pos = t.end;
  }
  // An overflow inside an f-string that the unsplit mode consumed is covered
  // by that token already.
  const int32_t stop = stream.overflow_at >= pos ? stream.overflow_at : size;
  if (stop < pos || !blanks(pos, stop)) return "text left over after the last token";
  return "";
}

// "NAME 'x' | EQUAL '=' | STRING ''abc' (incomplete)": readable in a failure.
inline std::string Render(std::string_view text, const std::vector<tTok>& tokens) {
  std::string out;
  for (const tTok& t : tokens) {
    if (!out.empty()) out += " | ";
    out += TokenName(t.id);
    out += " '";
    if (t.start >= 0 && t.end <= static_cast<int32_t>(text.size()) && t.start <= t.end)
      out.append(text.substr(t.start, t.end - t.start));
    out += "'";
    if (!t.complete) out += " (incomplete)";
  }
  return out;
}

}  // namespace tokcore_test
