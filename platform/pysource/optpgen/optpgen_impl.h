// What the units of pysource.optpgen share.
#pragma once

#include <memory>

#include "llparser.h"
#include "optpgen.h"
#include "pgen.h"

namespace pysource::optpgen {

using CoreGrammar = ::optpgen::Grammar;

// The Grammar class: the engine's tables and the two dicts that name its symbols.
struct GrammarObject {
  PyObject_HEAD
  std::shared_ptr<const CoreGrammar>* core;
  PyObject* symbol2number;  // dict: symbol name -> number
  PyObject* number2symbol;  // dict: number -> symbol name
};

extern PyTypeObject* gGrammarType;
extern PyTypeObject* gNodeConverterType;
extern PyTypeObject* gParserType;
extern PyObject* gParseError;  // the ParseError class

int AddGrammarClasses(PyObject* module);  // ParserGenerator, Grammar
int AddParserClasses(PyObject* module);   // NodeConverter, Parser, CreateParser

}  // namespace pysource::optpgen
