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
// when one follows it; a trailing comma is allowed, an empty element fails
// at the comma that ends it.
bool AppendElements(CMatchCaseStatementParser* self, const Stmt& s, PyObject* children, Py_ssize_t from,
                    Py_ssize_t to) {
  Py_ssize_t pos = from;
  while (NextTok(s, pos, to) < to) {
    Py_ssize_t comma = Find(self, ",", pos, to);
    if (comma == -2) return false;
    Py_ssize_t elem_end = comma >= 0 ? comma : to;
    if (NextTok(s, pos, elem_end) >= elem_end) return RaiseAt(self, comma), false;
    if (!Append(children, Sub(self, s, pos, elem_end, true, true))) return false;
    if (comma >= 0 && !Append(children, TokNode(self, comma))) return false;
    pos = comma >= 0 ? comma + 1 : to;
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
  Ref children = Ref::steal(PyList_New(0));
  if (!children) return nullptr;
  for (Py_ssize_t i = r.lo; i < r.hi; i = NextTok(r.s, i + 1, r.hi)) {
    int type = TypeAt(r.s, i);
    if (type == -2) return DiscardChildren(children.get()), nullptr;
    if (type != kStringType || IsBytesLiteral(TokAt(r.s, i)) != bytes)
      return DiscardChildren(children.get()), RaiseAt(self, i);
    if (!Append(children.get(), TokNode(self, i))) return DiscardChildren(children.get()), nullptr;
  }
  return NewPatternNode(gNodeloreClasses.CAtomType, children.release());
}

// Fails with the children handed back.
PyObject* Fail(PyObject* children) {
  DiscardChildren(children);
  return nullptr;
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
    Ref children = Ref::steal(PyList_New(0));
    if (!children || !AppendElements(self, s, children.get(), lo, hi)) return Fail(children.get());
    return NewPatternNode(gNodeloreClasses.CSequencePatternNodeType, children.release());
  }

  // pattern `as` name
  if (as_clause_ok && !r.One()) {
    Py_ssize_t as_i = PrevTok(s, hi - 1, lo);
    if (as_i > lo && TokIs(s, as_i, "as")) {
      Ref children = Ref::steal(PyList_New(0));
      if (!children || !Append(children.get(), Sub(self, s, lo, as_i, false, false))) return Fail(children.get());
      int target = IsTarget(self, s, hi - 1);
      if (target == -2) return Fail(children.get());
      if (!target) return Fail(children.get()), RaiseAt(self, hi - 1);
      if (!Append(children.get(), TokNode(self, as_i)) || !Append(children.get(), TokNode(self, hi - 1)))
        return Fail(children.get());
      return NewPatternNode(gNodeloreClasses.CPatternNodeType, children.release());
    }
  }

  // alternatives separated by `|`
  Py_ssize_t bar = Find(self, "|", lo, hi);
  if (bar == -2) return nullptr;
  if (bar >= 0) {
    Ref children = Ref::steal(PyList_New(0));
    if (!children) return nullptr;
    Py_ssize_t pos = lo;
    while (pos < hi) {
      Py_ssize_t alt_end = bar >= 0 ? bar : hi;
      if (!Append(children.get(), Sub(self, s, pos, alt_end, false, false))) return Fail(children.get());
      if (bar < 0) break;
      if (!Append(children.get(), TokNode(self, bar))) return Fail(children.get());
      pos = bar + 1;
      if (NextTok(s, pos, hi) >= hi) break;  // a trailing `|` ends the alternatives
      bar = Find(self, "|", pos, hi);
      if (bar == -2) return Fail(children.get());
    }
    return NewPatternNode(gNodeloreClasses.CPatternNodeType, children.release());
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
    Ref children = Ref::steal(PyList_New(0));
    if (!children || !Append(children.get(), TokNode(self, lo)) ||
        !Append(children.get(), Sub(self, s, lo + 1, hi - 1, true, false)))
      return Fail(children.get());
    if (!TokIs(s, hi - 1, ")")) return Fail(children.get()), RaiseAt(self, hi - 1);
    if (!Append(children.get(), TokNode(self, hi - 1))) return Fail(children.get());
    return NewPatternNode(gNodeloreClasses.CPatternNodeType, children.release());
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
      Ref children = Ref::steal(PyList_New(0));
      if (!children || !Append(children.get(), TokNode(self, lo)) || !Append(children.get(), TokNode(self, name)))
        return Fail(children.get());
      return NewPatternNode(gNodeloreClasses.CPatternNodeType, children.release());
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
  Ref children = Ref::steal(PyList_New(0));
  if (!children || !Append(children.get(), TokNode(self, r.lo)) ||
      !AppendElements(self, r.s, children.get(), r.lo + 1, r.hi - 1))
    return Fail(children.get());
  if (!TokIs(r.s, r.hi - 1, square ? "]" : ")")) return Fail(children.get()), RaiseAt(self, r.hi - 1);
  if (!Append(children.get(), TokNode(self, r.hi - 1))) return Fail(children.get());
  return NewPatternNode(gNodeloreClasses.CSequencePatternNodeType, children.release());
}

PyObject* CMatchCaseStatementParser__NodeForMappingPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                           Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  if (!TokIs(s, r.lo, "{") || r.One()) return RaiseAt(self, r.lo);
  Ref children = Ref::steal(PyList_New(0));
  if (!children || !Append(children.get(), TokNode(self, r.lo))) return Fail(children.get());
  Py_ssize_t to = r.hi - 1, pos = r.lo + 1;
  bool rest_seen = false;
  while (NextTok(s, pos, to) < to) {
    Py_ssize_t first = NextTok(s, pos, to);
    if (rest_seen) return Fail(children.get()), RaiseAt(self, first);  // nothing follows the `**` rest
    Py_ssize_t comma = Find(self, ",", pos, to);
    if (comma == -2) return Fail(children.get());
    Py_ssize_t item_end = comma >= 0 ? comma : to;
    if (first >= item_end) return Fail(children.get()), RaiseAt(self, comma);
    // The item's own colon: a valid key holds none outside brackets.
    Py_ssize_t colon = Find(self, ":", pos, item_end);
    if (colon == -2) return Fail(children.get());
    if (colon >= 0) {
      if (!Append(children.get(), Sub(self, s, pos, colon, true, false)) ||
          !Append(children.get(), TokNode(self, colon)))
        return Fail(children.get());
      if (NextTok(s, colon + 1, item_end) >= item_end)
        return Fail(children.get()), RaiseAt(self, comma >= 0 ? comma : to);
      if (!Append(children.get(), Sub(self, s, colon + 1, item_end, true, false))) return Fail(children.get());
    } else {
      if (!TokIs(s, first, "**")) return Fail(children.get()), RaiseAt(self, first);
      // The rest binds one name.
      Py_ssize_t name = NextTok(s, first + 1, item_end);
      if (name >= item_end) return Fail(children.get()), RaiseAt(self, first);
      int target = IsTarget(self, s, name);
      if (target == -2) return Fail(children.get());
      if (!target || NextTok(s, name + 1, item_end) < item_end) return Fail(children.get()), RaiseAt(self, name);
      if (!Append(children.get(), TokNode(self, first)) || !Append(children.get(), TokNode(self, name)))
        return Fail(children.get());
      rest_seen = true;
    }
    pos = comma >= 0 ? comma + 1 : to;
  }
  if (!TokIs(s, to, "}")) return Fail(children.get()), RaiseAt(self, to);
  if (!Append(children.get(), TokNode(self, to))) return Fail(children.get());
  return NewPatternNode(gNodeloreClasses.CMappingPatternNodeType, children.release());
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
  Ref children = Ref::steal(PyList_New(0));
  if (!children || !Append(children.get(), self->vtab->_NodeForDottedNameValue(self, r.lo, lpar)) ||
      !Append(children.get(), TokNode(self, lpar)))
    return Fail(children.get());
  Py_ssize_t pos = lpar + 1;
  bool keyword_seen = false;
  while (NextTok(s, pos, to) < to) {
    Py_ssize_t first = NextTok(s, pos, to);
    Py_ssize_t comma = Find(self, ",", pos, to);
    if (comma == -2) return Fail(children.get());
    Py_ssize_t arg_end = comma >= 0 ? comma : to;
    if (first >= arg_end) return Fail(children.get()), RaiseAt(self, comma);
    Py_ssize_t eq = Find(self, "=", pos, arg_end);
    if (eq == -2) return Fail(children.get());
    if (eq < 0) {
      // Positional patterns come before keyword patterns.
      if (keyword_seen) return Fail(children.get()), RaiseAt(self, first);
      if (!Append(children.get(), Sub(self, s, pos, arg_end, true, false))) return Fail(children.get());
    } else {
      if (NextTok(s, first + 1, arg_end) != eq) return Fail(children.get()), RaiseAt(self, eq);
      int name = IsPlainName(self, s, first);
      if (name == -2) return Fail(children.get());
      if (!name) return Fail(children.get()), RaiseAt(self, first);
      if (NextTok(s, eq + 1, arg_end) >= arg_end) return Fail(children.get()), RaiseAt(self, eq);
      Ref arg = Ref::steal(PyList_New(0));
      if (!arg || !Append(arg.get(), TokNode(self, first)) || !Append(arg.get(), TokNode(self, eq)) ||
          !Append(arg.get(), Sub(self, s, eq + 1, arg_end, true, false)))
        return Fail(arg.get()), Fail(children.get());
      if (!Append(children.get(), NewPatternNode(gNodeloreClasses.CClassArgumentPatternNodeType, arg.release())))
        return Fail(children.get());
      keyword_seen = true;
    }
    if (comma >= 0 && !Append(children.get(), TokNode(self, comma))) return Fail(children.get());
    pos = comma >= 0 ? comma + 1 : to;
  }
  return NewPatternNode(gNodeloreClasses.CClassPatternNodeType, children.release());
}

