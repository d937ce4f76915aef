// The logical-line cutter: a text's tokens from the tokenizer core's batch
// entry, cut into CLogicalLine records in one pass over the text.
//
// The lines are those the package has always made: a blank line and a line
// holding only a comment are lines of their own; a line ends at a NEWLINE (or
// a comment that takes its line end) outside brackets that is not after a
// continuation backslash. Tokens are unsplit (an f-string is one STRING), a
// continuation backslash is a token, no line end is, and a comment loses its
// line end. Positions are (row, column): the row counted from the line's
// first row, the column a UTF-8 offset from the start of the row (a lone
// surrogate counting its three bytes); rows end at "\r\n", "\r" or "\n", as
// the tokenizer's NEWLINE tokens do.
//
// Text being typed is read as the interpreter reads it where it can, and
// otherwise so that what is broken costs its own line and no more:
// - a single-quoted string (or f-string) ends at its first unescaped line end
//   outside the replacement fields, as the interpreter's tokenizer ends it
//   there: that much is an ERRORTOKEN, the line ends with it and the next
//   row starts a line of its own (the tokenizer core itself runs such a
//   string on, to its closing quote or the end of the text);
// - brackets that will never close (a row that opens a statement, such as
//   "def" or "return", stands inside them, or the text ends first) do not
//   hold the rows after them: the line is cut again where a row starts at
//   its own indentation or to the left of it, not with a closing bracket.
// Neither happens in text the interpreter accepts.
#include "logicalline.h"

#include <cstdint>
#include <cstring>
#include <vector>

#include "kinds.h"
#include "logicalline_impl.h"
#include "fstringwhole.h"
#include "tokcore.h"
#include "tokentext.h"
#include "utf8cursor.h"

namespace pysource::logicalline {

using quickbits::tSrcBuffer;
using quickbits::tTokenRecord;
using quickbits::tTokState;
using zelvo::Ref;

namespace {

// The core keeps 32-bit offsets: longer texts are refused, as the tokenizer refuses them.
constexpr Py_ssize_t kMaxCutBytes = INT32_MAX;

zelvo::TokenTextCache gTexts;

// A tuple of strs, ints or such tuples can be in no cycle: the collector
// would untrack it at its first look, and a file's cut makes several per
// token, so they are untracked at once.
PyObject* Untracked(PyObject* tuple) {
  if (tuple && PyObject_GC_IsTracked(tuple)) PyObject_GC_UnTrack(tuple);
  return tuple;
}

// (row, column) pairs of the first rows and columns, made once: most tokens
// of code stand there, and a tuple of two ints cannot be told from another.
class Positions {
 public:
  PyObject* Get(Py_ssize_t row, Py_ssize_t col) {
    if (row >= 0 && row < kRows && col >= 0 && col < kCols) {
      PyObject*& o = pairs_[row][col];
      if (!o) o = Make(row, col);
      return Py_XNewRef(o);
    }
    return Make(row, col);
  }

 private:
  static constexpr Py_ssize_t kRows = 4, kCols = 160;
  static PyObject* Make(Py_ssize_t row, Py_ssize_t col) {
    Ref r = Ref::steal(PyLong_FromSsize_t(row)), c = Ref::steal(PyLong_FromSsize_t(col));
    if (!r || !c) return nullptr;
    return Untracked(PyTuple_Pack(2, r.get(), c.get()));
  }
  PyObject* pairs_[kRows][kCols] = {};
};

Positions gPositions;

// The int objects of the token types, made once.
class TypeNumbers {
 public:
  PyObject* Get(int32_t type) {
    if (type < 0 || type >= kCount) return PyLong_FromLong(type);
    PyObject*& o = ints_[type];
    if (!o) o = PyLong_FromLong(type);
    return Py_XNewRef(o);
  }

