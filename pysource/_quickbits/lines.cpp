// Lookups in a file's list of logical lines, and the merge of two sorted
// info-bytes strings.
#include "quickbits_impl.h"

#include <algorithm>
#include <memory>

namespace pysource::quickbits {

using zelvo::AddTraceback;
using zelvo::Ref;

namespace {

// Element i of the list, as a new reference. The list is re-checked on every
// access: attribute reads run Python code that may change it.
Ref ElementAt(PyObject* list, Py_ssize_t i) { return Ref::borrow(PyList_GetItem(list, i)); }

Ref Attr(PyObject* o, const char* name) { return Ref::steal(PyObject_GetAttrString(o, name)); }

// Compares a with b by `op`; -1 with an exception set.
int Compare(PyObject* a, PyObject* b, int op) { return PyObject_RichCompareBool(a, b, op); }

// fFirstLine + fLineCount - 1 of a logical line: its last physical line.
Ref LastLineOf(PyObject* logical, PyObject* first) {
  Ref count = Attr(logical, "fLineCount");
  if (!count) return Ref();
  Ref sum = Ref::steal(PyNumber_Add(first, count.get()));
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!sum || !one) return Ref();
  return Ref::steal(PyNumber_Subtract(sum.get(), one.get()));
}

}  // namespace

// -1 with an exception set.
Py_ssize_t IndexForLineno(PyObject* logical_list, PyObject* lineno) {
  if (logical_list == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return -1;
  }
  Py_ssize_t lo = 0, hi = PyObject_Length(logical_list);
  if (hi < 0) return -1;
  while (lo < hi) {
    Py_ssize_t mid = lo + (hi - lo) / 2;
    Ref line = ElementAt(logical_list, mid);
    Ref first = line ? Attr(line.get(), "fFirstLine") : Ref();
    if (!first) return -1;
    int above = Compare(first.get(), lineno, Py_GT);
    if (above < 0) return -1;
    if (above) {
      hi = mid;
      continue;
    }
    int equal = Compare(first.get(), lineno, Py_EQ);
    if (equal < 0) return -1;
    if (equal) {
      if (mid == 0) return 0;
      Ref prev = ElementAt(logical_list, mid - 1);
      Ref prev_first = prev ? Attr(prev.get(), "fFirstLine") : Ref();
      if (!prev_first) return -1;
      int same = Compare(prev_first.get(), lineno, Py_EQ);
      if (same < 0) return -1;
      if (!same) return mid;
      hi = mid;  // several start here: look further left for the first
      continue;
    }
    Ref last = LastLineOf(line.get(), first.get());
    if (!last) return -1;
    int before = Compare(last.get(), lineno, Py_LT);
    if (before < 0) return -1;
    if (!before) return mid;  // it covers the line
    lo = mid + 1;
  }
  return hi;
}

// -1 when not found; -1 with an exception set on failure.
Py_ssize_t FindIndexOfLogical(PyObject* logical_list, PyObject* logical) {
  Ref first = Attr(logical, "fFirstLine");
  if (!first) return -1;
  Py_ssize_t first_line;
  if (!zelvo::ToSsize(first.get(), &first_line)) return -1;
  Ref first_as_int = Ref::steal(PyLong_FromSsize_t(first_line));
  if (!first_as_int) return -1;
  Py_ssize_t i = IndexForLineno(logical_list, first_as_int.get());
  if (i < 0) return -1;
  for (;; ++i) {
    Py_ssize_t n = PyObject_Length(logical_list);
    if (n < 0) return -1;
    if (i >= n) return -1;
    Ref line = ElementAt(logical_list, i);
    if (!line) return -1;
    if (line.get() == logical) return i;
    Ref line_first = Attr(line.get(), "fFirstLine");
    if (!line_first) return -1;
    int same = Compare(line_first.get(), first.get(), Py_EQ);
    if (same < 0) return -1;
    if (!same) return -1;
  }
}

// --- merge of sorted info bytes -----------------------------------------------------------

namespace {

// The entries of one info-bytes string, separated by ";" where the non-nested
// search finds it.
struct EntryWalk {
  tNonNestedStruct search;
  const char* data;
  Py_ssize_t len;
  Py_ssize_t start;  // current entry
  Py_ssize_t end;
  bool exhausted;

  int Init(PyObject* b) {
    data = PyBytes_AS_STRING(b);
    len = PyBytes_GET_SIZE(b);
    static const char kSep = ';';
    if (InitNonNestedStruct(&search, data, &kSep, 1, 0, len) < 0) return -1;
    start = 0;
    return Take();
  }

