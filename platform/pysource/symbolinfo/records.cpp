// pysource.symbolinfo: the records (scopes, scoped names, resolved infos,
// kind filters, unpacked records).
#include <cstring>
#include <string>

#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_module.h"
#include "text.h"

namespace pysource::symbolinfo {

using zelvo::Ref;

namespace {

// A scope of the class itself. A str name is filled in directly (what the
// class's constructor does with it); anything else goes to the constructor,
// which refuses it.
PyObject* NewScope(PyObject* loc, PyObject* name) {
  // A str name skips the constructor, so the two fields are set here just as CScope_New sets them;
  // a rule added there has to be added here too. SetRef takes its own reference, so the caller
  // keeps its references to loc and name.
  if (PyUnicode_Check(name)) {
    auto* scope = zelvo::ConstructDeclared<CScope>(gSymbolinfoClasses.CScopeType);
    if (!scope) return nullptr;
    zelvo::SetRef(scope->loc, loc);
    zelvo::SetRef(scope->name, name);
    return reinterpret_cast<PyObject*>(scope);
  }
  // Reached when name is not a str. None, for example, ends in the TypeError of CScope_New, so
  // callers get null with an exception set.
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(gSymbolinfoClasses.CScopeType), loc, name,
                                      nullptr);
}

PyObject* Compare(PyObject* a, PyObject* b, int op) {
  // Tuples compare item by item, as the records do.
  return PyObject_RichCompare(a, b, op);
}

}  // namespace

// --- CScope ------------------------------------------------------------------------------

int CScope_New(CScope* self, PyObject* loc, PyObject* name) {
  // None is refused before either field is touched, so a failed call leaves the object as it was.
  if (name == Py_None) {
    PyErr_SetString(PyExc_TypeError, "scope name must be str, not None");
    return -1;
  }
  zelvo::SetRef(self->loc, loc);
  zelvo::SetRef(self->name, name);
  return 0;
}

// Three outcomes: null on error, None when ParentScopeName finds no parent, and otherwise a new
// scope at the same loc. Callers must tell None from a CScope before casting.
PyObject* CScope_Parent(CScope* self) {
  Ref parent = Ref::steal(ParentScopeName(self->name, 0, nullptr));
  if (!parent) return nullptr;
  if (parent.get() == Py_None) Py_RETURN_NONE;
  return NewScope(self->loc, parent.get());
}

// Removes the subscripts from every component of the name. When that changes nothing, the scope
// itself is returned with a new reference, so callers may get the same object back and must not
// count on a fresh one.
PyObject* CScope_Unspecialized(CScope* self) {
  Ref name = Ref::steal(CScope_UnspecializedNameForm(self));
  if (!name) return nullptr;
  if (PyUnicode_Compare(name.get(), self->name) == 0) return Py_NewRef(reinterpret_cast<PyObject*>(self));
  return NewScope(self->loc, name.get());
}

// Declared ahead because CScope_UnspecializedLeaf needs the three-argument form, which is defined
// further down.
PyObject* CScope_Specialized(CScope* self, PyObject* subscripts, bool all_of_none);

PyObject* CScope_UnspecializedLeaf(CScope* self) {
  int specialized = CScope_IsLeafSpecialized(self);
  // The test has three results: negative is an error passed on as null, zero means the leaf has no
  // subscripts and the scope itself will do, and a positive one falls through to the rebuild.
  if (specialized <= 0) return specialized < 0 ? nullptr : Py_NewRef(reinterpret_cast<PyObject*>(self));
  // With false, None strips the leaf alone; the subscripts of enclosing components stay.
  return CScope_Specialized(self, Py_None, false);
}

// Builds the leaf from two separate pieces: the part without subscripts, optionally cut before its
// index, and then the subscripts, optionally put back. For "C|0|[int]" the flags (0, 1) give
// "C[int]", (1, 0) give "C|0|" and (0, 0) give "C".
PyObject* CScope_LeafName(CScope* self, int with_index, int with_subscripts) {
  Ref leaf = Ref::steal(ScopeLeaf(self->name, true));
  if (!leaf) return nullptr;
  Py_ssize_t n = PyUnicode_GET_LENGTH(leaf.get());
  // An index ends in a bar, so the last character tells whether there is one to cut. The length
  // test keeps a leaf that is a lone bar out of this branch.
  if (!with_index && n > 1 && PyUnicode_READ_CHAR(leaf.get(), n - 1) == '|') {
    // Searches backwards from just before the closing bar to find the opening one. In "C|0|" n is
    // 4, the search covers positions 0 to 2 and finds 1, so the substring is "C". An opening bar
    // at position 0 is left alone, as cutting there would give an empty leaf.
    Py_ssize_t bar = PyUnicode_FindChar(leaf.get(), '|', 0, n - 1, -1);
    if (bar > 0) leaf = Ref::steal(PyUnicode_Substring(leaf.get(), 0, bar));
    if (!leaf) return nullptr;
  }
  if (!with_subscripts) return leaf.release();
  Ref subs = Ref::steal(ScopeLeafSubscripts(self->name));
  if (!subs) return nullptr;
  // No subscripts is reported as None, not as an empty str, so it has to be handled before the
  // concatenation.
  return subs.get() == Py_None ? leaf.release() : PyUnicode_Concat(leaf.get(), subs.get());
}
PyObject* CScope_LeafSubscripts(CScope* self) { return ScopeLeafSubscripts(self->name); }

