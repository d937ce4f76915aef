// CMatchCaseStatementParser: match headers and case clauses parsed by hand,
// with subject, guard and body parsed by the driver's token parser and the
// pattern by the builders of patterns.cpp.
#include "matchcase.h"

#include <cstring>

#include "accessors.h"

namespace pysource::nodelore {

using zelvo::Ref;
using namespace matchcase;

namespace matchcase {

// Fills `out` with a borrowed view of `_fToks`: no reference is taken, so a caller that runs code
// able to replace the field must hold the tuple itself, as OpenHeader does. Between parses the
// field is None, which is not a tuple, so calling a builder outside Framed ends in this
// ValueError.
bool CurrentStmt(CMatchCaseStatementParser* self, Stmt* out) {
  if (!self->_fToks || !PyTuple_Check(self->_fToks)) {
    PyErr_SetString(PyExc_ValueError, "no match or case statement is being parsed");
    return false;
  }
  out->toks = self->_fToks;
  out->n = PyTuple_GET_SIZE(self->_fToks);
  return true;
}

// The range is half-open: `start == end` is a legal empty range and `end == s.n` reaches the last
// token. With 5 tokens, 2 to 5 passes while 2 to 6 and 3 to 2 raise ValueError.
bool CheckRange(const Stmt& s, Py_ssize_t start, Py_ssize_t end) {
  if (start < 0 || end < start || end > s.n) {
    PyErr_Format(PyExc_ValueError, "token range %zd to %zd is outside the %zd tokens", start, end, s.n);
    return false;
  }
  return true;
}

// -1 stands for a token that was set aside (None) and sets no exception; -2 is the error value
// passed on from GetTokenType. Callers must therefore test for -2, not for any negative number.
int TypeAt(const Stmt& s, Py_ssize_t i) {
  PyObject* tok = TokAt(s, i);
  if (tok == Py_None) return -1;
  return ::pysource::quickbits::gQuickbits.GetTokenType(tok, 0, nullptr);
}

// Answers 1, 0 or -2 with an exception set. A name counts as plain unless the node factory's
// keyword dict holds it; without a CNodeFactory or a dict there is nothing to exclude it, so every
// name token is plain. A token set aside has type -1 and gives 0.
int IsPlainName(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t i) {
  int type = TypeAt(s, i);
  if (type == -2) return -2;
  if (type != kNameType) return 0;
  if (!PyObject_TypeCheck(self->_fNodeFactory, gNodeloreClasses.CNodeFactoryType)) return 1;
  PyObject* kw = reinterpret_cast<CNodeFactory*>(self->_fNodeFactory)->_fKeywords;
  if (!PyDict_Check(kw)) return 1;
  int found = PyDict_Contains(kw, TokAt(s, i));
  if (found < 0) return -2;
  return found ? 0 : 1;
}

// Callers borrow the result, whose reference the cache keeps. The cache stores the pointer `text`
// itself, so pass only strings that live as long as the process, such as literals.
PyObject* Text(const char* text) {
  // A handful of texts, interned once for the life of the process.
  static struct {
    const char* text;
    PyObject* str;
  } cache[24];
  for (auto& e : cache) {
    if (!e.text) {
      // The str is stored before `e.text`, so a failed interning leaves the slot marked free and
      // the next call can try again.
      e.str = PyUnicode_InternFromString(text);
      if (!e.str) return nullptr;
      e.text = text;
      return e.str;
    }
    if (e.text == text || std::strcmp(e.text, text) == 0) return e.str;
  }
  return PyUnicode_InternFromString(text);  // never reached: the parser searches for fewer texts
}

// Returns the index in [start, end), -2 with an exception set, or another negative number when the
// text is not there. The search goes through the vtable, so an override of
// `_NonNestedFindTokenIndex` is respected.
Py_ssize_t Find(CMatchCaseStatementParser* self, const char* text, Py_ssize_t start, Py_ssize_t end) {
  PyObject* t = Text(text);
  if (!t) return -2;
  return self->vtab->_NonNestedFindTokenIndex(self, t, start, end);
}

// Returns null on every path, so a builder can write `return RaiseAt(self, i)`. The exception
// object comes from an overridable method, hence the instance check before it is raised.
PyObject* RaiseAt(CMatchCaseStatementParser* self, Py_ssize_t i) {
  Ref index = Ref::steal(PyLong_FromSsize_t(i));
  if (!index) return nullptr;
  Ref exc = Ref::steal(self->vtab->_ParseExceptionAt(self, index.get()));
  if (!exc) return nullptr;
  if (!PyExceptionInstance_Check(exc.get())) {
    PyErr_Format(PyExc_TypeError, "_ParseExceptionAt returned %.200s, not an exception", Py_TYPE(exc.get())->tp_name);
    return nullptr;
  }
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
  return nullptr;
}

// An empty pattern has no token of its own to blame, so the error is placed on the next token at
// or after `at` and, failing that, on the nearest one before it. For `at == s.n` the forward
// search is skipped, as there is nothing left to look at.
PyObject* RaiseEmptyAt(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t at) {
  Py_ssize_t i = at < s.n ? NextTok(s, at, s.n) : s.n;
  if (i >= s.n) i = PrevTok(s, at < s.n ? at : s.n, 0);
  if (i < 0) {
    PyErr_SetString(PyExc_ValueError, "an empty pattern in a statement without tokens");
    return nullptr;
  }
  return RaiseAt(self, i);
}

PyObject* TokNode(CMatchCaseStatementParser* self, Py_ssize_t i) { return self->vtab->_TokNode(self, i); }

// Takes over the reference to `children`, even on failure. A null list is accepted and returns
// null, leaving the exception that is already set; if the node cannot be made, the children are
// handed back here, so the caller has nothing left to clean up.
PyObject* NewPatternNode(PyTypeObject* type, PyObject* children) {
  Ref kids = Ref::steal(children);
  if (!kids) return nullptr;
  PyObject* node = access::NewRecord(type);
  if (!node) {
    DiscardChildren(kids.get());
    return nullptr;
  }
  zelvo::SetRef(reinterpret_cast<CNode*>(node)->fChildren, kids.get());
  return node;
}

// Takes over the reference to `node`, and a null node simply reports failure with its exception
// intact. That lets callers nest the constructor, as in `Append(list, TokNode(self, 0))`. On
// failure the node is dealt with here, but the nodes already in the list remain the caller's to
// discard.
bool Append(PyObject* list, PyObject* node) {
  if (!node) return false;
  int r = PyList_Append(list, node);
  if (r < 0) {
    if (IsNode(node)) Ref::steal(FinishedWithNodeAtDepth(reinterpret_cast<CNode*>(node), 0));
    Py_DECREF(node);
    return false;
  }
  Py_DECREF(node);
  return true;
}

// Hands back each child node while leaving the list and its references alone. It is called on
// error paths, so the pending exception is put aside first and restored last.
void DiscardChildren(PyObject* list) {
  if (!list || !PyList_Check(list)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(list); ++i) {
    PyObject* c = PyList_GET_ITEM(list, i);
    if (IsNode(c)) Ref::steal(FinishedWithNodeAtDepth(reinterpret_cast<CNode*>(c), 0));
  }
  // An error raised by the cleanup itself is dropped, so the caller still sees the one that
  // started it.
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

}  // namespace matchcase

namespace {

// Hands a finished-with tree back, keeping any exception being raised.
void Discard(PyObject* node) {
  // Null, None and other objects that are not nodes are ignored, so a parse result can be passed
  // without a test. The caller keeps its own reference.
  if (!node || !IsNode(node)) return;
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  Ref::steal(FinishedWithNodeAtDepth(reinterpret_cast<CNode*>(node), 0));
  PyErr_Clear();
  PyErr_Restore(type, value, tb);
}

bool CheckTupleArg(PyObject* o, const char* name) {
  if (o == Py_None || PyTuple_Check(o)) return true;
  PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", name, "tuple",
               Py_TYPE(o)->tp_name);
  return false;
}

// Whether the positions fit the tokens: None, or a tuple of one per token.
bool CheckPositions(PyObject* toks, PyObject* positions) {
  // The size macros below do not check types, so both arguments must have passed a tuple-or-None
  // check before this call.
  if (positions == Py_None || toks == Py_None) return true;
  if (PyTuple_GET_SIZE(positions) != PyTuple_GET_SIZE(toks)) {
    PyErr_Format(PyExc_ValueError, "%zd positions for %zd tokens", PyTuple_GET_SIZE(positions),
                 PyTuple_GET_SIZE(toks));
    return false;
  }
  return true;
}

// The driver's token parse of a None-padded tuple, as inside an async def
// (pattern matching came with 3.10, where async and await are keywords).
// Starred subscripts are rewritten as on any line (the driver hands this
// parser the line's original tokens); the line is not routed again, so a
// body never re-enters this parser. A node or None; null with an exception set.
PyObject* DriverParse(CMatchCaseStatementParser* self, PyObject* toks) {
  PyObject* drv = self->_fPGenParser;
  if (!PyObject_TypeCheck(drv, gNodeloreClasses.CPGenParserImplType))
    return access::NoAttribute(drv, "_ParseToksToNodeImpl");
  auto* parser = reinterpret_cast<CPGenParserImpl*>(drv);
  // Holds the driver for the length of the two calls, since the field on `self` could be
  // reassigned while they run.
  Ref hold = Ref::borrow(drv);
  PyObject* positions = self->_fPositions ? self->_fPositions : Py_None;
  Ref rewritten = Ref::steal(parser->vtab->_RemoveSpecialCasedStarPrefixes(parser, toks));
  if (!rewritten) return nullptr;
  // Tokens and positions are matched by index, so a rewrite that changed the length would shift
  // every later token away from its position.
  if (!PyTuple_Check(rewritten.get()) || PyTuple_GET_SIZE(rewritten.get()) != PyTuple_GET_SIZE(toks)) {
    PyErr_SetString(PyExc_TypeError, "the star rewriting must keep the token tuple's length");
    return nullptr;
  }
  PyObject* r = parser->vtab->_ParseToksToNodeImpl(parser, rewritten.get(), 1, positions);
  return access::Checked(r, gNodeloreClasses.CNodeType);
}

// A copy of the statement's tokens in which every index outside
// [keep_from, keep_to) is None.
PyObject* PaddedTokens(const Stmt& s, Py_ssize_t keep_from, Py_ssize_t keep_to) {
  // The tuple ends at `keep_to` rather than at the statement's end, and the leading Nones keep
  // each token at its original index. For `case x if y: z`, keeping 2 to 5 gives (None, None,
  // `if`, `y`, `:`).
  PyObject* t = PyTuple_New(keep_to);
  if (!t) return nullptr;
  for (Py_ssize_t i = 0; i < keep_to; ++i)
    PyTuple_SET_ITEM(t, i, Py_NewRef(i >= keep_from ? TokAt(s, i) : Py_None));
  return t;
}

// kind == the logical-line kind `expected` (kMatch or kCase): 1, 0 or -1.
int KindIs(PyObject* kind, PyObject** expected) {
  // Consumes the reference to `kind`, null included, so the finder's result can be passed in
  // directly. An `expected` that is not filled in matches nothing and gives 0.
  if (!kind) return -1;
  if (!expected || !*expected) return Py_DECREF(kind), 0;
  int r = PyObject_RichCompareBool(kind, *expected, Py_EQ);
  Py_DECREF(kind);
  return r;
}

// The current statement's header when it is a line of the logical-line kind
// `expected` (kMatch or kCase) with a colon, its tokens and positions held
// while the builder runs: 1, 0 for another line, -1 with an exception set.
struct Header {
  Stmt s;
  // These references keep the borrowed `s.toks` and the positions alive even if the parser's
  // fields change during the build.
  Ref toks, positions;
  Py_ssize_t colon = -1;
};
int OpenHeader(CMatchCaseStatementParser* self, PyObject** expected, Header* h) {
  if (!CurrentStmt(self, &h->s)) return -1;
  h->toks = Ref::borrow(h->s.toks);
  h->positions = Ref::borrow(self->_fPositions);
  int is_kind = KindIs(ll::gLogicalline.FindMatchOrCaseType(h->s.toks, 0, h->s.n, 0), expected);
  if (is_kind <= 0) return is_kind;
  // The search starts at 1 because index 0 is the `match` or `case` word itself.
  h->colon = Find(self, ":", 1, h->s.n);
  // Only -2 is an error; another negative result means the line has no such colon, and the 0 makes
  // the builders answer None.
  if (h->colon < 0) return h->colon == -2 ? -1 : 0;
  return 1;
}

// Sets the statement's fields for one parse, runs it and empties them again.
PyObject* Framed(CMatchCaseStatementParser* self, PyObject* toks, PyObject* positions, bool is_case) {
  if (!CheckTupleArg(toks, "toks") || !CheckTupleArg(positions, "positions")) return nullptr;
  // Only a case parse asserts that both fields are empty, that is, that no other parse is under
  // way on this object.
  if (is_case && zelvo::AssertionsEnabled() && (self->_fToks != Py_None || self->_fPositions != Py_None)) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  if (toks == Py_None) Py_RETURN_NONE;  // no line: nothing to parse here
  if (!CheckPositions(toks, positions)) return nullptr;
  Ref pair = Ref::steal(self->vtab->_RemoveSkipToks(self, toks, positions));
  if (!pair) return nullptr;
  // `_RemoveSkipToks` can be overridden, so its result is checked like any argument. The order
  // matters: the shape and types are settled before the unchecked size and item macros read the
  // parts.
  if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) != 2 ||
      !PyTuple_Check(PyTuple_GET_ITEM(pair.get(), 0)) || !CheckTupleArg(PyTuple_GET_ITEM(pair.get(), 1), "positions") ||
      !CheckPositions(PyTuple_GET_ITEM(pair.get(), 0), PyTuple_GET_ITEM(pair.get(), 1))) {
    // The two helper checks set their own exceptions, while a wrong shape sets none; this supplies
    // the message for that case without overwriting a more exact one.
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_TypeError, "_RemoveSkipToks must return (tokens, positions)");
    return nullptr;
  }
  zelvo::SetRef(self->_fToks, PyTuple_GET_ITEM(pair.get(), 0));
  zelvo::SetRef(self->_fPositions, PyTuple_GET_ITEM(pair.get(), 1));
  PyObject* r = is_case ? self->vtab->_ParseCaseStmtImpl(self) : self->vtab->_ParseMatchStmtImpl(self);
  // Reached after a failed build too, since `r` is then just null. Leaving the fields set would
  // make the assertion above fail on the next case parse and keep the tokens alive.
  zelvo::SetRef(self->_fToks, Py_None);
  zelvo::SetRef(self->_fPositions, Py_None);
  return r;
}

}  // namespace

