// The pattern builders of CMatchCaseStatementParser: a small recursive-descent
// parser over ranges of the statement's tokens. Each builder trims the tokens
// set aside (None) from both ends of its range, finds its structure with
// searches that skip bracketed tokens, and makes every leaf with _TokNode.
// A range that fits no pattern raises the parse error of one of its tokens.
#include "matchcase.h"

#include "accessors.h"

namespace pysource::nodelore {

using zelvo::Ref;
using namespace matchcase;

namespace {

// The statement and the range [lo, hi) with the set-aside tokens trimmed from
// both ends (lo == hi: nothing but set-aside tokens).
struct Range {
  Stmt s;
  Py_ssize_t lo = 0, hi = 0;
  bool Empty() const { return lo >= hi; }
  bool One() const { return lo + 1 == hi; }
};

// The range a builder parses; false with an exception for a bad range or one
// of set-aside tokens only (the parse error at `start`), which no builder takes.
bool Open(CMatchCaseStatementParser* self, Py_ssize_t start, Py_ssize_t end, Range* r) {
  if (!CurrentStmt(self, &r->s) || !CheckRange(r->s, start, end)) return false;
  r->lo = NextTok(r->s, start, end);
  r->hi = PrevTok(r->s, end, r->lo) + 1;
  if (r->hi < r->lo) r->hi = r->lo;
  if (r->Empty()) return RaiseEmptyAt(self, r->s, start), false;
  return true;
}

bool IsSign(const Stmt& s, Py_ssize_t i) { return TokIs(s, i, "-") || TokIs(s, i, "+"); }

// The children of the node a builder makes. Whatever was appended goes back
// to the free lists unless the list becomes the node, so a builder that fails
// anywhere (a parse error raised or any other) simply returns.
class Children {
 public:
  explicit Children(CMatchCaseStatementParser* self) : self_(self), list_(Ref::steal(PyList_New(0))) {}
  ~Children() { DiscardChildren(list_.get()); }
  Children(const Children&) = delete;
  Children& operator=(const Children&) = delete;

  // False with an exception when the list could not be made.
  explicit operator bool() const { return bool(list_); }
  // Appends `node` (stolen; null fails).
  bool Add(PyObject* node) { return Append(list_.get(), node); }
  // Appends the token node of token i.
  bool Tok(Py_ssize_t i) { return Add(TokNode(self_, i)); }
  // The node of `type` holding the children.
  PyObject* Node(PyTypeObject* type) { return NewPatternNode(type, list_.release()); }

 private:
  CMatchCaseStatementParser* self_;
  Ref list_;
};

// The comma-separated items of [pos, to) in turn: each item's range
// [start, end), its first token and the comma that ends it (-1 for the last);
// an item of no token fails at the comma that ends it.
struct Items {
  CMatchCaseStatementParser* self;
  const Stmt& s;
  Py_ssize_t pos, to;
  Py_ssize_t start = 0, first = 0, end = 0, comma = -1;