 private:
  static constexpr int32_t kCount = 256;
  PyObject* ints_[kCount] = {};
};

TypeNumbers gTypes;

// Tuples of the same items made once: most lines' types, and many lines'
// positions, are those of an earlier line, and a tuple of immutable items
// cannot be told from an equal one. Items are told apart by identity: a kept
// tuple holds its items, so an item at the same address is the same object.
class SharedTuples {
 public:
  // A new reference to an untracked tuple of the n items (their references
  // taken, also on failure): the one made before when it is still kept.
  PyObject* Make(PyObject* const* items, Py_ssize_t n) {
    if (n == 0 || n > kMaxItems) return Build(items, n);
    uint64_t h = static_cast<uint64_t>(n);
    for (Py_ssize_t i = 0; i < n; ++i) h = (h ^ reinterpret_cast<uintptr_t>(items[i])) * 0x100000001B3ull;
    Slot& slot = slots_[(h ^ (h >> 29)) & (kSlots - 1)];
    if (slot.tuple && slot.hash == h && Holds(slot.tuple, items, n)) {
      for (Py_ssize_t i = 0; i < n; ++i) Py_DECREF(items[i]);
      return Py_NewRef(slot.tuple);
    }
    PyObject* tuple = Build(items, n);
    if (tuple) {
      Py_XSETREF(slot.tuple, Py_NewRef(tuple));
      slot.hash = h;
    }
    return tuple;
  }

 private:
  static constexpr Py_ssize_t kMaxItems = 24;
  static constexpr size_t kSlots = 4096;
  struct Slot {
    uint64_t hash;
    PyObject* tuple;
  };
  static bool Holds(PyObject* tuple, PyObject* const* items, Py_ssize_t n) {
    if (PyTuple_GET_SIZE(tuple) != n) return false;
    for (Py_ssize_t i = 0; i < n; ++i)
      if (PyTuple_GET_ITEM(tuple, i) != items[i]) return false;
    return true;
  }
  static PyObject* Build(PyObject* const* items, Py_ssize_t n) {
    PyObject* tuple = PyTuple_New(n);
    if (!tuple) {
      for (Py_ssize_t i = 0; i < n; ++i) Py_DECREF(items[i]);
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < n; ++i) PyTuple_SET_ITEM(tuple, i, items[i]);
    return Untracked(tuple);
  }
  Slot slots_[kSlots] = {};
};

SharedTuples gSharedTypes, gSharedPositions;

// The text as UTF-8 and as str (whose characters the non-ASCII tokens are cut from).
struct Source {
  Ref str;
  Ref bytes;  // the UTF-8 when the str does not hold it (a lone surrogate, or bytes given)
  const char* utf8 = nullptr;
  Py_ssize_t len = 0;
  bool ascii = false;  // every character is ASCII

  bool Open(PyObject* text) {
    if (PyBytes_Check(text)) {
      // Taken as the strict UTF-8 it must be: valid, it is the str's own form.
      str = Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), nullptr));
      if (!str) return false;
      bytes = Ref::borrow(text);
      utf8 = PyBytes_AS_STRING(text);
      len = PyBytes_GET_SIZE(text);
    } else if (PyUnicode_Check(text)) {
      str = Ref::borrow(text);
      ascii = PyUnicode_IS_ASCII(text);
      utf8 = PyUnicode_AsUTF8AndSize(text, &len);
      if (!utf8) {
        // A lone surrogate has no UTF-8 form: it is tokenized as its three
        // bytes, which the core takes for a character that is no letter,
        // as tokenize takes it.
        if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return false;
        PyErr_Clear();
        bytes = Ref::steal(PyUnicode_AsEncodedString(text, "utf-8", "surrogatepass"));
        if (!bytes) return false;
        utf8 = PyBytes_AS_STRING(bytes.get());
        len = PyBytes_GET_SIZE(bytes.get());
      }
    } else {
      PyErr_Format(PyExc_TypeError, "text must be str or bytes, not %.200s", Py_TYPE(text)->tp_name);
      return false;
    }
    if (len > kMaxCutBytes) {
      PyErr_Format(PyExc_OverflowError, "text of %zd bytes is too long to tokenize (at most %zd)", len,
                   kMaxCutBytes);
      return false;
    }
    return true;
  }
};

// Rows and row starts, found by one forward walk over the text: memchr
// finds each line end once ("\r" looked for only in a text that has one).
struct Rows {
  Rows(const char* t, Py_ssize_t n)
      : text(t), len(n), has_cr(std::memchr(t, '\r', static_cast<size_t>(n)) != nullptr),
        next_lf(Find('\n', 0)), next_cr(has_cr ? Find('\r', 0) : n) {
    FindEnd();
  }

  const char* text;
  Py_ssize_t len;
  bool has_cr;
  Py_ssize_t row = 0;        // rows that end before the offset last asked
  Py_ssize_t row_start = 0;  // the byte offset at which that row starts
  Py_ssize_t next_lf, next_cr;
  Py_ssize_t next_start;     // where the row after it starts (len + 1 past the last row)

