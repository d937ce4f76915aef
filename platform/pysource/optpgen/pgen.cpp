// The grammar reader: pgen notation -> NFA per rule -> DFA per rule (subset
// construction, then equal states merged) -> labels and first sets, with the
// checks that make the tables safe for an LL(1) parser.
#include "pgen.h"

#include <algorithm>
#include <map>
#include <set>

namespace optpgen {
namespace {

// --- the grammar file's tokens ----------------------------------------------------------

enum class Kind { kName, kString, kOp, kNewline, kEnd };

// One token of the grammar text. For kNewline and kEnd the lexer leaves text as it was, so kind
// must be looked at before text.
struct GToken {
  Kind kind = Kind::kEnd;
  std::string text;  // a name, a quoted item's contents, or the operator character
  int line = 1;
};

bool IsNameStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || (c >= '0' && c <= '9'); }

// Splits the grammar text into tokens on demand. It holds a view, so the text must outlive it.
// Newlines count as tokens only outside brackets, which is how a rule can run over several lines
// without a continuation mark.
class Lexer {
 public:
  explicit Lexer(std::string_view text) : s_(text) {}

  // The next token; false with `error` set on a malformed text.
  bool Next(GToken* t, std::string* error) {
    for (;;) {
      if (pos_ >= s_.size()) {
        t->kind = Kind::kEnd;
        t->line = line_;
        // An open bracket swallows the newlines after it, so a missing closer may show up only
        // here, at the end of the text.
        if (depth_ > 0) return Fail("end of file inside brackets", error);
        return true;
      }
      char c = s_[pos_];
      if (c == ' ' || c == '\t' || c == '\f' || c == '\r') {
        ++pos_;
      } else if (c == '#') {
        while (pos_ < s_.size() && s_[pos_] != '\n') ++pos_;
      } else if (c == '\\' && pos_ + 1 < s_.size() && s_[pos_ + 1] == '\n') {
        // A backslash right before a newline joins the lines: both characters are skipped, no
        // kNewline is produced, and the line count still moves on.
        pos_ += 2;
        ++line_;
      } else if (c == '\n') {
        ++pos_;
        ++line_;
        if (depth_ == 0) {
          t->kind = Kind::kNewline;
          t->line = line_ - 1;
          return true;
        }
      } else {
        break;
      }
    }
    t->line = line_;
    t->text.clear();
    char c = s_[pos_];
    if (IsNameStart(c)) {
      size_t start = pos_;
      while (pos_ < s_.size() && IsNameChar(s_[pos_])) ++pos_;
      t->kind = Kind::kName;
      t->text.assign(s_.substr(start, pos_ - start));
      return true;
    }
    if (c == '\'' || c == '"') {
      ++pos_;
      for (;;) {
        if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail("unterminated quoted item", error);
        char d = s_[pos_++];
        if (d == c) break;
        // A backslash makes the next character stand for itself, so \' puts a quote into the text
        // and \n puts in the letter n. It cannot carry an item past the end of its line.
        if (d == '\\') {
          if (pos_ >= s_.size() || s_[pos_] == '\n') return Fail("unterminated quoted item", error);
          d = s_[pos_++];
        }
        t->text.push_back(d);
      }
      t->kind = Kind::kString;
      return true;
    }
    if (c == ':' || c == '|' || c == '*' || c == '+' || c == '(' || c == ')' || c == '[' || c == ']') {
      ++pos_;
      if (c == '(' || c == '[') {
        // Both bracket kinds share one counter, so "(a]" gets through here and is turned down by
        // ParseAtom, which wants ')'.
        if (++depth_ > kMaxNesting) return Fail("brackets nested too deeply", error);
      } else if (c == ')' || c == ']') {
        if (--depth_ < 0) return Fail(std::string("unmatched '") + c + "'", error);
      }
      t->kind = Kind::kOp;
      t->text.assign(1, c);
      return true;
    }
    // Printable ASCII is shown as it is and other bytes in hex, so the byte 0xc3 is reported as
    // \xc3. The masks keep the digit indexes in 0 to 15 even where char is signed.
    std::string what = "unexpected character ";
    if (static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x7f)
      what += std::string("'") + c + "'";
    else
      what += "\\x" + std::string(1, "0123456789abcdef"[(c >> 4) & 15]) + "0123456789abcdef"[c & 15];
    return Fail(what, error);
  }

  int line() const { return line_; }

