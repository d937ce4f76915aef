// pysource.logicalline: the logical-line record, its kinds and the token
// searches the parser uses.
#include "logicalline.h"

#include <cstring>
#include <string_view>

#include "kinds.h"
#include "logicalline_impl.h"
#include "tokcore.h"

#include "logicalline_classes_impl.h"

namespace pysource::logicalline {

using zelvo::Ref;

#define LL_KIND(name, text) PyObject* name = nullptr;
#include "kinds.def"
#undef LL_KIND

namespace {

// The token texts of a tuple or list (None items allowed), or null with TypeError.
Ref Tokens(PyObject* toks) {
  if (!PyTuple_Check(toks) && !PyList_Check(toks)) {
    PyErr_Format(PyExc_TypeError, "tokens must be a tuple or list, not %.200s", Py_TYPE(toks)->tp_name);
    return Ref();
  }
  return Ref::steal(PySequence_Fast(toks, "tokens"));
}

// The characters of an ASCII str as bytes; empty for anything else. A line's
// kind is found from a few of its tokens for every line a file is cut into:
// they are compared as bytes.
inline std::string_view AsciiView(PyObject* tok) {
  if (!tok || !PyUnicode_Check(tok) || !PyUnicode_IS_ASCII(tok)) return {};
  return {static_cast<const char*>(PyUnicode_DATA(tok)), static_cast<size_t>(PyUnicode_GET_LENGTH(tok))};
}

// Whether tok is a str of the (ASCII, not empty) text.
inline bool TokIs(PyObject* tok, std::string_view text) { return AsciiView(tok) == text; }

int Nesting(PyObject* tok) {
  if (!tok || !PyUnicode_Check(tok) || PyUnicode_GET_LENGTH(tok) != 1) return 0;
  Py_UCS4 c = PyUnicode_READ_CHAR(tok, 0);
  return c == '(' || c == '[' || c == '{' ? 1 : c == ')' || c == ']' || c == '}' ? -1 : 0;
}

bool IsComment(PyObject* tok) {
  return tok && PyUnicode_Check(tok) && PyUnicode_GET_LENGTH(tok) > 0 && PyUnicode_READ_CHAR(tok, 0) == '#';
}

int CheckRange(Py_ssize_t start, Py_ssize_t end, Py_ssize_t n) {
  if (start < 0 || end < start || end > n) {
    PyErr_Format(PyExc_ValueError, "token range %zd to %zd is outside the %zd tokens", start, end, n);
    return -1;
  }
  return 0;
}

Py_ssize_t FindIn(PyObject* text, PyObject* const* items, Py_ssize_t start, Py_ssize_t end) {
  int depth = 0;
  for (Py_ssize_t i = start; i < end; ++i) {
    PyObject* tok = items[i];
    if (depth == 0 && tok != Py_None) {
      int eq = PyObject_RichCompareBool(tok, text, Py_EQ);
      if (eq < 0) return -2;
      if (eq) return i;
    }
    int step = Nesting(tok);
    if (step > 0) ++depth;
    else if (step < 0 && depth > 0) --depth;  // a bracket opened before the range does not count
  }
  return -1;
}

// The index of the last token that is not a comment (nor set aside), or -1.
Py_ssize_t LastCodeToken(PyObject* const* items, Py_ssize_t start, Py_ssize_t end) {
  for (Py_ssize_t i = end - 1; i >= start; --i)
    if (!IsComment(items[i]) && items[i] != Py_None) return i;
  return -1;
}

// The first index from i on holding a token (None marks one set aside), or end.
Py_ssize_t NextHeld(PyObject* const* items, Py_ssize_t i, Py_ssize_t end) {
  while (i < end && items[i] == Py_None) ++i;
  return i;
}

PyObject* MatchOrCase(PyObject* const* items, Py_ssize_t start, Py_ssize_t end) {
  start = NextHeld(items, start, end);
  PyObject* first = start < end ? items[start] : nullptr;
  bool is_match = TokIs(first, "match"), is_case = TokIs(first, "case");
  Py_ssize_t second_i = NextHeld(items, start + 1, end);
  if ((is_match || is_case) && second_i < end && end - second_i >= 2) {
    PyObject* second = items[second_i];
    static constexpr std::string_view kNameUses[] = {"=", ".", ",", ")", ":", "]", "}", "+=", "-=", "*=", "/=", "|=", "&=",
                                            "^=", "%=", "@=", "**=", "//=", ">>=", "<<=", ";"};
    bool as_name = false;
    for (std::string_view u : kNameUses) as_name = as_name || TokIs(second, u);
    // A match header ends with its colon at depth 0, and that colon is the
    // first colon at depth 0 (an annotation `match[x]: int = 1` has more after
    // it); a case clause may carry its body after that colon.
    Ref colon = Ref::steal(PyUnicode_FromString(":"));
    if (!colon) return nullptr;
    Py_ssize_t last = LastCodeToken(items, start, end);
    Py_ssize_t at = FindIn(colon.get(), items, start + 1, end);
    if (at == -2) return nullptr;
    if (!as_name && at >= 0 && (at == last || is_case)) return Py_NewRef(is_match ? kMatch : kCase);
  }
  return Py_NewRef(kUnknown);
}

}  // namespace

PyObject* FindMatchOrCaseType(PyObject* toks, Py_ssize_t start, Py_ssize_t end, int) {
  Ref seq = Tokens(toks);
  if (!seq) return nullptr;
  if (CheckRange(start, end, PySequence_Fast_GET_SIZE(seq.get())) < 0) return nullptr;
  return MatchOrCase(PySequence_Fast_ITEMS(seq.get()), start, end);
}

Py_ssize_t NonNestedFindTokenIndex(PyObject* text, PyObject* toks, int, tNonNestedFindTokenIndexOptionals* opt) {
  Ref seq = Tokens(toks);
  if (!seq) return -2;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  Py_ssize_t start = opt && opt->n > 0 ? opt->start : 0;
  Py_ssize_t end = opt && opt->n > 1 && opt->end >= 0 ? opt->end : n;
  if (CheckRange(start, end, n) < 0) return -2;
  return FindIn(text, PySequence_Fast_ITEMS(seq.get()), start, end);
}

PyObject* KindForTokens(PyObject* toks) {
  Ref seq = Tokens(toks);
  if (!seq) return nullptr;
  Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
  PyObject* const* items = PySequence_Fast_ITEMS(seq.get());
  if (n == 0) return Py_NewRef(kBlankLine);
  if (LastCodeToken(items, 0, n) < 0) return Py_NewRef(kComment);
  PyObject* first = items[0];
  PyObject* second = n > 1 ? items[1] : nullptr;
  if (TokIs(first, "async") && second) {
    first = second;
    second = n > 2 ? items[2] : nullptr;
  }
  static const struct {
    std::string_view keyword;
    PyObject** kind;
  } kKeywords[] = {
      {"class", &kClassDef}, {"def", &kFunctionDef}, {"if", &kIfBeginning}, {"else", &kElseBeginning},
      {"while", &kWhileBeginning}, {"for", &kForBeginning}, {"pass", &kPass}, {"raise", &kRaise},
      {"try", &kTry}, {"except", &kExcept}, {"finally", &kFinally}, {"assert", &kAssert},
      {"return", &kReturn}, {"import", &kImport}, {"from", &kFromImport}, {"del", &kDelete},
      {"elif", &kElifBeginning}, {"break", &kBreak}, {"continue", &kContinue}, {"with", &kWith},
  };
  const std::string_view first_text = AsciiView(first);
  if (!first_text.empty())
    for (const auto& k : kKeywords)
      if (first_text == k.keyword) return Py_NewRef(*k.kind);
  if (TokIs(first, "print") && !(second && (Nesting(second) != 0 || TokIs(second, "=") || TokIs(second, "."))))
    return Py_NewRef(kPrint);
  Ref kind = Ref::steal(MatchOrCase(items, 0, n));
  if (!kind || kind.get() != kUnknown) return kind.release();
  if (TokIs(first, "type") && second && PyUnicode_Check(second) && PyUnicode_IsIdentifier(second) &&
      !TokIs(second, "in") && !TokIs(second, "is") && !TokIs(second, "and") && !TokIs(second, "or") &&
      !TokIs(second, "if") && !TokIs(second, "else") && !TokIs(second, "not"))
    return Py_NewRef(kTypeStatement);
  if (n == 1 || (n == 2 && IsComment(items[1]))) {
    if (PyUnicode_Check(first) && PyUnicode_GET_LENGTH(first) > 0) {
      Py_UCS4 c = PyUnicode_READ_CHAR(first, PyUnicode_GET_LENGTH(first) - 1);
      if (c == '\'' || c == '"') return Py_NewRef(kStringExpression);
    }
  }
  // An assignment: "=" or an augmented operator at depth 0.
  int depth = 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* tok = items[i];
    if (depth == 0 && tok && PyUnicode_Check(tok)) {
      Py_ssize_t len = PyUnicode_GET_LENGTH(tok);
      if (len >= 1 && len <= 3 && PyUnicode_READ_CHAR(tok, len - 1) == '=' &&
          (len == 1 || !std::strchr("=!<>", static_cast<int>(PyUnicode_READ_CHAR(tok, 0)) & 0x7F) || len == 3))
        return Py_NewRef(kAssignment);
    }
    int step = Nesting(tok);
    depth += step;
  }
  return Py_NewRef(kUnknown);
}

