// Interface of pysource.infercalls: callables, their definitions and
// overloads, and how a call's arguments bind to them, bound by type with
// their tables (infercalls.decl; structs in the generated infercalls_classes.h).
//
// Tables, in slot order:
//   _CHintInfo             0 AsFullyScoped()
//   _CCallableMatchData    0 MatchOverload(overload)
//   _CPerOverloadMatchData 0 GetBoundText(name)
//   CCallableSupport       0 GetUnpackedDefInfo(def_single)   1 GetBuiltinMethodDecorator(single, ctx)
//                          2 _GetTypeHintForScope(self_scope, class_scope)
//                          3 GetOverloads(def_single, ctx)     4 MatchCall(def_single, trailer, ctx)
// _CSingleOverloadArgData, _COverload and _COverloadGroup are records
// (type only).
//
// A def single's information is its info bytes read with symbolinfo's
// UnpackDefInfoStr (a stub's under the stub conventions: "__x" arguments are
// positional-only). A method's builtin decorator is its outermost decorator
// when that names the builtin staticmethod, classmethod or property (as the
// engine resolves it, else as written) or is an accessor of the property of
// the def's own name (@x.setter on def x), and staticmethod for __new__,
// classmethod for __init_subclass__ and __class_getitem__, as the
// interpreter makes them. Argument and call texts are split outside brackets
// and string literals, never evaluated.
#pragma once

#include <Python.h>

#include "infercalls_classes.h"
#include "runtime.h"

namespace pysource::infercalls {

inline constexpr const char kModuleName[] = "pysource.infercalls";

}  // namespace pysource::infercalls