// Returns 1 or 0, or -1 with an exception set, so callers must not use the result as a plain truth
// value.
int CScope_IsLeafSpecialized(CScope* self) {
  Ref s = Ref::steal(ScopeLeafSubscripts(self->name));
  return s ? s.get() != Py_None : -1;
}

int CScope_IsSpecialized(CScope* self) {
  Ref name = Ref::steal(CScope_UnspecializedNameForm(self));
  if (!name) return -1;
  // Comparing lengths is enough, since the unspecialised form differs from the name by having
  // subscripts taken out.
  return PyUnicode_GET_LENGTH(name.get()) != PyUnicode_GET_LENGTH(self->name);
}

int CScope_IsInstance(CScope* self) {
  // The final 1 asks for a match at the end of the name; 0 would test the start.
  Py_ssize_t r = PyUnicode_Tailmatch(self->name, kClassInstanceSuffix, 0, PY_SSIZE_T_MAX, 1);
  return r < 0 ? -1 : static_cast<int>(r);
}

int CScope_NameMatches(CScope* self, PyObject* name) {
  // A value that is not a str is simply no match and raises nothing. Equal names are then settled
  // before the looser matching rules of _CScopeNameOps_NamesMatch are asked.
  if (!PyUnicode_Check(name)) return 0;
  if (PyUnicode_Compare(name, self->name) == 0) return 1;
  return _CScopeNameOps_NamesMatch(nullptr, self->name, name);
}

PyObject* CScope_ChildScope(CScope* self, PyObject* leaf) {
  if (leaf == Py_None) {
    PyErr_SetString(PyExc_TypeError, "leaf must be str, not None");
    return nullptr;
  }
  Ref name = Ref::steal(JoinScopeNames(self->name, leaf));
  return name ? NewScope(self->loc, name.get()) : nullptr;
}

PyObject* CScope_ChildTypeAliasScope(CScope* self, PyObject* name) {
  // Checked here although CScope_ChildScope checks for None as well: that later check sees the
  // leaf made from the name, and its message speaks of the leaf.
  if (name == Py_None) {
    PyErr_SetString(PyExc_TypeError, "name must be str, not None");
    return nullptr;
  }
  Ref leaf = Ref::steal(AliasLeafFor(name));
  if (!leaf) return nullptr;
  return CScope_ChildScope(self, leaf.get());
}

PyObject* CScope_AsExpr(CScope* self) {
  // The empty name is answered before anything else because the code below casts parent to a
  // CScope, which relies on the name having a leaf inside some parent.
  if (PyUnicode_GET_LENGTH(self->name) == 0) Py_RETURN_NONE;
  Ref parent = Ref::steal(CScope_Parent(self));
  Ref leaf = Ref::steal(ScopeLeaf(self->name, false));
  if (!parent || !leaf) return nullptr;
  // "C|0|[int]" reads as "C[int]" in the parent scope.
  Py_ssize_t bar = PyUnicode_FindChar(leaf.get(), '|', 0, PyUnicode_GET_LENGTH(leaf.get()), 1);
  Ref expr;
  if (bar >= 0) {
    // Everything from the first bar on is dropped and the subscripts are fetched separately. For
    // "C|0|[int]" bar is 1, bare is "C" and subs is "[int]", which gives "C[int]"; for "C|0|" subs
    // is None and the result is "C".
    Ref subs = Ref::steal(ScopeLeafSubscripts(self->name));
    Ref bare = Ref::steal(PyUnicode_Substring(leaf.get(), 0, bar));
    if (!subs || !bare) return nullptr;
    expr = subs.get() == Py_None ? std::move(bare) : Ref::steal(PyUnicode_Concat(bare.get(), subs.get()));
  } else {
    expr = std::move(leaf);
  }
  if (!expr) return nullptr;
  return reinterpret_cast<PyObject*>(
      FullyScopedNameWithScope(reinterpret_cast<CScope*>(parent.get()), expr.get(), 0, nullptr));
}

