// The literal tokens of a line judged as the version's own tokenizer judges
// them: the shared tokenizer cuts the widest form (3.12's f-strings, 2.7's
// numbers and prefixes, strings without their closing quote), and the grammar
// takes any NUMBER or STRING. A number, string or `<>` that the version's
// interpreter refuses is the grammar engine's ParseError at that token.
#include "leafhelpers.h"
#include "parserdriver.h"

namespace pysource::nodelore {

namespace driver {

namespace {

struct Text {
  int kind;
  const void* data;
  Py_ssize_t n;
  explicit Text(PyObject* s) : kind(PyUnicode_KIND(s)), data(PyUnicode_DATA(s)), n(PyUnicode_GET_LENGTH(s)) {}
  Py_UCS4 at(Py_ssize_t i) const { return i >= 0 && i < n ? PyUnicode_READ(kind, data, i) : 0; }
};

bool IsDigit(Py_UCS4 c, int base) {
  if (base == 16) return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  return c >= '0' && c < static_cast<Py_UCS4>('0' + base);
}

Py_UCS4 Lower(Py_UCS4 c) { return c >= 'A' && c <= 'Z' ? c + 32 : c; }

// White space between the tokens of a field (rows may end there from 3.12).
bool IsBlank(Py_UCS4 c) { return c == ' ' || c == '\t' || c == '\f' || c == '\n' || c == '\r'; }

// Digits of `base` from i, with single underscores between them where the
// version has them; the index after them, i itself when there are none, -1
// for an underscore out of place.
Py_ssize_t Digits(const Text& t, Py_ssize_t i, int base, bool underscores) {
  Py_ssize_t start = i;
  while (IsDigit(t.at(i), base)) {
    ++i;
    if (underscores && t.at(i) == '_') {
      if (!IsDigit(t.at(i + 1), base)) return -1;
      ++i;
    }
  }
  return i == start && t.at(i) == '_' ? -1 : i;
}

// Whether a number token is a literal of the version: 3.x has underscores
// and "0o", and refuses 2.7's octal "0777" and long "10L".
bool ValidNumber(const Text& t, bool py3) {
  Py_ssize_t i = 0;
  if (t.at(0) == '0') {
    Py_UCS4 x = Lower(t.at(1));
    int base = x == 'x' ? 16 : x == 'o' ? 8 : x == 'b' ? 2 : 0;
    if (base) {
      i = 2;
      if (py3 && t.at(i) == '_') ++i;
      Py_ssize_t end = Digits(t, i, base, py3);
      if (end <= i) return false;
      if (!py3 && Lower(t.at(end)) == 'l') ++end;
      return end == t.n;
    }
  }
  Py_ssize_t int_end = Digits(t, 0, 10, py3);
  if (int_end < 0) return false;
  bool digits = int_end > 0, is_float = false;
  i = int_end;
  if (t.at(i) == '.') {
    is_float = true;
    Py_ssize_t end = Digits(t, i + 1, 10, py3);
    if (end < 0) return false;
    digits = digits || end > i + 1;
    i = end;
  }
  if (!digits) return false;
  if (Lower(t.at(i)) == 'e') {
    is_float = true;
    ++i;
    if (t.at(i) == '+' || t.at(i) == '-') ++i;
    Py_ssize_t end = Digits(t, i, 10, py3);
    if (end <= i) return false;
    i = end;
  }
  if (Lower(t.at(i)) == 'j') return i + 1 == t.n;
  if (!is_float) {
    // An integer: 3.x takes leading zeros only in a zero; 2.7 reads them as
    // octal and takes a long suffix.
    if (t.at(0) == '0') {
      for (Py_ssize_t k = 0; k < int_end; ++k) {
        Py_UCS4 c = t.at(k);
        if (py3 ? c != '0' && c != '_' : !IsDigit(c, 8)) return false;
      }
    }
    if (!py3 && Lower(t.at(i)) == 'l') ++i;
  }
  return i == t.n;
}

// A string token's extent and prefix.
struct Str {
  Py_ssize_t open;  // index of the opening quote
  Py_UCS4 quote;
  bool triple, raw, bytes, fstring;
};

// Whether the prefix letters before `open` make a prefix of the version.
bool ValidPrefix(const Text& t, Py_ssize_t open, bool py3, bool has_fstrings, Str* s) {
  int r = 0, u = 0, b = 0, f = 0, other = 0;
  for (Py_ssize_t i = 0; i < open; ++i) {
    Py_UCS4 c = Lower(t.at(i));
    r += c == 'r';
    u += c == 'u';
    b += c == 'b';
    f += c == 'f';
    other += c != 'r' && c != 'u' && c != 'b' && c != 'f';
  }
  s->raw = r;
  s->bytes = b;
  s->fstring = f;
  if (other || r > 1 || u > 1 || b > 1 || f > 1 || u + b + f > 1) return false;
  if (py3) return !(u && r) && (!f || has_fstrings);
  // 2.7: "r", "u", "b", "ur" and "br", the raw marker last.
  return !f && (!r || open == 1 || Lower(t.at(open - 1)) == 'r');
}

// The index after the string whose opening quote is at i: its closing quote
// found as a tokenizer without PEP 701 finds it, fields taken as text; -1
// when it is not closed before `end`.
Py_ssize_t PlainEnd(const Text& t, Py_ssize_t i, Py_ssize_t end) {
  Py_UCS4 q = t.at(i);
  bool triple = t.at(i + 1) == q && t.at(i + 2) == q;
  Py_ssize_t j = i + (triple ? 3 : 1);
  while (j < end) {
    Py_UCS4 c = t.at(j);
    if (c == '\\') {
      j += 2;
      continue;
    }
    if (!triple && (c == '\n' || c == '\r')) return -1;
    if (c == q && (!triple || (t.at(j + 1) == q && t.at(j + 2) == q))) return j + (triple ? 3 : 1);
    ++j;
  }
  return -1;
}

// The f-string fields of one string, scanned with the version's rules.
struct FieldScan {
  const Text& t;
  bool pep701;  // 3.12: any quotes, backslashes and comments in a field
  int max_nesting;

