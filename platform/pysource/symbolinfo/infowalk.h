// Walks over UTF-8 text outside string literals and bracket groups, and the
// reader of the special prefixes of an info-bytes entry (symbolinfo.h tells
// the format), for pysource.symbolinfo's own readers and for a module that
// binds pysource.symbolinfo with the kinds the prefix reader reads
// (kSpecificUrlKind, kSpecificScopeKind, kConditionalKind,
// kBuiltinModuleKind, kTypingModuleKind).
#pragma once

#include <Python.h>

#include <cstring>

#include "symbolinfo.h"

namespace pysource::symbolinfo {

// One step of the walk: the index after the string literal or bracket group
// that opens at i (0 <= i < n), else i + 1; -2 with an exception.
inline Py_ssize_t NonNestedStep(const char* p, Py_ssize_t i, Py_ssize_t n) {
  char c = p[i];
  if (c == '"' || c == '\'' || c == '(' || c == '[' || c == '{')
    return gSymbolinfo.NonInlineNextNonNestedUtf8PtrIndex(p, i, n, 0);
  return i + 1;
}

// The offset of q[0:m) in p[from:n) at a step of the walk (0 <= from), -1
// when it is at none, -2 with an exception.
inline Py_ssize_t FindNonNested(const char* p, Py_ssize_t from, Py_ssize_t n, const char* q, Py_ssize_t m) {
  for (Py_ssize_t i = from; i < n;) {
    if (m <= n - i && memcmp(p + i, q, static_cast<size_t>(m)) == 0) return i;
    i = NonNestedStep(p, i, n);
    if (i < 0) return -2;
  }
  return -1;
}

// Calls part(begin, end) for each part of p[0:n) between the separators
// q[0:m) (m > 0) found at the steps of the walk; a separator that overlaps
// the one before it is none. false with an exception (the walk's, or the
// one part set when it gave false).
template <class Part>
bool SplitNonNested(const char* p, Py_ssize_t n, const char* q, Py_ssize_t m, Part part) {
  Py_ssize_t begin = 0;
  for (Py_ssize_t i = 0; i < n;) {
    if (i >= begin && m <= n - i && memcmp(p + i, q, static_cast<size_t>(m)) == 0) {
      if (!part(begin, i)) return false;
      begin = i + m;
    }
    i = NonNestedStep(p, i, n);
    if (i < 0) return false;
  }
  return part(begin, n);
}

// Whether p[0:n) starts with a special prefix: ':' and the kind of a
// location, scope or condition prefix (which have content) or of the
// builtins or typing module's (which have none).
inline bool StartsWithEntryPrefix(const char* p, Py_ssize_t n) {
  if (n < 2 || p[0] != ':') return false;
  const SymbolinfoPublished& a = gSymbolinfo;
  const char kind = p[1];
  return kind == *a.kSpecificUrlKind || kind == *a.kSpecificScopeKind || kind == *a.kConditionalKind ||
         kind == *a.kBuiltinModuleKind || kind == *a.kTypingModuleKind;
}

// Reads the special prefixes an entry p[0:n) starts with, in order, calling
// prefix(kind, content begin, content end) for each (begin -1 for a prefix
// without content; false from it stops with its exception). The content of
// a condition ends at its first blank outside brackets and string literals
// (the rest of the entry walked as text of its own), that of a location or
// scope prefix at its first blank. Gives the offset of the entry's own info
// bytes, -1 when a prefix runs on without the blank that ends it, -2 with an
// exception.
template <class Prefix>
Py_ssize_t ReadEntryPrefixes(const char* p, Py_ssize_t n, Prefix prefix) {
  const SymbolinfoPublished& a = gSymbolinfo;
  Py_ssize_t i = 0;
  while (StartsWithEntryPrefix(p + i, n - i)) {
    const char kind = p[i + 1];
    if (kind == *a.kSpecificUrlKind || kind == *a.kSpecificScopeKind || kind == *a.kConditionalKind) {
      const char* rest = p + i;
      const Py_ssize_t len = n - i;
      Py_ssize_t end = -1;
      if (kind == *a.kConditionalKind) {
        end = FindNonNested(rest, 2, len, " ", 1);
        if (end == -2) return -2;
      } else if (len > 2) {
        const void* blank = memchr(rest + 2, ' ', static_cast<size_t>(len - 2));
        if (blank) end = static_cast<const char*>(blank) - rest;
      }
      if (end < 0) return -1;
      if (!prefix(kind, i + 2, i + end)) return -2;
      i += end + 1;
    } else {  // the builtins or typing module's
      if (!prefix(kind, Py_ssize_t{-1}, Py_ssize_t{-1})) return -2;
      i += 2;
    }
  }
  return i;
}

}  // namespace pysource::symbolinfo