// The two-argument form treats None as a request to strip the whole name, unlike
// CScope_UnspecializedLeaf, which passes false.
PyObject* CScope_Specialized(CScope* self, PyObject* subscripts) { return CScope_Specialized(self, subscripts, true); }

// The scope with its leaf's subscripts replaced; None removes them, from the
// leaf only or, with `all_of_none`, from every component.
PyObject* CScope_Specialized(CScope* self, PyObject* subscripts, bool all_of_none) {
  if (subscripts == Py_None && all_of_none) return CScope_Unspecialized(self);
  Ref parent = Ref::steal(ParentScopeName(self->name, 0, nullptr));
  Ref leaf = Ref::steal(ScopeLeaf(self->name, true));
  if (!parent || !leaf) return nullptr;
  // The leaf was fetched without its subscripts, so appending replaces the old ones instead of
  // adding a second set: "C|0|[int]" with "[str]" becomes "C|0|[str]". The subscripts must come
  // with their brackets, as they are appended unchanged.
  Ref new_leaf = subscripts == Py_None ? leaf : Ref::steal(PyUnicode_Concat(leaf.get(), subscripts));
  if (!new_leaf) return nullptr;
  // With no parent there is nothing to join to, and the new leaf is the whole name.
  if (parent.get() == Py_None) return NewScope(self->loc, new_leaf.get());
  Ref name = Ref::steal(JoinScopeNames(parent.get(), new_leaf.get()));
  return name ? NewScope(self->loc, name.get()) : nullptr;
}

// A scope hashes and compares as the pair (loc, name) does; both are
// worked out here without making the pair. The hash is the pair's own
// (the interpreter's tuple hash of two items).
Py_hash_t CScope_Hash(PyObject* o) {
  auto* self = reinterpret_cast<CScope*>(o);
  // These are the 64-bit constants of the interpreter's tuple hash. They and the rotation below
  // must stay as they are, or a scope would no longer hash like the pair (loc, name).
  constexpr Py_uhash_t kPrime1 = 11400714785074694791ULL, kPrime2 = 14029467366897019727ULL,
                       kPrime5 = 2870177450012600261ULL;
  Py_uhash_t acc = kPrime5;
  for (PyObject* item : {self->loc, self->name}) {
    Py_hash_t lane = PyObject_Hash(item);
    // -1 from PyObject_Hash means that an exception is set, for instance by an unhashable loc, so
    // it is passed on and not mixed in.
    if (lane == -1) return -1;
    acc += static_cast<Py_uhash_t>(lane) * kPrime2;
    // A rotation left by 31 bits; the two shifts add up to 64, the width of the accumulator.
    acc = (acc << 31) | (acc >> 33);
    acc *= kPrime1;
  }
  // The 2 is the number of items hashed and would have to follow any change to the list in the
  // loop.
  acc += 2 ^ (kPrime5 ^ 3527539UL);
  // A hash slot may return -1 solely to report an error, so a sum that happens to equal it is
  // swapped for the same substitute the tuple hash uses.
  return acc == static_cast<Py_uhash_t>(-1) ? 1546275796 : static_cast<Py_hash_t>(acc);
}

PyObject* CScope_RichCompare(PyObject* a, PyObject* b, int op) {
  // Scopes have equality but no order. NotImplemented lets Python try the other operand, and an
  // ordering such as a < b between two scopes ends in a TypeError.
  if (!PyObject_TypeCheck(b, gSymbolinfoClasses.CScopeType) || (op != Py_EQ && op != Py_NE)) Py_RETURN_NOTIMPLEMENTED;
  auto* x = reinterpret_cast<CScope*>(a);
  auto* y = reinterpret_cast<CScope*>(b);
  // as the pairs compare: item by item, the first unequal one deciding
  Ref hold_x = Ref::borrow(a), hold_y = Ref::borrow(b);
  // Comparing the locations can run arbitrary Python code, which might rebind fields or drop
  // references. Holding both objects and the fields being compared keeps the pointers valid until
  // the comparison is over.
  Ref xl = Ref::borrow(x->loc), yl = Ref::borrow(y->loc);
  int same = PyObject_RichCompareBool(xl.get(), yl.get(), Py_EQ);
  // Names are compared when the locations are equal; otherwise same is already 0, or -1 for an
  // error, and is handled below.
  if (same > 0) {
    Ref xn = Ref::borrow(x->name), yn = Ref::borrow(y->name);
    same = PyObject_RichCompareBool(xn.get(), yn.get(), Py_EQ);
  }
  if (same < 0) return nullptr;
  return PyBool_FromLong(op == Py_EQ ? same : !same);
}

