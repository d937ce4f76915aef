// What the units of the leaf-node operations, the syntax-error builder and the
// sequence helpers share: the text rules of number and string literals, and
// the native-only helpers that the walkers and the parser driver call.
//
// The text rules take the literal's token text (a str) and hold no state; the
// sequence helpers use only the node classes as bound, so the test module
// nodeleafprobe compiles their unit in to reach the native-only ones.
#pragma once

#include <Python.h>

#include <cstdint>

#include "helpers.h"

namespace pysource::nodelore {

// --- number literals (literals.cpp) -------------------------------------------------------

// Whether a number token is a float literal: it holds ".", "e" or "E" and is
// not a hexadecimal literal (whose digits may be e or E). 1 or 0; -1 with
// TypeError when the text is None.
int NumberTextIsFloat(PyObject* text);

// The value of a plain decimal int (is_float 0) or float (is_float 1) literal
// as int() in base 10 or float() reads it; None when the text does not convert
// (ValueError). Every other exception, MemoryError included, propagates.
PyObject* NumberTextValue(PyObject* text, int is_float);

// --- string literals (literals.cpp) -------------------------------------------------------

// Whether c is one of the prefix letters a string literal may carry
// (b, f, r, t, u in either case).
inline bool IsStringPrefixLetter(Py_UCS4 c) {
  switch (c) {
    case 'b': case 'B': case 'f': case 'F': case 'r': case 'R': case 't': case 'T': case 'u': case 'U':
      return true;
    default:
      return false;
  }
}

// The body between the quotes, escapes unprocessed; the text after the opening
// quote for an unterminated literal; "" when no quote follows the prefix.
// TypeError for None, IndexError "string index out of range" for a text of
// prefix letters only.
PyObject* StringTextContents(PyObject* text);

// Whether the literal is an f-string or a t-string (its prefix holds f, F, t
// or T): such a literal has no value of its own. 1 or 0; -1 with TypeError for None.
int StringTextIsFormatted(PyObject* text);

// A one-character result of a prefix-letter function as a code point: a str of
// length 1 or an int code point (ValueError, OverflowError, TypeError otherwise).
bool PrefixCharResult(PyObject* r, Py_UCS4* out);

// --- the module namespace ------------------------------------------------------------------

using zelvo::CachedName;

// The module-level name `name` of pysource.nodelore as it stands at the
// moment of the call (a new reference); NameError when it is not there.
PyObject* NodeloreGlobal(CachedName& name);

// `module`.<function>(arg), the attribute looked up at the call.
PyObject* CallAttr(PyObject* module, CachedName& function, PyObject* arg);

// --- sequence helpers (seqhelpers.cpp) ----------------------------------------------------

struct CNode;

// `node` with every pair of simple parentheses around it dropped: while it is
// an atom of three children opening with "(" whose middle child is neither a
// test list nor a comprehension clause, the middle child. A new reference
// (None for None); null with an exception set.
PyObject* DropSimpleParensObject(PyObject* node);

// The element nodes of a parenthesized sequence: a new list, or None when the
// node (its simple parentheses dropped) is not an atom opening with "(".
PyObject* ExpandSeqLiteral(CNode* node);

// The next token text of `toks` after index i that is neither a comment nor a
// line continuation, or None; null with an exception set. An index below -1
// starts at the first token.
PyObject* NextNonRemovedTokenInTuple(PyObject* toks, int32_t i);

}  // namespace pysource::nodelore
