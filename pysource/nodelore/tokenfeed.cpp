// Token feeding: a logical line's tokens go to the grammar engine one by one,
// with the context tokens a lone line lacks synthesized before and after it
// (the `try` of an `except`, the `if` of an `else`, a body for a header, a
// function for a decorator), comments and line continuations skipped, and the
// line's own statement dug out of the file-level result. Also the skip-aware
// token searches and the small parse services of the special cases.
#include "parserdriver.h"
#include "tokentext.h"

namespace pysource::nodelore {

namespace driver {

namespace {

using zelvo::ImportAttr;

PyObject* Text(const char* s) { return PyUnicode_InternFromString(s); }

}  // namespace

bool CheckToks(PyObject* toks) {
  if (toks && PyTuple_Check(toks)) return true;
  zelvo::Expected("tuple", toks);
  return false;
}

// The reference is borrowed from the tuple, and null means an element of a wrong type, not an
// absent one. The caller keeps i inside the tuple, since the macro does no bounds check.
PyObject* TokAt(PyObject* toks, Py_ssize_t i) {
  PyObject* t = PyTuple_GET_ITEM(toks, i);
  if (t == Py_None || PyUnicode_Check(t)) return t;
  zelvo::Expected("str", t);
  return nullptr;
}

// Answers 1 for a token to pass over, 0 for a real one and -1 for an element that is neither None
// nor a string. "# note" and "" give 1, "def" gives 0. The length is tested first because an empty
// string has no character to read.
int IsSkipTok(PyObject* tok) {
  if (tok == Py_None) return 1;
  if (!PyUnicode_Check(tok)) {
    zelvo::Expected("str", tok);
    return -1;
  }
  if (PyUnicode_GET_LENGTH(tok) == 0) return 1;
  Py_UCS4 c = PyUnicode_READ_CHAR(tok, 0);
  return c == '#' || c == '\\';
}


Py_UCS4 SingleChar(PyObject* tok) {
  if (!tok || !PyUnicode_Check(tok) || PyUnicode_GET_LENGTH(tok) != 1) return 0;
  return PyUnicode_READ_CHAR(tok, 0);
}

PyObject* ListCopy(PyObject* toks) { return PySequence_List(toks); }

PyObject* ParseErrorClass() { return ImportAttr("pysource.optpgen", "ParseError"); }

// Tells whether the exception now set is a ParseError and leaves it set: 1 for yes, 0 for no or
// nothing pending, -1 when the class could not be found. In that last case keep_pending decides
// which error survives: the original one, answered with 0, or the one from the failed look-up.
int ParseErrorPending(bool keep_pending) {
  if (!PyErr_Occurred()) return 0;
  PyObject *type, *value, *tb;
  // The pending exception is put aside first, because the import below must not run with one
  // already set.
  PyErr_Fetch(&type, &value, &tb);
  Ref cls = Ref::steal(ParseErrorClass());
  if (!cls) {
    if (keep_pending) {
      PyErr_Restore(type, value, tb);
      return 0;
    }
    Py_XDECREF(type);
    Py_XDECREF(value);
    Py_XDECREF(tb);
    return -1;
  }
  int matches = PyErr_GivenExceptionMatches(type, cls.get());
  PyErr_Restore(type, value, tb);
  return matches;
}

int TokenType(PyObject* tok) { return ::pysource::quickbits::gQuickbits.GetTokenType(tok, 0, nullptr); }

// Answers 1, 0, or -1 with an exception. For (3, 8) against 3 and 6 the majors are equal and 8 >=
// 6 gives 1; for (2, 7) against 3 and 0 the majors differ and 2 > 3 gives 0. A version that is not
// a tuple counts as too old.
int VersionAtLeast(CPGenParserImpl* self, int major, int minor) {
  PyObject* v = self->_fVersionTriple;
  if (!PyTuple_Check(v)) return 0;
  // Plain integers compare here as the tuples would; anything else goes
  // through the tuple comparison.
  if (PyTuple_CheckExact(v) && PyTuple_GET_SIZE(v) >= 2 && PyLong_CheckExact(PyTuple_GET_ITEM(v, 0)) &&
      PyLong_CheckExact(PyTuple_GET_ITEM(v, 1))) {
    int overflow = 0;
    long have_major = PyLong_AsLongAndOverflow(PyTuple_GET_ITEM(v, 0), &overflow);
    // The minor is not read once the major has overflowed: a second conversion would reset the
    // flag to 0 and hide the overflow.
    long have_minor = overflow ? 0 : PyLong_AsLongAndOverflow(PyTuple_GET_ITEM(v, 1), &overflow);
    if (!overflow && !PyErr_Occurred()) {
      if (have_major != major) return have_major > major;
      return have_minor >= minor;
    }
    PyErr_Clear();
  }
  Ref want = Ref::steal(Py_BuildValue("(ii)", major, minor));
  return want ? PyObject_RichCompareBool(self->_fVersionTriple, want.get(), Py_GE) : -1;
}

namespace {

// One parse in progress: the engine parser and what the tails depend on.
struct Feed {
  CPGenParserImpl* self;
  optpgen::Parser* parser;
  Ref first_fed;        // text of the first line token fed, or null
  int last_type = -1;   // type of the last line token fed
  bool decorator = false;