PyObject* CScope_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CScope*>(o);
  return PyUnicode_FromFormat("CScope(%R, %R)", self->loc, self->name);
}

PyObject* Scope(PyObject* loc, PyObject* name) { return NewScope(loc, name); }

// --- CFullyScopedName ------------------------------------------------------------------------

int CFullyScopedName_New(CFullyScopedName* self, CScope* scope, PyObject* name, int type_hint) {
  // None is a valid name here, unlike in CScope_New. The check comes before the first assignment,
  // so a refused name changes nothing.
  if (name != Py_None && !PyUnicode_Check(name)) {
    zelvo::Expected("str", name);
    return -1;
  }
  // A missing scope is stored as None, so the field can be shown or packed into a key without a
  // null test. Code that casts it to CScope has to test for None first.
  zelvo::SetRef(self->scope, scope ? reinterpret_cast<PyObject*>(scope) : Py_None);
  zelvo::SetRef(self->name, name);
  // Reduced to 0 or 1 because the value becomes part of the key: hints of 1 and 2 would otherwise
  // make equal records differ.
  self->type_hint = type_hint ? 1 : 0;
  return 0;
}

// Makes a new record with the same scope and name and leaves this one unchanged, so its hash stays
// valid wherever it serves as a key.
PyObject* CFullyScopedName_ReplaceTypeHint(CFullyScopedName* self, int type_hint) {
  tFullyScopedNameOptionals opt = {1, type_hint};
  // Turns the stored None back into the null pointer that stands for "no scope" in the C++ calls,
  // the reverse of what CFullyScopedName_New does.
  CScope* scope = self->scope == Py_None ? nullptr : reinterpret_cast<CScope*>(self->scope);
  return reinterpret_cast<PyObject*>(FullyScopedNameWithScope(scope, self->name, 0, &opt));
}

PyObject* CFullyScopedName_GetLoc(CFullyScopedName* self) {
  if (self->scope == Py_None) Py_RETURN_NONE;
  return Py_NewRef(reinterpret_cast<CScope*>(self->scope)->loc);
}

PyObject* CFullyScopedName_GetScopeName(CFullyScopedName* self) {
  if (self->scope == Py_None) Py_RETURN_NONE;
  return Py_NewRef(reinterpret_cast<CScope*>(self->scope)->name);
}

namespace {
// The one key behind both hash and equality, which keeps equal records hashing equally. A field
// that is to count for equality belongs here. The tuple holds its own references to scope and
// name.
Ref NameKey(PyObject* o) {
  auto* self = reinterpret_cast<CFullyScopedName*>(o);
  return Ref::steal(Py_BuildValue("(OOi)", self->scope, self->name, self->type_hint));
}
}  // namespace

Py_hash_t CFullyScopedName_Hash(PyObject* o) {
  Ref key = NameKey(o);
  return key ? PyObject_Hash(key.get()) : -1;
}

PyObject* CFullyScopedName_RichCompare(PyObject* a, PyObject* b, int op) {
  // Equality is the one comparison supported; for an ordering or a foreign type, Python is left to
  // try the other operand.
  if (!PyObject_TypeCheck(b, gSymbolinfoClasses.CFullyScopedNameType) || (op != Py_EQ && op != Py_NE))
    Py_RETURN_NOTIMPLEMENTED;
  Ref ka = NameKey(a);
  Ref kb = NameKey(b);
  if (!ka || !kb) return nullptr;
  return Compare(ka.get(), kb.get(), op);
}

PyObject* CFullyScopedName_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CFullyScopedName*>(o);
  return PyUnicode_FromFormat("CFullyScopedName(%R, %R%s)", self->scope, self->name,
                              self->type_hint ? ", type_hint=True" : "");
}

PyObject* FullyScopedName(PyObject* loc, PyObject* scope_name, PyObject* name) {
  // scope_name must be a str: NewScope sends None to the constructor, whose TypeError is passed on
  // as null. For a name without a scope, FullyScopedNameWithScope takes a null scope instead.
  Ref scope = Ref::steal(NewScope(loc, scope_name));
  if (!scope) return nullptr;
  return reinterpret_cast<PyObject*>(
      FullyScopedNameWithScope(reinterpret_cast<CScope*>(scope.get()), name, 0, nullptr));
}

