// The optional-argument record of the golden module's published Lookup (the
// generated contract header names it in the function's type).
#pragma once

#include <Python.h>

#include "signature.h"

namespace golden {

struct tLookupOptionals {
  int n;
  PyObject* fallback;
};

}  // namespace golden

ZELVO_SIGNATURE_NAME(golden::tLookupOptionals)
