// The type-comment walker: a dispatch walker whose dictionary sends definition,
// expression, for and with statements to its visits, which turn the line's
// type comments and inline annotations into type-hint records (the name that
// receives the hint, and the type-hint prefix followed by the hint's text).
//
// A hint keeps the offsets of its comment: everything up to "type:" becomes
// blanks, as many as the UTF-8 bytes they replace, so that a parse error's
// byte column within the hint is also its column within the comment.
//
// Definitions and signature comments are in sigcomments.cpp.
#include "typehints.h"
#include "namespaces.h"

namespace pysource::nodelore {

using namespace hints;

namespace hints {

// The result is `o` itself, borrowed: it lives as long as the reference the caller already has. A
// null pointer is treated like None, so a field that was never set raises the same AttributeError.
ll::CLogicalLine* LineOf(PyObject* o, const char* attr) {
  if (Is(o, ll::gLogicallineClasses.CLogicalLineType)) return reinterpret_cast<ll::CLogicalLine*>(o);
  if (!o || o == Py_None) {
    zelvo::NoAttribute(Py_None, attr);
  } else {
    CannotConvert(o, ll::gLogicallineClasses.CLogicalLineType);
  }
  return nullptr;
}

// Borrowed from the walker's `_fLogical`. WalkCommentLine resets that field when it ends, so a
// caller that goes on to call other methods takes its own reference to the line first, as
// _AddSymInfo does.
ll::CLogicalLine* WalkedLine(CTypeHintWalker* self, const char* attr) { return LineOf(self->_fLogical, attr); }

Py_ssize_t TokenCount(ll::CLogicalLine* line) {
  // Starts from the line's own count and shrinks it to the shortest of the three tuples; a field
  // that is no tuple counts as length 0. A count of 5 with 5 texts, 4 types and 5 positions gives
  // 4, and a negative count gives 0, so an index below the result can be read from each of the
  // three without a further bounds check.
  Py_ssize_t n = line->fTokenCount;
  for (PyObject* t : {line->fToks, line->fTokTypes, line->fPositions}) {
    Py_ssize_t size = PyTuple_Check(t) ? PyTuple_GET_SIZE(t) : 0;
    if (size < n) n = size;
  }
  return n < 0 ? 0 : n;
}

PyObject* TokenText(ll::CLogicalLine* line, Py_ssize_t i) {
  // PyTuple_GET_ITEM checks neither the type nor the bounds, which is why the caller has to take
  // `i` from below TokenCount.
  PyObject* t = PyTuple_GET_ITEM(line->fToks, i);
  return PyUnicode_Check(t) ? t : nullptr;
}

bool PositionAt(ll::CLogicalLine* line, Py_ssize_t i, Py_ssize_t* row, Py_ssize_t* col) {
  PyObject* positions = line->fPositions;
  // Unlike TokenText, this checks the index itself, so LeafRows may pass one that was bounded by
  // fTokenCount alone and still get an IndexError when the positions tuple is shorter.
  if (!PyTuple_Check(positions) || i < 0 || i >= PyTuple_GET_SIZE(positions)) {
    PyErr_Format(PyExc_IndexError, "token index %zd is out of range", i);
    return false;
  }
  PyObject* pair = PyTuple_GET_ITEM(positions, i);
  if (!PyTuple_Check(pair) || PyTuple_GET_SIZE(pair) != 2) {
    PyErr_Format(PyExc_TypeError, "position %zd is not a (row, column) pair", i);
    return false;
  }
  // A null output is skipped along with the conversion of its entry, so a caller asking for the
  // row alone does not fail on a bad column.
  if (row && !zelvo::ToSsize(PyTuple_GET_ITEM(pair, 0), row)) return false;
  if (col && !zelvo::ToSsize(PyTuple_GET_ITEM(pair, 1), col)) return false;
  return true;
}

CPGenParserImpl* HintParser(CTypeHintWalker* self) {
  PyObject* p = self->_fHintParser;
  if (Is(p, gNodeloreClasses.CPGenParserImplType)) return reinterpret_cast<CPGenParserImpl*>(p);
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'DiscardNode'", Py_TYPE(p)->tp_name);
  return nullptr;
}

PyObject* HandBack(CTypeHintWalker* self, PyObject* tree, PyObject* result) {
  // With no tree, or None for a hint that gave none, there is nothing to return to the parser, and
  // `result` passes through, null included. `tree` is borrowed here: the caller's own reference
  // stays valid until it is dropped after this call.
  if (!tree || tree == Py_None) return result;
  PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
  // A null `result` means an exception is pending. It is set aside before DiscardNode runs,
  // because that call must not start with an exception set and its own failure would otherwise
  // overwrite the one worth reporting.
  if (!result) PyErr_Fetch(&type, &value, &tb);
  CPGenParserImpl* parser = HintParser(self);
  PyObject* done = nullptr;
  if (parser) {
    if (IsNode(tree)) {
      done = parser->vtab->DiscardNode(parser, reinterpret_cast<CNode*>(tree));
    } else {
      CannotConvert(tree, gNodeloreClasses.CNodeType);
    }
  }
  // On the failure path the outcome of the hand-back does not matter: its exception is cleared and
  // the first one restored.
  if (!result) {
    if (!done) PyErr_Clear();
    Py_XDECREF(done);
    PyErr_Restore(type, value, tb);
    return nullptr;
  }
  // On the success path a failing hand-back turns the whole operation into a failure. `result` was
  // stolen, so it is released here before null is returned.
  if (!done) {
    Py_DECREF(result);
    return nullptr;
  }
  Py_DECREF(done);
  return result;
}

PyObject* TakeParseErrorContext() {
  PyObject *type, *value, *tb;
  PyErr_Fetch(&type, &value, &tb);
  // A fetched exception may still hold a bare value, or none, in place of an instance; normalizing
  // makes the instance whose `context` can be read.
  PyErr_NormalizeException(&type, &value, &tb);
  PyObject* context = value ? PyObject_GetAttrString(value, "context") : nullptr;
  // A missing attribute is no error here: the AttributeError is cleared and None stands in, so the
  // caller gets a usable object on this path too and falls back to a default column.
  if (!context) {
    PyErr_Clear();
    context = Py_NewRef(Py_None);
  }
  Py_XDECREF(type);
  Py_XDECREF(value);
  Py_XDECREF(tb);
  return context;
}

bool WalkWithGeneralWalker(CTypeHintWalker* self, PyObject* node) {
  PyObject* w = self->_fGeneralNodeWalker;
  if (!Is(w, gNodeloreClasses.CNodeWalkerType)) {
    zelvo::NoAttribute(w, "Walk");
    return false;
  }
  // The node and the line are checked before the casts below, since the walker's table takes typed
  // pointers. None is allowed for both and is passed on as the None object, not as a null pointer.
  if (node != Py_None && !IsNode(node)) {
    CannotConvert(node, gNodeloreClasses.CNodeType);
    return false;
  }
  PyObject* logical = self->_fLogical;
  if (logical != Py_None && !LineOf(logical, "fToks")) return false;
  auto* walker = reinterpret_cast<CNodeWalker*>(w);
  Ref walked = Ref::steal(walker->vtab->Walk(walker, reinterpret_cast<CNode*>(node),
                                             reinterpret_cast<ll::CLogicalLine*>(logical)));
  // What Walk returns is dropped; the effect wanted is on the line, and the caller needs to know
  // just whether an exception is set.
  return static_cast<bool>(walked);
}

bool FindEndingComment(CTypeHintWalker* self, CNode* node, Ref* hint, Py_ssize_t* tok_i) {
  Ref found = Ref::steal(self->vtab->_FindEndingTypeComment(self, node));
  if (!found) return false;
  // The pair's shape is checked before the unchecked tuple macros read it. With no comment found
  // the pair is (None, -1), so callers test the hint and not the index.
  if (!PyTuple_Check(found.get()) || PyTuple_GET_SIZE(found.get()) != 2) {
    PyErr_SetString(PyExc_TypeError, "_FindEndingTypeComment gave no (hint, index) pair");
    return false;
  }
  *hint = Ref::borrow(PyTuple_GET_ITEM(found.get(), 0));
  return zelvo::ToSsize(PyTuple_GET_ITEM(found.get(), 1), tok_i);
}

int FollowsHeaderColon(CTypeHintWalker* self, Py_ssize_t tok_i) {
  ll::CLogicalLine* line = WalkedLine(self, "fToks");
  if (!line) return -1;
  // `tok_i` may equal the token count, because it is the token before it that gets read. In "for x
  // in y:  # type: int" the comment is token 5 and token 4 is ":", which gives a true result; in
  // "for x in y: z = 1  # type: int" the token before the comment is "1", which gives 0. -1 means
  // an exception is set.
  if (tok_i < 1 || tok_i > TokenCount(line)) return 0;
  PyObject* before = TokenText(line, tok_i - 1);
  return TokIs(before, ":");
}

PyObject* ExpressionHintTree(CTypeHintWalker* self, PyObject* hint, Py_ssize_t tok_i) {
  // The last argument 0 keeps _ParseHint from walking the tree, so that its type can be looked at
  // before any of its names reach the line.
  Ref tree = Ref::steal(self->vtab->_ParseHint(self, hint, tok_i, 0));
  if (!tree) return nullptr;
  if (tree.get() != Py_None && !Is(tree.get(), gNodeloreClasses.CExpressionType))
    return HandBack(self, tree.get(), Py_NewRef(Py_None));
  // On success the tree goes to the caller, who has to pass it to HandBack once done with it. On
  // failure it is handed back here, with null as the result so that the walk's exception survives.
  if (!WalkWithGeneralWalker(self, tree.get())) return HandBack(self, tree.get(), nullptr);
  return tree.release();
}

}  // namespace hints

namespace {

using ll::CLogicalLine;

// --- comment texts ----------------------------------------------------------------------------

// The number of comment tokens of a line whose text holds "type:".
bool CountTypeComments(PyObject* logical, int32_t* count) {
  *count = 0;
  // The count is a quick gate, not a number of hints: comments such as "# type: ignore" or "# see
  // type: x" are counted too and are turned down later by HintFromComment. What the visits rely on
  // is that zero means no comment needs looking for.
  if (logical == Py_None) return true;
  static CachedName type_colon{"type:"};
  PyObject* needle = type_colon.Get();
  if (!needle) return false;
  auto* line = reinterpret_cast<CLogicalLine*>(logical);
  if (!PyTuple_Check(line->fTokTypes) || !PyTuple_Check(line->fToks)) return true;
  Py_ssize_t n = PyTuple_GET_SIZE(line->fTokTypes);
  // Types and texts are read side by side, so the shorter of the two tuples sets the limit.
  if (PyTuple_GET_SIZE(line->fToks) < n) n = PyTuple_GET_SIZE(line->fToks);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* type = PyTuple_GET_ITEM(line->fTokTypes, i);
    if (!PyLong_Check(type)) continue;
    int overflow = 0;
    // For an integer too large for a long this returns -1 with `overflow` set and no exception, so
    // such an entry is skipped below like any other non-comment type instead of failing the walk.
    long t = PyLong_AsLongAndOverflow(type, &overflow);
    if (t == -1 && PyErr_Occurred()) return false;
    if (overflow || t != qb::kTok_COMMENT) continue;
    PyObject* text = PyTuple_GET_ITEM(line->fToks, i);
    if (!PyUnicode_Check(text)) continue;
    Py_ssize_t at = PyUnicode_Find(text, needle, 0, PY_SSIZE_T_MAX, 1);
    if (at == -2) return false;
    // The count stops at INT32_MAX instead of wrapping, since a wrapped value could come out as
    // zero or negative and the visits compare it with zero.
    if (at >= 0 && *count < INT32_MAX) ++*count;
  }
  return true;
}

// The index of the first "#" of a hint that stands outside its string
// literals (a trailing comment), or -1. A "#" inside a quoted part
// (Dict['a#b', int]) belongs to the hint.
Py_ssize_t TrailingCommentStart(PyObject* text) {
  // A small scanner whose state is `quote`: 0 outside a string, otherwise the character that
  // opened it. For "Dict['a#b', int] # x" the "#" at index 7 is passed over because `quote` is
  // set, and the result is 17, the "#" after the closing bracket.
  const int kind = PyUnicode_KIND(text);
  const void* data = PyUnicode_DATA(text);
  const Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  Py_UCS4 quote = 0;
  bool triple = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (quote) {
      if (c == '\\') {
        // The character after a backslash is skipped, so an escaped quote does not end the string.
        // The same rule holds for raw strings, where a backslash also keeps the quote from
        // closing.
        ++i;
      } else if (c == quote) {
        // Within a triple-quoted string a single quote character is plain text; three in a row
        // close it. The index moves on by two and the loop's own step passes the third.
        if (!triple) {
          quote = 0;
        } else if (i + 2 < n && PyUnicode_READ(kind, data, i + 1) == quote &&
                   PyUnicode_READ(kind, data, i + 2) == quote) {
          quote = 0;
          i += 2;
        }
      }
    } else if (c == '#') {
      return i;
    } else if (c == '\'' || c == '"') {
      quote = c;
      // Two quotes with no third after them are an empty string: the first opens it and the next
      // pass closes it, so `triple` has to be decided by looking ahead here.
      triple = i + 2 < n && PyUnicode_READ(kind, data, i + 1) == c && PyUnicode_READ(kind, data, i + 2) == c;
      if (triple) i += 2;
    }
  }
  // A string that is never closed also ends here, because a "#" after its opening quote counts as
  // part of it; the hint is then kept whole.
  return -1;
}