  int Add(int type, PyObject* text, Py_ssize_t context) {
    Ref ctx = Ref::steal(PyLong_FromSsize_t(context));
    if (!ctx) return -1;
    int r = parser->vtab->addtoken(parser, type, text, ctx.get());
    if (r == -2 || (r < 0 && PyErr_Occurred())) return -1;
    return 0;
  }
  int AddText(int type, const char* text, Py_ssize_t context) {
    Ref t = Ref::steal(Text(text));
    return t ? Add(type, t.get(), context) : -1;
  }
  // A token of the line itself (or one inserted among its tokens).
  int AddLine(int type, PyObject* text, Py_ssize_t context) {
    if (Add(type, text, context) < 0) return -1;
    // Recorded after the engine has accepted the token. AddText and AddList leave both fields
    // alone, so context tokens fed through them do not influence which tail is chosen.
    last_type = type;
    if (!first_fed) first_fed = Ref::borrow(text);
    return 0;
  }
  int AddList(std::initializer_list<const char*> texts, Py_ssize_t context) {
    Ref list = Ref::steal(PyList_New(0));
    if (!list) return -1;
    for (const char* s : texts) {
      Ref t = Ref::steal(Text(s));
      if (!t || PyList_Append(list.get(), t.get()) < 0) return -1;
    }
    Ref ctx = Ref::steal(PyLong_FromSsize_t(context));
    return ctx && self->vtab->_AddTokenList(self, list.get(), ctx.get()) >= 0 ? 0 : -1;
  }
};

// The position in next lives in the caller and moves past what was fed, so an insertion is fed
// once; the array must be sorted by before. With two entries at 2 and one at 5, the call for token
// 2 feeds the first two in array order and leaves next at 2.
int FeedInserts(Feed& feed, const tInsertion* inserts, int count, int* next, Py_ssize_t before) {
  for (; *next < count && inserts[*next].before <= before; ++*next) {
    Ref t = Ref::steal(Text(inserts[*next].text));
    int type = t ? TokenType(t.get()) : -2;
    if (type == -2 || feed.AddLine(type, t.get(), inserts[*next].context) < 0) return -1;
  }
  return 0;
}

// The statement of a file-level result (which it takes over), or None.
PyObject* Unwrap(CPGenParserImpl* self, CNodeFactory* factory, Ref root_ref, bool decorator) {
  auto* root = reinterpret_cast<CNode*>(root_ref.get());
  Py_ssize_t count = root->vtab->GetChildCount(root, 0);
  if (count == -2 && PyErr_Occurred()) return nullptr;
  PyObject* children = root->fChildren;
  bool single = false;
  // A lone statement shows as two children, the statement and the end marker. Another shape
  // discards the whole tree and yields None.
  if (count == 2 && children && PyList_Check(children) && PyList_GET_SIZE(children) == 2) {
    PyObject* second = PyList_GET_ITEM(children, 1);
    if (IsNode(second)) {
      PyObject* info = reinterpret_cast<CNode*>(second)->fClsInfo;
      single = info && info != Py_None && PyObject_TypeCheck(info, gNodeloreClasses.CNodeClassInfoType) &&
               reinterpret_cast<CNodeClassInfo*>(info)->fNodeType == kEndmarker;
    }
  }
  if (!single) return DiscardedNone(factory, root);
  // The statement gets its own reference and leaves the list before the root is discarded. Left in
  // place, it would be discarded along with the rest of the tree.
  Ref stmt = Ref::borrow(PyList_GET_ITEM(children, 0));
  if (PySequence_DelItem(children, 0) < 0) return nullptr;
  Ref dropped = Ref::steal(factory->vtab->DiscardNodes(factory, root));
  if (!dropped) return nullptr;
  if (stmt.get() != Py_None && !IsNode(stmt.get())) {
    zelvo::CannotConvert(stmt.get(), "pysource.nodelore.CNode");
    return nullptr;
  }
  // The line held the decorator alone, and the function behind it came from the tail. So the first
  // child is kept, detached in the same order as above, and the rest is discarded.
  if (decorator && stmt.get() != Py_None) {
    auto* decorated = reinterpret_cast<CNode*>(stmt.get());
    PyObject* dc = decorated->fChildren;
    if (dc && PyList_Check(dc) && PyList_GET_SIZE(dc) == 2) {
      Ref first = Ref::borrow(PyList_GET_ITEM(dc, 0));
      if (PySequence_DelItem(dc, 0) < 0) return nullptr;
      Ref rest = Ref::steal(factory->vtab->DiscardNodes(factory, decorated));
      if (!rest) return nullptr;
      return first.release();
    }
  }
  (void)self;
  return stmt.release();
}

}  // namespace

namespace {

PyObject* FeedTokens(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions,
                     const tInsertion* inserts, int insert_count) {
  // 1. what a parse needs
  bool ready = toks && toks != Py_None && PyObject_TypeCheck(self->_fParser, optpgen::gOptpgenClasses.ParserType) &&
               PyObject_TypeCheck(self->_fNodeFactory, gNodeloreClasses.CNodeFactoryType);
  if (!ready) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Py_RETURN_FALSE;
  }
  if (!CheckToks(toks)) return nullptr;
  auto* factory = reinterpret_cast<CNodeFactory*>(self->_fNodeFactory);
  // 2. 3.
  const int async_flag = self->_fAsyncAlwaysKeyword ? 1 : in_async_def;
  const Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (n == 0) Py_RETURN_NONE;
  // 4. 5.
  Feed feed{self, reinterpret_cast<optpgen::Parser*>(self->_fParser)};
  // The parse starts from the file-level symbol, which is why a newline and an end marker must
  // follow the line and why the statement has to be unwrapped at the end.
  Ref start = Ref::steal(PyLong_FromLong(self->_fFileInputNumber));
  Ref started = Ref::steal(start ? feed.parser->vtab->StartParse(feed.parser, start.get()) : nullptr);
  if (!started) return nullptr;
  int next_insert = 0;
  // 6.
  for (Py_ssize_t i = 0; i < n; ++i) {
    if (insert_count && FeedInserts(feed, inserts, insert_count, &next_insert, i) < 0) return nullptr;
    PyObject* tok = TokAt(toks, i);
    if (!tok) return nullptr;
    // Tokens set aside still take up their slot, so the context indexes of the others stay those
    // of the full line.
    if (tok == Py_None) continue;
    int type = TokenType(tok);
    if (type == -2) return nullptr;
    Ref text = Ref::borrow(tok);
    bool keyword_done = false;  // 6.5 settled its type
    bool skip_checked = false;  // go straight to the skips (6.6)
    if (!feed.first_fed) {
      if (type == kName) {
        if (TokIs(tok, "elif")) {
          // An elif cannot open a statement, so it is fed as "if": "elif x:" reaches the engine as
          // "if x : pass". The type needs no change, both words being names.
          text = Ref::steal(Text("if"));
          if (!text) return nullptr;
        } else if (TokIs(tok, "except") || TokIs(tok, "finally")) {
          // With "except E:" the engine sees "try : pass", a newline, then "except E : pass".
          // AddText leaves first_fed null, so the made-up try does not bring on the try tail
          // further down.
          if (feed.AddText(kName, "try", i) < 0 || feed.AddText(kColon, ":", i) < 0 ||
              feed.AddText(kName, "pass", i) < 0 || feed.AddText(kNewline, "\n", i) < 0)
            return nullptr;
        } else if (TokIs(tok, "else")) {
          if (feed.AddText(kName, "if", i) < 0 || feed.AddText(kNumber, "0", i) < 0 ||
              feed.AddText(kColon, ":", i) < 0 || feed.AddText(kName, "pass", i) < 0 ||
              feed.AddText(kNewline, "\n", i) < 0)
            return nullptr;
        } else if (TokIs(tok, "async") && !async_flag) {
          // The search passes over set-aside tokens too.
          Py_ssize_t k = self->vtab->_FindNextNonSkipIndex(self, toks, i);
          if (k == -2) return nullptr;
          // k equals n when no real token follows, and the bound keeps the macro from reading past
          // the tuple. Without "def" next, async stays an ordinary name here, as in "async = 1".
          if (k < n && TokIs(PyTuple_GET_ITEM(toks, k), "def")) {
            type = kAsync;
            skip_checked = true;
          }
        }
      } else if (type == kAt) {
        feed.decorator = true;
      }
    }
    // 6.4 6.5: keywords by context
    if (async_flag && !skip_checked && type == kName) {
      if (TokIs(text.get(), "async")) {
        type = kAsync;
        keyword_done = true;
      } else if (TokIs(text.get(), "await")) {
        type = kAwait;
        keyword_done = true;
      }
    }
    if (!keyword_done) {
      // 6.6 skipped tokens
      if (type == kComment) continue;
      if (type == kBackslash) {
        // _ShouldSkipSlash takes an int, so a larger index is refused before the cast could narrow
        // it.
        if (i > INT32_MAX) {
          PyErr_SetString(PyExc_OverflowError, "token index too large");
          return nullptr;
        }
        int skip = self->vtab->_ShouldSkipSlash(self, static_cast<int>(i), positions);
        if (skip < 0) return nullptr;
        if (skip) continue;
      } else if (type == kEllipsis && !self->fPy3) {
        // 6.7 three dots for a Python 2 grammar
        if (feed.AddList({".", ".", "."}, i) < 0) return nullptr;
        // AddList bypasses AddLine, so the first token is recorded here; otherwise a later name
        // could still be taken for the line's first.
        if (!feed.first_fed) feed.first_fed = text;
        continue;
      }
    }
    // 6.8
    if (feed.AddLine(type, text.get(), i) < 0) return nullptr;
  }
  // The largest index lets through whatever is left, that is, insertions placed at or after the
  // end of the line.
  if (insert_count && FeedInserts(feed, inserts, insert_count, &next_insert, PY_SSIZE_T_MAX) < 0) return nullptr;
  // 7. tails
  if (feed.first_fed && TokIs(feed.first_fed.get(), "try")) {
    // "try:" ends in a colon and needs a body too, which gives "try : pass", a newline and
    // "finally : pass". "try: f()" has its body already and gets just the newline and the finally
    // clause.
    int r = feed.last_type == kColon ? feed.AddList({"pass", "\n", "finally", ":", "pass"}, n)
                                     : feed.AddList({"\n", "finally", ":", "pass"}, n);
    if (r < 0) return nullptr;
  } else if (feed.decorator) {
    if (feed.AddList({"\n", "def", "function", "(", ")", ":", "pass"}, n) < 0) return nullptr;
  } else if (feed.last_type == kColon) {
    if (feed.AddText(kName, "pass", n) < 0) return nullptr;
  }
  // 8. end of input
  if (feed.AddText(kNewline, "\n", n) < 0 || feed.Add(kEndmarker, Py_None, n) < 0) return nullptr;
  // 9. the result
  Ref result = Ref::steal(feed.parser->vtab->GetParseResult(feed.parser));
  if (!result) return nullptr;
  if (PyTuple_Check(result.get())) {
    if (!PyTuple_CheckExact(result.get())) {
      zelvo::Expected("tuple", result.get());
      return nullptr;
    }
    result = Ref::steal(factory->vtab->RecursiveConvert(factory, result.get(), 0));
    if (!result) return nullptr;
  }
  if (result.get() != Py_None && !IsNode(result.get())) {
    zelvo::CannotConvert(result.get(), "pysource.nodelore.CNode");
    return nullptr;
  }
  // 10.-12.
  if (result.get() == Py_None) return result.release();
  return Unwrap(self, factory, std::move(result), feed.decorator);
}

}  // namespace

PyObject* FeedLine(CPGenParserImpl* self, PyObject* toks, int in_async_def, PyObject* positions,
                   const tInsertion* inserts, int insert_count) {
  // What a failed parse made (the engine's partial trees) goes back to the
  // free lists, not with the engine to the allocator.
  NodeRecord record(self->_fNodeFactory);
  PyObject* r = FeedTokens(self, toks, in_async_def, positions, inserts, insert_count);
  // Reclaimed on failure alone: after a success the nodes may belong to the tree that is handed to
  // the caller.
  if (!r) record.Reclaim();
  return r;
}

}  // namespace driver

