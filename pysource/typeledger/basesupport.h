// What the store's base-class, type-variable and method-flag units share:
// the outside objects the store reaches (its engine, typing support and
// location caches), checked before their tables are used, and small list and
// text helpers. Every helper returns null (or -1) with an exception set.
#pragma once

#include <Python.h>

#include "infercalls.h"
#include "typeledger_impl.h"
#include "namespaces.h"

namespace pysource::typeledger::bases {

using zelvo::Ref;

// The store's own fields and the engine's, as the classes their operations
// need ("'NoneType' object has no attribute ..." for None, else "Cannot
// convert ..."); borrowed.
lc::CLocationCache* StoreLocCache(_CDetailsStoreImpl* self, const char* op);
it::CTypingGenericSupport* StoreTyping(_CDetailsStoreImpl* self, const char* op);
ie::CInferenceEngine* StoreEngine(_CDetailsStoreImpl* self, const char* op);
lc::CLocationCache* EngineLocCache(_CDetailsStoreImpl* self, const char* op);
cs::CCallableSupport* EngineCallableSupport(_CDetailsStoreImpl* self, const char* op);

// The builtins location that a location cache remembers (a new reference,
// possibly None).
PyObject* BuiltinLoc(lc::CLocationCache* cache);

// A context argument as the context its operations need (None: "no
// attribute `op`").
ic::CInferContext* ContextFor(ic::CInferContext* ctx, const char* op);

// `o` is None or an instance of `type`: 0, else -1 with "Cannot convert".
int CheckInstanceOrNone(PyObject* o, PyTypeObject* type);
// A result that must be None or of `type` (a new reference, or null; the
// reference is released on a mismatch).
PyObject* ResultOfType(PyObject* r, PyTypeObject* type);
// `o` must be exactly a list (or None when `none_ok`): "Expected list, got ...".
int CheckExactList(PyObject* o, bool none_ok);
// The length of a list-typed argument ("object of type 'NoneType' has no
// len()" for None).
Py_ssize_t ListLen(PyObject* list);

// Unpacks an item of two as a for loop's target does: the interpreter's
// "cannot unpack non-iterable ...", "too many values to unpack (expected 2)"
// and "not enough values to unpack (expected 2, got n)". New references.
int UnpackPair(PyObject* item, Ref* first, Ref* second);

// str(o) == text, by the interpreter's comparison (-1 on error).
int EqualsText(PyObject* o, const char* text);

// A str field or result as text: "Expected str, got ..." otherwise.
int CheckStr(PyObject* o);

// Reads an attribute by name (a new reference).
PyObject* Attr(PyObject* o, const char* name);

// The typing support's and location cache's answers, through their tables.
int IsPyiLocation(lc::CLocationCache* cache, PyObject* loc);

// The builtin object class as a base expression: "object" read at the
// module level of the builtins location that the engine's cache gives.
PyObject* BuiltinObjectName(_CDetailsStoreImpl* self);

// The parts of `text` between top-level commas, each stripped (the outside
// NonNestedSplit with its final option set).
PyObject* SplitAtCommas(PyObject* text);

}  // namespace pysource::typeledger::bases
