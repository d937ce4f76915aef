// The parser: trees with and without promotion, contexts, refusals, limits.
#include "test_support.h"

namespace optpgen::testing {
namespace {

// Feeds short token texts to the LL parser and checks the last step, the index of the token that
// gave it, and the tree written as text. Most tests go through Parse, which adds tokens until the
// step is no longer kMore and also expects the kept contexts to be dropped and no node to stay
// alive. One test calls Start and Add by hand to check the states between parses. In the trees,
// the number after @ is the symbol's context.
const char kToy[] =
    "file: (stmt | NEWLINE)* ENDMARKER\n"
    "stmt: NAME '=' expr NEWLINE | 'pass' NEWLINE\n"
    "expr: term ('+' term)*\n"
    "term: NAME | NUMBER | '(' expr ')'\n";

// Promotion replaces a symbol that has one child by that child. In "x = 1 NL" the 1 is token 2, so
// without promotion it sits in expr@2 and term@2, and with it both vanish. The blank before a
// closing bracket of file is the end marker's empty text.
TEST(Parser, TreesWithAndWithoutPromotion) {
  Grammar g = Load(kToy);
  struct Case {
    const char* text;
    bool promote;
    const char* tree;
  } cases[] = {
      {"x = 1 NL", true, "(file@0 (stmt@0 x = 1 \n) )"},
      {"x = 1 NL", false, "(file@0 (stmt@0 x = (expr@2 (term@2 1)) \n) )"},
      {"x = a + ( 1 + 2 ) NL", true, "(file@0 (stmt@0 x = (expr@2 a + (term@4 ( (expr@5 1 + 2) ))) \n) )"},
      {"NL pass NL", true, "(file@0 \n (stmt@1 pass \n) )"},
      {"", true, ""},  // file of only the end marker: promoted to the leaf
      {"", false, "(file@0 )"},
  };
  for (const Case& c : cases) {
    Outcome r = Parse(g, c.text, c.promote);
    EXPECT_EQ(r.step, Step::kDone) << c.text;
    EXPECT_EQ(r.tree, c.tree) << c.text << (c.promote ? " promoted" : "");
  }
}

TEST(Parser, SymbolContextIsTheFirstTokens) {
  Grammar g = Load(kToy);
  // expr starts at token 4 (after NL and 'y' '='), term '(' at token 6, inner expr at 7.
  Outcome r = Parse(g, "NL y = ( ( 3 ) ) NL", false);
  ASSERT_EQ(r.step, Step::kDone);
  // Counting from 0, the tokens are NL 0, y 1, = 2, the brackets 3 and 4, and the number 5. Hence
  // stmt@1, then expr and term in pairs at 3, 4 and 5. Promotion is off so that the pairs stay
  // visible.
  EXPECT_EQ(r.tree,
            "(file@0 \n (stmt@1 y = (expr@3 (term@3 ( (expr@4 (term@4 ( (expr@5 (term@5 3)) ))) ))) \n) )");
}

TEST(Parser, RefusalsStopTheParse) {
  Grammar g = Load(kToy);
  struct Case {
    const char* text;
    Step step;
    int32_t at;
  } cases[] = {
      {"x = NL", Step::kBadInput, 2},
      {"x = 1 1 NL", Step::kBadInput, 3},
      {"x = * NL", Step::kBadToken, 2},  // '*' has no label in this grammar
      {"pass pass NL", Step::kBadInput, 1},
      {"if", Step::kBadInput, 1},        // no keyword of this grammar: a NAME, refused at the end marker
  };
  for (const Case& c : cases) {
    // kBadToken is for a token the grammar has no label for; kBadInput is for a known token that
    // doesn't fit at this point.
    Outcome r = Parse(g, c.text);
    EXPECT_EQ(r.step, c.step) << c.text;
    EXPECT_EQ(r.at, c.at) << c.text;
  }
}

TEST(Parser, TooMuchInputAndNoParseInProgress) {
  // The optional tail leaves s able to end after one NAME or go on, so the parser can't report
  // completion until it sees what follows.
  Grammar g = Load("s: NAME ['+' NAME]\n");
  TextBuilder b;
  b.g = &g;
  LLParser<TextBuilder> p(&g, &b, true);
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "x"), kTok_NAME, "x", 0), Step::kNotStarted);
  p.Start(g.start);
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "x"), kTok_NAME, "x", 0), Step::kMore);
  // s is complete only once a token that cannot continue it comes.
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "y"), kTok_NAME, "y", 1), Step::kTooMuchInput);
  // The refusal above ended the parse, so a further token is answered as if none had been started.
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "y"), kTok_NAME, "y", 2), Step::kNotStarted);
  p.Start(g.start);
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "x"), kTok_NAME, "x", 0), Step::kMore);
  EXPECT_EQ(p.Add(g.Classify(kTok_PLUS, "+"), kTok_PLUS, "+", 1), Step::kMore);
  // After the second NAME nothing can follow, so the parse is done at once, without waiting for
  // another token.
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "z"), kTok_NAME, "z", 2), Step::kDone);
  EXPECT_TRUE(p.complete());
  EXPECT_EQ(b.texts[p.root()], "(s@0 x + z)");
  EXPECT_EQ(p.Add(g.Classify(kTok_NAME, "z"), kTok_NAME, "z", 3), Step::kTooMuchInput);
  EXPECT_TRUE(p.complete());  // the finished tree stays until the next start
  // A new start clears the old root; 0 is the builder's mark for no node.
  p.Start(g.start);
  EXPECT_EQ(p.root(), 0);
}

