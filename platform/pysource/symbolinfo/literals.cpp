// pysource.symbolinfo: string literals and what goes into info bytes. A
// literal is decoded by its own rules here, never evaluated.
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_module.h"
#include "text.h"

namespace pysource::symbolinfo {

using zelvo::Ref;

// Gives the index just past the string literal whose opening quote is s[i]; the caller must make
// sure a quote is there. Nothing is raised for an open literal: one with single-width quotes ends
// at its line end, a triple-quoted one at s.n, so a caller that needs a closed literal has to
// check, as DecodeStringLiteral does. For '' followed by other text the triple test fails, j
// starts at i + 1 on the closing quote, and the result is i + 2.
Py_ssize_t SkipStringAt(const StrView& s, Py_ssize_t i) {
  Py_UCS4 q = s[i];
  bool triple = i + 2 < s.n && s[i + 1] == q && s[i + 2] == q;
  Py_ssize_t j = i + (triple ? 3 : 1);
  while (j < s.n) {
    Py_UCS4 c = s[j];
    if (c == '\\') {
      // A backslash takes the next character with it, so an escaped quote does not close the
      // literal. Backslash, CR, LF is one continued line and takes three: after a step of two, the
      // LF would end a literal that is not triple-quoted.
      j += j + 2 < s.n && s[j + 1] == '\r' && s[j + 2] == '\n' ? 3 : 2;
      continue;
    }
    if (c == q) {
      if (!triple) return j + 1;
      // Inside triple quotes one or two quotes in a row are content; only three close.
      if (j + 2 < s.n && s[j + 1] == q && s[j + 2] == q) return j + 3;
    }
    if (!triple && (c == '\n' || c == '\r')) return j;  // unterminated: ends at the line
    ++j;
  }
  // Not j: a backslash as the last character moves j to s.n + 1.
  return s.n;
}

// Gives text as a str, with bytes decoded as strict UTF-8. An empty Ref means that an exception is
// set; `what` names the argument in the TypeError.
Ref AsText(PyObject* text, const char* what) {
  if (PyUnicode_Check(text)) return Ref::borrow(text);
  if (PyBytes_Check(text)) return Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), nullptr));
  PyErr_Format(PyExc_TypeError, "%.100s must be str or bytes, not %.200s", what, Py_TYPE(text)->tp_name);
  return Ref();
}

// Appends the UTF-8 of a str, or bytes, to out. A result of 0 becomes the TypeError made here, a
// negative one gives false with the exception already set. Callers tell a UnicodeEncodeError (a
// lone surrogate) from the rest, so it must reach them unchanged.
bool AppendUtf8(std::string& out, PyObject* text, const char* what) {
  int appended = zelvo::AppendBytesOrUtf8(out, text);
  if (appended == 0)
    PyErr_Format(PyExc_TypeError, "%.100s must be str or bytes, not %.200s", what, Py_TYPE(text)->tp_name);
  return appended > 0;
}

namespace {

// The test of c itself is needed because strchr also finds the terminating NUL and would count
// '\0' as a prefix letter.
bool IsPrefixLetter(char c) { return std::strchr("uUbBfFrR", c) && c; }

// Whether the literal [q, e) that the tokenizer found is closed: its quotes
// at the end match the opening ones and are not escaped.
bool IsClosedLiteral(const char* p, Py_ssize_t q, Py_ssize_t e) {
  char c = p[q];
  bool triple = e - q >= 3 && p[q + 1] == c && p[q + 2] == c;
  Py_ssize_t width = triple ? 3 : 1;
  // Without this the opening quotes could pass as the closing ones: a lone quote has length 1
  // where 2 are needed, and five quotes in a row read as triple but need 6.
  if (e - q < 2 * width) return false;
  for (Py_ssize_t k = e - width; k < e; ++k)
    if (p[k] != c) return false;
  Py_ssize_t backslashes = 0;
  // An odd run of backslashes escapes the closing quote, an even one is made of escaped
  // backslashes: 'a\\' is closed, 'a\' is not. The count stops at the start of the body.
  for (Py_ssize_t k = e - width - 1; k >= q + width && p[k] == '\\'; --k) ++backslashes;
  return backslashes % 2 == 0;
}

}  // namespace

