// Interface of pysource.literalvalues: the literal support and the value
// finder, bound by type with their tables (literalvalues.decl; structs in
// the generated literalvalues_classes.h).
//
// Tables, in slot order:
//   CLiteralSupport  0 _AddResolvedsForLiteralSingle(resolved, single, ctx)
//   CValueFinder     0 FindValues(fully_scoped, ctx)  1 FindValuesFromNode(node, scope, ctx)
//                    2 FindValuesFromText(text, scope, ctx)  3 destroy()
//   CValueFinderImpl the same table
//
// The values come from analysed text only, never from running it: an
// expression is read as a literal (bounded in length and nesting; deeper
// input fails with RecursionError or MemoryError, as the interpreter's own
// parser does), and a name through the info bytes its scope holds, a
// bounded number of names deep.
#pragma once

#include <Python.h>

#include "literalvalues_classes.h"
#include "runtime.h"

namespace pysource::literalvalues {

inline constexpr const char kModuleName[] = "pysource.literalvalues";

}  // namespace pysource::literalvalues
