// Syntax newer than the driver's 3.8 grammar: starred subscripts and starred
// `*args` annotations (the star set aside), routing of match/case, `type`,
// `def` and `class` lines, parenthesized `with` items, `except*`, and the
// forms the grammar refuses that later versions accept (relaxed decorators,
// starred `for` iterables and augmented-assignment tuples, unparenthesized
// `:=` in subscripts and sets).
//
// A rewriting case never edits the caller's tuple and never renumbers
// tokens: it sets tokens aside (None) in a copy, or has the feeder insert
// synthesized brackets that carry the index of the token that caused them.
#include <algorithm>
#include <cstring>
#include <vector>

#include "parserdriver.h"

namespace pysource::nodelore {

using namespace driver;

namespace {

constexpr int kMaxBrackets = 1024;

bool IsOpen(Py_UCS4 c) { return c == '(' || c == '[' || c == '{'; }
bool IsClose(Py_UCS4 c) { return c == ')' || c == ']' || c == '}'; }

// 1 when `tok` is an identifier by str.isidentifier, 0 when not, -1 on error.
int IsIdentifier(PyObject* tok) {
  if (!tok || !PyUnicode_Check(tok)) return 0;
  return PyUnicode_IsIdentifier(tok);
}

// Whether a "[" after `prev` (a token or None) opens a subscript: it follows
// a name that is no keyword, a closing bracket or a string.
int OpensSubscript(CPGenParserImpl* self, PyObject* prev) {
  if (!prev || !PyUnicode_Check(prev) || PyUnicode_GET_LENGTH(prev) == 0) return 0;
  Py_UCS4 c = SingleChar(prev);
  if (c == ')' || c == ']' || c == '}') return 1;
  Py_UCS4 last = PyUnicode_READ_CHAR(prev, PyUnicode_GET_LENGTH(prev) - 1);
  if (last == '"' || last == '\'') return 1;
  int ident = IsIdentifier(prev);
  if (ident <= 0) return ident;
  if (!PyDict_Check(self->_fKeywords)) return 1;
  int keyword = PyDict_Contains(self->_fKeywords, prev);
  return keyword < 0 ? -1 : !keyword;
}

// Whether `tok` can begin the expression a star in a subscript unpacks: a
// name, an opening bracket, a number, a string (any prefix), a unary
// operator or `...`. 1 or 0, -1 on error.
int StartsOperand(PyObject* tok) {
  if (!PyUnicode_Check(tok)) return 0;
  Py_ssize_t n = PyUnicode_GET_LENGTH(tok);
  if (n == 0) return 0;
  Py_UCS4 c = PyUnicode_READ_CHAR(tok, 0);
  if (IsOpen(c) || c == '-' || c == '+' || c == '~' || (c >= '0' && c <= '9')) return 1;
  if (c == '.') {
    if (n == 1) return 0;
    Py_UCS4 d = PyUnicode_READ_CHAR(tok, 1);
    return (d >= '0' && d <= '9') || (n == 3 && d == '.' && PyUnicode_READ_CHAR(tok, 2) == '.');
  }
  // A string: its prefix letters, then the quote.
  for (Py_ssize_t i = 0; i < n && i < 4; ++i) {
    Py_UCS4 q = PyUnicode_READ_CHAR(tok, i);
    if (q == '\'' || q == '"') return 1;
    if (q == 0 || q > 127 || !std::strchr("rRbBuUfF", static_cast<int>(q))) break;
  }
  return IsIdentifier(tok);
}

PyObject* NextTok(CPGenParserImpl* self, PyObject* toks, Py_ssize_t i, Py_ssize_t* at) {
  *at = self->vtab->_FindNextNonSkipIndex(self, toks, i);
  if (*at == -2) return nullptr;
  return *at < PyTuple_GET_SIZE(toks) ? PyTuple_GET_ITEM(toks, *at) : Py_None;
}

PyObject* PrevTok(CPGenParserImpl* self, PyObject* toks, Py_ssize_t i, Py_ssize_t* at) {
  *at = self->vtab->_FindPrevNonSkipIndex(self, toks, i);
  if (*at == -2) return nullptr;
  return *at >= 0 ? PyTuple_GET_ITEM(toks, *at) : Py_None;
}

PyObject* CheckNodeResult(PyObject* r) {
  if (!r || r == Py_None || IsNode(r)) return r;
  zelvo::CannotConvert(r, "pysource.nodelore.CNode");
  Py_DECREF(r);
  return nullptr;
}

// The token index a ParseError names (its context), or -1.
Py_ssize_t ErrorIndex(PyObject* error) {
  if (!error) return -1;
  Ref context = Ref::steal(PyObject_GetAttrString(error, "context"));
  if (!context) {
    PyErr_Clear();
    return -1;
  }
  if (!PyLong_Check(context.get())) return -1;
  Py_ssize_t i = PyLong_AsSsize_t(context.get());
  if (i == -1 && PyErr_Occurred()) PyErr_Clear();
  return i;
}

}  // namespace

// --- the bracket-aware search ---------------------------------------------------------------

Py_ssize_t CPGenParserImpl__NonNestedFindTokenIndex(CPGenParserImpl*, PyObject* search_tok, PyObject* toks,
                                                    Py_ssize_t start, Py_ssize_t end) {
  if (!search_tok || search_tok == Py_None || !toks || toks == Py_None) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return -2;
    }
    return -1;
  }
  if (!CheckToks(toks)) return -2;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (start < 0) start = 0;
  if (end > n) end = n;
  Py_ssize_t depth = 0;
  for (Py_ssize_t i = start; i < end; ++i) {
    PyObject* tok = TokAt(toks, i);
    if (!tok) return -2;
    if (tok == Py_None) continue;
    if (depth == 0) {
      int eq = PyObject_RichCompareBool(tok, search_tok, Py_EQ);
      if (eq < 0) return -2;
      if (eq) return i;
    }
    Py_UCS4 c = SingleChar(tok);
    if (IsOpen(c)) ++depth;
    else if (IsClose(c)) --depth;
  }
  return -1;
}