// Whether the text can stand verbatim in info bytes. It may hold no NUL, no ';' outside brackets
// and no open literal, and its opening and closing brackets must be equal in number, the three
// kinds counted together. Thus [a;b] passes and a;b does not. Empty text passes, so callers that
// cannot take it test for that themselves. Never leaves an exception set.
bool IsSafeInfoText(const char* p, Py_ssize_t n) {
  int depth = 0;
  for (Py_ssize_t i = 0; i < n;) {
    char c = p[i];
    if (c == '\0') return false;
    if (c == '\'' || c == '"') {
      // Read as the info-bytes reader reads it: the tokenizer from the
      // prefix letters before the quote, f-strings whole.
      Py_ssize_t start = i;
      while (start > 0 && IsPrefixLetter(p[start - 1])) --start;
      Py_ssize_t e = gTokenEnd(p, n, start, 0, 0);
      if (e < 0) {
        // The answer is only yes or no, so the tokenizer's exception must not stay behind for the
        // caller.
        PyErr_Clear();
        return false;
      }
      // A token that ends at or before the quote does not contain the literal.
      if (e <= i || !IsClosedLiteral(p, i, e)) return false;
      // The jump to e passes over the NUL test at the top of the loop, so the bytes of the literal
      // are tested here.
      for (Py_ssize_t k = i; k < e; ++k)
        if (p[k] == '\0') return false;
      // Brackets and ';' within a literal are content and must not reach the depth count: f(';)')
      // ends at depth 0.
      i = e;
      continue;
    }
    if (c == '(' || c == '[' || c == '{') ++depth;
    else if (c == ')' || c == ']' || c == '}') --depth;
    else if (c == ';' && depth == 0) return false;
    ++i;
  }
  return depth == 0;
}

// Appends one field in the form that UnpackFields reads: the bare word None for Py_None, else the
// repr of the text as a str. Bytes are written like the str they decode to, without a b prefix, so
// they come back as str. The text "None" gets quotes and so stays distinct from Py_None.
bool AppendField(std::string& out, PyObject* text) {
  if (text == Py_None) {
    out += "None";
    return true;
  }
  // Printable ASCII without a backslash and without both quotes: its repr
  // is the text in the quotes the interpreter picks, made here.
  const char* p = nullptr;
  Py_ssize_t n = 0;
  if (PyBytes_Check(text)) {
    p = PyBytes_AS_STRING(text);
    n = PyBytes_GET_SIZE(text);
  } else if (PyUnicode_Check(text) && PyUnicode_IS_ASCII(text)) {
    p = static_cast<const char*>(PyUnicode_DATA(text));
    n = PyUnicode_GET_LENGTH(text);
  }
  // p is still null for a str that is not ASCII and for an object of another type; both go on to
  // the repr path, where AsText raises for the latter.
  if (p) {
    bool single = false, dbl = false, plain = true;
    for (Py_ssize_t i = 0; i < n && plain; ++i) {
      unsigned char c = static_cast<unsigned char>(p[i]);
      plain = c >= 0x20 && c < 0x7f && c != '\\';
      single = single || c == '\'';
      dbl = dbl || c == '"';
    }
    if (plain && !(single && dbl)) {
      // The text it's is written as "it's"; text without a single quote goes in single quotes,
      // even when it holds double ones.
      const char quote = single ? '"' : '\'';
      out += quote;
      out.append(p, static_cast<size_t>(n));
      out += quote;
      return true;
    }
  }
  Ref s = AsText(text, "a packed text");
  if (!s) return false;
  // The repr escapes lone surrogates, so it encodes to UTF-8 even where the text itself does not.
  Ref r = Ref::steal(PyObject_Repr(s.get()));
  if (!r) return false;
  return AppendUtf8(out, r.get(), "repr");
}