  // The opening quote of the string literal at i whose prefix letters
  // precede it: fills `s` and returns true when `i` starts a string.
  bool StringAt(Py_ssize_t i, Str* s) {
    if (t.at(i) != '\'' && t.at(i) != '"') return false;
    Py_ssize_t k = i;
    while (k > 0 && IsStringPrefixLetter(t.at(k - 1))) --k;
    s->open = i;
    s->quote = t.at(i);
    s->triple = t.at(i + 1) == s->quote && t.at(i + 2) == s->quote;
    s->raw = s->bytes = s->fstring = false;
    for (Py_ssize_t p = k; p < i; ++p) {
      Py_UCS4 c = Lower(t.at(p));
      s->raw = s->raw || c == 'r';
      s->fstring = s->fstring || c == 'f';
    }
    return true;
  }

  // From the opening quote of `s`: the index after the closing quote, -1
  // for an error.
  Py_ssize_t String(const Str& s, Py_ssize_t end, int nesting) {
    if (!s.fstring || !pep701) {
      Py_ssize_t close = PlainEnd(t, s.open, end);
      if (close < 0 || !s.fstring) return close;
      Py_ssize_t body = s.open + (s.triple ? 3 : 1), body_end = close - (s.triple ? 3 : 1);
      return Literal(s, body, body_end, nesting, false) == body_end ? close : -1;
    }
    Py_ssize_t body = s.open + (s.triple ? 3 : 1);
    return Literal(s, body, end, nesting, false);
  }

  bool ClosesAt(const Str& s, Py_ssize_t i) {
    if (t.at(i) != s.quote) return false;
    return !s.triple || (t.at(i + 1) == s.quote && t.at(i + 2) == s.quote);
  }

  // Literal text from i: in a string, the index after its closing quote
  // (pep701) or `end` (the body's end); in a format spec, the index of the
  // "}" that ends it. -1 for an error.
  Py_ssize_t Literal(const Str& s, Py_ssize_t i, Py_ssize_t end, int nesting, bool spec) {
    while (i < end) {
      Py_UCS4 c = t.at(i);
      // 3.12 closes the string at its quote even inside a format spec
      if (pep701 && ClosesAt(s, i)) return spec ? -1 : i + (s.triple ? 3 : 1);
      if (pep701 && !s.triple && (c == '\n' || c == '\r')) {
        if (!spec) return -1;
        // 3.12 ends a one-line string's spec text at the row's end: blanks,
        // then a nested field or the field's own "}"
        while (i < end && IsBlank(t.at(i))) ++i;
        if (t.at(i) != '{' && t.at(i) != '}') return -1;
        continue;
      }
      if (c == '\\') {
        Py_UCS4 next = t.at(i + 1);
        if (next == '{' || next == '}') {
          ++i;
        } else if (!s.raw && next == 'N' && t.at(i + 2) == '{') {
          i += 3;
          while (i < end && t.at(i) != '}') ++i;
          ++i;
        } else {
          i += 2;
        }
        continue;
      }
      if (c == '{') {
        // (in a format spec "{{" is no escape: the "{" opens a nested field)
        if (!spec && t.at(i + 1) == '{') {
          i += 2;
          continue;
        }
        if (nesting >= max_nesting) return -1;
        i = Field(s, i + 1, end, nesting + 1);
        if (i < 0) return -1;
        continue;
      }
      if (c == '}') {
        if (spec) return i;
        if (t.at(i + 1) != '}') return -1;
        i += 2;
        continue;
      }
      ++i;
    }
    return pep701 || spec ? -1 : end;
  }

