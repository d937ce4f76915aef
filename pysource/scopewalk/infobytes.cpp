// CInfoBytesIter: walks a compound info-bytes buffer entry by entry.
//
// Entries are separated by ";" at bracket depth 0 outside string literals
// (the tokenizer finds a literal's end). An entry opens with any number of
// special prefixes (":" and one of five kind bytes: a location, a scope, a
// condition, the builtins or the typing module), which decide the entry's
// location and scope name; then come its info bytes, whose kind the prefix
// filter tests. Each accepted entry becomes (location, scope name, info bytes).
#include "scopewalk_impl.h"

#include "infowalk.h"

#include <array>


namespace pysource::scopewalk {
namespace {

const char* BufPtr(CInfoBytesIter* self) { return PyBytes_AS_STRING(self->_fCompoundInfoBytes); }
Py_ssize_t BufLen(CInfoBytesIter* self) { return PyBytes_GET_SIZE(self->_fCompoundInfoBytes); }
bool HasBuffer(CInfoBytesIter* self) { return PyBytes_Check(self->_fCompoundInfoBytes); }

bool IsStringPrefixLetter(char c) {
  switch (c) {
    case 'u': case 'U': case 'b': case 'B': case 'f': case 'F': case 'r': case 'R':
      return true;
    default:
      return false;
  }
}

bool IsIdentifierByte(char c) {
  auto u = static_cast<unsigned char>(c);
  return u >= 0x80 || u == '_' || (u >= '0' && u <= '9') || ((u | 0x20) >= 'a' && (u | 0x20) <= 'z');
}

// The kind byte of info bytes: the byte after a leading ":" when it is not 0,
// else the plain-equivalence kind. Kinds are read unsigned throughout.
unsigned char KindOfInfoBytes(const char* p, Py_ssize_t n) {
  if (n >= 2 && p[0] == ':' && p[1] != 0) return static_cast<unsigned char>(p[1]);
  return static_cast<unsigned char>(*si::gSymbolinfo.kPlainEquivKind);
}

bool IsMarker(PyObject* triple) {
  return !PyTuple_CheckExact(triple) || PyTuple_GET_SIZE(triple) != 3;
}

// The locations made so far by the URL bytes they were made from. A location
// cannot change and its URL's bytes decide it, and an entry of a stub merged
// into its source, or of the builtins, names its location by URL: the same
// few URLs are read thousands of times a request. The table is emptied when
// it is full.
PyObject* gLocByUrl = nullptr;
constexpr Py_ssize_t kMaxLocsByUrl = 4096;

// The location made from the URL text `url` (bytes): symbolinfo.DecodeUrl,
// then the text as str, then zelvobase.location.CreateFromUrl.
PyObject* LocationFromUrl(PyObject* url) {
  static zelvo::CachedName kModule{"pysource.scopewalk"}, kSymbolinfo{"symbolinfo"}, kLocation{"location"};
  static zelvo::CachedName kDecodeUrl{"DecodeUrl"}, kCreateFromUrl{"CreateFromUrl"};
  const bool keyed = PyBytes_CheckExact(url);
  if (keyed && gLocByUrl) {
    if (PyObject* kept = PyDict_GetItemWithError(gLocByUrl, url)) return Py_NewRef(kept);  // borrowed
    if (PyErr_Occurred()) return nullptr;
  }
  Ref si_mod = Ref::steal(zelvo::ModuleGlobal(kModule, kSymbolinfo));
  Ref decode = Ref::steal(si_mod ? PyObject_GetAttr(si_mod.get(), kDecodeUrl.Get()) : nullptr);
  Ref decoded = Ref::steal(decode ? PyObject_CallOneArg(decode.get(), url) : nullptr);
  Ref text = Ref::steal(decoded ? su::gStrutils.AsStr(decoded.get(), 0, nullptr) : nullptr);
  if (!text) return nullptr;
  Ref loc_mod = Ref::steal(zelvo::ModuleGlobal(kModule, kLocation));
  Ref create = Ref::steal(loc_mod ? PyObject_GetAttr(loc_mod.get(), kCreateFromUrl.Get()) : nullptr);
  Ref loc = Ref::steal(create ? PyObject_CallOneArg(create.get(), text.get()) : nullptr);
  if (loc && keyed) {
    // (a location not kept is made again the next time)
    if (!gLocByUrl) gLocByUrl = PyDict_New();
    if (gLocByUrl && PyDict_GET_SIZE(gLocByUrl) >= kMaxLocsByUrl) PyDict_Clear(gLocByUrl);
    if (!gLocByUrl || PyDict_SetItem(gLocByUrl, url, loc.get()) < 0) PyErr_Clear();
  }
  return loc.release();
}

// The bytes the entry scan stops at: brackets, quotes and the separator.
constexpr auto kEntryByte = [] {
  std::array<bool, 256> t{};
  for (unsigned char c : {'(', ')', '[', ']', '{', '}', '\'', '"', ';'}) t[c] = true;
  return t;
}();

// Where a prefix's content ends: the first space from `from` on, or -1.
Py_ssize_t FindSpace(const char* p, Py_ssize_t n, Py_ssize_t from) {
  for (Py_ssize_t i = from; i < n; ++i)
    if (p[i] == ' ') return i;
  return -1;
}

}  // namespace

// --- set-up and hand-back -------------------------------------------------------------------

PyObject* CInfoBytesIter__Init(CInfoBytesIter* self, PyObject* compound_ibytes, PyObject* default_loc,
                               PyObject* default_scope, ie::CInferenceEngine* engine, ic::CInferContext* ctx,
                               si::CKindFilter* prefix_filter) {
  // A native caller passes the objects unchecked: each is checked before it
  // is stored, in the order of the parameters.
  if (!compound_ibytes || compound_ibytes == Py_None) {
    SetField(&self->_fCompoundInfoBytes, Py_None);
  } else if (PyBytes_CheckExact(compound_ibytes)) {
    SetField(&self->_fCompoundInfoBytes, compound_ibytes);
  } else if (PyBytes_Check(compound_ibytes)) {
    // The scan reads exact bytes (the tokenizer takes no subclass): a copy.
    Ref copy = Ref::steal(PyBytes_FromStringAndSize(PyBytes_AS_STRING(compound_ibytes),
                                                    PyBytes_GET_SIZE(compound_ibytes)));
    if (!copy) return nullptr;
    SetField(&self->_fCompoundInfoBytes, copy.get());
  } else {
    zelvo::Expected("bytes", compound_ibytes);
    return nullptr;
  }
  SetField(&self->_fDefaultLoc, default_loc);
  if (!CheckOptionalExact(default_scope, &PyUnicode_Type, "str")) return nullptr;
  SetField(&self->_fDefaultScope, default_scope);
  if (!IsEngine(zelvo::Obj(engine))) return nullptr;
  SetField(&self->_fEngine, engine);
  if (!IsContext(zelvo::Obj(ctx))) return nullptr;
  SetField(&self->_fCtx, ctx);
  if (!IsKindFilter(zelvo::Obj(prefix_filter))) return nullptr;
  SetField(&self->_fPrefixFilter, prefix_filter);
  self->_fNextPosition = 0;
  SetField(&self->_fCurrentTriple, _kNotStartedIterValue);
  Py_RETURN_NONE;
}

int CInfoBytesIter_New(CInfoBytesIter* self, PyObject* compound_ibytes, PyObject* default_loc, PyObject* default_scope,
                       ie::CInferenceEngine* engine, ic::CInferContext* ctx, si::CKindFilter* prefix_filter) {
  Ref r = Ref::steal(CInfoBytesIter__Init(self, compound_ibytes, default_loc, default_scope, engine, ctx,
                                          prefix_filter));
  return r ? 0 : -1;
}

PyObject* CInfoBytesIter_Done(CInfoBytesIter* self) {
  // An iterator handed back already stays where it is: pooling it twice
  // would give it to two callers.
  if (self->_fPooled) Py_RETURN_NONE;
  Ref r = Ref::steal(CInfoBytesIter__Init(self, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr));
  if (!r || PoolIterator(_gUnusedInfoBytesIterList, zelvo::Obj(self), &self->_fPooled) < 0) return nullptr;
  Py_RETURN_NONE;
}

// --- stepping -------------------------------------------------------------------------------

Py_ssize_t CInfoBytesIter__FindStringLiteralEnd(CInfoBytesIter* self, Py_ssize_t first_quote_pos) {
  if (!HasBuffer(self)) {
    PyErr_SetString(PyExc_ValueError, "no info bytes to read");
    return -1;
  }
  const char* p = BufPtr(self);
  Py_ssize_t n = BufLen(self);
  Py_ssize_t q = first_quote_pos;
  if (q < 0 || q >= n || (p[q] != '\'' && p[q] != '"')) {
    PyErr_Format(PyExc_ValueError, "offset %zd is not a quote of the info bytes", q);
    return -1;
  }
  // The literal starts at its string prefix when there is one: a run of
  // prefix letters right before the quote that does not continue an
  // identifier (a kind byte after its ":" is no identifier) and that the
  // tokenizer reads as the start of a string; otherwise at the quote.
  Py_ssize_t s = q;
  while (s > 0 && IsStringPrefixLetter(p[s - 1])) --s;
  if (s < q && s > 0 && IsIdentifierByte(p[s - 1]) && !(s >= 2 && p[s - 2] == ':')) s = q;
  if (s == q) {
    // A literal without a prefix that is not triple-quoted and holds no
    // escape and no line end before its closing quote ends just past that
    // quote, as the tokenizer reads it; anything else goes to the tokenizer.
    const char quote = p[q];
    if (!(q + 2 < n && p[q + 1] == quote && p[q + 2] == quote)) {
      for (Py_ssize_t i = q + 1; i < n; ++i) {
        const char c = p[i];
        if (c == quote) return i + 1;
        if (c == '\\' || c == '\n' || c == '\r' || c == 0) break;
      }
    }
  }
  Ref buf = Ref::borrow(self->_fCompoundInfoBytes);  // the tokenizer may run Python code (its memo)
  Py_ssize_t end = qb::gQuickbits.GetTokenEnd(buf.get(), s, 0, 0);
  if (end < 0) return -1;
  if (end <= q && s < q) {
    // The letters were a name, not a prefix ("sub'x'", "rr'x'"): the literal
    // starts at the quote.
    end = qb::gQuickbits.GetTokenEnd(buf.get(), q, 0, 0);
    if (end < 0) return -1;
  }
  // The scan always moves past the quote and never past the buffer.
  if (end <= q) end = q + 1;
  return end > n ? n : end;
}

PyObject* CInfoBytesIter__GetLocFromBytes(CInfoBytesIter* self, Py_ssize_t start_pos, Py_ssize_t end_pos) {
  if (!HasBuffer(self)) {
    PyErr_SetString(PyExc_ValueError, "no info bytes to read");
    return nullptr;
  }
  if (start_pos < 0 || end_pos < start_pos || end_pos > BufLen(self)) {
    PyErr_Format(PyExc_ValueError, "offsets %zd to %zd are outside the info bytes", start_pos, end_pos);
    return nullptr;
  }
  Ref url = Ref::steal(PyBytes_FromStringAndSize(BufPtr(self) + start_pos, end_pos - start_pos));
  return url ? LocationFromUrl(url.get()) : nullptr;
}

namespace {

// Reads the special prefixes of the entry at _fNextPosition (leaving the
// position on the first byte after them) and decides the entry: 1 with its
// location and scope name in `loc_out` and `scope_out`, 0 when it is dropped,
// -1 with the error.
int ReadEntryStart(CInfoBytesIter* self, Ref& loc_out, Ref& scope_out) {
  if (!HasBuffer(self) || self->_fNextPosition < 0 || self->_fNextPosition > BufLen(self)) return 0;
  Ref buf = Ref::borrow(self->_fCompoundInfoBytes);
  const char* p = PyBytes_AS_STRING(buf.get());
  const Py_ssize_t n = PyBytes_GET_SIZE(buf.get());
  Py_ssize_t pos = self->_fNextPosition;
  if (zelvo::AssertionsEnabled() && !(pos == 0 || p[pos - 1] == ';')) {
    PyErr_SetNone(PyExc_AssertionError);
    return -1;
  }
  const char url_kind = *si::gSymbolinfo.kSpecificUrlKind, scope_kind = *si::gSymbolinfo.kSpecificScopeKind;
  const char cond_kind = *si::gSymbolinfo.kConditionalKind, builtin_kind = *si::gSymbolinfo.kBuiltinModuleKind;
  const char typing_kind = *si::gSymbolinfo.kTypingModuleKind;
  const Py_ssize_t prefix_len = *si::gSymbolinfo.kPrefixLen > 0 ? *si::gSymbolinfo.kPrefixLen : 2;
  Py_ssize_t loc_start = -1, loc_end = -1, scope_start = -1, scope_end = -1, cond_start = -1, cond_end = -1;
  Py_ssize_t last_builtin = -1, last_typing = -1;
  char x = 0, y = 0;
  for (;;) {
    x = pos < n ? p[pos] : 0;
    y = pos + 1 < n ? p[pos + 1] : 0;
    if (x != ':' || !(y == url_kind || y == scope_kind || y == cond_kind || y == builtin_kind || y == typing_kind))
      break;
    Py_ssize_t next;
    if (y == url_kind || y == scope_kind) {
      // The content runs to the first space; none (the buffer ends first, or
      // nothing follows the kind byte) drops the entry.
      Py_ssize_t start = pos + 2, end = FindSpace(p, n, start);
      if (end < 0) return 0;
      (y == url_kind ? loc_start : scope_start) = start;
      (y == url_kind ? loc_end : scope_end) = end;
      next = end + 1;
    } else if (y == cond_kind) {
      // The condition runs to the first space outside string literals and
      // brackets (as symbolinfo.NonNestedFindBytes finds it).
      Py_ssize_t start = pos + 2, end = si::FindNonNested(p, start, n, " ", 1);
      if (end == -2) return -1;
      if (end < 0) return 0;
      cond_start = start;
      cond_end = end;
      next = end + 1;
    } else {
      (y == builtin_kind ? last_builtin : last_typing) = pos;
      next = pos + prefix_len;
    }
    // An entry that ends with its prefixes is dropped.
    if (next >= n) {
      self->_fNextPosition = n;
      return 0;
    }
    self->_fNextPosition = pos = next;
  }
  // The filter sees the kind of the info bytes, never the prefixes'.
  unsigned char kind = x == ':' && y != 0 ? static_cast<unsigned char>(y)
                                          : static_cast<unsigned char>(*si::gSymbolinfo.kPlainEquivKind);
  if (self->_fPrefixFilter != Py_None &&
      !si::CKindFilter_KindMatches(reinterpret_cast<si::CKindFilter*>(self->_fPrefixFilter), static_cast<char>(kind)))
    return 0;

  Ref loc = Ref::borrow(self->_fDefaultLoc);
  Ref scope = Ref::borrow(self->_fDefaultScope);
  Py_ssize_t decided = -1;
  if (last_builtin >= 0 || last_typing >= 0) {
    lc::CLocationCache* cache = LocCacheOf(self->_fEngine);
    if (!cache) return -1;
    if (last_builtin > last_typing) {
      loc = Ref::steal(lc::CLocationCache_GetBuiltinLoc(cache));
      decided = last_builtin;
    } else {
      loc = Ref::steal(cache->vtab->GetTypingLoc(cache, 0));
      decided = last_typing;
    }
    if (!loc) return -1;
    scope = Ref::steal(PyUnicode_FromStringAndSize("", 0));
    if (!scope) return -1;
  }
  if (loc_start >= 0 && loc_start < loc_end && loc_start > decided) {
    Ref url = Ref::steal(PyBytes_FromStringAndSize(p + loc_start, loc_end - loc_start));
    loc = Ref::steal(url ? LocationFromUrl(url.get()) : nullptr);
    if (!loc) return -1;
  }
  if (scope_start >= 0 && scope_start <= scope_end && scope_start > decided) {
    scope = Ref::steal(PyUnicode_DecodeUTF8(p + scope_start, scope_end - scope_start, "strict"));
    if (!scope) return -1;
  }
  if (cond_start >= 0 && cond_start < cond_end) {
    PyObject* engine = self->_fEngine;
    auto* ev = engine != Py_None
                   ? reinterpret_cast<ie::CInferenceEngine*>(engine)->_fSimpleConditionEvaluator
                   : nullptr;
    if (!ev || ev == Py_None) {
      zelvo::NoAttribute(ev ? ev : Py_None, "EvaluateSimpleCondition");
      return -1;
    }
    Ref cond = Ref::steal(PyBytes_FromStringAndSize(p + cond_start, cond_end - cond_start));
    if (!cond) return -1;
    Ref evaluator = Ref::borrow(ev);
    auto* e = reinterpret_cast<ie::CSimpleConditionEvaluator*>(ev);
    int ok = e->vtab->EvaluateSimpleCondition(e, loc.get(), scope.get(), cond.get(),
                                              reinterpret_cast<ic::CInferContext*>(self->_fCtx), 0);
    if (ok == -1 && PyErr_Occurred()) return -1;
    if (ok == 0) return 0;
  }
  loc_out = std::move(loc);
  scope_out = std::move(scope);
  return 1;
}

// A new tuple of the references given (stolen); null with the error.
PyObject* TupleOf(std::initializer_list<PyObject*> items) {
  PyObject* t = PyTuple_New(static_cast<Py_ssize_t>(items.size()));
  Py_ssize_t i = 0;
  for (PyObject* o : items) {
    if (t) PyTuple_SET_ITEM(t, i++, o);
    else Py_DECREF(o);
  }
  return t;
}

}  // namespace

PyObject* CInfoBytesIter__ProcessSingleInfoBytesStart(CInfoBytesIter* self) {
  Ref loc, scope;
  int found = ReadEntryStart(self, loc, scope);
  if (found <= 0) return found < 0 ? nullptr : Py_NewRef(Py_None);
  return TupleOf({loc.release(), scope.release()});
}



int CInfoBytesIter_AdvanceToNext(CInfoBytesIter* self) {
  if (!HasBuffer(self)) {
    SetField(&self->_fCurrentTriple, kExhaustedIterValue);
    return 0;
  }
  // The buffer stays alive for the step whatever the outside calls do; a
  // re-initialisation during one of them ends the step.
  Ref buf = Ref::borrow(self->_fCompoundInfoBytes);
  const char* p = PyBytes_AS_STRING(buf.get());
  const Py_ssize_t n = PyBytes_GET_SIZE(buf.get());
  Py_ssize_t depth = 0;
  int found = 0;
  Ref loc, scope;
  Py_ssize_t start = 0, end = -1;
  while (!found && self->_fNextPosition < n && self->_fCompoundInfoBytes == buf.get()) {
    if (self->_fNextPosition < 0) self->_fNextPosition = 0;
    found = ReadEntryStart(self, loc, scope);
    if (found < 0) return -1;
    if (self->_fCompoundInfoBytes != buf.get()) break;
    start = self->_fNextPosition;
    end = -1;
    // The position is kept here and stored back before every outside call
    // and when the entry ends; bytes that are no bracket, quote or ";" are
    // passed over at once.
    Py_ssize_t pos = start < 0 ? 0 : start;
    while (pos < n && end == -1) {
      while (pos < n && !kEntryByte[static_cast<unsigned char>(p[pos])]) ++pos;
      if (pos >= n) break;
      Py_ssize_t at = pos++;
      switch (p[at]) {
        case '(': case '[': case '{':
          ++depth;
          break;
        case ')': case ']': case '}':
          --depth;
          break;
        case '\'': case '"': {
          self->_fNextPosition = pos;
          Py_ssize_t past = CInfoBytesIter__FindStringLiteralEnd(self, at);
          if (past < 0) return -1;
          if (self->_fCompoundInfoBytes != buf.get()) return 0;
          pos = past;
          break;
        }
        default:  // ';'
          if (depth == 0) end = at;
          break;
      }
    }
    self->_fNextPosition = pos;
  }
  if (!found || self->_fCompoundInfoBytes != buf.get()) {
    SetField(&self->_fCurrentTriple, kExhaustedIterValue);
    return 0;
  }
  if (end == -1) end = n;
  if (start > end) start = end;
  PyObject* ibytes = PyBytes_FromStringAndSize(p + start, end - start);
  if (!ibytes) return -1;
  PyObject* last = self->_fCurrentTriple;
  if (last && Py_REFCNT(last) == 1 && PyTuple_CheckExact(last) && PyTuple_GET_SIZE(last) == 3) {
    // Nobody but the iterator holds the last entry's triple (a native caller
    // stepping with AdvanceToNext): it takes the new entry in place, as
    // zip's result tuple does, tracked again if the collector let it go.
    PyObject* items[3] = {loc.release(), scope.release(), ibytes};
    PyObject* old_items[3];
    for (Py_ssize_t i = 0; i < 3; ++i) {
      old_items[i] = PyTuple_GET_ITEM(last, i);
      PyTuple_SET_ITEM(last, i, items[i]);
    }
    if (!PyObject_GC_IsTracked(last)) PyObject_GC_Track(last);
    for (PyObject* o : old_items) Py_XDECREF(o);
    return 1;
  }
  PyObject* triple = TupleOf({loc.release(), scope.release(), ibytes});
  if (!triple) return -1;
  PyObject* old = self->_fCurrentTriple;
  self->_fCurrentTriple = triple;
  Py_XDECREF(old);
  return 1;
}

PyObject* CInfoBytesIter_GetNext(CInfoBytesIter* self) {
  if (CInfoBytesIter_AdvanceToNext(self) < 0) return nullptr;
  return Py_NewRef(self->_fCurrentTriple);
}

// --- the current entry ----------------------------------------------------------------------

PyObject* CInfoBytesIter_GetCurrentLocation(CInfoBytesIter* self) {
  if (IsMarker(self->_fCurrentTriple)) Py_RETURN_NONE;
  return Py_NewRef(PyTuple_GET_ITEM(self->_fCurrentTriple, 0));
}

PyObject* CInfoBytesIter_GetCurrentScope(CInfoBytesIter* self) {
  if (IsMarker(self->_fCurrentTriple)) Py_RETURN_NONE;
  Ref triple = Ref::borrow(self->_fCurrentTriple);
  return zelvo::Obj(si::gSymbolinfo.Scope(PyTuple_GET_ITEM(triple.get(), 0), PyTuple_GET_ITEM(triple.get(), 1), 0));
}

PyObject* CInfoBytesIter_GetCurrentInfoBytes(CInfoBytesIter* self) {
  if (IsMarker(self->_fCurrentTriple)) Py_RETURN_NONE;
  return Py_NewRef(PyTuple_GET_ITEM(self->_fCurrentTriple, 2));
}

unsigned char CInfoBytesIter_GetCurrentKind(CInfoBytesIter* self) {
  if (IsMarker(self->_fCurrentTriple)) return 0;
  PyObject* ibytes = PyTuple_GET_ITEM(self->_fCurrentTriple, 2);
  if (!PyBytes_Check(ibytes)) return 0;
  return KindOfInfoBytes(PyBytes_AS_STRING(ibytes), PyBytes_GET_SIZE(ibytes));
}

PyObject* CInfoBytesIter_IterNext(PyObject* self) {
  return EndAtMarker(CInfoBytesIter_GetNext(reinterpret_cast<CInfoBytesIter*>(self)));
}

}  // namespace pysource::scopewalk
