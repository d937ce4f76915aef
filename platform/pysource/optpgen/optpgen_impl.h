// What the units of pysource.optpgen share.
#pragma once

#include <memory>

#include "llparser.h"
#include "optpgen.h"
#include "pgen.h"

namespace pysource::optpgen {

using CoreGrammar = ::optpgen::Grammar;

// The engine's tables of a Grammar instance (kept in its _fCore capsule),
// or null with TypeError set when it has none.
std::shared_ptr<const CoreGrammar>* CoreOf(PyObject* grammar);

extern PyObject* gParseError;  // the ParseError class

int ReadyParseState();  // the internal class that holds a parse in progress

}  // namespace pysource::optpgen