// --- CSingleResolvedInfo ---------------------------------------------------------------------
//
// A class or def info's payload starts with the leaf scope name of what it
// defines (up to a space); an instance info's is the scope name of its class.

namespace {

// The payload's first word (up to a space outside brackets and string
// literals) as str: a specialised name's subscripts may hold the location
// and scope prefixes of a text read elsewhere, which end at a space.
Ref FirstWord(CSingleResolvedInfo* self) {
  // The payload starts at offset 2, after the colon and the kind code. Bytes without that prefix
  // give an empty str, while a null Ref is kept for errors.
  const char* p = PyBytes_AS_STRING(self->ibytes);
  Py_ssize_t n = PyBytes_GET_SIZE(self->ibytes);
  if (n < 2 || p[0] != ':') return Ref::steal(PyUnicode_FromString(""));
  Py_ssize_t e = 2;
  // A bracket or quote makes the scan jump over the whole group, so spaces inside do not end the
  // word. A payload of "C[x y] z" gives "C[x y]", and one with no space outside groups is taken to
  // its end.
  while (e < n && p[e] != ' ') {
    if (p[e] == '[' || p[e] == '(' || p[e] == '{' || p[e] == '\'' || p[e] == '"') {
      Py_ssize_t next = _NonInlineNextNonNestedUtf8PtrIndex(p, e, n, 0);
      if (next < 0) return Ref();
      e = next;
    } else {
      ++e;
    }
  }
  // Bytes that are not valid UTF-8 become replacement characters, so odd input gives a name that
  // matches nothing sensible instead of an exception.
  return Ref::steal(PyUnicode_DecodeUTF8(p + 2, e - 2, "replace"));
}

bool IsClassOrDef(char kind) { return IsDefOrClassKind(kind); }

}  // namespace

int CSingleResolvedInfo_New(CSingleResolvedInfo* self, PyObject* ibytes, PyObject* loc, PyObject* scope_name,
                            PyObject* conditional) {
  if (ibytes == Py_None) {
    PyErr_SetString(PyExc_TypeError, "info bytes must be bytes, not None");
    return -1;
  }
  if (scope_name != Py_None && !PyUnicode_Check(scope_name)) {
    zelvo::Expected("str", scope_name);
    return -1;
  }
  // The kind is worked out once and then read by all the kind tests, so ibytes must not be
  // exchanged on an existing record without renewing it. Both type checks come earlier, so a
  // refused argument leaves the record untouched.
  self->kind = GetInfoBytesKind(PyBytes_AS_STRING(ibytes));
  zelvo::SetRef(self->ibytes, ibytes);
  zelvo::SetRef(self->loc, loc);
  zelvo::SetRef(self->scope_name, scope_name);
  zelvo::SetRef(self->conditional, conditional);
  return 0;
}

PyObject* SingleResolvedInfo(PyObject* ibytes, PyObject* loc, PyObject* scope_name, PyObject* conditional) {
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(gSymbolinfoClasses.CSingleResolvedInfoType),
                                      ibytes, loc, scope_name, conditional, nullptr);
}

int CSingleResolvedInfo_IsDef(CSingleResolvedInfo* self) { return IsDefKind(static_cast<char>(self->kind)); }
int CSingleResolvedInfo_IsClass(CSingleResolvedInfo* self) { return self->kind == kClassKind; }
int CSingleResolvedInfo_IsInstance(CSingleResolvedInfo* self) { return self->kind == kInstanceKind; }
// The flag widens the test to typed literals, which stand for instances too but keep their class
// in a packed form and not as the first word.
int CSingleResolvedInfo_IsInstanceForm(CSingleResolvedInfo* self, int include_literals) {
  return self->kind == kInstanceKind || (include_literals && self->kind == kTypedLiteralKind);
}
int CSingleResolvedInfo_IsModule(CSingleResolvedInfo* self) { return self->kind == kModuleKind; }
int CSingleResolvedInfo_IsLiteral(CSingleResolvedInfo* self) { return self->kind == kTypedLiteralKind; }
int CSingleResolvedInfo_IsTypeHint(CSingleResolvedInfo* self) { return self->kind == kTypeHintKind; }

