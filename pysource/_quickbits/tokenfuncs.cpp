// One-shot token functions: the kind of token a text starts with, where the
// token at a position ends, and the list of all tokens of a text.
#include "quickbits_impl.h"

#include "tokentext.h"
#include "utf8cursor.h"

#include <cstring>
#include <utility>
#include <vector>

namespace pysource::quickbits {

using zelvo::AddTraceback;
using zelvo::Ref;

PyObject* gSharedTokenizer = nullptr;

namespace {

// Where GetTokenEnd left the last str it was given (no reference kept).
zelvo::TextMemo gTokenEndMemo;

int ReportedType(int32_t id, int fstring_types_ok) {
  if (!fstring_types_ok && (id == kTok_FSTRING_START || id == kTok_FSTRING_MIDDLE || id == kTok_FSTRING_END))
    return kTok_STRING;
  return id;
}

}  // namespace

int GetTokenType(PyObject* s, int, tGetTokenTypeOptionals* opt) {
  if (s == Py_None) return -1;
  Py_ssize_t start = opt && opt->n > 0 ? opt->start : 0;
  int fstring_types_ok = opt && opt->n > 1 ? opt->fstring_types_ok : 0;
  Py_ssize_t len;
  const char* p = strutils::GetUtf8PtrAndSize(s, &len);
  if (!p) {
    AddTraceback("pysource._quickbits.GetTokenType");
    return -2;
  }
  start = start < 0 ? 0 : start > len ? len : start;
  return ReportedType(ClassifyToken(p + start, p + len), fstring_types_ok);
}

int GetTokenTypeFromUtf8Ptr(const char* utf8_ptr, Py_ssize_t start_pos, Py_ssize_t end_pos, int fstring_types_ok,
                            int) {
  Py_ssize_t start = start_pos < 0 ? 0 : start_pos;
  if (start > end_pos) start = end_pos;
  return ReportedType(ClassifyToken(utf8_ptr + start, utf8_ptr + end_pos), fstring_types_ok);
}

Py_ssize_t GetTokenEndUtf8PtrAndLen(const char* utf8_ptr, Py_ssize_t remaining, Py_ssize_t start, int split_fstrings,
                                    int) {
  Py_ssize_t s0 = start < 0 ? 0 : start;
  // A start at or past the end has no token: the end is the only consistent answer.
  if (s0 >= remaining) return remaining;
  // The tokenizer core keeps 32-bit offsets: longer texts are refused, as
  // the tokenizer object refuses them, rather than answered wrapped.
  if (remaining > kMaxTokenizedBytes) {
    PyErr_Format(PyExc_OverflowError, "text of %zd bytes is too long to tokenize (at most %zd)", remaining,
                 kMaxTokenizedBytes);
    return -2;
  }
  // A string literal without a prefix that is not triple-quoted and holds
  // no backslash and no line end or NUL before its closing quote ends just
  // past that quote, as the tokenizer reads it: no token state to set up.
  const char quote = utf8_ptr[s0];
  const bool triple = s0 + 2 < remaining && utf8_ptr[s0 + 1] == quote && utf8_ptr[s0 + 2] == quote;
  if ((quote == '\'' || quote == '"') && !triple) {
    for (Py_ssize_t i = s0 + 1; i < remaining; ++i) {
      const char c = utf8_ptr[i];
      if (c == quote) return i + 1;
      if (c == '\\' || c == '\n' || c == '\r' || c == 0) break;
    }
  }
  tSrcBuffer sb;
  tTokState ts;
  InitSrcBuffer(&sb, utf8_ptr + s0, utf8_ptr + remaining);
  StartTokState(&ts);
  AdvanceToken(&ts, &sb);
  if (ts.end_pos == -1) return remaining;
  if (!split_fstrings && ts.id == kTok_FSTRING_START) SkipRestOfFstring(&ts, &sb);
  return s0 + ts.end_pos;
}

Py_ssize_t GetTokenEnd(PyObject* s, Py_ssize_t start, int split_fstrings, int) {
  if (PyBytes_Check(s)) {
    if (!zelvo::CheckExact(s, &PyBytes_Type, "bytes")) goto error;
    Py_ssize_t len = PyBytes_GET_SIZE(s);
    Py_ssize_t end = GetTokenEndUtf8PtrAndLen(PyBytes_AS_STRING(s), len, start, split_fstrings, 0);
    if (end == -2) goto error;
    return end;
  }
  if (s == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    goto error;
  }
  if (!zelvo::CheckExact(s, &PyUnicode_Type, "str")) goto error;
  {
    Py_ssize_t byte_len;
    const char* p = PyUnicode_AsUTF8AndSize(s, &byte_len);
    if (!p) goto error;
    Py_ssize_t char_len = PyUnicode_GET_LENGTH(s);
    // Offsets outside the text are clamped as for bytes: before it is the
    // start, past it the end.
    if (start < 0) start = 0;
    if (start > char_len) start = char_len;
    if (char_len == byte_len) {
      Py_ssize_t end = GetTokenEndUtf8PtrAndLen(p, byte_len, start, split_fstrings, 0);
      if (end == -2) goto error;
      return end;
    }
    // Both conversions move the cursor remembered for the last text, so a
    // walk through a text costs O(token) per call, not O(start).
    zelvo::Utf8Cursor* cursor = gTokenEndMemo.For(s, byte_len);
    if (!cursor) goto error;
    Py_ssize_t byte_start = cursor->ByteForChar(p, byte_len, start);
    Py_ssize_t end = GetTokenEndUtf8PtrAndLen(p, byte_len, byte_start, split_fstrings, 0);
    if (end == -2) goto error;
    return cursor->CharForByte(p, byte_len, end);
  }
error:
  AddTraceback("pysource._quickbits.GetTokenEnd");
  return -1;
}

namespace {

zelvo::TokenTextCache gTextCache;
using zelvo::AllAscii;

// The text of a token that is not the whole text: what CurrTokAsStr gives, taken
// from the cache or, for a str, as a substring of it (its UTF-8 form is not
// decoded again).
PyObject* TokenText(CStringTokenizer* tok, const char* text, Py_ssize_t len, Py_ssize_t start, Py_ssize_t end,
                    bool ascii_str) {
  const char* p = text + start;
  Py_ssize_t n = end - start;
  if (ascii_str || AllAscii(p, n)) return gTextCache.Ascii(p, n);
  if (tok->fStr != Py_None && zelvo::Utf8Cursor::IsLead(text[start]) &&
      (end == len || zelvo::Utf8Cursor::IsLead(text[end]))) {
    Py_ssize_t cs = tok->_fCursor.CharForByte(text, len, start);
    Py_ssize_t ce = tok->_fCursor.CharForByte(text, len, end);
    return PyUnicode_Substring(tok->fStr, cs, ce);
  }
  return PyUnicode_DecodeUTF8(p, n, nullptr);
}

// Appends `item` (a new reference, or null on failure) to `list`.
bool AppendNew(PyObject* list, PyObject* item) {
  Ref r = Ref::steal(item);
  return r && PyList_Append(list, r.get()) == 0;
}

// The token texts of `s`, with the starts and types appended to the lists
// that are not None. The tokens come from the core's batch entry, and each
// is taken as the tokenizer's Next() would leave it: an FSTRING_START in
// unsplit mode is followed to its end and reported as one STRING
// (ERRORTOKEN when the text ends inside it).
PyObject* TokenizeWith(CStringTokenizer* tok, PyObject* s, int split, PyObject* start_list, PyObject* type_list) {
  Ref r = Ref::steal(tok->vtab->InitWith(tok, s, split));
  if (!r) return nullptr;
  Py_ssize_t len = tok->_fSrcBuffer.end - tok->_fSrcBuffer.start;
  const char* text = tok->_fSrcBuffer.start;
  bool is_str = tok->fStr != Py_None;
  bool ascii_str = is_str && PyUnicode_IS_ASCII(tok->fStr);
  // The texts are gathered here and moved into the result list at the end.
  struct Items {
    std::vector<PyObject*> v;
    ~Items() {
      for (PyObject* o : v) Py_DECREF(o);
    }
  } items;
  items.v.reserve(static_cast<size_t>(len / 4 + 16));
  // The token the tokenizer is on, as its fields hold it.
  auto take = [&]() -> bool {
    Py_ssize_t start = tok->fStartPos, end = tok->fEndPos;
    PyObject* item;
    if (end > start && start >= 0 && end <= len && !(start == 0 && end == len))
      item = TokenText(tok, text, len, start, end, ascii_str);
    else
      item = tok->vtab->CurrTokAsStr(tok);  // the whole text, or what the tokenizer makes of an odd range
    if (!item) return false;
    items.v.push_back(item);
    if (start_list != Py_None) {
      Py_ssize_t pos = ascii_str || !is_str ? start : tok->vtab->CurrStartPos(tok);
      if (pos == -2 || !AppendNew(start_list, PyLong_FromSsize_t(pos))) return false;
    }
    return type_list == Py_None || AppendNew(type_list, PyLong_FromLong(tok->fTokenID));
  };
  tTokState* ts = &tok->_fTokState;
  tSrcBuffer* sb = &tok->_fSrcBuffer;
  // InitWith's first step is one of its own: no token is found ahead of it.
  static_assert(tTokensAhead::kFirstBatch > 0);
  tTokenRecord batch[kBatchRecords];
  if (!tok->fDone && !take()) return nullptr;
  while (!tok->fDone && !sb->done) {  // a tokenizer without a text is done with no buffer
    const int n = AdvanceTokens(ts, sb, batch, kBatchRecords);
    for (int i = 0; i < n; ++i) {
      int32_t id = batch[i].id;
      tok->fStartPos = batch[i].start_pos;
      tok->fEndPos = batch[i].end_pos;
      // Only the batch's last token can be an FSTRING_START.
      if (!split && id == kTok_FSTRING_START) {
        id = SkipFstringAsOneToken(ts, sb);
        tok->fEndPos = ts->end_pos;
      }
      tok->fTokenID = id;
      if (!take()) return nullptr;
    }
  }
  // Left as a walk with Next() to the end leaves it.
  SetDone(tok, 1);
  tok->fStartPos = -1;
  tok->fEndPos = -1;
  SetTokenID(tok, -1);
  PyObject* result = PyList_New(static_cast<Py_ssize_t>(items.v.size()));
  if (!result) return nullptr;
  for (size_t i = 0; i < items.v.size(); ++i) PyList_SET_ITEM(result, static_cast<Py_ssize_t>(i), items.v[i]);
  items.v.clear();
  return result;
}

}  // namespace

PyObject* Tokenize(PyObject* s, int, tTokenizeOptionals* opt) {
  PyObject* start_list = opt && opt->n > 0 ? opt->start_list : Py_None;
  PyObject* type_list = opt && opt->n > 1 ? opt->tok_type_list : Py_None;
  int split = opt && opt->n > 2 ? opt->split_fstrings : 0;
  if (!zelvo::CheckArgType(start_list, &PyList_Type, "start_list", true, false) ||
      !zelvo::CheckArgType(type_list, &PyList_Type, "tok_type_list", true, false)) {
    AddTraceback("pysource._quickbits.Tokenize");
    return nullptr;
  }
  // The shared tokenizer leaves its slot while in use, so that a call made
  // meanwhile (from a finaliser, say) gets a tokenizer of its own instead of
  // starting ours over on its text.
  Ref tokenizer = Ref::steal(std::exchange(gSharedTokenizer, Ref::none().release()));
  bool reused = tokenizer.get() != Py_None;
  if (!reused) tokenizer = Ref::steal(reinterpret_cast<PyObject*>(NewTokenizer(Py_None, 0)));
  PyObject* result = nullptr;
  if (tokenizer) {
    auto* tok = reinterpret_cast<CStringTokenizer*>(tokenizer.get());
    result = TokenizeWith(tok, s, split, start_list, type_list);
    // The parked tokenizer lets the text go: a big file is freed with its last user.
    Ref released = Ref::steal(tok->vtab->InitWith(tok, Py_None, 0));
    if (!released) {
      Py_CLEAR(result);
      reused = false;
    }
    // Kept for the next call; one made by a failed call is not.
    if (result || reused) Py_SETREF(gSharedTokenizer, tokenizer.release());
  }
  if (!result) AddTraceback("pysource._quickbits.Tokenize");
  return result;
}

}  // namespace pysource::quickbits
