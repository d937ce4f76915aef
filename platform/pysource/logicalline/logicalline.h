// Interface of pysource.logicalline: the logical-line record CLogicalLine
// (bound by type with its table; logicalline.decl), the line kinds (published
// str variables, kinds.def) and the published functions.
//
// Table of CLogicalLine, in slot order (later slots are appended):
//   0 GetTokenType(index)            the type of token `index` as an int
//   1 AppendTypeEquiv(name, info)    (also a Python method)
//   2 AppendArgTypeEquiv(name, info)
//   3 SetParsedFlag(parsed)
//   4 ClearDerivedInfo()             (also a Python method)
// The class may be subclassed from Python; its operations run its own code.
//
// Lines are made by CutLogicalLines (cutter.cpp; pysource.utils.
// GetLogicalsFromText calls it). fToks hold no NEWLINE and fTokenCount is
// len(fToks).
#pragma once

#include <Python.h>

#include "logicalline_classes.h"
#include "logicalline_records.h"
#include "runtime.h"

namespace pysource::logicalline {

inline constexpr const char kModuleName[] = "pysource.logicalline";

// The published functions (their types <Name>Fn, the record gLogicalline of
// what a module bound and the line kinds' addresses come from the generated
// logicalline_classes.h; logicalline.decl declares them):
//   FindMatchOrCaseType(toks, start, end): the kind (one of the kind objects)
//     of toks[start:end]: kMatch or kCase when they form a match or case
//     statement header, else kUnknown.
//   NonNestedFindTokenIndex(text, toks, opt): the first index in [start, end)
//     whose token equals text outside every bracket opened within the range;
//     -1 when none, -2 with an exception set. A None token equals nothing.

}  // namespace pysource::logicalline