PyObject* CSingleResolvedInfo_GetClassNameOfInstance(CSingleResolvedInfo* self) {
  if (self->kind == kTypedLiteralKind) {  // the literal's class: the first item of its unpacked form
    Ref pair = Ref::steal(_CPackedOps_UnpackTypedLiteral(nullptr, self->ibytes));
    if (!pair) return nullptr;
    // An unpacked form that is no tuple, or an empty one, names no class and gives None, not an
    // error.
    if (!PyTuple_Check(pair.get()) || PyTuple_GET_SIZE(pair.get()) < 1) Py_RETURN_NONE;
    return Py_NewRef(PyTuple_GET_ITEM(pair.get(), 0));
  }
  if (self->kind != kInstanceKind) Py_RETURN_NONE;
  return FirstWord(self).release();
}

// Typed literals do not count here, although CSingleResolvedInfo_GetClassNameOfInstance gives a
// class name for them. The result is -1 if the payload's first word cannot be read.
int CSingleResolvedInfo_IsInstanceWithName(CSingleResolvedInfo* self, PyObject* name) {
  if (self->kind != kInstanceKind || !PyUnicode_Check(name)) return 0;
  Ref cls = FirstWord(self);
  if (!cls) return -1;
  return _CScopeNameOps_NamesMatch(nullptr, cls.get(), name);
}

// Joins the scope in which the definition stands with the leaf name from its payload. None means
// that the record defines nothing or has no scope name; null means an error.
PyObject* CSingleResolvedInfo_GetDefinedScopeName(CSingleResolvedInfo* self) {
  if (!IsClassOrDef(static_cast<char>(self->kind)) || self->scope_name == Py_None) Py_RETURN_NONE;
  Ref leaf = FirstWord(self);
  if (!leaf) return nullptr;
  return JoinScopeNames(self->scope_name, leaf.get());
}

PyObject* CSingleResolvedInfo_GetDefinedScope(CSingleResolvedInfo* self) {
  Ref name = Ref::steal(CSingleResolvedInfo_GetDefinedScopeName(self));
  if (!name) return nullptr;
  if (name.get() == Py_None) Py_RETURN_NONE;
  return NewScope(self->loc, name.get());
}

PyObject* CSingleResolvedInfo_GetClassScope(CSingleResolvedInfo* self) {
  // A class record leads to the scope it defines itself, whereas an instance record leads to the
  // scope of its class, whose name the payload already gives in full and which therefore needs no
  // join with scope_name.
  if (self->kind == kClassKind) return CSingleResolvedInfo_GetDefinedScope(self);
  if (self->kind == kTypedLiteralKind) {
    // (only a literal whose class's name stands behind a place has a scope)
    const bool placed = PyBytes_Check(self->ibytes) && PyBytes_GET_SIZE(self->ibytes) > 2 &&
                        PyBytes_AS_STRING(self->ibytes)[2] == ':';
    if (!placed) Py_RETURN_NONE;
    return CSingleResolvedInfo_GetClassScope_Python(self);
  }
  if (self->kind != kInstanceKind) Py_RETURN_NONE;
  Ref cls = FirstWord(self);
  return cls ? NewScope(self->loc, cls.get()) : nullptr;
}

int CSingleResolvedInfo_ClassNameMatches(CSingleResolvedInfo* self, PyObject* name) {
  Ref cls;
  // For a class the full defined name is compared, not just the leaf, so scope_name plays a part;
  // a class without one gives None and matches nothing.
  if (self->kind == kClassKind) cls = Ref::steal(CSingleResolvedInfo_GetDefinedScopeName(self));
  else if (self->kind == kInstanceKind) cls = FirstWord(self);
  else return 0;
  if (!cls) return -1;
  if (cls.get() == Py_None || !PyUnicode_Check(name)) return 0;
  int r = _CScopeNameOps_NamesMatch(nullptr, cls.get(), name);
  // Leaves with both a match (1) and an error (-1); just a plain mismatch goes on to the second
  // attempt.
  if (r != 0) return r;
  // A name written without scope indexes ("TypeVar") names the class
  // whatever index its definition carries ("TypeVar|0|").
  Py_ssize_t bar = PyUnicode_FindChar(name, '|', 0, PyUnicode_GET_LENGTH(name), 1);
  // A name with a bar has stated its index, so the first answer stands: "TypeVar|1|" must not
  // match "TypeVar|0|" by dropping the index. -2 is how the search reports an error, as opposed to
  // -1 for not found.
  if (bar != -1) return bar == -2 ? -1 : 0;
  Ref bare = Ref::steal(PyRemoveAllScopeIndicies(cls.get(), Py_None, 0));
  if (!bare) return -1;
  if (!PyUnicode_Check(bare.get())) return 0;
  return _CScopeNameOps_NamesMatch(nullptr, bare.get(), name);
}