  // The row of byte offset b (b never less than the last one asked): a
  // row's line end belongs to it.
  Py_ssize_t At(Py_ssize_t b) {
    while (next_start <= b) {
      ++row;
      row_start = next_start;
      if (next_lf < row_start) next_lf = Find('\n', row_start);
      if (next_cr < row_start) next_cr = Find('\r', row_start);
      FindEnd();
    }
    return row;
  }

 private:
  void FindEnd() {
    const Py_ssize_t end = next_lf < next_cr ? next_lf : next_cr;
    if (end >= len)
      next_start = len + 1;
    else
      next_start = end + (end == next_cr && end + 1 < len && text[end + 1] == '\n' ? 2 : 1);
  }
  Py_ssize_t Find(char c, Py_ssize_t from) const {
    if (c == '\r' && !has_cr) return len;
    const void* hit = from < len ? std::memchr(text + from, c, static_cast<size_t>(len - from)) : nullptr;
    return hit ? static_cast<const char*>(hit) - text : len;
  }
};

// The keywords that only begin a statement: a row inside brackets that starts
// with one shows that the brackets will never close.
bool OpensStatement(const char* p, Py_ssize_t n) {
  static const char* const kWords[] = {"assert", "break",  "class", "continue", "def",    "del",
                                       "elif",   "except", "finally", "global", "import", "nonlocal",
                                       "pass",   "raise",  "return", "try",    "while",  "with"};
  for (const char* w : kWords)
    if (static_cast<Py_ssize_t>(std::strlen(w)) == n && std::memcmp(p, w, static_cast<size_t>(n)) == 0) return true;
  return false;
}

bool IsOpener(int32_t id) {
  return id == quickbits::kTok_LPAR || id == quickbits::kTok_LSQB || id == quickbits::kTok_LBRACE;
}
bool IsCloser(int32_t id) {
  return id == quickbits::kTok_RPAR || id == quickbits::kTok_RSQB || id == quickbits::kTok_RBRACE;
}

// The first line end in [p, end) that no backslash escapes, or end.
const char* UnescapedLineEnd(const char* p, const char* end) {
  while (p < end) {
    const char c = *p;
    if (c == '\\') {
      p += (p + 2 < end && p[1] == '\r' && p[2] == '\n') ? 3 : 2;
    } else if (c == '\n' || c == '\r') {
      return p;
    } else {
      ++p;
    }
  }
  return end;
}

// Where a single-quoted string token that starts at p (its prefix, then its
// quote) must end, as the interpreter reads it: at its first unescaped line
// end; end when it has none or is triple-quoted.
const char* StringCut(const char* p, const char* end) {
  while (p < end && *p != '\'' && *p != '"') ++p;
  if (p == end || (end - p >= 3 && p[1] == *p && p[2] == *p)) return end;
  return UnescapedLineEnd(p + 1, end);
}

struct Token {
  PyObject* text;  // owned
  int32_t type;
  Py_ssize_t row, col, end_row;
};

class Cutter {
 public:
  explicit Cutter(const Source& src) : src_(src), rows_(src.utf8, src.len) {}
  ~Cutter() {
    for (const Token& t : pending_) Py_XDECREF(t.text);
  }

  PyObject* Run() {
    lines_ = Ref::steal(PyList_New(0));
    if (!lines_) return nullptr;
    tTokState ts;
    tSrcBuffer sb;
    quickbits::ResetTokState(&ts);
    quickbits::InitSrcBuffer(&sb, src_.utf8, src_.utf8 + src_.len);
    tTokenRecord batch[quickbits::kBatchRecords];
    while (!sb.done) {
      const int n = quickbits::AdvanceTokens(&ts, &sb, batch, quickbits::kBatchRecords);
      for (int i = 0; i < n; ++i) {
        tTokenRecord t = batch[i];
        const char* cut = nullptr;
        // Only a batch's last token can be an FSTRING_START: the records
        // stand right after it, and the rest of the f-string is taken here.
        if (t.id == quickbits::kTok_FSTRING_START) {
          cut = SkipFstring(&ts, &sb, t);
        } else if (t.id == quickbits::kTok_STRING || t.id == quickbits::kTok_ERRORTOKEN) {
          cut = Spans(t) ? StringCut(src_.utf8 + t.start_pos, src_.utf8 + t.end_pos) : nullptr;
          if (cut == src_.utf8 + t.end_pos) cut = nullptr;
        }
        if (cut) {
          // The string ends at the line end: the line ends with it, and the
          // scan goes on after the line end (the rest of the batch is past it).
          t.id = quickbits::kTok_ERRORTOKEN;
          t.end_pos = static_cast<int32_t>(cut - src_.utf8);
          if (!Take(t) || !EndLine(-1)) return nullptr;
          const char* next = cut + ((*cut == '\r' && cut + 1 < sb.end && cut[1] == '\n') ? 2 : 1);
          quickbits::ResetTokState(&ts);
          sb.next = next;
          sb.done = 0;
          break;
        }
        if (!Take(t)) return nullptr;
      }
      if (n == 0) break;
    }
    if (!pending_.empty() && !EndLine(last_line_end_row_)) return nullptr;
    return lines_.release();
  }