int IsScopeStartLogical(PyObject* logical) {
  Ref kind = Ref::steal(PyObject_GetAttrString(logical, "fType"));
  if (!kind) return -1;
  int is_class = PyObject_RichCompareBool(kind.get(), kClassDef, Py_EQ);
  if (is_class != 0) return is_class;
  return PyObject_RichCompareBool(kind.get(), kFunctionDef, Py_EQ);
}

// --- CLogicalLine ----------------------------------------------------------------------

namespace {

// Empty lists that a released line held alone, kept for the next lines'
// records: a file's cut makes two per line, and its lines mostly go together
// before the next file is cut. A kept list is untracked, holds no item and
// no storage, and is tracked again when a line takes it, as fresh as
// PyList_New(0) makes one.
class EmptyLists {
 public:
  PyObject* Take() {
    if (count_ == 0) return PyList_New(0);
    PyObject* list = items_[--count_];
    PyObject_GC_Track(list);
    return list;
  }

  // Keeps the list of `field` when the line was its only holder; the field is None after.
  void Keep(PyObject*& field) {
    PyObject* list = field;
    if (count_ == kCapacity || !list || !PyList_CheckExact(list) || Py_REFCNT(list) != 1 ||
        PyList_GET_SIZE(list) != 0 || reinterpret_cast<PyListObject*>(list)->ob_item)
      return;
    PyObject_GC_UnTrack(list);
    items_[count_++] = list;
    field = Py_NewRef(Py_None);
  }