  // A field from the index after its "{": the index after its "}", -1 for
  // an error (an empty expression, a conversion other than !s, !r, !a, a
  // field left open, what the version refuses in an expression).
  Py_ssize_t Field(const Str& s, Py_ssize_t i, Py_ssize_t end, int nesting) {
    int depth = 0;
    bool empty = true;
    while (i < end) {
      Py_UCS4 c = t.at(i);
      if (!pep701 && (c == '\\' || c == '#')) return -1;
      if (pep701 && c == '#') {
        // a comment to the end of its row (a lone "\r" ends a row too)
        while (i < end && t.at(i) != '\n' && t.at(i) != '\r') ++i;
        continue;
      }
      Str inner;
      if (StringAt(i, &inner)) {
        // 3.12 limits the nesting of format specs, not of strings in fields
        Py_ssize_t after = String(inner, end, pep701 ? 0 : nesting);
        if (after < 0) return -1;
        // before 3.12 no backslash in an expression, in its strings neither
        for (Py_ssize_t k = i; !pep701 && k < after; ++k)
          if (t.at(k) == '\\') return -1;
        i = after;
        empty = false;
        continue;
      }
      if (c == '(' || c == '[' || c == '{') {
        ++depth;
      } else if ((c == ')' || c == ']' || c == '}') && depth > 0) {
        --depth;
      } else if (depth == 0 && (c == '}' || c == ':' || (c == '!' && t.at(i + 1) != '='))) {
        if (empty) return -1;
        if (c == '!') {
          Py_UCS4 conv = t.at(i + 1);
          if (conv != 's' && conv != 'r' && conv != 'a') return -1;
          i += 2;
          // 3.12 takes blanks, row ends too, after the conversion character
          while (pep701 && IsBlank(t.at(i))) ++i;
          c = t.at(i);
          if (c != '}' && c != ':') return -1;
        }
        if (c == ':') {
          i = Literal(s, i + 1, end, nesting, true);
          if (i < 0) return -1;
        }
        return i + 1;
      }
      if (c == '=' && depth == 0) {
        // '==', '!=', '<=', '>=' and the debugging '=' need an expression
        if (empty) return -1;
      } else if (c != ' ' && c != '\t' && c != '\n' && c != '\r' && c != '\f') {
        empty = false;
      }
      ++i;
    }
    return -1;
  }
};

// Whether a string token is a literal of the version.
bool ValidString(const Text& t, Py_ssize_t open, bool py3, bool has_fstrings, bool pep701) {
  Str s;
  if (!ValidPrefix(t, open, py3, has_fstrings, &s)) return false;
  s.open = open;
  s.quote = t.at(open);
  s.triple = t.at(open + 1) == s.quote && t.at(open + 2) == s.quote;
  if (py3 && s.bytes) {
    for (Py_ssize_t i = open; i < t.n; ++i)
      if (t.at(i) > 127) return false;
  }
  if (!s.fstring) return PlainEnd(t, open, t.n) == t.n;
  FieldScan scan{t, pep701, pep701 ? 3 : 2};
  return scan.String(s, t.n, 0) == t.n;
}

int Refuse(CPGenParserImpl* self, Py_ssize_t i) {
  Ref context = Ref::steal(PyLong_FromSsize_t(i));
  if (context) Ref::steal(self->vtab->_RaiseParseError(self, context.get()));
  return -1;
}

}  // namespace

int CheckLiteralTokens(CPGenParserImpl* self, PyObject* toks) {
  if (!CheckToks(toks)) return -1;
  const bool py3 = self->fPy3;
  int has_fstrings = -1, pep701 = -1;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* tok = PyTuple_GET_ITEM(toks, i);
    if (!PyUnicode_Check(tok) || PyUnicode_GET_LENGTH(tok) == 0) continue;
    Text t(tok);
    Py_UCS4 c = t.at(0);
    if ((c >= '0' && c <= '9') || (c == '.' && t.at(1) >= '0' && t.at(1) <= '9')) {
      if (!ValidNumber(t, py3)) return Refuse(self, i);
      continue;
    }
    if (py3 && c == '<' && t.n == 2 && t.at(1) == '>') return Refuse(self, i);
    Py_ssize_t open = 0;
    while (open < 3 && IsStringPrefixLetter(t.at(open))) ++open;
    if (t.at(open) != '\'' && t.at(open) != '"') continue;
    if (has_fstrings < 0) {
      has_fstrings = py3 ? VersionAtLeast(self, 3, 6) : 0;
      pep701 = has_fstrings > 0 ? VersionAtLeast(self, 3, 12) : 0;
      if (has_fstrings < 0 || pep701 < 0) return -1;
    }
    if (!ValidString(t, open, py3, has_fstrings, pep701)) return Refuse(self, i);
  }
  return 0;
}

}  // namespace driver

}  // namespace pysource::nodelore