// --- decoding a literal ---------------------------------------------------------------

namespace {

int HexValue(Py_UCS4 c) {
  if (c >= '0' && c <= '9') return static_cast<int>(c - '0');
  if (c >= 'a' && c <= 'f') return static_cast<int>(c - 'a' + 10);
  if (c >= 'A' && c <= 'F') return static_cast<int>(c - 'A' + 10);
  return -1;
}

// Gives a null pointer so that a decoder can raise and return in one statement.
PyObject* LiteralError(const char* what) {
  PyErr_Format(PyExc_ValueError, "not a string literal: %s", what);
  return nullptr;
}

// Reads `digits` hex digits at body[i]; -1 when they are not there.
long ReadHex(const StrView& body, Py_ssize_t i, int digits) {
  // The bound is the end of the whole view, not of the literal's body. The closing quote is no hex
  // digit, so digits are still not taken from beyond the body.
  if (i + digits > body.n) return -1;
  long v = 0;
  for (int k = 0; k < digits; ++k) {
    int h = HexValue(body[i + k]);
    if (h < 0) return -1;
    // For the digits 41: 0 * 16 + 4 = 4, then 4 * 16 + 1 = 65, the code of 'A'.
    v = v * 16 + h;
  }
  return v;
}

// The code point of \N{name}, through the interpreter's own name lookup.
long LookupName(PyObject* name_escape) {
  Ref r = Ref::steal(PyUnicode_AsASCIIString(name_escape));  // names are ASCII
  if (!r) return -1;
  Ref decoded = Ref::steal(PyUnicode_DecodeUnicodeEscape(PyBytes_AS_STRING(r.get()), PyBytes_GET_SIZE(r.get()), "strict"));
  if (!decoded) return -1;
  // A result of -1 may come with or without an exception set, so the caller clears whatever there
  // is before it raises its own.
  return PyUnicode_GET_LENGTH(decoded.get()) == 1 ? static_cast<long>(PyUnicode_READ_CHAR(decoded.get(), 0)) : -1;
}

}  // namespace

