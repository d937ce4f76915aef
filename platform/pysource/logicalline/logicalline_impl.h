// What the units of pysource.logicalline share beyond the interface.
#pragma once

#include <Python.h>

#include "logicalline.h"

namespace pysource::logicalline {

// A new CLogicalLine of the tuples toks, tok_types and positions (of one
// length) and the kind (a str; None or null: found from the tokens), made
// natively: what CLogicalLine(toks, tok_types, positions, first_line,
// line_count, kind) gives, without the class call. Null with an exception set.
CLogicalLine* NewLogicalLine(PyObject* toks, PyObject* tok_types, PyObject* positions, Py_ssize_t first_line,
                             Py_ssize_t line_count, PyObject* kind);

}  // namespace pysource::logicalline