// Whether a hint (stripped on both sides) says "ignore" as the interpreter
// reads it: the word, alone or followed by anything but a letter or digit
// ("ignore[code]"), while "ignored" is a hint like any other.
int IsIgnoreHint(PyObject* stripped) {
  static CachedName ignore{"ignore"};
  PyObject* word = ignore.Get();
  if (!word) return -1;
  // Direction -1 asks for a match at the start. 0 (no match) and -1 (an exception is set) are both
  // passed on unchanged, so the caller has to tell a negative result from a false one.
  Py_ssize_t r = PyUnicode_Tailmatch(stripped, word, 0, PY_SSIZE_T_MAX, -1);
  if (r <= 0) return static_cast<int>(r);
  if (PyUnicode_GET_LENGTH(stripped) == 6) return 1;
  Py_UCS4 next = PyUnicode_READ_CHAR(stripped, 6);
  // "ignore[code]" gives 1 because of the "[", and "ignored" gives 0 because of the "d". An
  // underscore is neither letter nor digit, so "ignore_x" gives 1. Characters from 128 up count as
  // letters, and are tested first because Py_ISALNUM looks at a single byte.
  return !(next >= 128 || (next < 128 && Py_ISALNUM(next)));
}

// The hint text of a comment, or None (see the file's head for the padding).
PyObject* HintFromComment(PyObject* comment) {
  if (comment == Py_None) Py_RETURN_NONE;
  static CachedName type_colon{"type:"}, hash{"#"}, strip{"strip"}, rstrip{"rstrip"};
  PyObject* needle = type_colon.Get();
  PyObject* hash_str = hash.Get();
  if (!needle || !hash_str || !strip.Get() || !rstrip.Get()) return nullptr;
  // The search runs forward, so the first "type:" counts. In "# type: int  # note" it is found at
  // index 2, the head "# type:" becomes 7 blanks, the rest " int  # note" is cut to " int  ", and
  // the result is 8 blanks followed by "int": column 8, as in the comment.
  Py_ssize_t i = PyUnicode_Find(comment, needle, 0, PY_SSIZE_T_MAX, 1);
  if (i == -2) return nullptr;
  if (i < 0) Py_RETURN_NONE;

  Ref before = Ref::steal(PyUnicode_Substring(comment, 0, i));
  Ref before_stripped = Ref::steal(before ? PyObject_CallMethodNoArgs(before.get(), strip.obj) : nullptr);
  if (!before_stripped) return nullptr;
  // What stands before "type:" has to end in "#" once blanks are stripped. "# see type: int" is
  // therefore prose and gives None, while "# note # type: int" is accepted. A result other than 1
  // covers both no match and failure, which PyErr_Occurred tells apart.
  if (!PyUnicode_Check(before_stripped.get()) ||
      PyUnicode_Tailmatch(before_stripped.get(), hash_str, 0, PY_SSIZE_T_MAX, 1) != 1) {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }

  // Blanks for the UTF-8 bytes of everything up to and including "type:".
  Ref head = Ref::steal(PyUnicode_Substring(comment, 0, i + 5));
  if (!head) return nullptr;
  // The length is taken in bytes, not characters: in "# é # type: int" the head has 11 characters
  // but 12 bytes, so 12 blanks are written.
  Py_ssize_t pad = su::gStrutils.Utf8Len(head.get(), 0, nullptr);
  if (pad < 0) return nullptr;
  Ref rest = Ref::steal(PyUnicode_Substring(comment, i + 5, PY_SSIZE_T_MAX));
  if (!rest) return nullptr;
  // The search covers just the text after "type:", since the "#" that opens the comment itself
  // would otherwise be found first.
  Py_ssize_t cut = TrailingCommentStart(rest.get());
  if (cut >= 0) {
    rest = Ref::steal(PyUnicode_Substring(rest.get(), 0, cut));
    if (!rest) return nullptr;
  }
  // A maximum character of 127 gives a string with one byte per character, which the 1-byte writes
  // below depend on. `pad` is at least 6 at this point, for a "#" and "type:", so a fresh string
  // is written and not a shared empty one.
  Ref blanks = Ref::steal(PyUnicode_New(pad, 127));
  if (!blanks) return nullptr;
  for (Py_ssize_t k = 0; k < pad; ++k) PyUnicode_WRITE(PyUnicode_1BYTE_KIND, PyUnicode_DATA(blanks.get()), k, ' ');
  Ref joined = Ref::steal(PyUnicode_Concat(blanks.get(), rest.get()));
  // The right side alone is stripped, because the blanks on the left carry the column. The fully
  // stripped copy below serves just the test for "ignore" and is then dropped.
  Ref hint = Ref::steal(joined ? PyObject_CallMethodNoArgs(joined.get(), rstrip.obj) : nullptr);
  if (!hint) return nullptr;
  Ref stripped = Ref::steal(PyObject_CallMethodNoArgs(hint.get(), strip.obj));
  if (!stripped) return nullptr;
  int ignore = IsIgnoreHint(stripped.get());
  if (ignore < 0) return nullptr;
  if (ignore) Py_RETURN_NONE;
  return hint.release();
}