int CMatchCaseStatementParser_Init(CMatchCaseStatementParser* self, PyObject* pgen_parser) {
  if (pgen_parser != Py_None && !PyObject_TypeCheck(pgen_parser, gNodeloreClasses.CPGenParserImplType)) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)",
                 "pgen_parser", gNodeloreClasses.CPGenParserImplType->tp_name, Py_TYPE(pgen_parser)->tp_name);
    return -1;
  }
  zelvo::SetRef(self->_fPGenParser, pgen_parser);
  // None passes the type check above but has no node factory to take, so construction fails with
  // the error for the missing attribute.
  if (pgen_parser == Py_None) {
    access::NoAttribute(Py_None, "_fNodeFactory");
    return -1;
  }
  zelvo::SetRef(self->_fNodeFactory, reinterpret_cast<CPGenParserImpl*>(pgen_parser)->_fNodeFactory);
  // The idle state is None, not null: Framed's assertion compares both fields with None.
  zelvo::SetRef(self->_fToks, Py_None);
  zelvo::SetRef(self->_fPositions, Py_None);
  return 0;
}

Py_ssize_t CMatchCaseStatementParser__NonNestedFindTokenIndex(CMatchCaseStatementParser* self, PyObject* tok,
                                                              Py_ssize_t start, Py_ssize_t end) {
  Stmt s;
  // A failed range check gives -2 like any other error, so it cannot be mistaken for "not found".
  if (!CurrentStmt(self, &s) || !CheckRange(s, start, end)) return -2;
  if (!tok || !PyUnicode_Check(tok)) {
    zelvo::Expected("str", tok);
    return -2;
  }
  // The leading 2 says that both optional arguments, start and end, are given.
  ll::tNonNestedFindTokenIndexOptionals opt{2, start, end};
  return ll::gLogicalline.NonNestedFindTokenIndex(tok, s.toks, 0, &opt);
}