// --- star rewriting -------------------------------------------------------------------------

// 1 when `toks` is a token tuple that holds index star_i, 0 when it does not,
// -2 with an exception set.
static int HoldsStar(PyObject* toks, Py_ssize_t star_i) {
  if (!CheckToks(toks)) return -2;
  return star_i >= 0 && star_i < PyTuple_GET_SIZE(toks);
}

int CPGenParserImpl__IsStarExpressionInIndex(CPGenParserImpl* self, PyObject* toks, Py_ssize_t star_i) {
  int holds = HoldsStar(toks, star_i);
  if (holds <= 0) return holds;
  Py_ssize_t at;
  PyObject* prev = PrevTok(self, toks, star_i, &at);
  if (!prev) return -2;
  Py_UCS4 p = SingleChar(prev);
  if (p != ',' && p != '[') return 0;
  PyObject* next = NextTok(self, toks, star_i, &at);
  if (!next) return -2;
  if (next == Py_None) return 0;
  int starts = StartsOperand(next);
  return starts < 0 ? -2 : starts;
}

int CPGenParserImpl__IsAfterVarArgsArgumentDecl(CPGenParserImpl* self, PyObject* toks, Py_ssize_t star_i) {
  int holds = HoldsStar(toks, star_i);
  if (holds <= 0) return holds;
  Py_ssize_t at;
  PyObject* next = NextTok(self, toks, star_i, &at);
  if (!next) return -2;
  int ident = IsIdentifier(next);
  if (ident <= 0) return ident < 0 ? -2 : 0;
  PyObject* colon = PrevTok(self, toks, star_i, &at);
  if (!colon) return -2;
  if (!TokIs(colon, ":")) return 0;
  PyObject* name = PrevTok(self, toks, at, &at);
  if (!name) return -2;
  ident = IsIdentifier(name);
  if (ident <= 0) return ident < 0 ? -2 : 0;
  PyObject* star = PrevTok(self, toks, at, &at);
  if (!star) return -2;
  if (!TokIs(star, "*")) return 0;
  PyObject* first = NextTok(self, toks, -1, &at);
  if (!first) return -2;
  if (TokIs(first, "async")) {
    first = NextTok(self, toks, at, &at);
    if (!first) return -2;
  }
  return TokIs(first, "def");
}

