// The tokenizer core on hand-made texts: one table of texts with the tokens
// they must give, then the behaviours a table cannot show (the nesting
// limit, the end of the stream, single steps from an offset, the classifier).
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "token_stream.h"

namespace tokcore_test {
namespace {

using namespace std::literals;

// The text is a view and owns nothing: in the table it points at literals, in the Runs tests at
// local strings that must outlive the comparison. An error token is still a complete one, as
// "'abc" before a line end shows. A string cut off by the end of the text is what needs false.
struct tExpect {
  int32_t id;
  std::string_view text;
  bool complete = true;
};

struct tCase {
  // This becomes part of the test's name, so it must be unique in the table and made of characters
  // that GoogleTest accepts there.
  const char* name;
  // A text holding a zero byte needs the sv suffix, since a view made from a plain literal stops
  // at the first zero. A letter after a \x escape goes into a separate literal, as in "\x80" "a":
  // joined, \x80a would be read as one escape.
  std::string_view text;
  std::vector<tExpect> tokens;
  // Last in the struct and split by default, so that only the rows for whole f-strings have to
  // name a mode.
  tMode mode = tMode::kSplit;
};

// Writes the expected tokens in the same form as the Render overload that takes a text and its
// stream tokens. The tests compare the two strings, so a change of format here has to be made
// there too. No tokens give an empty string.
std::string Render(const std::vector<tExpect>& tokens) {
  std::string out;
  for (const tExpect& t : tokens) {
    // The output is empty only before the first token, because each token adds at least its
    // quotes. The separator therefore stands between tokens and never at the front.
    if (!out.empty()) out += " | ";
    out += TokenName(t.id);
    out += " '";
    // Appended by length, so a token that is a zero byte is kept and not cut off.
    out.append(t.text);
    out += "'";
    if (!t.complete) out += " (incomplete)";
  }
  return out;
}

const tCase kCases[] = {
    // Operators, comments, line ends.
    {"OldAndOddOperators", "a <> b @= c .. d -> e := f ... `g`",
     {{kTok_NAME, "a"}, {kTok_NOTEQUAL, "<>"}, {kTok_NAME, "b"}, {kTok_OP, "@="}, {kTok_NAME, "c"},
      {kTok_DOT, "."}, {kTok_DOT, "."}, {kTok_NAME, "d"}, {kTok_RARROW, "->"}, {kTok_NAME, "e"},
      {kTok_COLONEQUAL, ":="}, {kTok_NAME, "f"}, {kTok_ELLIPSIS, "..."}, {kTok_BACKQUOTE, "`"},
      {kTok_NAME, "g"}, {kTok_BACKQUOTE, "`"}}},
    {"LongestOperatorWins", "**=**//=//<<=<<>>=>>!=!",
     {{kTok_DOUBLESTAREQUAL, "**="}, {kTok_DOUBLESTAR, "**"}, {kTok_DOUBLESLASHEQUAL, "//="},
      {kTok_DOUBLESLASH, "//"}, {kTok_LEFTSHIFTEQUAL, "<<="}, {kTok_LEFTSHIFT, "<<"},
      {kTok_RIGHTSHIFTEQUAL, ">>="}, {kTok_RIGHTSHIFT, ">>"}, {kTok_NOTEQUAL, "!="}, {kTok_EXCLAMATION, "!"}}},
    {"OperatorCutByTheEnd", "a ** ..", {{kTok_NAME, "a"}, {kTok_DOUBLESTAR, "**"}, {kTok_DOT, "."}, {kTok_DOT, "."}}},
    {"CommentTakesItsLineEnd", "print(rb'x', 'y\\'z')  # c\n",
     {{kTok_NAME, "print"}, {kTok_LPAR, "("}, {kTok_STRING, "rb'x'"}, {kTok_COMMA, ","},
      {kTok_STRING, "'y\\'z'"}, {kTok_RPAR, ")"}, {kTok_COMMENT, "# c\n"}}},
    {"CommentLineEnds", "#a\r\n#b\r#c",
     {{kTok_COMMENT, "#a\r\n"}, {kTok_COMMENT, "#b\r"}, {kTok_COMMENT, "#c"}}},
    {"LineEnds", "x\r\ny\rz\n\n",
     {{kTok_NAME, "x"}, {kTok_NEWLINE, "\r\n"}, {kTok_NAME, "y"}, {kTok_NEWLINE, "\r"}, {kTok_NAME, "z"},
      {kTok_NEWLINE, "\n"}, {kTok_NEWLINE, "\n"}}},
    {"BackslashBeforeCrLf", "a \\\r\n b", {{kTok_NAME, "a"}, {kTok_BACKSLASH, "\\"}, {kTok_NEWLINE, "\r\n"}, {kTok_NAME, "b"}}},
    {"AllBlanksSkipped", " \t\f\vx \t", {{kTok_NAME, "x"}}},
    {"StrayCharacters", "$?\0!\x80"
                        "a"sv,
     {{kTok_ERRORTOKEN, "$"}, {kTok_ERRORTOKEN, "?"}, {kTok_ERRORTOKEN, "\0"sv}, {kTok_EXCLAMATION, "!"},
      {kTok_ERRORTOKEN, "\x80"
                        "a"}}},
    {"TruncatedCharacterAtEnd", "x\xe2\x82", {{kTok_NAME, "x"}, {kTok_ERRORTOKEN, "\xe2\x82"}}},

    // Names.
    {"NonAsciiNames", "café Δx_1½ 𝐀b € _x1",
     {{kTok_NAME, "café"}, {kTok_NAME, "Δx_1½"}, {kTok_NAME, "𝐀b"},
      {kTok_ERRORTOKEN, "€"}, {kTok_NAME, "_x1"}}},
    // Identifiers that Python accepts beyond letters and numerics: combining
    // marks (Devanagari vowel signs and virama), a letter number to start.
    {"IdentifierMarksAndLetterNumbers", "नमस्ते = Ⅻ",
     {{kTok_NAME, "नमस्ते"}, {kTok_EQUAL, "="}, {kTok_NAME, "Ⅻ"}}},
    {"KeywordsAreNames", "async await", {{kTok_NAME, "async"}, {kTok_NAME, "await"}}},

    // Numbers: Python's literal forms, longest match, and a keyword may follow
    // directly; malformed literals stay one token.
    {"NumberForms", "1e+5 0x_FF 1_000j 10L 0777L 0o17 0B1_0 .5e-3j 1.j 5.",
     {{kTok_NUMBER, "1e+5"}, {kTok_NUMBER, "0x_FF"}, {kTok_NUMBER, "1_000j"}, {kTok_NUMBER, "10L"},
      {kTok_NUMBER, "0777L"}, {kTok_NUMBER, "0o17"}, {kTok_NUMBER, "0B1_0"}, {kTok_NUMBER, ".5e-3j"},
      {kTok_NUMBER, "1.j"}, {kTok_NUMBER, "5."}}},
    {"HexStopsBeforeSign", "0xE+1 0x1e-1",
     {{kTok_NUMBER, "0xE"}, {kTok_PLUS, "+"}, {kTok_NUMBER, "1"}, {kTok_NUMBER, "0x1e"}, {kTok_MINUS, "-"},
      {kTok_NUMBER, "1"}}},
    {"KeywordAfterNumber", "0xfor 1or 1and 1else 1if 1in 1is 1not 0x1for 1e5else 1jor",
     {{kTok_NUMBER, "0xf"}, {kTok_NAME, "or"}, {kTok_NUMBER, "1"}, {kTok_NAME, "or"}, {kTok_NUMBER, "1"},
      {kTok_NAME, "and"}, {kTok_NUMBER, "1"}, {kTok_NAME, "else"}, {kTok_NUMBER, "1"}, {kTok_NAME, "if"},
      {kTok_NUMBER, "1"}, {kTok_NAME, "in"}, {kTok_NUMBER, "1"}, {kTok_NAME, "is"}, {kTok_NUMBER, "1"},
      {kTok_NAME, "not"}, {kTok_NUMBER, "0x1f"}, {kTok_NAME, "or"}, {kTok_NUMBER, "1e5"}, {kTok_NAME, "else"},
      {kTok_NUMBER, "1j"}, {kTok_NAME, "or"}}},
    {"AttributeOfNumber", "1..real 1.0.hex 0x1.real 1j.imag",
     {{kTok_NUMBER, "1."}, {kTok_DOT, "."}, {kTok_NAME, "real"}, {kTok_NUMBER, "1.0"}, {kTok_DOT, "."},
      {kTok_NAME, "hex"}, {kTok_NUMBER, "0x1"}, {kTok_DOT, "."}, {kTok_NAME, "real"}, {kTok_NUMBER, "1j"},
      {kTok_DOT, "."}, {kTok_NAME, "imag"}}},
    {"MalformedNumbersStayWhole", "1.2.3 0b12 1e 0x 0xag 1_ 1__0",
     {{kTok_NUMBER, "1.2.3"}, {kTok_NUMBER, "0b12"}, {kTok_NUMBER, "1e"}, {kTok_NUMBER, "0x"},
      {kTok_NUMBER, "0xa"}, {kTok_NAME, "g"}, {kTok_NUMBER, "1"}, {kTok_NAME, "_"}, {kTok_NUMBER, "1"},
      {kTok_NAME, "__0"}}},

    // Strings.
    {"Prefixes", "ub'e' Rb'c' ur'd' bR\"x\" rB'' U'u' fb'x'",
     {{kTok_NAME, "ub"}, {kTok_STRING, "'e'"}, {kTok_STRING, "Rb'c'"}, {kTok_STRING, "ur'd'"},
      {kTok_STRING, "bR\"x\""}, {kTok_STRING, "rB''"}, {kTok_STRING, "U'u'"}, {kTok_NAME, "fb"},
      {kTok_STRING, "'x'"}}},
    {"LettersThatAreNoPrefix", "r`'x' _'y' Z'z' f_'w' r\"v\"",
     {{kTok_NAME, "r"}, {kTok_BACKQUOTE, "`"}, {kTok_STRING, "'x'"}, {kTok_NAME, "_"}, {kTok_STRING, "'y'"},
      {kTok_NAME, "Z"}, {kTok_STRING, "'z'"}, {kTok_NAME, "f_"}, {kTok_STRING, "'w'"}, {kTok_STRING, "r\"v\""}}},
    {"UnclosedOneLineStringIsError", "a = 'abc\n",
     {{kTok_NAME, "a"}, {kTok_EQUAL, "="}, {kTok_ERRORTOKEN, "'abc"}, {kTok_NEWLINE, "\n"}}},
    {"UnclosedStringBeforeCrLf", "'abc\r\n", {{kTok_ERRORTOKEN, "'abc"}, {kTok_NEWLINE, "\r\n"}}},
    {"UnclosedStringWithEscapedLineEnd", "'abc\\\n", {{kTok_STRING, "'abc\\\n", false}}},
    {"UnclosedStringAtEnd", "'ab\\'", {{kTok_STRING, "'ab\\'", false}}},
    {"UnclosedTripleQuoted", "a = '''abc\n",
     {{kTok_NAME, "a"}, {kTok_EQUAL, "="}, {kTok_STRING, "'''abc\n", false}}},
    {"EscapedLineEndInString", "'a\\\nb' x", {{kTok_STRING, "'a\\\nb'"}, {kTok_NAME, "x"}}},
    {"TwoQuotesAtEndAreEmptyString", "x ''", {{kTok_NAME, "x"}, {kTok_STRING, "''"}}},
    {"TripleQuoteClosesAtFirstRun", R"("""\"""" """a"""")",
     {{kTok_STRING, R"("""\"""")"}, {kTok_STRING, R"("""a""")"}, {kTok_STRING, "\"", false}}},
    {"BackslashRunsBeforeQuote", R"('\\' '\\\'' "\\\\")",
     {{kTok_STRING, R"('\\')"}, {kTok_STRING, R"('\\\'')"}, {kTok_STRING, R"("\\\\")"}}},

    // F-strings, split into their parts.
    {"FstringFieldsAndSpec", "x = f'a{b!r:>{w}}c'\n",
     {{kTok_NAME, "x"}, {kTok_EQUAL, "="}, {kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, "a"},
      {kTok_LBRACE, "{"}, {kTok_NAME, "b"}, {kTok_EXCLAMATION, "!"}, {kTok_NAME, "r"}, {kTok_COLON, ":"},
      {kTok_FSTRING_MIDDLE, ">"}, {kTok_LBRACE, "{"}, {kTok_NAME, "w"}, {kTok_RBRACE, "}"},
      {kTok_RBRACE, "}"}, {kTok_FSTRING_MIDDLE, "c"}, {kTok_FSTRING_END, "'"}, {kTok_NEWLINE, "\n"}}},
    {"TemplateStringSplitsLikeFstring", "t'{a}'",
     {{kTok_FSTRING_START, "t'"}, {kTok_LBRACE, "{"}, {kTok_NAME, "a"}, {kTok_RBRACE, "}"},
      {kTok_FSTRING_END, "'"}}},
    {"NestedFstrings", "f'''{f'{x}'}'''",
     {{kTok_FSTRING_START, "f'''"}, {kTok_LBRACE, "{"}, {kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"},
      {kTok_NAME, "x"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}, {kTok_RBRACE, "}"},
      {kTok_FSTRING_END, "'''"}}},
    {"SameQuotesInsideField", "f'{d['k']}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"}, {kTok_NAME, "d"}, {kTok_LSQB, "["},
      {kTok_STRING, "'k'"}, {kTok_RSQB, "]"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}}},
    {"DoubledBracesAreText", "f'a{{b}}c'",
     {{kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, "a{{b}}c"}, {kTok_FSTRING_END, "'"}}},
    {"DictDisplayAndSliceInField", "f'{ {1: 2}[1] :{a[1:2]}}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"}, {kTok_LBRACE, "{"}, {kTok_NUMBER, "1"},
      {kTok_COLON, ":"}, {kTok_NUMBER, "2"}, {kTok_RBRACE, "}"}, {kTok_LSQB, "["}, {kTok_NUMBER, "1"},
      {kTok_RSQB, "]"}, {kTok_COLON, ":"}, {kTok_LBRACE, "{"}, {kTok_NAME, "a"}, {kTok_LSQB, "["},
      {kTok_NUMBER, "1"}, {kTok_COLON, ":"}, {kTok_NUMBER, "2"}, {kTok_RSQB, "]"}, {kTok_RBRACE, "}"},
      {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}}},
    {"NotEqualInField", "f'{a!=b}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"}, {kTok_NAME, "a"}, {kTok_NOTEQUAL, "!="},
      {kTok_NAME, "b"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}}},
    // A top-level ":" of a field starts its format spec even before "=":
    // f'{x:=10}' pads x to ten; the walrus needs parentheses there.
    {"ColonEqualStartsFormatSpec", "f'{x:=10}{(y:=1)}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"}, {kTok_NAME, "x"}, {kTok_COLON, ":"},
      {kTok_FSTRING_MIDDLE, "=10"}, {kTok_RBRACE, "}"}, {kTok_LBRACE, "{"}, {kTok_LPAR, "("},
      {kTok_NAME, "y"}, {kTok_COLONEQUAL, ":="}, {kTok_NUMBER, "1"}, {kTok_RPAR, ")"}, {kTok_RBRACE, "}"},
      {kTok_FSTRING_END, "'"}}},
    // \N{...} names a character; its braces open no field, except in a raw f-string.
    {"NamedEscapeIsText", "f'\\N{EM DASH}{x}\\{y}' rf'\\N{z}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, "\\N{EM DASH}"}, {kTok_LBRACE, "{"},
      {kTok_NAME, "x"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_MIDDLE, "\\"}, {kTok_LBRACE, "{"},
      {kTok_NAME, "y"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}, {kTok_FSTRING_START, "rf'"},
      {kTok_FSTRING_MIDDLE, "\\N"}, {kTok_LBRACE, "{"}, {kTok_NAME, "z"}, {kTok_RBRACE, "}"},
      {kTok_FSTRING_END, "'"}}},
    {"EscapedQuoteAndBackslashesInFstring", R"(f'\'{x}\\' f"\\\"")",
     {{kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, R"(\')"}, {kTok_LBRACE, "{"}, {kTok_NAME, "x"},
      {kTok_RBRACE, "}"}, {kTok_FSTRING_MIDDLE, R"(\\)"}, {kTok_FSTRING_END, "'"},
      {kTok_FSTRING_START, "f\""}, {kTok_FSTRING_MIDDLE, R"(\\\")"}, {kTok_FSTRING_END, "\""}}},
    {"FormatSpecCountsBraces", "f'{x:{{a}}b}'",
     {{kTok_FSTRING_START, "f'"}, {kTok_LBRACE, "{"}, {kTok_NAME, "x"}, {kTok_COLON, ":"},
      {kTok_FSTRING_MIDDLE, "{{a}}b"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'"}}},
    {"MultiLineFieldWithComment", "f'''{\n x # c\n}'''",
     {{kTok_FSTRING_START, "f'''"}, {kTok_LBRACE, "{"}, {kTok_NEWLINE, "\n"}, {kTok_NAME, "x"},
      {kTok_COMMENT, "# c\n"}, {kTok_RBRACE, "}"}, {kTok_FSTRING_END, "'''"}}},
    {"UnclosedFstringSplit", "f'abc", {{kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, "abc"}}},
    {"OpenFieldAtEnd", "f'a{", {{kTok_FSTRING_START, "f'"}, {kTok_FSTRING_MIDDLE, "a"}, {kTok_LBRACE, "{"}}},

    // The unsplit mode: an outer f-string is one token.
    {"UnsplitFstring", "x = f'{y}' + 1",
     {{kTok_NAME, "x"}, {kTok_EQUAL, "="}, {kTok_STRING, "f'{y}'"}, {kTok_PLUS, "+"}, {kTok_NUMBER, "1"}},
     tMode::kUnsplit},
    {"UnsplitNested", "f'''{f'{x}'}''' y", {{kTok_STRING, "f'''{f'{x}'}'''"}, {kTok_NAME, "y"}}, tMode::kUnsplit},
    {"UnsplitUnclosed", "f'abc", {{kTok_ERRORTOKEN, "f'abc"}}, tMode::kUnsplit},
    // Only blanks after an open field: the error ends with the field's last token.
    {"UnsplitOpenFieldThenBlanks", "f'{x   ", {{kTok_ERRORTOKEN, "f'{x"}}, tMode::kUnsplit},
};

// Each row of kCases runs as a test of its own, so one failing text does not hide the others.
class TokenizeCase : public testing::TestWithParam<tCase> {};

TEST_P(TokenizeCase, GivesTokens) {
  const tCase& c = GetParam();
  const tStream stream = Tokenize(c.text, c.mode);
  // CheckStream looks at the stream by itself and answers with a message, empty when it has
  // nothing to report. The token list is compared separately, and both checks are EXPECTs, so a
  // failing row can show both results.
  EXPECT_EQ(CheckStream(c.text, stream, c.mode), "");
  EXPECT_EQ(Render(c.text, stream.tokens), Render(c.tokens));
}

// The lambda puts the row's name in place of a number, as in
// Core/TokenizeCase.GivesTokens/LineEnds. A new row in the table becomes a test without any change
// here.
INSTANTIATE_TEST_SUITE_P(Core, TokenizeCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<tCase>& info) { return info.param.name; });

// Names and blank runs of every length around the 16-byte steps that the
// fast paths take, ending at the end of the text or at each kind of byte that
// may follow them. Each text is an exactly sized copy, so a read past it is a
// sanitizer report in the sanitizer build.
TEST(Runs, NamesAndBlanksOfEveryLength) {
  // A tail is the bytes put right after a run of name bytes or of blanks. An empty list of
  // following tokens is ambiguous: "_9" and the two non-ASCII marks continue the name, but the
  // empty tail and the single blank simply add no token. The loop has to tell these apart.
  struct tTail {
    std::string_view text;
    std::vector<tExpect> after;  // the tokens after the name; none when the tail continues it
  };
  const tTail tails[] = {
      {"", {}},
      {"_9", {}},
      {"\xc3\xa9", {}},                                          // a letter goes on with the name
      {"\xe0\xa5\x8d", {}},                                      // so does a combining mark
      {"\xe2\x82\xac", {{kTok_ERRORTOKEN, "\xe2\x82\xac"}}},  // a non-letter does not
      {"\xff", {{kTok_ERRORTOKEN, "\xff"}}},
      {"(", {{kTok_LPAR, "("}}},
      {"==", {{kTok_EQEQUAL, "=="}}},
      {".5", {{kTok_NUMBER, ".5"}}},
      {"\n", {{kTok_NEWLINE, "\n"}}},
      {"'s'", {{kTok_STRING, "'s'"}}},
      {"#c", {{kTok_COMMENT, "#c"}}},
      {" ", {}},
  };
  // The first and last characters of the letter and digit ranges, with the underscore and an inner
  // letter, so that a wrong bound in a byte class shows up.
  constexpr std::string_view kNameBytes = "azAZ_09m";
  // Lengths 1 to 40 reach past two 16-byte steps, so runs ending just before, on and just after
  // bytes 16 and 32 all come up.
  for (int n = 1; n <= 40; ++n) {
    // The name starts with a letter, so it can't be taken for a number. The rest goes by position:
    // at length 5 the name is "xzAZ_".
    std::string name = "x";
    while (static_cast<int>(name.size()) < n) name += kNameBytes[name.size() % kNameBytes.size()];
    // A tab goes in at positions 3, 10, 17 and so on, so that longer runs mix both kinds of blank:
    // at length 4, three spaces and a tab.
    std::string blanks;
    while (static_cast<int>(blanks.size()) < n) blanks += blanks.size() % 7 == 3 ? '\t' : ' ';
    for (const tTail& tail : tails) {
      const std::string text = name + std::string(tail.text);
      // The expected tokens hold views into name and text, so both strings must stay unchanged
      // until Render has run.
      std::vector<tExpect> want;
      // True when the tail belongs to the name, so that one token covers the whole text: "x" and
      // "_9" give the name "x_9". The empty tail and the blank are left out, because there the
      // token is the name alone.
      const bool joins = tail.after.empty() && tail.text != " " && !tail.text.empty();
      want.push_back({kTok_NAME, joins ? std::string_view(text) : std::string_view(name)});
      want.insert(want.end(), tail.after.begin(), tail.after.end());
      EXPECT_EQ(Render(text, Tokenize(text, tMode::kSplit).tokens), Render(want)) << "name of " << n;

      const std::string spaced = blanks + std::string(tail.text);
      std::vector<tExpect> after_blanks;
      // After blanks, a tail that would have continued a name has to start a token itself. "_9"
      // and the letter can; the combining mark can't start an identifier and becomes an error
      // token. A new joining tail needs a line of its own here, or the test would expect no token
      // for it.
      if (tail.after.empty() && tail.text != " " && !tail.text.empty()) {
        if (tail.text == "_9") after_blanks.push_back({kTok_NAME, "_9"});
        if (tail.text == "\xc3\xa9") after_blanks.push_back({kTok_NAME, "\xc3\xa9"});
        if (tail.text == "\xe0\xa5\x8d") after_blanks.push_back({kTok_ERRORTOKEN, "\xe0\xa5\x8d"});
      }
      after_blanks.insert(after_blanks.end(), tail.after.begin(), tail.after.end());
      const tStream stream = Tokenize(spaced, tMode::kSplit);
      // The stream is checked as well as rendered here, since skipped blanks leave no token of
      // their own to compare.
      EXPECT_EQ(CheckStream(spaced, stream, tMode::kSplit), "") << "blanks of " << n;
      EXPECT_EQ(Render(spaced, stream.tokens), Render(after_blanks)) << "blanks of " << n;
    }
  }
}

// Comments of every length around the 64 bytes that the fast paths look at
// first, ended by each kind of line end or by the end of the text.
TEST(Runs, CommentsOfEveryLength) {
  // Lengths up to 140 put the end of the comment on both sides of bytes 64 and 128. At 0 the
  // comment is a bare "#".
  for (int n = 0; n <= 140; ++n) {
    // Every third length is filled with quotes instead of letters, so at 3 the text is "#'''".
    // Quotes inside a comment must not open a string.
    const std::string comment = "#" + std::string(static_cast<size_t>(n), n % 3 ? 'c' : '\'');
    for (std::string_view line_end : {"\n"sv, "\r\n"sv, "\r"sv, "\r\r"sv, ""sv}) {
      // A name follows on the next line; at the end of the text, nothing.
      const std::string text = comment + std::string(line_end) + (line_end.empty() ? "" : "x");
      // A comment takes one line end with it. "\r\n" counts as one and is taken whole, but of
      // "\r\r" only the first byte belongs to the comment.
      const std::string_view taken = line_end.substr(0, line_end == "\r\r" ? 1 : line_end.size());
      const std::string whole = comment + std::string(taken);
      std::vector<tExpect> want{{kTok_COMMENT, whole}};
      // Holds only for "\r\r", where 1 byte of 2 was taken: the second "\r" is then a line end
      // token of its own.
      if (taken.size() < line_end.size()) want.push_back({kTok_NEWLINE, "\r"});
      if (!line_end.empty()) want.push_back({kTok_NAME, "x"});
      EXPECT_EQ(Render(text, Tokenize(text, tMode::kSplit).tokens), Render(want)) << "comment of " << n;
    }
  }
}

// f'{f'{ ... x ... }'}' with depth replacement fields, one inside the other.
std::string NestedFields(int depth) {
  // Each level adds three bytes in front and two behind, so the text has 5 * depth + 1 bytes, with
  // x at offset 3 * depth. All levels use the same quote, so the text nests only if a quote inside
  // a field opens a new string.
  std::string text;
  for (int i = 0; i < depth; ++i) text += "f'{";
  text += "x";
  for (int i = 0; i < depth; ++i) text += "}'";
  return text;
}

TEST(Nesting, Has150Levels) {
  const std::string text = NestedFields(150);
  const tStream stream = Tokenize(text, tMode::kSplit);
  EXPECT_EQ(CheckStream(text, stream, tMode::kSplit), "");
  // -1 means that the nesting limit was not hit.
  EXPECT_EQ(stream.overflow_at, -1);
  // Each level gives four tokens: the f-string's start, "{", "}" and the f-string's end. With x
  // that makes 601, and x comes after two tokens from each of the 150 levels, at index 300.
  ASSERT_EQ(stream.tokens.size(), 150u * 4 + 1);
  EXPECT_EQ(stream.tokens[300].id, kTok_NAME);
  EXPECT_EQ(stream.tokens.back().id, kTok_FSTRING_END);

  // In unsplit mode the same nesting must be followed to find the outer closing quote, though only
  // one token comes out.
  const tStream unsplit = Tokenize(text, tMode::kUnsplit);
  ASSERT_EQ(unsplit.tokens.size(), 1u);
  EXPECT_EQ(unsplit.tokens[0].id, kTok_STRING);
  EXPECT_EQ(unsplit.tokens[0].end, static_cast<int32_t>(text.size()));
}

TEST(Nesting, The151stFieldEndsTheStream) {
  const std::string text = NestedFields(151) + " y";
  // The 151 openings take 453 bytes and each ends in its brace, so the last brace is at offset
  // 452.
  const int32_t last_brace = 151 * 3 - 1;
  const tStream stream = Tokenize(text, tMode::kSplit);
  EXPECT_EQ(CheckStream(text, stream, tMode::kSplit), "");
  EXPECT_EQ(stream.overflow_at, last_brace);
  // The end position goes to the end of the text although the last token stops far earlier: the
  // rest, " y" included, is given up and not tokenized.
  EXPECT_EQ(stream.final_end_pos, static_cast<int32_t>(text.size()));
  // The first 150 levels give a start and a brace each, and the 151st gives its start only, which
  // makes 301. The brace that finds no room is not reported as a token.
  ASSERT_EQ(stream.tokens.size(), 151u * 2 - 1);
  EXPECT_EQ(stream.tokens.back().id, kTok_FSTRING_START);

  // Without splitting, the limit turns the whole outer f-string into a single error token, which
  // also takes in the " y" behind it.
  const tStream unsplit = Tokenize(text, tMode::kUnsplit);
  ASSERT_EQ(unsplit.tokens.size(), 1u);
  EXPECT_EQ(unsplit.tokens[0].id, kTok_ERRORTOKEN);
  EXPECT_EQ(unsplit.tokens[0].end, static_cast<int32_t>(text.size()));
}

TEST(Stream, BlanksOnlyEndAtOnceAndKeepEndPos) {
  const tStream stream = Tokenize(" \t\f ", tMode::kSplit);
  EXPECT_TRUE(stream.tokens.empty());
  // No token was found, so the end position keeps the -1 of the reset. TokenEndFrom relies on this
  // to recognise a text with nothing but blanks.
  EXPECT_EQ(stream.final_end_pos, -1);
}

TEST(Stream, StepsAfterTheEndChangeOnlyEndPos) {
  const std::string text = "a  ";
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, text.data(), text.data() + text.size());
  AdvanceToken(&ts, &sb);
  ASSERT_FALSE(sb.done);
  // The step that finds the end sets done and moves next to the end, but leaves the record of "a"
  // alone, so its end position is still 1.
  AdvanceToken(&ts, &sb);  // only blanks remain
  EXPECT_TRUE(sb.done);
  EXPECT_EQ(sb.next, sb.end);
  EXPECT_EQ(ts.end_pos, 1);
  // Later steps move the end position to the text's length, 3, and keep the id and start of the
  // last token. A caller that needs the token's own end must therefore read it before stepping
  // again. The second pass shows that the state then stays put.
  for (int i = 0; i < 2; ++i) {
    AdvanceToken(&ts, &sb);
    EXPECT_TRUE(sb.done);
    EXPECT_EQ(ts.id, kTok_NAME);
    EXPECT_EQ(ts.start_pos, 0);
    EXPECT_EQ(ts.end_pos, 3);
  }
}

TEST(Stream, ResetClearsEverything) {
  // The text stops inside a field within a format spec, so when the loop ends several frames are
  // in use and their fields are set.
  const std::string text = "f'{x:{";
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, text.data(), text.data() + text.size());
  while (!sb.done) AdvanceToken(&ts, &sb);
  // Guards the test itself: if the nesting had not left the first frame, the checks after the
  // reset would prove little.
  ASSERT_NE(ts.curr, &ts.frames[0]);
  ResetTokState(&ts);
  EXPECT_EQ(ts.id, 0);
  EXPECT_EQ(ts.start_pos, -1);
  EXPECT_EQ(ts.end_pos, -1);
  EXPECT_EQ(ts.complete, 0);
  EXPECT_EQ(ts.curr, &ts.frames[0]);
  // All frames are looked at, not just the ones this text used. The fields are joined with "or",
  // which gives 0 only when each of them is 0.
  for (const tNestingFrame& f : ts.frames) {
    EXPECT_EQ(f.brace_depth | f.bracket_depth | f.paren_depth | f.quote | f.triple_quoted | f.in_fstring |
                  f.in_format_spec,
              0);
  }
}

// One advance step from an offset, the way the one-shot token-end function
// drives the core: the end of the first token at or after start, or the
// length when only blanks follow.
struct tStepCase {
  std::string_view text;
  // A byte offset, not a count of characters: in "é+x" the "+" is at 2, because the letter takes
  // two bytes.
  int32_t start;
  tMode mode;
  // Counted from the beginning of the text, not from start.
  int32_t end;
};

// The buffer begins at start, so the core knows nothing of the text before it and its positions
// are relative. They are turned back into offsets of the whole text at the return. A start equal
// to the length gives an empty buffer, which finds no token and so returns the length.
int32_t TokenEndFrom(std::string_view text, int32_t start, tMode mode) {
  std::vector<char> copy(text.begin(), text.end());
  const char* base = copy.data() + start;
  tTokState ts;
  tSrcBuffer sb;
  ResetTokState(&ts);
  InitSrcBuffer(&sb, base, copy.data() + copy.size());
  AdvanceToken(&ts, &sb);
  // Must come before the addition: -1 means that no token was found, and adding it to start would
  // give an offset just before start.
  if (ts.end_pos == -1) return static_cast<int32_t>(text.size());
  // One step over an f-string takes just its opening, so in unsplit mode the rest has to be
  // consumed before the end is read. For "f'{a}' + 1" the end moves from 2 to 6.
  if (mode == tMode::kUnsplit && ts.id == kTok_FSTRING_START) ConsumeFstring(&ts, &sb);
  return start + ts.end_pos;
}

// In "ab cd" from 2 the buffer is " cd". The blank is skipped, the name ends at 3 within the
// buffer, and 2 + 3 gives 5.
TEST(Step, EndsTokenFromOffset) {
  const tStepCase cases[] = {
      {"x = 'abc", 4, tMode::kSplit, 8},         // incomplete: the end of the text
      {"x = 'abc\n", 4, tMode::kSplit, 8},       // the error stops before the line end
      {"f'{a}' + 1", 0, tMode::kUnsplit, 6},
      {"f'{a}' + 1", 0, tMode::kSplit, 2},
      {"   ", 0, tMode::kSplit, 3},
      {"ab cd", 2, tMode::kSplit, 5},             // the blank is skipped
      {"ab cd", 5, tMode::kSplit, 5},
      {"é+x", 2, tMode::kSplit, 3},
  };
  for (const tStepCase& c : cases)
    EXPECT_EQ(TokenEndFrom(c.text, c.start, c.mode), c.end) << c.text << " from " << c.start;
}

// The classifier works on a range of bytes without any tokenizer state. It doesn't skip blanks, so
// " x" is an error token, and it doesn't look for the closing quote, so "'abc" is a string. After
// prefix letters the next byte decides: "rb'" is a string but "rbx" is a name.
TEST(Classifier, JudgesFirstCharactersOnly) {
  const struct {
    std::string_view text;
    int32_t id;
  } cases[] = {
      {"", kTok_ERRORTOKEN},        {" x", kTok_ERRORTOKEN},   {"\0"sv, kTok_ERRORTOKEN},
      {"f'a'", kTok_FSTRING_START}, {"Rt\"", kTok_FSTRING_START}, {"'abc", kTok_STRING},
      {"rb'", kTok_STRING},         {"rbx", kTok_NAME},         {"r", kTok_NAME},
      {"é", kTok_NAME},             {"€", kTok_ERRORTOKEN},    {"\xc3", kTok_ERRORTOKEN},
      {"\r", kTok_NEWLINE},         {"9", kTok_NUMBER},        {".5", kTok_NUMBER},
      {".", kTok_DOT},              {"...", kTok_ELLIPSIS},    {"#", kTok_COMMENT},
      {"@=", kTok_OP},              {"@", kTok_AT},            {"\\", kTok_BACKSLASH},
      {"|=", kTok_VBAREQUAL},       {"->", kTok_RARROW},       {"$", kTok_ERRORTOKEN},
  };
  for (const auto& c : cases) {
    // The copy has no terminator after its last byte, so a look past "." or a lone "\xc3" would
    // leave the buffer. For the empty text both pointers are equal, and nothing may be read at
    // all.
    std::vector<char> copy(c.text.begin(), c.text.end());
    EXPECT_EQ(ClassifyToken(copy.data(), copy.data() + copy.size()), c.id) << "'" << c.text << "'";
  }
}

}  // namespace
}  // namespace tokcore_test
