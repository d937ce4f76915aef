// pysource.symbolinfo: scope names and expression texts (the syntax is told
// in symbolinfo.h). Every split is made outside brackets and string literals.
#include <array>
#include <vector>

#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_module.h"
#include "text.h"

namespace pysource::symbolinfo {

using zelvo::Ref;

namespace {

// Half-open [start, end) in characters of the str it was taken from, so a range can go straight to
// Slice(). It holds no reference to the text.
struct Range {
  Py_ssize_t start, end;
};

// The components of a scope name (none for the top level).
std::vector<Range> Components(const StrView& s) {
  std::vector<Range> parts;
  // Without this early return the empty name would come out as one empty component. Callers tell
  // the top level by an empty vector, and must test for it before they use parts.back().
  if (s.n == 0) return parts;
  Py_ssize_t start = 0;
  // The depth handed to the callback is the one before the character itself counts: an opening
  // bracket at the top level is seen at depth 0, its closing one at depth 1. The other walks here
  // rely on the same convention.
  WalkOutsideStrings(s, 0, [&](Py_ssize_t i, Py_UCS4 c, int depth) {
    if (c == '.' && depth == 0) {
      parts.push_back({start, i});
      start = i + 1;
    }
    return false;
  });
  // The text after the last dot is a component even when it is empty, so "a." gives two: "a" and
  // "".
  parts.push_back({start, s.n});
  return parts;
}

// Where the subscripts of the component [r.start, r.end) start; r.end when it has none.
Py_ssize_t SubscriptsStart(const StrView& s, Range r) {
  Py_ssize_t found = r.end;
  StrView part = s;
  // Only the end is cut, so the indices found still count from the start of the whole name. In
  // "C|0|[int]" the result is 4.
  part.n = r.end;
  WalkOutsideStrings(part, r.start, [&](Py_ssize_t i, Py_UCS4 c, int depth) {
    if (c == '[' && depth == 0) {
      found = i;
      return true;
    }
    return false;
  });
  return found;
}

// A new str of the characters a to b, or a null Ref with the exception set; callers test the Ref
// before they use it.
Ref Slice(PyObject* s, Py_ssize_t a, Py_ssize_t b) { return Ref::steal(PyUnicode_Substring(s, a, b)); }

Ref NameArg(PyObject* name) {
  if (name == Py_None) {
    PyErr_SetString(PyExc_TypeError, "scope name must be str, not None");
    return Ref();
  }
  return AsText(name, "scope name");
}

}  // namespace

PyObject* ParentScopeName(PyObject* name, int, tParentScopeNameOptionals* opt) {
  // opt->n counts the optional arguments that were given, so levels is read only when it was set;
  // otherwise the direct parent is meant.
  Py_ssize_t levels = opt && opt->n > 0 ? opt->levels : 1;
  if (levels < 1) return PyErr_Format(PyExc_ValueError, "levels must be at least 1, not %zd", levels), nullptr;
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  // Going up past the top level gives None, while reaching it exactly gives "". For "a.C|0|.f|0|"
  // (three components) levels 1 gives "a.C|0|", 3 gives "" and 4 gives None. The empty name has no
  // components, so each valid level gives None.
  if (static_cast<Py_ssize_t>(parts.size()) < levels) Py_RETURN_NONE;
  Py_ssize_t keep = static_cast<Py_ssize_t>(parts.size()) - levels;
  if (keep == 0) return PyUnicode_FromString("");
  // Cutting at the end of the last kept component leaves out the dot after it and keeps the
  // parent's own subscripts.
  return Slice(s.get(), 0, parts[static_cast<size_t>(keep - 1)].end).release();
}

PyObject* ParentAndLeafScopeNames(PyObject* name, int) {
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  // The top level has no parent, hence None; a name of one component has the top level as its
  // parent and gets "" there instead.
  if (parts.empty()) return Py_BuildValue("(Os)", Py_None, "");
  Range leaf = parts.back();
  Ref parent = parts.size() == 1 ? Ref::steal(PyUnicode_FromString("")) : Slice(s.get(), 0, parts[parts.size() - 2].end);
  Ref l = Slice(s.get(), leaf.start, leaf.end);
  if (!parent || !l) return nullptr;
  // PyTuple_Pack takes references of its own, so both Refs can still drop theirs on return.
  return PyTuple_Pack(2, parent.get(), l.get());
}

PyObject* RemoveAllScopeNameSubscripts(PyObject* name, int) {
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  // Keep what stands outside depth-0 bracket groups that open with "[".
  std::vector<Range> keep;
  // `start` is where the next kept stretch begins; `open` is the index of the group being skipped,
  // or -1 outside one. Brackets nested in a group have a greater depth and change neither.
  Py_ssize_t start = 0, open = -1;
  WalkOutsideStrings(v, 0, [&](Py_ssize_t i, Py_UCS4 c, int depth) {
    if (c == '[' && depth == 0) {
      keep.push_back({start, i});
      open = i;
    } else if (c == ']' && depth == 1 && open >= 0) {
      start = i + 1;
      open = -1;
    }
    return false;
  });
  // A group that is never closed leaves `open` set, and the text from its bracket on is dropped:
  // "C[int" gives "C".
  if (open < 0) keep.push_back({start, v.n});
  // Nothing was removed, so the text itself is returned without building a copy.
  if (keep.size() == 1 && keep[0].start == 0 && keep[0].end == v.n) return s.release();
  Ref out = Ref::steal(PyUnicode_FromString(""));
  // Joins the kept stretches. "A[int].B[str]x" leaves [0,1), [6,8) and [13,14), which make "A.Bx".
  for (Range r : keep) {
    Ref piece = Slice(s.get(), r.start, r.end);
    if (!piece || !out) return nullptr;
    PyObject* joined = PyUnicode_Concat(out.get(), piece.get());
    out = Ref::steal(joined);
  }
  return out.release();
}

PyObject* GetInstanceNameForClass(PyObject* name, int) {
  if (PyBytes_Check(name)) {
    Ref suffix = Ref::steal(PyUnicode_AsUTF8String(kClassInstanceSuffix));
    if (!suffix) return nullptr;
    // PyBytes_Concat consumes the reference in `out` and puts the new object there, or null on
    // failure. The extra reference keeps the caller's `name` alive, and returning `out` covers
    // both outcomes.
    PyObject* out = Py_NewRef(name);
    PyBytes_Concat(&out, suffix.get());
    return out;
  }
  if (!PyUnicode_Check(name))
    return PyErr_Format(PyExc_TypeError, "class name must be str or bytes, not %.200s", Py_TYPE(name)->tp_name),
           nullptr;
  return PyUnicode_Concat(name, kClassInstanceSuffix);
}

// Gives 1 or 0, and -2 with an exception set.
int LeafScopeNameHasIndex(PyObject* name, int) {
  Ref parts = Ref::steal(PySplitScopeNameFromSuffixes(name, 0));
  if (!parts) return -2;
  // The tuple macros below check neither type nor size, so the shape of the result has to be
  // established first.
  if (!PyTuple_Check(parts.get()) || PyTuple_GET_SIZE(parts.get()) != 3) {
    PyErr_SetString(PyExc_TypeError, "SplitScopeNameFromSuffixes() gave no (name, index, subscripts)");
    return -2;
  }
  // A borrowed reference, valid as long as `parts` holds the tuple.
  PyObject* index = PyTuple_GET_ITEM(parts.get(), 1);
  if (index == Py_None) return 0;
  Py_ssize_t n = PyObject_Length(index);
  return n < 0 ? -2 : n > 0;
}

// Gives the leading atom and then one piece for each trailer: "a.b[0](x)" becomes ["a", ".b",
// "[0]", "(x)"]. The first item is present even when it is empty, as for ".b" or an empty
// expression.
PyObject* SplitTrailers(PyObject* expr, int) {
  Ref s = AsText(expr, "expression");
  if (!s) return nullptr;
  StrView v(s.get());
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  // Trims whitespace at both ends and appends the piece, an empty one included. False means that
  // an exception is set.
  auto add = [&](Py_ssize_t a, Py_ssize_t b) {
    while (a < b && Py_UNICODE_ISSPACE(v[a])) ++a;
    while (b > a && Py_UNICODE_ISSPACE(v[b - 1])) --b;
    Ref piece = Slice(s.get(), a, b);
    return piece && PyList_Append(list.get(), piece.get()) == 0;
  };
  // The end of the bracketed group or string literal at i.
  auto group_end = [&](Py_ssize_t i) {
    // Stands when no closing bracket is found: the group then takes the rest of the text.
    Py_ssize_t end = v.n;
    WalkOutsideStrings(v, i, [&](Py_ssize_t k, Py_UCS4 c, int depth) {
      // The walk starts on the group's own opening bracket, so its closing one is met at depth 1;
      // deeper ones belong to nested groups. In "f(a[1])" from index 1, "]" is at depth 2 and ")"
      // at depth 1, which gives 7.
      if ((c == ')' || c == ']' || c == '}') && depth == 1) {
        end = k + 1;
        return true;
      }
      return false;
    });
    return end;
  };
  Py_ssize_t i = 0;
  while (i < v.n && Py_UNICODE_ISSPACE(v[i])) ++i;
  // The leading name: an atom up to the first trailer.
  Py_ssize_t lead_end = i;
  if (i < v.n && (v[i] == '(' || v[i] == '[' || v[i] == '{')) {
    lead_end = group_end(i);
  } else {
    while (lead_end < v.n) {
      Py_UCS4 c = v[lead_end];
      if (c == '\'' || c == '"') {
        // A literal is jumped over whole, so a dot or bracket inside it does not end the atom: the
        // first piece of "'a.b'.join(x)" is "'a.b'".
        lead_end = SkipStringAt(v, lead_end);
        continue;
      }
      if (c == '.' || c == '[' || c == '(' || Py_UNICODE_ISSPACE(c)) break;
      ++lead_end;
    }
  }
  if (!add(i, lead_end)) return nullptr;
  i = lead_end;
  while (i < v.n) {
    Py_UCS4 c = v[i];
    if (Py_UNICODE_ISSPACE(c)) {
      ++i;
      continue;
    }
    // Each branch sets an end beyond i, which is what makes the loop finish.
    Py_ssize_t end;
    if (c == '.') {
      end = i + 1;
      while (end < v.n && Py_UNICODE_ISSPACE(v[end])) ++end;
      while (end < v.n && (Py_UNICODE_ISALNUM(v[end]) || v[end] == '_' || v[end] >= 0x80)) ++end;
    } else if (c == '[' || c == '(') {
      end = group_end(i);
    } else {
      // For "a + b" the pieces are "a" and "+ b".
      end = v.n;  // not a trailer: the rest as one piece
    }
    if (!add(i, end)) return nullptr;
    i = end;
  }
  return list.release();
}

CFullyScopedName* FullyScopedNameWithScope(CScope* scope, PyObject* expr, int, tFullyScopedNameOptionals* opt) {
  int type_hint = opt && opt->n > 0 ? opt->type_hint : 0;
  // A null scope is passed to the constructor as None. The result is a new reference, or null with
  // the constructor's exception.
  PyObject* r = PyObject_CallFunction(reinterpret_cast<PyObject*>(gSymbolinfoClasses.CFullyScopedNameType), "OOi",
                                      scope ? reinterpret_cast<PyObject*>(scope) : Py_None, expr, type_hint);
  return reinterpret_cast<CFullyScopedName*>(r);
}

PyObject* FullyScopedNameWithScopeForm(PyObject* scope, PyObject* expr, int type_hint) {
  // The native function takes a typed pointer and does no check, so the object's type must be
  // settled before the cast below. Instances of subclasses pass.
  if (scope != Py_None && !PyObject_TypeCheck(scope, gSymbolinfoClasses.CScopeType)) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", "scope",
                 "CScope", Py_TYPE(scope)->tp_name);
    return nullptr;
  }
  // The 1 marks type_hint as given; without it the native function would ignore the value and use
  // 0.
  tFullyScopedNameOptionals opt = {1, type_hint};
  return reinterpret_cast<PyObject*>(
      FullyScopedNameWithScope(scope == Py_None ? nullptr : reinterpret_cast<CScope*>(scope), expr, 0, &opt));
}