// Comments and line-continuation backslashes are set to None in a copy made
// at the first one; the positions stay as they are, so indexes never move.
PyObject* CMatchCaseStatementParser__RemoveSkipToks(CMatchCaseStatementParser*, PyObject* toks,
                                                    PyObject* positions) {
  if (!CheckTupleArg(toks, "toks") || !CheckTupleArg(positions, "positions")) return nullptr;
  if (toks == Py_None) return PyTuple_Pack(2, toks, positions);
  if (!CheckPositions(toks, positions)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Ref copy;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* tok = PyTuple_GET_ITEM(toks, i);
    if (tok == Py_None) continue;
    if (!PyUnicode_Check(tok)) {
      zelvo::Expected("str", tok);
      return nullptr;
    }
    if (PyUnicode_GET_LENGTH(tok) == 0) continue;
    Py_UCS4 c = PyUnicode_READ_CHAR(tok, 0);
    bool goes = c == '#';
    if (c == '\\') {
      // A backslash at the end, or one without positions to judge by, is taken as a continuation.
      // Testing `i + 1 == n` first also keeps the read of the next position inside the tuple.
      if (i + 1 == n || positions == Py_None) {
        goes = true;
      } else {
        Ref row = Ref::steal(PySequence_GetItem(PyTuple_GET_ITEM(positions, i), 0));
        Ref next_row = row ? Ref::steal(PySequence_GetItem(PyTuple_GET_ITEM(positions, i + 1), 0)) : Ref();
        if (!next_row) return nullptr;
        // A backslash is a continuation only if the next token starts on a later row. With the
        // backslash on row 1 and the next token on row 2 it goes; with both on row 1 it stays as a
        // token.
        int later = PyObject_RichCompareBool(next_row.get(), row.get(), Py_GT);
        if (later < 0) return nullptr;
        goes = later;
      }
    }
    if (!goes) continue;
    // A line with nothing to remove keeps its original tuple and costs no copy. The copy is a list
    // because the caller's tuple must not be changed.
    if (!copy) {
      copy = Ref::steal(PyList_New(n));
      if (!copy) return nullptr;
      for (Py_ssize_t j = 0; j < n; ++j) PyList_SET_ITEM(copy.get(), j, Py_NewRef(PyTuple_GET_ITEM(toks, j)));
    }
    PyList_SetItem(copy.get(), i, Py_NewRef(Py_None));
  }
  if (!copy) return PyTuple_Pack(2, toks, positions);
  Ref out = Ref::steal(PyList_AsTuple(copy.get()));
  if (!out) return nullptr;
  return PyTuple_Pack(2, out.get(), positions);
}

