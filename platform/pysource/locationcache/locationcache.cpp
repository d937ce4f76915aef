// pysource.locationcache: the location cache of the analysis package.
#include "locationcache.h"

#include <cstring>

#include "helpers.h"
#include "locationcache_classes_impl.h"

namespace pysource::locationcache {

using zelvo::Ref;

// Answers questions about module locations from what the constructor was given: two dicts keyed by
// location, a set of standard library names and a few fixed locations. The constructor fills the
// fields the queries read, except the builtins location and the four single resolveds, which are
// made on first use and then kept. Queries that build on one another mostly go through the vtab,
// so a subclass's redefinition also changes the answers derived from it. Yes/no queries return 1
// or 0, or -1 with a Python exception set.
int CLocationCache_New(CLocationCache* self, PyObject* builtin_loc, PyObject* typing_loc, Py_ssize_t major_version,
                       PyObject* import_names, PyObject* primary_locs, PyObject* types_loc, PyObject* stdlib_names,
                       PyObject* typing_class_loc) {
  Ref names_set;
  if (stdlib_names == Py_None) {
    // PySys_GetObject lends its reference, so a new one is taken before Ref::steal owns it. An
    // interpreter without this attribute gives an empty set, and then no name counts as standard
    // library.
    Ref sys_names = Ref::steal(PySys_GetObject("stdlib_module_names") ? Py_NewRef(PySys_GetObject("stdlib_module_names"))
                                                                        : PyFrozenSet_New(nullptr));
    names_set = Ref::steal(sys_names ? PyFrozenSet_New(sys_names.get()) : nullptr);
  } else {
    names_set = Ref::steal(PyFrozenSet_New(stdlib_names));
  }
  if (!names_set) return -1;
  Ref types = types_loc == Py_None ? Ref::steal(PyUnicode_FromString("<types>")) : Ref::borrow(types_loc);
  if (!types) return -1;
  zelvo::SetRef(self->fStdlibNames, names_set.get());
  zelvo::SetRef(self->fTypesLoc, types.get());
  self->fFetchSingleResolveds = 1;
  if (major_version != 2 && major_version != 3) {
    PyErr_Format(PyExc_ValueError, "major_version must be 2 or 3, not %zd", major_version);
    return -1;
  }
  // Shallow copies: entries the caller later adds to or removes from its own dicts do not show
  // here. PyDict_Copy fails on anything that is not a dict, and the constructor fails with it.
  Ref names = import_names == Py_None ? Ref::steal(PyDict_New()) : Ref::steal(PyDict_Copy(import_names));
  Ref primaries = primary_locs == Py_None ? Ref::steal(PyDict_New()) : Ref::steal(PyDict_Copy(primary_locs));
  if (!names || !primaries) return -1;
  zelvo::SetRef(self->_fBuiltinLocSource, builtin_loc == Py_None ? nullptr : builtin_loc);
  if (builtin_loc == Py_None) {
    Ref s = Ref::steal(PyUnicode_FromString("<builtins>"));
    if (!s) return -1;
    zelvo::SetRef(self->_fBuiltinLocSource, s.get());
  }
  if (typing_loc == Py_None) {
    Ref s = Ref::steal(PyUnicode_FromString("<typing>"));
    if (!s) return -1;
    zelvo::SetRef(self->fTypingLoc, s.get());
  } else {
    zelvo::SetRef(self->fTypingLoc, typing_loc);
  }
  // Must come after fTypingLoc is set, because None falls back to that field.
  zelvo::SetRef(self->fTypingClassLoc, typing_class_loc == Py_None ? self->fTypingLoc : typing_class_loc);
  self->fPythonMajorVersion = major_version;
  zelvo::SetRef(self->fImportNames, names.get());
  zelvo::SetRef(self->fPrimaryLocs, primaries.get());
  return 0;
}

// The inline getter calls this slot while fBuiltinLoc is None, drops the result and then reads the
// field. A redefinition must therefore set fBuiltinLoc; returning the location is not enough.
PyObject* CLocationCache__FillBuiltinLoc(CLocationCache* self) {
  zelvo::SetRef(self->fBuiltinLoc, self->_fBuiltinLocSource);
  return Py_NewRef(self->fBuiltinLoc);
}

// A location without an entry is its own primary. The lookup takes one step only: with {a: b, b:
// c}, a gives b, not c. The dict lends its reference, hence the Py_NewRef, and a null without an
// exception just means the key is absent.
PyObject* CLocationCache_GetPrimaryLocation(CLocationCache* self, PyObject* loc) {
  if (self->fPrimaryLocs == Py_None) return Py_NewRef(loc);
  PyObject* p = PyDict_GetItemWithError(self->fPrimaryLocs, loc);
  if (!p && PyErr_Occurred()) return nullptr;
  return Py_NewRef(p ? p : loc);
}

// Equal when both map to the same primary: with {x: y}, x and y are equivalent, since y has no
// entry and stands for itself.
int CLocationCache_ArePrimaryLocsEquivalent(CLocationCache* self, PyObject* loc1, PyObject* loc2) {
  Ref a = Ref::steal(self->vtab->GetPrimaryLocation(self, loc1, 0));
  if (!a) return -1;
  Ref b = Ref::steal(self->vtab->GetPrimaryLocation(self, loc2, 0));
  if (!b) return -1;
  return PyObject_RichCompareBool(a.get(), b.get(), Py_EQ);
}

PyObject* CLocationCache_GetImportNameForLoc(CLocationCache* self, PyObject* loc) {
  if (self->fImportNames == Py_None) Py_RETURN_NONE;
  PyObject* name = PyDict_GetItemWithError(self->fImportNames, loc);
  if (!name && PyErr_Occurred()) return nullptr;
  return Py_NewRef(name ? name : Py_None);
}

Py_ssize_t CLocationCache_GetPythonMajorVersion(CLocationCache* self) { return self->fPythonMajorVersion; }

PyObject* CLocationCache_GetTypingLoc(CLocationCache* self) { return Py_NewRef(self->fTypingLoc); }

int CLocationCache_IsBuiltinLoc(CLocationCache* self, PyObject* loc) {
  Ref b = Ref::steal(CLocationCache_GetBuiltinLoc(self));
  return b ? PyObject_RichCompareBool(loc, b.get(), Py_EQ) : -1;
}

namespace {

// Whether `loc` (of hash `hash`, -1 when it has none) equals `known`: equal
// objects hash alike, as every dict keyed by locations relies on, so unlike
// hashes answer no without the comparison.
int SameLoc(PyObject* loc, Py_hash_t hash, PyObject* known) {
  if (loc == known) return 1;
  if (hash != -1) {
    Py_hash_t known_hash = PyObject_Hash(known);
    if (known_hash == -1) PyErr_Clear();  // (compared as it is)
    else if (known_hash != hash) return 0;
  }
  return PyObject_RichCompareBool(loc, known, Py_EQ);
}

}  // namespace

// The typing location, the one of the named-tuple classes, and the location
// of typing's compiled half _typing (from 3.12 on TypeVar and the other
// type-parameter classes are its, and resolve to its stub).
int CLocationCache_IsTypingLoc(CLocationCache* self, PyObject* loc) {
  // Hashed once here, then reused for both comparisons and the dict lookup.
  Py_hash_t hash = PyObject_Hash(loc);
  if (hash == -1) PyErr_Clear();  // (compared as it is; the import names' lookup raises)
  int r = SameLoc(loc, hash, self->fTypingLoc);
  if (r == 0) r = SameLoc(loc, hash, self->fTypingClassLoc);
  // A nonzero r is either a match or an error (-1), and both are final. The import name is
  // consulted only after two plain noes.
  if (r != 0 || !PyDict_Check(self->fImportNames)) return r;
  PyObject* name = hash != -1 ? _PyDict_GetItem_KnownHash(self->fImportNames, loc, hash)  // borrowed
                              : PyDict_GetItemWithError(self->fImportNames, loc);
  if (!name) return PyErr_Occurred() ? -1 : 0;
  static constexpr char kCompiledTyping[] = "_typing";
  constexpr Py_ssize_t kLen = sizeof(kCompiledTyping) - 1;
  if (!PyUnicode_Check(name) || PyUnicode_GET_LENGTH(name) != kLen) return 0;
  // The length was checked just above and compact ASCII stores one byte per character, so
  // comparing kLen bytes stays inside the string.
  if (PyUnicode_IS_COMPACT_ASCII(name)) return std::memcmp(PyUnicode_DATA(name), kCompiledTyping, kLen) == 0;
  return PyUnicode_CompareWithASCIIString(name, kCompiledTyping) == 0;
}

// A stub location: its text ends with ".pyi".
int CLocationCache_IsPyiLocation(CLocationCache*, PyObject* loc) {
  static zelvo::CachedName kSuffix{".pyi"};
  Ref text = Ref::steal(PyObject_Str(loc));
  if (!text) return -1;
  PyObject* suffix = kSuffix.Get();
  if (!suffix) return -1;
  // The last argument, 1, matches at the end of the text. The match is case-sensitive, and -1
  // reports an error.
  Py_ssize_t r = PyUnicode_Tailmatch(text.get(), suffix, 0, PY_SSIZE_T_MAX, 1);
  return r < 0 ? -1 : static_cast<int>(r);
}

int CLocationCache_IsTypingPyiLoc(CLocationCache* self, PyObject* loc) {
  int typing = self->vtab->IsTypingLoc(self, loc, 0);
  // Both 0 and -1 are returned as they are, so the suffix is looked at only for a typing location.
  return typing <= 0 ? typing : self->vtab->IsPyiLocation(self, loc, 0);
}

PyObject* CLocationCache_GetTypesLoc(CLocationCache* self) { return Py_NewRef(self->fTypesLoc); }

int CLocationCache_IsStdlibModule(CLocationCache* self, PyObject* name_or_loc) {
  Ref held = Ref::borrow(name_or_loc);
  // Any str is read as a dotted name, even if it was meant as a location; only other objects are
  // looked up among the import names.
  if (!PyUnicode_Check(name_or_loc)) {
    // a location: the module's import name, when the cache knows it
    held = Ref::steal(self->vtab->GetImportNameForLoc(self, name_or_loc, 0));
    if (!held) return -1;
    if (held.get() == Py_None) return 0;
    if (!PyUnicode_Check(held.get())) {
      zelvo::Expected("str", held.get());
      return -1;
    }
  }
  PyObject* name = held.get();
  // Only the top-level package counts: in "os.path" the dot is at 2, so "os" is looked up. Without
  // a dot the result is -1 and the whole name is used; -2 is an error.
  Py_ssize_t dot = PyUnicode_FindChar(name, '.', 0, PyUnicode_GET_LENGTH(name), 1);
  if (dot == -2) return -1;
  Ref first = dot < 0 ? Ref::borrow(name) : Ref::steal(PyUnicode_Substring(name, 0, dot));
  return first ? PySet_Contains(self->fStdlibNames, first.get()) : -1;
}

// The four singles: class singles at the builtins location, as
// pysource.symbolinfo makes them (imported on first use: this module binds
// nothing).
int CLocationCache_FetchSingleResolveds(CLocationCache* self) {
  if (!self->fFetchSingleResolveds) return 0;
  // This field is stored last, so once it is set the other three are too.
  if (self->fNoneClassSingle != Py_None) return 1;
  // The string singles are instances of their classes; None's is its class.
  Ref make = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "CreateSingleResolvedForClass"));
  // Each step runs only if the one before succeeded, so the single test of builtins catches a
  // failure in any of them.
  Ref make_instance = Ref::steal(make ? zelvo::ImportAttr("pysource.symbolinfo", "CreateSingleResolvedForInstance") : nullptr);
  Ref builtins = Ref::steal(make_instance ? CLocationCache_GetBuiltinLoc(self) : nullptr);
  if (!builtins) return -1;
  const char* unicode = self->fPythonMajorVersion == 2 ? "unicode|0|" : "str|0|";
  const char* names[4] = {"str|0|", "bytes|0|", unicode, "NoneType|0|"};
  // Collected locally first: if one call fails, no field has changed and the next call starts
  // afresh.
  Ref made[4];
  for (int i = 0; i < 4; ++i) {
    Ref n = Ref::steal(PyUnicode_FromString(names[i]));
    made[i] = Ref::steal(n ? PyObject_CallFunctionObjArgs((i < 3 ? make_instance : make).get(), builtins.get(), n.get(), nullptr) : nullptr);
    if (!made[i]) return -1;
  }
  zelvo::SetRef(self->fStrSingleResolved, made[0].get());
  zelvo::SetRef(self->fBytesSingleResolved, made[1].get());
  zelvo::SetRef(self->fUnicodeSingleResolved, made[2].get());
  zelvo::SetRef(self->fNoneClassSingle, made[3].get());
  return 1;
}

PyObject* CLocationCache_GetTypingClassLoc(CLocationCache* self) { return Py_NewRef(self->fTypingClassLoc); }

PyObject* CLocationCache_GetImplicitImportPairs(CLocationCache*, PyObject*) { Py_RETURN_NONE; }

PyObject* CLocationCache_GetImplicitPackageInfo(CLocationCache*, PyObject*) { Py_RETURN_NONE; }

}  // namespace pysource::locationcache