 private:
  bool Fail(const std::string& what, std::string* error) {
    *error = std::to_string(line_) + ": " + what;
    return false;
  }

  std::string_view s_;
  size_t pos_ = 0;
  int line_ = 1;
  int depth_ = 0;
};

// --- NFAs --------------------------------------------------------------------------------

struct NfaArc {
  // Index into the Reader's interned items, which Builder later maps to labels.
  int32_t item;  // -1: an empty move
  int32_t to;
};

// A rule's automaton with one start and one finish state. States are indexes into arcs, so they
// stay valid while the vector grows.
struct Nfa {
  std::vector<std::vector<NfaArc>> arcs;
  int32_t start = 0, finish = 0;
  int32_t NewState() {
    arcs.emplace_back();
    return static_cast<int32_t>(arcs.size() - 1);
  }
  void AddArc(int32_t from, int32_t to, int32_t item = -1) { arcs[from].push_back({item, to}); }
};

struct Item {
  std::string text;  // a name, or a quoted item's contents
  bool quoted;
  int line;          // where it first appears
};

struct Rule {
  std::string name;
  int line;
  Nfa nfa;
};

// Reads the rules of the file, each into an NFA over interned items.
class Reader {
 public:
  Reader(std::string_view text) : lex_(text) {}

  // Appends the rules in file order, and Builder numbers symbols by that order. On failure both
  // output vectors may be partly filled, and *error holds "line: message".
  bool Read(std::vector<Rule>* rules, std::vector<Item>* items, std::string* error) {
    error_ = error;
    items_ = items;
    if (!Advance()) return false;
    while (tok_.kind != Kind::kEnd) {
      if (tok_.kind == Kind::kNewline) {
        if (!Advance()) return false;
        continue;
      }
      if (tok_.kind != Kind::kName) return Expected("a rule name");
      if (static_cast<int>(rules->size()) >= kMaxRules) return Fail("too many rules");
      Rule rule{tok_.text, tok_.line, {}};
      if (!Advance()) return false;
      if (!IsOp(':')) return Expected("':' after the rule name");
      if (!Advance()) return false;
      // The Parse methods add states to whichever NFA this points at. It refers to the local rule,
      // so it is set afresh for each one and is stale once the rule has been moved into the
      // vector.
      nfa_ = &rule.nfa;
      int32_t a, z;
      if (!ParseRhs(&a, &z, 0)) return false;
      rule.nfa.start = a;
      rule.nfa.finish = z;
      // ParseRhs stops at the first token that cannot continue it. In "a: b c: d" that is the
      // second ':', which is reported here.
      if (tok_.kind != Kind::kNewline && tok_.kind != Kind::kEnd) return Expected("the end of the rule");
      rules->push_back(std::move(rule));
    }
    return true;
  }

 private:
  bool Advance() {
    if (!lex_.Next(&tok_, error_)) return false;
    return true;
  }
  bool IsOp(char c) const { return tok_.kind == Kind::kOp && tok_.text[0] == c; }
  bool Fail(const std::string& what) {
    *error_ = std::to_string(tok_.line) + ": " + what;
    return false;
  }
  bool Expected(const char* what) {
    std::string found;
    switch (tok_.kind) {
      case Kind::kName: found = "name '" + tok_.text + "'"; break;
      case Kind::kString: found = "quoted item '" + tok_.text + "'"; break;
      case Kind::kOp: found = "'" + tok_.text + "'"; break;
      case Kind::kNewline: found = "the end of the line"; break;
      case Kind::kEnd: found = "the end of the file"; break;
    }
    return Fail(std::string("expected ") + what + ", found " + found);
  }

  // Gives equal items one index. The leading quote in the key keeps the quoted 'if' apart from a
  // bare name if; no name can start with a quote, so the two never clash. The line stored is that
  // of the first use, which later errors cite.
  int32_t Intern(const GToken& t) {
    std::string key = (t.kind == Kind::kString ? "'" : "") + t.text;
    auto it = ids_.find(key);
    if (it != ids_.end()) return it->second;
    int32_t id = static_cast<int32_t>(items_->size());
    items_->push_back({t.text, t.kind == Kind::kString, t.line});
    ids_.emplace(std::move(key), id);
    return id;
  }

