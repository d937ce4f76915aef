// What the units of pysource.symbolinfo share: its published variables and
// the tokenizer function it binds from pysource._quickbits.
#pragma once

#include <Python.h>

#include "quickbits_classes.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_records.h"

namespace pysource::symbolinfo {

// The published variables are declared in the generated symbolinfo_classes_impl.h
// and defined in module.cpp.

// GetTokenEndUtf8PtrAndLen of pysource._quickbits: the end of the token at
// `start` of UTF-8 text of `remaining` bytes.
inline auto& gTokenEnd = ::pysource::quickbits::gQuickbits.GetTokenEndUtf8PtrAndLen;

}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {
// Scope-name pieces for the records (scopenames.cpp).
PyObject* ScopeLeaf(PyObject* name, bool without_subscripts);
PyObject* ScopeLeafSubscripts(PyObject* name);  // None when the leaf has none
PyObject* JoinScopeNames(PyObject* parent, PyObject* leaf);  // both str
PyObject* AliasLeafFor(PyObject* name);  // "Pair[int]" -> "Pair|type|[int]"
// (base name, index suffix of the leaf, the leaf's subscripts or None) of a
// scope name (str, or UTF-8 bytes).
PyObject* SplitScopeNameFromSuffixes(PyObject* name);
}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {
// The published native function behind the Python form FullyScopedNameWithScopeForm.
CFullyScopedName* FullyScopedNameWithScope(CScope* scope, PyObject* expr, int skip_dispatch,
                                           tFullyScopedNameOptionals* opt);
}  // namespace pysource::symbolinfo
