// The plain records of pysource.logicalline's interface.
#pragma once

#include <Python.h>

#include "signature.h"

namespace pysource::logicalline {

struct tNonNestedFindTokenIndexOptionals {
  int n;
  Py_ssize_t start;  // 0 when not given
  Py_ssize_t end;    // the token count when not given (or negative)
};

}  // namespace pysource::logicalline

ZELVO_SIGNATURE_NAME(pysource::logicalline::tNonNestedFindTokenIndexOptionals)
