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
// The classes are declared once, in optpgen.decl; their instance layouts and
// tables of native operations are generated into optpgen_classes.h, which an
// importer compiles (linking the target optpgen_classes) and binds with
// BindNodeConverterClass() / BindParserClass() or BindOptpgenClasses().
//
// Classes bound by type:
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
// method of the same name. Final; in GC; made by CreateParser (or by calling
// the class with the same arguments). Not re-entrant: while it runs a
// conversion, StartParse and addtoken on the same parser are refused
// (RuntimeError), since they would pull the parse out from under it.
//   StartParse(start)   starts a new parse of symbol `start` (an int; the
//                       grammar's first rule when None), dropping the last one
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

#include "optpgen_classes.h"
#include "runtime.h"

namespace pysource::optpgen {

inline constexpr const char kModuleName[] = "pysource.optpgen";

}  // namespace pysource::optpgen
