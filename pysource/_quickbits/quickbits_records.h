// The plain records that pysource._quickbits passes to and from other
// modules (part of its interface; quickbits.h includes this).
#pragma once

#include <Python.h>

#include <cstdint>

#include "signature.h"

namespace pysource::quickbits {

// One search for bytes outside brackets and string literals. It owns nothing:
// both pointers point into buffers that the caller keeps alive.
struct tNonNestedStruct {
  const char* utf8_ptr;  // start of the text (offset 0); null when there is none
  const char* to_find;
  Py_ssize_t to_find_len;
  char first_byte;       // set only when to_find_len is not 0
  Py_ssize_t pos;        // next byte to examine
  Py_ssize_t end;        // exclusive
  int32_t nesting;
};

// Optional arguments of the published functions: the count given, then the values.
struct tGetTokenTypeOptionals {
  int n;
  Py_ssize_t start;
  int fstring_types_ok;
};
struct tTokenizeOptionals {
  int n;
  PyObject* start_list;
  PyObject* tok_type_list;
  int split_fstrings;
};

}  // namespace pysource::quickbits

ZELVO_SIGNATURE_NAME(pysource::quickbits::tNonNestedStruct)
ZELVO_SIGNATURE_NAME(pysource::quickbits::tGetTokenTypeOptionals)
ZELVO_SIGNATURE_NAME(pysource::quickbits::tTokenizeOptionals)
