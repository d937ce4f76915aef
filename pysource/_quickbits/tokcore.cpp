// The tokenizer core: a straight-line scanner over UTF-8 bytes. A byte table
// sends each token's first byte to its scanner; the scanners walk forward
// only, touch nothing outside [start, end) and allocate nothing.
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

namespace ascii = zelvo::ascii;

inline unsigned char At(const char* p) { return static_cast<unsigned char>(*p); }

#if TOKCORE_SSE2
inline __m128i Load16(const char* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

// Bit i set when byte i of the 16 at p is c.
inline unsigned Bytes16(const char* p, char c) {
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(Load16(p), _mm_set1_epi8(c))));
}
#endif

// The first c in [p, end), or end. memchr is what makes long comments and
// docstrings cheap; most strings are short, and the first 16 bytes are
// looked at without a call.
inline const char* Find(const char* p, const char* end, char c) {
#if TOKCORE_SSE2
  if (end - p >= 16) {
    if (const unsigned hit = Bytes16(p, c)) return p + __builtin_ctz(hit);
    p += 16;
  }
#endif
  const void* hit = std::memchr(p, c, static_cast<size_t>(end - p));
  return hit ? static_cast<const char*>(hit) : end;
}

// Whether the byte at q follows an even run of backslashes, counted back no
// further than lo.
inline bool EvenBackslashRun(const char* lo, const char* q) {
  const char* p = q;
  while (p > lo && p[-1] == '\\') --p;
  return (q - p) % 2 == 0;
}

// ---------------------------------------------------------------------------
// Operators: one table, sorted so that the texts sharing a first byte are
// adjacent. "@=" has no id of its own in the shared numbering, so it comes
// out as the generic OP and consumers tell it by its text.

struct tOperator {
  const char* text;
  int32_t id;
};

constexpr tOperator kOperators[] = {
    {"!", kTok_EXCLAMATION},      {"!=", kTok_NOTEQUAL},
    {"%", kTok_PERCENT},          {"%=", kTok_PERCENTEQUAL},
    {"&", kTok_AMPER},            {"&=", kTok_AMPEREQUAL},
    {"(", kTok_LPAR},
    {")", kTok_RPAR},
    {"*", kTok_STAR},             {"**", kTok_DOUBLESTAR},
    {"**=", kTok_DOUBLESTAREQUAL}, {"*=", kTok_STAREQUAL},
    {"+", kTok_PLUS},             {"+=", kTok_PLUSEQUAL},
    {",", kTok_COMMA},
    {"-", kTok_MINUS},            {"-=", kTok_MINEQUAL},        {"->", kTok_RARROW},
    {".", kTok_DOT},              {"...", kTok_ELLIPSIS},
    {"/", kTok_SLASH},            {"/=", kTok_SLASHEQUAL},
    {"//", kTok_DOUBLESLASH},     {"//=", kTok_DOUBLESLASHEQUAL},
    {":", kTok_COLON},            {":=", kTok_COLONEQUAL},
    {";", kTok_SEMI},
    {"<", kTok_LESS},             {"<<", kTok_LEFTSHIFT},       {"<<=", kTok_LEFTSHIFTEQUAL},
    {"<=", kTok_LESSEQUAL},       {"<>", kTok_NOTEQUAL},
    {"=", kTok_EQUAL},            {"==", kTok_EQEQUAL},
    {">", kTok_GREATER},          {">=", kTok_GREATEREQUAL},
    {">>", kTok_RIGHTSHIFT},      {">>=", kTok_RIGHTSHIFTEQUAL},
    {"@", kTok_AT},               {"@=", kTok_OP},
    {"[", kTok_LSQB},
    {"\\", kTok_BACKSLASH},
    {"]", kTok_RSQB},
    {"^", kTok_CIRCUMFLEX},       {"^=", kTok_CIRCUMFLEXEQUAL},
    {"`", kTok_BACKQUOTE},
    {"{", kTok_LBRACE},
    {"|", kTok_VBAR},             {"|=", kTok_VBAREQUAL},
    {"}", kTok_RBRACE},
    {"~", kTok_TILDE},
};
constexpr int kOperatorCount = sizeof(kOperators) / sizeof(kOperators[0]);

// For each first byte, where its run of operators begins and how long it is.
struct tOperatorIndex {
  uint8_t first[256];
  uint8_t count[256];
  constexpr tOperatorIndex() : first{}, count{} {
    for (int i = kOperatorCount - 1; i >= 0; --i) {
      const unsigned char c = static_cast<unsigned char>(kOperators[i].text[0]);
      first[c] = static_cast<uint8_t>(i);
      ++count[c];
    }
  }
};
constexpr tOperatorIndex kOperatorIndex{};

constexpr bool OperatorRunsAreContiguous() {
  for (int i = 0; i < kOperatorCount; ++i) {
    const unsigned char c = static_cast<unsigned char>(kOperators[i].text[0]);
    if (i < kOperatorIndex.first[c] || i >= kOperatorIndex.first[c] + kOperatorIndex.count[c]) return false;
  }
  return true;
}
static_assert(OperatorRunsAreContiguous(), "operators sharing a first byte must be adjacent");

// The longest operator text at p, or null when none starts there; *after is
// set past it.
const tOperator* LookupOperator(const char* p, const char* end, const char** after) {
  const unsigned char c = At(p);
  const tOperator* best = nullptr;
  int best_len = 0;
  const tOperator* op = &kOperators[kOperatorIndex.first[c]];
  for (const tOperator* stop = op + kOperatorIndex.count[c]; op < stop; ++op) {
    int n = 1;
    while (op->text[n] && p + n < end && p[n] == op->text[n]) ++n;
    if (op->text[n] == 0 && n > best_len) {
      best = op;
      best_len = n;
    }
  }
  *after = p + best_len;
  return best;
}

// ---------------------------------------------------------------------------
// String prefixes, compared case-blind. "r" marks the raw ones, "f" and "t"
// the f-strings (template strings are scanned exactly like f-strings).

constexpr const char* kStringPrefixes[] = {"r", "b", "u", "rb", "br", "ru", "ur",
                                           "f", "t", "fr", "rf", "tr", "rt"};

constexpr bool PrefixHas(const char* prefix, char a, char b = 0) {
  for (; *prefix; ++prefix)
    if (*prefix == a || (b && *prefix == b)) return true;
  return false;
}

// ---------------------------------------------------------------------------
// Byte classes. The first byte of a token picks its scanner.

enum tLead : uint8_t {
  kLeadError = 0,  // a byte no token starts with: one-character ERRORTOKEN
  kLeadBlank,
  kLeadLetter,     // "_" or an ASCII letter that begins no string prefix
  kLeadPrefix,     // a letter that may begin a string prefix, else a NAME
  kLeadQuote,
  kLeadDigit,
  kLeadDot,        // a NUMBER when a digit follows, else an operator
  kLeadLineEnd,
  kLeadHash,
  kLeadOperator,
  kLeadNonAscii,
};

struct tByteTables {
  uint8_t lead[256];
  bool name_char[256];  // ASCII bytes that continue a NAME
  constexpr tByteTables() : lead{}, name_char{} {
    for (int i = 0; i < kOperatorCount; ++i) lead[static_cast<unsigned char>(kOperators[i].text[0])] = kLeadOperator;
    for (int c = 0; c < 256; ++c) {
      const auto b = static_cast<unsigned char>(c);
      name_char[c] = c < 0x80 && (ascii::IsAlnum(b) || c == '_');
      if (ascii::IsAlpha(b) || c == '_') lead[c] = kLeadLetter;
      if (ascii::IsDigit(b)) lead[c] = kLeadDigit;
      if (ascii::IsBlank(b)) lead[c] = kLeadBlank;
      if (c >= 0x80) lead[c] = kLeadNonAscii;
    }
    for (const char* prefix : kStringPrefixes) {
      const auto c = static_cast<unsigned char>(prefix[0]);
      lead[c] = lead[c - 'a' + 'A'] = kLeadPrefix;
    }
    lead[uint8_t{'\''}] = lead[uint8_t{'"'}] = kLeadQuote;
    lead[uint8_t{'\n'}] = lead[uint8_t{'\r'}] = kLeadLineEnd;
    lead[uint8_t{'#'}] = kLeadHash;
    lead[uint8_t{'.'}] = kLeadDot;
  }
};
constexpr tByteTables kBytes{};