namespace {

// The bytes a bracket group's scan stops at: quotes and brackets.
constexpr auto kGroupByte = [] {
  // Built at compile time and indexed by byte value. Bytes of multi-byte UTF-8 characters are 0x80
  // or above, so they can't match one of these ASCII entries.
  std::array<bool, 256> t{};
  for (unsigned char c : {'(', ')', '[', ']', '{', '}', '\'', '"'}) t[c] = true;
  return t;
}();

}  // namespace

// Gives the index just after the literal or group that opens at pos, at most end_pos, or -2 with
// an exception set. The inline NextNonNestedUtf8PtrIndex turns that -2 into its own -1.
Py_ssize_t _NonInlineNextNonNestedUtf8PtrIndex(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos, int) {
  if (pos < 0 || pos >= end_pos) {
    PyErr_Format(PyExc_ValueError, "position %zd is outside the text (0 to %zd)", pos, end_pos);
    return -2;
  }
  char c = utf8_ptr[pos];
  if (c == '\'' || c == '"') {
    Py_ssize_t e = gTokenEnd(utf8_ptr, end_pos, pos, 0, 0);
    if (e < 0) return -2;
    // Keeps the result above pos and within end_pos, so a caller stepping through the text moves
    // forward and doesn't leave it.
    return e > end_pos ? end_pos : e <= pos ? pos + 1 : e;
  }
  if (c != '(' && c != '[' && c != '{') {
    PyErr_Format(PyExc_ValueError, "byte %zd opens neither a string nor a bracket", pos);
    return -2;
  }
  // The bracket at pos raises this to 1, so the first return to 0 is the end of its group. Bracket
  // kinds are counted together, not matched with one another.
  int depth = 0;
  for (Py_ssize_t i = pos; i < end_pos;) {
    // Bytes that are no quote and no bracket are passed over at once.
    while (i < end_pos && !kGroupByte[static_cast<unsigned char>(utf8_ptr[i])]) ++i;
    if (i >= end_pos) break;
    char b = utf8_ptr[i];
    if (b == '\'' || b == '"') {
      Py_ssize_t e = gTokenEnd(utf8_ptr, end_pos, i, 0, 0);
      if (e < 0) return -2;
      // Brackets inside a literal must not count, so the scan resumes after its token, and at
      // least one byte on. In "(a, ')')" the literal at 4 ends at 7, and the bracket there gives
      // 8.
      i = e > i ? e : i + 1;
      continue;
    }
    if (b == '(' || b == '[' || b == '{') ++depth;
    else if ((b == ')' || b == ']' || b == '}') && --depth == 0) return i + 1;
    ++i;
  }
  return end_pos;  // not closed: the group runs to the end
}