PyObject* CSingleResolvedInfo_GetTypeHintBytes(CSingleResolvedInfo* self) {
  if (self->kind != kTypeHintKind) Py_RETURN_NONE;
  // Drops the two prefix bytes, the colon and the kind code, and copies the rest into new bytes.
  return PyBytes_FromStringAndSize(PyBytes_AS_STRING(self->ibytes) + 2, PyBytes_GET_SIZE(self->ibytes) - 2);
}

PyObject* CSingleResolvedInfo_ReplaceInfoBytes(CSingleResolvedInfo* self, PyObject* ibytes) {
  // Going through the constructor works out the kind afresh from the new bytes. The cached scope
  // is not handed over; the new record makes its own when asked.
  return SingleResolvedInfo(ibytes, self->loc, self->scope_name, self->conditional);
}

PyObject* CSingleResolvedInfo_GetScope(CSingleResolvedInfo* self) {
  // The scope is made on first request and kept in fScope, where None means "not made yet". A
  // record without a scope name caches nothing and answers None each time. Code that changes loc
  // or scope_name would have to reset the cache.
  if (self->fScope == Py_None) {
    if (self->scope_name == Py_None) Py_RETURN_NONE;
    Ref scope = Ref::steal(NewScope(self->loc, self->scope_name));
    if (!scope) return nullptr;
    zelvo::SetRef(self->fScope, scope.get());
  }
  return Py_NewRef(self->fScope);
}

namespace {
Ref InfoKey(PyObject* o, bool for_order) {
  auto* self = reinterpret_cast<CSingleResolvedInfo*>(o);
  PyObject* scope = self->scope_name == Py_None ? Py_None : self->scope_name;
  // For equality and hashing the fields go in as they are, so a missing conditional stays distinct
  // from an empty one.
  if (!for_order) return Ref::steal(PyTuple_Pack(4, self->ibytes, self->loc, scope, self->conditional));
  // Ordered without the location, whose class need not be orderable; ties
  // between locations are broken by their str.
  Ref loc_text = Ref::steal(PyObject_Str(self->loc));
  // None cannot be ordered against bytes or str, so empty values stand in for it and sort first.
  // Without this, sorting records with and without a conditional would raise a TypeError.
  Ref cond = Ref::steal(self->conditional == Py_None ? PyBytes_FromString("") : Py_NewRef(self->conditional));
  Ref scope_text = Ref::steal(scope == Py_None ? PyUnicode_FromString("") : Py_NewRef(scope));
  if (!loc_text || !cond || !scope_text) return Ref();
  // The order of the items is the sort order: bytes, scope name, conditional, and the location's
  // text last, as the tie-breaker.
  return Ref::steal(PyTuple_Pack(4, self->ibytes, scope_text.get(), cond.get(), loc_text.get()));
}
}  // namespace

Py_hash_t CSingleResolvedInfo_Hash(PyObject* o) {
  Ref key = InfoKey(o, false);
  return key ? PyObject_Hash(key.get()) : -1;
}

PyObject* CSingleResolvedInfo_RichCompare(PyObject* a, PyObject* b, int op) {
  if (!PyObject_TypeCheck(b, gSymbolinfoClasses.CSingleResolvedInfoType)) Py_RETURN_NOTIMPLEMENTED;
  // Both operands must be given the same form of key, since the two forms hold different items at
  // the same positions.
  bool order = op != Py_EQ && op != Py_NE;
  Ref ka = InfoKey(a, order);
  Ref kb = InfoKey(b, order);
  if (!ka || !kb) return nullptr;
  return Compare(ka.get(), kb.get(), op);
}

PyObject* CSingleResolvedInfo_Repr(PyObject* o) {
  auto* self = reinterpret_cast<CSingleResolvedInfo*>(o);
  return PyUnicode_FromFormat("CSingleResolvedInfo(%R, %R, %R)", self->ibytes, self->loc, self->scope_name);
}

// --- unpacked records, kind filter ---------------------------------------------------------------

int CUnpackedClassInfo_New(CUnpackedClassInfo* self, PyObject* scope_name, PyObject* bases_text,
                           PyObject* decl_type_params) {
  zelvo::SetRef(self->scope_name, scope_name);
  zelvo::SetRef(self->bases_text, bases_text);
  zelvo::SetRef(self->decl_type_params, decl_type_params);
  return 0;
}