// The first comment token on `row` of `line`: its index (text borrowed into
// *text), or -1.
bool FindCommentOnRow(CLogicalLine* line, Py_ssize_t row, PyObject** text, Py_ssize_t* index) {
  *text = nullptr;
  *index = -1;
  Py_ssize_t n = TokenCount(line);
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_ssize_t r;
    if (!PositionAt(line, i, &r, nullptr)) return false;
    // Stopping at the first later row relies on the positions being in row order; a row of 3 when
    // row 2 is wanted ends the search.
    if (r > row) break;
    if (r != row) continue;
    PyObject* t = TokenText(line, i);
    // The token's type is not consulted: a text that begins with "#" is taken as the comment. When
    // none is found the call still returns true, with a null text and index -1, so callers have to
    // check `text` as well.
    if (t && PyUnicode_GET_LENGTH(t) > 0 && PyUnicode_READ_CHAR(t, 0) == '#') {
      *text = t;
      *index = i;
      return true;
    }
  }
  return true;
}

// --- rows of nodes -----------------------------------------------------------------------------

// The rows a leaf covers: its position's row and one more per line break of
// its text.
bool LeafRows(CTypeHintWalker* self, CNode* leaf, Py_ssize_t* first, Py_ssize_t* end) {
  PyObject* context = leaf->fContext;
  Py_ssize_t row;
  // A leaf's context comes in two forms: a position tuple whose first entry is the row, or an
  // index into the tokens of the line being walked. The second form needs a walk to be under way.
  if (PyTuple_Check(context)) {
    if (PyTuple_GET_SIZE(context) < 1) {
      PyErr_SetString(PyExc_IndexError, "tuple index out of range");
      return false;
    }
    if (!zelvo::ToSsize(PyTuple_GET_ITEM(context, 0), &row)) return false;
  } else {
    CLogicalLine* line = WalkedLine(self, "fPositions");
    if (!line) return false;
    Py_ssize_t k;
    if (!zelvo::ToSsize(context, &k)) return false;
    // A token the driver added past the line's own takes the last real one's place.
    if (k > line->fTokenCount - 1) k = line->fTokenCount - 1;
    // This covers a negative context as well as a line with no tokens, for which the step above
    // leaves -1.
    if (k < 0) {
      PyErr_Format(PyExc_IndexError, "token index %zd is out of range", k);
      return false;
    }
    if (!PositionAt(line, k, &row, nullptr)) return false;
  }
  Py_ssize_t lines = 1;
  PyObject* text = leaf->fText;
  if (PyUnicode_Check(text)) {
    Ref parts = Ref::steal(PyUnicode_Splitlines(text, 0));
    if (!parts) return false;
    // An empty text splits into no parts and still covers one row, hence the minimum of 1. A break
    // at the very end adds no row. A triple-quoted string that starts on row 2 and has two breaks
    // inside it splits into 3 parts and covers rows 2 to 4: `first` 2, `end` 5.
    if (PyList_GET_SIZE(parts.get()) > 1) lines = PyList_GET_SIZE(parts.get());
  }
  *first = row;
  *end = row + lines;
  return true;
}