inline bool IsQuote(char c) { return c == '\'' || c == '"'; }
inline bool IsLineEnd(char c) { return c == '\n' || c == '\r'; }

// ---------------------------------------------------------------------------
// Characters.

inline int Utf8CharLen(unsigned char lead) { return lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4; }

// The code point at p, or 0 for a malformed or truncated sequence (overlong
// forms are let through: only classification depends on the result).
uint32_t DecodeUtf8(const char* p, const char* end) {
  const unsigned char lead = At(p);
  if (lead < 0x80) return lead;
  if (lead < 0xC0 || lead >= 0xF8) return 0;
  const int n = Utf8CharLen(lead);
  if (end - p < n) return 0;
  uint32_t cp = lead & (0x7F >> n);
  for (int i = 1; i < n; ++i) {
    const unsigned char b = At(p + i);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  return cp;
}

struct CodePointRange {
  uint32_t lo, hi;
};
#include "name_chars.inc"

template <size_t N>
bool InRanges(const CodePointRange (&table)[N], uint32_t cp) {
  size_t lo = 0, hi = N;
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (cp < table[mid].lo)
      hi = mid;
    else if (cp > table[mid].hi)
      lo = mid + 1;
    else
      return true;
  }
  return false;
}

// Letters start a NAME, and so does every other character Python lets begin
// an identifier (letter numbers such as U+216B, U+2118 ...).
bool IsNonAsciiNameStart(uint32_t cp) {
  return cp != 0 && (_PyUnicode_IsAlpha(cp) || InRanges(kExtraNameStart, cp));
}

// Letters and numeric characters continue a NAME, and so do the combining
// marks and connectors of identifiers in Indic and other scripts (U+094D in
// "नमस्ते"), which are neither.
bool IsNonAsciiNameChar(uint32_t cp) {
  return cp != 0 && (_PyUnicode_IsAlpha(cp) || _PyUnicode_IsNumeric(cp) || InRanges(kExtraNameChar, cp));
}

// ---------------------------------------------------------------------------
// Token scanners. Each takes the token's first byte and returns the position
// just past the token, never beyond end.

// The rest of a NAME from p on, ASCII and non-ASCII characters alike.
const char* ScanNameTail(const char* p, const char* end) {
  while (p < end) {
    const unsigned char c = At(p);
    if (kBytes.name_char[c]) {
      ++p;
    } else if (c >= 0x80 && IsNonAsciiNameChar(DecodeUtf8(p, end))) {
      p += Utf8CharLen(c);
    } else {
      break;
    }
  }
  return p;
}

const char* ScanName(const char* p, const char* end) {
  // The first character was checked by the classifier.
  return ScanNameTail(p + Utf8CharLen(At(p)), end);
}

template <bool (*IsDigitOfBase)(unsigned char)>
const char* ScanDigitPart(const char* p, const char* end) {
  // Digits with single "_" separators between them; p itself when no digit is there.
  if (p >= end || !IsDigitOfBase(At(p))) return p;
  ++p;
  while (p < end) {
    if (IsDigitOfBase(At(p))) {
      ++p;
    } else if (*p == '_' && end - p > 1 && IsDigitOfBase(At(p + 1))) {
      p += 2;
    } else {
      break;
    }
  }
  return p;
}

constexpr bool IsDecDigit(unsigned char c) { return ascii::IsDigit(c); }
constexpr bool IsHexDigit(unsigned char c) { return ascii::IsHexDigit(c); }
constexpr bool IsOctDigit(unsigned char c) { return c >= '0' && c <= '7'; }
constexpr bool IsBinDigit(unsigned char c) { return c == '0' || c == '1'; }

// One of Python's numeric literal forms, longest match: 0x/0o/0b integers
// (with "_" after the base letter too), decimal integers and floats with
// fraction and exponent, the imaginary "j" and Python 2's long "L" (old
// octal 0777 reads as decimal digits).
const char* ScanNumberLiteral(const char* p, const char* end) {
  if (*p == '0' && end - p > 1) {
    const char* (*digits)(const char*, const char*) = nullptr;
    switch (ascii::ToLower(At(p + 1))) {
      case 'x': digits = ScanDigitPart<IsHexDigit>; break;
      case 'o': digits = ScanDigitPart<IsOctDigit>; break;
      case 'b': digits = ScanDigitPart<IsBinDigit>; break;
    }
    if (digits) {
      const char* q = p + 2;
      if (q < end && *q == '_') ++q;
      const char* after = digits(q, end);
      if (after == q) return p + 1;  // no digit after the base letter: only "0" is a literal
      if (after < end && ascii::ToLower(At(after)) == 'l') ++after;
      return after;
    }
  }
  const char* q = ScanDigitPart<IsDecDigit>(p, end);
  if (q < end && *q == '.') q = ScanDigitPart<IsDecDigit>(q + 1, end);
  if (q < end && ascii::ToLower(At(q)) == 'e') {
    const char* exp = q + 1;
    if (exp < end && (*exp == '+' || *exp == '-')) ++exp;
    const char* after = ScanDigitPart<IsDecDigit>(exp, end);
    if (after != exp) q = after;
  }
  if (q < end && (ascii::ToLower(At(q)) == 'j' || ascii::ToLower(At(q)) == 'l')) ++q;
  return q;
}

// Python lets a keyword follow a number directly (1if x else 2, 0x1for x in
// y) and looks only at the keyword's first letters to decide.
bool StartsKeywordAfterNumber(const char* p, const char* end) {
  auto follows = [&](const char* rest) {
    for (int i = 0; rest[i]; ++i)
      if (end - p <= i + 1 || p[i + 1] != rest[i]) return false;
    return true;
  };
  switch (*p) {
    case 'a': return follows("nd");
    case 'e': return follows("lse");
    case 'f': return follows("or");
    case 'n': return follows("ot");
    case 'o': return follows("r");
    case 'i': return end - p > 1 && (p[1] == 'f' || p[1] == 'n' || p[1] == 's');
  }
  return false;
}

// Text glued to a literal that no valid Python continues that way (1.2.3,
// 0b12, 1e, 123abc) stays in the NUMBER token, so a malformed number reads as
// one token: the bytes of any base, the suffix and base letters, "." and "_"
// between digits, and a sign right after an "e".
const char* ScanMalformedNumberTail(const char* p, const char* end) {
  while (p < end) {
    const unsigned char c = At(p);
    const unsigned char before = At(p - 1);
    bool take;
    switch (c) {
      case '.': case 'J': case 'j': case 'L': case 'l': case 'O': case 'o': case 'X': case 'x':
        take = true;
        break;
      case '+': case '-':
        take = before == 'e' || before == 'E';
        break;
      case '_':
        take = (ascii::IsHexDigit(before) || ascii::ToLower(before) == 'o' || ascii::ToLower(before) == 'x') &&
               end - p > 1 && ascii::IsHexDigit(At(p + 1));
        break;
      default:
        take = ascii::IsHexDigit(c);
    }
    if (!take) break;
    ++p;
  }
  return p;
}

