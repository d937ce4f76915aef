// Interface of pysource.inferenceengine: the inference engine and its
// condition evaluator, bound by type with their tables (inferenceengine.decl;
// structs in the generated inferenceengine_classes.h).
//
// CSimpleConditionEvaluator's table: 0 EvaluateSimpleCondition(loc, scope_name, condition, ctx).
//
// CInferenceEngine's table, in slot order (later slots are appended):
//   0 NewContext()  1 GetScopeInfo(loc, scope_name, ctx)  2 Resolve(fully_scoped, ctx)
//   3 ResolveHint(fully_scoped, ctx)  4 GetIsDef(loc, scope_name, ctx)  5 IsDef(loc, scope_name, ctx)
//   6 _GetInstanceScopeList(loc, inst_scope_name, fallback_loc, ctx)
//   7 GetLocForNameInImportNamespace(module_name, importing_loc, ctx)  8 LookupName(fully_scoped, ctx, all_scopes)
//   9 SingleResolvedIter(ibytes, loc, scope_name, prefix_filter, ctx)
//  10 LookupResultsIter(lookup_results, prefix_filter, ctx)
//  11 ScopeInfoIter(loc, scope_name, for_attrib, include_builtins, leaf_only, ctx)
//  12 _SingleResolvedInfo(ibytes, loc, scope_name, conditional, keep_prefixes)
//  13 _PopPrefixesFromWithinTypeHint(single, ctx)  14 _UnwrapTermAndPopPrefixes(term)
//  15 ReduceResolved(resolved, keep_any, expand, ctx)  16 _TypeHintForResolved(resolved, loc, scope_name, ctx)
//  17 _ReplaceTypingConstructs(resolved, ctx)  18 _AddResolvedsForProperty(resolved, single, ctx)
// Every slot follows the dispatch convention (a Python subclass may redefine it).
//
// What the engine reads: the modules of its search path (directories, in
// order; a compiled module is read from the .pyi stub that
// tools/gen/gen_builtin_stubs.py wrote for it into the installation's stubs/), as
// text cut into logical lines and analysed by nodelore's analyzer; no file is
// ever run. A file is read when a scope of it is first asked for, and again
// when its modification time changed: the time is checked at most once
// between two NewContext calls (_fWarmScopes holds the scopes so checked,
// which GetScopeInfo answers from without calling into Python). An editor's
// unsaved text is read in place of its file while _fState.texts holds it
// (path -> [text, None]; a NewContext after each change). What Resolve
// found is kept across NewContext calls with the disk reads it was found
// from, and answers while those read as they did (checked once in a context,
// when it is asked for); the warm roads note what they answer from in the
// top frame of the reads (_fReads), so that what is found around them is
// kept with their reads too.
//
// What the scanner adds to the walker's records, in the info-bytes format
// (symbolinfo.h): for each class and def statement its info (PackClassInfo,
// PackDefInfo: a def in a class body is a method, else a function) under
// its name in the enclosing scope, and a scope of its own named by the
// leaf, index-suffixed ("f|0|", "f|1|" for a second def of f in one scope);
// `self.x = ...` in a method, under x in the class's instance scope ("C|0|()"),
// its value read in the method's scope (a kSpecificScopeKind prefix); the
// records of lines inside `if`/`elif`/`else`/`while` behind a condition
// prefix (kConditionalKind) holding the condition in parentheses, decided by
// the engine's CSimpleConditionEvaluator; names a def declares global in the
// module scope; the index of its logical line (in the file's, from 0) after
// each set-with-hint record of an annotated name (kSetTypeHintPrefix then
// kLogicalIndexPrefix and the digits: ":h:L12"), which
// GetLogicalIndexFromInfoBytes reads back.
//
// Resolve follows, never evaluating anything and bounded in depth: names
// through the enclosing defs, the module (with the star imports of literal
// __all__ or public names) and the builtins; dotted names through modules
// (absolute and relative imports, packages and their submodules) and classes
// (own scope, then bases); simple assignments and import aliases; every
// alternative of conditionals and try/except that the evaluator does not
// rule out. A subscripted class gives the specialised class, a called class
// its instance, a called def what its return annotation names.
#pragma once

#include <Python.h>

#include "inferenceengine_classes.h"
#include "runtime.h"

namespace pysource::inferenceengine {

inline constexpr const char kModuleName[] = "pysource.inferenceengine";

}  // namespace pysource::inferenceengine
