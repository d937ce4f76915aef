// Helpers of the engine's native tests: grammar loading, a builder that
// writes trees as text, and a small tokenizer for the toy grammars.
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "llparser.h"
#include "pgen.h"
#include "tables.h"

namespace optpgen::testing {

inline Grammar Load(const std::string& text, std::string* error = nullptr) {
  Grammar g;
  std::string err;
  bool ok = BuildGrammar(text, "toy", SharedTokenTables(), &g, &err);
  if (error) *error = ok ? "" : err;
  else EXPECT_TRUE(ok) << err;
  return g;
}

inline std::string ReadFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream s;
  s << f.rdbuf();
  return s.str();
}

inline Grammar LoadFile(const std::string& name) {
  Grammar g;
  std::string err;
  std::string path = std::string(ZELVO_GRAMMAR_DIR) + "/" + name;
  EXPECT_TRUE(BuildGrammar(ReadFile(path), path, SharedTokenTables(), &g, &err)) << err;
  return g;
}

// Nodes are texts: a leaf is its token text, a symbol "(name@context kids...)".
// Counts every handle taken and dropped, so a test can check the balance.
struct TextBuilder {
  using Node = int32_t;  // index into texts; 0 is no node
  using Context = int32_t;
  using Value = std::string;

  const Grammar* g = nullptr;
  std::vector<std::string> texts{""};
  int kept = 0, dropped_contexts = 0, live_nodes = 0;
  int fail_on_reduce = -1;  // symbol whose Reduce fails
  bool drop_leaves = false; // Leaf keeps nothing

  bool Leaf(int32_t, const Value& v, Context, Node* out) {
    if (drop_leaves) return true;
    texts.push_back(v);
    ++live_nodes;
    *out = static_cast<Node>(texts.size() - 1);
    return true;
  }
  bool Reduce(int32_t symbol, Context ctx, Node* kids, int32_t n, Node* out) {
    std::string s = "(" + g->DfaFor(symbol)->name + "@" + std::to_string(ctx);
    for (int32_t i = 0; i < n; ++i) {
      s += " " + texts[kids[i]];
      --live_nodes;
    }
    if (symbol == fail_on_reduce) return false;
    texts.push_back(s + ")");
    ++live_nodes;
    *out = static_cast<Node>(texts.size() - 1);
    return true;
  }
  Context Keep(Context c) {
    ++kept;
    return c;
  }
  void DropNode(Node) { --live_nodes; }
  void DropContext(Context) { ++dropped_contexts; }
};

struct Tok {
  int32_t type;
  std::string text;
};

// Words split at blanks: names, numbers, "NL" for NEWLINE, operators by the
// operator table; ENDMARKER added at the end.
inline std::vector<Tok> Words(const std::string& text) {
  std::vector<Tok> out;
  std::istringstream in(text);
  std::string w;
  TokenTables t = SharedTokenTables();
  while (in >> w) {
    if (w == "NL") out.push_back({kTok_NEWLINE, "\n"});
    else if (w == "IN") out.push_back({kTok_INDENT, ""});
    else if (w == "DE") out.push_back({kTok_DEDENT, ""});
    else if (isalpha(static_cast<unsigned char>(w[0])) || w[0] == '_') out.push_back({kTok_NAME, w});
    else if (isdigit(static_cast<unsigned char>(w[0]))) out.push_back({kTok_NUMBER, w});
    else {
      int32_t type = kTok_ERRORTOKEN;
      for (auto& [op, number] : t.op2number)
        if (op == w) type = number;
      out.push_back({type, w});
    }
  }
  out.push_back({kTok_ENDMARKER, ""});
  return out;
}

// Parses `text` from `start` (the grammar's start when 0); the last step and
// the tree as text.
struct Outcome {
  Step step;
  int32_t at;  // index of the token of the last step
  std::string tree;
};

inline Outcome Parse(const Grammar& g, const std::string& text, bool promote = true, int32_t start = 0,
                     TextBuilder* builder = nullptr) {
  TextBuilder local;
  TextBuilder& b = builder ? *builder : local;
  b.g = &g;
  Outcome r{Step::kMore, -1, ""};
  {
    LLParser<TextBuilder> p(&g, &b, promote);
    p.Start(start ? start : g.start);
    std::vector<Tok> toks = Words(text);
    for (size_t i = 0; i < toks.size(); ++i) {
      r.step = p.Add(g.Classify(toks[i].type, toks[i].text), toks[i].type, toks[i].text, static_cast<int32_t>(i));
      r.at = static_cast<int32_t>(i);
      if (r.step != Step::kMore) break;
    }
    if (p.complete() && p.root()) r.tree = b.texts[p.root()];
  }
  EXPECT_EQ(b.kept, b.dropped_contexts) << "contexts kept and dropped";
  EXPECT_EQ(b.live_nodes, 0) << "nodes left alive";
  return r;
}

}  // namespace optpgen::testing