  // rhs: alt ('|' alt)*
  bool ParseRhs(int32_t* a, int32_t* z, int depth) {
    if (!ParseAlt(a, z, depth)) return false;
    if (!IsOp('|')) return true;
    // A single alternative is returned as it stands. With two or more, a new start gets an empty
    // move to each alternative and each end an empty move to a new finish, so no alternative's own
    // loops can lead into another.
    int32_t aa = nfa_->NewState(), zz = nfa_->NewState();
    nfa_->AddArc(aa, *a);
    nfa_->AddArc(*z, zz);
    while (IsOp('|')) {
      if (!Advance()) return false;
      int32_t b, y;
      if (!ParseAlt(&b, &y, depth)) return false;
      nfa_->AddArc(aa, b);
      nfa_->AddArc(y, zz);
    }
    *a = aa;
    *z = zz;
    return true;
  }

  // alt: item+
  bool ParseAlt(int32_t* a, int32_t* z, int depth) {
    if (!ParseItem(a, z, depth)) return false;
    while (tok_.kind == Kind::kName || tok_.kind == Kind::kString || IsOp('(') || IsOp('[')) {
      int32_t b, y;
      if (!ParseItem(&b, &y, depth)) return false;
      // Chains the items: the end of what has been read so far gets an empty move to the start of
      // the next one, and *a stays at the first item.
      nfa_->AddArc(*z, b);
      *z = y;
    }
    return true;
  }

  // item: '[' rhs ']' | atom ['+' | '*']
  bool ParseItem(int32_t* a, int32_t* z, int depth) {
    if (IsOp('[')) {
      // Each bracket level costs a round of recursion through ParseRhs, ParseAlt and ParseItem, so
      // this bound also limits the native stack.
      if (depth >= kMaxNesting) return Fail("brackets nested too deeply");
      if (!Advance() || !ParseRhs(a, z, depth + 1)) return false;
      if (!IsOp(']')) return Expected("']'");
      if (!Advance()) return false;
      // An empty move from start to finish lets the whole bracket be skipped.
      nfa_->AddArc(*a, *z);
      return true;
    }
    if (!ParseAtom(a, z, depth)) return false;
    if (IsOp('+') || IsOp('*')) {
      bool star = IsOp('*');
      if (!Advance()) return false;
      // The move back from the end to the start allows repeats. For '*' the start also becomes the
      // finish, so zero passes are accepted: "x*" enters and leaves at one state, with x as a loop
      // around it.
      nfa_->AddArc(*z, *a);
      if (star) *z = *a;
    }
    return true;
  }

  // atom: '(' rhs ')' | NAME | STRING
  bool ParseAtom(int32_t* a, int32_t* z, int depth) {
    if (IsOp('(')) {
      if (depth >= kMaxNesting) return Fail("brackets nested too deeply");
      if (!Advance() || !ParseRhs(a, z, depth + 1)) return false;
      if (!IsOp(')')) return Expected("')'");
      return Advance();
    }
    if (tok_.kind == Kind::kName || tok_.kind == Kind::kString) {
      // LabelForItem reads text[0] of a quoted item, so an empty one must not get past this point.
      if (tok_.kind == Kind::kString && tok_.text.empty()) return Fail("empty quoted item");
      *a = nfa_->NewState();
      *z = nfa_->NewState();
      nfa_->AddArc(*a, *z, Intern(tok_));
      return Advance();
    }
    return Expected("a name, a quoted item, '(' or '['");
  }