// Gives the new str or bytes that one literal denotes. The prefix sets the flags, the quotes fix
// the bounds of the body, SkipStringAt confirms that the literal ends where the text does, and the
// body is then decoded into code points, which become bytes or str at the end. Malformed text
// raises ValueError, as do f-strings, template strings, blanks around the literal and several
// literals side by side.
PyObject* DecodeStringLiteral(PyObject* text) {
  Ref src = AsText(text, "the literal");
  if (!src) return nullptr;
  StrView s(src.get());
  Py_ssize_t i = 0;
  bool raw = false, bytes = false, uni = false;
  for (; i < s.n && s[i] != '\'' && s[i] != '"'; ++i) {
    Py_UCS4 c = s[i];
    if (c == 'r' || c == 'R') {
      // The flags refuse a repeated letter and u together with another, while r and b combine in
      // either order.
      if (raw || uni) return LiteralError("bad prefix");
      raw = true;
    } else if (c == 'b' || c == 'B') {
      if (bytes || uni) return LiteralError("bad prefix");
      bytes = true;
    } else if (c == 'u' || c == 'U') {
      if (raw || bytes || uni) return LiteralError("bad prefix");
      uni = true;
    } else if (c == 'f' || c == 'F' || c == 't' || c == 'T') {
      return LiteralError("f-strings and template strings are not decoded");
    } else {
      return LiteralError("bad prefix");
    }
  }
  if (i >= s.n) return LiteralError("no quote");
  Py_UCS4 q = s[i];
  bool triple = i + 2 < s.n && s[i + 1] == q && s[i + 2] == q;
  Py_ssize_t width = triple ? 3 : 1;
  // The end of the body is taken from the length of the text. For '' the body is [1, 1), empty;
  // for a lone quote body_end is 0 and body_start 1, which is refused.
  Py_ssize_t body_start = i + width, body_end = s.n - width;
  if (body_end < body_start) return LiteralError("not closed");
  for (Py_ssize_t k = body_end; k < s.n; ++k)
    if (s[k] != q) return LiteralError("not closed");
  // The body must not close the literal early: the text is one literal.
  Py_ssize_t end = SkipStringAt(s, i);
  // The text 'a'b' has a quote at both ends, but the walk stops at 3 of 5 characters. A bare line
  // end in a literal that is not triple-quoted stops it too.
  if (end != s.n) return LiteralError("text after the literal or not closed");

  // Line ends inside the literal read as "\n", as the interpreter reads source.
  std::vector<Py_UCS4> out;
  // No step below puts out more code points than it reads characters, so this one reservation is
  // enough.
  out.reserve(static_cast<size_t>(body_end - body_start));
  // Called with s[k] on a CR; puts out one "\n" and moves k past the CR or the CR LF pair.
  auto put_line_end = [&](Py_ssize_t& k) {
    if (s[k] == '\r' && k + 1 < body_end && s[k + 1] == '\n') ++k;
    out.push_back('\n');
    ++k;
  };
  for (Py_ssize_t k = body_start; k < body_end;) {
    Py_UCS4 c = s[k];
    if (bytes && c >= 0x80) return LiteralError("bytes can only contain ASCII literal characters");
    if (c == '\r') {
      put_line_end(k);
      continue;
    }
    if (c != '\\' || raw) {
      out.push_back(c);
      ++k;
      if (raw && c == '\\' && k < body_end) {
        // the escaped character stays, a line end read as "\n"
        if (s[k] == '\r') {
          put_line_end(k);
        } else {
          // The character after a raw backslash is taken in the same turn, so it misses the ASCII
          // test at the top of the loop and needs its own.
          if (bytes && s[k] >= 0x80) return LiteralError("bytes can only contain ASCII literal characters");
          out.push_back(s[k]);
          ++k;
        }
      }
      continue;
    }
    // SkipStringAt steps over a backslash and the quote behind it and still gives s.n, so 'ab\'
    // passes the check above and is refused here.
    if (k + 1 >= body_end) return LiteralError("trailing backslash");
    Py_UCS4 e = s[k + 1];
    // From here k is behind the escape letter; each case moves it on only by what it reads
    // further.
    k += 2;
    switch (e) {
      // A backslash before a line end joins the lines and puts out nothing.
      case '\n': break;
      case '\r':
        if (k < body_end && s[k] == '\n') ++k;
        break;
      case '\\': out.push_back('\\'); break;
      case '\'': out.push_back('\''); break;
      case '"': out.push_back('"'); break;
      case 'a': out.push_back(7); break;
      case 'b': out.push_back(8); break;
      case 'f': out.push_back(12); break;
      case 'n': out.push_back(10); break;
      case 'r': out.push_back(13); break;
      case 't': out.push_back(9); break;
      case 'v': out.push_back(11); break;
      case '0': case '1': case '2': case '3': case '4': case '5': case '6': case '7': {
        long v = static_cast<long>(e - '0');
        // At most three octal digits, the first being e: \101 gives 1, then 8, then 65. In \1234
        // the 4 is left as an ordinary character.
        for (int d = 0; d < 2 && k < body_end && s[k] >= '0' && s[k] <= '7'; ++d, ++k) v = v * 8 + (s[k] - '0');
        // Three digits reach up to \777, which is 511. Bytes keep the low eight bits, 255; a str
        // takes the code point 511.
        out.push_back(static_cast<Py_UCS4>(bytes ? (v & 0xFF) : v));
        break;
      }
      case 'x': {
        long v = ReadHex(s, k, 2);
        if (v < 0) return LiteralError("truncated \\xXX escape");
        out.push_back(static_cast<Py_UCS4>(v));
        k += 2;
        break;
      }
      case 'u': case 'U': {
        // In bytes these are no escapes: the backslash and letter are kept and the digits follow
        // as ordinary characters.
        if (bytes) {
          out.push_back('\\');
          out.push_back(e);
          break;
        }
        int digits = e == 'u' ? 4 : 8;
        long v = ReadHex(s, k, digits);
        if (v < 0) return LiteralError(e == 'u' ? "truncated \\uXXXX escape" : "truncated \\UXXXXXXXX escape");
        if (v > 0x10FFFF) return LiteralError("illegal Unicode character");
        out.push_back(static_cast<Py_UCS4>(v));
        k += digits;
        break;
      }
      case 'N': {
        if (bytes) {
          out.push_back('\\');
          out.push_back('N');
          break;
        }
        if (k >= body_end || s[k] != '{') return LiteralError("malformed \\N character escape");
        Py_ssize_t close = k + 1;
        while (close < body_end && s[close] != '}') ++close;
        if (close >= body_end || close == k + 1) return LiteralError("malformed \\N character escape");
        // k is behind the N, so k - 2 is the backslash: the piece is the whole escape, braces
        // included, as LookupName needs it.
        Ref piece = Ref::steal(PyUnicode_Substring(src.get(), k - 2, close + 1));
        if (!piece) return nullptr;
        long v = LookupName(piece.get());
        if (v < 0) {
          PyErr_Clear();
          return LiteralError("unknown Unicode character name");
        }
        out.push_back(static_cast<Py_UCS4>(v));
        k = close + 1;
        break;
      }
      default:
        // An unknown escape keeps its backslash.
        if (bytes && e >= 0x80) return LiteralError("bytes can only contain ASCII literal characters");
        out.push_back('\\');
        out.push_back(e);
        break;
    }
  }
  if (bytes) {
    std::string b(out.size(), '\0');
    // The cast loses nothing: source characters are below 0x80, \x gives at most 0xFF and octal
    // values were masked.
    for (size_t k = 0; k < out.size(); ++k) b[k] = static_cast<char>(out[k]);
    return BytesOf(b);
  }
  return PyUnicode_FromKindAndData(PyUnicode_4BYTE_KIND, out.data(), static_cast<Py_ssize_t>(out.size()));
}

