// pysource.symbolinfo: the native steps of the published functions whose
// bodies are written in Python (symbolinfo.py, run after the module body;
// the generated unit calls it), and the calls of it that the declaration does
// not make: the operation objects' unpackers and the checked records.
#include <utility>
#include <vector>

#include "helpers.h"
#include "infowalk.h"
#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_module.h"
#include "text.h"

namespace pysource::symbolinfo {

using zelvo::CachedName;
using zelvo::Ref;

namespace {

// A bound of a search: None gives dflt; false (no exception) for anything
// but an exact int that fits.
bool ReadBound(PyObject* o, Py_ssize_t dflt, Py_ssize_t* out) {
  if (o == Py_None) return (*out = dflt), true;
  if (!PyLong_CheckExact(o)) return false;
  *out = PyLong_AsSsize_t(o);
  if (*out == -1 && PyErr_Occurred()) return PyErr_Clear(), false;
  return true;
}

// The bounds of a search of n units as a slice takes them: a negative one
// counts from the end, the end is at most n.
void ClipBounds(Py_ssize_t n, Py_ssize_t* s, Py_ssize_t* e) {
  if (*s < 0) *s = *s + n < 0 ? 0 : *s + n;
  if (*e < 0) *e = *e + n < 0 ? 0 : *e + n;
  if (*e > n) *e = n;
}

}  // namespace

// The call the info-bytes readers make for every conditional entry (bytes,
// bytes, int or None bounds) is answered here, as the Python body answers
// it; any other call goes to that body.
Py_ssize_t PyNonNestedFindBytes(PyObject* text, PyObject* sub, PyObject* start, PyObject* end, int) {
  Py_ssize_t n = PyBytes_CheckExact(text) ? PyBytes_GET_SIZE(text) : 0, s = 0, e = 0;
  if (PyBytes_CheckExact(text) && PyBytes_CheckExact(sub) && ReadBound(start, 0, &s) && ReadBound(end, n, &e)) {
    ClipBounds(n, &s, &e);
    return FindNonNested(PyBytes_AS_STRING(text), s, e, PyBytes_AS_STRING(sub), PyBytes_GET_SIZE(sub));
  }
  return PyNonNestedFindBytes_Python(text, sub, start, end, 0);
}

// The hot readers below answer the calls of exact str and bytes here; any
// other call goes to their Python forms (the _...Py functions of the body,
// called through the generated <Name>_Python), which give the same answers
// and raise what a bad argument raises.

namespace {

// The UTF-8 of an exact str or bytes object; false (no exception) for any
// other object or a str that does not encode.
bool ExactUtf8(PyObject* o, const char** p, Py_ssize_t* n) {
  if (PyBytes_CheckExact(o)) {
    *p = PyBytes_AS_STRING(o);
    *n = PyBytes_GET_SIZE(o);
    return true;
  }
  if (!PyUnicode_CheckExact(o)) return false;
  *p = PyUnicode_AsUTF8AndSize(o, n);
  if (*p) return true;
  PyErr_Clear();
  return false;
}

bool IsAsciiSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

}  // namespace

PyObject* PyNonNestedSplit(PyObject* text, PyObject* sep, PyObject* strip, int) {
  const char *p, *q;
  Py_ssize_t n, m;
  if (!ExactUtf8(text, &p, &n) || !ExactUtf8(sep, &q, &m) || m == 0) {
    return PyNonNestedSplit_Python(text, sep, strip, 0);
  }
  std::vector<std::pair<Py_ssize_t, Py_ssize_t>> parts;
  if (!SplitNonNested(p, n, q, m, [&](Py_ssize_t a, Py_ssize_t b) { return parts.emplace_back(a, b), true; }))
    return nullptr;
  int stripped = strip == Py_None ? 0 : PyObject_IsTrue(strip);
  if (stripped < 0) return nullptr;
  const bool as_bytes = PyBytes_CheckExact(text);
  Ref list = Ref::steal(PyList_New(static_cast<Py_ssize_t>(parts.size())));
  if (!list) return nullptr;
  for (size_t k = 0; k < parts.size(); ++k) {
    auto [a, b] = parts[k];
    if (stripped) {  // (the bytes' own strip: ASCII blanks only)
      while (a < b && IsAsciiSpace(p[a])) ++a;
      while (b > a && IsAsciiSpace(p[b - 1])) --b;
    }
    PyObject* part = as_bytes ? PyBytes_FromStringAndSize(p + a, b - a) : PyUnicode_DecodeUTF8(p + a, b - a, nullptr);
    if (!part) return nullptr;
    PyList_SET_ITEM(list.get(), static_cast<Py_ssize_t>(k), part);
  }
  return list.release();
}

// NonNestedFindBytes in characters of a str: the bounds are characters, and
// so is the offset found (a match of the UTF-8 of a str starts at a
// character). Bytes go to NonNestedFindBytes.
Py_ssize_t PyNonNestedFind(PyObject* text, PyObject* sub, PyObject* start, PyObject* end, int) {
  if (PyBytes_CheckExact(text)) return PyNonNestedFindBytes(text, sub, start, end, 0);
  const char *p, *q;
  Py_ssize_t n, m, s = 0, e = 0;
  const Py_ssize_t chars = PyUnicode_CheckExact(text) ? PyUnicode_GET_LENGTH(text) : 0;
  if (!PyUnicode_CheckExact(text) || !PyUnicode_CheckExact(sub) || !ReadBound(start, 0, &s) || !ReadBound(end, chars, &e) ||
      !ExactUtf8(text, &p, &n) || !ExactUtf8(sub, &q, &m)) {
    return PyNonNestedFind_Python(text, sub, start, end, 0);
  }
  ClipBounds(chars, &s, &e);
  // The byte offset of character k (k <= chars), and the character of a byte offset.
  const bool ascii = n == chars;
  auto byte_of = [&](Py_ssize_t k) {
    if (ascii || k >= chars) return k >= chars ? n : k;
    Py_ssize_t b = 0;
    for (Py_ssize_t c = 0; b < n; ++b)
      if ((static_cast<unsigned char>(p[b]) & 0xC0) != 0x80 && c++ == k) break;
    return b;
  };
  auto char_of = [&](Py_ssize_t b) {
    if (ascii) return b;
    Py_ssize_t c = 0;
    for (Py_ssize_t i = 0; i < b; ++i) c += (static_cast<unsigned char>(p[i]) & 0xC0) != 0x80;
    return c;
  };
  const Py_ssize_t found = FindNonNested(p, byte_of(s), byte_of(e), q, m);
  return found < 0 ? found : char_of(found);
}

PyObject* SplitEntryPrefixes(PyObject* entry) {
  if (!PyBytes_CheckExact(entry)) {
    return SplitEntryPrefixes_Python(entry);
  }
  const char* p = PyBytes_AS_STRING(entry);
  Ref prefixes = Ref::steal(PyList_New(0));
  if (!prefixes) return nullptr;
  Py_ssize_t own = ReadEntryPrefixes(p, PyBytes_GET_SIZE(entry), [&](char kind, Py_ssize_t a, Py_ssize_t b) {
    Ref content = a < 0 ? Ref::borrow(Py_None) : Ref::steal(PyBytes_FromStringAndSize(p + a, b - a));
    Ref item = content ? Ref::steal(Py_BuildValue("(iO)", static_cast<unsigned char>(kind), content.get())) : Ref();
    return item && PyList_Append(prefixes.get(), item.get()) == 0;
  });
  if (own == -2) return nullptr;
  Ref rest = own < 0 ? Ref::borrow(Py_None)
                     : own == 0 ? Ref::borrow(entry)
                                : Ref::steal(PyBytes_FromStringAndSize(p + own, PyBytes_GET_SIZE(entry) - own));
  if (!rest) return nullptr;
  return PyTuple_Pack(2, rest.get(), prefixes.get());
}

namespace {

bool EndsWith(PyObject* s, Py_ssize_t n, const char* tail, Py_ssize_t m) {
  if (n < m) return false;
  for (Py_ssize_t i = 0; i < m; ++i)
    if (PyUnicode_READ_CHAR(s, n - m + i) != static_cast<Py_UCS4>(tail[i])) return false;
  return true;
}

bool StartsWith(PyObject* s, Py_ssize_t n, const char* head, Py_ssize_t m) {
  if (n < m) return false;
  for (Py_ssize_t i = 0; i < m; ++i)
    if (PyUnicode_READ_CHAR(s, i) != static_cast<Py_UCS4>(head[i])) return false;
  return true;
}

// Whether an exact str is an instance name: the class instance suffix after something.
bool IsInstanceText(PyObject* name) {
  const Py_ssize_t n = PyUnicode_GET_LENGTH(name), m = PyUnicode_GET_LENGTH(kClassInstanceSuffix);
  return n > m && PyUnicode_Tailmatch(name, kClassInstanceSuffix, 0, PY_SSIZE_T_MAX, 1) == 1;
}

}  // namespace

int PyIsInstanceScope(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name)) {
    return PyIsInstanceScope_Python(name, 0);
  }
  return IsInstanceText(name);
}

