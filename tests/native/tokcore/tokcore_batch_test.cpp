// The batch entry of the tokenizer core against its one-step loop: the same
// tokens, and after every call both records exactly as that many steps leave
// them. The texts put tokens where the batch changes ways: at the edges of
// its 64-byte windows, at the end of the text, right after a token it hands
// to the advance step, in f-strings, after carriage returns and non-ASCII
// characters, and in texts shorter than a window.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "stdlib_corpus.h"
#include "token_stream.h"

namespace tokcore_test {
namespace {

bool SameState(const tTokState& a, const tTokState& b) {
  return std::memcmp(&a, &b, offsetof(tTokState, curr)) == 0 && a.curr - a.frames == b.curr - b.frames;
}

bool SameRecord(const tTokenRecord& a, const tTokenRecord& b) {
  return a.id == b.id && a.start_pos == b.start_pos && a.end_pos == b.end_pos && a.complete == b.complete;
}

// The first difference between the batch with at most `max` tokens a call
// and the one-step loop over text, or "". A call may write its own records
// only: every slot after them, up to and past max, must keep what it held.
std::string CompareBatch(std::string_view text, int max, int32_t start_pos = 0) {
  std::vector<char> copy(text.begin(), text.end());  // exactly sized, for the sanitizer
  const char* data = copy.data();
  tTokState step_ts, batch_ts;
  tSrcBuffer step_sb, batch_sb;
  ResetTokState(&step_ts);
  ResetTokState(&batch_ts);
  InitSrcBuffer(&step_sb, data, data + copy.size());
  InitSrcBuffer(&batch_sb, data, data + copy.size());
  step_sb.start_pos = batch_sb.start_pos = start_pos;
  constexpr size_t kGuard = 24;
  const tTokenRecord untouched{-7, -7, -7, -7};
  std::vector<tTokenRecord> out(static_cast<size_t>(max) + kGuard);
  for (size_t calls = 0; calls <= copy.size() + 2; ++calls) {
    std::fill(out.begin(), out.end(), untouched);
    const int n = AdvanceTokens(&batch_ts, &batch_sb, out.data(), max);
    if (n < 0 || n > max) return "count " + std::to_string(n) + " out of range";
    for (size_t i = static_cast<size_t>(n); i < out.size(); ++i)
      if (!SameRecord(out[i], untouched)) return "slot " + std::to_string(i) + " written past the count " + std::to_string(n);
    if (n == 0 && !batch_sb.done) return "no token and not done";
    for (int i = 0; i < n; ++i) {
      AdvanceToken(&step_ts, &step_sb);
      const tTokenRecord& r = out[static_cast<size_t>(i)];
      if (step_sb.done || r.id != step_ts.id || r.start_pos != step_ts.start_pos || r.end_pos != step_ts.end_pos ||
          r.complete != step_ts.complete)
        return "token " + std::to_string(i) + " of call " + std::to_string(calls) + ": batch " + TokenName(r.id) +
               " " + std::to_string(r.start_pos) + ".." + std::to_string(r.end_pos) + ", step " +
               TokenName(step_ts.id) + " " + std::to_string(step_ts.start_pos) + ".." +
               std::to_string(step_ts.end_pos);
      if (r.id == kTok_FSTRING_START && i != n - 1) return "went on after FSTRING_START";
    }
    if (batch_sb.done) AdvanceToken(&step_ts, &step_sb);  // the step that found the end
    if (!SameState(step_ts, batch_ts) || step_sb.next != batch_sb.next || step_sb.done != batch_sb.done)
      return "records differ after call " + std::to_string(calls);
    if (batch_sb.done) return "";
  }
  return "no progress";
}

void ExpectBatchMatches(std::string_view text, const std::string& what) {
  for (int max : {1, 2, 3, 7, 64, 1000}) EXPECT_EQ(CompareBatch(text, max), "") << what << ", max " << max;
}

// Plain code long enough for several windows.
std::string PlainCode(size_t at_least) {
  std::string text;
  while (text.size() < at_least) text += "    value = self.items[index](a, b) + 10\n";
  return text;
}

// Each token after `pad` blanks ahead of plain code, and at the end of the
// text after plain code and pad - first blanks, for pad = first, first + step,
// ... below 70.
void ExpectBatchMatchesPlaced(const std::vector<std::string>& tokens, size_t first, size_t step) {
  for (const std::string& t : tokens) {
    for (size_t pad = first; pad < 70; pad += step) {
      ExpectBatchMatches(std::string(pad, ' ') + t + " (y)\n" + PlainCode(100), t + " after blanks");
      ExpectBatchMatches(PlainCode(100) + std::string(pad - first, ' ') + t, t + " at the end");
    }
  }
}

TEST(Batch, NamesAndTokensAcrossTheWindowEdge) {
  // A name, a number, a two-byte operator and a "." before a digit placed
  // at every offset around the first and second window edges.
  for (const char* token : {"identifier", "12345", "==", ".5", "x", "**=", "abc.def"}) {
    for (size_t pad = 50; pad < 140; ++pad) {
      const std::string text = std::string(pad, ' ') + token + " (y)\n" + PlainCode(100);
      ExpectBatchMatches(text, std::string(token) + " after " + std::to_string(pad) + " blanks");
    }
  }
  // A name longer than a window.
  ExpectBatchMatches(PlainCode(70) + std::string(150, 'n') + " = 1\n" + PlainCode(70), "long name");
}

// Simple tokens up to exactly `size` bytes, a blank last, so that whatever
// follows starts a token of its own there.
std::string DenseCode(std::string text, size_t size) {
  for (size_t i = 0; text.size() + 1 < size; ++i) text += "ab,c.d(e)+f\n"[i % 12];
  text.resize(size - 1, ' ');
  return text + ' ';
}

TEST(Batch, TokensAroundBytes64And128OfTheFirstWindows) {
  // A token at every offset from 56 to 139, right after a dense run of
  // simple tokens that reaches it: across bytes 64 and 128 of the first
  // windows, which begin at the text's start or, after a leading string or
  // comment, a few bytes into it. Wherever the windows end, the run must
  // hand that token on whole: names, numbers, operators that longer ones
  // begin with (whose next byte decides them), a string, a comment, a run
  // of blanks, a non-ASCII name.
  const char* tokens[] = {"identifier", "12345", "1.5", "0x1F", "1if", "**=", "->", "...", "//=", "==", ">>=",
                          ":=", ".5", "x", "a.b", "'s'", "# c\n", "rb'x'", "\t\t        ", "caf\xc3\xa9"};
  for (const char* lead : {"", "'lead' ", "# lead\n"}) {
    for (const char* token : tokens) {
      for (size_t at = 56; at < 140; ++at) {
        const std::string text = DenseCode(lead, at) + token + " (y)\n" + PlainCode(150);
        ExpectBatchMatches(text, std::string(token) + " at " + std::to_string(at) + " after \"" + lead + "\"");
      }
    }
  }
}

TEST(Batch, WindowsEndingNearTheEndOfTheText) {
  // Texts of 118 to 139 bytes, so that the windows after the first one end
  // within a few bytes of the text's end, ending in a token that a window's
  // edge cuts or leaves whole.
  for (const char* lead : {"", "'lead' "}) {
    for (const char* last : {"name", "42", "**=", "...", "x.", "'s'", "# c", "\n", "  ", "\xc3\xa9"}) {
      for (size_t size = 118; size < 140; ++size) {
        const std::string text = DenseCode(lead, size - std::strlen(last)) + last;
        ExpectBatchMatches(text,
                           std::string(last) + " ending " + std::to_string(size) + " bytes after \"" + lead + "\"");
      }
    }
  }
}

TEST(Batch, EveryRoomAcrossRunsOfManyWindows) {
  // Runs of simple tokens 300 bytes long, up to one token a byte, so that
  // windows are full and their runs are cut at their edges, cut as well by
  // every room a call leaves.
  for (const char* unit : {"a,", "(", "ab ", "x.y+"}) {
    std::string run;
    while (run.size() < 300) run += unit;
    for (const char* lead : {"", "'lead'", "# lead\n"}) {
      const std::string text = lead + run + "\n" + PlainCode(150);
      for (int max = 1; max <= 140; ++max)
        EXPECT_EQ(CompareBatch(text, max), "") << unit << " after \"" << lead << "\", max " << max;
    }
  }
}

TEST(Batch, DenseRunsOfTokens) {
  // Windows holding up to 64 tokens, in runs of every length that a window
  // can hold, so that every count of records written at once comes up, cut
  // by every room the call leaves; and far from offset 0, where the records'
  // positions have all 32 bits in use.
  for (const char* unit : {",", "a,", "(x", "x.y+", "a b ", "9;", "ab\n"}) {
    for (int count = 1; count <= 70; ++count) {
      std::string run;
      for (int i = 0; i < count; ++i) run += unit;
      for (size_t pad : {0, 5, 60}) {
        const std::string text = std::string(pad, ' ') + run + "\n" + PlainCode(130);
        const std::string what = std::to_string(count) + " of " + unit + " after " + std::to_string(pad);
        ExpectBatchMatches(text, what);
        for (int32_t start_pos : {1 << 30, -(1 << 30)})
          EXPECT_EQ(CompareBatch(text, 64, start_pos), "") << what << ", start " << start_pos;
      }
    }
  }
}

TEST(Batch, TokensEndingAtTheEndOfTheText) {
  const std::string code = PlainCode(200);
  for (const char* last : {"name", "42", ")", "\n", "'str'", "'open", "# comment", "f'{x}'", "x.", "1.", "==",
                           "\r\n", "\r", "caf\xc3\xa9"}) {
    for (size_t cut = 120; cut < 200; cut += 7) ExpectBatchMatches(code.substr(0, cut) + last, last);
  }
}

TEST(Batch, TokensAfterTheOnesItHandsOn) {
  // Each of these goes through the advance step; what follows must be
  // taken up again at the right place.
  for (const char* slow : {"'s'", "\"\"\"doc\nstring\"\"\"", "rb'x'", "# c\n", "1.5", "0x1F", "1e5", "1if",
                           "0b1z", "a == b", "x->y", "y:=2", "...", "\\\n", "\r\n", "$", "?", "\x01", "u'\\''",
                           "x'", "ab'c'", "r 'x'"}) {
    std::string glued, apart;
    for (int i = 0; i < 12; ++i) {
      glued += std::string("name") + std::to_string(i) + slow + "name(x)" + slow + ",\n";
      apart += std::string("name") + std::to_string(i) + " " + slow + " name(x)[" + slow + "],\n";
    }
    ExpectBatchMatches(glued, slow);
    ExpectBatchMatches(apart, slow);
  }
}

TEST(Batch, RareBlanksAndBytesAfterNumbersAndOperators) {
  // Form feed and vertical tab, blanks the windows leave to the advance
  // step; "+" and "?", which the windows take for possible second bytes of
  // operators, after a number, a name and an operator. Each at every offset
  // around the first window edge.
  for (const char* t : {"x\fy", "\f\n", "a\v= 1", "(\f)", "1+2", "x+=1", "(+1)", "=+", "1?", "a?", "(?", "+\f1"}) {
    for (size_t pad = 52; pad < 70; ++pad) {
      const std::string text = std::string(pad, ' ') + t + " (y)\n" + PlainCode(100);
      ExpectBatchMatches(text, std::string(t) + " after " + std::to_string(pad) + " blanks");
    }
  }
}

TEST(Batch, EveryByteValueBesideNamesAndOperators) {
  // Each byte value after a name, before one, and after an operator, at
  // offsets around the first window edge: the windows' classes of every byte
  // agree with the advance step's.
  for (int c = 0; c < 256; ++c) {
    const char b = static_cast<char>(c);
    const std::string t = std::string("a") + b + "b=" + b + "(1" + b + ")\n";
    for (size_t pad = 58; pad < 66; ++pad) {
      const std::string text = std::string(pad, ' ') + t + PlainCode(100);
      ExpectBatchMatches(text, "byte " + std::to_string(c) + " after " + std::to_string(pad) + " blanks");
    }
  }
}

TEST(Batch, OperatorsTheWindowsLeaveToTheTables) {
  // "%" and "&", which the windows count as complex, glued to names,
  // numbers and their own "=" forms; operators followed by a quote or
  // another complex byte, which are never looked up as longer operators.
  // Each at every offset around the first window edge and at the end of the
  // text.
  for (const char* t : {"a%b", "a%=b", "x&y", "x&=1", "1%2", "'%s'%x", "(%)", "&&", "%%=", "(\"x\")", "['a']",
                        "=''", ".'", "*\x80", "1\x7f", "+#c\n", "(?)", "[$]"}) {
    for (size_t pad = 52; pad < 70; ++pad) {
      const std::string text = std::string(pad, ' ') + t + " (y)\n" + PlainCode(100);
      ExpectBatchMatches(text, std::string(t) + " after " + std::to_string(pad) + " blanks");
    }
    for (size_t cut = 120; cut < 140; cut += 3) ExpectBatchMatches(PlainCode(200).substr(0, cut) + t, t);
  }
}

TEST(Batch, ShortStringsNumbersAndOperatorsTakenInTheWindow) {
  // Strings whose closing quote lies just inside or just past the 16 bytes
  // after the opening one, with backslashes before and after it, the other
  // quote and a line end inside; numbers and operators that the window
  // sends straight to their scanners. Each near the window edges and near
  // the end of the text.
  std::vector<std::string> tokens;
  for (size_t len = 12; len < 19; ++len) {
    tokens.push_back("'" + std::string(len, 's') + "'");
    tokens.push_back("\"" + std::string(len - 2, 's') + "\\\"\"");
    tokens.push_back("'" + std::string(len - 2, 's') + "\\\\'");
    tokens.push_back("'" + std::string(len, 's') + "'\\");
  }
  for (const char* t : {"'a\"b'", "\"a'b\"", "'a\nb'", "''", "'''x'''", "'", "1.5", ".5e3", "0x_ff", "1if", "9.x",
                        "**=", "//", "->", "...", "..", "@=", "<>", "!=", "x.y"})
    tokens.push_back(t);
  ExpectBatchMatchesPlaced(tokens, 40, 3);
}

TEST(Batch, EscapedAndPrefixedStringsTakenInTheWindow) {
  // Strings whose closing quote lies around the 32 bytes after the opening
  // one, with runs of backslashes before a quote (an odd run escapes it, so
  // the string goes on to the next quote), empty strings, three quotes, the
  // other quote inside; and strings behind prefixes that are and are not
  // string prefixes, f-strings among them. Each near the window edges and
  // near the end of the text.
  std::vector<std::string> tokens;
  for (size_t len : {0, 1, 15, 16, 28, 29, 30, 31, 32, 33}) {
    const std::string body(len, 's');
    for (size_t run = 1; run <= 4; ++run) {
      const std::string slashes(run, '\\');
      tokens.push_back("'" + body + slashes + "'x'");
      tokens.push_back("\"" + slashes + body + "\"\"");
      tokens.push_back("'" + slashes.substr(1) + "'" + body + "'");
    }
    tokens.push_back("'" + body + "'");
    tokens.push_back("\"" + body + "'\"");
    tokens.push_back("''" + body + "'");
    tokens.push_back("'''" + body + "'''");
    for (const char* prefix : {"r", "b", "u", "rb", "BR", "Rb", "ur", "f", "rf", "t", "ab", "x", "bu", "_r", "r_", "r`", "z"}) {
      tokens.push_back(prefix + ("'" + body + "\\''"));
      tokens.push_back(prefix + ("'''" + body + "'''"));
    }
  }
  ExpectBatchMatchesPlaced(tokens, 20, 7);
}

TEST(Batch, StringsAndCommentsAmongTheSimpleTokens) {
  // Strings and comments among simple tokens, with their first and last
  // bytes at every offset around the window edges, where a run of simple
  // tokens ends and a scanner takes over: escaped and unescaped quotes (a
  // backslash run right before the edge among them), empty strings and
  // three quotes, a "#" inside a string and quotes inside a comment,
  // comments ended by "\r\n" or a lone "\r", strings right after a name, a
  // number or a prefix, and several strings and comments in one window.
  std::vector<std::string> tokens;
  for (size_t run = 0; run <= 5; ++run) {
    const std::string slashes(run, '\\');
    tokens.push_back("'" + slashes + "'x'");
    tokens.push_back("\"ab" + slashes + "\"");
    tokens.push_back("'" + slashes + "\"'+'x'");
    tokens.push_back(slashes + "'a'" + slashes);
  }
  for (const char* t : {"''", "'' ", "''x", "'''x'''", "\"\"\"doc\"\"\"", "'' ''", "''''", "\"\"", "'a#b'",
                        "\"#\"#\"\n", "# it's \"q\" '\n", "# c\r\n", "# c\rx", "# c\r", "#\n", "#\n\n", "# c\n\r",
                        "'a\nb'", "'a\rb'", "'caf\xc3\xa9'", "# caf\xc3\xa9\n", "rb'x'", "x'y'", "f'x'", "ab'c'",
                        "1'x'", "x#c\n", "x.'y'", "('a','b')", "'a' 'b' # c\n'd'+\"e\" # f\n'g'",
                        "#1\n#2\n#3\n'4''5'\"6\"#7\n", "'\\\n'", "'\\\r\n'"})
    tokens.push_back(t);
  for (const std::string& t : tokens) {
    for (size_t pad = 40; pad < 70; ++pad) {
      ExpectBatchMatches(std::string(pad, ' ') + t + " (y)\n" + PlainCode(100), t + " after blanks");
      ExpectBatchMatches(std::string(pad, ' ') + t + "\n" + t + PlainCode(100), t + " twice");
    }
    for (size_t cut = 120; cut < 140; cut += 3) ExpectBatchMatches(PlainCode(200).substr(0, cut) + t, t + " at the end");
  }
}

TEST(Batch, FrameAfterAStringAmongTheSimpleTokens) {
  // A string in the batch sets the frame's quote and clears its
  // triple-quote flag as the advance step does, also when the batch ends
  // right after it or a triple-quoted string came first.
  const std::string text = "\"\"\"doc\"\"\"\nx = \"a\" + 'b' # c\ny = 1\n" + PlainCode(100);
  for (int max = 1; max <= 16; ++max) EXPECT_EQ(CompareBatch(text, max), "") << "max " << max;
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, text.data(), text.data() + text.size());
  tTokenRecord out[8];
  ASSERT_EQ(AdvanceTokens(&ts, &sb, out, 2), 2);  // the docstring and its line end
  EXPECT_EQ(ts.frames[0].quote, '"');
  EXPECT_EQ(ts.frames[0].triple_quoted, 1);
  ASSERT_EQ(AdvanceTokens(&ts, &sb, out, 3), 3);  // x = "a"
  EXPECT_EQ(out[2].id, kTok_STRING);
  EXPECT_EQ(ts.frames[0].quote, '"');
  EXPECT_EQ(ts.frames[0].triple_quoted, 0);
  ASSERT_EQ(AdvanceTokens(&ts, &sb, out, 3), 3);  // + 'b' # c
  EXPECT_EQ(out[1].id, kTok_STRING);
  EXPECT_EQ(out[2].id, kTok_COMMENT);
  EXPECT_EQ(out[2].end_pos, static_cast<int32_t>(text.find("y =")));
  EXPECT_EQ(ts.frames[0].quote, '\'');
  EXPECT_EQ(ts.frames[0].triple_quoted, 0);
}

TEST(Batch, FstringsNonAsciiAndLineEnds) {
  const std::string code = PlainCode(150);
  const char* texts[] = {
      "x = f'a{b!r:>{w}}c' + y\n",
      "f'''{f'{x}'}''' and t'{a}'\n",
      "f'{ {\"k\": [1, 2]}[\"k\"] }' if z else 0\n",
      "caf\xc3\xa9 = \xce\x94x_1\xc2\xbd + \xe2\x82\xac\n",  // café = Δx_1½ + €
      "name\xc3\xa9tail(x)\n",
      "a = 1\r\nb = 2\r\n\r\nc = (3,\r\n 4)\r\n",
      "x = 1\ry = 2\r",
  };
  for (const char* t : texts) {
    ExpectBatchMatches(code + t + code, t);
    ExpectBatchMatches(std::string(t) + code, t);
  }
}

TEST(Batch, ShortTextsAndBlankTails) {
  for (const char* t : {"", " ", "x", "a.b(c)\n", "   \t\f  ", "x = 1   \t  ", "f'", "'''", "#"})
    ExpectBatchMatches(t, t);
  ExpectBatchMatches(PlainCode(200) + std::string(100, ' '), "blank tail");
  ExpectBatchMatches(PlainCode(200) + std::string(40, ' '), "short blank tail");
  ExpectBatchMatches(std::string(300, ' ') + "x", "blank head");
  // Blank tails of many lengths after runs of simple tokens, with or without
  // a line end: the step that finds the end must see the run's last token.
  for (size_t blanks = 1; blanks < 90; blanks += 4) {
    ExpectBatchMatches(PlainCode(130) + "x = y" + std::string(blanks, ' '), "blank tail of " + std::to_string(blanks));
    ExpectBatchMatches(PlainCode(130) + std::string(blanks, '\t'), "tab tail of " + std::to_string(blanks));
  }
}

TEST(Batch, MaxOneIsTheStepItself) {
  const std::string text = PlainCode(300);
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, text.data(), text.data() + text.size());
  tTokenRecord one;
  ASSERT_EQ(AdvanceTokens(&ts, &sb, &one, 1), 1);
  EXPECT_EQ(one.id, kTok_NAME);
  EXPECT_EQ(one.start_pos, 4);
  EXPECT_EQ(one.end_pos, 9);
  EXPECT_EQ(sb.next, text.data() + 9);
  EXPECT_EQ(AdvanceTokens(&ts, &sb, &one, 0), 0);  // no room: no step
  EXPECT_EQ(sb.next, text.data() + 9);
}

TEST(Batch, StandardLibraryMatchesTheStepLoop) {
  const std::vector<tSourceFile> files = LoadStdlib(ZELVO_PY_STDLIB);
  for (const tSourceFile& f : files)
    for (int max : {1, 64}) ASSERT_EQ(CompareBatch(f.text, max), "") << f.path << ", max " << max;
}

}  // namespace
}  // namespace tokcore_test