PyObject* CPGenParserImpl__RemoveSpecialCasedStarPrefixes(CPGenParserImpl* self, PyObject* toks) {
  if (!CheckToks(toks)) return nullptr;
  // Starred subscripts and annotations came with 3.11: before, the grammar
  // refuses the stars where they stand.
  int v311 = VersionAtLeast(self, 3, 11);
  if (v311 < 0) return nullptr;
  if (!v311) return Py_NewRef(toks);
  struct Open {
    Py_UCS4 c;
    bool subscript;
  };
  Open stack[kMaxBrackets];
  int depth = 0;
  Ref copy;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* tok = TokAt(toks, i);
    if (!tok) return nullptr;
    Py_UCS4 c = SingleChar(tok);
    if (!c) continue;
    if (c == '*') {
      if (depth == 0) continue;
      int special = 0;
      if (stack[depth - 1].c == '[') {
        // Only in a subscript: a list display keeps its stars.
        if (stack[depth - 1].subscript) special = self->vtab->_IsStarExpressionInIndex(self, toks, i);
      } else if (depth == 1 && stack[0].c == '(') {
        special = self->vtab->_IsAfterVarArgsArgumentDecl(self, toks, i);
      }
      if (special < 0) return nullptr;
      if (special) {
        if (!copy) {
          copy = Ref::steal(ListCopy(toks));
          if (!copy) return nullptr;
        }
        if (PyList_SetItem(copy.get(), i, Py_NewRef(Py_None)) < 0) return nullptr;
      }
    } else if (IsOpen(c)) {
      if (depth == kMaxBrackets) return Py_NewRef(toks);
      bool subscript = false;
      if (c == '[') {
        Py_ssize_t at;
        PyObject* prev = PrevTok(self, toks, i, &at);
        if (!prev) return nullptr;
        int s = OpensSubscript(self, prev);
        if (s < 0) return nullptr;
        subscript = s;
      }
      stack[depth++] = {c, subscript};
    } else if (IsClose(c)) {
      if (depth == 0) return Py_NewRef(toks);
      Py_UCS4 top = stack[depth - 1].c;
      if ((c == ')' && top != '(') || (c == ']' && top != '[')) return Py_NewRef(toks);
      --depth;
    }
  }
  if (!copy) return Py_NewRef(toks);
  return PyList_AsTuple(copy.get());
}

// --- routing ----------------------------------------------------------------------------------

PyObject* CPGenParserImpl__ParseSpecialCases(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                             PyObject* positions, PyObject* orig_toks) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t first_i;
  PyObject* first = NextTok(self, toks, -1, &first_i);
  if (!first) return nullptr;
  if (first == Py_None) Py_RETURN_NONE;
  // Each form only from the version that has it: parenthesized `with` items
  // from 3.9, match and case from 3.10, `except*` from 3.11, type parameters
  // and `type` from 3.12. Before, the line goes to the grammar, which
  // refuses it as that version's interpreter does.
  int since = 12;  // type, def, class
  if (TokIs(first, "with") || TokIs(first, "async"))
    since = 9;
  else if (TokIs(first, "match") || TokIs(first, "case"))
    since = 10;
  else if (TokIs(first, "except"))
    since = 11;
  int has = VersionAtLeast(self, 3, since);
  if (has < 0) return nullptr;
  if (!has) Py_RETURN_NONE;
  if (TokIs(first, "with"))
    return self->vtab->_ParseSpecialCaseParenthesizedWith(self, toks, in_async_def, positions, first_i);
  if (TokIs(first, "match") || TokIs(first, "case")) {
    // The case parser gets the stars of its patterns: the tuple as received.
    PyObject* line = orig_toks && PyTuple_Check(orig_toks) ? orig_toks : toks;
    auto* mc = reinterpret_cast<CMatchCaseStatementParser*>(self->_fMatchCaseStatementParser);
    if (!PyObject_TypeCheck(self->_fMatchCaseStatementParser, gNodeloreClasses.CMatchCaseStatementParserType)) {
      PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'ParseMatchStmt'",
                   Py_TYPE(self->_fMatchCaseStatementParser)->tp_name);
      return nullptr;
    }
    PyObject* pos = positions ? positions : Py_None;
    return CheckNodeResult(TokIs(first, "match") ? mc->vtab->ParseMatchStmt(mc, line, pos)
                                                 : mc->vtab->ParseCaseStmt(mc, line, pos));
  }
  if (TokIs(first, "except"))
    return self->vtab->_ParseSpecialCaseExceptStar(self, toks, in_async_def, positions, first_i);
  if (TokIs(first, "type") || TokIs(first, "def") || TokIs(first, "class"))
    return self->vtab->_ParseSpecialCaseWithTypeParameter(self, toks, in_async_def, positions, first_i, orig_toks);
  if (TokIs(first, "async")) {
    Py_ssize_t next_i;
    PyObject* next = NextTok(self, toks, first_i, &next_i);
    if (!next) return nullptr;
    if (TokIs(next, "def")) {
      has = VersionAtLeast(self, 3, 12);
      if (has <= 0) return has < 0 ? nullptr : Py_NewRef(Py_None);
      return self->vtab->_ParseSpecialCaseWithTypeParameter(self, toks, in_async_def, positions, next_i, orig_toks);
    }
    if (TokIs(next, "with"))
      return self->vtab->_ParseSpecialCaseParenthesizedWith(self, toks, in_async_def, positions, next_i);
  }
  Py_RETURN_NONE;
}