const char* ScanNumber(const char* p, const char* end) {
  const char* q = ScanNumberLiteral(p, end);
  if (q >= end || StartsKeywordAfterNumber(q, end)) return q;
  const bool glued = kBytes.name_char[At(q)] || (*q == '.' && end - q > 1 && ascii::IsDigit(At(q + 1)));
  return glued ? ScanMalformedNumberTail(q, end) : q;
}

// The first line feed or carriage return in [p, end), or end.
const char* FindLineEnd(const char* p, const char* end) {
#if TOKCORE_SSE2
  // A comment is mostly short: the first 64 bytes at once, with no branch
  // on the comment's length, then 16 bytes at a time; in one pass for both.
  if (end - p >= 64) {
    auto line_ends = [p](int i) {
      return static_cast<uint64_t>(Bytes16(p + i, '\n') | Bytes16(p + i, '\r')) << i;
    };
    if (const uint64_t hit = line_ends(0) | line_ends(16) | line_ends(32) | line_ends(48))
      return p + __builtin_ctzll(hit);
    p += 64;
  }
  for (; end - p >= 16; p += 16)
    if (const unsigned hit = Bytes16(p, '\n') | Bytes16(p, '\r')) return p + __builtin_ctz(hit);
#endif
  const char* stop = Find(p, end, '\n');
  return Find(p, stop, '\r');  // a lone carriage return ends a line too
}

// From "#" up to and including the line end, or to end.
const char* ScanComment(const char* p, const char* end) {
  const char* stop = FindLineEnd(p + 1, end);
  if (stop < end) stop += (*stop == '\r' && end - stop > 1 && stop[1] == '\n') ? 2 : 1;
  return stop;
}

const char* ScanNewline(const char* p, const char* end) {
  return (*p == '\r' && end - p > 1 && p[1] == '\n') ? p + 2 : p + 1;
}

// ---------------------------------------------------------------------------
// Strings.

// The f-string flag of a frame: nonzero while its literal text is scanned;
// the raw bit tells that backslashes there escape only quotes and
// backslashes (no \N{...} names).
constexpr int32_t kFstringOpen = 1;
constexpr int32_t kFstringRaw = 2;

struct tStringOpen {
  const char* body;  // just past the opening quotes
  char quote;
  bool triple;
  bool fstring;
  bool raw;
};

// What each string prefix of one or two letters makes of its string, by its
// lower-case letters (the second one 0 for a single letter): kPrefixString
// for every known prefix.
enum : uint8_t { kPrefixString = 1, kPrefixFstring = 2, kPrefixRaw = 4 };
struct tPrefixTable {
  uint8_t flags[26][27];  // [first - 'a'][second ? second - 'a' + 1 : 0]
  constexpr tPrefixTable() : flags{} {
    for (const char* prefix : kStringPrefixes)
      flags[prefix[0] - 'a'][prefix[1] ? prefix[1] - 'a' + 1 : 0] = static_cast<uint8_t>(
          kPrefixString | (PrefixHas(prefix, 'f', 't') ? kPrefixFstring : 0) | (PrefixHas(prefix, 'r') ? kPrefixRaw : 0));
  }
};
constexpr tPrefixTable kPrefixes{};

// Accepts an optional prefix of one or two letters and the opening quotes.
bool ScanStringPrefix(const char* p, const char* end, tStringOpen* open) {
  const char* q = p;
  uint8_t flags = 0;
  if (!IsQuote(*q)) {
    const int n = (end - q > 1 && IsQuote(q[1])) ? 1 : (end - q > 2 && IsQuote(q[2])) ? 2 : 0;
    if (n == 0) return false;
    // Unsigned, the bytes below "a" wrap round: a letter is below 26.
    const unsigned a = static_cast<unsigned>(ascii::ToLower(At(q)) - 'a');
    const unsigned b = n == 2 ? static_cast<unsigned>(ascii::ToLower(At(q + 1)) - 'a') : 0;
    if (a >= 26 || b >= 26) return false;
    flags = kPrefixes.flags[a][n == 2 ? b + 1 : 0];
    if (!flags) return false;
    q += n;
  }
  open->quote = *q;
  open->triple = end - q > 2 && q[1] == *q && q[2] == *q;
  open->body = q + (open->triple ? 3 : 1);
  open->fstring = (flags & kPrefixFstring) != 0;
  open->raw = (flags & kPrefixRaw) != 0;
  return true;
}

void EnterString(tNestingFrame* frame, const tStringOpen& open) {
  frame->quote = open.quote;
  frame->triple_quoted = open.triple;
  frame->in_fstring = open.fstring ? kFstringOpen | (open.raw ? kFstringRaw : 0) : 0;
}

// The closing quotes at p, judged without looking at what precedes p.
bool AtClosingQuote(const tNestingFrame* frame, const char* p, const char* end) {
  if (*p != frame->quote) return false;
  return !frame->triple_quoted || (end - p > 2 && p[1] == frame->quote && p[2] == frame->quote);
}

// A "{" that opens a replacement field: not the first half of "{{".
bool AtFieldOpener(const char* p, const char* end) { return *p == '{' && (end - p == 1 || p[1] != '{'); }

// Where the single-quoted string whose body starts at body runs into a final
// unescaped line end, or null.
const char* FinalUnescapedLineEnd(const char* body, const char* end) {
  if (end == body || !IsLineEnd(end[-1])) return nullptr;
  const char* line_end = (end[-1] == '\n' && end - body > 1 && end[-2] == '\r') ? end - 2 : end - 1;
  return EvenBackslashRun(body, line_end) ? line_end : nullptr;
}

// Scans from just past the opening quotes to just past the closing ones. A
// backslash escapes the byte after it, so a quote closes when it follows an
// even run of backslashes. Line ends do not stop the scan.
const char* ScanStringBody(const tStringOpen& open, const char* end, int32_t* id, int32_t* complete) {
  const char quote = open.quote;
  for (const char* q = Find(open.body, end, quote); q < end; q = Find(q + 1, end, quote)) {
    if (EvenBackslashRun(open.body, q) && (!open.triple || (end - q > 2 && q[1] == quote && q[2] == quote)))
      return q + (open.triple ? 3 : 1);
  }
  if (!open.triple) {
    // An unclosed one-line string: the line end stays outside the error token.
    if (const char* line_end = FinalUnescapedLineEnd(open.body, end)) {
      *id = kTok_ERRORTOKEN;
      return line_end;
    }
  }
  *complete = 0;
  return end;
}

// Literal text of an f-string, up to its closing quotes or a field opener.
// "{{" is text; so is \N{...} outside raw f-strings, where the braces belong
// to the escape.
const char* ScanFstringLiteral(const tNestingFrame* frame, const char* p, const char* end) {
  const char quote = frame->quote;
  const bool triple = frame->triple_quoted;
  const bool raw = (frame->in_fstring & kFstringRaw) != 0;
  while (p < end) {
    const char c = *p;
    if (c == '\\') {
      if (end - p > 1 && (p[1] == '\\' || p[1] == quote)) {
        p += 2;
      } else if (!raw && end - p > 2 && p[1] == 'N' && p[2] == '{') {
        p += 3;
        while (p < end && *p != '}' && !AtClosingQuote(frame, p, end)) ++p;
        if (p < end && *p == '}') ++p;
      } else {
        ++p;  // "\{" still opens a field
      }
      continue;
    }
    if (c == quote && (!triple || (end - p > 2 && p[1] == quote && p[2] == quote))) return p;
    if (c == '{') {
      if (end - p == 1 || p[1] != '{') return p;
      p += 2;
      continue;
    }
    ++p;
  }
  return end;
}