using namespace driver;

PyObject* CPGenParserImpl_ParseToNode(CPGenParserImpl* self, ::pysource::logicalline::CLogicalLine* logical,
                                      int in_async_def) {
  if (!logical || reinterpret_cast<PyObject*>(logical) == Py_None) {
    zelvo::NoAttribute(Py_None, "fToks");
    return nullptr;
  }
  return self->vtab->ParseToksToNode(self, logical->fToks, in_async_def, logical->fPositions);
}

// Runs the steps in order and returns the first answer that is not None; null from one of them
// ends the parse with its exception. The special cases receive both the tokens left after the star
// step and the original ones.
PyObject* CPGenParserImpl_ParseToksToNode(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                          PyObject* positions) {
  if (!CheckToks(toks)) return nullptr;
  if (CheckLiteralTokens(self, toks) < 0) return nullptr;
  // 1. the special-cased stars
  Ref work = Ref::steal(self->vtab->_RemoveSpecialCasedStarPrefixes(self, toks));
  if (!work) return nullptr;
  // 2. the special cases
  Ref special = Ref::steal(self->vtab->_ParseSpecialCases(self, work.get(), in_async_def, positions, toks));
  if (!special) return nullptr;
  if (special.get() != Py_None) return special.release();
  // 3. the forms of later versions the grammar lacks, else the ordinary feed
  Ref relaxed = Ref::steal(ParseRelaxedForms(self, work.get(), in_async_def, positions));
  if (!relaxed) return nullptr;
  if (relaxed.get() != Py_None) return relaxed.release();
  Ref node = Ref::steal(self->vtab->_ParseToksToNodeImpl(self, work.get(), in_async_def, positions));
  if (!node) return nullptr;
  // The feed can answer with something that is no node, such as the False of an unready parser,
  // and that is turned into an error here.
  if (node.get() != Py_None && !IsNode(node.get())) {
    zelvo::CannotConvert(node.get(), "pysource.nodelore.CNode");
    return nullptr;
  }
  return node.release();
}