// --- scopenameops, exprops -------------------------------------------------------------------

namespace {

// The leaf of a name without subscripts, or a null Ref with an exception set.
Ref PlainLeaf(PyObject* name) {
  Ref s = NameArg(name);
  if (!s) return Ref();
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  if (parts.empty()) return Ref::steal(PyUnicode_FromString(""));
  Range leaf = parts.back();
  return Slice(s.get(), leaf.start, SubscriptsStart(v, leaf));
}

// Six characters long. The length test in _CScopeNameOps_IsTypeAliasPseudoName and the cut in
// _CScopeNameOps_ExtractLeafTypeAliasName use that 6 as a plain number, so they must change with
// it.
constexpr const char kAliasTag[] = "|type|";

}  // namespace

// Subscripts are ignored in every component: "C|0|[int].f|0|" matches "C|0|.f|0|".
int _CScopeNameOps_NamesMatch(_CScopeNameOps*, PyObject* name1, PyObject* name2) {
  Ref a = Ref::steal(RemoveAllScopeNameSubscripts(name1, 0));
  if (!a) return -1;
  Ref b = Ref::steal(RemoveAllScopeNameSubscripts(name2, 0));
  if (!b) return -1;
  // PyUnicode_Compare returns -1 both for "less" and for failure, so only the error indicator
  // tells them apart.
  return PyUnicode_Compare(a.get(), b.get()) == 0 ? 1 : PyErr_Occurred() ? -1 : 0;
}