// --- parenthesized with items and except* -----------------------------------------------------

PyObject* CPGenParserImpl__ParseSpecialCaseParenthesizedWith(CPGenParserImpl* self, PyObject* toks,
                                                             int in_async_def, PyObject* positions,
                                                             Py_ssize_t with_i) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t lpar_i;
  PyObject* lpar = NextTok(self, toks, with_i, &lpar_i);
  if (!lpar) return nullptr;
  if (!TokIs(lpar, "(")) Py_RETURN_NONE;
  Ref close = Ref::steal(PyUnicode_FromString(")"));
  if (!close) return nullptr;
  Py_ssize_t rpar_i = self->vtab->_NonNestedFindTokenIndex(self, close.get(), toks, lpar_i + 1, n);
  if (rpar_i == -2) return nullptr;
  if (rpar_i <= lpar_i || rpar_i >= n) Py_RETURN_NONE;
  // Only where the parentheses hold the whole item list: ')' ends the header.
  // '(a, b) as c', '(a + b) * c' and '(yield x) as y' are expressions.
  Py_ssize_t colon_i;
  PyObject* colon = NextTok(self, toks, rpar_i, &colon_i);
  if (!colon) return nullptr;
  if (!TokIs(colon, ":")) Py_RETURN_NONE;
  Py_ssize_t comma_i;
  PyObject* comma = PrevTok(self, toks, rpar_i, &comma_i);
  if (!comma) return nullptr;
  Ref copy = Ref::steal(ListCopy(toks));
  if (!copy || PyList_SetItem(copy.get(), lpar_i, Py_NewRef(Py_None)) < 0 ||
      PyList_SetItem(copy.get(), rpar_i, Py_NewRef(Py_None)) < 0)
    return nullptr;
  if (TokIs(comma, ",") && comma_i > lpar_i && PyList_SetItem(copy.get(), comma_i, Py_NewRef(Py_None)) < 0)
    return nullptr;
  Ref rewritten = Ref::steal(PyList_AsTuple(copy.get()));
  if (!rewritten) return nullptr;
  Ref node = Ref::steal(self->vtab->_ParseToksToNodeImpl(self, rewritten.get(), in_async_def, positions));
  if (node) return CheckNodeResult(node.release());
  // A parenthesized expression ('(x := f())', '(yield)'): the tokens as they
  // stand. When both fail, the error of the parse that got further stands.
  int pe = ParseErrorPending();
  if (pe <= 0) return nullptr;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  PyErr_NormalizeException(&type, &value, &tb);
  Ref plain = Ref::steal(self->vtab->_ParseToksToNodeImpl(self, toks, in_async_def, positions));
  if (plain) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return CheckNodeResult(plain.release());
  }
  pe = ParseErrorPending();
  if (pe <= 0) {
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return nullptr;
  }
  PyObject *type2, *value2, *tb2;
  PyErr_Fetch(&type2, &value2, &tb2);
  PyErr_NormalizeException(&type2, &value2, &tb2);
  if (ErrorIndex(value2) > ErrorIndex(value)) {
    std::swap(type, type2);
    std::swap(value, value2);
    std::swap(tb, tb2);
  }
  Py_XDECREF(type2);
  Py_XDECREF(value2);
  Py_XDECREF(tb2);
  PyErr_Restore(type, value, tb);
  return nullptr;
}

