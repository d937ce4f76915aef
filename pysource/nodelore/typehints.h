// What the two units of the type-comment walker share (typehintwalker.cpp:
// statements, comments and hint parsing; sigcomments.cpp: definitions and
// signature comments).
//
// Every read of the line being walked goes through these helpers, which check
// the line's tuples and their entries against what they really hold: the
// operations are Python-visible, so a caller may hand in a line built by hand
// or call them outside a walk, and must get an exception, never a read past
// an object.
#pragma once

#include "accessors.h"
#include "leafhelpers.h"
#include "nodelore_impl.h"
#include "parserdriver.h"

namespace pysource::nodelore::hints {

using zelvo::Ref;

using zelvo::CannotConvert;
using zelvo::Obj;

using access::Is;
using driver::TokIs;

// Whether `o` is None or an expression node; TypeError otherwise.
inline bool ExpressionOrNone(PyObject* o) {
  if (o == Py_None || Is(o, gNodeloreClasses.CExpressionType)) return true;
  CannotConvert(o, gNodeloreClasses.CExpressionType);
  return false;
}

// The line being walked (`_fLogical`), or null with the AttributeError that
// reading `attr` of None gives (outside a walk).
ll::CLogicalLine* WalkedLine(CTypeHintWalker* self, const char* attr);

// `o` as a logical line (None: the AttributeError for `attr`).
ll::CLogicalLine* LineOf(PyObject* o, const char* attr);

// The number of tokens a line really holds: fTokenCount, bounded by its
// token, type and position tuples.
Py_ssize_t TokenCount(ll::CLogicalLine* line);

// Token i of the line as a str (borrowed), or null without an exception when
// it is not a str. `i` must lie below TokenCount.
PyObject* TokenText(ll::CLogicalLine* line, Py_ssize_t i);

// Row and column of token i's position pair (either may be null); false with
// an exception for a pair that is not a tuple of two integers or an index
// outside the positions.
bool PositionAt(ll::CLogicalLine* line, Py_ssize_t i, Py_ssize_t* row, Py_ssize_t* col);

// The walker's hint parser driver, or null with an exception.
CPGenParserImpl* HintParser(CTypeHintWalker* self);

// Hands `tree` back to the hint parser's free lists and passes `result` on
// (stolen; null passes the pending exception on, which a failing hand-back
// does not replace).
PyObject* HandBack(CTypeHintWalker* self, PyObject* tree, PyObject* result);

// Whether the pending exception is the grammar engine's ParseError (looked up
// in its module at the moment of the call); a failed lookup counts as not, and
// the pending exception stands.
inline bool PendingParseError() { return driver::ParseErrorPending(true) > 0; }

// The `context` of the pending ParseError (a new reference; None when it has
// none); the exception is cleared.
PyObject* TakeParseErrorContext();

// Walks `node` with the general node walker into the line being walked, so
// that the names it uses become used names of that line. A walker of None
// fails as reading its Walk would.
bool WalkWithGeneralWalker(CTypeHintWalker* self, PyObject* node);

// The tree of a hint that names a type: `_ParseHint`'s tree when it is one
// expression, walked with the general node walker (a new reference, or null).
// A hint that parses to a statement (y = 2, import os, int; str, if y:) is
// no type: its tree goes back unwalked, so that it defines nothing in the
// line, and the result is None, as for a hint of several logical lines.
PyObject* ExpressionHintTree(CTypeHintWalker* self, PyObject* hint, Py_ssize_t tok_i);

// The hint text and the comment's token index that `_FindEndingTypeComment`
// gives for `node` (hint: a new reference, None when there is none).
bool FindEndingComment(CTypeHintWalker* self, CNode* node, Ref* hint, Py_ssize_t* tok_i);

// Whether comment token `tok_i` comes right after a ":" token: a comment that
// ends a compound statement's header. One that follows a statement of the
// header's row (for x in y: z = 1  # type: int) belongs to that statement.
int FollowsHeaderColon(CTypeHintWalker* self, Py_ssize_t tok_i);

}  // namespace pysource::nodelore::hints