PyObject* PyGetClassForInstanceName(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name)) {
    return PyGetClassForInstanceName_Python(name, 0);
  }
  if (!IsInstanceText(name)) Py_RETURN_NONE;
  return PyUnicode_Substring(name, 0, PyUnicode_GET_LENGTH(name) - PyUnicode_GET_LENGTH(kClassInstanceSuffix));
}

PyObject* PyJoinTwoScopeNames(PyObject* name1, PyObject* name2, int) {
  if (!PyUnicode_CheckExact(name1) || !PyUnicode_CheckExact(name2)) {
    return PyJoinTwoScopeNames_Python(name1, name2, 0);
  }
  if (PyUnicode_GET_LENGTH(name2) == 0) return Py_NewRef(name1);
  return JoinScopeNames(name1, name2);
}

// A name the class mangles: two leading underscores, not two trailing.
int PyIsPrivateName(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name)) {
    return PyIsPrivateName_Python(name, 0);
  }
  const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  return StartsWith(name, n, "__", 2) && !EndsWith(name, n, "__", 2);
}

// A name with one leading underscore.
int PyIsSemiPrivateName(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name)) {
    return PyIsSemiPrivateName_Python(name, 0);
  }
  const Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  return StartsWith(name, n, "_", 1) && !StartsWith(name, n, "__", 2);
}