PyObject* CPGenParserImpl__ParseToksToNodeImpl(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                               PyObject* positions) {
  return FeedLine(self, toks, in_async_def, positions, nullptr, 0);
}

PyObject* CPGenParserImpl_ParseTokenListToNode(CPGenParserImpl* self, PyObject* tok_list, int in_async_def) {
  if (!tok_list || !PyList_Check(tok_list)) {
    zelvo::Expected("list", tok_list);
    return nullptr;
  }
  Ref toks = Ref::steal(PyList_AsTuple(tok_list));
  if (!toks || CheckLiteralTokens(self, toks.get()) < 0) return nullptr;
  return self->vtab->_ParseToksToNodeImpl(self, toks.get(), in_async_def, Py_None);
}

int CPGenParserImpl__AddTokenList(CPGenParserImpl* self, PyObject* tok_list, PyObject* context) {
  if (!tok_list || !PyList_Check(tok_list)) {
    zelvo::Expected("list", tok_list);
    return -2;
  }
  if (!PyObject_TypeCheck(self->_fParser, optpgen::gOptpgenClasses.ParserType)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'addtoken'", Py_TYPE(self->_fParser)->tp_name);
    return -2;
  }
  auto* parser = reinterpret_cast<optpgen::Parser*>(self->_fParser);
  Ref hold = Ref::borrow(tok_list);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(tok_list); ++i) {
    Ref tok = Ref::borrow(PyList_GET_ITEM(tok_list, i));
    int type = TokenType(tok.get());
    if (type == -2) return -2;
    if (type == -1) continue;
    int r = parser->vtab->addtoken(parser, type, tok.get(), context);
    if (r == -2 || (r < 0 && PyErr_Occurred())) return -2;
  }
  return 0;
}