PyObject* ObjectForStringLiteral(PyObject* text, int) { return DecodeStringLiteral(text); }

// Gives bytes that can stand in info bytes: the source text itself when IsSafeInfoText accepts it,
// else a repr. A literal holding a raw NUL is decoded and its repr writes \x00 instead. The text
// 'a' ; 'b' is not one literal, so the repr is of the source: "'a' ; 'b'".
PyObject* EncodeStringLiteral(PyObject* text, int) {
  std::string src;
  if (AppendUtf8(src, text, "the literal")) {
    if (IsSafeInfoText(src.data(), static_cast<Py_ssize_t>(src.size()))) return BytesOf(src);
  } else if (PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) {
    PyErr_Clear();  // a lone surrogate: only the repr below can carry it
  } else {
    return nullptr;
  }
  // Not safe as it stands: one complete literal in its place, denoting the
  // same value, or the source text itself when it does not decode.
  Ref value = Ref::steal(DecodeStringLiteral(text));
  if (!value) {
    PyErr_Clear();
    value = AsText(text, "the literal");
    if (!value) return nullptr;
  }
  Ref r = Ref::steal(PyObject_Repr(value.get()));
  if (!r) return nullptr;
  std::string out;
  if (!AppendUtf8(out, r.get(), "repr")) return nullptr;
  return BytesOf(out);
}