// The first (or last) leaf below `node`, following first (last) children.
CNode* EdgeLeaf(CNode* node, bool last) {
  // A node is a leaf when its fText is not None. The descent is a loop, so Python's recursion
  // check does not apply; the depth limit below is what ends it when hand-built nodes contain one
  // another.
  for (Py_ssize_t depth = 0; node->fText == Py_None; ++depth) {
    PyObject* children = node->fChildren;
    if (!PyList_Check(children)) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      return nullptr;
    }
    Py_ssize_t n = PyList_GET_SIZE(children);
    if (n == 0) {
      PyErr_SetString(PyExc_IndexError, "list index out of range");
      return nullptr;
    }
    if (depth > 100000) {
      PyErr_SetString(PyExc_RecursionError, "maximum nesting depth exceeded in _GetRowRange");
      return nullptr;
    }
    PyObject* child = PyList_GET_ITEM(children, last ? n - 1 : 0);
    if (!IsNode(child)) {
      CannotConvert(child, gNodeloreClasses.CNodeType);
      return nullptr;
    }
    node = reinterpret_cast<CNode*>(child);
  }
  return node;
}

// The first leaf gives the starting row and the last leaf the end, which is exclusive: a node on
// rows 0 to 2 gives (0, 3). A node that is itself a leaf serves as both.
bool RowRange(CTypeHintWalker* self, CNode* node, Py_ssize_t* first, Py_ssize_t* end) {
  if (Obj(node) == Py_None) {
    zelvo::NoAttribute(Py_None, "fText");
    return false;
  }
  // The node and both edge leaves are held, because converting positions to integers can run other
  // code, which might drop the last reference to a node of a tree built by hand.
  Ref hold = Ref::borrow(Obj(node));
  CNode* head = EdgeLeaf(node, false);
  if (!head) return false;
  Ref hold_head = Ref::borrow(Obj(head));
  CNode* tail = EdgeLeaf(node, true);
  if (!tail) return false;
  Ref hold_tail = Ref::borrow(Obj(tail));
  Py_ssize_t unused;
  return LeafRows(self, head, first, &unused) && LeafRows(self, tail, &unused, end);
}

// --- the dispatch callables ---------------------------------------------------------------------

// handler(walker, node), as the dispatch walker calls it: the walker and the
// node checked, then the visit through the walker's table.
template <class Node>
PyObject* CallVisit(PyObject* args, PyObject* kwds, const char* name, PyTypeObject* node_type,
                    PyObject* (*visit)(CTypeHintWalker*, Node*)) {
  // A call without keywords may arrive with a null `kwds` or an empty dict, and both are accepted.
  if (!PyTuple_Check(args) || PyTuple_GET_SIZE(args) != 2 || (kwds && PyDict_Check(kwds) && PyDict_GET_SIZE(kwds))) {
    PyErr_Format(PyExc_TypeError, "%s() takes exactly 2 positional arguments (the walker and the node)", name);
    return nullptr;
  }
  PyObject* walker = PyTuple_GET_ITEM(args, 0);
  PyObject* node = PyTuple_GET_ITEM(args, 1);
  if (!zelvo::CheckArgType(walker, gNodeloreClasses.CTypeHintWalkerType, "walker", false, true) ||
      !zelvo::CheckArgType(node, node_type, "node", false, false))
    return nullptr;
  return visit(reinterpret_cast<CTypeHintWalker*>(walker), reinterpret_cast<Node*>(node));
}

// tp_new is called directly, so no tp_init runs. The handlers need no state of their own, as the
// walker arrives as the first argument of each call.
PyObject* NewHandler(PyTypeObject* type) {
  Ref empty = Ref::steal(PyTuple_New(0));
  return empty ? type->tp_new(type, empty.get(), nullptr) : nullptr;
}

PyObject* BuildDispatchDict() {
  const auto& c = gNodeloreClasses;
  Ref dict = Ref::steal(PyDict_New());
  if (!dict) return nullptr;
  struct Entry {
    PyTypeObject* node;
    PyTypeObject* handler;
  } entries[] = {{c.CFuncdefStmtType, c._CTypeHintVisitFuncdefStmtType},
                 {c.CExprStmtType, c._CTypeHintVisitExprStmtType},
                 {c.CForStmtType, c._CTypeHintVisitForStmtType},
                 {c.CWithStmtType, c._CTypeHintVisitWithStmtType}};
  for (const Entry& e : entries) {
    Ref handler = Ref::steal(NewHandler(e.handler));
    // The dict takes its own references, so the handler may be released at the end of each round.
    if (!handler || PyDict_SetItem(dict.get(), Obj(e.node), handler.get()) < 0) return nullptr;
  }
  if (PyDict_SetItem(dict.get(), Obj(c.CNameLiteralType), Py_False) < 0) return nullptr;
  return dict.release();
}

PyObject* CallType(PyTypeObject* type, PyObject* args, PyObject* kwargs) {
  return PyObject_Call(Obj(type), args, kwargs);
}

// The comment-only line: a signature comment when it is a function body's first line.
PyObject* WalkCommentLine(CTypeHintWalker* self, CLogicalLine* logical, int first_in_def) {
  // No dispatch walk runs for a line without a node, so the line is set here for the methods that
  // read `_fLogical`, such as _RaiseHintSyntaxError.
  zelvo::SetRef(self->_fLogical, Obj(logical));
  // The work sits in a lambda so that each early return still reaches the reset below it. A line
  // left in `_fLogical` would make the next Walk fail with its ValueError.
  PyObject* r = [&]() -> PyObject* {
    Ref found = Ref::steal(self->vtab->_FindComment(self, 0, logical));
    if (!found) return nullptr;
    PyObject* text = PyTuple_GET_ITEM(found.get(), 0);
    if (text == Py_None) Py_RETURN_NONE;
    Py_ssize_t tok_i;
    if (!zelvo::ToSsize(PyTuple_GET_ITEM(found.get(), 1), &tok_i)) return nullptr;
    Ref hint = Ref::steal(self->vtab->_GetHintFromComment(self, text));
    if (!hint) return nullptr;
    if (hint.get() == Py_None || !first_in_def) Py_RETURN_NONE;
    return self->vtab->_ProcessFuncdefComment(self, hint.get(), tok_i,
                                              reinterpret_cast<CLogicalLine*>(Py_None), 0);
  }();
  zelvo::SetRef(self->_fLogical, Py_None);
  return r;
}

