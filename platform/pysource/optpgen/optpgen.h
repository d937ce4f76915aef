// Interface of pysource.optpgen, the grammar engine: what an importer binds.
//
//   ParserGenerator(path, tok_number2name=..., op_text2number=...).make_grammar()
//       reads a grammar in pgen notation (pgen.h) into a Grammar, whose dicts
//       `symbol2number` and `number2symbol` name its symbols (from 256, in
//       file order). The engine has no token numbering of its own: both
//       tables come from the caller.
//   CreateParser(grammar, converter, promotesinglechild=True) -> Parser
//   NodeConverter    the converter base; the parser calls `convert` for every
//                    shifted token (children None) and completed symbol
//   ParseError(msg, type, value, context)   raised by addtoken
//   opmap            the operator table of the grammars, in the shared token
//                    numbering (opmap.def), for the parser driver to copy
//
// Classes bound by type (layouts and tables below):
//
// NodeConverter: table [convert]. `convert` follows the dispatch convention
// (a Python subclass's `convert` answers a native call). Subclassable from
// Python and natively: a native subclass lays its fields after this record,
// is constructed by NodeConverter's tp_new (which allocates with the
// instance type's tp_alloc and stores NodeConverter's table; the subclass
// then stores its own table over it), and is released by NodeConverter's
// tp_dealloc (the instance type's tp_free, then the type's reference) after
// releasing its own fields. NodeConverter itself has no object fields and is
// not in GC; a subclass may be. Its own `convert` returns the raw node tuple
// (type, value, context, children).
//
// Parser: table [StartParse, addtoken, GetParseResult], each also a Python
// method of the same name. Final; in GC. Not re-entrant: while it runs a
// conversion, StartParse and addtoken on the same parser are refused
// (RuntimeError), since they would pull the parse out from under it.
//   StartParse(start)   starts a new parse of symbol `start` (the grammar's
//                       first rule when not given), dropping the last one
//   addtoken(type, value, context) -> 1 when the start symbol is complete,
//                       0 when it takes more, -2 with an exception set:
//                       ParseError (the rejected token's type, value and
//                       context) for a token the grammar refuses or nesting
//                       past the parser's bound, or what `convert` raised.
//                       After a failure the parse takes no more tokens until
//                       the next StartParse.
//   GetParseResult()    the root of the finished parse (what `convert` made
//                       of the start symbol, or a raw node tuple without a
//                       converter), None before it is finished
// With promotion, a symbol that ends with one child is that child and is not
// converted. A symbol's context is its first token's. A `convert` result of
// None is kept nowhere (it does not become a child).
#pragma once

#include <Python.h>

#include <cstdint>

#include "runtime.h"

namespace pysource::optpgen {

inline constexpr const char kModuleName[] = "pysource.optpgen";

struct NodeConverter;
struct NodeConverterVTable {
  // New reference, or null with an exception set.
  PyObject* (*convert)(NodeConverter* self, int32_t type, PyObject* value, PyObject* context, PyObject* children,
                       int skip_dispatch);
};
struct NodeConverter {
  PyObject_HEAD
  NodeConverterVTable* vtab;
};

// Optional arguments of StartParse: the count given, then the values.
struct tStartParseOptionals {
  int n;
  int32_t start;
};

struct Parser;
struct ParserVTable {
  PyObject* (*StartParse)(Parser* self, tStartParseOptionals* opt);  // None, or null with an exception set
  int32_t (*addtoken)(Parser* self, int32_t type, PyObject* value, PyObject* context);
  PyObject* (*GetParseResult)(Parser* self);
};
struct Parser {
  PyObject_HEAD
  ParserVTable* vtab;
  PyObject* fGrammar;    // the Grammar it parses with
  PyObject* fConverter;  // a NodeConverter, or None for raw node tuples
  int32_t fPromoteSingleChild;
  int32_t fBusy;         // set while a call runs conversions
  void* _fState;         // the parse in progress (the engine's own)
};

// --- what a module binds from optpgen ---------------------------------------

struct OptpgenApi {
  PyTypeObject* NodeConverterType = nullptr;
  NodeConverterVTable* NodeConverterVtab = nullptr;
  PyTypeObject* ParserType = nullptr;
  ParserVTable* ParserVtab = nullptr;
};
inline OptpgenApi gOptpgen;

// Binds NodeConverter and Parser by type, with their tables. The class
// references are kept for the life of the process.
inline int BindOptpgen() {
  OptpgenApi& a = gOptpgen;
  a.NodeConverterType = zelvo::BindClassWithVtable(kModuleName, "NodeConverter", sizeof(NodeConverter),
                                                   &a.NodeConverterVtab);
  if (!a.NodeConverterType) return -1;
  a.ParserType = zelvo::BindClassWithVtable(kModuleName, "Parser", sizeof(Parser), &a.ParserVtab);
  return a.ParserType ? 0 : -1;
}

}  // namespace pysource::optpgen