TEST(Parser, BuilderFailureEndsTheParseAndLeaksNothing) {
  Grammar g = Load(kToy);
  TextBuilder b;
  // Symbols are numbered from 256 in rule order, so expr, the third rule, is 258. It can't be
  // reduced until NL, token 5, shows that no further '+' comes, which is why the failure is
  // reported there.
  b.fail_on_reduce = 256 + 2;  // expr
  Outcome r = Parse(g, "x = a + b NL", true, 0, &b);
  EXPECT_EQ(r.step, Step::kBuilder);
  EXPECT_EQ(r.at, 5);
}

TEST(Parser, NodesTheBuilderKeepsNothingOfAreLeftOut) {
  Grammar g = Load(kToy);
  TextBuilder b;
  // Leaf then succeeds without setting a node. The outer term is left with the inner expr as its
  // one child and is promoted away, as are the symbols above it, while the inner expr keeps two
  // terms.
  b.drop_leaves = true;
  Outcome r = Parse(g, "x = ( a + b ) NL", true, 0, &b);
  EXPECT_EQ(r.step, Step::kDone);
  // Leafless terms stay (no child to promote); the one-child symbols above them go.
  EXPECT_EQ(r.tree, "(expr@3 (term@3) (term@5))");
}

TEST(Parser, DeepNestingIsRefusedAtTheStackBound) {
  Grammar g = LoadFile("Python-Grammar-3.8");
  std::string deep;
  for (int i = 0; i < 2000; ++i) deep += "( ";
  Outcome r = Parse(g, deep);
  EXPECT_EQ(r.step, Step::kStackOverflow);
  // The end marker would be token 2000, so a smaller index shows that the bound was hit while
  // brackets were still being read.
  EXPECT_LT(r.at, 2000);
  // Nesting well inside the bound parses.
  std::string fine;
  for (int i = 0; i < 50; ++i) fine += "( ";
  fine += "x ";
  for (int i = 0; i < 50; ++i) fine += ") ";
  Outcome ok = Parse(g, fine + "NL", true, 257);
  EXPECT_EQ(ok.step, Step::kDone);
}

TEST(Parser, ThreeEightStatements) {
  Grammar g = LoadFile("Python-Grammar-3.8");
  // The second rule of the grammar file, as numbering starts at 256.
  const int32_t file_input = 257;
  const char* good[] = {
      "x = 1 NL",
      "x @= y NL",
      "def f ( a , / , b , * , c = 1 , ** k ) -> int : NL IN return a NL DE",
      "if ( y := f ( x ) ) : NL IN pass NL DE",
      "print ( * a , ** b , c = 1 ) NL",
      "x = [ i for i in y if i ] NL",
      "x = ... NL",
      "from . . . a import ( b , c , ) NL",
      "lambda : ( yield ) NL",
      "a [ 1 : 2 , : : 3 ] NL",
      "x : int = 5 NL",
      "class C ( B , metaclass = M ) : pass NL",
      "return * a , b NL",
  };
  // Only the grammar is tested, not meaning: a return outside a function is accepted here.
  for (const char* text : good) EXPECT_EQ(Parse(g, text, true, file_input).step, Step::kDone) << text;
  const char* bad[] = {"x -> y NL", "x = = 1 NL", "def f ( ) : NL pass NL", "x = ( NL", "print x NL"};
  // Any step other than kDone will do. The def fails for want of an indent, and print is an
  // ordinary name in this grammar, so a second name can't follow it.
  for (const char* text : bad) EXPECT_NE(Parse(g, text, true, file_input).step, Step::kDone) << text;
}

TEST(Parser, TwoSevenStatements) {
  Grammar g = LoadFile("Python-Grammar-2.7");
  const int32_t file_input = 257;
  // Here print and exec begin statements of their own, so "print x" forms refused under the 3.8
  // grammar must now parse.
  const char* good[] = {"print x , y NL", "print >> f , x NL", "exec c in d NL", "x = ` y ` NL",
                        "if a <> b : pass NL", "def f ( ( a , b ) , * c ) : pass NL", "x [ . . . ] NL",
                        "raise E , v , t NL", "x = [ i for i in 1 , 2 ] NL"};
  for (const char* text : good) EXPECT_EQ(Parse(g, text, true, file_input).step, Step::kDone) << text;
  const char* bad[] = {"x @= y NL", "nonlocal x NL", "def f ( * , a ) : pass NL", "x = ... NL"};
  for (const char* text : bad) EXPECT_NE(Parse(g, text, true, file_input).step, Step::kDone) << text;
}

}  // namespace
}  // namespace optpgen::testing
