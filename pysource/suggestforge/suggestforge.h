// Interface of pysource.suggestforge for the modules that bind it: the
// completions builder CSuggestForge with its table of native operations
// (instance layout and table from the generated suggestforge_classes.h). An
// importer binds it with a binds("pysource.suggestforge",
// classes=["CSuggestForge"]) line.
//
// CSuggestForge's table, in slot order:
//    0 destroy   1, 2 the other two operations of CDestroyable
//    3 Build(resolved, ctx)                         4 _FindInvocationKeywordArgs(reduced, ctx)
//    5 _AddAllNamesFromResolved(resolved, depth, ctx)
//    6 GetCompletionsDict()                         7 _AddToCompletionNames(info_iter, ctx)
//    8 _AddNamesFromInfoBytesDict(info_iter, info, inst_names, include_private, imported, ctx)
//    9 _MaybeAddSingleName(info_iter, info, name, compound_ibytes, is_inst_attrib,
//                          non_instance_scope_name, imported, from_base_cls, ctx)
//   10 _AddToResolved(term, resolved, ctx)         11 _AddFullyScopedToDicts(fully_scoped, domains,
//                                                                            resolved, incomplete_reason)
//   12 _AddToDomainsFromSingleNameResolved(domains, resolved)
// The special-cases handlers call back through 5 (depth 1) and 11 while the
// builder's Build runs; the result is the dict GetCompletionsDict gives, from
// completion name to a tuple of domain words.
#pragma once

#include <Python.h>

#include "runtime.h"
#include "suggestforge_classes.h"

namespace pysource::suggestforge {

inline constexpr const char kModuleName[] = "pysource.suggestforge";

// The entries of CSingleScopeNameFinder's list of names by kind: one per
// kind code's byte value.
inline constexpr Py_ssize_t kNamesForKindCount = 256;

}  // namespace pysource::suggestforge