int _CScopeNameOps_IsTypeAliasPseudoName(_CScopeNameOps*, PyObject* name) {
  Ref leaf = PlainLeaf(name);
  if (!leaf) return -1;
  Ref tag = Ref::steal(PyUnicode_FromString(kAliasTag));
  if (!tag) return -1;
  Py_ssize_t r = PyUnicode_Tailmatch(leaf.get(), tag.get(), 0, PY_SSIZE_T_MAX, 1);
  // The leaf must be longer than the tag, so a bare "|type|" with no alias name before it is not
  // an alias.
  return r < 0 ? -1 : static_cast<int>(r) && PyUnicode_GET_LENGTH(leaf.get()) > 6;
}

int _CScopeNameOps_IsDefLinePseudoName(_CScopeNameOps*, PyObject* name) {
  Ref s = NameArg(name);
  if (!s) return -1;
  // Tested on the whole name, without splitting it, because the suffix brings its own leading dot.
  Py_ssize_t r = PyUnicode_Tailmatch(s.get(), _kDotLineScopeName, 0, PY_SSIZE_T_MAX, 1);
  return r < 0 ? -1 : static_cast<int>(r);
}

PyObject* _CScopeNameOps_ExtractLeafTypeAliasName(_CScopeNameOps* self, PyObject* name) {
  int is_alias = _CScopeNameOps_IsTypeAliasPseudoName(self, name);
  if (is_alias < 0) return nullptr;
  // The test above also guarantees a non-empty leaf whose tag stands right before its subscripts,
  // which parts.back() and the cut of six characters below depend on.
  if (!is_alias) Py_RETURN_NONE;
  // The alias's name as the code spells it, its subscripts kept: a
  // specialised alias ("Pair|type|[int,str]") names "Pair[int,str]".
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  Range leaf = parts.back();
  Py_ssize_t at = SubscriptsStart(v, leaf);
  // In "Pair|type|[int,str]" the subscripts start at 10, so the name is [0,4) and the subscripts
  // are [10,19).
  Ref bare = Slice(s.get(), leaf.start, at - 6);
  Ref subs = Slice(s.get(), at, leaf.end);
  if (!bare || !subs) return nullptr;
  return PyUnicode_Concat(bare.get(), subs.get());
}