 private:
  // Whether the token's bytes hold a line end.
  bool Spans(const tTokenRecord& t) const {
    const char* p = src_.utf8 + t.start_pos;
    const size_t n = static_cast<size_t>(t.end_pos - t.start_pos);
    return std::memchr(p, '\n', n) || (rows_.has_cr && std::memchr(p, '\r', n));
  }

  // Takes the rest of the f-string whose FSTRING_START is t, as one token:
  // t becomes a STRING, or an ERRORTOKEN when the text ended first. Returns
  // where a single-quoted f-string must end as the interpreter reads it, or
  // nullptr where it ends as scanned. It is cut short where it cannot be
  // right: at a line end in its literal text (not in a format spec), at a
  // row of a replacement field that opens a statement (which no field
  // holds), at a line end in a single-quoted string of a field, and when the
  // text ends first. It then ends at its first unescaped line end:
  // 3.12 lets a field go on over rows, which the f-string being typed must
  // not take.
  const char* SkipFstring(tTokState* ts, tSrcBuffer* sb, tTokenRecord& t) {
    const char* u = src_.utf8;
    const bool single = !ts->frames[0].triple_quoted;  // the outer f-string's quotes
    const char* first_end = nullptr;                  // the first line end in one of its fields
    const char* line_end = nullptr;                   // where the row before the current token ended
    const char* cut = nullptr;
    int depth = 1;
    while (depth > 0 && !cut) {
      quickbits::AdvanceToken(ts, sb);
      if (sb->done) break;
      const char* at_end = line_end;
      line_end = nullptr;
      if (ts->id == quickbits::kTok_NEWLINE) {
        line_end = u + ts->start_pos;
      } else if (ts->id == quickbits::kTok_COMMENT && ts->end_pos > ts->start_pos &&
                 (u[ts->end_pos - 1] == '\n' || u[ts->end_pos - 1] == '\r')) {
        line_end = u + ts->end_pos - 1;
        if (*line_end == '\n' && line_end > u + ts->start_pos && line_end[-1] == '\r') --line_end;
      } else if (ts->id == quickbits::kTok_NAME && at_end && single &&
                 OpensStatement(u + ts->start_pos, ts->end_pos - ts->start_pos)) {
        cut = at_end;
      } else if ((ts->id == quickbits::kTok_STRING || ts->id == quickbits::kTok_ERRORTOKEN) && single) {
        // A single-quoted string in a field ends at its line end, as it does
        // anywhere: else it runs on over rows, pairing its quotes with later
        // ones, and the f-string takes rows it never holds.
        const char* at = StringCut(u + ts->start_pos, u + ts->end_pos);
        if (at != u + ts->end_pos) cut = at;
      } else if (ts->id == quickbits::kTok_FSTRING_START) {
        ++depth;
      } else if (ts->id == quickbits::kTok_FSTRING_END) {
        --depth;
      } else if (ts->id == quickbits::kTok_FSTRING_MIDDLE) {
        // A format spec may go on over rows (every interpreter takes it);
        // the literal text of a single-quoted f-string may not.
        const char* at = UnescapedLineEnd(u + ts->start_pos, u + ts->end_pos);
        if (at == u + ts->end_pos) {
        } else if (ts->curr->in_format_spec) {
          if (!line_end) line_end = at;
        } else if (!ts->curr->triple_quoted) {
          cut = at;
        }
      }
      if (line_end && single && !first_end) first_end = line_end;
    }
    t.end_pos = ts->end_pos;
    if (!cut && depth == 0) {
      t.id = quickbits::kTok_STRING;
      return nullptr;
    }
    if (!cut) {
      t.id = quickbits::kTok_ERRORTOKEN;
      cut = StringCut(u + t.start_pos, u + t.end_pos);
      if (cut == u + t.end_pos) cut = nullptr;
    }
    return first_end && (!cut || first_end < cut) ? first_end : cut;
  }