// A format spec, up to the "}" that ends its field or a nested
// field opener; braces in between (each half of a "{{") are counted.
const char* ScanFormatSpec(const char* p, const char* end) {
  int32_t depth = 0;
  while (p < end) {
    const char c = *p;
    if (c == '}') {
      if (depth == 0) return p;
      --depth;
    } else if (c == '{') {
      if (end - p == 1 || p[1] != '{') return p;
      depth += 2;
      ++p;
    }
    ++p;
  }
  return end;
}

// ---------------------------------------------------------------------------
// Classifier.

struct tLexStart {
  int32_t id;
  const char* after;  // strings: past the opening quotes; operators: past the text
  tStringOpen open;   // strings only
};

tLexStart Classify(const char* p, const char* end) {
  tLexStart lex{kTok_ERRORTOKEN, nullptr, {}};
  if (p >= end) return lex;
  const unsigned char c = At(p);
  switch (kBytes.lead[c]) {
    case kLeadQuote:
    case kLeadPrefix:
      if (ScanStringPrefix(p, end, &lex.open)) {
        lex.id = lex.open.fstring ? kTok_FSTRING_START : kTok_STRING;
        lex.after = lex.open.body;
      } else {
        lex.id = kTok_NAME;
      }
      break;
    case kLeadLetter:
      lex.id = kTok_NAME;
      break;
    case kLeadNonAscii:
      if (IsNonAsciiNameStart(DecodeUtf8(p, end))) lex.id = kTok_NAME;
      break;
    case kLeadLineEnd:
      lex.id = kTok_NEWLINE;
      break;
    case kLeadDigit:
      lex.id = kTok_NUMBER;
      break;
    case kLeadDot:
      if (end - p > 1 && ascii::IsDigit(At(p + 1))) {
        lex.id = kTok_NUMBER;
        break;
      }
      [[fallthrough]];
    case kLeadOperator:
      if (const tOperator* op = LookupOperator(p, end, &lex.after)) lex.id = op->id;
      break;
    case kLeadHash:
      lex.id = kTok_COMMENT;
      break;
  }
  return lex;
}

// ---------------------------------------------------------------------------
// Advance step.

#if !ZELVO_TOKCORE_FAST
// Indentation comes in runs of spaces: they are taken eight at a time.
const char* SkipBlanks(const char* p, const char* end) {
  constexpr uint64_t kEightSpaces = 0x2020202020202020ull;
  uint64_t eight;
  while (end - p >= 8 && (std::memcpy(&eight, p, 8), eight == kEightSpaces)) p += 8;
  while (p < end && ascii::IsBlank(At(p))) ++p;
  return p;
}
#endif

inline int32_t OffsetOf(const tSrcBuffer* sb, const char* p) {
  return sb->start_pos + static_cast<int32_t>(p - sb->start);
}

inline void ClearFrame(tNestingFrame* frame) { std::memset(frame, 0, sizeof(*frame)); }

// Inside a replacement field and outside any bracket opened in it.
bool AtFieldTopLevel(const tTokState* ts, const tNestingFrame* frame) {
  return frame != ts->frames && frame->brace_depth == 1 && frame->bracket_depth == 0 && frame->paren_depth == 0;
}

// Bracket counting inside replacement fields: a ":" at the field's own top
// level starts its format spec, and the "}" that balances the
// field's "{" closes it.
void TrackNesting(tTokState* ts, int32_t id) {
  tNestingFrame* frame = ts->curr;
  if (frame == ts->frames) return;
  switch (id) {
    case kTok_LPAR: ++frame->paren_depth; break;
    case kTok_RPAR: --frame->paren_depth; break;
    case kTok_LSQB: ++frame->bracket_depth; break;
    case kTok_RSQB: --frame->bracket_depth; break;
    case kTok_LBRACE: ++frame->brace_depth; break;
    case kTok_RBRACE: --frame->brace_depth; break;
  }
  if (id == kTok_COLON && AtFieldTopLevel(ts, frame)) frame->in_format_spec = 1;
  if (id == kTok_RBRACE && frame->brace_depth == 0) {
    ClearFrame(frame);
    --ts->curr;
  }
}

#if ZELVO_TOKCORE_FAST
// ---------------------------------------------------------------------------
// Fast paths for the tokens most code is made of: ASCII names, blanks,
// operators, digits, line feeds, comments and strings without a prefix, taken
// without the classifier. Anything else (prefixed strings, non-ASCII
// characters, operators that may run longer, a carriage return) goes the
// general way. Both ways give the same token; the scalar build
// (ZELVO_TOKCORE_FAST off) has the general way only.

enum tFastKind : uint8_t {
  kFastOther = 0,  // the general way
  kFastName,       // "_" or an ASCII letter that begins no string prefix
  kFastPrefix,     // a NAME unless a quote follows within two bytes
  kFastDigit,
  kFastOperator,   // an operator whose text no longer operator begins with
  kFastLonger,     // an operator that longer ones begin with
  kFastDot,
  kFastLineFeed,
  kFastHash,
  kFastQuote,      // a string without a prefix
};

// The one-step path of the commonest tokens (an ASCII name, a one-byte
// operator, a line feed): the lead byte's flags, and what the two bytes after
// it must not be for the token to be that simple.
enum : uint8_t {
  kLoneToken = 1,   // the lead byte can begin a simple token
  kLoneName = 2,    // ... and that token is a NAME
  kNextOpSecond = 1, kNextDigit = 2, kNextQuote = 4, kNextNextQuote = 8,  // bits of the following bytes
};

struct tFastTables {
  uint8_t kind[256];
  int32_t op1[256];       // the one-byte operator of each byte
  bool op_second[256];    // bytes that are the second of some longer operator
  uint8_t lone[256];      // kLone* of each lead byte
  uint8_t blocked[256];   // kNext* bits that keep each lead byte's token from being simple
  uint8_t next[256];      // kNext* bits of each byte as the one after a lead byte
  int32_t lone_id[256];   // the simple token's number
  constexpr tFastTables() : kind{}, op1{}, op_second{}, lone{}, blocked{}, next{}, lone_id{} {
    for (int i = 0; i < kOperatorCount; ++i) {
      const auto c = static_cast<unsigned char>(kOperators[i].text[0]);
      if (kOperators[i].text[1] == 0) {
        op1[c] = kOperators[i].id;
        if (kind[c] == kFastOther) kind[c] = kFastOperator;
      } else {
        kind[c] = kFastLonger;
        op_second[static_cast<unsigned char>(kOperators[i].text[1])] = true;
      }
    }
    for (int c = 0; c < 256; ++c) {
      switch (kBytes.lead[c]) {
        case kLeadLetter: kind[c] = kFastName; break;
        case kLeadPrefix: kind[c] = kFastPrefix; break;
        case kLeadDigit: kind[c] = kFastDigit; break;
        case kLeadDot: kind[c] = kFastDot; break;
        case kLeadHash: kind[c] = kFastHash; break;
        case kLeadQuote: kind[c] = kFastQuote; break;
        case kLeadOperator: break;
        default: kind[c] = kFastOther; break;
      }
    }
    kind[uint8_t{'\n'}] = kFastLineFeed;
    for (int c = 0; c < 256; ++c) {
      next[c] = static_cast<uint8_t>((op_second[c] ? kNextOpSecond : 0) | (ascii::IsDigit(c) ? kNextDigit : 0) |
                                     (c == '\'' || c == '"' ? kNextQuote : 0));
      switch (kind[c]) {
        case kFastPrefix: blocked[c] = kNextQuote | kNextNextQuote; [[fallthrough]];
        case kFastName: lone[c] = kLoneToken | kLoneName; lone_id[c] = kTok_NAME; break;
        case kFastLonger: blocked[c] = kNextOpSecond; [[fallthrough]];
        case kFastOperator: lone[c] = kLoneToken; lone_id[c] = op1[c]; break;
        case kFastDot: blocked[c] = kNextOpSecond | kNextDigit; lone[c] = kLoneToken; lone_id[c] = op1[c]; break;
        case kFastLineFeed: lone[c] = kLoneToken; lone_id[c] = kTok_NEWLINE; break;
        default: break;
      }
    }
  }
};
constexpr tFastTables kFast{};