// Builds the prefix, the type name and, unless text is None, ": " with the literal. The name is
// appended first and checked in place in out, so a bad one raises ValueError and the partly built
// string is dropped.
PyObject* BuildLiteralInfo(PyObject* type_name, PyObject* text, int) {
  std::string out(":");
  out += kTypedLiteralKind;
  if (!AppendUtf8(out, type_name, "the type name")) return nullptr;
  // The name may stand behind the location and scope prefixes of where its
  // class is defined (each up to its blank).
  size_t name_start = 2;
  while (out.size() >= name_start + 2 && out[name_start] == ':' &&
         (out[name_start + 1] == kSpecificUrlKind || out[name_start + 1] == kSpecificScopeKind)) {
    size_t blank = out.find(' ', name_start + 2);
    // Without its blank the prefix stays part of the name, where its ':' fails the character test
    // below.
    if (blank == std::string::npos) break;
    name_start = blank + 1;
  }
  if (out.size() == name_start) return PyErr_Format(PyExc_ValueError, "empty type name"), nullptr;
  // A dotted name, or an instance name: a dotted name followed by "()" (the
  // forms of builtintypenames' instance fields).
  size_t name_end = out.size();
  // Only a suffix is cut: a name that is just "()" keeps its brackets and is refused.
  if (name_end - name_start > 2 && out.compare(name_end - 2, 2, "()") == 0) name_end -= 2;
  for (size_t k = name_start; k < name_end; ++k) {
    unsigned char c = static_cast<unsigned char>(out[k]);
    if (!(c == '_' || c == '.' || c >= 0x80 || (c < 0x80 && std::isalnum(c)))) {
      PyErr_Format(PyExc_ValueError, "type name %R is not a dotted name", type_name);
      return nullptr;
    }
  }
  if (text == Py_None) return BytesOf(out);
  out += ": ";
  std::string lit;
  bool utf8 = AppendUtf8(lit, text, "the literal text");
  if (!utf8 && !PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
  // Only a UnicodeEncodeError can be pending here; EncodeStringLiteral below writes such text as a
  // repr.
  PyErr_Clear();
  if (utf8 && IsSafeInfoText(lit.data(), static_cast<Py_ssize_t>(lit.size())) && !lit.empty()) {
    out += lit;
  } else {
    Ref enc = Ref::steal(EncodeStringLiteral(text, 0));
    if (!enc) return nullptr;
    out.append(PyBytes_AS_STRING(enc.get()), static_cast<size_t>(PyBytes_GET_SIZE(enc.get())));
  }
  return BytesOf(out);
}

// --- packed infos ----------------------------------------------------------------------

namespace {

// Writes ':', the kind and the fields with one blank between them, such as None 'x'. Blanks inside
// a text are within its quotes, so UnpackFields can split the fields again.
PyObject* PackFields(char kind, std::initializer_list<PyObject*> fields) {
  std::string out(":");
  out += kind;
  bool first = true;
  for (PyObject* f : fields) {
    if (!first) out += ' ';
    first = false;
    if (!AppendField(out, f)) return nullptr;
  }
  return BytesOf(out);
}

}  // namespace

// The index follows the kind as bare decimal digits, not as a field, so UnpackFields raises
// ValueError for this info.
PyObject* _CPackedOps_PackWithinExpr(_CPackedOps*, Py_ssize_t token_index) {
  std::string out(":");
  out += kWithinExprKind;
  out += std::to_string(token_index);
  return BytesOf(out);
}

PyObject* _CPackedOps_PackAugAssignment(_CPackedOps*, PyObject* op, PyObject* value) {
  return PackFields(kExpressionEquivKind, {op, value});
}

PyObject* _CPackedOps_PackCalled(_CPackedOps*, PyObject* trailers, PyObject* call_text) {
  return PackFields(kCalledKind, {trailers, call_text});
}

PyObject* _CPackedOps_PackDiscardCallResultStatement(_CPackedOps*, PyObject* stmt_text) {
  return PackFields(kDiscardCallResultStatementKind, {stmt_text});
}

// Plain text is stored as it stands when it is not empty, does not begin with ':' (which a reader
// takes for a kind) and passes IsSafeInfoText. Anything else becomes a field under its own kind.
// None is packed too, which keeps it apart from the expression text None.
PyObject* _CPackedOps_PackPlainEquiv(_CPackedOps*, PyObject* expr) {
  if (expr != Py_None) {
    std::string text;
    if (!AppendUtf8(text, expr, "the expression")) {
      if (!PyErr_ExceptionMatches(PyExc_UnicodeEncodeError)) return nullptr;
      PyErr_Clear();  // a lone surrogate: written as a field
    } else if (!text.empty() && text[0] != ':' && IsSafeInfoText(text.data(), static_cast<Py_ssize_t>(text.size())))
      return BytesOf(text);
  }
  return PackFields(kPlainEquivKind, {expr});
}

PyObject* _CPackedOps_PackSetTrailers(_CPackedOps*, PyObject* trailers, PyObject* value_text) {
  return PackFields(kSetTrailersKind, {trailers, value_text});
}

PyObject* _CPackedOps_PackTypeParameter(_CPackedOps*, PyObject* prefix, PyObject* bound, PyObject* default_text) {
  return PackFields(kTypeParameterKind, {prefix, bound, default_text});
}

// The type parameters are their bracketed text, or the records that
// UnpackTypeAlias reads back.
PyObject* _CPackedOps_PackTypeAlias(_CPackedOps*, PyObject* name, PyObject* params, PyObject* definition) {
  Ref text = Ref::borrow(params);
  if (PyList_Check(params) || PyTuple_Check(params)) text = Ref::steal(PyTypeParamsText(params));
  if (!text) return nullptr;
  return PackFields(kGenericTypeAliasKind, {name, text.get(), definition});
}

// Gives a new list with a str or None for each field, the reverse of PackFields. The argument must
// be a bytes object; the macros do not check it.
PyObject* _CPackedOps_UnpackFields(_CPackedOps*, PyObject* ibytes) {
  const char* p = PyBytes_AS_STRING(ibytes);
  Py_ssize_t n = PyBytes_GET_SIZE(ibytes);
  Ref list = Ref::steal(PyList_New(0));
  if (!list) return nullptr;
  if (n < 2 || p[0] != ':') {  // a verbatim plain equivalence: one field, its text
    Ref t = Ref::steal(PyUnicode_DecodeUTF8(p, n, nullptr));
    if (!t || PyList_Append(list.get(), t.get()) < 0) return nullptr;
    return list.release();
  }
  // Decoded before the walk so that the indexes count characters, as SkipStringAt and
  // PyUnicode_Substring need.
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(p + 2, n - 2, nullptr));
  if (!text) return nullptr;
  StrView s(text.get());
  for (Py_ssize_t i = 0; i < s.n;) {
    if (s[i] == ' ') {
      ++i;
      continue;
    }
    Ref item;
    Py_ssize_t end;
    if (i + 4 <= s.n && s[i] == 'N' && s[i + 1] == 'o' && s[i + 2] == 'n' && s[i + 3] == 'e') {
      item = Ref::borrow(Py_None);
      end = i + 4;
    } else if (s[i] == '\'' || s[i] == '"') {
      // An open literal also gets an end here; DecodeStringLiteral then raises for the piece.
      end = SkipStringAt(s, i);
      Ref piece = Ref::steal(PyUnicode_Substring(text.get(), i, end));
      if (!piece) return nullptr;
      item = Ref::steal(DecodeStringLiteral(piece.get()));
      if (!item) return nullptr;
    } else {
      PyErr_Format(PyExc_ValueError, "info bytes %R hold no packed fields", ibytes);
      return nullptr;
    }
    if (PyList_Append(list.get(), item.get()) < 0) return nullptr;
    i = end;
  }
  return list.release();
}