 private:
  static constexpr int kCapacity = 4096;
  PyObject* items_[kCapacity];
  int count_ = 0;
};

EmptyLists gEmptyLists;

// The fields of a new line, as both roads to one (the class call and the
// native constructor) set them: the tuples checked already, the kind a str.
int FillLine(CLogicalLine* self, PyObject* toks, PyObject* tok_types, PyObject* positions, Py_ssize_t first_line,
             Py_ssize_t line_count, PyObject* kind) {
  Ref type = kind == Py_None || !kind ? Ref::steal(KindForTokens(toks)) : Ref::borrow(kind);
  if (!type) return -1;
  if (!PyUnicode_Check(type.get())) {
    zelvo::Expected("str", type.get());
    return -1;
  }
  Ref equivs = Ref::steal(gEmptyLists.Take()), arg_equivs = Ref::steal(gEmptyLists.Take());
  if (!equivs || !arg_equivs) return -1;
  zelvo::SetRef(self->fType, type.get());
  zelvo::SetRef(self->fToks, toks);
  zelvo::SetRef(self->fTokTypes, tok_types);
  zelvo::SetRef(self->fPositions, positions);
  self->fTokenCount = PyTuple_GET_SIZE(toks);
  self->fParsed = 0;
  self->fFirstLine = first_line;
  self->fLineCount = line_count;
  zelvo::SetRef(self->fTypeEquivs, equivs.get());
  zelvo::SetRef(self->fArgTypeEquivs, arg_equivs.get());
  return 0;
}

}  // namespace

int CLogicalLine_New(CLogicalLine* self, PyObject* toks, PyObject* tok_types, PyObject* positions,
                     Py_ssize_t first_line, Py_ssize_t line_count, PyObject* kind) {
  if (toks == Py_None || tok_types == Py_None || positions == Py_None) {
    PyErr_SetString(PyExc_TypeError, "a logical line needs its tokens, types and positions");
    return -1;
  }
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (PyTuple_GET_SIZE(tok_types) != n || PyTuple_GET_SIZE(positions) != n) {
    PyErr_Format(PyExc_ValueError, "%zd tokens with %zd types and %zd positions", n, PyTuple_GET_SIZE(tok_types),
                 PyTuple_GET_SIZE(positions));
    return -1;
  }
  if (line_count < 0) return PyErr_Format(PyExc_ValueError, "line count %zd is negative", line_count), -1;
  return FillLine(self, toks, tok_types, positions, first_line, line_count, kind);
}