// Every operator byte of the lead table is an operator here too, and each
// has a one-byte operator to fall back on when no longer one follows.
constexpr bool FastTablesAgree() {
  for (int c = 0; c < 256; ++c) {
    const bool op = kFast.kind[c] == kFastOperator || kFast.kind[c] == kFastLonger;
    if (op != (kBytes.lead[c] == kLeadOperator)) return false;
    if (op && kFast.op1[c] == 0) return false;
  }
  return kFast.kind[uint8_t{'.'}] == kFastDot && kFast.op1[uint8_t{'.'}] == kTok_DOT;
}
static_assert(FastTablesAgree(), "the fast tables disagree with the lead table");

#if TOKCORE_SSE2
// Bit i set when byte i of the 16 at p is an ASCII name byte (letter, digit
// or "_"). Bytes from 0x80 up are negative as signed bytes and fall outside
// every range.
inline unsigned NameBytes16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i lower = _mm_or_si128(v, _mm_set1_epi8(0x20));
  const __m128i alpha = _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)),
                                      _mm_cmplt_epi8(lower, _mm_set1_epi8('z' + 1)));
  const __m128i digit = _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8('0' - 1)),
                                      _mm_cmplt_epi8(v, _mm_set1_epi8('9' + 1)));
  const __m128i under = _mm_cmpeq_epi8(v, _mm_set1_epi8('_'));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(alpha, digit), under)));
}

// Bit i set when byte i of the 16 at p is a blank.
inline unsigned BlankBytes16(const char* p) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  const __m128i space = _mm_cmpeq_epi8(v, _mm_set1_epi8(' '));
  const __m128i tab = _mm_cmpeq_epi8(v, _mm_set1_epi8('\t'));
  const __m128i ff_vt = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\f')), _mm_cmpeq_epi8(v, _mm_set1_epi8('\v')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(_mm_or_si128(space, tab), ff_vt)));
}
#endif

// The end of the run of ASCII name bytes from p.
inline const char* AsciiNameRun(const char* p, const char* end) {
#if TOKCORE_SSE2
  while (end - p >= 16) {
    const unsigned stop = ~NameBytes16(p) & 0xFFFFu;
    if (stop) return p + __builtin_ctz(stop);
    p += 16;
  }
#endif
  while (p < end && kBytes.name_char[At(p)]) ++p;
  return p;
}

[[gnu::always_inline]] inline const char* FastSkipBlanks(const char* p, const char* end) {
  // Most tokens follow one space or nothing: that case is one predictable
  // test, and only a longer run (indentation, mostly) is looked at further.
  if (p == end) return p;
  if (*p == ' ') ++p;
  if (p == end || !ascii::IsBlank(At(p))) return p;
  ++p;
#if TOKCORE_SSE2
  while (end - p >= 16) {
    const unsigned stop = ~BlankBytes16(p) & 0xFFFFu;
    if (stop) return p + __builtin_ctz(stop);
    p += 16;
  }
#endif
  while (p < end && ascii::IsBlank(At(p))) ++p;
  return p;
}

// Records a token found by a fast path as the general way would, and returns
// it as a batch records it: a batch takes it from here rather than loading
// back the four fields just stored one by one, a load that no store could
// hand its value on to. The offsets are taken before the stores, which the
// compiler cannot tell from the buffer's fields.
[[gnu::always_inline]] inline tTokenRecord RecordToken(tTokState* ts, tSrcBuffer* sb, const char* p, int32_t id,
                                                       const char* token_end, int32_t complete = 1) {
  const int32_t start_pos = OffsetOf(sb, p);
  const int32_t end_pos = OffsetOf(sb, token_end);
  ts->complete = complete;
  ts->id = id;
  ts->start_pos = start_pos;
  ts->end_pos = end_pos;
  sb->next = token_end;
  if (ts->curr != ts->frames) TrackNesting(ts, id);
  return {id, start_pos, end_pos, complete};
}

[[gnu::always_inline]] inline void FinishToken(tTokState* ts, tSrcBuffer* sb, const char* p, int32_t id,
                                               const char* token_end) {
  RecordToken(ts, sb, p, id, token_end);
}

// The fast paths' rarer tokens, out of line, so that the common step needs
// no registers saved: each is reached by a tail call.
[[gnu::noinline]] void FinishNonAsciiName(tTokState* ts, tSrcBuffer* sb, const char* p, const char* at,
                                          const char* end) {
  FinishToken(ts, sb, p, kTok_NAME, ScanNameTail(at, end));
}
[[gnu::noinline]] void FinishNumber(tTokState* ts, tSrcBuffer* sb, const char* p, const char* end) {
  FinishToken(ts, sb, p, kTok_NUMBER, ScanNumber(p, end));
}
[[gnu::noinline]] tTokenRecord FinishComment(tTokState* ts, tSrcBuffer* sb, const char* p, const char* end) {
  return RecordToken(ts, sb, p, kTok_COMMENT, ScanComment(p, end));
}
// A string that starts with its quote: what the prefix scanner would find
// there, without the classifier.
[[gnu::noinline]] tTokenRecord FinishPlainString(tTokState* ts, tSrcBuffer* sb, const char* p, const char* end) {
  tStringOpen open{};
  open.quote = *p;
  open.triple = end - p > 2 && p[1] == *p && p[2] == *p;
  open.body = p + (open.triple ? 3 : 1);
  EnterString(ts->curr, open);
  int32_t id = kTok_STRING;
  int32_t complete = 1;
  const char* token_end = ScanStringBody(open, end, &id, &complete);
  return RecordToken(ts, sb, p, id, token_end, complete);
}
#endif  // ZELVO_TOKCORE_FAST

}  // namespace

