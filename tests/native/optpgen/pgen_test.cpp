// The grammar reader: numbering, labels, first sets, and the faults it refuses.
#include "test_support.h"

namespace optpgen::testing {
namespace {

// Builds grammars from text and checks the tables that come out: symbol numbers, token labels,
// first sets and the number of states, and the message given when a grammar is refused. Load names
// its input toy, which is why the messages begin with that word and a line number. The toy grammar
// has two keywords, two spellings of one operator, and an expr whose alternatives both begin with
// term, which is allowed because the shared start is the same item.
const char kToy[] =
    "# a toy language\n"
    "file: (stmt | NEWLINE)* ENDMARKER\n"
    "stmt: NAME '=' expr NEWLINE | 'pass' NEWLINE | 'if' expr ':' NEWLINE\n"
    "expr: term (('+' | '-') term)* | term ('<>' | '!=') term\n"
    "term: NAME | NUMBER | '(' expr ')'\n";

TEST(GrammarReader, SymbolsFromTheFirstRuleOnInFileOrder) {
  Grammar g = Load(kToy);
  // Asserted rather than expected, because the loop below indexes four entries.
  ASSERT_EQ(g.dfas.size(), 4u);
  const char* names[] = {"file", "stmt", "expr", "term"};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(g.dfas[i].name, names[i]);
    EXPECT_EQ(g.dfas[i].symbol, 256 + i);
    // Compares addresses: the lookup must give the grammar's own entry, not an equal copy.
    EXPECT_EQ(g.DfaFor(256 + i), &g.dfas[i]);
  }
  EXPECT_EQ(g.start, 256);
  // With four rules the symbols run from 256 to 259, so 260 and 255 are the nearest numbers
  // outside on either side.
  EXPECT_EQ(g.DfaFor(260), nullptr);
  EXPECT_EQ(g.DfaFor(255), nullptr);
  EXPECT_EQ(g.dfas[1].line, 3);
}

TEST(GrammarReader, KeywordsAreReservedNamesAndSharedNumbersShareALabel) {
  Grammar g = Load(kToy);
  int32_t name = g.Classify(kTok_NAME, "x");
  int32_t pass = g.Classify(kTok_NAME, "pass");
  // Classify returns -1 for an unknown token, so both results are asserted before pass is used as
  // an index into the labels.
  ASSERT_GE(name, 0);
  ASSERT_GE(pass, 0);
  EXPECT_NE(name, pass);
  EXPECT_EQ(g.labels[pass].type, kTok_NAME);
  EXPECT_EQ(g.labels[pass].text, "pass");
  EXPECT_EQ(g.Classify(kTok_NAME, "if"), g.keywords.at("if"));
  EXPECT_EQ(g.keywords.size(), 2u);
  // '<>' and '!=' are both NOTEQUAL: one label.
  EXPECT_EQ(g.Classify(kTok_NOTEQUAL, "<>"), g.Classify(kTok_NOTEQUAL, "!="));
  EXPECT_GE(g.Classify(kTok_NOTEQUAL, "!="), 0);
  // Tokens the grammar never names have no label.
  EXPECT_EQ(g.Classify(kTok_STAR, "*"), -1);
  // Numbers outside the token range, negative or too large, must give -1 as well.
  EXPECT_EQ(g.Classify(-5, ""), -1);
  EXPECT_EQ(g.Classify(9999, ""), -1);
}

// A first set looks through nested rules and optional parts. The loop in file may run zero times,
// so ENDMARKER can begin it, and so can whatever begins stmt.
TEST(GrammarReader, FirstSets) {
  Grammar g = Load(kToy);
  const Dfa& term = g.dfas[3];
  const Dfa& stmt = g.dfas[1];
  EXPECT_TRUE(term.InFirst(g.Classify(kTok_NAME, "x")));
  EXPECT_TRUE(term.InFirst(g.Classify(kTok_LPAR, "(")));
  EXPECT_FALSE(term.InFirst(g.Classify(kTok_NAME, "pass")));
  EXPECT_TRUE(stmt.InFirst(g.Classify(kTok_NAME, "pass")));
  EXPECT_TRUE(stmt.InFirst(g.Classify(kTok_NAME, "y")));
  EXPECT_FALSE(stmt.InFirst(g.Classify(kTok_NEWLINE, "\n")));
  EXPECT_TRUE(g.dfas[0].InFirst(g.Classify(kTok_NEWLINE, "\n")));
  EXPECT_TRUE(g.dfas[0].InFirst(g.Classify(kTok_ENDMARKER, "")));
}

TEST(GrammarReader, EqualStatesAreMerged) {
  // Both alternatives end alike: one accepting state.
  Grammar g = Load("a: NAME NAME | NUMBER NAME\n");
  // The three are the start, the state after the first token, and the accepting end; without
  // merging each alternative would keep its own middle and end.
  EXPECT_EQ(g.dfas[0].states.size(), 3u);
  g = Load("a: (NAME | NUMBER)+\n");
  // The start must stay apart from the accepting state, which loops on itself, because the empty
  // input is not allowed.
  EXPECT_EQ(g.dfas[0].states.size(), 2u);
}

TEST(GrammarReader, RefusesFaultsNamingFileLineAndItem) {
  struct Case {
    const char* text;
    // A part of the message, not necessarily the whole; for the left recursion through three rules
    // it leaves open which rule is named.
    const char* error;
  } cases[] = {
      {"a: NAME b\n", "toy:1: unknown name 'b'"},
      {"a: NAME\nb: a 'x' '$$'\n", "toy:2: unknown quoted item '$$'"},
      {"a: 'x-y'\n", "toy:1: unknown quoted item 'x-y'"},
      {"a: a '+' NAME | NAME\n", "toy:1: rule 'a' is left-recursive"},
      {"a: b NAME\nb: c | NUMBER\nc: a '+'\n", "is left-recursive"},
      {"a: b | c\nb: NAME '+'\nc: NAME '-'\n", "toy:1: rule 'a' is ambiguous: NAME is in the first sets of b and c"},
      {"a: '(' (b | NAME) ')'\nb: NAME '+'\n", "toy:1: rule 'a' is ambiguous: NAME is in the first sets of"},
      {"a: 'if' NAME\nb: a | 'if'\n", "toy:2: rule 'b' is ambiguous: 'if' is in the first sets of"},
      {"a: [NAME]\n", "toy:1: rule 'a' can match the empty input"},
      {"a: NAME*\n", "toy:1: rule 'a' can match the empty input"},
      {"a: NAME\n\na: NUMBER\n", "toy:3: rule 'a' is defined twice (first at line 1)"},
      {"a NAME\n", "toy:1: expected ':' after the rule name, found name 'NAME'"},
      {"a: (NAME\n", "end of file inside brackets"},
      {"a: NAME)\n", "toy:1: unmatched ')'"},
      {"a: 'abc\n", "toy:1: unterminated quoted item"},
      {"a: ''\n", "toy:1: empty quoted item"},
      {"a: NAME $\n", "toy:1: unexpected character '$'"},
      {"a: |\n", "toy:1: expected a name, a quoted item, '(' or '['"},
      {"# nothing\n\n", "toy:1: the grammar has no rules"},
      {"", "toy:1: the grammar has no rules"},
      {"a: NAME\n  :\n", "toy:2: expected a rule name, found ':'"},
  };
  for (const Case& c : cases) {
    std::string error;
    // Passing an error string keeps Load from failing the test itself. If the grammar is wrongly
    // accepted the string is empty, and the search below then fails.
    Load(c.text, &error);
    EXPECT_NE(error.find(c.error), std::string::npos) << c.text << "\n  gave: " << error;
  }
}

TEST(GrammarReader, NestingIsBounded) {
  std::string deep = "a: " + std::string(kMaxNesting + 5, '(') + "NAME" + std::string(kMaxNesting + 5, ')') + "\n";
  std::string error;
  Load(deep, &error);
  EXPECT_NE(error.find("nested too deeply"), std::string::npos) << error;
  // Fifty optional brackets stay inside the bound. The NUMBER at the end is needed, as the rule
  // could otherwise match the empty input and be refused for that.
  std::string ok = "a: " + std::string(50, '[') + "NAME" + std::string(50, ']') + " NUMBER\n";
  Load(ok);
}

TEST(GrammarReader, TokenTablesComeFromTheCaller) {
  TokenTables t;
  // These numbers differ from the shared tables and there is no NAME, so a pass shows that the
  // reader uses the tables it is given.
  t.number2name = {{0, "ENDMARKER"}, {7, "WORD"}};
  t.op2number = {{"+", 9}};
  Grammar g;
  std::string err;
  ASSERT_TRUE(BuildGrammar("s: WORD ('+' WORD)* ENDMARKER\n", "g", t, &g, &err)) << err;
  EXPECT_GE(g.Classify(7, "x"), 0);
  EXPECT_GE(g.Classify(9, "+"), 0);
  EXPECT_EQ(g.Classify(1, "x"), -1);
  // Keywords need a NAME token to stand for.
  EXPECT_FALSE(BuildGrammar("s: 'if' WORD\n", "g", t, &g, &err));
  EXPECT_NE(err.find("g:1: keyword 'if' needs a NAME token"), std::string::npos) << err;
  // Symbols begin at 256, so a token number of 300 could collide with one. The grammar no longer
  // has a keyword, which leaves this as the fault to report.
  t.number2name.push_back({300, "BIG"});
  EXPECT_FALSE(BuildGrammar("s: WORD\n", "g", t, &g, &err));
  EXPECT_NE(err.find("not below 256"), std::string::npos) << err;
}

TEST(GrammarFiles, ThreeEightAndTwoSevenLoad) {
  struct {
    const char* file;
    // The number of rules in the file, as each rule gives one entry in dfas.
    size_t symbols;
  } files[] = {{"Python-Grammar-3.8", 92}, {"Python-Grammar-2.7", 85}};
  for (auto& f : files) {
    Grammar g = LoadFile(f.file);
    EXPECT_EQ(g.dfas.size(), f.symbols) << f.file;
    ASSERT_GE(g.dfas.size(), 2u);
    // Being second gives file_input the number 257, which the parser tests use as their start
    // symbol.
    EXPECT_EQ(g.dfas[1].name, "file_input") << f.file;
    EXPECT_EQ(g.dfas[0].name, "single_input") << f.file;
  }
}

}  // namespace
}  // namespace optpgen::testing