CLogicalLine* NewLogicalLine(PyObject* toks, PyObject* tok_types, PyObject* positions, Py_ssize_t first_line,
                             Py_ssize_t line_count, PyObject* kind) {
  if (!PyTuple_CheckExact(toks) || !PyTuple_CheckExact(tok_types) || !PyTuple_CheckExact(positions) ||
      PyTuple_GET_SIZE(tok_types) != PyTuple_GET_SIZE(toks) || PyTuple_GET_SIZE(positions) != PyTuple_GET_SIZE(toks) ||
      line_count < 0) {
    PyErr_SetString(PyExc_SystemError, "NewLogicalLine: tuples of one length and a line count are needed");
    return nullptr;
  }
  auto* line = zelvo::ConstructDeclared<CLogicalLine>(gLogicallineClasses.CLogicalLineType);
  if (!line) return nullptr;
  if (FillLine(line, toks, tok_types, positions, first_line, line_count, kind) < 0) {
    Py_DECREF(line);
    return nullptr;
  }
  return line;
}

void CLogicalLine_Free(CLogicalLine* self) {
  gEmptyLists.Keep(self->fTypeEquivs);
  gEmptyLists.Keep(self->fArgTypeEquivs);
}

PyObject* CLogicalLine_GetTokenType(CLogicalLine* self, Py_ssize_t index) {
  if (self->fTokTypes == Py_None || index < 0 || index >= PyTuple_GET_SIZE(self->fTokTypes)) {
    PyErr_Format(PyExc_IndexError, "token index %zd is out of range", index);
    return nullptr;
  }
  return Py_NewRef(PyTuple_GET_ITEM(self->fTokTypes, index));
}