void ResetTokState(tTokState* ts) {
  std::memset(ts, 0, sizeof(*ts));
  ts->start_pos = -1;
  ts->end_pos = -1;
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

// ---------------------------------------------------------------------------
// Blocks of plain code. A window of 64 bytes is classified at once into bit
// masks (bit i for the byte at i), from which the starts and ends of its
// tokens follow: a token starts at every byte that is not blank and not a
// name byte after a name byte, and ends at the last byte of a run of name
// bytes or, for every other token the window can take, at its start. The
// tokens before the first one that is not simple are written with no test
// per token but the loop's own (with AVX-512, by masked stores sixteen at a
// time, with no loop per token). That one goes through the advance step, and
// the window's masks serve again from where it ended, unless it ended inside
// a run of name bytes or near the window's edge. F-string mode and the last
// 64 bytes of the text go through the advance step alone.

constexpr int kWindow = 64;
// A window is taken up again after a token of the advance step only when this
// much of it is left.
constexpr int kReuseRoom = 16;

// Three masks hold four classes (blank, name, complex, follow): on name
// bytes only whether they are digits is wanted besides, and the other bytes
// are blank, complex, or operators and line feeds that a longer operator may
// or may not go on after, which two bits tell apart:
//   blank = quiet & ~simple, complex = ~simple & ~quiet,
//   follow = ~quiet (digits among the name bytes).
// Complex bytes are those no simple token starts with: quotes, "#", "$", "%",
// "&", "?", controls but tab and line feed, DEL and non-ASCII ("%" and "&",
// which code seldom holds, go to the tables that way rather than cost a test
// in every window).
struct tWindowMasks {
  uint64_t name;    // ASCII letters, digits and "_"
  uint64_t simple;  // neither blank nor complex
  uint64_t quiet;   // neither complex nor follow
#if TOKCORE_AVX512
  uint64_t dot;     // "."; a digit after an operator matters only there
#endif
};

constexpr bool IsBlankByte(int c) { return c == ' ' || c == '\t'; }
constexpr bool IsComplexByte(int c) {
  return (c < 0x20 && c != '\t' && c != '\n') || c >= 0x7F || (c >= '"' && c <= '\'') || c == '?';
}
constexpr bool IsFollowByte(int c) {
  return ascii::IsDigit(static_cast<unsigned char>(c)) || (c >= '*' && c <= '/' && (c | 0x05) == '/') ||
         (c >= '<' && c <= '?');
}

#if TOKCORE_AVX512
// The classes of each ASCII byte as bits, for a whole window to be read by
// one table lookup a byte.
enum : uint8_t { kClassName = 1, kClassBlank = 2, kClassComplex = 4, kClassFollow = 8, kClassDot = 16 };
struct tByteClasses {
  uint8_t bits[128];
  constexpr tByteClasses() : bits{} {
    for (int c = 0; c < 128; ++c) {
      bits[c] = static_cast<uint8_t>((kBytes.name_char[c] ? kClassName : 0) | (IsBlankByte(c) ? kClassBlank : 0) |
                                     (IsComplexByte(c) ? kClassComplex : 0) | (IsFollowByte(c) ? kClassFollow : 0) |
                                     (c == '.' ? kClassDot : 0));
    }
  }
};
constexpr tByteClasses kByteClasses{};

static_assert(kByteClasses.bits[0x7F] == kClassComplex, "DEL stands for the bytes from 0x80 up");

// The window's classes in one piece: each byte picks its classes from the
// table, the bytes from 0x80 up taking DEL's (complex alone). The same
// classes as the SSE2 form below.
inline tWindowMasks ClassifyWindow(const char* p) {
  const __m512i v = _mm512_min_epu8(_mm512_loadu_si512(p), _mm512_set1_epi8(0x7F));
  const __m512i classes = _mm512_permutex2var_epi8(_mm512_loadu_si512(kByteClasses.bits), v,
                                                   _mm512_loadu_si512(kByteClasses.bits + 64));
  auto any = [classes](uint8_t bits) -> uint64_t {
    return _mm512_test_epi8_mask(classes, _mm512_set1_epi8(static_cast<char>(bits)));
  };
  return {any(kClassName), ~any(kClassBlank | kClassComplex), ~any(kClassComplex | kClassFollow), any(kClassDot)};
}
#else
// The classes of the 16 bytes at p, one bit per byte. SSE2 compares only
// destroy their first operand, so every test is written as x > k on a copy
// of the bytes with k from memory, and each value is used as few times as
// may be: a range lo..hi (both below 0x80) is the bytes moved up until hi
// lands on 0x7F, above 0x7E - (hi - lo); bytes above hi wrap below 0. For a
// c that has all of `bits` set, x | bits == c holds for exactly the bytes
// that differ from c in some of those bits only ("?" and DEL, "*+./").
// Form feed and vertical tab, blanks that code hardly ever holds, count as
// complex: the advance step takes them. `follow` takes in "+" and "?" too:
// it only sends tokens to the tables or the advance step, which judge them
// exactly. The lane's bits go into the window's masks at once: held in
// vector registers until the masks are put together, four lanes of classes
// overflow them.
[[gnu::always_inline]] inline void ClassifyLanes(const char* p, int shift, tWindowMasks* m) {
  const __m128i v = Load16(p);
  auto k = [](int c) { return _mm_set1_epi8(static_cast<char>(c)); };
  auto above = [k](__m128i x, int c) { return _mm_cmpgt_epi8(x, k(c)); };
  auto in_range = [k, above](__m128i x, int lo, int hi) { return above(_mm_add_epi8(x, k(0x7F - hi)), 0x7E - (hi - lo)); };
  auto eq = [k](__m128i x, int c) { return _mm_cmpeq_epi8(x, k(c)); };
  auto eq_any = [k, eq](__m128i x, int bits, int c) { return eq(_mm_or_si128(x, k(bits)), c); };
  auto bits = [shift](__m128i x) { return static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(x))) << shift; };
  const __m128i name = _mm_or_si128(_mm_or_si128(in_range(_mm_or_si128(v, k(0x20)), 'a', 'z'), in_range(v, '0', '9')),
                                    eq(v, '_'));
  // Above 0x20 (signed, which leaves out the bytes from 0x80 up) but the odd
  // ones, and line feed.
  const __m128i odd = _mm_or_si128(in_range(v, '"', '\''), eq_any(v, 0x40, 0x7F));
  const __m128i simple = _mm_or_si128(_mm_andnot_si128(odd, above(v, 0x20)), eq(v, '\n'));
  const __m128i blank = _mm_or_si128(eq(v, ' '), eq(v, '\t'));
  // Digits and "<=>?" are the bytes 0x30..0x3F but ":;", which are the two
  // that bit 2 moves to the top.
  const __m128i follow = _mm_or_si128(in_range(_mm_xor_si128(v, k(0x04)), '0', '='), eq_any(v, 0x05, '/'));
  m->name |= bits(name);
  m->simple |= bits(simple);
  m->quiet |= bits(_mm_andnot_si128(follow, _mm_or_si128(simple, blank)));
  asm("" : "+r"(m->name), "+r"(m->simple), "+r"(m->quiet));
}

inline tWindowMasks ClassifyWindow(const char* p) {
  tWindowMasks m{};
  ClassifyLanes(p, 0, &m);
  ClassifyLanes(p + 16, 16, &m);
  ClassifyLanes(p + 32, 32, &m);
  ClassifyLanes(p + 48, 48, &m);
  return m;
}
#endif

// The masks' byte classes agree with the tables of the advance step: every
// byte is exactly one of blank, name byte, complex byte, or the lead byte of
// an operator or a line feed; every second byte of the operator table
// follows, and among the name bytes exactly the digits do.
constexpr bool WindowClassesAgree() {
  for (int c = 0; c < 256; ++c) {
    const bool blank = IsBlankByte(c);
    const bool name = kBytes.name_char[c];
    const bool op = kBytes.lead[c] == kLeadOperator || c == '.' || c == '\n';
    const bool complex = IsComplexByte(c);
    if (blank + name + (op && !complex) + complex != 1) return false;
    const bool follow = IsFollowByte(c);
    if (kFast.op_second[c] && !follow) return false;
    if (name && follow != ascii::IsDigit(static_cast<unsigned char>(c))) return false;
    if (blank && follow) return false;
  }
  return true;
}
static_assert(WindowClassesAgree(), "the window's byte classes disagree with the tables");

// The token number of a simple token from its first byte.
struct tSimpleIds {
  uint8_t id[256];
  constexpr tSimpleIds() : id{} {
    for (int c = 0; c < 256; ++c) {
      if (kFast.op1[c]) id[c] = static_cast<uint8_t>(kFast.op1[c]);
      if (kBytes.name_char[c]) id[c] = ascii::IsDigit(static_cast<unsigned char>(c)) ? kTok_NUMBER : kTok_NAME;
    }
    id[uint8_t{'\n'}] = kTok_NEWLINE;
  }
};
constexpr tSimpleIds kSimple{};

inline int LowBit(uint64_t x) { return __builtin_ctzll(x); }
inline uint64_t Below(int bit) { return (uint64_t{1} << bit) - 1; }