  PyObject* Text(Py_ssize_t start, Py_ssize_t end) {
    const char* p = src_.utf8 + start;
    const Py_ssize_t n = end - start;
    if (n <= 0) return PyUnicode_New(0, 0);
    if (src_.ascii || zelvo::AllAscii(p, n)) return gTexts.Ascii(p, n);
    const char* u = src_.utf8;
    if (zelvo::Utf8Cursor::IsLead(u[start]) && (end == src_.len || zelvo::Utf8Cursor::IsLead(u[end]))) {
      Py_ssize_t cs = cursor_.CharForByte(u, src_.len, start);
      Py_ssize_t ce = cursor_.CharForByte(u, src_.len, end);
      return PyUnicode_Substring(src_.str.get(), cs, ce);
    }
    return PyUnicode_DecodeUTF8(p, n, "surrogatepass");
  }

  bool Push(int32_t type, Py_ssize_t start, Py_ssize_t end) {
    PyObject* text = Text(start, end);
    if (!text) return false;
    Py_ssize_t row = rows_.At(start), col = start - rows_.row_start;
    pending_.push_back({text, type, row, col, rows_.At(end)});
    return true;
  }

  bool Take(const tTokenRecord& t) {
    Py_ssize_t start = t.start_pos, end = t.end_pos;
    if (start < 0) start = 0;
    if (start > src_.len) start = src_.len;
    if (end < start) end = start;
    if (end > src_.len) end = src_.len;
    const char* u = src_.utf8;
    bool ends;
    if (t.id == quickbits::kTok_COMMENT && end > start && (u[end - 1] == '\n' || u[end - 1] == '\r')) {
      Py_ssize_t cut = end - 1;
      if (u[cut] == '\n' && cut > start && u[cut - 1] == '\r') --cut;
      if (!Push(t.id, start, cut)) return false;
      ends = depth_ <= 0;
    } else if (t.id == quickbits::kTok_NEWLINE) {
      Py_ssize_t row = rows_.At(start);
      last_line_end_row_ = row;
      const Token* last = pending_.empty() ? nullptr : &pending_.back();
      bool continued = last && last->row == row && PyUnicode_GET_LENGTH(last->text) == 1 &&
                       PyUnicode_READ_CHAR(last->text, 0) == '\\';
      ends = depth_ <= 0 && !continued;
      if (!last && ends) return Blank(row);
    } else {
      if (depth_ > 0 && t.id == quickbits::kTok_NAME && OpensStatement(u + start, end - start) &&
          rows_.At(start) > pending_.back().end_row) {
        // Brackets that will never close: the rows before this one are cut again.
        if (!Recut(rows_.At(start) - 1)) return false;
        depth_ = 0;
      }
      if (!Push(t.id, start, end)) return false;
      if (end - start == 1) {
        char c = u[start];
        if (c == '(' || c == '[' || c == '{')
          ++depth_;
        else if (c == ')' || c == ']' || c == '}')
          --depth_;
      }
      return true;
    }
    if (ends && !pending_.empty()) {
      if (!Emit(0, pending_.size())) return false;
      pending_.clear();
      depth_ = 0;
    }
    return true;
  }

  // Ends the pending line where no line end ends it: at a string cut short
  // and at the end of the text (whose blank rows up to blank_until follow).
  // Brackets it leaves open never close.
  bool EndLine(Py_ssize_t blank_until) {
    bool made = depth_ > 0 ? Recut(blank_until) : Emit(0, pending_.size());
    pending_.clear();
    depth_ = 0;
    return made;
  }