  // 1 with the next item, 0 after the last, -2 with an exception set.
  int Next() {
    first = NextTok(s, pos, to);
    if (first >= to) return 0;
    comma = Find(self, ",", pos, to);
    if (comma == -2) return -2;
    start = pos;
    end = comma >= 0 ? comma : to;
    if (first >= end) return RaiseAt(self, comma), -2;
    pos = comma >= 0 ? comma + 1 : to;
    return 1;
  }
};

// A sub-pattern: star patterns stand only as elements of a sequence.
PyObject* Sub(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t start, Py_ssize_t end, bool as_ok,
              bool star_ok) {
  if (!star_ok) {
    Py_ssize_t first = NextTok(s, start, end);
    if (first < end && (TokIs(s, first, "*") || TokIs(s, first, "**"))) return RaiseAt(self, first);
  }
  return self->vtab->_NodeForPattern(self, start, end, as_ok ? 1 : 0);
}

// A name that a pattern binds: a plain name other than the wildcard.
int IsTarget(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t i) {
  int plain = IsPlainName(self, s, i);
  if (plain != 1) return plain;
  return TokIs(s, i, "_") ? 0 : 1;
}

// The elements of a sequence over [from, to), each followed by its comma
// when one follows it; a trailing comma is allowed.
bool AppendElements(CMatchCaseStatementParser* self, const Stmt& s, Children& children, Py_ssize_t from,
                    Py_ssize_t to) {
  Items items{self, s, from, to};
  while (int more = items.Next()) {
    if (more < 0 || !children.Add(Sub(self, s, items.start, items.end, true, true))) return false;
    if (items.comma >= 0 && !children.Tok(items.comma)) return false;
  }
  return true;
}

// Whether a string token's prefix marks bytes.
bool IsBytesLiteral(PyObject* tok) {
  for (Py_ssize_t i = 0; i < PyUnicode_GET_LENGTH(tok); ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(tok, i);
    if (c == '\'' || c == '"') return false;
    if (c == 'b' || c == 'B') return true;
  }
  return false;
}

// Adjacent string literals, one value as in an expression: an atom of their
// leaves. Bytes and text do not mix.
PyObject* Strings(CMatchCaseStatementParser* self, const Range& r) {
  bool bytes = IsBytesLiteral(TokAt(r.s, r.lo));
  Children children(self);
  if (!children) return nullptr;
  for (Py_ssize_t i = r.lo; i < r.hi; i = NextTok(r.s, i + 1, r.hi)) {
    int type = TypeAt(r.s, i);
    if (type == -2) return nullptr;
    if (type != kStringType || IsBytesLiteral(TokAt(r.s, i)) != bytes) return RaiseAt(self, i);
    if (!children.Tok(i)) return nullptr;
  }
  return children.Node(gNodeloreClasses.CAtomType);
}

}  // namespace

PyObject* CMatchCaseStatementParser__NodeForPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                    Py_ssize_t end_i, int as_clause_ok) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Py_ssize_t lo = r.lo, hi = r.hi;

  // An open sequence (`case a, *rest:`): a comma outside brackets. Every
  // builder splits its own commas first, so only a whole pattern has one.
  Py_ssize_t comma = Find(self, ",", lo, hi);
  if (comma == -2) return nullptr;
  if (comma >= 0) {
    Children children(self);
    if (!children || !AppendElements(self, s, children, lo, hi)) return nullptr;
    return children.Node(gNodeloreClasses.CSequencePatternNodeType);
  }

  // pattern `as` name
  if (as_clause_ok && !r.One()) {
    Py_ssize_t as_i = PrevTok(s, hi - 1, lo);
    if (as_i > lo && TokIs(s, as_i, "as")) {
      Children children(self);
      if (!children || !children.Add(Sub(self, s, lo, as_i, false, false))) return nullptr;
      int target = IsTarget(self, s, hi - 1);
      if (target == -2) return nullptr;
      if (!target) return RaiseAt(self, hi - 1);
      if (!children.Tok(as_i) || !children.Tok(hi - 1)) return nullptr;
      return children.Node(gNodeloreClasses.CPatternNodeType);
    }
  }

  // alternatives separated by `|`
  Py_ssize_t bar = Find(self, "|", lo, hi);
  if (bar == -2) return nullptr;
  if (bar >= 0) {
    Children children(self);
    if (!children) return nullptr;
    Py_ssize_t pos = lo;
    while (pos < hi) {
      Py_ssize_t alt_end = bar >= 0 ? bar : hi;
      if (!children.Add(Sub(self, s, pos, alt_end, false, false))) return nullptr;
      if (bar < 0) break;
      if (!children.Tok(bar)) return nullptr;
      pos = bar + 1;
      if (NextTok(s, pos, hi) >= hi) break;  // a trailing `|` ends the alternatives
      bar = Find(self, "|", pos, hi);
      if (bar == -2) return nullptr;
    }
    return children.Node(gNodeloreClasses.CPatternNodeType);
  }

  if (TokIs(s, lo, "[")) return self->vtab->_NodeForSequencePattern(self, lo, hi);
  if (TokIs(s, lo, "(")) {
    Py_ssize_t inner = Find(self, ",", lo + 1, hi);
    if (inner == -2) return nullptr;
    bool empty_tuple = !r.One() && NextTok(s, lo + 1, hi) == hi - 1 && TokIs(s, hi - 1, ")");
    if (inner >= 0 || empty_tuple) return self->vtab->_NodeForSequencePattern(self, lo, hi);
  }
  if (TokIs(s, lo, "{")) return self->vtab->_NodeForMappingPattern(self, lo, hi);
  if (TokIs(s, lo, "(")) {  // a group
    if (r.One()) return RaiseAt(self, lo);
    Children children(self);
    if (!children || !children.Tok(lo) || !children.Add(Sub(self, s, lo + 1, hi - 1, true, false))) return nullptr;
    if (!TokIs(s, hi - 1, ")")) return RaiseAt(self, hi - 1);
    if (!children.Tok(hi - 1)) return nullptr;
    return children.Node(gNodeloreClasses.CPatternNodeType);
  }

  int type = TypeAt(s, lo);
  if (type == -2) return nullptr;
  if (r.One()) {
    if (type == kNumberType || type == kStringType) return TokNode(self, lo);
    if (type == kNameType) {
      int plain = IsPlainName(self, s, lo);
      if (plain == -2) return nullptr;
      if (plain || TokIs(s, lo, "None") || TokIs(s, lo, "True") || TokIs(s, lo, "False")) return TokNode(self, lo);
    }
    return RaiseAt(self, lo);
  }
  if (type == kStringType) return Strings(self, r);
  if (IsSign(s, lo) || type == kNumberType) return self->vtab->_NodeForNumberPattern(self, lo, hi);
  if (type == kNameType) {
    Py_ssize_t lpar = Find(self, "(", lo + 1, hi);
    if (lpar == -2) return nullptr;
    if (lpar >= 0) return self->vtab->_NodeForClassPattern(self, lo, hi);
    return self->vtab->_NodeForDottedNameValue(self, lo, hi);
  }
  if (TokIs(s, lo, "*")) {
    Py_ssize_t name = NextTok(s, lo + 1, hi);
    int target = name == hi - 1 ? IsPlainName(self, s, name) : 0;
    if (target == -2) return nullptr;
    if (target) {
      Children children(self);
      if (!children || !children.Tok(lo) || !children.Tok(name)) return nullptr;
      return children.Node(gNodeloreClasses.CPatternNodeType);
    }
  }
  return RaiseAt(self, lo);
}