// --- skip-aware searches ---------------------------------------------------------------------

Py_ssize_t CPGenParserImpl__FindNextNonSkipIndex(CPGenParserImpl*, PyObject* toks, Py_ssize_t i) {
  if (!CheckToks(toks)) return -2;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  // The search starts after i, so -1 begins at the first token and lower values are raised to
  // that. For ("async", None, "# c", "def") and i = 0 it passes over 1 and 2 and returns 3. A
  // result of n means nothing was found, -2 an error.
  Py_ssize_t k = i < -1 ? 0 : i + 1;
  if (i >= n) return n;
  for (; k < n; ++k) {
    int skip = IsSkipTok(PyTuple_GET_ITEM(toks, k));
    if (skip < 0) return -2;
    if (!skip) return k;
  }
  return n;
}

PyObject* CPGenParserImpl__FindNextNonSkipToken(CPGenParserImpl* self, PyObject* toks, Py_ssize_t i) {
  Py_ssize_t k = self->vtab->_FindNextNonSkipIndex(self, toks, i);
  if (k == -2) return nullptr;
  if (k >= 0 && k < PyTuple_GET_SIZE(toks)) return Py_NewRef(PyTuple_GET_ITEM(toks, k));
  Py_RETURN_NONE;
}

Py_ssize_t CPGenParserImpl__FindPrevNonSkipIndex(CPGenParserImpl*, PyObject* toks, Py_ssize_t i) {
  if (!CheckToks(toks)) return -2;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  // Starts just before i, or at the last token when i lies past the end. With i = 0, k begins at
  // -1 and the loop does not run, which gives -1 for "none found", distinct from the error value
  // -2.
  for (Py_ssize_t k = (i < n ? i : n) - 1; k >= 0; --k) {
    int skip = IsSkipTok(PyTuple_GET_ITEM(toks, k));
    if (skip < 0) return -2;
    if (!skip) return k;
  }
  return -1;
}