PyObject* CMatchCaseStatementParser_ParseMatchStmt(CMatchCaseStatementParser* self, PyObject* toks,
                                                   PyObject* positions) {
  return Framed(self, toks, positions, false);
}

PyObject* CMatchCaseStatementParser_ParseCaseStmt(CMatchCaseStatementParser* self, PyObject* toks,
                                                  PyObject* positions) {
  return Framed(self, toks, positions, true);
}

// Builds a node of three children: the keyword, the subject and the colon. For `match x:` the
// driver is given `( x )`, and the `x` is then lifted out of the parentheses. Another kind of
// line, or a subject for which the driver returns None, gives None.
PyObject* CMatchCaseStatementParser__ParseMatchStmtImpl(CMatchCaseStatementParser* self) {
  Header h;
  int is_match = OpenHeader(self, ll::gLogicalline.kMatch, &h);
  if (is_match <= 0) return is_match < 0 ? nullptr : Py_NewRef(Py_None);
  const Stmt& s = h.s;
  const Py_ssize_t colon = h.colon;
  // The subject as one parenthesized expression: `match` becomes "(" and the
  // line's last token ")"; both keep their positions.
  Py_ssize_t last = PrevTok(s, s.n, 0);
  Ref subject_toks = Ref::steal(PaddedTokens(s, 0, s.n));
  if (!subject_toks) return nullptr;
  PyObject* open = Text("(");
  PyObject* close = Text(")");
  // Also tells two outcomes apart: a failed Text gives null with its exception, while a line with
  // no token after the first gives None.
  if (!open || !close || last <= 0) return open && close ? Py_NewRef(Py_None) : nullptr;
  if (PyTuple_SetItem(subject_toks.get(), 0, Py_NewRef(open)) < 0 ||
      PyTuple_SetItem(subject_toks.get(), last, Py_NewRef(close)) < 0)
    return nullptr;
  Ref parsed = Ref::steal(DriverParse(self, subject_toks.get()));
  if (!parsed) return nullptr;
  if (parsed.get() == Py_None) return parsed.release();
  CNode* root = reinterpret_cast<CNode*>(parsed.get());
  // The whole parse result is the subject unless the added parentheses are found around it below.
  Ref subject = parsed;
  Py_ssize_t count = CNode__GetChildCount(root);
  if (count == -2) return Discard(parsed.get()), nullptr;
  if (count == 3 && PyList_Check(root->fChildren)) {
    Ref t0 = Ref::steal(CNode__GetChildText(root, 0));
    Ref t2 = t0 ? Ref::steal(CNode__GetChildText(root, 2)) : Ref();
    if (!t2) return Discard(parsed.get()), nullptr;
    if (access::TextIs(t0.get(), "(") && access::TextIs(t2.get(), ")")) {
      // The subject gets its own reference and leaves the root's child list before the root is
      // handed back; otherwise it would go back along with the root while still needed.
      subject = Ref::borrow(PyList_GET_ITEM(root->fChildren, 1));
      if (PySequence_DelItem(root->fChildren, 1) < 0) return Discard(parsed.get()), nullptr;
      Ref done = Ref::steal(FinishedWithNodeAtDepth(root, 0));
      if (!done) return Discard(subject.get()), nullptr;
    }
  }
  Ref children = Ref::steal(PyList_New(0));
  if (!children) return Discard(subject.get()), nullptr;
  // Append consumes the token node, but PyList_Append takes a reference of its own and `subject`
  // keeps another. If either step fails the subject is not in the list yet, so it is discarded
  // separately.
  if (!Append(children.get(), TokNode(self, 0)) || PyList_Append(children.get(), subject.get()) < 0) {
    Discard(subject.get());
    DiscardChildren(children.get());
    return nullptr;
  }
  // The subject is in the list by now, so discarding the children covers it; a separate Discard
  // would hand it back twice.
  if (!Append(children.get(), TokNode(self, colon))) return DiscardChildren(children.get()), nullptr;
  return NewPatternNode(gNodeloreClasses.CMatchStmtType, children.release());
}