PyObject* CPGenParserImpl__ParseSpecialCaseExceptStar(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                                      PyObject* positions, Py_ssize_t except_i) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t star_i;
  PyObject* star = NextTok(self, toks, except_i, &star_i);
  if (!star) return nullptr;
  if (!TokIs(star, "*")) Py_RETURN_NONE;
  Py_ssize_t after_i;
  PyObject* after = NextTok(self, toks, star_i, &after_i);
  if (!after) return nullptr;
  if (after == Py_None || TokIs(after, ":")) Py_RETURN_NONE;
  Ref copy = Ref::steal(ListCopy(toks));
  if (!copy || PyList_SetItem(copy.get(), star_i, Py_NewRef(Py_None)) < 0) return nullptr;
  Ref rewritten = Ref::steal(PyList_AsTuple(copy.get()));
  if (!rewritten) return nullptr;
  return CheckNodeResult(self->vtab->_ParseToksToNodeImpl(self, rewritten.get(), in_async_def, positions));
}

// --- forms of later versions that the 3.8 grammar refuses -------------------------------------

namespace driver {

namespace {

// A walk over the tokens of a line that count (none that the searches pass
// over), keeping the bracket depth and the token before.
struct TokWalk {
  PyObject* toks;
  Py_ssize_t i;  // the token the walk stands on; one before the first at the start
  Py_ssize_t end;
  int depth = 0;
  PyObject* tok = nullptr;
  PyObject* prev = nullptr;
  Py_UCS4 c = 0;  // the token's one character, or 0

  // 1 on the next token that counts, 0 at the end, -1 on error.
  int Next() {
    if (tok) prev = tok;
    while (++i < end) {
      tok = TokAt(toks, i);
      if (!tok) return -1;
      int skip = IsSkipTok(tok);
      if (skip < 0) return -1;
      if (skip) continue;
      c = SingleChar(tok);
      return 1;
    }
    tok = nullptr;
    return 0;
  }