// The components of a scope name ('' has none).
PyObject* PySplitScopeNames(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name)) {
    return PySplitScopeNames_Python(name, 0);
  }
  if (PyUnicode_GET_LENGTH(name) == 0) return PyList_New(0);
  static PyObject* dot = nullptr;  // (kept for the life of the process)
  if (!dot && !(dot = PyUnicode_InternFromString("."))) return nullptr;
  return PyNonNestedSplit(name, dot, Py_None, 0);
}

PyObject* PySplitScopeNameFromSuffixes(PyObject* name, int) {
  if (!PyUnicode_CheckExact(name) && !PyBytes_CheckExact(name)) {
    return PySplitScopeNameFromSuffixes_Python(name, 0);
  }
  return SplitScopeNameFromSuffixes(name);
}

PyObject* PyAppendScopeSuffixes(PyObject* base, PyObject* index_suffix, PyObject* subscripts, int) {
  if (!PyUnicode_CheckExact(base) || (index_suffix != Py_None && !PyUnicode_CheckExact(index_suffix)) ||
      (subscripts != Py_None && !PyUnicode_CheckExact(subscripts))) {
    return PyAppendScopeSuffixes_Python(base, index_suffix, subscripts, 0);
  }
  Ref out = Ref::borrow(base);
  for (PyObject* tail : {index_suffix, subscripts}) {
    if (tail == Py_None) continue;
    out = Ref::steal(PyUnicode_Concat(out.get(), tail));
    if (!out) return nullptr;
  }
  return out.release();
}

// The native decoder, published.
PyObject* PyDecodeStringLiteral(PyObject* text, int) { return DecodeStringLiteral(text); }

}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {

// The record constructors as published: the checks of their Python forms.
namespace {

template <class T>
T* Checked(PyObject* r, PyTypeObject* type) {
  if (r && !PyObject_TypeCheck(r, type)) {
    zelvo::Expected(type->tp_name, r);
    Py_CLEAR(r);
  }
  return reinterpret_cast<T*>(r);
}

bool IsStr(PyObject* o, const char* what) {
  if (PyUnicode_Check(o)) return true;
  PyErr_Format(PyExc_TypeError, "%s must be str, not %.200s", what, Py_TYPE(o)->tp_name);
  return false;
}

}  // namespace

PyObject* PyUnpackDefInfoStr(PyObject* ibytes, int, tUnpackDefInfoOptionals* opt) {
  // (its optional arguments come in a record, which the declaration does not pass on)
  static CachedName name{"UnpackDefInfoStr"};
  bool hints = !opt || opt->n < 1 || opt->with_type_hints;
  bool stub = opt && opt->n >= 2 && opt->is_stub;
  return zelvo::CallSourceFunction(gPythonBody, name, {ibytes, hints ? Py_True : Py_False, stub ? Py_True : Py_False});
}

// (None is a record's null value: the Python body answers None for None.)
CUnpackedClassInfo* UnpackClassInfoEntry(PyObject* ibytes, int) {
  PyObject* r = PyUnpackClassInfo(ibytes, 0);
  if (r == Py_None) return reinterpret_cast<CUnpackedClassInfo*>(r);
  return Checked<CUnpackedClassInfo>(r, gSymbolinfoClasses.CUnpackedClassInfoType);
}

CDefInfo* UnpackDefInfoStrEntry(PyObject* ibytes, int, tUnpackDefInfoOptionals* opt) {
  PyObject* r = PyUnpackDefInfoStr(ibytes, 0, opt);
  if (r == Py_None) return reinterpret_cast<CDefInfo*>(r);
  return Checked<CDefInfo>(r, gSymbolinfoClasses.CDefInfoType);
}

CScope* ScopeEntry(PyObject* loc, PyObject* name, int) {
  if (!IsStr(name, "scope name")) return nullptr;
  return Checked<CScope>(Scope(loc, name), gSymbolinfoClasses.CScopeType);
}

CFullyScopedName* FullyScopedNameEntry(PyObject* loc, PyObject* scope_name, PyObject* name, int) {
  if (!IsStr(scope_name, "scope name")) return nullptr;
  return Checked<CFullyScopedName>(FullyScopedName(loc, scope_name, name), gSymbolinfoClasses.CFullyScopedNameType);
}

CSingleResolvedInfo* SingleResolvedInfoEntry(PyObject* ibytes, PyObject* loc, PyObject* scope_name,
                                             PyObject* conditional, int) {
  if (!PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "info bytes must be bytes, not %.200s", Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  return Checked<CSingleResolvedInfo>(SingleResolvedInfo(ibytes, loc, scope_name, conditional),
                                      gSymbolinfoClasses.CSingleResolvedInfoType);
}

}  // namespace pysource::symbolinfo