PyObject* _CScopeNameOps_ExtractPlainNameFromDefLineName(_CScopeNameOps* self, PyObject* name) {
  int is_def_line = _CScopeNameOps_IsDefLinePseudoName(self, name);
  if (is_def_line < 0) return nullptr;
  if (!is_def_line) Py_RETURN_NONE;
  Ref s = NameArg(name);
  if (!s) return nullptr;
  // The suffix was just matched, so the length can't go below zero. "f|0|.<def-line>" gives
  // "f|0|", the dot gone as well.
  return PyUnicode_Substring(s.get(), 0, PyUnicode_GET_LENGTH(s.get()) - PyUnicode_GET_LENGTH(_kDotLineScopeName));
}

// Splits at commas outside nested brackets and literals: "[int, Dict[str,int]]" gives ["int",
// "Dict[str,int]"], and "[]" an empty list.
PyObject* _CExprOps_SplitSubscriptsIntoTerms(_CExprOps*, PyObject* subscripts) {
  Ref s = AsText(subscripts, "subscripts");
  if (!s) return nullptr;
  StrView v(s.get());
  Py_ssize_t a = 0, b = v.n;
  while (a < b && Py_UNICODE_ISSPACE(v[a])) ++a;
  while (b > a && Py_UNICODE_ISSPACE(v[b - 1])) --b;
  // The length test comes first because on empty text v[a] and v[b - 1] would lie outside it.
  if (b - a >= 2 && v[a] == '[' && v[b - 1] == ']') ++a, --b;
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  StrView inner = v;
  // Ends the walk before the outer closing bracket; starting at `a` skips the opening one, so the
  // commas between terms are at depth 0.
  inner.n = b;
  Py_ssize_t start = a;
  bool ok = true;
  auto add = [&](Py_ssize_t x, Py_ssize_t y) {
    while (x < y && Py_UNICODE_ISSPACE(v[x])) ++x;
    while (y > x && Py_UNICODE_ISSPACE(v[y - 1])) --y;
    // Empty terms are left out, so a trailing comma adds nothing: "[a,]" gives ["a"].
    if (x == y) return;
    Ref piece = Slice(s.get(), x, y);
    // Once a piece fails, `ok` stays false and nothing more is appended; the function then returns
    // null and the Ref frees the partial list.
    ok = ok && piece && PyList_Append(list.get(), piece.get()) == 0;
  };
  WalkOutsideStrings(inner, a, [&](Py_ssize_t i, Py_UCS4 c, int depth) {
    if (c == ',' && depth == 0) {
      add(start, i);
      start = i + 1;
    }
    return false;
  });
  add(start, b);
  return ok ? list.release() : nullptr;
}