// Where the type comment that ends a for or with header goes: 0 nowhere
// (there is none), 1 to a statement of the header's row (the visit goes on
// to the children), 2 to the header's targets; -1 on error.
int HeaderCommentGoesTo(CTypeHintWalker* self, CNode* node) {
  Ref hint;
  Py_ssize_t tok_i;
  if (!FindEndingComment(self, node, &hint, &tok_i)) return -1;
  // For "for x in y: z = 1  # type: int" the result is 1 and the assignment gets the hint when the
  // children are visited; for "for x in y:  # type: int" it is 2.
  if (hint.get() == Py_None) return 0;
  int header = FollowsHeaderColon(self, tok_i);
  return header < 0 ? -1 : header ? 2 : 1;
}

// The expression tree of the type comment that ends `node` (a new reference;
// None when there is none or it is no type), or null.
PyObject* EndingHintTree(CTypeHintWalker* self, CNode* node) {
  Ref hint;
  Py_ssize_t tok_i;
  if (!FindEndingComment(self, node, &hint, &tok_i)) return nullptr;
  if (hint.get() == Py_None) Py_RETURN_NONE;
  // A result other than None still belongs to the hint parser, and the caller has to pass it to
  // HandBack when finished.
  return ExpressionHintTree(self, hint.get(), tok_i);
}

// Targets of a with statement of several items, paired with the hint as the
// targets of a tuple assignment are: the i-th target with the hint's i-th
// element (a hint that is no tuple gives them nothing); a lone target takes
// the whole hint. The comment is parsed once.
PyObject* ProcessWithTargets(CTypeHintWalker* self, CWithStmt* node, PyObject* targets) {
  Ref tree = Ref::steal(EndingHintTree(self, reinterpret_cast<CNode*>(node)));
  if (!tree) return nullptr;
  if (tree.get() == Py_None) Py_RETURN_NONE;
  // The lambda gathers the exits so that the tree is handed back once on each of them, errors
  // included.
  PyObject* r = [&]() -> PyObject* {
    Py_ssize_t n = PyList_GET_SIZE(targets);
    // A lone target does not mean a lone item: "with a, b as x:  # type: int" has two items and
    // one target, and x takes the whole hint.
    if (n == 1) {
      return self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(PyList_GET_ITEM(targets, 0)),
                                                  reinterpret_cast<CExpression*>(tree.get()), 0);
    }
    auto* hint_expr = reinterpret_cast<CExpression*>(tree.get());
    Py_ssize_t hc = hint_expr->vtab->GetSubExprCount(hint_expr, 0);
    if (hc == -2) return nullptr;
    // The pairing stops at the shorter side. With targets x, y, z and the hint "int, str", x gets
    // int, y gets str and z gets nothing; a plain "int" has no elements and the loop does not run.
    for (Py_ssize_t i = 0; i < n && i < hc; ++i) {
      Ref sub = Ref::steal(hint_expr->vtab->GetSubExpr(hint_expr, i, 0));
      if (!sub || !ExpressionOrNone(sub.get())) return nullptr;
      Ref done = Ref::steal(self->vtab->_ProcessNameAndHintNodes(
          self, reinterpret_cast<CExpression*>(PyList_GET_ITEM(targets, i)), reinterpret_cast<CExpression*>(sub.get()), 0));
      if (!done) return nullptr;
    }
    Py_RETURN_NONE;
  }();
  return HandBack(self, tree.get(), r);
}

}  // namespace

// --- construction and Walk ------------------------------------------------------------------------

int CTypeHintWalker_Init(CTypeHintWalker* self, PyObject* version_triple, PyObject* grammar_file,
                         CNodeWalker* general_node_walker) {
  const auto& c = gNodeloreClasses;
  Ref dict = Ref::steal(BuildDispatchDict());
  if (!dict) return -1;
  if (CDispatchWalker_Init(reinterpret_cast<CDispatchWalker*>(self), dict.get()) < 0) return -1;

  Ref no_args = Ref::steal(PyTuple_New(0));
  if (!no_args) return -1;
  Ref name_conv = Ref::steal(CallType(c.CNodeToTextConverterType, no_args.get(), nullptr));
  if (!name_conv) return -1;
  // The hint converter is built with bracket text and string contents switched on, and
  // _GetHintInfoStr uses it. The name converter above keeps its defaults and gives the names of
  // targets in _ProcessNameAndHintNodes.
  Ref options = Ref::steal(Py_BuildValue("{sOsO}", "include_bracket_text", Py_True, "include_string_contents", Py_True));
  Ref hint_conv = Ref::steal(options ? CallType(c.CNodeToTextConverterType, no_args.get(), options.get()) : nullptr);
  if (!hint_conv) return -1;
  zelvo::SetRef(self->_fNameConv, name_conv.get());
  zelvo::SetRef(self->_fHintConv, hint_conv.get());
  self->_fCommentHintCount = 0;
  zelvo::SetRef(self->_fGeneralNodeWalker, Obj(general_node_walker));

  // The walker owns a parser of its own for hints. Trees it returns must go back to this same
  // parser, which is what HandBack does.
  Ref driver_args = Ref::steal(PyTuple_Pack(2, version_triple, grammar_file));
  Ref parser = Ref::steal(driver_args ? CallType(c.CPGenParserImplType, driver_args.get(), nullptr) : nullptr);
  if (!parser) return -1;
  zelvo::SetRef(self->_fHintParser, parser.get());
  return 0;
}

PyObject* CTypeHintWalker_Walk(CTypeHintWalker* self, CNode* node, CLogicalLine* logical, int first_in_def) {
  // A walk from inside a walk would take the running one's line and count.
  PyObject* stack = self->_fNodeStack;
  if (self->_fLogical != Py_None || self->_fCommentHintCount != 0 || self->_fVisitCount != 0 ||
      (PyList_Check(stack) && PyList_GET_SIZE(stack) > 0)) {
    PyErr_SetString(PyExc_ValueError, "Only one logical may be walked at a time");
    return nullptr;
  }
  int32_t count;
  // The count is taken before the walk starts because the visits read it: while it is zero they
  // return without looking for comments. Inline annotations do not depend on it.
  if (!CountTypeComments(Obj(logical), &count)) return nullptr;
  self->_fCommentHintCount = count;
  PyObject* r;
  // A line with a node goes through the dispatch walker, which calls the visits. One without a
  // node matters just when it has a type comment, as it may be a signature comment; otherwise
  // there is nothing to do.
  if (Obj(node) != Py_None) {
    r = CDispatchWalker_Walk(reinterpret_cast<CDispatchWalker*>(self), node, logical, first_in_def);
  } else if (count != 0) {
    r = WalkCommentLine(self, logical, first_in_def);
  } else {
    r = Py_NewRef(Py_None);
  }
  // This comes before the test of `r`, so the count is cleared after a failed walk too. A count
  // left over would make the check at the top refuse each later walk.
  self->_fCommentHintCount = 0;
  if (!r) return nullptr;
  Py_DECREF(r);
  Py_RETURN_NONE;
}