PyObject* CMatchCaseStatementParser__NodeForDottedNameValue(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                            Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Ref children = Ref::steal(PyList_New(0));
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
    if (ok == -2) return Fail(children.get());
    if (!ok) return Fail(children.get()), RaiseAt(self, i);
    if (!Append(children.get(), TokNode(self, i))) return Fail(children.get());
    want_name = !want_name;
  }
  if (want_name) return Fail(children.get()), RaiseAt(self, r.hi - 1);  // ends with a dot
  return NewPatternNode(gNodeloreClasses.CExpressionType, children.release());
}

PyObject* CMatchCaseStatementParser__NodeForNumberPattern(CMatchCaseStatementParser* self, Py_ssize_t start_i,
                                                          Py_ssize_t end_i) {
  Range r;
  if (!Open(self, start_i, end_i, &r)) return nullptr;
  const Stmt& s = r.s;
  Ref children = Ref::steal(PyList_New(0));
  if (!children) return nullptr;
  Py_ssize_t pos = r.lo;
  // [sign] number [(+|-) number], all within the range
  for (int part = 0; part < 2; ++part) {
    if (IsSign(s, pos)) {
      if (!Append(children.get(), TokNode(self, pos))) return Fail(children.get());
      Py_ssize_t next = NextTok(s, pos + 1, r.hi);
      if (next >= r.hi) return Fail(children.get()), RaiseAt(self, pos);
      pos = next;
    }
    int type = TypeAt(s, pos);
    if (type == -2) return Fail(children.get());
    if (type != kNumberType) return Fail(children.get()), RaiseAt(self, pos);
    if (!Append(children.get(), TokNode(self, pos))) return Fail(children.get());
    pos = NextTok(s, pos + 1, r.hi);
    if (pos >= r.hi || !IsSign(s, pos)) break;
  }
  if (pos < r.hi) return Fail(children.get()), RaiseAt(self, pos);
  return NewPatternNode(gNodeloreClasses.CPatternNodeType, children.release());
}

}  // namespace pysource::nodelore