// Children come in source order: keyword, pattern, optional guard, colon, optional body. In `case
// x if y: z` the `if` is at 2 and the colon at 4, so the pattern is [1, 2), the guard is parsed
// from 2 to 4 and the body from 5.
PyObject* CMatchCaseStatementParser__ParseCaseStmtImpl(CMatchCaseStatementParser* self) {
  Header h;
  int is_case = OpenHeader(self, ll::gLogicalline.kCase, &h);
  if (is_case <= 0) return is_case < 0 ? nullptr : Py_NewRef(Py_None);
  const Stmt& s = h.s;
  const Py_ssize_t colon = h.colon;
  // Stopping at the colon keeps an `if` in the body from being read as a guard: in `case 1: a if b
  // else c` the colon is at 2 and only index 1 is searched.
  Py_ssize_t guard_i = Find(self, "if", 1, colon);
  if (guard_i == -2) return nullptr;
  Py_ssize_t pattern_end = guard_i >= 0 ? guard_i : colon;
  Ref children = Ref::steal(PyList_New(0));
  if (!children) return nullptr;
  if (!Append(children.get(), TokNode(self, 0)) ||
      !Append(children.get(), self->vtab->_NodeForPattern(self, 1, pattern_end, 1)))
    return DiscardChildren(children.get()), nullptr;
  if (guard_i >= 0) {
    // `if` through the colon, the rest None: the driver completes the header
    // with a body and hands back the if statement whose test is the guard.
    Ref guard_toks = Ref::steal(PaddedTokens(s, guard_i, colon + 1));
    Ref guard = guard_toks ? Ref::steal(DriverParse(self, guard_toks.get())) : Ref();
    if (!guard) return DiscardChildren(children.get()), nullptr;
    // A None from the driver adds no child, so code reading the node cannot rely on a fixed index
    // for the colon.
    if (guard.get() != Py_None && PyList_Append(children.get(), guard.get()) < 0) {
      Discard(guard.get());
      return DiscardChildren(children.get()), nullptr;
    }
  }
  if (!Append(children.get(), TokNode(self, colon))) return DiscardChildren(children.get()), nullptr;
  // Only a body on the header's own line is parsed here; when nothing but set-aside tokens follows
  // the colon, the node ends with the colon.
  if (NextTok(s, colon + 1, s.n) < s.n) {
    Ref body_toks = Ref::steal(PaddedTokens(s, colon + 1, s.n));
    Ref body = body_toks ? Ref::steal(DriverParse(self, body_toks.get())) : Ref();
    if (!body) return DiscardChildren(children.get()), nullptr;
    if (body.get() != Py_None && PyList_Append(children.get(), body.get()) < 0) {
      Discard(body.get());
      return DiscardChildren(children.get()), nullptr;
    }
  }
  return NewPatternNode(gNodeloreClasses.CCaseStmtType, children.release());
}