// A window's tokens under the simple reading: starts and ends (the k-th end
// belongs to the k-th start), the bytes that keep a token from being simple,
// and the operators still to be looked up in the advance step's tables.
struct tWindow {
  uint64_t starts;
  uint64_t ends;
  uint64_t bad;
  uint64_t ask;
  uint64_t name;
};

[[gnu::always_inline]] inline tWindow ReadWindow(const tWindowMasks& m) {
  const uint64_t complex = ~(m.simple | m.quiet);  // never a name byte: those are simple
  const uint64_t op = m.simple & ~m.name;           // operators and line feeds
  const uint64_t one_byte = op | complex;           // neither blank nor name
  // Inside a run of name bytes `follow` is the digits, and after a run's end
  // (never a name byte) it is the operator bytes alone.
  const uint64_t follow = ~m.quiet;
  const uint64_t run_starts = m.name & ~(m.name << 1);
  const uint64_t run_ends = m.name & ~(m.name >> 1);  // bit 63 too when a run reaches the edge
  const uint64_t starts = one_byte | run_starts;
  // Runs that begin with a digit are numbers: adding their first bits
  // clears exactly those runs.
  const uint64_t numbers = m.name & ~(m.name + (run_starts & follow));
  // What is not simple, each marked inside its token: a complex first byte;
  // a name or number followed by a complex byte (a quote after a string
  // prefix, a non-ASCII letter, ...); a number with a letter or "_" in it, or
  // followed by a byte a longer operator goes on with ("." above all); the
  // window's last byte, whose successor is not looked at.
  const uint64_t bad = complex | (run_ends & (complex >> 1)) | (numbers & m.quiet) |
                       (numbers & run_ends & (follow >> 1)) | (uint64_t{1} << 63);
  // An operator followed by a byte that a longer operator goes on with, or
  // "." followed by a digit, is looked up in the tables when reached (not
  // one followed by a complex byte, which `follow` takes in as well).
#if TOKCORE_AVX512
  // A digit makes no longer operator of the one before it, only a number of
  // a "." before it; the masks have "." to say so.
  const uint64_t ask = (op & ((follow & m.simple & ~m.name) >> 1)) | (m.dot & ((follow & m.name) >> 1));
#else
  const uint64_t ask = op & ((follow & m.simple) >> 1);
#endif
  return {starts, run_ends | one_byte, bad, ask, m.name};
}

// The bits before the first byte at or after `from` that keeps its token
// from being simple, with the operators before it looked up. As a mask
// rather than a bit number, so that the tokens' loop need not wait for a
// bit count: in the common case nothing is looked up, and the mask is two
// operations away from the window.
[[gnu::always_inline]] inline uint64_t BeforeBad(tWindow* w, const char* p, uint64_t from) {
  uint64_t bad = w->bad & from;  // never empty: the window's last byte is bad
  uint64_t ask = w->ask & from & (bad - 1) & ~bad;
  if (ask) {
    w->ask &= ~ask;
    do {
      const int i = LowBit(ask);
      ask &= ask - 1;
      const bool longer = kFast.blocked[At(p + i)] & kFast.next[At(p + i + 1)] & (kNextOpSecond | kNextDigit);
      w->bad |= static_cast<uint64_t>(longer) << i;
    } while (ask);
    bad = w->bad & from;
  }
  return (bad - 1) & ~bad;
}

// Bit i set when byte i follows an odd run of backslashes (bit 0 having none
// before it), which escapes it. Adding a run's first bit carries just past
// its end; the run is odd exactly when that end and its start differ in
// parity.
inline uint32_t EscapedBytes(uint32_t slashes) {
  constexpr uint32_t kEven = 0x55555555u;
  const uint32_t starts = slashes & ~(slashes << 1);
  const uint32_t after_even = (slashes + (starts & kEven)) & ~slashes;
  const uint32_t after_odd = (slashes + (starts & ~kEven)) & ~slashes;
  return (after_even & ~kEven) | (after_odd & kEven);
}

// Just past the closing quote of the one-quote string whose body starts at
// body, when it closes within the 32 bytes there, else null. The closing
// quote is the first quote there that no odd run of backslashes escapes,
// which is the one the body scanner finds. A quote right at the body closes
// an empty string, unless another one follows it: then the string opens
// with three quotes, and null is returned.
[[gnu::always_inline]] inline const char* ShortStringEnd(const char* body, char quote, const char* end) {
  if (end - body < 32) return nullptr;
  const __m128i qv = _mm_set1_epi8(quote);
  const __m128i sv = _mm_set1_epi8('\\');
  const __m128i lo = Load16(body);
  const __m128i hi = Load16(body + 16);
  auto bits = [](__m128i a, __m128i b) {
    return static_cast<uint32_t>(_mm_movemask_epi8(a)) | static_cast<uint32_t>(_mm_movemask_epi8(b)) << 16;
  };
  uint32_t quotes = bits(_mm_cmpeq_epi8(lo, qv), _mm_cmpeq_epi8(hi, qv));
  if (const uint32_t slashes = bits(_mm_cmpeq_epi8(lo, sv), _mm_cmpeq_epi8(hi, sv))) quotes &= ~EscapedBytes(slashes);
  if (!quotes || (quotes & 3) == 3) return nullptr;
  return body + __builtin_ctz(quotes) + 1;
}

// A string without a prefix at q.
[[gnu::always_inline]] inline tTokenRecord PlainString(tTokState* ts, tSrcBuffer* sb, const char* q, const char* end) {
  if (const char* token_end = ShortStringEnd(q + 1, *q, end)) {
    EnterString(ts->curr, tStringOpen{q + 1, *q, false, false, false});
    return RecordToken(ts, sb, q, kTok_STRING, token_end);
  }
  return FinishPlainString(ts, sb, q, end);
}

// The token state as the last record left it. Runs of simple tokens write
// records only; the state is brought up to date where it is read: by the
// advance step, and when the batch returns. The scanners set it themselves.
inline void SetState(tTokState* ts, const tTokenRecord* out, int n) {
  if (n == 0) return;
  const tTokenRecord& last = out[n - 1];
  ts->id = last.id;
  ts->start_pos = last.start_pos;
  ts->end_pos = last.end_pos;
  ts->complete = last.complete;
}

// A name of one or two letters right before a quote: a string with its
// prefix, or an f-string's start, taken as the advance step takes it, or
// false when the letters are no prefix.
[[gnu::noinline]] bool PrefixedString(tTokState* ts, tSrcBuffer* sb, const char* p, const char* end,
                                      tTokenRecord* out) {
  tStringOpen open{};
  if (!ScanStringPrefix(p, end, &open)) return false;
  EnterString(ts->curr, open);
  if (open.fstring) {
    *out = RecordToken(ts, sb, p, kTok_FSTRING_START, open.body);
    return true;
  }
  int32_t id = kTok_STRING;
  int32_t complete = 1;
  const char* token_end = open.triple ? nullptr : ShortStringEnd(open.body, open.quote, end);
  if (!token_end) token_end = ScanStringBody(open, end, &id, &complete);
  *out = RecordToken(ts, sb, p, id, token_end, complete);
  return true;
}