  // The pending tokens, whose brackets will never close, as the lines they
  // make when each such line ends at the first row that starts at its
  // indentation or to the left of it (a closing bracket or a comment there
  // continues it); brackets that close, a continuation backslash and blank
  // rows (up to blank_until after the last token) are taken as ever.
  bool Recut(Py_ssize_t blank_until) {
    const size_t n = pending_.size();
    size_t first = 0;
    int depth = 0;
    for (size_t k = 0; k < n; ++k) {
      const Token& t = pending_[k];
      if (k > first) {
        const Token& prev = pending_[k - 1];
        const bool backslash = prev.type == quickbits::kTok_BACKSLASH;
        if (t.row > prev.end_row && !(backslash && t.row == prev.end_row + 1)) {
          const bool ends = depth <= 0 || (t.type != quickbits::kTok_COMMENT && !IsCloser(t.type) &&
                                           t.col <= pending_[first].col);
          if (ends) {
            if (!Emit(first, k) || !BlanksAfter(prev, t.row - 1)) return false;
            first = k;
            depth = 0;
          }
        }
      }
      if (IsOpener(t.type))
        ++depth;
      else if (IsCloser(t.type))
        --depth;
    }
    bool made = first >= n || (Emit(first, n) && BlanksAfter(pending_[n - 1], blank_until));
    pending_.clear();
    return made;
  }

  // The blank lines of the rows after the token up to `last`, which held
  // only their line ends; a continuation backslash takes the row after it.
  bool BlanksAfter(const Token& t, Py_ssize_t last) {
    const Py_ssize_t from = t.end_row + 1 + (t.type == quickbits::kTok_BACKSLASH ? 1 : 0);
    for (Py_ssize_t r = from; r <= last; ++r)
      if (!Blank(r)) return false;
    return true;
  }

  bool Add(PyObject* toks, PyObject* types, PyObject* positions, Py_ssize_t first_row, Py_ssize_t line_count,
           PyObject* kind) {
    // Made natively: a file's cut makes one per line, and the class call
    // would pack, parse and check what is known good here.
    Ref line = Ref::steal(reinterpret_cast<PyObject*>(
        NewLogicalLine(toks, types, positions, first_row + 1, line_count, kind)));
    return line && PyList_Append(lines_.get(), line.get()) == 0;
  }

  bool Blank(Py_ssize_t row) {
    Ref empty = Ref::steal(PyTuple_New(0));
    return empty && Add(empty.get(), empty.get(), empty.get(), row, 1, kBlankLine);
  }

  // The pending tokens [first, end) as one line (their texts handed to it).
  bool Emit(size_t first, size_t end) {
    const Py_ssize_t n = static_cast<Py_ssize_t>(end - first);
    if (n <= 0) return true;
    Ref toks = Ref::steal(PyTuple_New(n));
    if (!toks) return false;
    const Py_ssize_t first_row = pending_[first].row;
    Py_ssize_t last_row = first_row;
    types_.clear();
    places_.clear();
    bool made = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Token& t = pending_[first + static_cast<size_t>(i)];
      PyTuple_SET_ITEM(toks.get(), i, t.text);
      t.text = nullptr;
      types_.push_back(gTypes.Get(t.type));
      places_.push_back(gPositions.Get(t.row - first_row, t.col));
      made = made && types_.back() && places_.back();
      if (t.end_row > last_row) last_row = t.end_row;
    }
    if (!made) {
      for (PyObject* o : types_) Py_XDECREF(o);
      for (PyObject* o : places_) Py_XDECREF(o);
      return false;
    }
    Ref types = Ref::steal(gSharedTypes.Make(types_.data(), n));
    Ref positions = Ref::steal(gSharedPositions.Make(places_.data(), n));
    if (!types || !positions) return false;
    Untracked(toks.get());
    return Add(toks.get(), types.get(), positions.get(), first_row, last_row - first_row + 1, Py_None);
  }

  const Source& src_;
  Rows rows_;
  zelvo::Utf8Cursor cursor_;
  std::vector<Token> pending_;  // the tokens of the line being cut (a texts' owner until handed to a line)
  std::vector<PyObject*> types_, places_;  // a line's items, while it is made
  int depth_ = 0;
  Py_ssize_t last_line_end_row_ = -1;  // the row of the last NEWLINE token
  Ref lines_;
};

}  // namespace

PyObject* CutLogicalLines(PyObject* text) {
  Source src;
  if (!src.Open(text)) return nullptr;
  // The records hold no cycle, and a file's cut makes a few per line: the
  // collector, left on, would walk them over and over while they are made.
  const int collecting = PyGC_Disable();
  PyObject* lines = Cutter(src).Run();
  if (collecting) PyGC_Enable();
  return lines;
}

}  // namespace pysource::logicalline