// Makes the leaf for one token, with None as its position when the statement has no positions.
// Asking for a token that was set aside is an error, so builders must step over those first.
PyObject* CMatchCaseStatementParser__TokNode(CMatchCaseStatementParser* self, Py_ssize_t tok_i) {
  Stmt s;
  if (!CurrentStmt(self, &s)) return nullptr;
  if (tok_i < 0 || tok_i >= s.n) {
    PyErr_Format(PyExc_IndexError, "token index %zd is outside the %zd tokens", tok_i, s.n);
    return nullptr;
  }
  PyObject* tok = TokAt(s, tok_i);
  if (!PyUnicode_Check(tok)) {
    PyErr_Format(PyExc_ValueError, "token %zd was set aside (a comment or a line continuation)", tok_i);
    return nullptr;
  }
  if (!PyObject_TypeCheck(self->_fNodeFactory, gNodeloreClasses.CNodeFactoryType))
    return zelvo::CannotConvert(self->_fNodeFactory, gNodeloreClasses.CNodeFactoryType);
  auto* factory = reinterpret_cast<CNodeFactory*>(self->_fNodeFactory);
  PyObject* positions = self->_fPositions;
  PyObject* pos = positions && PyTuple_Check(positions) && tok_i < PyTuple_GET_SIZE(positions)
                      ? PyTuple_GET_ITEM(positions, tok_i)
                      : Py_None;
  int type = ::pysource::quickbits::gQuickbits.GetTokenType(tok, 0, nullptr);
  if (type == -2) return nullptr;
  // The keyword dict is consulted before the general conversion, because a keyword has the same
  // token type as an ordinary name.
  if (type == kNameType && PyDict_Check(factory->_fKeywords)) {
    int is_keyword = PyDict_Contains(factory->_fKeywords, tok);
    if (is_keyword < 0) return nullptr;
    if (is_keyword) return factory->vtab->NewKeywordNode(factory, tok, pos);
  }
  return factory->vtab->ConvertSingleNode(factory, type, tok, pos, Py_None);
}