// --- statements ----------------------------------------------------------------------------------

// Hands the target an accessor of `node` gave (`target_ref`, a new
// reference, stolen; an expression or None) to _ProcessTarget: false with an
// exception set.
static bool ProcessTargetOf(CTypeHintWalker* self, CNode* node, PyObject* target_ref) {
  Ref target = Ref::steal(target_ref);
  // A null `target_ref` means the accessor failed, and its exception passes through. Taking the
  // reference here lets the visits nest the accessor's call in the argument list.
  if (!target || !ExpressionOrNone(target.get())) return false;
  Ref done = Ref::steal(self->vtab->_ProcessTarget(self, node, reinterpret_cast<CExpression*>(target.get())));
  return bool(done);
}

PyObject* CTypeHintWalker__VisitExprStmt(CTypeHintWalker* self, CExprStmt* node) {
  Ref ann = Ref::steal(node->vtab->GetAnnotatedAssignNode(node, 0));
  if (!ann) return nullptr;
  // An inline annotation is handled apart from comments and needs no comment count: for "x: int =
  // 1" the target x is paired with the annotation's hint node directly. That node belongs to the
  // statement's own tree, so nothing is handed back.
  if (ann.get() != Py_None) {
    static CachedName get_hint{"GetTypeHintNode"};
    if (!get_hint.Get()) return nullptr;
    Ref target = Ref::steal(node->vtab->GetInitialTestExpr(node, 0));
    // When the target is null the call is skipped and `hint` stays null, so the one test below
    // catches both failures. Both results are checked before the casts, because the hint comes
    // from a call by attribute name.
    Ref hint = Ref::steal(target ? PyObject_CallMethodNoArgs(ann.get(), get_hint.obj) : nullptr);
    if (!hint || !ExpressionOrNone(target.get()) || !ExpressionOrNone(hint.get())) return nullptr;
    Ref done = Ref::steal(self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(target.get()),
                                                               reinterpret_cast<CExpression*>(hint.get()), 0));
    if (!done) return nullptr;
  }
  if (self->_fCommentHintCount != 0) {
    int equals = node->vtab->GetEqualCount(node, 0);
    // -2 by itself is not taken as failure; an exception must be set as well.
    if (equals == -2 && PyErr_Occurred()) return nullptr;
    // Without an "=" there is no name to receive the hint, so a comment after a bare call such as
    // "f(x)  # type: int" is not parsed here.
    if (equals != 0) {
      if (!ProcessTargetOf(self, reinterpret_cast<CNode*>(node), node->vtab->GetInitialTestExpr(node, 0)))
        return nullptr;
    }
  }
  Py_RETURN_FALSE;
}

// A for or with header: its comment, when it follows the header's colon, is
// the targets'; when it follows a statement of the header's row, the children
// are visited so that the statement gets it.
PyObject* CTypeHintWalker__VisitForStmt(CTypeHintWalker* self, CForStmt* node) {
  if (self->_fCommentHintCount == 0) Py_RETURN_FALSE;
  int goes_to = HeaderCommentGoesTo(self, reinterpret_cast<CNode*>(node));
  // This maps the three outcomes onto a visit's result: -1 becomes null with the exception set, 0
  // becomes False, and 1 becomes True, which lets the walk go on into the children.
  if (goes_to < 2) return goes_to < 0 ? nullptr : PyBool_FromLong(goes_to);
  if (!ProcessTargetOf(self, reinterpret_cast<CNode*>(node), node->vtab->GetTarget(node, 0))) return nullptr;
  Py_RETURN_FALSE;
}

PyObject* CTypeHintWalker__VisitWithStmt(CTypeHintWalker* self, CWithStmt* node) {
  if (self->_fCommentHintCount == 0) Py_RETURN_FALSE;
  Ref items = Ref::steal(node->vtab->GetWithItems(node));
  if (!items) return nullptr;
  if (!PyList_Check(items.get())) {
    PyErr_SetString(PyExc_TypeError, "GetWithItems gave no list");
    return nullptr;
  }
  Ref targets = Ref::steal(PyList_New(0));
  if (!targets) return nullptr;
  // The size is read anew each time and the item is held, because GetTarget and the append run
  // between reads of a list that this method did not build.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    Ref item = Ref::borrow(PyList_GET_ITEM(items.get(), i));
    if (!Is(item.get(), gNodeloreClasses.CWithItemType))
      return CannotConvert(item.get(), gNodeloreClasses.CWithItemType);
    auto* with_item = reinterpret_cast<CWithItem*>(item.get());
    Ref target = Ref::steal(with_item->vtab->GetTarget(with_item));
    if (!target || !ExpressionOrNone(target.get())) return nullptr;
    // Items without a target leave no gap, so the pairing counts targets and not items: in "with
    // a, b as y, c as z:  # type: int, str" y gets int and z gets str.
    if (target.get() != Py_None && PyList_Append(targets.get(), target.get()) < 0) return nullptr;
  }
  int goes_to = HeaderCommentGoesTo(self, reinterpret_cast<CNode*>(node));
  if (goes_to < 2) return goes_to < 0 ? nullptr : PyBool_FromLong(goes_to);
  Ref done;
  if (PyList_GET_SIZE(items.get()) == 1) {
    // A single item without a target passes None on purpose: _ProcessTarget still parses the hint,
    // so a syntax error in it is reported, and then records no name.
    PyObject* target = PyList_GET_SIZE(targets.get()) ? PyList_GET_ITEM(targets.get(), 0) : Py_None;
    done = Ref::steal(self->vtab->_ProcessTarget(self, reinterpret_cast<CNode*>(node),
                                                 reinterpret_cast<CExpression*>(target)));
  } else {
    done = Ref::steal(ProcessWithTargets(self, node, targets.get()));
  }
  if (!done) return nullptr;
  Py_RETURN_FALSE;
}

PyObject* CTypeHintWalker__ProcessTarget(CTypeHintWalker* self, CNode* node, CExpression* target) {
  Ref tree = Ref::steal(EndingHintTree(self, node));
  if (!tree) return nullptr;
  if (tree.get() == Py_None) Py_RETURN_NONE;
  // The names are recorded while the tree is still whole; HandBack comes after, since the parser
  // may reuse the nodes once they are returned.
  return HandBack(self, tree.get(),
                  self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(target),
                                                       reinterpret_cast<CExpression*>(tree.get()), 0));
}

