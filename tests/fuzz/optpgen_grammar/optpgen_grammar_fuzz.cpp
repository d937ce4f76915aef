// Fuzz target for the grammar reader: arbitrary bytes as a grammar file, read
// with the shared token tables. A grammar that is accepted must make sound
// tables (every arc leads to a state of its DFA, every label is known, no
// rule can match nothing) and is then given a stream of its own tokens.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "llparser.h"
#include "pgen.h"
#include "tables.h"

namespace {

using namespace optpgen;

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "optpgen invariant broken: %s\n", what);
  std::abort();
}

struct CountBuilder {
  using Node = int;
  using Context = int;
  using Value = int;
  long live = 0;
  bool Leaf(int32_t, const Value&, Context, Node* out) {
    ++live;
    *out = 1;
    return true;
  }
  bool Reduce(int32_t, Context, Node*, int32_t n, Node* out) {
    live -= n - 1;
    *out = 1;
    return true;
  }
  Context Keep(Context c) { return c; }
  void DropNode(Node) { --live; }
  void DropContext(Context) {}
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const TokenTables tables = SharedTokenTables();
  Grammar g;
  std::string error;
  std::string_view text(reinterpret_cast<const char*>(data), size);
  if (!BuildGrammar(text, "fuzz", tables, &g, &error)) {
    if (error.rfind("fuzz:", 0) != 0) Fail("error without the file name");
    return 0;
  }
  if (g.dfas.empty()) Fail("accepted grammar without rules");
  for (const Dfa& d : g.dfas) {
    if (d.states.empty() || d.states[0].accepting) Fail("rule matching the empty input");
    for (const DfaState& s : d.states)
      if (s.first_arc < 0 || s.first_arc + s.arc_count > static_cast<int32_t>(d.arcs.size())) Fail("arc range");
    for (const Arc& a : d.arcs) {
      if (a.next < 0 || a.next >= static_cast<int32_t>(d.states.size())) Fail("arc target");
      if (a.label <= 0 || a.label >= static_cast<int32_t>(g.labels.size())) Fail("arc label");
      int32_t t = g.labels[a.label].type;
      if (t >= kFirstSymbol && !g.DfaFor(t)) Fail("label of no rule");
    }
  }
  CountBuilder b;
  {
    LLParser<CountBuilder> p(&g, &b, size % 2 == 1);
    p.Start(g.start);
    for (size_t i = 0; i < 256; ++i) {
      const Label& l = g.labels[1 + (i * 7 + size) % (g.labels.size() - 1)];
      if (l.type >= kFirstSymbol) continue;
      Step s = p.Add(g.Classify(l.type, l.text), l.type, 0, static_cast<int>(i));
      if (s != Step::kMore) p.Start(g.start);
    }
  }
  if (b.live != 0) Fail("nodes left alive");
  return 0;
}
