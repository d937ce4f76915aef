// What the analyzer's two units (analyzer.cpp, embedded.cpp) share: the
// fields it calls through, checked, and the outside names it looks up when
// it matches or reports an exception.
#pragma once

#include "leafhelpers.h"
#include "nodelore_impl.h"

namespace pysource::nodelore::analyzer {

using zelvo::CannotConvert;
using zelvo::FieldAs;
using zelvo::NoAttribute;
using zelvo::Obj;

inline CPGenParserImpl* Driver(CPGenAnalyzerImpl* self, const char* op) {
  return FieldAs<CPGenParserImpl>(self->_fLogicalParser, gNodeloreClasses.CPGenParserImplType, op);
}

inline bool IsLogicalLine(PyObject* o) {
  return PyObject_TypeCheck(o, ::pysource::logicalline::gLogicallineClasses.CLogicalLineType);
}

// The grammar engine's ParseError as the engine module holds it now (a new
// reference), or null with an exception set.
PyObject* CurrentParseError();

// Whether `exc` is the engine's ParseError: 1, 0, or -1 with an exception set.
int IsParseError(PyObject* exc);

}  // namespace pysource::nodelore::analyzer