PyObject* CTypeHintWalker__ProcessNameAndHintNodes(CTypeHintWalker* self, CExpression* name_node, CExpression* hint_node,
                                                   int is_arg) {
  if (Obj(name_node) == Py_None || Obj(hint_node) == Py_None) Py_RETURN_NONE;
  if (!ExpressionOrNone(Obj(name_node)) || !ExpressionOrNone(Obj(hint_node))) return nullptr;
  auto* name = reinterpret_cast<CExpression*>(name_node);
  auto* hint = reinterpret_cast<CExpression*>(hint_node);
  // -2 from GetSubExprCount signals an exception, while 0 means the expression is not split. Both
  // counts are read up front, so an error in the hint's count is raised even when the name has no
  // parts.
  Py_ssize_t nc = name->vtab->GetSubExprCount(name, 0);
  if (nc == -2) return nullptr;
  Py_ssize_t hc = hint->vtab->GetSubExprCount(hint, 0);
  if (hc == -2) return nullptr;
  // A name without parts takes the whole hint, whatever the hint's own count is: for "x = f()  #
  // type: int, str" the full text goes to x. Nothing is recorded when either text comes out as
  // None.
  if (nc == 0) {
    PyObject* conv_obj = self->_fNameConv;
    if (!Is(conv_obj, gNodeloreClasses.CNodeToTextConverterType))
      return PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'TextForNode'",
                          Py_TYPE(conv_obj)->tp_name);
    auto* conv = reinterpret_cast<CNodeToTextConverter*>(conv_obj);
    Ref text = Ref::steal(conv->vtab->TextForNode(conv, reinterpret_cast<CNode*>(name_node), 1, 1, 0, 0, 0));
    if (!text) return nullptr;
    Ref info = Ref::steal(self->vtab->_GetHintInfoStr(self, reinterpret_cast<CNode*>(hint_node)));
    if (!info) return nullptr;
    if (text.get() != Py_None && info.get() != Py_None) return self->vtab->_AddSymInfo(self, text.get(), info.get(), is_arg);
    Py_RETURN_NONE;
  }
  // Each level of nested targets is one more call, so deep nesting ends in a RecursionError
  // instead of exhausting the C stack. The lambda makes each exit reach Py_LeaveRecursiveCall,
  // which has to balance this.
  if (Py_EnterRecursiveCall(" in _ProcessNameAndHintNodes")) return nullptr;
  PyObject* r = [&]() -> PyObject* {
    // Pairs are matched by place and the longer side's rest is ignored: "a, b, c" with the hint
    // "int, str" gives a and b their types and leaves c without one. A tuple target with a hint
    // that has no parts records nothing.
    for (Py_ssize_t i = 0; i < nc && i < hc; ++i) {
      Ref sub_name = Ref::steal(name->vtab->GetSubExpr(name, i, 0));
      Ref sub_hint = Ref::steal(sub_name ? hint->vtab->GetSubExpr(hint, i, 0) : nullptr);
      if (!sub_hint) return nullptr;
      Ref done = Ref::steal(self->vtab->_ProcessNameAndHintNodes(self, reinterpret_cast<CExpression*>(sub_name.get()),
                                                                 reinterpret_cast<CExpression*>(sub_hint.get()), is_arg));
      if (!done) return nullptr;
    }
    Py_RETURN_NONE;
  }();
  Py_LeaveRecursiveCall();
  return r;
}

// --- comments --------------------------------------------------------------------------------------

PyObject* CTypeHintWalker__FindEndingTypeComment(CTypeHintWalker* self, CNode* node) {
  if (self->_fCommentHintCount == 0) return Py_BuildValue("(On)", Py_None, Py_ssize_t{-1});
  Py_ssize_t first, end;
  if (!RowRange(self, node, &first, &end)) return nullptr;
  CLogicalLine* line = WalkedLine(self, "fToks");
  if (!line) return nullptr;
  PyObject* text;
  Py_ssize_t index;
  // `end` is exclusive, so `end - 1` is the node's last row. For an assignment on rows 0 to 2 the
  // search covers row 2, and a comment on row 0 or 1 is passed over.
  if (!FindCommentOnRow(line, end - 1, &text, &index)) return nullptr;
  if (!text) return Py_BuildValue("(On)", Py_None, Py_ssize_t{-1});
  // The text is borrowed from the line's token tuple, so it is held across the call that follows.
  Ref hold = Ref::borrow(text);
  Ref hint = Ref::steal(self->vtab->_GetHintFromComment(self, text));
  if (!hint) return nullptr;
  // A comment that is no hint gives None together with its real index, unlike the (None, -1)
  // returned when there is no comment.
  return Py_BuildValue("(On)", hint.get(), index);
}

PyObject* CTypeHintWalker__GetHintFromComment(CTypeHintWalker*, PyObject* comment) {
  return HintFromComment(comment);
}

PyObject* CTypeHintWalker__GetRowRange(CTypeHintWalker* self, CNode* node) {
  Py_ssize_t first, end;
  if (!RowRange(self, node, &first, &end)) return nullptr;
  return Py_BuildValue("(nn)", first, end);
}

PyObject* CTypeHintWalker__FindComment(CTypeHintWalker* self, Py_ssize_t row, CLogicalLine* logical) {
  // Null and None both stand for the line being walked, so the method can be called without naming
  // a line during a walk; outside one it raises the AttributeError.
  CLogicalLine* line =
      (!logical || Obj(logical) == Py_None) ? WalkedLine(self, "fTokenCount") : LineOf(Obj(logical), "fTokenCount");
  if (!line) return nullptr;
  Ref hold = Ref::borrow(Obj(line));
  PyObject* text;
  Py_ssize_t index;
  if (!FindCommentOnRow(line, row, &text, &index)) return nullptr;
  return Py_BuildValue("(On)", text ? text : Py_None, index);
}

// --- hints -----------------------------------------------------------------------------------------

PyObject* CTypeHintWalker__GetHintInfoStr(CTypeHintWalker* self, CNode* hint_node) {
  if (Obj(hint_node) == Py_None) Py_RETURN_NONE;
  if (!IsNode(Obj(hint_node))) return CannotConvert(Obj(hint_node), gNodeloreClasses.CNodeType);
  PyObject* conv_obj = self->_fHintConv;
  if (!Is(conv_obj, gNodeloreClasses.CNodeToTextConverterType))
    return PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'TextForHintNode'",
                        Py_TYPE(conv_obj)->tp_name);
  auto* conv = reinterpret_cast<CNodeToTextConverter*>(conv_obj);
  Ref text = Ref::steal(conv->vtab->TextForHintNode(conv, hint_node));
  if (!text) return nullptr;
  if (text.get() == Py_None) Py_RETURN_NONE;
  Ref utf8 = Ref::steal(su::gStrutils.AsUtf8(text.get(), 0, nullptr));
  if (!utf8) return nullptr;
  PyObject* prefix = *si::gSymbolinfo.kTypeHintPrefix;
  if (!PyBytes_Check(prefix) || !PyBytes_Check(utf8.get())) {
    PyErr_SetString(PyExc_TypeError, "the type-hint prefix and the hint text must be bytes");
    return nullptr;
  }
  // PyBytes_Concat consumes the reference in `info`, so it needs one of its own or the shared
  // prefix would lose a count. On failure it sets `info` to null, and returning it then passes the
  // exception on.
  PyObject* info = Py_NewRef(prefix);
  PyBytes_Concat(&info, utf8.get());
  return info;
}