#if TOKCORE_AVX512
// Writes the records of a run of count simple tokens in the window at p:
// the k-th token starts at the k-th bit of starts and ends at the k-th bit
// of ends. The bit numbers are packed into bytes by compressing 0..63, the
// first bytes of the tokens picked out of the window by those numbers and
// turned into token numbers by a permute through the table, and the
// records written eight at a time with masked stores, which leave every
// record after the run untouched.
[[gnu::always_inline]] inline void WriteRun(const char* p, int32_t at, uint64_t starts, uint64_t ends, int count,
                                            tTokenRecord* o) {
  struct tBitNumbers {
    char at[64];
    constexpr tBitNumbers() : at{} {
      for (int i = 0; i < 64; ++i) at[i] = static_cast<char>(i);
    }
  };
  static constexpr tBitNumbers kBitNumbers{};
  static_assert(sizeof(tTokenRecord) == 16, "two records to a 32-byte half, four to a store");
  const __m512i bit_numbers = _mm512_loadu_si512(kBitNumbers.at);
  __m512i first = _mm512_maskz_compress_epi8(starts, bit_numbers);
  __m512i last = _mm512_maskz_compress_epi8(ends, bit_numbers);
  // A simple token's first byte is ASCII, so two 64-byte halves of the
  // table cover it; the unused lanes read byte 0 and are never stored.
  __m512i ids = _mm512_permutex2var_epi8(_mm512_loadu_si512(kSimple.id),
                                         _mm512_permutexvar_epi8(first, _mm512_loadu_si512(p)),
                                         _mm512_loadu_si512(kSimple.id + 64));
  // Each record as two 64-bit halves, {id, start} and {end, complete}, the
  // positions added to in 32-bit lanes.
  const __m512i start_base = _mm512_set1_epi64(static_cast<int64_t>(uint64_t{static_cast<uint32_t>(at)} << 32));
  const __m512i end_base = _mm512_set1_epi64(static_cast<int64_t>((uint64_t{1} << 32) | static_cast<uint32_t>(at + 1)));
  const __m512i first_four = _mm512_setr_epi64(0, 8, 1, 9, 2, 10, 3, 11);
  const __m512i next_four = _mm512_setr_epi64(4, 12, 5, 13, 6, 14, 7, 15);
  auto write_eight = [&](__m128i first8, __m128i last8, __m128i ids8, tTokenRecord* at_out, uint32_t halves) {
    const __m512i front = _mm512_or_si512(
        _mm512_cvtepu8_epi64(ids8), _mm512_add_epi32(_mm512_slli_epi64(_mm512_cvtepu8_epi64(first8), 32), start_base));
    const __m512i back = _mm512_add_epi32(_mm512_cvtepu8_epi64(last8), end_base);
    _mm512_mask_storeu_epi64(at_out, static_cast<__mmask8>(halves), _mm512_permutex2var_epi64(front, first_four, back));
    _mm512_mask_storeu_epi64(at_out + 4, static_cast<__mmask8>(halves >> 8),
                             _mm512_permutex2var_epi64(front, next_four, back));
  };
  for (int done = 0;; done += 16) {
    const int left = count - done;
    const uint32_t halves = left >= 16 ? ~0u : (1u << (2 * left)) - 1;  // two bits a record
    const __m128i first16 = _mm512_castsi512_si128(first);
    const __m128i last16 = _mm512_castsi512_si128(last);
    const __m128i ids16 = _mm512_castsi512_si128(ids);
    write_eight(first16, last16, ids16, o + done, halves);
    write_eight(_mm_srli_si128(first16, 8), _mm_srli_si128(last16, 8), _mm_srli_si128(ids16, 8), o + done + 8,
                halves >> 16);
    if (left <= 16) return;
    first = _mm512_alignr_epi32(_mm512_setzero_si512(), first, 4);  // the next 16 bytes down
    last = _mm512_alignr_epi32(_mm512_setzero_si512(), last, 4);
    ids = _mm512_alignr_epi32(_mm512_setzero_si512(), ids, 4);
  }
}
#endif

int AdvanceTokensFast(tTokState* ts, tSrcBuffer* sb, tTokenRecord* out, int max) {
  int n = 0;
  const char* const end = sb->end;
  tTokenRecord* const out_end = out + max;
  while (n < max) {
    const char* const p = sb->next;
    const tNestingFrame* frame = ts->curr;
    if (frame == ts->frames && !(frame->in_fstring | frame->in_format_spec) && end - p >= kWindow) {
      tWindow w = ReadWindow(ClassifyWindow(p));
      const int32_t at = OffsetOf(sb, p);
      int k = 0;  // where the window is taken up
      for (;;) {
        const uint64_t from = ~Below(k);
        const uint64_t before_bad = BeforeBad(&w, p, from);
        uint64_t starts = w.starts & from;
        uint64_t ends = w.ends & from & before_bad;
        const int first_bad = LowBit(~before_bad);
        if (ends) {
          tTokenRecord* o = out + n;  // a moving pointer: no count to keep in the loop
          int e;
#if TOKCORE_AVX512
          {
            int count = __builtin_popcountll(ends);
            if (const int room = static_cast<int>(out_end - o); count > room) {
              // The batch fills up inside the run: its first room tokens.
              ends = _pdep_u64(Below(room), ends);
              count = room;
            }
            WriteRun(p, at, starts, ends, count, o);
            o += count;
            e = 63 - __builtin_clzll(ends);
            starts &= ~uint64_t{1} << e;  // the starts after the run's last token
          }
#else
          do {
            const int s = LowBit(starts);
            e = LowBit(ends);
            starts &= starts - 1;
            ends &= ends - 1;
            *o++ = {kSimple.id[At(p + s)], at + s, at + e + 1, 1};
          } while (ends && o != out_end);
#endif
          n = static_cast<int>(o - out);
          sb->next = p + e + 1;  // the token state follows where it is read
          if (first_bad == kWindow - 1 || n == max) break;  // a new window from here
        }
        // The next token is not simple, or crosses the edge. Every token
        // before the first bad byte has been written, so (short of the edge)
        // the token that holds that byte is the one starting at s0. The
        // commonest of them go to their scanners straight away, as the
        // advance step would send them: strings without a prefix, comments,
        // numbers that are more than decimal digits, operators that may run
        // longer, and strings behind a prefix. Only blanks lie between the
        // last token and s0.
        const int s0 = starts ? LowBit(starts) : kWindow;
        const char* q = p + s0;
        const char c = first_bad < kWindow - 1 && s0 <= first_bad ? *q : 0;
        if ((c == '\'' || c == '"') && s0 == first_bad) {
          out[n++] = PlainString(ts, sb, q, end);
        } else if (c == '#' && s0 == first_bad) {
          out[n++] = FinishComment(ts, sb, q, end);
        } else if (ascii::IsDigit(static_cast<unsigned char>(c)) || (c == '.' && ascii::IsDigit(At(q + 1)))) {
          // Below the window's last byte, so q + 1 is inside it.
          out[n++] = RecordToken(ts, sb, q, kTok_NUMBER, ScanNumber(q, end));
        } else if (s0 == first_bad && (kBytes.lead[At(q)] == kLeadOperator || c == '.')) {
          const char* after;
          const int32_t id = LookupOperator(q, end, &after)->id;
          out[n++] = RecordToken(ts, sb, q, id, after);
        } else if (c && first_bad - s0 < 2 && IsQuote(p[first_bad + 1]) && PrefixedString(ts, sb, q, end, &out[n])) {
          // A name of at most two letters ends at the first bad byte, and a
          // quote follows it inside the window.
          if (out[n++].id == kTok_FSTRING_START) return n;
        } else {
          SetState(ts, out, n);
          (AdvanceToken)(ts, sb);
          if (!Recorded(ts, sb, out, &n)) return n;
        }
        k = static_cast<int>(sb->next - p);
        // Taken up again where the token ended, unless that is near the
        // edge or inside a run of name bytes (1if, 0b1z), whose rest the
        // masks read as no token start.
        if (k > kWindow - kReuseRoom || n == max || ((w.name >> (k - 1)) & 3) == 3) break;
      }
      continue;
    }
    SetState(ts, out, n);
    (AdvanceToken)(ts, sb);  // by name alone: a second build of the core may sit beside this one
    if (!Recorded(ts, sb, out, &n)) return n;
  }
  SetState(ts, out, n);
  return n;
}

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