namespace {
PyObject* AppendPair(PyObject*& list, PyObject* name, PyObject* info) {
  if (list == Py_None) {
    Ref fresh = Ref::steal(PyList_New(0));
    if (!fresh) return nullptr;
    zelvo::SetRef(list, fresh.get());
  }
  Ref pair = Ref::steal(PyTuple_Pack(2, name, info));
  if (!pair || PyList_Append(list, pair.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}
}  // namespace

PyObject* CLogicalLine_AppendTypeEquiv(CLogicalLine* self, PyObject* name, PyObject* info) {
  return AppendPair(self->fTypeEquivs, name, info);
}

PyObject* CLogicalLine_AppendArgTypeEquiv(CLogicalLine* self, PyObject* name, PyObject* info) {
  return AppendPair(self->fArgTypeEquivs, name, info);
}

PyObject* CLogicalLine_SetParsedFlag(CLogicalLine* self, int parsed) {
  self->fParsed = parsed ? 1 : 0;
  Py_RETURN_NONE;
}

namespace {
// An empty list that only the line holds is as good as a new one: no one can
// tell them apart.
bool FreshAlready(PyObject* list) { return list && PyList_CheckExact(list) && PyList_GET_SIZE(list) == 0 && Py_REFCNT(list) == 1; }
}  // namespace

PyObject* CLogicalLine_ClearDerivedInfo(CLogicalLine* self) {
  if (!FreshAlready(self->fTypeEquivs)) {
    Ref a = Ref::steal(PyList_New(0));
    if (!a) return nullptr;
    zelvo::SetRef(self->fTypeEquivs, a.get());
  }
  if (!FreshAlready(self->fArgTypeEquivs)) {
    Ref b = Ref::steal(PyList_New(0));
    if (!b) return nullptr;
    zelvo::SetRef(self->fArgTypeEquivs, b.get());
  }
  zelvo::SetRef(self->_fExpLogicals, Py_None);  // their records went too: made again when asked
  // The parsed flag stays: a line is analysed once, and the analyzer clears
  // what it derived (also after a failure) without making it a new line.
  Py_RETURN_NONE;
}

namespace {
// Whether a line can hold an embedded line at all: only an f-string (its
// fields), a string after a ":" or "->" of the line (a hint in a string) or
// a comment that holds "type:" (a type comment) can. The test is wider than
// what the scan in pysource.utils keeps, never narrower; a line it passes
// over would have given no embedded line.
bool MayEmbed(CLogicalLine* self) {
  constexpr long kString = quickbits::kTok_STRING, kComment = quickbits::kTok_COMMENT;
  if (!PyTuple_Check(self->fTokTypes)) return true;
  PyObject* toks = self->fToks;
  const Py_ssize_t n = PyTuple_GET_SIZE(self->fTokTypes);
  if (!PyTuple_Check(toks) || PyTuple_GET_SIZE(toks) != n) return true;
  bool after_colon = false;  // a ":" or "->" came before
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* t = PyTuple_GET_ITEM(self->fTokTypes, i);
    PyObject* tok = PyTuple_GET_ITEM(toks, i);
    if (!PyLong_CheckExact(t) || !PyUnicode_Check(tok)) return true;
    long v = PyLong_AsLong(t);
    if (v == -1 && PyErr_Occurred()) {
      PyErr_Clear();
      return true;
    }
    const Py_ssize_t len = PyUnicode_GET_LENGTH(tok);
    if (v == kString) {
      if (after_colon) return true;
      for (Py_ssize_t k = 0; k < len; ++k) {
        Py_UCS4 c = PyUnicode_READ_CHAR(tok, k);
        if (c == 'f' || c == 'F' || c == 't' || c == 'T') return true;
        if (c == '\'' || c == '"') break;
      }
    } else if (v == kComment) {
      static PyObject* type_colon = PyUnicode_InternFromString("type:");
      if (!type_colon) {
        PyErr_Clear();
        return true;
      }
      Py_ssize_t at = PyUnicode_Find(tok, type_colon, 0, len, 1);
      if (at != -1) {  // found, or an error: the scan decides
        if (at < 0) PyErr_Clear();
        return true;
      }
    } else if ((len == 1 && PyUnicode_READ_CHAR(tok, 0) == ':') ||
               (len == 2 && PyUnicode_READ_CHAR(tok, 0) == '-' && PyUnicode_READ_CHAR(tok, 1) == '>')) {
      after_colon = true;
    }
  }
  return false;
}
}  // namespace

PyObject* CLogicalLine_GetExpLogicals(CLogicalLine* self) {
  if (self->_fExpLogicals == Py_None && !MayEmbed(self)) {
    Ref none = Ref::steal(PyTuple_New(0));
    if (!none) return nullptr;
    zelvo::SetRef(self->_fExpLogicals, none.get());
  }
  if (self->_fExpLogicals == Py_None) {
    Ref utils = Ref::steal(PyImport_ImportModule("pysource.utils"));
    if (!utils) return nullptr;
    Ref r = Ref::steal(PyObject_CallMethod(utils.get(), "_GetExpLogicals", "O", reinterpret_cast<PyObject*>(self)));
    if (!r) return nullptr;
    if (!PyTuple_CheckExact(r.get())) {
      zelvo::Expected("tuple", r.get());
      return nullptr;
    }
    zelvo::SetRef(self->_fExpLogicals, r.get());
  }
  return Py_NewRef(self->_fExpLogicals);
}

PyObject* CLogicalLine_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CLogicalLine*>(o);
  return PyUnicode_FromFormat("<CLogicalLine %U line %zd: %R>", self->fType, self->fFirstLine, self->fToks);
}

#ifdef ZELVO_TEST_BREAKS
// A test build of the module breaks one thing it publishes once it is set
// up, so that an importer's refusal of it can be seen (tests/native/brokenstandin).
int BreakPublished(PyObject* module);
#endif

int LogicallinePublishStep(PyObject*) {
#define LL_KIND(name, text) \
  if (!name && !(name = PyUnicode_InternFromString(text))) return -1;
#include "kinds.def"
#undef LL_KIND
  return 0;
}

int LogicallineBody(PyObject* module) {
#define LL_KIND(name, text) \
  if (PyModule_AddObjectRef(module, #name, name) < 0) return -1;
#include "kinds.def"
#undef LL_KIND
#ifdef ZELVO_TEST_BREAKS
  if (AddLogicallineFunctions(module) < 0) return -1;
  return BreakPublished(module);
#else
  return AddLogicallineFunctions(module);
#endif
}
}  // namespace pysource::logicalline