PyObject* CPGenParserImpl__FindPrevNonSkipToken(CPGenParserImpl* self, PyObject* toks, Py_ssize_t i) {
  Py_ssize_t k = self->vtab->_FindPrevNonSkipIndex(self, toks, i);
  if (k == -2) return nullptr;
  if (k >= 0 && k < PyTuple_GET_SIZE(toks)) return Py_NewRef(PyTuple_GET_ITEM(toks, k));
  Py_RETURN_NONE;
}

// Answers 1 to skip the backslash, 0 to feed it and -2 on error. It is a line continuation when
// the next token starts on a later row: rows 4 and 5 give 1, rows 4 and 4 give 0. Without
// positions it is taken for a continuation.
int CPGenParserImpl__ShouldSkipSlash(CPGenParserImpl*, int tok_i, PyObject* positions) {
  if (!positions || positions == Py_None) return 1;
  Py_ssize_t count = PyObject_Length(positions);
  if (count < 0) return -2;
  if (tok_i < 0) {
    PyErr_SetString(PyExc_IndexError, "token index out of range");
    return -2;
  }
  if (tok_i >= count) return 0;
  if (static_cast<Py_ssize_t>(tok_i) + 1 == count) return 1;
  Ref here = Ref::steal(PySequence_GetItem(positions, tok_i));
  Ref next = Ref::steal(here ? PySequence_GetItem(positions, tok_i + 1) : nullptr);
  Ref here_row = Ref::steal(next ? PySequence_GetItem(here.get(), 0) : nullptr);
  Ref next_row = Ref::steal(here_row ? PySequence_GetItem(next.get(), 0) : nullptr);
  if (!next_row) return -2;
  int later = PyObject_RichCompareBool(next_row.get(), here_row.get(), Py_GT);
  return later < 0 ? -2 : later;
}

