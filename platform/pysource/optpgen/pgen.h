// The grammar engine's tables and its reader: a grammar in pgen notation
// becomes one DFA per rule, with first sets and labels, ready for the
// table-driven parser (llparser.h). Plain C++: no interpreter objects.
//
// Notation. One rule per logical line, `name: rhs`; a line break ends a rule
// unless it stands inside brackets. In a right-hand side: `a b` sequence,
// `a | b` alternatives, `( ... )` grouping, `[ ... ]` optional, `x*` and `x+`
// repetition, NAME a rule or a token name, 'text' (or "text") a quoted item.
// `#` starts a comment.
//
// Labels. What a DFA arc matches:
//   - a rule: its symbol number (256 + the rule's position in the file);
//   - a bare token name: the number whose entry in the token-name table it is;
//   - a quoted keyword (a text that begins with a letter or "_"): a NAME token
//     with that text; keywords are reserved, so such a NAME never matches the
//     plain NAME label;
//   - a quoted operator: the number the operator table gives its text. Texts
//     with one number share one label ('<>' and '!=').
// The engine has no numbering of its own: both tables come from the caller.
//
// Faults fail the build of the grammar with "<file>:<line>: <what>" naming
// the item: syntax errors, unknown names and quoted texts, left recursion,
// rules that can match nothing, and LL(1) conflicts (two arcs of one DFA state
// whose first sets meet).
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace optpgen {

inline constexpr int32_t kFirstSymbol = 256;  // token numbers lie below

struct Label {
  int32_t type;      // token number (< 256) or symbol number (>= 256)
  std::string text;  // the keyword for a keyword label, else empty
};

struct Arc {
  int32_t label;  // index into Grammar::labels
  int32_t next;   // index of the state it leads to
};

struct DfaState {
  int32_t first_arc;  // index into Dfa::arcs
  int32_t arc_count;
  bool accepting;
  // Accepting with no arc: a parse reaching it pops the symbol at once.
  bool final() const { return accepting && arc_count == 0; }
};

struct Dfa {
  std::string name;
  int32_t symbol = 0;
  int32_t line = 0;               // line of the rule in the grammar file
  std::vector<DfaState> states;   // states[0] is the start state
  std::vector<Arc> arcs;
  std::vector<uint64_t> first;    // bit set over the labels: the tokens a match can begin with
  // The arc each state takes for each label, as an offset from the state's
  // first arc (-1: none), states.size() rows of Grammar::labels.size(); empty
  // when not built (the parser then searches the arcs).
  std::vector<int8_t> moves;

  bool InFirst(int32_t label) const {
    return (first[static_cast<uint32_t>(label) >> 6] >> (label & 63)) & 1;
  }
};

struct Grammar;
// Fills every DFA's moves from its arcs and first sets (the same first arc
// the parser's search finds); a DFA with a state of more arcs than a move can
// name keeps none.
void BuildMoves(Grammar* g);

// Keyword look-up by string_view without making a string.
struct TextHash {
  using is_transparent = void;
  size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};
using KeywordMap = std::unordered_map<std::string, int32_t, TextHash, std::equal_to<>>;

struct Grammar {
  std::string filename;
  std::vector<Dfa> dfas;          // dfas[i] is symbol kFirstSymbol + i
  std::vector<Label> labels;      // labels[0] is unused ("EMPTY")
  KeywordMap keywords;            // keyword text -> label
  std::vector<int32_t> token_labels;  // token number -> label, -1 when the grammar has none
  int32_t name_token = -1;        // the number of the NAME token, -1 when the table has none
  int32_t start = kFirstSymbol;   // the first rule of the file

  const Dfa* DfaFor(int32_t symbol) const {
    uint32_t i = static_cast<uint32_t>(symbol - kFirstSymbol);
    return i < dfas.size() ? &dfas[i] : nullptr;
  }

  // The label of a token, -1 when the grammar has none for it. A NAME whose
  // text is a keyword gets the keyword's label.
  int32_t Classify(int32_t type, std::string_view text) const {
    if (type == name_token && !keywords.empty()) {
      auto it = keywords.find(text);
      if (it != keywords.end()) return it->second;
    }
    if (type < 0 || type >= static_cast<int32_t>(token_labels.size())) return -1;
    return token_labels[type];
  }

  // The arc a state of `dfa` takes for `label`, as an offset from the state's
  // first arc: the first arc that is the label itself or a symbol whose first
  // set holds it; -1 when none does. The parser's step and the move tables
  // both answer by it.
  int32_t ArcFor(const Dfa& dfa, const DfaState& st, int32_t label) const {
    for (int32_t k = 0; k < st.arc_count; ++k) {
      const int32_t arc_label = dfa.arcs[st.first_arc + k].label;
      if (arc_label == label) return k;
      const int32_t t = labels[arc_label].type;
      if (t >= kFirstSymbol && dfas[t - kFirstSymbol].InFirst(label)) return k;
    }
    return -1;
  }
};

// What the caller's numbering gives the reader.
struct TokenTables {
  std::vector<std::pair<int32_t, std::string>> number2name;  // token number -> token name
  std::vector<std::pair<std::string, int32_t>> op2number;    // operator text -> token number
};

// Limits that keep the reader's time and memory bounded on any input.
inline constexpr int kMaxNesting = 200;           // brackets inside one rule
inline constexpr int kMaxStatesPerRule = 4000;    // DFA states of one rule
inline constexpr int kMaxRules = 2000;              // first sets recurse once per rule

// Reads `text` (the contents of the grammar file `filename`) into `out`.
// False with `error` set ("<file>:<line>: <what>") on a fault.
bool BuildGrammar(std::string_view text, const std::string& filename, const TokenTables& tables, Grammar* out,
                  std::string* error);

}  // namespace optpgen
