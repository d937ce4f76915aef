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
// surrogate counting its three bytes); rows end at "\n" only.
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
// finds each row's end once.
struct Rows {
  Rows(const char* t, Py_ssize_t n) : text(t), len(n), next_nl(Find(0)) {}

  const char* text;
  Py_ssize_t len;
  Py_ssize_t row = 0;        // rows that end before the offset last asked
  Py_ssize_t row_start = 0;  // the byte offset at which that row starts
  Py_ssize_t next_nl;        // the offset of that row's "\n", or len

  // The row of byte offset b (b never less than the last one asked).
  Py_ssize_t At(Py_ssize_t b) {
    while (next_nl < b) {
      ++row;
      row_start = next_nl + 1;
      next_nl = Find(row_start);
    }
    return row;
  }

 private:
  Py_ssize_t Find(Py_ssize_t from) const {
    const void* nl = from < len ? std::memchr(text + from, '\n', static_cast<size_t>(len - from)) : nullptr;
    return nl ? static_cast<const char*>(nl) - text : len;
  }
};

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
        // Only a batch's last token can be an FSTRING_START: the records
        // stand right after it, and the rest of the f-string is taken here.
        if (t.id == quickbits::kTok_FSTRING_START) {
          t.id = quickbits::SkipFstringAsOneToken(&ts, &sb);
          t.end_pos = ts.end_pos;
        }
        if (!Take(t)) return nullptr;
      }
      if (n == 0) break;
    }
    if (!pending_.empty() && !Emit()) return nullptr;
    return lines_.release();
  }

 private:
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
    if (t.id == quickbits::kTok_COMMENT && end > start && u[end - 1] == '\n') {
      Py_ssize_t cut = end - 1;
      if (cut > start && u[cut - 1] == '\r') --cut;
      if (!Push(t.id, start, cut)) return false;
      ends = depth_ <= 0;
    } else if (t.id == quickbits::kTok_NEWLINE) {
      Py_ssize_t row = rows_.At(start);
      const Token* last = pending_.empty() ? nullptr : &pending_.back();
      bool continued = last && last->row == row && PyUnicode_GET_LENGTH(last->text) == 1 &&
                       PyUnicode_READ_CHAR(last->text, 0) == '\\';
      ends = depth_ <= 0 && !continued;
      if (!last && ends) return Blank(row);
    } else {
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
      if (!Emit()) return false;
      depth_ = 0;
    }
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

  // The pending tokens as one line.
  bool Emit() {
    const Py_ssize_t n = static_cast<Py_ssize_t>(pending_.size());
    Ref toks = Ref::steal(PyTuple_New(n));
    if (!toks) return false;
    const Py_ssize_t first_row = pending_[0].row;
    Py_ssize_t last_row = first_row;
    types_.clear();
    places_.clear();
    bool made = true;
    for (Py_ssize_t i = 0; i < n; ++i) {
      Token& t = pending_[i];
      PyTuple_SET_ITEM(toks.get(), i, t.text);
      t.text = nullptr;
      types_.push_back(gTypes.Get(t.type));
      places_.push_back(gPositions.Get(t.row - first_row, t.col));
      made = made && types_.back() && places_.back();
      if (t.end_row > last_row) last_row = t.end_row;
    }
    pending_.clear();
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
  std::vector<Token> pending_;
  std::vector<PyObject*> types_, places_;  // a line's items, while it is made
  int depth_ = 0;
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