  // Takes the entry that begins at `start`.
  int Take() {
    exhausted = start >= len;
    if (exhausted) return 0;
    Py_ssize_t sep = FindNextNonNestedStruct(&search);
    if (sep == -2) return -1;
    end = sep == -1 ? len : sep;
    return 0;
  }

  int Advance() {
    start = end + 1;
    return Take();
  }
};

// Unsigned byte order; a prefix sorts first.
int CompareEntries(const EntryWalk& a, const EntryWalk& b) {
  Py_ssize_t la = a.end - a.start, lb = b.end - b.start;
  int c = memcmp(a.data + a.start, b.data + b.start, static_cast<size_t>(std::min(la, lb)));
  if (c) return c;
  return la < lb ? -1 : la > lb ? 1 : 0;
}

class Writer {
 public:
  Writer(char* buf, Py_ssize_t size) : buf_(buf), size_(size) {}

  int Put(const char* p, Py_ssize_t n) {
    if (zelvo::AssertionsEnabled() && n > size_ - len_) {
      PyErr_SetNone(PyExc_AssertionError);
      return -1;
    }
    memcpy(buf_ + len_, p, static_cast<size_t>(n));
    len_ += n;
    return 0;
  }
  int PutEntry(const char* p, Py_ssize_t n) {
    if (len_ > 0 && Put(";", 1) < 0) return -1;
    return Put(p, n);
  }
  Py_ssize_t length() const { return len_; }

 private:
  char* buf_;
  Py_ssize_t size_;
  Py_ssize_t len_ = 0;
};

// Merges two sorted info-bytes strings into buf; the merged length, or -1
// with an exception set.
Py_ssize_t _JoinSortedInfoBytesToBuffer(PyObject* b1, PyObject* b2, char* buf, Py_ssize_t size) {
  EntryWalk w1, w2;
  if (w1.Init(b1) < 0 || w2.Init(b2) < 0) return -1;
  Writer out(buf, size);
  while (!w1.exhausted && !w2.exhausted) {
    int c = CompareEntries(w1, w2);
    EntryWalk& smaller = c <= 0 ? w1 : w2;
    if (out.PutEntry(smaller.data + smaller.start, smaller.end - smaller.start) < 0) return -1;
    if (c <= 0 && w1.Advance() < 0) return -1;
    if (c >= 0 && w2.Advance() < 0) return -1;
  }
  EntryWalk& rest = w1.exhausted ? w2 : w1;
  if (!rest.exhausted && out.PutEntry(rest.data + rest.start, rest.len - rest.start) < 0) return -1;
  return out.length();
}

}  // namespace

PyObject* JoinSortedInfoBytes(PyObject* b1, PyObject* b2) {
  for (PyObject* b : {b1, b2}) {
    if (b == Py_None) {
      PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
      AddTraceback("pysource._quickbits.JoinSortedInfoBytes");
      return nullptr;
    }
    if (!zelvo::CheckExact(b, &PyBytes_Type, "bytes")) {
      AddTraceback("pysource._quickbits.JoinSortedInfoBytes");
      return nullptr;
    }
  }
  if (PyBytes_GET_SIZE(b1) == 0) return Ref::borrow(b2).release();
  if (PyBytes_GET_SIZE(b2) == 0) return Ref::borrow(b1).release();
  Py_ssize_t need = PyBytes_GET_SIZE(b1) + PyBytes_GET_SIZE(b2) + 1;
  constexpr Py_ssize_t kStackSize = 4000;
  char stack[kStackSize];
  std::unique_ptr<char, void (*)(void*)> heap(nullptr, PyMem_Free);
  char* buf = stack;
  Py_ssize_t size = kStackSize;
  if (need >= kStackSize) {
    heap.reset(static_cast<char*>(PyMem_Malloc(static_cast<size_t>(need))));
    if (!heap) {
      PyErr_NoMemory();
      AddTraceback("pysource._quickbits.JoinSortedInfoBytes");
      return nullptr;
    }
    buf = heap.get();
    size = need;
  }
  Py_ssize_t n = _JoinSortedInfoBytesToBuffer(b1, b2, buf, size);
  PyObject* merged = n < 0 ? nullptr : PyBytes_FromStringAndSize(buf, n);
  if (!merged) AddTraceback("pysource._quickbits.JoinSortedInfoBytes");
  return merged;
}

}  // namespace pysource::quickbits