  Lexer lex_;
  // One token of lookahead. Each Parse method starts with the first token of its construct here
  // and, on success, leaves the first token after it.
  GToken tok_;
  std::string* error_ = nullptr;
  std::vector<Item>* items_ = nullptr;
  std::map<std::string, int32_t> ids_;
  Nfa* nfa_ = nullptr;
};

// --- DFAs --------------------------------------------------------------------------------

void Closure(const Nfa& nfa, int32_t state, std::vector<char>* seen, std::vector<int32_t>* out) {
  // A work list instead of recursion, so long chains of empty moves use no native stack. The seen
  // marks end the cycles that '*' and '+' create and keep a state from being listed twice when
  // several starts share one seen vector.
  std::vector<int32_t> todo{state};
  while (!todo.empty()) {
    int32_t s = todo.back();
    todo.pop_back();
    if ((*seen)[s]) continue;
    (*seen)[s] = 1;
    out->push_back(s);
    for (const NfaArc& arc : nfa.arcs[s])
      if (arc.item < 0) todo.push_back(arc.to);
  }
}

struct RawState {
  bool accepting;
  std::vector<Arc> arcs;  // sorted by label
};

// Subset construction over labels (items mapped to labels first, so that two
// texts with one number lead to one arc). False when the rule grows too large.
bool MakeDfa(const Nfa& nfa, const std::vector<int32_t>& item_label, std::vector<RawState>* out) {
  std::map<std::vector<int32_t>, int32_t> index;
  std::vector<std::vector<int32_t>> sets;
  std::vector<char> seen(nfa.arcs.size(), 0);
  auto closure_of = [&](const std::vector<int32_t>& starts) {
    std::fill(seen.begin(), seen.end(), 0);
    std::vector<int32_t> set;
    for (int32_t s : starts) Closure(nfa, s, &seen, &set);
    // Sorted so that equal sets compare equal as map keys, and so that add can use a binary
    // search.
    std::sort(set.begin(), set.end());
    return set;
  };
  auto add = [&](std::vector<int32_t> set) -> int32_t {
    auto it = index.find(set);
    if (it != index.end()) return it->second;
    int32_t id = static_cast<int32_t>(sets.size());
    bool accepting = std::binary_search(set.begin(), set.end(), nfa.finish);
    index.emplace(set, id);
    sets.push_back(std::move(set));
    out->push_back({accepting, {}});
    return id;
  };
  add(closure_of({nfa.start}));
  // add appends to sets while this loop runs, so the size is read again on each pass; the loop
  // ends when no state leads to an unseen set. The limit is tested at the top of every pass, which
  // stops a rule whose sets multiply.
  for (size_t i = 0; i < sets.size(); ++i) {
    if (sets.size() > static_cast<size_t>(kMaxStatesPerRule)) return false;
    std::map<int32_t, std::vector<int32_t>> moves;  // label -> NFA states reached
    for (int32_t s : sets[i])
      for (const NfaArc& arc : nfa.arcs[s])
        if (arc.item >= 0) moves[item_label[arc.item]].push_back(arc.to);
    // An ordered map, so arcs come out sorted by label, as RawState promises and SimplifyDfa's
    // comparison needs.
    for (auto& [label, targets] : moves) {
      // add may reallocate both sets and *out. That is why moves was filled beforehand and
      // (*out)[i] is looked up only after this call.
      int32_t next = add(closure_of(targets));
      (*out)[i].arcs.push_back({label, next});
    }
  }
  return sets.size() <= static_cast<size_t>(kMaxStatesPerRule);
}

// Merges states that accept alike and have the same arcs, until none are
// left; then keeps the states reachable from the start, in order.
void SimplifyDfa(std::vector<RawState>* states) {
  std::vector<RawState>& st = *states;
  // In "'a' 'x' | 'b' 'x'", state 0 goes to 1 on a and 2 on b, and these go on to 3 and 4. Pass
  // one sends arcs for 4 to 3, which makes 1 and 2 alike; pass two sends arcs for 2 to 1; pass
  // three redirects nothing and stops. States 0, 1 and 3 are kept as 0, 1 and 2.
  for (bool changed = true; changed;) {
    changed = false;
    std::map<std::pair<bool, std::vector<std::pair<int32_t, int32_t>>>, int32_t> canon;
    std::vector<int32_t> repl(st.size());
    for (size_t i = 0; i < st.size(); ++i) {
      std::vector<std::pair<int32_t, int32_t>> sig;
      for (const Arc& a : st[i].arcs) sig.emplace_back(a.label, a.next);
      // The lowest index of a group becomes its representative, so state 0, the start, is never
      // replaced.
      auto [it, fresh] = canon.emplace(std::make_pair(st[i].accepting, std::move(sig)), static_cast<int32_t>(i));
      repl[i] = it->second;
      if (!fresh) changed = true;
    }
    if (!changed) break;
    // Merged states stay in the vector until the end and turn up as duplicates on every later
    // pass, so progress is measured by arcs redirected and not by duplicates found.
    changed = false;
    for (RawState& s : st)
      for (Arc& a : s.arcs)
        if (repl[a.next] != a.next) {
          a.next = repl[a.next];
          changed = true;
        }
    if (!changed) break;  // only unreachable duplicates were found
  }
  // Keep what the start reaches, renumbered in order of discovery.
  std::vector<int32_t> number(st.size(), -1);
  // Doubles as the queue of the walk: states are appended while the loop goes through them, and a
  // state's position here is its new number.
  std::vector<int32_t> order{0};
  number[0] = 0;
  for (size_t i = 0; i < order.size(); ++i)
    for (const Arc& a : st[order[i]].arcs)
      if (number[a.next] < 0) {
        number[a.next] = static_cast<int32_t>(order.size());
        order.push_back(a.next);
      }
  std::vector<RawState> kept;
  kept.reserve(order.size());
  for (int32_t old : order) {
    RawState s = std::move(st[old]);
    // Every target has a number by now, because the walk above followed all arcs of the states it
    // kept.
    for (Arc& a : s.arcs) a.next = number[a.next];
    kept.push_back(std::move(s));
  }
  st = std::move(kept);
}

// --- the grammar -----------------------------------------------------------------------------

class Builder {
 public:
  Builder(const std::string& filename, const TokenTables& tables, Grammar* g, std::string* error)
      : filename_(filename), tables_(tables), g_(g), error_(error) {}

