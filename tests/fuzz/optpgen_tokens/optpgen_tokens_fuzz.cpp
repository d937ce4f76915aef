// Fuzz target for the grammar engine's parser: token streams into the 3.8
// grammar. Two input forms:
//   - first byte 0xff: the rest is source text, cut into tokens by a small
//     scanner (names, numbers, quoted strings, operators by longest match,
//     NEWLINE, INDENT/DEDENT from leading blanks), so that real code seeds
//     reach deep into the grammar;
//   - otherwise each byte picks a token of the grammar's own vocabulary (and
//     one it does not know), so that any order of tokens can be tried.
// Nodes are heap cells freed as they are consumed or dropped, so ownership
// faults are AddressSanitizer reports; the checks: contexts balance, no node
// is left, the stack bound holds, a failed parse takes nothing more.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "llparser.h"
#include "pgen.h"
#include "tables.h"

namespace {

using namespace optpgen;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "optpgen invariant broken: %s\n", what);
  std::abort();
}

struct CellBuilder {
  using Node = int*;
  using Context = int*;
  using Value = int;
  long live_nodes = 0, live_contexts = 0;

  bool Leaf(int32_t, const Value& v, Context, Node* out) {
    if (v % 7 == 3) return true;  // kept nowhere
    *out = new int(v);
    ++live_nodes;
    return true;
  }
  bool Reduce(int32_t symbol, Context ctx, Node* kids, int32_t n, Node* out) {
    int sum = symbol + *ctx;
    for (int32_t i = 0; i < n; ++i) {
      sum += *kids[i];
      delete kids[i];
      --live_nodes;
    }
    *out = new int(sum);
    ++live_nodes;
    return true;
  }
  Context Keep(Context c) {
    ++live_contexts;
    return new int(*c);
  }
  void DropNode(Node n) {
    delete n;
    --live_nodes;
  }
  void DropContext(Context c) {
    delete c;
    --live_contexts;
  }
};

struct Tok {
  int32_t type;
  std::string text;
};

const Grammar& TheGrammar() {
  static Grammar g = [] {
    std::string path = std::string(ZELVO_GRAMMAR_DIR) + "/Python-Grammar-3.8";
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) Fail("grammar file missing");
    std::string text;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    std::fclose(f);
    Grammar out;
    std::string error;
    if (!BuildGrammar(text, path, SharedTokenTables(), &out, &error)) Fail(error.c_str());
    return out;
  }();
  return g;
}

// The grammar's vocabulary, one token per label, and one it has no label for.
const std::vector<Tok>& Vocabulary() {
  static std::vector<Tok> v = [] {
    const Grammar& g = TheGrammar();
    TokenTables t = SharedTokenTables();
    std::vector<Tok> out;
    for (const Label& l : g.labels) {
      if (l.type >= kFirstSymbol || &l == &g.labels[0]) continue;
      std::string text = l.text.empty() ? "x" : l.text;
      for (auto& [op, number] : t.op2number)
        if (number == l.type && l.text.empty()) text = op;
      out.push_back({l.type, text});
    }
    out.push_back({kTok_ERRORTOKEN, "$"});
    return out;
  }();
  return v;
}

bool IsAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