  // As Next, over the tokens outside every bracket that are no bracket
  // themselves.
  int NextTopLevel() {
    for (;;) {
      int r = Next();
      if (r <= 0) return r;
      if (IsOpen(c)) {
        ++depth;
      } else if (IsClose(c)) {
        --depth;
      } else if (depth == 0) {
        return 1;
      }
    }
  }
};

// Whether `tok` is an augmented assignment's operator.
bool IsAugAssignOp(PyObject* tok) {
  // Asked of every token: most are no operator of two or three characters ending in "=".
  if (!tok || !PyUnicode_Check(tok) || PyUnicode_GET_LENGTH(tok) < 2 || PyUnicode_GET_LENGTH(tok) > 3 ||
      PyUnicode_READ_CHAR(tok, PyUnicode_GET_LENGTH(tok) - 1) != '=')
    return false;
  static const char* const kOps[] = {"+=", "-=", "*=", "@=", "/=", "%=", "&=", "|=", "^=", "<<=", ">>=", "**=", "//="};
  for (const char* op : kOps)
    if (TokIs(tok, op)) return true;
  return false;
}

// Brackets around the right side of each augmented assignment of the line
// that is a tuple with a starred element (s += 0, *l; 3.9), which the 3.8
// grammar takes only in brackets. A lone '*a' stays refused, as in a `for`
// iterable; a `yield` right side already takes starred elements.
int AugAssignInsertions(CPGenParserImpl* self, PyObject* toks, std::vector<tInsertion>* out) {
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t start = -1;  // the first token of the right side being read
  bool starred = false, comma = false;
  auto end_side = [&](Py_ssize_t end) {
    if (start >= 0 && starred && comma) {
      out->push_back({start, "(", start});
      out->push_back({end, ")", end});
    }
    start = -1;
    starred = comma = false;
  };
  TokWalk w{toks, -1, n};
  for (int more; (more = w.NextTopLevel()) != 0;) {
    if (more < 0) return -1;
    Py_UCS4 c = w.c;
    if (c == ';') {
      end_side(w.i);
    } else if (IsAugAssignOp(w.tok)) {
      end_side(w.i);
      Py_ssize_t first = self->vtab->_FindNextNonSkipIndex(self, toks, w.i);
      if (first == -2) return -1;
      if (first < n && !TokIs(PyTuple_GET_ITEM(toks, first), "yield")) start = first;
    } else if (start >= 0 && c == ',') {
      comma = true;
    } else if (start >= 0 && c == '*' && w.prev && (TokIs(w.prev, ",") || IsAugAssignOp(w.prev))) {
      starred = true;
    }
  }
  end_side(n);
  return 0;
}

// Brackets to insert around the elements of the line that later versions
// accept bare: a starred `for` iterable and a starred tuple on the right of
// an augmented assignment (3.9), and `:=` directly in a subscript or a set
// display (3.10).
int RelaxedInsertions(CPGenParserImpl* self, PyObject* toks, std::vector<tInsertion>* out) {
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  int v39 = VersionAtLeast(self, 3, 9);
  int v310 = v39 > 0 ? VersionAtLeast(self, 3, 10) : v39;
  if (v310 < 0) return -1;
  if (!v39) return 0;
  Py_ssize_t at;
  PyObject* first = NextTok(self, toks, -1, &at);
  if (!first) return -1;
  if (TokIs(first, "async")) {
    first = NextTok(self, toks, at, &at);
    if (!first) return -1;
  }
  if (TokIs(first, "for")) {
    Ref in = Ref::steal(PyUnicode_FromString("in"));
    Ref colon = Ref::steal(in ? PyUnicode_FromString(":") : nullptr);
    if (!colon) return -1;
    Py_ssize_t in_i = self->vtab->_NonNestedFindTokenIndex(self, in.get(), toks, at + 1, n);
    if (in_i == -2) return -1;
    Py_ssize_t colon_i = in_i < 0 ? -1 : self->vtab->_NonNestedFindTokenIndex(self, colon.get(), toks, in_i + 1, n);
    if (colon_i == -2) return -1;
    if (colon_i > in_i + 1) {
      Py_ssize_t start = self->vtab->_FindNextNonSkipIndex(self, toks, in_i);
      if (start == -2) return -1;
      Ref star = Ref::steal(PyUnicode_FromString("*"));
      if (!star) return -1;
      Py_ssize_t star_i = self->vtab->_NonNestedFindTokenIndex(self, star.get(), toks, start, colon_i);
      if (star_i == -2) return -1;
      Ref comma = Ref::steal(star_i >= 0 ? PyUnicode_FromString(",") : nullptr);
      Py_ssize_t comma_i = comma ? self->vtab->_NonNestedFindTokenIndex(self, comma.get(), toks, start, colon_i) : -1;
      if (comma_i == -2) return -1;
      // A tuple of starred items: a lone '*a' stays refused.
      if (star_i >= 0 && comma_i >= 0 && start < colon_i) {
        out->push_back({start, "(", start});
        out->push_back({colon_i, ")", colon_i});
      }
    }
  }
  if (AugAssignInsertions(self, toks, out) < 0) return -1;
  if (!v310) return 0;
  struct Open {
    bool tracked;  // a subscript or a set/dict display
    Py_ssize_t elem_start;
    bool walrus, colon, done;
  };
  std::vector<Open> stack;
  auto end_element = [&](Open& o, Py_ssize_t end) {
    if (o.tracked && !o.done && o.walrus && !o.colon && o.elem_start < end) {
      out->push_back({o.elem_start, "(", o.elem_start});
      out->push_back({end, ")", end});
    }
    o.walrus = o.colon = false;
  };
  TokWalk w{toks, -1, n};
  for (int more; (more = w.Next()) != 0;) {
    if (more < 0) return -1;
    Py_ssize_t i = w.i;
    PyObject* tok = w.tok;
    Py_UCS4 c = w.c;
    if (IsOpen(c)) {
      bool tracked = c == '{';
      if (c == '[') {
        PyObject* prev = PrevTok(self, toks, i, &at);
        if (!prev) return -1;
        int s = OpensSubscript(self, prev);
        if (s < 0) return -1;
        tracked = s;
      }
      Py_ssize_t start = self->vtab->_FindNextNonSkipIndex(self, toks, i);
      if (start == -2) return -1;
      stack.push_back({tracked, start, false, false, false});
      continue;
    }
    if (stack.empty()) continue;
    Open& top = stack.back();
    if (IsClose(c)) {
      end_element(top, i);
      stack.pop_back();
    } else if (c == ',') {
      end_element(top, i);
      Py_ssize_t start = self->vtab->_FindNextNonSkipIndex(self, toks, i);
      if (start == -2) return -1;
      top.elem_start = start;
    } else if (c == ':') {
      top.colon = true;
    } else if (TokIs(tok, ":=")) {
      top.walrus = true;
    } else if (TokIs(tok, "for") || TokIs(tok, "async")) {
      // A comprehension: its element ends here, and nothing after it is one.
      end_element(top, i);
      top.done = true;
    } else if (TokIs(tok, "lambda")) {
      top.colon = true;  // its parameters' ':' belongs to no element
    }
  }
  std::stable_sort(out->begin(), out->end(), [](const tInsertion& a, const tInsertion& b) {
    if (a.before != b.before) return a.before < b.before;
    return a.text[0] == ')' && b.text[0] == '(';
  });
  return 0;
}

// 1 when `tok` is an identifier that is no keyword, 0 when not, -1 on error.
int PlainName(CPGenParserImpl* self, PyObject* tok) {
  int ident = IsIdentifier(tok);
  if (ident <= 0 || !PyDict_Check(self->_fKeywords)) return ident;
  int keyword = PyDict_Contains(self->_fKeywords, tok);
  return keyword < 0 ? -1 : !keyword;
}

// Whether the decorator at `at_i` has the grammar's form: a dotted name,
// then at most one bracketed argument list that ends the line.
int IsPlainDecorator(CPGenParserImpl* self, PyObject* toks, Py_ssize_t at_i) {
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t i = self->vtab->_FindNextNonSkipIndex(self, toks, at_i);
  if (i == -2) return -1;
  for (bool after_dot = false;; after_dot = true) {
    if (i >= n) return 1;  // the grammar refuses what lacks a name
    // A name that is no keyword; anything else right after '@' is an
    // expression ('@(a or b)', '@[x]', '@lambda f: f', '@None').
    int is_name = PlainName(self, PyTuple_GET_ITEM(toks, i));
    if (is_name < 0) return -1;
    if (!is_name) return after_dot ? 1 : 0;
    i = self->vtab->_FindNextNonSkipIndex(self, toks, i);
    if (i == -2) return -1;
    if (i >= n) return 1;
    if (!TokIs(PyTuple_GET_ITEM(toks, i), ".")) break;
    i = self->vtab->_FindNextNonSkipIndex(self, toks, i);
    if (i == -2) return -1;
  }
  if (!TokIs(PyTuple_GET_ITEM(toks, i), "(")) return 0;
  Ref close = Ref::steal(PyUnicode_FromString(")"));
  if (!close) return -1;
  Py_ssize_t rpar = self->vtab->_NonNestedFindTokenIndex(self, close.get(), toks, i + 1, n);
  if (rpar == -2) return -1;
  if (rpar < 0) return 1;  // unclosed: the grammar's error
  Py_ssize_t after = self->vtab->_FindNextNonSkipIndex(self, toks, rpar);
  if (after == -2) return -1;
  return after >= n;
}

// '@' followed by any expression (3.9): parsed as that expression in
// brackets, then made the decorator node of the grammar's shape:
// '@', the expression, NEWLINE.
PyObject* RelaxedDecorator(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions,
                           Py_ssize_t at_i) {
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t start = self->vtab->_FindNextNonSkipIndex(self, toks, at_i);
  if (start == -2) return nullptr;
  if (start >= n) Py_RETURN_NONE;
  // A named expression only: no bare tuple, generator, star or yield.
  PyObject* first = PyTuple_GET_ITEM(toks, start);
  if (TokIs(first, "yield") || TokIs(first, "*") || TokIs(first, "**")) Py_RETURN_NONE;
  // Outside brackets: no ',', '=' or ';' (but those of a lambda's
  // parameters), no comprehension, and ':=' only right after a lone name.
  int lambdas = 0;
  TokWalk w{toks, start - 1, n};
  for (int more; (more = w.NextTopLevel()) != 0;) {
    if (more < 0) return nullptr;
    Py_ssize_t i = w.i;
    PyObject* tok = w.tok;
    Py_UCS4 c = w.c;
    if (TokIs(tok, "lambda")) {
      ++lambdas;
    } else if (c == ':') {
      if (lambdas) --lambdas;
    } else if (c == ',' || c == '=') {
      if (!lambdas) Py_RETURN_NONE;
    } else if (c == ';' || TokIs(tok, "for") || TokIs(tok, "async")) {
      Py_RETURN_NONE;
    } else if (TokIs(tok, ":=")) {
      Py_ssize_t before = self->vtab->_FindPrevNonSkipIndex(self, toks, i);
      if (before == -2) return nullptr;
      int name = before == start ? PlainName(self, PyTuple_GET_ITEM(toks, before)) : 0;
      if (name < 0) return nullptr;
      if (!name) Py_RETURN_NONE;
    }
  }
  Ref copy = Ref::steal(ListCopy(toks));
  if (!copy) return nullptr;
  for (Py_ssize_t i = 0; i <= at_i; ++i)
    if (PyList_SetItem(copy.get(), i, Py_NewRef(Py_None)) < 0) return nullptr;
  Ref expr_toks = Ref::steal(PyList_AsTuple(copy.get()));
  if (!expr_toks) return nullptr;
  const tInsertion brackets[] = {{start, "(", start}, {n, ")", n}};
  Ref atom = Ref::steal(FeedLine(self, expr_toks.get(), in_async_def, positions, brackets, 2));
  if (!atom) return nullptr;
  auto* factory = reinterpret_cast<CNodeFactory*>(self->_fNodeFactory);
  if (!IsNode(atom.get())) Py_RETURN_NONE;
  auto* a = reinterpret_cast<CNode*>(atom.get());
  PyObject* ac = a->fChildren;
  bool bracketed = ac && PyList_Check(ac) && PyList_GET_SIZE(ac) == 3 && IsNode(PyList_GET_ITEM(ac, 0)) &&
                   TokIs(reinterpret_cast<CNode*>(PyList_GET_ITEM(ac, 0))->fText, "(");
  if (!bracketed) return DiscardedNone(factory, a);
  Ref expr = Ref::borrow(PyList_GET_ITEM(ac, 1));
  if (PySequence_DelItem(ac, 1) < 0) return nullptr;
  Ref dropped = Ref::steal(factory->vtab->DiscardNodes(factory, a));
  Ref at_ctx = Ref::steal(dropped ? PyLong_FromSsize_t(at_i) : nullptr);
  Ref at_text = Ref::steal(at_ctx ? PyUnicode_FromString("@") : nullptr);
  Ref at_leaf = Ref::steal(at_text ? factory->vtab->CreateOperatorNode(factory, at_text.get(), at_ctx.get())
                                   : nullptr);
  Ref end_ctx = Ref::steal(at_leaf ? PyLong_FromSsize_t(n) : nullptr);
  Ref nl_text = Ref::steal(end_ctx ? PyUnicode_FromString("\n") : nullptr);
  Ref nl_leaf = Ref::steal(nl_text ? factory->vtab->ConvertSingleNode(factory, kNewline, nl_text.get(), end_ctx.get(),
                                                                      Py_None)
                                   : nullptr);
  Ref symbols = Ref::steal(nl_leaf ? PyObject_GetAttrString(self->_fGrammar, "symbol2number") : nullptr);
  Ref number = Ref::steal(symbols ? PyMapping_GetItemString(symbols.get(), "decorator") : nullptr);
  int decorator_type;
  if (!number || !zelvo::ToInt(number.get(), &decorator_type)) return nullptr;
  Ref children = Ref::steal(PyList_New(0));
  if (!children || PyList_Append(children.get(), at_leaf.get()) < 0 || PyList_Append(children.get(), expr.get()) < 0 ||
      PyList_Append(children.get(), nl_leaf.get()) < 0)
    return nullptr;
  return factory->vtab->ConvertSingleNode(factory, decorator_type, Py_None, at_ctx.get(), children.get());
}

}  // namespace

PyObject* ParseRelaxedForms(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions) {
  int v39 = VersionAtLeast(self, 3, 9);
  if (v39 < 0) return nullptr;
  if (!v39 || !self->fPy3) Py_RETURN_NONE;
  Py_ssize_t at;
  PyObject* first = NextTok(self, toks, -1, &at);
  if (!first) return nullptr;
  if (TokIs(first, "@")) {
    int plain = IsPlainDecorator(self, toks, at);
    if (plain < 0) return nullptr;
    if (plain) Py_RETURN_NONE;
    return CheckNodeResult(RelaxedDecorator(self, toks, in_async_def, positions, at));
  }
  std::vector<tInsertion> inserts;
  if (RelaxedInsertions(self, toks, &inserts) < 0) return nullptr;
  if (inserts.empty()) Py_RETURN_NONE;
  return CheckNodeResult(FeedLine(self, toks, in_async_def, positions, inserts.data(),
                                  static_cast<int>(inserts.size())));
}

}  // namespace driver

}  // namespace pysource::nodelore
