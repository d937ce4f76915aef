// Interface of pysource.pycodeutils: Python-code helpers of the analysis
// package. CNonNestedScanner and CArgTextInfo are bound by type with their
// tables (pycodeutils.decl; structs in the generated pycodeutils_classes.h):
//
//   CNonNestedScanner: 0 InitWith(text, start, end), 1 NextIndex(), 2 FindNext(to_find)
//   CArgTextInfo:      0 IsStarred(), 1 AsText()
//
// Later slots are appended. Both classes are final: their operations never
// look for Python overrides.
#pragma once

#include <Python.h>

#include "pycodeutils_classes.h"
#include "runtime.h"

namespace pysource::pycodeutils {

inline constexpr const char kModuleName[] = "pysource.pycodeutils";

}  // namespace pysource::pycodeutils