std::vector<Tok> Scan(const uint8_t* data, size_t size) {
  static const TokenTables t = SharedTokenTables();
  std::vector<Tok> out;
  std::vector<int> indents{0};
  size_t i = 0;
  bool line_start = true;
  int depth = 0;
  while (i < size) {
    char c = static_cast<char>(data[i]);
    if (line_start && depth == 0) {
      int col = 0;
      while (i < size && (data[i] == ' ' || data[i] == '\t')) ++col, ++i;
      if (i >= size || data[i] == '\n' || data[i] == '#') {
        while (i < size && data[i] != '\n') ++i;
        ++i;
        continue;
      }
      if (col > indents.back()) {
        indents.push_back(col);
        out.push_back({kTok_INDENT, ""});
      }
      while (col < indents.back()) {
        indents.pop_back();
        out.push_back({kTok_DEDENT, ""});
      }
      line_start = false;
      continue;
    }
    if (c == '\n') {
      if (depth == 0) out.push_back({kTok_NEWLINE, "\n"});
      line_start = true;
      ++i;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
    } else if (c == '#') {
      while (i < size && data[i] != '\n') ++i;
    } else if (IsAlpha(c) || static_cast<unsigned char>(c) >= 0x80) {
      size_t s = i;
      while (i < size && (IsAlpha(static_cast<char>(data[i])) || IsDigit(static_cast<char>(data[i])) || data[i] >= 0x80)) ++i;
      out.push_back({kTok_NAME, std::string(reinterpret_cast<const char*>(data + s), i - s)});
    } else if (IsDigit(c)) {
      size_t s = i;
      while (i < size && (IsDigit(static_cast<char>(data[i])) || IsAlpha(static_cast<char>(data[i])) || data[i] == '.')) ++i;
      out.push_back({kTok_NUMBER, std::string(reinterpret_cast<const char*>(data + s), i - s)});
    } else if (c == '"' || c == '\'') {
      size_t s = i++;
      while (i < size && data[i] != static_cast<uint8_t>(c) && data[i] != '\n') i += data[i] == '\\' ? 2 : 1;
      i = i < size ? i + 1 : size;
      out.push_back({kTok_STRING, std::string(reinterpret_cast<const char*>(data + s), i - s)});
    } else {
      size_t best = 0;
      int32_t type = kTok_ERRORTOKEN;
      for (auto& [op, number] : t.op2number)
        if (op.size() > best && i + op.size() <= size && op.compare(0, op.size(), reinterpret_cast<const char*>(data + i), op.size()) == 0) {
          best = op.size();
          type = number;
        }
      if (!best) best = 1;
      std::string text(reinterpret_cast<const char*>(data + i), best);
      if (text == "(" || text == "[" || text == "{") ++depth;
      if ((text == ")" || text == "]" || text == "}") && depth > 0) --depth;
      out.push_back({type, text});
      i += best;
    }
  }
  out.push_back({kTok_NEWLINE, ""});
  while (indents.size() > 1) {
    indents.pop_back();
    out.push_back({kTok_DEDENT, ""});
  }
  out.push_back({kTok_ENDMARKER, ""});
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Grammar& g = TheGrammar();
  std::vector<Tok> toks;
  if (size > 0 && data[0] == 0xff) {
    toks = Scan(data + 1, size - 1);
  } else {
    const std::vector<Tok>& vocab = Vocabulary();
    for (size_t i = 0; i < size; ++i) toks.push_back(vocab[data[i] % vocab.size()]);
    toks.push_back({kTok_ENDMARKER, ""});
  }
  CellBuilder b;
  {
    LLParser<CellBuilder> p(&g, &b, size % 2 == 0);
    const int32_t file_input = g.start + 1;
    p.Start(file_input);
    for (size_t i = 0; i < toks.size(); ++i) {
      int ctx_value = static_cast<int>(i);
      Step s = p.Add(g.Classify(toks[i].type, toks[i].text), toks[i].type, static_cast<int>(i), &ctx_value);
      if (p.depth() > kMaxStackDepth) Fail("stack past its bound");
      if (s == Step::kDone && !p.complete()) Fail("done but not complete");
      if (s != Step::kMore) {
        // A finished parse refuses more as too much; a failed one takes nothing.
        int more = 0;
        Step after = p.Add(g.Classify(kTok_NAME, "x"), kTok_NAME, 1, &more);
        if (after != (p.complete() ? Step::kTooMuchInput : Step::kNotStarted)) Fail("a stopped parse took more");
        p.Start(file_input);  // go on with the rest, from a fresh start
      }
    }
  }
  if (b.live_nodes != 0) Fail("nodes left alive");
  if (b.live_contexts != 0) Fail("contexts left alive");
  return 0;
}
