// What the units of pysource.symbolinfo share: its published variables and
// the tokenizer function it binds from pysource._quickbits.
#pragma once

#include <Python.h>

#include "symbolinfo_classes.h"
#include "symbolinfo_records.h"

namespace pysource::symbolinfo {

// The published variables (one definition for every unit of the module).
#define SI_KIND(Name, c) inline PyObject* k##Name##Prefix = nullptr; inline char k##Name##Kind = c;
#define SI_KIND_SPEC(Name, c) inline PyObject* k##Name##Spec = nullptr; inline char k##Name##Kind = c;
#define SI_PREFIX_STR(Name) inline PyObject* k##Name##PrefixStr = nullptr;
#define SI_BYTES(name, text) inline PyObject* name = nullptr;
#define SI_STR(name, text) inline PyObject* name = nullptr;
#define SI_SIZE(name, value) inline Py_ssize_t name = value;
#define SI_OPS(name, Class) inline Class* name = nullptr;
#include "symbolinfo_vars.def"

// GetTokenEndUtf8PtrAndLen of pysource._quickbits: the end of the token at
// `start` of UTF-8 text of `remaining` bytes.
using TokenEndFn = Py_ssize_t (*)(const char* utf8_ptr, Py_ssize_t remaining, Py_ssize_t start, int split_fstrings,
                                  int skip_dispatch);
inline TokenEndFn gTokenEnd = nullptr;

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