// Builds the ParseError and returns it without raising it; RaiseAt does the raising. Null means
// that building it failed and some other exception is set.
PyObject* CMatchCaseStatementParser__ParseExceptionAt(CMatchCaseStatementParser* self, PyObject* error_i) {
  Stmt s;
  if (!CurrentStmt(self, &s)) return nullptr;
  // An integer too large for an index raises IndexError instead of being clipped. Since -1 is also
  // a possible value, only the exception state tells an error apart; a real -1 is refused by the
  // range check, as indexes do not count from the end.
  Py_ssize_t i = PyNumber_AsSsize_t(error_i, PyExc_IndexError);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  if (i < 0 || i >= s.n) {
    PyErr_Format(PyExc_IndexError, "token index %zd is outside the %zd tokens", i, s.n);
    return nullptr;
  }
  PyObject* positions = self->_fPositions;
  PyObject* pos = positions && PyTuple_Check(positions) && i < PyTuple_GET_SIZE(positions)
                      ? PyTuple_GET_ITEM(positions, i)
                      : Py_None;
  Ref cls = Ref::steal(zelvo::ImportAttr("pysource.optpgen", "ParseError"));
  if (!cls) return nullptr;
  return PyObject_CallFunction(cls.get(), "siOO", "Invalid syntax", 0, TokAt(s, i), pos);
}

}  // namespace pysource::nodelore