// Returns null in each case, with either the ParseError or the failure to build it set, so a
// caller can return the call's result directly.
PyObject* CPGenParserImpl__RaiseParseError(CPGenParserImpl*, PyObject* context) {
  Ref cls = Ref::steal(ParseErrorClass());
  Ref error = Ref::steal(cls ? PyObject_CallFunction(cls.get(), "sOOO", "syntax error", Py_None, Py_None,
                                                     context ? context : Py_None)
                             : nullptr);
  if (!error) return nullptr;
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return nullptr;
}

// Parses the tokens from start up to but not including end. With raise_parse_errors off, an empty
// slice or a ParseError gives None; other exceptions pass through in either mode.
PyObject* CPGenParserImpl__ParseSliceOfToksToNode(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                                  PyObject* positions, Py_ssize_t start, Py_ssize_t end,
                                                  int raise_parse_errors) {
  if (!CheckToks(toks)) return nullptr;
  // 1. an empty slice
  if (start >= end) {
    if (!raise_parse_errors) Py_RETURN_NONE;
    Ref context = Ref::steal(PyLong_FromSsize_t(start));
    return context ? self->vtab->_RaiseParseError(self, context.get()) : nullptr;
  }
  // 2. the tokens before `end`, those before `start` set aside
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t stop = end < n ? end : n;
  if (start < 0) start = 0;
  Ref part = Ref::steal(PyTuple_New(stop > 0 ? stop : 0));
  if (!part) return nullptr;
  // Tokens before start turn into None instead of being cut off, so the rest keep their indexes in
  // the line and still match positions. With start 2 and end 4 the parse sees (None, None, t2,
  // t3).
  for (Py_ssize_t i = 0; i < stop; ++i)
    PyTuple_SET_ITEM(part.get(), i, Py_NewRef(i < start ? Py_None : PyTuple_GET_ITEM(toks, i)));
  Ref part_positions = Ref::none();
  if (positions && positions != Py_None) {
    Ref seq = Ref::steal(PySequence_Tuple(positions));
    if (!seq) return nullptr;
    Py_ssize_t pn = PyTuple_GET_SIZE(seq.get());
    // Positions are cut at the same end, so a backslash that closes the slice counts as the last
    // token in _ShouldSkipSlash.
    part_positions = Ref::steal(PyTuple_GetSlice(seq.get(), 0, end < pn ? end : pn));
    if (!part_positions) return nullptr;
  }
  // 3. parsed like a line of its own
  Ref node = Ref::steal(self->vtab->ParseToksToNode(self, part.get(), in_async_def, part_positions.get()));
  if (node) return node.release();
  int pe = ParseErrorPending();
  if (pe <= 0 || raise_parse_errors) return nullptr;
  PyErr_Clear();
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
