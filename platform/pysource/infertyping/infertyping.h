// Interface of pysource.infertyping: typing special forms, generics and type
// variables for the inference engine, bound by type with its table
// (infertyping.decl; structs in the generated infertyping_classes.h).
//
// CTypingGenericSupport's table, in slot order (later slots are appended):
//    0 IsSpecialForm(form)                          1 IsSpecialFormReturnsName(form)
//    2 GetSpecialFormCanonicalName(fully_scoped, ctx)
//    3 SpecialFormScope(name, subscripts, ctx)      4 GetSingleForSpecialFormName(name, for_instance, ctx,
//                                                                                 subscript_list, keyword_list)
//    5 IsGenericClass(single)                       6 IsTypeVar(form, ctx)
//    7 GetTypeVarInfo(form, ctx)                    8 IsSpecializedTuple(single)
//    9 IsSingleResolvedAny(single, include_object, ctx)
//   10 DoesSingleAllowAnything(single)             11 RemoveRedundantSingles(resolved)
//   12 ExpandSpecialForm(single, ctx)              13 _ResolveGetItemForSpecialForm(name, subscripts,
//                                                                                  parent_scope, ctx)
//   14 _FindAllClsOrDefSingles(loc, scope_name, kind, ctx)
//   15 _AddTypeVarNamesFromTypeExpr(text, scope, ordered, seen, ctx)
//   16 _AreAllSubscriptsUnboundTypeVars(subscripts, names, bindings, ctx, scope)
//   17 SubstituteBoundTypeVars(fully_scoped, bindings, ctx)
//   18 HintTextForFullyScoped(fully_scoped, scope, ctx, is_value)
// Flag results are 1 or 0, and -2 with an exception set.
//
// Call shapes. IsSpecialForm and IsSpecialFormReturnsName take a CScope (the
// details store's), a CFullyScopedName (a name looked up in the typing
// module, ".Union" or "Union") or a CSingleResolvedInfo (the reducer's);
// IsTypeVar and GetTypeVarInfo take a single, or a CFullyScopedName whose
// name is resolved through the engine (a subscripted or called expression
// never is a type variable and is not resolved). Anything else is a
// TypeError; None is no special form and no type variable.
//
// A special form is a top-level name of a typing location (the location
// cache's IsTypingLoc, or an import name typing, typing_extensions or
// _typing) listed in infertyping.py's kSpecialForms. Its scope is
// "Name|0|" at the location cache's typing location, subscripted by the
// texts of its subscripts read from the typing module: a text read in
// another scope carries that scope's location and scope prefixes (the
// info-bytes format of symbolinfo.h), a literal stays as written. A type
// variable is an instance of the TypeVar, ParamSpec or TypeVarTuple class of
// a typing location (or of their special forms, as GetSingleForSpecialFormName
// makes them with for_instance: the call's positional arguments are the
// subscripts, its keyword list is not kept), or a declared type parameter (an
// info of kTypeParameterKind). Hint texts are tokenized, never evaluated.
//
// Everything else comes from the engine the support was made with: its
// Resolve, GetScopeInfo and _fLocCache.
#pragma once

#include <Python.h>

#include "infertyping_classes.h"
#include "runtime.h"

namespace pysource::infertyping {

inline constexpr const char kModuleName[] = "pysource.infertyping";

}  // namespace pysource::infertyping