// --- what the records use -----------------------------------------------------------------

PyObject* ScopeLeaf(PyObject* name, bool without_subscripts) {
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  if (parts.empty()) return PyUnicode_FromString("");
  Range leaf = parts.back();
  return Slice(s.get(), leaf.start, without_subscripts ? SubscriptsStart(v, leaf) : leaf.end).release();
}

PyObject* ScopeLeafSubscripts(PyObject* name) {
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  if (parts.empty()) Py_RETURN_NONE;
  Range leaf = parts.back();
  Py_ssize_t at = SubscriptsStart(v, leaf);
  // None means that there are no brackets at all; empty ones still come back as "[]".
  if (at == leaf.end) Py_RETURN_NONE;
  return Slice(s.get(), at, leaf.end).release();
}

PyObject* JoinScopeNames(PyObject* parent, PyObject* leaf) {
  // Joining to the top level must not put a dot in front. Both arguments have to be str already,
  // as the length macro doesn't check.
  if (PyUnicode_GET_LENGTH(parent) == 0) return Py_NewRef(leaf);
  return PyUnicode_FromFormat("%U.%U", parent, leaf);
}

namespace {

// SplitScopeNameFromSuffixes of an ASCII str without brackets or quotes,
// whose components are the text between its dots and whose leaf is its own
// base: (joined name, index suffix, None) as the general split gives it; null
// without an exception when the name needs the general split (no leaf, a
// leaf that starts the name after a dot, an index suffix that is the whole
// leaf).
PyObject* SplitPlainScopeName(PyObject* name) {
  // ASCII text is stored one byte to a character, so the byte offsets found below serve as
  // character indices for PyUnicode_Substring. The separator must be a single ASCII character to
  // be compared as a char.
  if (!PyUnicode_CheckExact(name) || !PyUnicode_IS_ASCII(name) || !PyUnicode_CheckExact(kScopeIndexSep) ||
      PyUnicode_GET_LENGTH(kScopeIndexSep) != 1 || !PyUnicode_IS_ASCII(kScopeIndexSep))
    return nullptr;
  const char sep = static_cast<char>(PyUnicode_READ_CHAR(kScopeIndexSep, 0));
  const char* p = reinterpret_cast<const char*>(PyUnicode_DATA(name));
  const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  Py_ssize_t last_dot = -1;
  for (Py_ssize_t i = 0; i < n; ++i) {
    switch (p[i]) {
      // With a bracket or quote present, a dot may belong to a term, and looking for the last dot
      // would no longer find the leaf.
      case '(': case ')': case '[': case ']': case '{': case '}': case '\'': case '"':
        return nullptr;
      case '.':
        last_dot = i;
        break;
      default:
        break;
    }
  }
  const Py_ssize_t leaf = last_dot + 1;
  if (leaf >= n || last_dot == 0 || sep == '.') return nullptr;
  // The index suffix runs from the last separator before the leaf's closing one.
  Py_ssize_t index = n;
  // For "a.C|0|" the leaf starts at 2 and the search back from 4 stops at 3, giving "a.C" and
  // "|0|". A lone closing separator, as in "C|", finds no partner, and the name stays whole with
  // an empty index.
  if (p[n - 1] == sep) {
    Py_ssize_t i = n - 2;
    while (i >= leaf && p[i] != sep) --i;
    if (i == leaf) return nullptr;
    if (i > leaf) index = i;
  }
  Ref joined = index == n ? Ref::borrow(name) : Ref::steal(PyUnicode_Substring(name, 0, index));
  Ref suffix = Ref::steal(PyUnicode_Substring(name, index, n));
  if (!joined || !suffix) return nullptr;
  return PyTuple_Pack(3, joined.get(), suffix.get(), Py_None);
}

}  // namespace

