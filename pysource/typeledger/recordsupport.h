// What the units of the details records share (typevarinfo.cpp, ledger.cpp,
// specialize.cpp, store_interface.cpp, classdetails.cpp, specialform.cpp,
// selfvar.cpp, pseudoscopes.cpp): recursion guards, the checks that fields
// and outside results hold what native code reads, and the symbol-information
// helpers that are Python-level functions.
#pragma once

#include <vector>

#include "typeledger_impl.h"
#include "namespaces.h"

namespace pysource::typeledger {

using zelvo::Ref;

using zelvo::Deeper;

using zelvo::Expected;  // TypeError "Expected <what>, got <type>"; null

// `o` when it is a str or None, else null with "Expected str, got ...".
inline PyObject* StrOrNone(PyObject* o) {
  if (o == Py_None || PyUnicode_Check(o)) return o;
  return Expected("str", o);
}
// The same, taking over a new reference (null passes through).
inline Ref StrOrNone(Ref o) {
  if (o && !StrOrNone(o.get())) return Ref();
  return o;
}

// A new reference to `o` when it is None or an instance of `type`, else null
// with "Cannot convert ...".
inline Ref InstanceOrNone(Ref o, PyTypeObject* type) {
  if (!o || zelvo::NoneOrInstance(o.get(), type)) return o;
  return Ref();
}

// Unpacks an iterable into exactly n items (new references in out). The
// failure texts are the interpreter's ("not enough values to unpack
// (expected n, got m)") or, with `short_text`, the shorter "need more than m
// values to unpack" that the type-alias readers report.
int UnpackExactly(PyObject* seq, Py_ssize_t n, Ref* out, bool short_text);

// The Python-level functions of the symbol-information module, looked up in
// its namespace at each call.
PyObject* JoinScopeNames(PyObject* components);  // a list of components
PyObject* AppendScopeSubscripts(PyObject* name, PyObject* subscripts);

// Element 2 of SplitScopeNameFromSuffixes(name): the subscripts text of the
// name's leaf, or None (a new reference), checked to be a str or None.
Ref LeafSubscriptsOfName(PyObject* name);

// The location cache a record's questions go to: its store's `_fLocCache`,
// with the errors of reading it from None ("_fLocCache", then `op` for a
// store without one). A new reference: the questions may run Python.
Ref RecordLocCache(CTypeLedger* self, const char* op);
inline lc::CLocationCache* AsLocCache(const Ref& r) { return reinterpret_cast<lc::CLocationCache*>(r.get()); }

// The engine of the record's store (a new reference), with AttributeError
// naming `store_op` for a record without a store and `engine_op` for a store
// without an engine.
Ref RecordEngine(CTypeLedger* self, const char* store_op, const char* engine_op);
inline ie::CInferenceEngine* AsEngine(const Ref& r) { return reinterpret_cast<ie::CInferenceEngine*>(r.get()); }

// The `loc` of the record's primary single, or null with AttributeError
// "loc" when it has none.
Ref PrimaryLoc(CTypeLedger* self);

// ArePrimaryLocsEquivalent(loc, the primary single's loc) asked of the
// record's location cache: 1, 0, or -1 with an exception set.
int IsPrimaryLocOf(CTypeLedger* self, PyObject* loc);

// The per-file information record of `loc` (a new reference, None when the
// dict holds None), through the record's table.
Ref SingleFileDetailsOf(CTypeLedger* self, PyObject* loc);

// The construction every details record runs first, in its order: the
// scope fields from `defined_scope`, then the primary single, the parent
// details, a new dict of per-file records and the store, each checked.
int InitRecord(CTypeLedger* self, PyObject* defined_scope, PyObject* primary_single, PyObject* parent_details,
               PyObject* details_store);

// Whether the record is a class record (CClassDetails or a subclass).
inline bool IsClassRecord(PyObject* o) { return PyObject_TypeCheck(o, gTypeledgerClasses.CClassDetailsType); }

}  // namespace pysource::typeledger