int CDefInfo_New(CDefInfo* self, PyObject* scope_name, PyObject* arg_info_list, PyObject* decl_type_params,
                 PyObject* return_type_hint, PyObject* decorators) {
  zelvo::SetRef(self->scope_name, scope_name);
  zelvo::SetRef(self->arg_info_list, arg_info_list);
  zelvo::SetRef(self->decl_type_params, decl_type_params);
  zelvo::SetRef(self->return_type_hint, return_type_hint);
  // None is stored as an empty tuple, so readers can loop over decorators without testing for
  // None. SetRef takes its own reference, so the tuple outlives the local Ref.
  if (decorators == Py_None) {
    Ref none_given = Ref::steal(PyTuple_New(0));
    if (!none_given) return -1;
    zelvo::SetRef(self->decorators, none_given.get());
    return 0;
  }
  zelvo::SetRef(self->decorators, decorators);
  return 0;
}

int CUnpackedDeclTypeParam_New(CUnpackedDeclTypeParam* self, PyObject* name, PyObject* prefix, PyObject* expr,
                               PyObject* default_text) {
  zelvo::SetRef(self->name, name);
  zelvo::SetRef(self->prefix, prefix);
  zelvo::SetRef(self->expr, expr);
  zelvo::SetRef(self->fDefault, default_text);
  return 0;
}

PyObject* CUnpackedDeclTypeParam_GetDefault(CUnpackedDeclTypeParam* self) { return Py_NewRef(self->fDefault); }

namespace {

// Accepts a colon and one single-byte code. The length is counted in UTF-8 bytes, so a colon
// followed by "é" has three bytes and is refused. 0 serves as the mark for a malformed prefix,
// which is why it cannot be a kind.
int AddKindPrefix(CKindFilter* self, PyObject* item) {
  std::string p;
  if (!AppendUtf8(p, item, "a kind prefix")) return -1;
  // The cast to unsigned char matters because char may be signed: a byte of 0x80 must become 128
  // and fail the range test, not turn into a negative index into flags.
  unsigned char kind = p.size() == 2 && p[0] == ':' ? static_cast<unsigned char>(p[1]) : 0;
  if (kind == 0 || kind > 127) {
    PyErr_Format(PyExc_ValueError, "%R is not a kind prefix (':' and a kind code 1 to 127)", item);
    return -1;
  }
  self->fFlags.flags[kind] = 1;
  return 0;
}

}  // namespace

// The callers make filters in three shapes: CKindFilter() (nothing passes),
// CKindFilter(p1[, p2, ... p6]) (each a prefix, str or bytes), and
// CKindFilter([p1, ...]) (one sequence of prefixes). A None after the first
// argument is no prefix.
int CKindFilter_New(CKindFilter* self, PyObject* prefixes, PyObject* p2, PyObject* p3, PyObject* p4, PyObject* p5,
                    PyObject* p6) {
  // Cleared first, as the code below just switches flags on; with no prefixes given, the filter
  // therefore matches nothing.
  memset(self->fFlags.flags, 0, sizeof self->fFlags.flags);
  PyObject* rest[5] = {p2, p3, p4, p5, p6};
  // A str or bytes must be recognised before the sequence case, because both can be iterated: the
  // str ":x" would otherwise be read as the two items ":" and "x". Any later argument also makes
  // the first one a prefix, so a sequence cannot be combined with further prefixes.
  bool single = PyUnicode_Check(prefixes) || PyBytes_Check(prefixes);
  for (PyObject* p : rest) single = single || p != Py_None;
  if (single) {
    if (AddKindPrefix(self, prefixes) < 0) return -1;
    for (PyObject* p : rest)
      if (p != Py_None && AddKindPrefix(self, p) < 0) return -1;
    return 0;
  }
  if (prefixes == Py_None) return 0;
  Ref it = Ref::steal(PyObject_GetIter(prefixes));
  if (!it) return -1;
  for (;;) {
    Ref item = Ref::steal(PyIter_Next(it.get()));
    if (!item) break;
    if (AddKindPrefix(self, item.get()) < 0) return -1;
  }
  // PyIter_Next returns null both at the end and on failure, so the pending exception is what
  // tells a finished sequence from one that broke off.
  return PyErr_Occurred() ? -1 : 0;
}

int CKindFilter_MatchesInfoBytes(CKindFilter* self, PyObject* ibytes) {
  // Uses the same GetInfoBytesKind as CSingleResolvedInfo_New, so a filter judges raw bytes by the
  // kind a record made from them would have. ibytes must be a bytes object, as the macro does not
  // check in release builds.
  return CKindFilter_KindMatches(self, GetInfoBytesKind(PyBytes_AS_STRING(ibytes)));
}

}  // namespace pysource::symbolinfo
