// The text rules of number and string literal nodes: the answers come from
// the token text alone (the node operations that call them are in
// literalnodes.cpp).
#include "leafhelpers.h"

#include "ref.h"

namespace pysource::nodelore {

namespace {

// A node's text must be a str: None has no length (as the interpreter says it).
bool NoneText(PyObject* text) {
  if (text == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return true;
  }
  if (!PyUnicode_Check(text)) {
    zelvo::Expected("str", text);
    return true;
  }
  return false;
}

}  // namespace

// --- number literals ----------------------------------------------------------------------

int NumberTextIsFloat(PyObject* text) {
  if (NoneText(text)) return -1;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  // A hexadecimal literal is an integer, though its digits may be e or E.
  if (n >= 2 && PyUnicode_READ_CHAR(text, 0) == '0') {
    Py_UCS4 x = PyUnicode_READ_CHAR(text, 1);
    if (x == 'x' || x == 'X') return 0;
  }
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
    if (c == '.' || c == 'e' || c == 'E') return 1;
  }
  return 0;
}

PyObject* NumberTextValue(PyObject* text, int is_float) {
  if (NoneText(text)) return nullptr;
  PyObject* r = is_float ? PyFloat_FromString(text) : PyLong_FromUnicodeObject(text, 10);
  if (r) return r;
  // Only a text that does not convert answers None: running out of memory,
  // an interrupt or a recursion error is not "not a plain number".
  if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
  PyErr_Clear();
  Py_RETURN_NONE;
}

// --- string literals ----------------------------------------------------------------------

PyObject* StringTextContents(PyObject* text) {
  if (NoneText(text)) return nullptr;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  Py_ssize_t i = 0;
  while (i < n && IsStringPrefixLetter(PyUnicode_READ_CHAR(text, i))) ++i;
  if (i >= n) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return nullptr;
  }
  Py_UCS4 q = PyUnicode_READ_CHAR(text, i);
  if (q != '"' && q != '\'') return PyUnicode_New(0, 0);
  Py_ssize_t qlen = 1;
  if (i + 2 < n && PyUnicode_READ_CHAR(text, i + 1) == q && PyUnicode_READ_CHAR(text, i + 2) == q) qlen = 3;
  Py_ssize_t start = i + qlen;
  // Ends with the quote: the quote's characters are the text's last ones.
  bool closed = n >= qlen;
  for (Py_ssize_t k = 1; closed && k <= qlen; ++k) closed = PyUnicode_READ_CHAR(text, n - k) == q;
  Py_ssize_t end = closed ? n - qlen : n;
  if (end <= start) return PyUnicode_New(0, 0);
  return PyUnicode_Substring(text, start, end);
}

int StringTextIsFormatted(PyObject* text) {
  if (NoneText(text)) return -1;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  for (Py_ssize_t i = 0; i < n; ++i) {
    Py_UCS4 c = PyUnicode_READ_CHAR(text, i);
    if (!IsStringPrefixLetter(c)) break;
    if (c == 'f' || c == 'F' || c == 't' || c == 'T') return 1;
  }
  return 0;
}

bool PrefixCharResult(PyObject* r, Py_UCS4* out) {
  if (PyUnicode_Check(r)) {
    if (PyUnicode_GET_LENGTH(r) != 1) {
      PyErr_Format(PyExc_ValueError, "only single character unicode strings can be converted to Py_UCS4, "
                                     "got length %zd", PyUnicode_GET_LENGTH(r));
      return false;
    }
    *out = PyUnicode_READ_CHAR(r, 0);
    return true;
  }
  if (PyLong_Check(r)) {
    int overflow = 0;
    long long v = PyLong_AsLongLongAndOverflow(r, &overflow);
    if (v == -1 && PyErr_Occurred()) return false;
    if (overflow || v < 0 || v > 0x10FFFF) {
      PyErr_SetString(PyExc_OverflowError, overflow < 0 || (!overflow && v < 0)
                                               ? "cannot convert negative value to Py_UCS4"
                                               : "value too large to convert to Py_UCS4");
      return false;
    }
    *out = static_cast<Py_UCS4>(v);
    return true;
  }
  zelvo::Expected("str", r);
  return false;
}

}  // namespace pysource::nodelore