  // The steps depend on each other. Names are numbered before items get labels, so a rule may
  // refer to one defined later. The labels are complete before the bit sets are sized, and the
  // first sets are made before the states are checked against them.
  bool Build(std::string_view text) {
    std::vector<Rule> rules;
    std::vector<Item> items;
    std::string err;
    if (!Reader(text).Read(&rules, &items, &err)) return Fail(err);
    if (rules.empty()) return Fail("1: the grammar has no rules");

    g_->filename = filename_;
    // Takes up index 0, so the labels made for items start at 1 and no arc carries 0.
    g_->labels.push_back({0, ""});  // EMPTY
    g_->token_labels.assign(kFirstSymbol, -1);
    for (const auto& [number, name] : tables_.number2name) {
      // Tokens and symbols share one number space, and a label's type counts as a rule from
      // kFirstSymbol up, so a token number in that range would be taken for a rule. The 0 in the
      // message stands where a line number would go, since the table has none.
      if (number < 0 || number >= kFirstSymbol)
        return Fail("0: token number " + std::to_string(number) + " of " + name + " is not below 256");
      token_by_name_.emplace(name, number);
      if (name == "NAME") g_->name_token = number;
    }
    for (const auto& [text, number] : tables_.op2number) op_by_text_.emplace(text, number);

    for (size_t i = 0; i < rules.size(); ++i) {
      auto [it, fresh] = symbol_by_name_.emplace(rules[i].name, kFirstSymbol + static_cast<int32_t>(i));
      if (!fresh)
        return Fail(std::to_string(rules[i].line) + ": rule '" + rules[i].name + "' is defined twice (first at line " +
                    std::to_string(rules[it->second - kFirstSymbol].line) + ")");
    }

    std::vector<int32_t> item_label(items.size());
    for (size_t i = 0; i < items.size(); ++i)
      if (!LabelForItem(items[i], &item_label[i])) return false;

    // Sized once and not resized later, so references such as MakeFirst's dfa hold across its
    // recursion.
    g_->dfas.resize(rules.size());
    for (size_t i = 0; i < rules.size(); ++i) {
      std::vector<RawState> raw;
      const Rule& rule = rules[i];
      if (!MakeDfa(rule.nfa, item_label, &raw))
        return Fail(std::to_string(rule.line) + ": rule '" + rule.name + "' is too large");
      SimplifyDfa(&raw);
      // First sets are taken from the arcs of a rule's start state alone. That is sound only when
      // every rule consumes at least one token, so a rule that could match nothing is refused.
      if (raw[0].accepting)
        return Fail(std::to_string(rule.line) + ": rule '" + rule.name + "' can match the empty input");
      Dfa& dfa = g_->dfas[i];
      dfa.name = rule.name;
      dfa.symbol = kFirstSymbol + static_cast<int32_t>(i);
      dfa.line = rule.line;
      for (const RawState& s : raw) {
        // first_arc is read before this state's arcs are appended. If state 0 has two arcs and
        // state 1 has three, they get the slices (0, 2) and (2, 3) of the shared array.
        dfa.states.push_back({static_cast<int32_t>(dfa.arcs.size()), static_cast<int32_t>(s.arcs.size()), s.accepting});
        dfa.arcs.insert(dfa.arcs.end(), s.arcs.begin(), s.arcs.end());
      }
    }
    g_->start = kFirstSymbol;

    // One bit per label, rounded up to whole words: 64 labels take one word, 65 take two.
    words_ = (g_->labels.size() + 63) / 64;
    state_.assign(rules.size(), 0);
    for (size_t i = 0; i < rules.size(); ++i)
      if (!MakeFirst(static_cast<int32_t>(i))) return false;
    for (const Dfa& dfa : g_->dfas)
      for (size_t s = 0; s < dfa.states.size(); ++s)
        if (!CheckState(dfa, dfa.states[s])) return false;
    BuildMoves(g_);
    return true;
  }

