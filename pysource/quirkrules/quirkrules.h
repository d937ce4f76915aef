// Interface of pysource.quirkrules for the modules that bind it: the
// special-cases dispatcher CSpecialCasedTypesSupport with its table of native
// operations (instance layout and table from the generated
// quirkrules_classes.h). An importer binds it with a
// binds("pysource.quirkrules", classes=["CSpecialCasedTypesSupport"]) line.
//
// CSpecialCasedTypesSupport's table, in slot order:
//    0 destroy   1, 2 the other two operations of CDestroyable
//    3 _destroy_impl()                              destroys the four handlers in list order
//    4 ResolveGetItem(left_resolved, trailer, ctx)  5 ResolveGetAttr(...)    6 ResolveCall(...)
//    7 AddCompletions(resolved, builder, ctx)
// The three resolve operations ask every handler in list order (Enum,
// NamedTuple, specialized tuple, TypeVar) with the caller's own set, which
// handlers edit in place, and answer the union of the handlers' answers as a
// new set, or None when every handler answered None. The handler base's
// table orders them differently: ResolveGetAttr, ResolveGetItem, ResolveCall,
// AddCompletions.
#pragma once

#include <Python.h>

#include "quirkrules_classes.h"
#include "runtime.h"

namespace pysource::quirkrules {

inline constexpr const char kModuleName[] = "pysource.quirkrules";

}  // namespace pysource::quirkrules
