// The optional-argument records of pysource.strutils's published functions
// (the contract header strutils_classes.h names them in the functions' types).
#pragma once

#include <Python.h>

#include "signature.h"

namespace pysource::strutils {

// Optional arguments travel in a record: the count given, then the values.
struct tAsStrOptionals {
  int n;
  PyObject* errors;  // codec error handler name; "strict" when not given
};
struct tAsUtf8Optionals {
  int n;
  PyObject* errors;
};
struct tTextPosInfoOptionals {
  int n;
  Py_ssize_t lineno;    // 0 when not given
  Py_ssize_t col;       // -1 when not given
  Py_ssize_t utf8_col;  // -1 when not given
};
struct tUtf8LenOptionals {
  int n;
  Py_ssize_t start;  // character offsets of the slice whose UTF-8 length is wanted
  Py_ssize_t end;
};

}  // namespace pysource::strutils

ZELVO_SIGNATURE_NAME(pysource::strutils::tAsStrOptionals)
ZELVO_SIGNATURE_NAME(pysource::strutils::tAsUtf8Optionals)
ZELVO_SIGNATURE_NAME(pysource::strutils::tUtf8LenOptionals)
ZELVO_SIGNATURE_NAME(pysource::strutils::tTextPosInfoOptionals)