 private:
  // Puts the file name before a message that already starts with its line, giving "name:12: text".
  bool Fail(const std::string& what) {
    *error_ = filename_ + ":" + what;
    return false;
  }

  int32_t NewLabel(int32_t type, const std::string& text) {
    g_->labels.push_back({type, text});
    return static_cast<int32_t>(g_->labels.size() - 1);
  }

  // Finds or makes the label of an item. A bare name is looked up among the rules first, so a rule
  // hides a token of the same name. A quoted item that starts like a name is a keyword; other
  // quoted items must be in the operator table.
  bool LabelForItem(const Item& item, int32_t* out) {
    const std::string at = std::to_string(item.line) + ": ";
    if (!item.quoted) {
      auto sym = symbol_by_name_.find(item.text);
      if (sym != symbol_by_name_.end()) return Remember(label_by_symbol_, sym->second, sym->second, "", out);
      auto tok = token_by_name_.find(item.text);
      if (tok != token_by_name_.end()) return Remember(label_by_token_, tok->second, tok->second, "", out);
      return Fail(at + "unknown name '" + item.text + "'");
    }
    if (IsNameStart(item.text[0])) {
      for (char c : item.text)
        if (!IsNameChar(c)) return Fail(at + "unknown quoted item '" + item.text + "'");
      if (g_->name_token < 0) return Fail(at + "keyword '" + item.text + "' needs a NAME token in the token table");
      auto it = g_->keywords.find(item.text);
      // A keyword's label has the type of NAME but its own text. It goes into keywords and not
      // token_labels, so it does not displace the label of plain NAME.
      if (it == g_->keywords.end()) it = g_->keywords.emplace(item.text, NewLabel(g_->name_token, item.text)).first;
      *out = it->second;
      return true;
    }
    auto op = op_by_text_.find(item.text);
    if (op == op_by_text_.end()) return Fail(at + "unknown quoted item '" + item.text + "'");
    if (op->second < 0 || op->second >= kFirstSymbol)
      return Fail(at + "operator '" + item.text + "' has token number " + std::to_string(op->second) +
                  ", which is not below 256");
    // Shares label_by_token_ with bare token names, so an operator and a token name with the same
    // number get one label and cannot become two competing arcs.
    return Remember(label_by_token_, op->second, op->second, "", out);
  }

  bool Remember(std::map<int32_t, int32_t>& by, int32_t key, int32_t type, const std::string& text, int32_t* out) {
    auto it = by.find(key);
    if (it == by.end()) {
      it = by.emplace(key, NewLabel(type, text)).first;
      // Only tokens are entered; symbols lie past the end of this 256-entry table.
      if (type < kFirstSymbol) g_->token_labels[type] = it->second;
    }
    *out = it->second;
    return true;
  }

  // Words a label for an error message. Operators are tried before token names, so a token known
  // by both is shown as the quoted text written in grammars.
  std::string Describe(int32_t label) const {
    const Label& l = g_->labels[label];
    if (!l.text.empty()) return "'" + l.text + "'";
    if (l.type >= kFirstSymbol) return g_->dfas[l.type - kFirstSymbol].name;
    for (const auto& [text, number] : tables_.op2number)
      if (number == l.type) return "'" + text + "'";
    for (const auto& [number, name] : tables_.number2name)
      if (number == l.type) return name;
    return std::to_string(l.type);
  }

  // The first set of arc `a`: its own label, or the first set of its rule.
  void ArcFirst(const Arc& a, std::vector<uint64_t>* bits) const {
    // A token label sets a single bit: label 70 is bit 6 of word 1. For a rule's label the rule's
    // whole first set is copied, so MakeFirst must have finished that rule.
    bits->assign(words_, 0);
    int32_t type = g_->labels[a.label].type;
    if (type >= kFirstSymbol)
      *bits = g_->dfas[type - kFirstSymbol].first;
    else
      (*bits)[a.label >> 6] |= uint64_t{1} << (a.label & 63);
  }