PyObject* SplitScopeNameFromSuffixes(PyObject* name) {
  if (PyObject* plain = SplitPlainScopeName(name)) return plain;
  // Null from the short path can mean "not handled" or a real failure; only the error indicator
  // separates them.
  if (PyErr_Occurred()) return nullptr;
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  std::vector<Range> parts = Components(v);
  if (parts.empty()) return Py_BuildValue("(ssO)", "", "", Py_None);
  // An instance suffix ends the suffixes ("C|0|[int]()" and "C|0|()" keep
  // "|0|" as their index); the bare leaf is what stands outside its bracket
  // groups, and the subscripts begin where the first group was taken out.
  Range leaf_range = parts.back();
  Ref leaf = Slice(s.get(), leaf_range.start, leaf_range.end);
  if (!leaf) return nullptr;
  const Py_ssize_t m = PyUnicode_GET_LENGTH(kClassInstanceSuffix), n_leaf = PyUnicode_GET_LENGTH(leaf.get());
  // A leaf that is nothing but the suffix is not cut, since no name would remain.
  Py_ssize_t instance = n_leaf > m ? PyUnicode_Tailmatch(leaf.get(), kClassInstanceSuffix, 0, PY_SSIZE_T_MAX, 1) : 0;
  if (instance < 0) return nullptr;
  Ref unsuffixed = instance ? Slice(leaf.get(), 0, n_leaf - m) : leaf;
  Ref bare = unsuffixed ? Ref::steal(RemoveAllScopeNameSubscripts(unsuffixed.get(), 0)) : Ref();
  if (!bare) return nullptr;
  // Walks to the first place where the bare leaf and the unsuffixed one differ. "C|0|[int]()" has
  // the bare leaf "C|0|", so `at` is 4, and the subscripts, cut from the full leaf, are "[int]()".
  Py_ssize_t at = 0;
  const Py_ssize_t n_kept = PyUnicode_GET_LENGTH(bare.get());
  while (at < n_kept && PyUnicode_READ_CHAR(bare.get(), at) == PyUnicode_READ_CHAR(unsuffixed.get(), at)) ++at;
  Ref subs = at < n_leaf ? Slice(leaf.get(), at, n_leaf) : Ref::borrow(Py_None);
  if (!subs) return nullptr;
  const Py_ssize_t n_bare = PyUnicode_GET_LENGTH(bare.get());
  Ref base = bare, index;
  Py_ssize_t tail = PyUnicode_Tailmatch(bare.get(), kScopeIndexSep, 0, PY_SSIZE_T_MAX, 1);
  if (tail < 0) return nullptr;
  if (tail) {
    // Searches backwards with the closing separator left out, so the opening one is found: 1 in
    // "C|0|". The result is -1 when there is none and -2 on error.
    Py_ssize_t i = PyUnicode_Find(bare.get(), kScopeIndexSep, 0, n_bare - 1, -1);
    if (i == -2) return nullptr;
    // At 0 the index would be the whole leaf, and at -1 it has no opening separator; in both cases
    // the text stays in the base and the index is "".
    if (i > 0) {
      base = Slice(bare.get(), 0, i);
      index = Slice(bare.get(), i, n_bare);
      if (!base || !index) return nullptr;
    }
  }
  if (!index && !(index = Ref::steal(PyUnicode_FromString("")))) return nullptr;
  Ref joined = base;
  if (parts.size() > 1) {
    Ref parent = Slice(s.get(), 0, parts[parts.size() - 2].end);
    if (!parent) return nullptr;
    // A leaf of subscripts alone has an empty base; the parent is then used as it is, without a
    // trailing dot: "a.[int]" gives ("a", "", "[int]").
    joined = PyUnicode_GET_LENGTH(base.get()) == 0 ? parent : Ref::steal(JoinScopeNames(parent.get(), base.get()));
    if (!joined) return nullptr;
  }
  return PyTuple_Pack(3, joined.get(), index.get(), subs.get());
}

PyObject* AliasLeafFor(PyObject* name) {
  Ref s = NameArg(name);
  if (!s) return nullptr;
  StrView v(s.get());
  // The name is treated as a single component, dots included, and the tag goes before its first
  // top-level "[", or at the end when there is none.
  Range whole{0, v.n};
  Py_ssize_t at = SubscriptsStart(v, whole);
  Ref bare = Slice(s.get(), 0, at);
  Ref subs = Slice(s.get(), at, v.n);
  if (!bare || !subs) return nullptr;
  return PyUnicode_FromFormat("%U%s%U", bare.get(), kAliasTag, subs.get());
}

}  // namespace pysource::symbolinfo