PyObject* CMatchCaseStatementParser__NodeForSequencePattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                            Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  bool square = TokIs(r.s, r.lo, "[");
  if ((!square && !TokIs(r.s, r.lo, "(")) || r.One()) return RaiseAt(self, r.lo);
  Children children(self);
  if (!children || !children.Tok(r.lo) || !AppendElements(self, r.s, children, r.lo + 1, r.hi - 1)) return nullptr;
  if (!TokIs(r.s, r.hi - 1, square ? "]" : ")")) return RaiseAt(self, r.hi - 1);
  if (!children.Tok(r.hi - 1)) return nullptr;
  return children.Node(gNodeloreClasses.CSequencePatternNodeType);
}

PyObject* CMatchCaseStatementParser__NodeForMappingPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                           Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  if (!TokIs(s, r.lo, "{") || r.One()) return RaiseAt(self, r.lo);
  Children children(self);
  if (!children || !children.Tok(r.lo)) return nullptr;
  Py_ssize_t to = r.hi - 1;
  bool rest_seen = false;
  Items items{self, s, r.lo + 1, to};
  while (int more = items.Next()) {
    if (more < 0) return nullptr;
    if (rest_seen) return RaiseAt(self, items.first);  // nothing follows the `**` rest
    // The item's own colon: a valid key holds none outside brackets.
    Py_ssize_t colon = Find(self, ":", items.start, items.end);
    if (colon == -2) return nullptr;
    if (colon >= 0) {
      if (!children.Add(Sub(self, s, items.start, colon, true, false)) || !children.Tok(colon)) return nullptr;
      if (NextTok(s, colon + 1, items.end) >= items.end) return RaiseAt(self, items.end);
      if (!children.Add(Sub(self, s, colon + 1, items.end, true, false))) return nullptr;
    } else {
      if (!TokIs(s, items.first, "**")) return RaiseAt(self, items.first);
      // The rest binds one name.
      Py_ssize_t name = NextTok(s, items.first + 1, items.end);
      if (name >= items.end) return RaiseAt(self, items.first);
      int target = IsTarget(self, s, name);
      if (target == -2) return nullptr;
      if (!target || NextTok(s, name + 1, items.end) < items.end) return RaiseAt(self, name);
      if (!children.Tok(items.first) || !children.Tok(name)) return nullptr;
      rest_seen = true;
    }
  }
  if (!TokIs(s, to, "}")) return RaiseAt(self, to);
  if (!children.Tok(to)) return nullptr;
  return children.Node(gNodeloreClasses.CMappingPatternNodeType);
}