  // Depth-first over the rules that can begin this one. Meeting a rule still marked 1 means it can
  // begin with itself, directly or through others, which would make the parser push forever
  // without taking a token. Each rule is entered once, so the recursion is no deeper than the
  // number of rules.
  bool MakeFirst(int32_t i) {
    if (state_[i] == 2) return true;
    Dfa& dfa = g_->dfas[i];
    if (state_[i] == 1) return Fail(std::to_string(dfa.line) + ": rule '" + dfa.name + "' is left-recursive");
    state_[i] = 1;
    const DfaState& start = dfa.states[0];
    // The first loop completes the rules this one starts with; the second can then simply unite
    // their sets.
    for (int32_t k = 0; k < start.arc_count; ++k) {
      int32_t type = g_->labels[dfa.arcs[start.first_arc + k].label].type;
      if (type >= kFirstSymbol && !MakeFirst(type - kFirstSymbol)) return false;
    }
    dfa.first.assign(words_, 0);
    std::vector<uint64_t> bits;
    for (int32_t k = 0; k < start.arc_count; ++k) {
      ArcFirst(dfa.arcs[start.first_arc + k], &bits);
      for (size_t w = 0; w < words_; ++w) dfa.first[w] |= bits[w];
    }
    state_[i] = 2;
    return true;
  }

  // No token may begin the matches of two arcs of one state.
  bool CheckState(const Dfa& dfa, const DfaState& s) {
    std::vector<std::vector<uint64_t>> sets(s.arc_count);
    for (int32_t k = 0; k < s.arc_count; ++k) ArcFirst(dfa.arcs[s.first_arc + k], &sets[k]);
    for (int32_t k = 0; k < s.arc_count; ++k)
      for (int32_t m = k + 1; m < s.arc_count; ++m)
        for (size_t w = 0; w < words_; ++w) {
          uint64_t both = sets[k][w] & sets[m][w];
          if (!both) continue;
          // The lowest shared bit names the token in the message: bit 3 of word 1 is label 67.
          int32_t label = static_cast<int32_t>(w * 64 + __builtin_ctzll(both));
          return Fail(std::to_string(dfa.line) + ": rule '" + dfa.name + "' is ambiguous: " + Describe(label) +
                      " is in the first sets of " + Describe(dfa.arcs[s.first_arc + k].label) + " and " +
                      Describe(dfa.arcs[s.first_arc + m].label));
        }
    return true;
  }

  const std::string& filename_;
  const TokenTables& tables_;
  Grammar* g_;
  std::string* error_;
  std::map<std::string, int32_t> symbol_by_name_, token_by_name_, op_by_text_;
  std::map<int32_t, int32_t> label_by_symbol_, label_by_token_;
  std::vector<char> state_;  // first sets: 0 not yet, 1 in progress, 2 done
  size_t words_ = 0;
};

}  // namespace

// Tabulates ArcFor for every state and label, so the parser finds its arc with one lookup. A row
// is one state and a column one label; -1 means no arc takes the label.
void BuildMoves(Grammar* g) {
  const size_t labels = g->labels.size();
  for (Dfa& dfa : g->dfas) {
    dfa.moves.clear();
    bool fits = true;
    // Entries are int8_t arc positions within a state. A DFA with a wider state keeps an empty
    // table, which LLParser::Add notices and answers by calling ArcFor directly.
    for (const DfaState& st : dfa.states) fits = fits && st.arc_count <= INT8_MAX;
    if (!fits) continue;
    dfa.moves.assign(dfa.states.size() * labels, -1);
    for (size_t s = 0; s < dfa.states.size(); ++s)
      for (size_t label = 0; label < labels; ++label)
        dfa.moves[s * labels + label] =
            static_cast<int8_t>(g->ArcFor(dfa, dfa.states[s], static_cast<int32_t>(label)));
  }
}

// Fills *out completely or leaves it as an empty Grammar. Builder works on *out in place, so after
// a failure the half-made tables are thrown away here, and *error tells what went wrong.
bool BuildGrammar(std::string_view text, const std::string& filename, const TokenTables& tables, Grammar* out,
                  std::string* error) {
  *out = Grammar{};
  if (!Builder(filename, tables, out, error).Build(text)) {
    *out = Grammar{};
    return false;
  }
  return true;
}

}  // namespace optpgen
