// Interface of pysource.symbolinfo: scope names, info bytes, resolved
// symbols and the encoding of literals.
//
// What crosses module boundaries is declared here once: the published native
// functions (their signature types), the published variables
// (symbolinfo_vars.def), the classes bound by type (symbolinfo.decl, through
// the generated symbolinfo_classes.h) and the inline primitives at the end of
// this header. A module that includes it binds what the primitives need by
// binding pysource.symbolinfo (a binds line of its declaration) and places
// their Python forms in its own namespace with AddSymbolinfoForms() or
// InstallSymbolinfoForms() of the generated symbolinfo_forms.h.
//
// ---------------------------------------------------------------------------
// Scope names
//
// A scope name is a str: the empty str is a module's top level
// (kModuleScopeName); otherwise it is one or more components joined by ".":
//
//   scope     := "" | component ("." component)*
//   component := leaf subscripts?
//   leaf      := name "|" index "|"      a class or def: "object|0|", "C|1|"
//              | name "|type|"           the pseudo scope of a type alias ("Pair|type|")
//              | "<def-line>"            (kDefLineScopeName) the header of the def or
//                                        class it follows: "f|0|.<def-line>", so a
//                                        def-line scope ends with _kDotLineScopeName
//   subscripts:= "[" term ("," term)* "]"   e.g. "C|0|[int]", "D|0|[KT,VT]"
//
// `index` counts the definitions of the same name in one scope from 0
// (kScopeIndexSep, "|", brackets it). Subscripts are written without spaces,
// and nothing else in a scope name holds one, so a scope name never holds a
// space byte (the info bytes below rely on that). A "." or "|" inside
// brackets or inside a string literal of a term belongs to the term: every
// split of a scope name is made outside brackets and string literals.
// An instance name is a class's dotted name followed by kClassInstanceSuffix
// ("()"): GetInstanceNameForClass("a.C") is "a.C()".
//
// ---------------------------------------------------------------------------
// Info bytes
//
// A compound info-bytes buffer is UTF-8 bytes holding entries separated by
// ";" at bracket depth 0 outside string literals (a string literal starts at
// a quote and ends where the tokenizer of pysource._quickbits ends it). An
// entry is zero or more special prefixes (":" followed by kSpecificUrlKind,
// kSpecificScopeKind or kConditionalKind, content up to and including the
// next space; ":" followed by kBuiltinModuleKind or kTypingModuleKind, no
// content) and then the entry's own info bytes: a kind prefix of kPrefixLen
// (2) bytes, ":" and the kind byte, followed by the payload; text that does
// not start with ":" is a plain equivalence (kPlainEquivKind).
//
// Payloads written by this module:
//
//   kWithinExprPrefix + decimal token index
//   kTypedLiteralPrefix + type name [+ ": " + literal text]
//   kExpressionEquivPrefix + field                   an expression
//   kExpressionEquivPrefix + field(op) " " field(value)   an augmented assignment
//   kCalledPrefix + field(trailers) " " field(call text)
//   kDiscardCallResultStatementPrefix + field(statement text)
//   kSetTrailersPrefix + field(trailers) " " field(value text)
//   kTypeParameterPrefix + field(prefix) " " field(bound) " " field(default)
//   kGenericTypeAliasPrefix + field(name) " " field(params) " " field(definition)
//   kClassPrefix + leaf " (" field(bases) " " field(type params) ")"
//   kFunctionPrefix, kMethodPrefix or kUnboundMethodPrefix + leaf
//       " (" field(args) " " field(return hint) " " field(type params) " " field(decorators) ")"
//     leaf: the scope-name component the statement defines ("C|0|"); bases
//     and args: the lists as written between the parentheses; type params and
//     decorators: bracketed lists ("[T: int, *Ts]", "[staticmethod]"). A class
//     info may end after its leaf (CreateSingleResolvedForClass writes such);
//     UnpackClassInfo and UnpackDefInfoStr read them back into records.
//   plain equivalence: the expression text itself when it is safe (below) and
//     does not start with ":", else kPlainEquivSpec + field(expression)
//
// A field is None or the interpreter's repr of the text as a str: a complete
// one-line string literal with every control character, backslash and quote
// escaped, so whatever the source held, a field never ends an entry, never
// opens a bracket or a string that runs on, and holds no NUL byte.
// UnpackFields of packedops reads the fields back (ObjectForStringLiteral).
//
// Verbatim text (a plain equivalence, a literal text) is taken only when it
// is safe: no NUL byte, every string literal closed inside the text, the
// bracket depth 0 at its end, and no ";" at depth 0. Text that is not safe
// is written as a field instead: EncodeStringLiteral gives a string literal
// that is not safe the repr of the value it denotes (or, when it does not
// decode, the repr of its source text), so the text in the info bytes is
// always one complete literal.
#pragma once

