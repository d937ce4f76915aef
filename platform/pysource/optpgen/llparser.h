// The table-driven parser: one token at a time over a grammar's DFAs, with an
// explicit stack of bounded depth (no native recursion, however deep the
// input nests).
//
// What the parse makes is up to a builder B, which provides
//   using Node, Context, Value;       Node and Context are cheap handles
//   bool Leaf(int32_t type, const Value&, Context, Node* out);
//   bool Reduce(int32_t symbol, Context, Node* children, int32_t n, Node* out);
//        takes over the n children whatever it returns
//   Context Keep(Context);            a handle of its own on a context
//   void DropNode(Node); void DropContext(Context);
// A null Node (== Node{}) from Leaf or Reduce is kept nowhere: the node does
// not become a child. False from either is a builder failure (kBuilder); the
// parse cannot go on until it is started again.
//
// Every symbol gets the context of its first token. With promotion, a symbol
// that ends with exactly one child is that child and Reduce is not called.
#pragma once

#include <cstdint>
#include <vector>

#include "pgen.h"

namespace optpgen {

// CPython's parsers refuse a stack deeper than this; so does this one, so the
// two accept the same nesting.
inline constexpr int32_t kMaxStackDepth = 1500;

enum class Step : int32_t {
  kMore,          // token taken; the parse goes on
  kDone,          // token taken; the start symbol is complete
  kBadToken,      // the grammar has no label for the token
  kBadInput,      // the token cannot stand here
  kTooMuchInput,  // the start symbol was complete already
  kStackOverflow, // nesting past kMaxStackDepth
  kBuilder,       // the builder failed
  kNotStarted,    // no parse in progress (never started, or failed)
};

template <class B>
class LLParser {
 public:
  using Node = typename B::Node;
  using Context = typename B::Context;
  using Value = typename B::Value;

  LLParser(const Grammar* grammar, B* builder, bool promote) : g_(grammar), b_(builder), promote_(promote) {
    stack_.reserve(kMaxStackDepth);
  }
  ~LLParser() { Clear(); }
  LLParser(const LLParser&) = delete;
  LLParser& operator=(const LLParser&) = delete;

  // Starts a parse of `symbol` (a symbol of the grammar), dropping what an
  // earlier one left.
  void Start(int32_t symbol) {
    Clear();
    stack_.push_back({symbol - kFirstSymbol, 0, Context{}, 0, false});
    state_ = kRunning;
  }

  // Feeds one token whose label is `label` (Grammar::Classify; -1 for none).
  Step Add(int32_t label, int32_t type, const Value& value, Context ctx) {
    if (state_ == kComplete) return Step::kTooMuchInput;
    if (state_ != kRunning) return Step::kNotStarted;
    if (label < 0) return Fail(Step::kBadToken);
    Entry* top = &stack_.back();
    if (!top->has_ctx) {  // the start symbol's context is its first token's
      top->ctx = b_->Keep(ctx);
      top->has_ctx = true;
    }
    for (;;) {
      const Dfa& dfa = g_->dfas[top->dfa];
      const DfaState& st = dfa.states[top->state];
      const Arc* arc = dfa.arcs.data() + st.first_arc;
      const Arc* end = arc + st.arc_count;
      const Dfa* sub = nullptr;
      const size_t labels = g_->labels.size();
      const int32_t k = !dfa.moves.empty() && static_cast<size_t>(label) < labels
                            ? dfa.moves[static_cast<size_t>(top->state) * labels + static_cast<size_t>(label)]
                            : g_->ArcFor(dfa, st, label);
      if (k < 0) {
        arc = end;
      } else {
        arc += k;
        if (arc->label != label) sub = &g_->dfas[g_->labels[arc->label].type - kFirstSymbol];
      }
      if (arc == end) {
        if (!st.accepting) return Fail(Step::kBadInput);
        if (!Pop()) return Fail(Step::kBuilder);
        if (stack_.empty()) return Fail(Step::kTooMuchInput);
        top = &stack_.back();
        continue;
      }
      top->state = arc->next;
      if (sub) {
        if (static_cast<int32_t>(stack_.size()) >= kMaxStackDepth) return Fail(Step::kStackOverflow);
        stack_.push_back({sub->symbol - kFirstSymbol, 0, b_->Keep(ctx), static_cast<uint32_t>(children_.size()), true});
        top = &stack_.back();
        continue;
      }
      // Shift, then pop every symbol that cannot take more.
      Node leaf{};
      if (!b_->Leaf(type, value, ctx, &leaf)) return Fail(Step::kBuilder);
      if (leaf != Node{}) children_.push_back(leaf);
      while (g_->dfas[top->dfa].states[top->state].final()) {
        if (!Pop()) return Fail(Step::kBuilder);
        if (stack_.empty()) {
          state_ = kComplete;
          return Step::kDone;
        }
        top = &stack_.back();
      }
      return Step::kMore;
    }
  }

  bool complete() const { return state_ == kComplete; }
  bool running() const { return state_ == kRunning; }
  // The finished tree (null before the parse is complete). Still owned here.
  Node root() const { return root_; }
  int32_t depth() const { return static_cast<int32_t>(stack_.size()); }

  // Drops everything a parse holds; no parse is in progress afterwards.
  void Clear() {
    for (Entry& e : stack_)
      if (e.has_ctx) b_->DropContext(e.ctx);
    stack_.clear();
    for (Node n : children_) b_->DropNode(n);
    children_.clear();
    if (root_ != Node{}) b_->DropNode(root_);
    root_ = Node{};
    state_ = kIdle;
  }

  // Calls f(Node) and g(Context) on every handle the parse holds.
  template <class F, class G>
  void Visit(F f, G g) const {
    for (const Entry& e : stack_)
      if (e.has_ctx) g(e.ctx);
    for (Node n : children_) f(n);
    if (root_ != Node{}) f(root_);
  }

 private:
  struct Entry {
    int32_t dfa;     // index into the grammar's DFAs
    int32_t state;   // current state; for a parent, the state to return to
    Context ctx;
    uint32_t base;   // where this symbol's children begin in children_
    bool has_ctx;
  };
  enum State { kIdle, kRunning, kComplete, kFailed };

  Step Fail(Step why) {
    state_ = kFailed;
    return why;
  }

  // Completes the symbol on top of the stack.
  bool Pop() {
    Entry e = stack_.back();
    stack_.pop_back();
    int32_t n = static_cast<int32_t>(children_.size() - e.base);
    Node result{};
    bool ok = true;
    if (promote_ && n == 1) {
      result = children_.back();
      children_.pop_back();
    } else {
      ok = b_->Reduce(e.dfa + kFirstSymbol, e.ctx, children_.data() + e.base, n, &result);
      children_.resize(e.base);
    }
    if (e.has_ctx) b_->DropContext(e.ctx);
    if (!ok) return false;
    if (result != Node{}) {
      if (stack_.empty())
        root_ = result;
      else
        children_.push_back(result);
    }
    return true;
  }

  const Grammar* g_;
  B* b_;
  bool promote_;
  State state_ = kIdle;
  std::vector<Entry> stack_;
  std::vector<Node> children_;
  Node root_{};
};

}  // namespace optpgen
