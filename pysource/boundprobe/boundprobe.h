// Interface of pysource.boundprobe for the modules that bind it: the
// definedness support CIsDefinedSupport with its table of native operations
// (instance layout and table from the generated boundprobe_classes.h) and the
// two plain records its callers pass by pointer (boundprobe_records.h). An
// importer binds it with a binds("pysource.boundprobe",
// classes=["CIsDefinedSupport"]) line.
//
// CIsDefinedSupport's table, in slot order:
//    0 _GetInfoFilterIndex(flags_ptr, include_completion_kinds)   the filter index, 0 to 31
//    1 _GetInfoFilter(flags_ptr, include_completion_kinds)        the shared prebuilt filter of that index
//    2 _BuildInfoFilter(flags_ptr, include_completion_kinds)      a new filter for the combination
//    3 _IsDefinedInBytes(fully_scoped, compound_ibytes, info, flags, ctx)
//    4 _IsDefinedFromCompleteLoopData(name, compound_ibytes, info, pyi_loc, loop_data_ptr, ctx)
//    5 ProcessCurrentMatch(matching_iter, primary_loc, loop_data_ptr)
//    6 HasClassVarHint(compound_ibytes, default_scope, loop_data_ptr, ctx)
// The filter index is the sum of 1 (include_names), 2 (include_type_params),
// 4 (include_used), 8 (local_only) and 16 (include_completion_kinds), each
// counting when non-zero; pyi_only takes no part. A test's answer is a
// location compared by identity: the scope's own location, a stub location,
// or None.
#pragma once

#include <Python.h>

#include "boundprobe_classes.h"
#include "boundprobe_records.h"
#include "runtime.h"

namespace pysource::boundprobe {

inline constexpr const char kModuleName[] = "pysource.boundprobe";

// The number of prebuilt filters: one per combination of the five flags.
inline constexpr int kInfoFilterCount = 32;

}  // namespace pysource::boundprobe
