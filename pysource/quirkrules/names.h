// The names the handler units look up on the objects they are handed
// (attributes and methods) and the texts they split at or compare with:
// one table for the module, each interned on first use.
#pragma once

#include "helpers.h"

namespace pysource::quirkrules {

// Gives the handler units shared CachedName objects for the Python strings they use as attribute
// names, method names, separators and comparison texts. The variables are inline, so the units
// that include the header share one object for each name instead of making their own. A unit calls
// Get() where it needs the Python string and hands the result to a call such as PyObject_GetAttr.
// The helpers in ntshared.h take the CachedName itself and answer null when Get() gives null.
inline zelvo::CachedName kAddAllNamesFromResolved{"_AddAllNamesFromResolved"};
inline zelvo::CachedName kAddFieldFromHintArg{"_AddFieldFromHintArg"};
inline zelvo::CachedName kAddFullyScopedToDicts{"_AddFullyScopedToDicts"};
inline zelvo::CachedName kAllBases{"fAllBaseDetailsList"};
inline zelvo::CachedName kAnalysisMgr{"fAnalysisMgr"};
inline zelvo::CachedName kBar{"|"};
inline zelvo::CachedName kClassNameMatches{"ClassNameMatches"};
// Marks a slice in the tuple handler: the subscript 1:3 goes to the slice path, while a colon
// nested inside brackets leaves the subscript an index.
inline zelvo::CachedName kColon{":"};
// Splits a subscript text into its arguments and also joins the element types picked by a slice,
// so a joined text has no space after the comma, as in [int,str].
inline zelvo::CachedName kComma{","};
inline zelvo::CachedName kDefinedScope{"fDefinedScope"};
inline zelvo::CachedName kDefinedScopeName{"fDefinedScopeName"};
inline zelvo::CachedName kDestroy{"destroy"};
inline zelvo::CachedName kDone{"Done"};
// Compared with the whole second subscript of a tuple type, so surrounding spaces or other
// characters would make the type count as fixed length.
inline zelvo::CachedName kEllipsis{"..."};
inline zelvo::CachedName kEquals{"="};
inline zelvo::CachedName kFindValues{"FindValues"};
inline zelvo::CachedName kFindValuesFromNode{"FindValuesFromNode"};
inline zelvo::CachedName kForAttrib{"_fForAttrib"};
inline zelvo::CachedName kForLoc{"for_loc"};
inline zelvo::CachedName kForScope{"for_scope"};
inline zelvo::CachedName kGetChildText{"GetChildText"};
inline zelvo::CachedName kGetClassDetails{"GetClassDetails"};
inline zelvo::CachedName kGetClassNameOfInstance{"GetClassNameOfInstance"};
inline zelvo::CachedName kGetClassScope{"GetClassScope"};
inline zelvo::CachedName kGetDefinedScopeName{"GetDefinedScopeName"};
inline zelvo::CachedName kGetNestedNode{"GetNestedNode"};
inline zelvo::CachedName kGetParameters{"GetParameters"};
inline zelvo::CachedName kGetScopeInfo{"GetScopeInfo"};
inline zelvo::CachedName kGetSingleForSpecialFormName{"GetSingleForSpecialFormName"};
inline zelvo::CachedName kGetTrailers{"GetTrailers"};
inline zelvo::CachedName kGetTypeHintBytes{"GetTypeHintBytes"};
inline zelvo::CachedName kImmediateBases{"fImmediateBaseList"};
inline zelvo::CachedName kIndex{"index"};
inline zelvo::CachedName kIsClass{"IsClass"};
inline zelvo::CachedName kIsInstance{"IsInstance"};
inline zelvo::CachedName kIsTypeHint{"IsTypeHint"};
inline zelvo::CachedName kIsTypeVar{"IsTypeVar"};
inline zelvo::CachedName kKey{"key"};
inline zelvo::CachedName kKind{"kind"};
inline zelvo::CachedName kLeafSubscripts{"LeafSubscripts"};
inline zelvo::CachedName kLoc{"loc"};
inline zelvo::CachedName kName{"name"};
inline zelvo::CachedName kNamedTuple{"NamedTuple"};
inline zelvo::CachedName kNone{"None"};
inline zelvo::CachedName kNoSubscriptsName{"fNoSubscriptsDefinedScopeName"};
inline zelvo::CachedName kParseTokenListToNode{"ParseTokenListToNode"};
inline zelvo::CachedName kPrimarySingle{"fPrimarySingle"};
inline zelvo::CachedName kPyiLogicalAnalyzer{"fPyiLogicalAnalyzer"};
inline zelvo::CachedName kResolveHint{"ResolveHint"};
inline zelvo::CachedName kScope{"scope"};
inline zelvo::CachedName kScopeName{"scope_name"};
inline zelvo::CachedName kSingleResolvedIter{"SingleResolvedIter"};
inline zelvo::CachedName kSpecialized{"Specialized"};
inline zelvo::CachedName kStrip{"strip"};
inline zelvo::CachedName kTypeEquivs{"type_equivs"};
inline zelvo::CachedName kTypeVar{"TypeVar"};
// Called on a class scope before kSpecialized, so that the new subscripts of a slice replace the
// old ones.
inline zelvo::CachedName kUnspecialized{"Unspecialized"};
inline zelvo::CachedName kUnwrap{"_UnwrapTermAndPopPrefixes"};
inline zelvo::CachedName kValue{"value"};

}  // namespace pysource::quirkrules