PyObject* CTypeHintWalker__AddSymInfo(CTypeHintWalker* self, PyObject* name, PyObject* istr, int is_arg) {
  Ref name8 = Ref::steal(su::gStrutils.AsUtf8(name, 0, nullptr));
  Ref info8 = Ref::steal(name8 ? su::gStrutils.AsUtf8(istr, 0, nullptr) : nullptr);
  if (!info8) return nullptr;
  CLogicalLine* line = WalkedLine(self, is_arg ? "AppendArgTypeEquiv" : "AppendTypeEquiv");
  if (!line) return nullptr;
  // The line is held because the append could run code that replaces `_fLogical`, whose reference
  // is the one WalkedLine lends.
  Ref hold = Ref::borrow(Obj(line));
  // Arguments and other names go into the line through different methods; `is_arg` is handed down
  // unchanged from _ProcessNameAndHintNodes, recursion included.
  Ref done = Ref::steal(is_arg ? line->vtab->AppendArgTypeEquiv(line, name8.get(), info8.get())
                               : line->vtab->AppendTypeEquiv(line, name8.get(), info8.get()));
  if (!done) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CTypeHintWalker__ParseHint(CTypeHintWalker* self, PyObject* hint, Py_ssize_t tok_i,
                                     int call_general_node_walker) {
  if (hint == Py_None) Py_RETURN_NONE;
  static CachedName utils_name{"pysource.utils"}, logicals_of{"GetLogicalsFromText"};
  PyObject* key = utils_name.Get();
  if (!key || !logicals_of.Get()) return nullptr;
  Ref utils = Ref::steal(PyImport_Import(key));
  if (!utils) return nullptr;
  Ref lines = Ref::steal(CallAttr(utils.get(), logicals_of, hint));
  if (!lines) return nullptr;
  Py_ssize_t count = PyObject_Length(lines.get());
  if (count < 0) return nullptr;
  // A hint that makes no logical line, or several, is treated as no hint and raises nothing.
  if (count != 1) Py_RETURN_NONE;
  Ref first = Ref::steal(PySequence_GetItem(lines.get(), 0));
  if (!first) return nullptr;
  // `line` is borrowed from `first`, which therefore has to stay alive until the error's column
  // has been worked out below.
  CLogicalLine* line = LineOf(first.get(), "fToks");
  if (!line) return nullptr;

  CPGenParserImpl* parser = HintParser(self);
  if (!parser) return nullptr;
  Ref tree = Ref::steal(parser->vtab->ParseToNode(parser, line, 0));
  if (!tree) {
    // Just the parser's own ParseError is turned into a SyntaxError at the comment; something like
    // a MemoryError passes through unchanged.
    if (!PendingParseError()) return nullptr;
    Ref context = Ref::steal(TakeParseErrorContext());
    Py_ssize_t n = TokenCount(line);
    Py_ssize_t col = 0;
    // The last token is the default place for the error. With 4 tokens, a reported index of 2
    // moves it to token 2, while 6 lies past the end and leaves it at 3.
    Py_ssize_t k = n - 1;
    bool have_col = false;
    if (PyTuple_Check(context.get())) {
      // The match and case parser reports a (row, column) position of the hint's line.
      have_col = PyTuple_GET_SIZE(context.get()) == 2 && zelvo::ToSsize(PyTuple_GET_ITEM(context.get(), 1), &col);
      if (!have_col) PyErr_Clear();
    } else if (PyIndex_Check(context.get())) {
      Py_ssize_t at;
      if (zelvo::ToSsize(context.get(), &at)) {
        // An unfinished hint fails at the end tokens past the line's own.
        if (at >= 0 && at < n) k = at;
      } else {
        PyErr_Clear();
      }
    }
    // A line without tokens has `k` at -1, so the position is not read and the column stays 0.
    // Because the hint was padded with blanks, the column found here can be passed on as the
    // offset within the comment.
    if (!have_col && k >= 0 && !PositionAt(line, k, nullptr, &col)) return nullptr;
    return self->vtab->_RaiseHintSyntaxError(self, tok_i, col);
  }
  if (tree.get() != Py_None && !IsNode(tree.get())) return CannotConvert(tree.get(), gNodeloreClasses.CNodeType);
  // Once the parse has succeeded, a failing walk must not lose the tree, so it goes back to the
  // parser and the walk's exception stays pending.
  if (call_general_node_walker && !WalkWithGeneralWalker(self, tree.get())) return HandBack(self, tree.get(), nullptr);
  return tree.release();
}

// Each path returns null with an exception set, so _ParseHint can return the result of this call
// directly.
PyObject* CTypeHintWalker__RaiseHintSyntaxError(CTypeHintWalker* self, Py_ssize_t tok_i,
                                                Py_ssize_t utf8_offset_in_hint) {
  su::tTextPosInfoOptionals where{3, 0, -1, utf8_offset_in_hint};
  Ref pos = Ref::steal(reinterpret_cast<PyObject*>(su::gStrutils.TextPosInfo(0, &where)));
  if (!pos) return nullptr;
  static CachedName create_name{"CreateSyntaxError"};
  Ref create = Ref::steal(NodeloreGlobal(create_name));
  if (!create) return nullptr;
  Ref index = Ref::steal(PyLong_FromSsize_t(tok_i));
  Ref msg = Ref::steal(PyUnicode_FromString("invalid syntax"));
  if (!index || !msg) return nullptr;
  // The walked line and the comment's token index say where the comment is, and `pos` carries the
  // offset inside it.
  Ref error = Ref::steal(PyObject_CallFunctionObjArgs(create.get(), msg.get(), self->_fLogical, index.get(), pos.get(),
                                                      nullptr));
  if (!error) return nullptr;
  // The function is called as a Python object and could return something else, so the result is
  // checked before it is raised.
  if (!PyExceptionInstance_Check(error.get())) {
    PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    return nullptr;
  }
  PyErr_SetObject(Obj(Py_TYPE(error.get())), error.get());
  return nullptr;
}

// --- the dispatch callables ----------------------------------------------------------------------

// The call slot of each dispatch class: the walker's visit of its node kind.
#define ZELVO_HINT_VISIT_CALL(Kind)                                                               \
  PyObject* _CTypeHintVisit##Kind##_Call(PyObject*, PyObject* args, PyObject* kwds) {               \
    return CallVisit<C##Kind>(args, kwds, "_Visit" #Kind, gNodeloreClasses.C##Kind##Type,         \
                              [](CTypeHintWalker* w, C##Kind* n) { return w->vtab->_Visit##Kind(w, n); }); \
  }
// Each use needs a visit in the walker's table, a node type and a dispatch class that share the
// Kind's name. The lambda captures nothing, so it converts to the plain function pointer that
// CallVisit takes.
ZELVO_HINT_VISIT_CALL(FuncdefStmt)
ZELVO_HINT_VISIT_CALL(ForStmt)
ZELVO_HINT_VISIT_CALL(WithStmt)
ZELVO_HINT_VISIT_CALL(ExprStmt)
#undef ZELVO_HINT_VISIT_CALL

}  // namespace pysource::nodelore
