// What the match/case parser's two units (matchcase.cpp: the statements,
// tokens and errors; patterns.cpp: the pattern builders) share.
//
// While one statement is parsed, _fToks holds its token texts and
// _fPositions their positions, one per token and indexed alike. Tokens that
// the grammar does not hold (comments, line-continuation backslashes) are None
// there, never removed: every index stays the line's own, so the driver's
// leaves and errors in subject, guard and body, and the pattern's leaves, name
// the line's tokens. Every range is checked against the real tuple before a
// token is read.
#pragma once

#include <string_view>

#include "nodelore_impl.h"
#include "tokentext.h"

namespace pysource::nodelore::matchcase {

inline constexpr int kNameType = 1;
inline constexpr int kNumberType = 2;
inline constexpr int kStringType = 3;
inline constexpr int kDotType = 23;

// The statement being parsed: its tuple (borrowed) and token count, or null
// with ValueError when none is.
struct Stmt {
  PyObject* toks = nullptr;
  Py_ssize_t n = 0;
};
bool CurrentStmt(CMatchCaseStatementParser* self, Stmt* out);

// ValueError unless 0 <= start <= end <= n.
bool CheckRange(const Stmt& s, Py_ssize_t start, Py_ssize_t end);

// Token i of a checked index (borrowed; a str or None).
inline PyObject* TokAt(const Stmt& s, Py_ssize_t i) { return PyTuple_GET_ITEM(s.toks, i); }
inline bool TokIs(const Stmt& s, Py_ssize_t i, std::string_view text) { return zelvo::StrIsAscii(TokAt(s, i), text); }
inline bool IsSetAside(const Stmt& s, Py_ssize_t i) { return TokAt(s, i) == Py_None; }

// The first index in [i, end) holding a token (not set aside), else end.
inline Py_ssize_t NextTok(const Stmt& s, Py_ssize_t i, Py_ssize_t end) {
  while (i < end && IsSetAside(s, i)) ++i;
  return i;
}
// The last index in [start, i) holding a token, else start - 1.
inline Py_ssize_t PrevTok(const Stmt& s, Py_ssize_t i, Py_ssize_t start) {
  --i;
  while (i >= start && IsSetAside(s, i)) --i;
  return i;
}

// The token type of token i (GetTokenType), -2 with an exception set.
int TypeAt(const Stmt& s, Py_ssize_t i);

// Whether token i is a name that can bind or be looked up: the name type and
// not a keyword of the node factory (None, True and False are keywords).
// -2 with an exception set.
int IsPlainName(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t i);

// The interned str of a punctuation or keyword text the parser searches for.
PyObject* Text(const char* text);

// The first index of `text` at bracket depth 0 in [start, end), through the
// table's _NonNestedFindTokenIndex: -1 when none, -2 with an exception set.
Py_ssize_t Find(CMatchCaseStatementParser* self, const char* text, Py_ssize_t start, Py_ssize_t end);

// Raises the parse error of token i (through _ParseExceptionAt); returns null.
PyObject* RaiseAt(CMatchCaseStatementParser* self, Py_ssize_t i);
// The parse error for an empty range that starts at `at`: at the token there,
// or at the last token before it.
PyObject* RaiseEmptyAt(CMatchCaseStatementParser* self, const Stmt& s, Py_ssize_t at);

// The token node of token i, through the table.
PyObject* TokNode(CMatchCaseStatementParser* self, Py_ssize_t i);

// A pattern node of `type` without a class-info record whose children are
// `children` (a list, taken over). Null with an exception set.
PyObject* NewPatternNode(PyTypeObject* type, PyObject* children);

// Appends `node` (a new reference, stolen; null fails) to the list.
bool Append(PyObject* list, PyObject* node);

// Hands back every node of a list of children that failed to become a node.
void DiscardChildren(PyObject* list);

}  // namespace pysource::nodelore::matchcase