PyObject* CMatchCaseStatementParser__NodeForClassPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                         Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Py_ssize_t lpar = Find(self, "(", r.lo, r.hi);
  if (lpar == -2) return nullptr;
  if (lpar < 0) return RaiseAt(self, r.lo);
  Py_ssize_t to = r.hi - 1;
  if (to == lpar || !TokIs(s, to, ")")) return RaiseAt(self, to);
  Children children(self);
  if (!children || !children.Add(self->vtab->_NodeForDottedNameValue(self, r.lo, lpar)) || !children.Tok(lpar))
    return nullptr;
  bool keyword_seen = false;
  Items items{self, s, lpar + 1, to};
  while (int more = items.Next()) {
    if (more < 0) return nullptr;
    Py_ssize_t first = items.first;
    Py_ssize_t eq = Find(self, "=", items.start, items.end);
    if (eq == -2) return nullptr;
    if (eq < 0) {
      // Positional patterns come before keyword patterns.
      if (keyword_seen) return RaiseAt(self, first);
      if (!children.Add(Sub(self, s, items.start, items.end, true, false))) return nullptr;
    } else {
      if (NextTok(s, first + 1, items.end) != eq) return RaiseAt(self, eq);
      int name = IsPlainName(self, s, first);
      if (name == -2) return nullptr;
      if (!name) return RaiseAt(self, first);
      if (NextTok(s, eq + 1, items.end) >= items.end) return RaiseAt(self, eq);
      Children arg(self);
      if (!arg || !arg.Tok(first) || !arg.Tok(eq) || !arg.Add(Sub(self, s, eq + 1, items.end, true, false)) ||
          !children.Add(arg.Node(gNodeloreClasses.CClassArgumentPatternNodeType)))
        return nullptr;
      keyword_seen = true;
    }
    if (items.comma >= 0 && !children.Tok(items.comma)) return nullptr;
  }
  return children.Node(gNodeloreClasses.CClassPatternNodeType);
}

PyObject* CMatchCaseStatementParser__NodeForDottedNameValue(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                            Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Children children(self);
  if (!children) return nullptr;
  bool want_name = true;
  for (Py_ssize_t i = r.lo; i < r.hi; i = NextTok(s, i + 1, r.hi)) {
    int ok;
    if (want_name) {
      ok = IsPlainName(self, s, i);
    } else {
      int type = TypeAt(s, i);
      ok = type == -2 ? -2 : type == kDotType;
    }
    if (ok == -2) return nullptr;
    if (!ok) return RaiseAt(self, i);
    if (!children.Tok(i)) return nullptr;
    want_name = !want_name;
  }
  if (want_name) return RaiseAt(self, r.hi - 1);  // ends with a dot
  return children.Node(gNodeloreClasses.CExpressionType);
}

PyObject* CMatchCaseStatementParser__NodeForNumberPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                          Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Children children(self);
  if (!children) return nullptr;
  Py_ssize_t pos = r.lo;
  // [sign] number [(+|-) number], all within the range
  for (int part = 0; part < 2; ++part) {
    if (IsSign(s, pos)) {
      if (!children.Tok(pos)) return nullptr;
      Py_ssize_t next = NextTok(s, pos + 1, r.hi);
      if (next >= r.hi) return RaiseAt(self, pos);
      pos = next;
    }
    int type = TypeAt(s, pos);
    if (type == -2) return nullptr;
    if (type != kNumberType) return RaiseAt(self, pos);
    if (!children.Tok(pos)) return nullptr;
    pos = NextTok(s, pos + 1, r.hi);
    if (pos >= r.hi || !IsSign(s, pos)) break;
  }
  if (pos < r.hi) return RaiseAt(self, pos);
  return children.Node(gNodeloreClasses.CPatternNodeType);
}

}  // namespace pysource::nodelore
