// What the units of pysource.symbolinfo share: its published variables and
// the tokenizer function it binds from pysource._quickbits.
#pragma once

#include <Python.h>

#include "symbolinfo_classes.h"
#include "symbolinfo_records.h"

namespace pysource::symbolinfo {

#define SI_KIND(Name, c) extern PyObject* k##Name##Prefix; extern char k##Name##Kind;
#define SI_KIND_SPEC(Name, c) extern PyObject* k##Name##Spec; extern char k##Name##Kind;
#define SI_PREFIX_STR(Name) extern PyObject* k##Name##PrefixStr;
#define SI_BYTES(name, text) extern PyObject* name;
#define SI_STR(name, text) extern PyObject* name;
#define SI_SIZE(name, value) extern Py_ssize_t name;
#define SI_OPS(name, Class) extern Class* name;
#include "symbolinfo_vars.def"
#undef SI_KIND
#undef SI_KIND_SPEC
#undef SI_PREFIX_STR
#undef SI_BYTES
#undef SI_STR
#undef SI_SIZE
#undef SI_OPS

// GetTokenEndUtf8PtrAndLen of pysource._quickbits: the end of the token at
// `start` of UTF-8 text of `remaining` bytes.
using TokenEndFn = Py_ssize_t (*)(const char* utf8_ptr, Py_ssize_t remaining, Py_ssize_t start, int split_fstrings,
                                  int skip_dispatch);
extern TokenEndFn gTokenEnd;

}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {
// Scope-name pieces for the records (scopenames.cpp).
PyObject* ScopeLeaf(PyObject* name, bool without_subscripts);
PyObject* ScopeLeafSubscripts(PyObject* name);  // None when the leaf has none
PyObject* JoinScopeNames(PyObject* parent, PyObject* leaf);  // both str
PyObject* AliasLeafFor(PyObject* name);  // "Pair[int]" -> "Pair|type|[int]"
}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {
// The published native function behind the Python form FullyScopedNameWithScopeForm.
CFullyScopedName* FullyScopedNameWithScope(CScope* scope, PyObject* expr, int skip_dispatch,
                                           tFullyScopedNameOptionals* opt);
}  // namespace pysource::symbolinfo
