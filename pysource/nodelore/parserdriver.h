// What the parser driver's units share: token-tuple reads, the grammar
// engine's ParseError, and the feeder with synthesized insertions.
#pragma once

#include <string_view>

#include "nodelore_impl.h"
#include "tokentext.h"
#include "namespaces.h"

namespace pysource::nodelore::driver {

using zelvo::Ref;

// Token numbers of the shared numbering that the driver feeds or tests.
inline constexpr int kEndmarker = qb::kTok_ENDMARKER;
inline constexpr int kName = qb::kTok_NAME;
inline constexpr int kNumber = qb::kTok_NUMBER;
inline constexpr int kNewline = qb::kTok_NEWLINE;
inline constexpr int kLpar = qb::kTok_LPAR;
inline constexpr int kRpar = qb::kTok_RPAR;
inline constexpr int kColon = qb::kTok_COLON;
inline constexpr int kDot = qb::kTok_DOT;
inline constexpr int kAt = qb::kTok_AT;
inline constexpr int kEllipsis = qb::kTok_ELLIPSIS;
inline constexpr int kAwait = qb::kTok_AWAIT;
inline constexpr int kAsync = qb::kTok_ASYNC;
inline constexpr int kComment = qb::kTok_COMMENT;
inline constexpr int kBackslash = qb::kTok_BACKSLASH;

// The token tuple of a native call: a tuple, else TypeError.
bool CheckToks(PyObject* toks);

// Token i of a tuple (borrowed; the caller keeps the tuple alive): a str or
// None; any other element is a TypeError (null).
PyObject* TokAt(PyObject* toks, Py_ssize_t i);

// 1 when `tok` is a token the searches pass over (None, empty, a comment, a
// backslash), 0 when not, -1 with TypeError for an element that is not str.
int IsSkipTok(PyObject* tok);

// Whether `tok` (a str or None) is exactly `text`.
inline bool TokIs(PyObject* tok, std::string_view text) { return zelvo::StrIsAscii(tok, text); }

// The one character of a one-character str token, or 0.
Py_UCS4 SingleChar(PyObject* tok);

// A list copy of a tuple (new reference), or null.
PyObject* ListCopy(PyObject* toks);

// The grammar engine's ParseError, looked up in the engine module now (new
// reference), or null.
PyObject* ParseErrorClass();

// Whether the exception set is the engine's ParseError (left set either way).
// A failed lookup gives -1 with its own error in place of the pending one or,
// with `keep_pending`, 0 with the pending exception kept.
int ParseErrorPending(bool keep_pending = false);

// Token type of a token text (GetTokenType; -2 with an exception set).
int TokenType(PyObject* tok);

// A token synthesized while a line is fed: fed just before the line token
// `before` is looked at (the line's token count: after the last one, before
// the tails), with `context` as its context.
struct tInsertion {
  Py_ssize_t before;
  const char* text;
  Py_ssize_t context;
};

// The token feeder (see CPGenParserImpl__ParseToksToNodeImpl) with optional
// insertions, in ascending order of `before`.
PyObject* FeedLine(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions,
                   const tInsertion* inserts, int insert_count);

// Whether the driver parses for at least the version (major, minor).
int VersionAtLeast(CPGenParserImpl* self, int major, int minor);

// The number, string and `<>` tokens of a line checked against the
// version's literals: 0, or -1 with the engine's ParseError at the first
// token its interpreter refuses (or another exception set).
int CheckLiteralTokens(CPGenParserImpl* self, PyObject* toks);

// The forms of later versions that the 3.8 grammar refuses, found from the
// tokens (so that no parse is tried twice): a relaxed decorator (3.9), a
// starred `for` iterable or augmented-assignment tuple (3.9), `:=` directly
// in a subscript or a set display (3.10). The node of such a line, None for
// any other line, null with an exception set (the engine's ParseError for a
// refused one).
PyObject* ParseRelaxedForms(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions);

// A tree the driver made and does not keep, handed back to the factory: None
// as a builder's answer, or null with an exception set.
inline PyObject* DiscardedNone(CNodeFactory* factory, CNode* tree) {
  PyObject* r = factory->vtab->DiscardNodes(factory, tree);
  if (!r) return nullptr;
  Py_DECREF(r);
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore::driver