// --- the rest -------------------------------------------------------------------------------

PyObject* BuildArgInfo(Py_ssize_t pos, PyObject* class_scope_name, int) {
  if (pos < 0) return PyErr_Format(PyExc_ValueError, "argument position %zd is negative", pos), nullptr;
  // Position 2 gives <arg2>, or <arg2 of m.C> with the class scope name m.C.
  if (class_scope_name == Py_None) return PyUnicode_FromFormat("<arg%zd>", pos);
  if (!PyUnicode_Check(class_scope_name)) return zelvo::Expected("str", class_scope_name), nullptr;
  return PyUnicode_FromFormat("<arg%zd of %U>", pos, class_scope_name);
}

namespace {
// Takes an unsigned char because isalnum is undefined for negative values. Bytes from 0x80 up
// count as parts of a name in UTF-8.
bool IsWordByte(unsigned char c) { return c == '_' || c >= 0x80 || std::isalnum(c); }
}  // namespace

// Joins a list of tokens with few blanks: f ( a , b ) becomes f(a, b) and x if y keeps both its
// blanks. An empty token is skipped, as it has no first byte to judge by.
PyObject* JoinTokens(PyObject* tokens) {
  std::string out;
  Py_ssize_t n = PyList_GET_SIZE(tokens);
  for (Py_ssize_t i = 0; i < n; ++i) {
    std::string tok;
    if (!AppendUtf8(tok, PyList_GET_ITEM(tokens, i), "a token")) return nullptr;
    if (tok.empty()) continue;
    if (!out.empty()) {
      unsigned char last = static_cast<unsigned char>(out.back()), first = static_cast<unsigned char>(tok[0]);
      // A word before a quote needs the blank, or a name such as f would turn into the prefix of
      // the literal behind it.
      if (last == ',' || (IsWordByte(last) && (IsWordByte(first) || first == '\'' || first == '"'))) out += ' ';
    }
    out += tok;
  }
  return BytesOf(out);
}

}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {

// --- class and def infos -------------------------------------------------------------------
//
// kind, the leaf, then " (" and the fields, ")": a reader that cuts a class
// info at its first "(" keeps the kind and the leaf (a field's repr may hold
// brackets of its own, always inside its quotes).

namespace {

// The leaf is what GetDefinedScopeName joins to the scope: a scope-name
// component, so no blank, and text that may stand verbatim in info bytes.
bool AppendLeaf(std::string& out, PyObject* leaf) {
  // AppendUtf8 would take bytes as well; a leaf has to be a str.
  if (!PyUnicode_Check(leaf)) {
    zelvo::Expected("str", leaf);
    return false;
  }
  std::string text;
  if (!AppendUtf8(text, leaf, "the leaf scope name")) return false;
  if (text.empty() || text.find(' ') != std::string::npos || text.find('(') != std::string::npos ||
      !IsSafeInfoText(text.data(), static_cast<Py_ssize_t>(text.size()))) {
    PyErr_Format(PyExc_ValueError, "%R is not a leaf scope name", leaf);
    return false;
  }
  // Appended only after the checks, so a refused leaf leaves out as it was.
  out += text;
  return true;
}

// For the leaf C with the fields "(A)" and None, the text after the kind is C ('(A)' None).
// AppendLeaf refuses '(' in the leaf, so the first one in the info always opens the fields.
PyObject* PackDefinition(char kind, PyObject* leaf, std::initializer_list<PyObject*> fields) {
  std::string out(":");
  out += kind;
  if (!AppendLeaf(out, leaf)) return nullptr;
  out += " (";
  bool first = true;
  for (PyObject* f : fields) {
    if (!first) out += ' ';
    first = false;
    if (!AppendField(out, f)) return nullptr;
  }
  out += ')';
  return BytesOf(out);
}

}  // namespace

PyObject* _CPackedOps_PackClassInfo(_CPackedOps*, PyObject* leaf, PyObject* bases_text, PyObject* type_params) {
  return PackDefinition(kClassKind, leaf, {bases_text, type_params});
}

PyObject* _CPackedOps_PackDefInfo(_CPackedOps*, char kind, PyObject* leaf, PyObject* args_text,
                                  PyObject* return_hint, PyObject* type_params, PyObject* decorators) {
  // The kind comes from the caller here, while the other packers fix their own.
  if (!IsDefKind(kind)) {
    PyErr_Format(PyExc_ValueError, "kind %d is not a def kind", static_cast<int>(kind));
    return nullptr;
  }
  return PackDefinition(kind, leaf, {args_text, return_hint, type_params, decorators});
}

}  // namespace pysource::symbolinfo