#include <Python.h>

#include <initializer_list>

#include "runtime.h"
#include "symbolinfo_classes.h"
#include "symbolinfo_records.h"

namespace pysource::symbolinfo {

inline constexpr const char kModuleName[] = "pysource.symbolinfo";

// --- published native functions and variables ---------------------------------
// Declared in symbolinfo.decl (the variables with their values in
// symbolinfo_vars.def): the function types (<Name>Fn; the trailing int is the
// dispatch flag, passed as 0), the record gSymbolinfo of what a module bound
// and its binder come from the generated symbolinfo_classes.h. Binding
// pysource.symbolinfo binds what the primitives below read.

// --- inline primitives ----------------------------------------------------------------

inline int IsDefKind(char kind) {
  const SymbolinfoPublished& a = gSymbolinfo;
  return kind == *a.kFunctionKind || kind == *a.kMethodKind || kind == *a.kUnboundMethodKind;
}

inline int IsDefOrClassKind(char kind) { return IsDefKind(kind) || kind == *gSymbolinfo.kClassKind; }

// The kind of NUL-terminated info bytes.
inline char GetInfoBytesKind(const char* ibytes_ptr) {
  if (ibytes_ptr[0] == ':' && ibytes_ptr[1] != '\0') return ibytes_ptr[1];
  return *gSymbolinfo.kPlainEquivKind;
}

// 1 when the length of scope is 0; -1 with TypeError for an object without one.
inline int IsTopLevelModuleScope(PyObject* scope) {
  Py_ssize_t n = PyObject_Length(scope);
  return n < 0 ? -1 : n == 0;
}

inline int IsDefLineScope(PyObject* scope) {
  if (scope == Py_None) {
    zelvo::NoAttribute(Py_None, "endswith");
    return -1;
  }
  if (!PyUnicode_Check(scope)) {
    zelvo::Expected("str", scope);
    return -1;
  }
  Py_ssize_t r = PyUnicode_Tailmatch(scope, *gSymbolinfo.kDotLineScopeName, 0, PY_SSIZE_T_MAX, 1);
  return r < 0 ? -1 : static_cast<int>(r);
}

// Compares lengths only: whether def_line_scope could be maybe_parent's def-line scope.
inline int IsParentOfDefLineScope(PyObject* maybe_parent, PyObject* def_line_scope) {
  Py_ssize_t a = PyObject_Length(maybe_parent);
  if (a < 0) return -1;
  Py_ssize_t b = PyObject_Length(def_line_scope);
  if (b < 0) return -1;
  return b - a == PyUnicode_GET_LENGTH(*gSymbolinfo.kDotLineScopeName);  // (no overflow: both >= 0)
}

// The index after the string literal or bracketed group that starts at pos,
// else pos + 1; -1 at or past end_pos, or with an exception set. The caller
// keeps 0 <= pos and end_pos within the text (the Python form checks both).
inline Py_ssize_t NextNonNestedUtf8PtrIndex(const char* utf8_ptr, Py_ssize_t pos, Py_ssize_t end_pos) {
  if (pos >= end_pos) return -1;
  char c = utf8_ptr[pos];
  if (c == '"' || c == '\'' || c == '(' || c == '[' || c == '{') {
    Py_ssize_t r = gSymbolinfo.NonInlineNextNonNestedUtf8PtrIndex(utf8_ptr, pos, end_pos, 0);
    return r < 0 ? -1 : r;
  }
  return pos + 1;
}

// CScope methods.
inline PyObject* CScope_UnspecializedNameForm(CScope* self) {
  if (self->fUnspecializedName == Py_None) {
    PyObject* r = gSymbolinfo.RemoveAllScopeNameSubscripts(self->name, 0);
    if (!r) return nullptr;
    if (r != Py_None && !PyUnicode_Check(r)) {
      zelvo::Expected("str", r);
      Py_DECREF(r);
      return nullptr;
    }
    zelvo::SetRef(self->fUnspecializedName, r);
    Py_DECREF(r);
  }
  return Py_NewRef(self->fUnspecializedName);
}

inline PyObject* CScope_ParentNameForm(CScope* self) { return gSymbolinfo.ParentScopeName(self->name, 0, nullptr); }

inline PyObject* CScope_ParentAndLeafForm(CScope* self) {
  return gSymbolinfo.ParentAndLeafScopeNames(self->name, 0);
}

inline int CScope_IsTopLevelModuleForm(CScope* self) {
  if (self->name == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return -1;
  }
  return PyUnicode_GET_LENGTH(self->name) == 0;
}

// The type-hint flag reaches FullyScopedNameWithScope, whose optional flag
// means exactly that.
inline PyObject* CScope_ExprInForm(CScope* self, PyObject* expr, int type_hint) {
  if (expr != Py_None && !PyUnicode_Check(expr)) {
    zelvo::Expected("str", expr);
    return nullptr;
  }
  tFullyScopedNameOptionals opt = {1, type_hint};
  return reinterpret_cast<PyObject*>(gSymbolinfo.FullyScopedNameWithScope(self, expr, 0, &opt));
}

// CKindFilter: the flag of a kind code 0 to 127 (the caller keeps it there).
// Its constructor takes each call shape its users write: no argument (an
// empty filter), one to six kind prefixes one by one, or one sequence of
// prefixes. CreateSingleResolvedForInstance and CreateSingleResolvedForClass
// take a CScope or a location and a scope name.
inline int CKindFilter_KindMatches(CKindFilter* self, char kind) {
  auto k = static_cast<unsigned char>(kind);
  return k < 128 ? self->fFlags.flags[k] : 0;
}

inline int CKindFilter_KindMatchesForm(CKindFilter* self, char kind) {
  if (kind < 0) {
    PyErr_Format(PyExc_ValueError, "kind code %d is outside 0 to 127", kind);
    return -1;
  }
  return CKindFilter_KindMatches(self, kind);
}

// A new CKindFilter of the kind prefixes (the bound variables' values as
// they stand when it is called): given one by one (as positional arguments),
// or, `as_one_sequence`, as one tuple. A new reference, or null with the
// constructor's error.
inline PyObject* NewKindFilter(std::initializer_list<PyObject* const*> prefixes, bool as_one_sequence = false) {
  PyObject* items = PyTuple_New(static_cast<Py_ssize_t>(prefixes.size()));
  if (!items) return nullptr;
  Py_ssize_t i = 0;
  for (PyObject* const* p : prefixes) PyTuple_SET_ITEM(items, i++, Py_NewRef(*p ? *p : Py_None));
  auto* type = reinterpret_cast<PyObject*>(gSymbolinfoClasses.CKindFilterType);
  PyObject* made = as_one_sequence ? PyObject_CallOneArg(type, items) : PyObject_Call(type, items, nullptr);
  Py_DECREF(items);
  return made;
}

}  // namespace pysource::symbolinfo
