// pysource.scopeinfo: scope informations, their keys and caches.
#include "scopeinfo.h"

#include <vector>

#include "helpers.h"
#include "scopeinfo_classes_impl.h"
#include "infowalk.h"
#include "strutils.h"

namespace pysource::scopeinfo {

using zelvo::CachedName;
using zelvo::Ref;

// Null until ScopeinfoPublishStep makes it; ScopeinfoBody then puts it in the module.
PyObject* kEmptyFrozenset = nullptr;

namespace {

PyObject* Self(void* p) { return reinterpret_cast<PyObject*>(p); }

// A declared-class argument of None arrives as None (or, from a native
// caller, as null).
bool IsNone(void* p) { return !p || Self(p) == Py_None; }

// Store, the constructor and the name filter all convert names here, so their dict and set
// look-ups use the same form of a name. A null Ref means the conversion failed.
Ref Name(PyObject* name) { return Ref::steal(strutils::gStrutils.AsStr(name, 0, nullptr)); }

// The dict comes as a reference to the field itself, so that a dict made here on the first store
// lands in the object. Both setters share this path and with it the refusal after
// FinishedBuilding.
PyObject* Store(CScopeInfo* self, PyObject*& dict, PyObject* name, PyObject* ibytes) {
  if (self->fFinished) {
    PyErr_SetString(PyExc_RuntimeError, "the scope information is finished: it no longer changes");
    return nullptr;
  }
  Ref key = Name(name);
  if (!key) return nullptr;
  // None stands for no names yet; the field gets its dict only when there is something to put in
  // it.
  if (dict == Py_None) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    zelvo::SetRef(dict, d.get());
  }
  if (PyDict_SetItem(dict, key.get(), ibytes) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

// --- CScopeInfoKey --------------------------------------------------------------------

int CScopeInfoKey_New(CScopeInfoKey* self, PyObject* for_loc, PyObject* for_scope, PyObject* scan_name,
                      PyObject* scanned_loc, PyObject* scanned_scope) {
  // Only for_scope is refused as None; the other four parts go in unchecked and may be None.
  if (for_scope == Py_None) {
    PyErr_SetString(PyExc_TypeError, "for_scope must be str, not None");
    return -1;
  }
  zelvo::SetRef(self->for_loc, for_loc);
  zelvo::SetRef(self->for_scope, for_scope);
  zelvo::SetRef(self->scan_name, scan_name);
  zelvo::SetRef(self->scanned_loc, scanned_loc);
  zelvo::SetRef(self->scanned_scope, scanned_scope);
  return 0;
}

// Hash, comparison and repr all work on this tuple, so equal keys hash alike. A new field that
// tells keys apart has to be added here, and the three follow.
PyObject* CScopeInfoKey_AsTuple(CScopeInfoKey* self) {
  return PyTuple_Pack(5, self->for_loc, self->for_scope, self->scan_name, self->scanned_loc, self->scanned_scope);
}

Py_hash_t CScopeInfoKey_Hash(PyObject* o) {
  Ref t = Ref::steal(CScopeInfoKey_AsTuple(reinterpret_cast<CScopeInfoKey*>(o)));
  // Hashing fails when one of the parts is unhashable; -1 is how a hash function reports an
  // exception.
  return t ? PyObject_Hash(t.get()) : -1;
}

PyObject* CScopeInfoKey_RichCompare(PyObject* a, PyObject* b, int op) {
  PyTypeObject* type = gScopeinfoClasses.CScopeInfoKeyType;
  // Keys have no order, so only == and != are answered. The type check on b must come before the
  // cast below; subclasses pass it.
  if ((op != Py_EQ && op != Py_NE) || !PyObject_TypeCheck(b, type)) Py_RETURN_NOTIMPLEMENTED;
  Ref ta = Ref::steal(CScopeInfoKey_AsTuple(reinterpret_cast<CScopeInfoKey*>(a)));
  Ref tb = Ref::steal(CScopeInfoKey_AsTuple(reinterpret_cast<CScopeInfoKey*>(b)));
  if (!ta || !tb) return nullptr;
  return PyObject_RichCompare(ta.get(), tb.get(), op);
}

PyObject* CScopeInfoKey_Repr(PyObject* o) {
  Ref t = Ref::steal(CScopeInfoKey_AsTuple(reinterpret_cast<CScopeInfoKey*>(o)));
  return t ? PyUnicode_FromFormat("CScopeInfoKey%R", t.get()) : nullptr;
}

// --- CScopeInfo ---------------------------------------------------------------------------

int CScopeInfo_New(CScopeInfo* self, CScopeInfoKey* key, PyObject* info_bytes, double disk_mtime, int incomplete) {
  if (IsNone(key)) {
    PyErr_SetString(PyExc_TypeError, "key must be a CScopeInfoKey, not None");
    return -1;
  }
  // Entries are copied into a dict of the object's own, so later stores do not reach the caller's
  // dict, nor its changes this one.
  Ref d = Ref::steal(PyDict_New());
  if (!d) return -1;
  // The info bytes of the scope's own definition (a pseudo scope's) give its kind.
  if (PyBytes_Check(info_bytes)) {
    const char* p = PyBytes_AS_STRING(info_bytes);
    // The kind is the byte after a leading colon: the bytes :A give 65. Shorter bytes, or bytes
    // without the colon, give 0. The unsigned cast keeps the kind within 0 to 255. The dict stays
    // empty in this case.
    self->scope_kind = PyBytes_GET_SIZE(info_bytes) >= 2 && p[0] == ':' ? static_cast<unsigned char>(p[1]) : 0;
  } else if (info_bytes != Py_None) {
    if (!PyDict_Check(info_bytes)) {
      PyErr_Format(PyExc_TypeError, "info_bytes must be a dict, bytes or None, not %.200s",
                   Py_TYPE(info_bytes)->tp_name);
      return -1;
    }
    PyObject *k, *v;
    Py_ssize_t pos = 0;
    // PyDict_Next gives borrowed references and needs the dict it walks to stay unchanged; the
    // writes go to d. If two keys convert to the same name, the later one stays.
    while (PyDict_Next(info_bytes, &pos, &k, &v)) {
      if (!PyBytes_Check(v)) {
        zelvo::Expected("bytes", v);
        return -1;
      }
      Ref name = Name(k);
      if (!name || PyDict_SetItem(d.get(), name.get(), v) < 0) return -1;
    }
  }
  // All conversions are done by now, so a bad entry has left these fields untouched. loc and
  // for_scope are taken over from the key for direct access.
  zelvo::SetRef(self->key, Self(key));
  zelvo::SetRef(self->fInfoBytesDict, d.get());
  zelvo::SetRef(self->loc, key->for_loc);
  zelvo::SetRef(self->for_scope, key->for_scope);
  self->disk_mtime = disk_mtime;
  self->incomplete = incomplete;
  return 0;
}

// The caller gets the dict itself, not a copy, so names stored later show up in it.
PyObject* CScopeInfo_GetTypeEquivs(CScopeInfo* self) { return Py_NewRef(self->fInfoBytesDict); }

PyObject* CScopeInfo_GetInfoBytes(CScopeInfo* self, PyObject* name, PyObject* default_value, int inst) {
  return LookupInfoBytes(inst ? self->inst_type_equivs : self->fInfoBytesDict, name, default_value);
}

PyObject* CScopeInfo__SetInfoBytes(CScopeInfo* self, PyObject* name, PyObject* ibytes) {
  return Store(self, self->fInfoBytesDict, name, ibytes);
}

PyObject* CScopeInfo__SetInstInfoBytes(CScopeInfo* self, PyObject* name, PyObject* ibytes) {
  return Store(self, self->inst_type_equivs, name, ibytes);
}

PyObject* CScopeInfo_FinishedBuilding(CScopeInfo* self) {
  // The flag makes both setters raise from now on; no method here clears it.
  self->fFinished = 1;
  Py_RETURN_NONE;
}

// Gives 1 for a name to hide, 0 for one to keep and -1 with an exception set. Outside a star
// import nothing is hidden.
int CScopeInfo__IsNameFilteredOut(CScopeInfo* self, PyObject* name) {
  if (!self->from_import_star) return 0;
  Ref key = Name(name);
  if (!key) return -1;
  // When there is a set, it alone decides: a listed _x is kept and an unlisted x is hidden. The
  // underscore rule below is then not reached.
  if (self->import_all_set != Py_None) {
    int in = PySequence_Contains(self->import_all_set, key.get());
    return in < 0 ? -1 : !in;
  }
  // Without __all__ a star import brings in no name that starts with "_".
  return PyUnicode_GET_LENGTH(key.get()) > 0 && PyUnicode_READ_CHAR(key.get(), 0) == '_';
}


// Sets what Copy may set and a Python caller may not (the body calls it).
PyObject* SetCopyState(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  // The count is checked before args[0] is read, and the type before the cast, as the Python body
  // calls this with plain arguments.
  if (nargs != 3 || !PyObject_TypeCheck(args[0], gScopeinfoClasses.CScopeInfoType)) {
    PyErr_SetString(PyExc_TypeError, "_SetCopyState(info, from_import_star, import_all_set)");
    return nullptr;
  }
  auto* info = reinterpret_cast<CScopeInfo*>(args[0]);
  // The truth test can raise, so it runs before either field is written and a failure leaves both
  // as they were.
  int star = PyObject_IsTrue(args[1]);
  if (star < 0) return nullptr;
  info->from_import_star = star;
  zelvo::SetRef(info->import_all_set, args[2]);
  Py_RETURN_NONE;
}

namespace {

// The body's domain words (_kWords, _kOtherWords), read once: the word of
// each kind code, null for a kind it does not name, and the word of any other
// kind of a scope's own names and of its instances' names.
PyObject* gWords[256] = {};
PyObject* gOtherWords[2] = {};

int ReadDomainWords() {
  PyObject* words = PyDict_GetItemString(gPythonBody, "_kWords");  // borrowed
  PyObject* other = PyDict_GetItemString(gPythonBody, "_kOtherWords");
  if (!words || !PyDict_Check(words) || !other || !PyTuple_Check(other) || PyTuple_GET_SIZE(other) != 2) {
    PyErr_SetString(PyExc_RuntimeError, "pysource.scopeinfo: its body holds no domain words");
    return -1;
  }
  PyObject *k, *v;
  Py_ssize_t pos = 0;
  while (PyDict_Next(words, &pos, &k, &v)) {
    // A key that is no int becomes -1, and so does one too large for a long, so a single range
    // test covers both. The table has 256 places, hence the limit of 255.
    long kind = PyLong_Check(k) ? PyLong_AsLong(k) : -1;
    if (kind < 0 || kind > 255 || !PyUnicode_Check(v)) {
      // An overflow in PyLong_AsLong has left its own exception, which gives way to the message
      // below.
      PyErr_Clear();
      PyErr_SetString(PyExc_RuntimeError, "pysource.scopeinfo: a domain word is no str of a kind code");
      return -1;
    }
    // The table owns its words, which is what lets DomainWords work with borrowed pointers.
    // Py_XSETREF releases the word of an earlier reading.
    Py_XSETREF(gWords[kind], Py_NewRef(v));
  }
  for (int i = 0; i < 2; ++i) Py_XSETREF(gOtherWords[i], Py_NewRef(PyTuple_GET_ITEM(other, i)));
  return 0;
}

// The words of the entries of compound info bytes, in order, each once; the
// kind of an entry is that of its own info bytes behind its special prefixes
// (plain text is a plain equivalence), and an entry with none, or with a
// prefix that runs on, or a get, has no word.
PyObject* DomainWords(PyObject* ibytes, bool inst) {
  const char* p = PyBytes_AS_STRING(ibytes);
  const char plain = *symbolinfo::gSymbolinfo.kPlainEquivKind, get = *symbolinfo::gSymbolinfo.kGetKind;
  std::vector<PyObject*> words;  // (borrowed: the module holds them)
  // Words mostly come from the same tables, so identity is tried first and the text comparison
  // catches equal words held as different objects. The result is true for a repeated word too, so
  // that the split goes on.
  auto add = [&](PyObject* word) {
    for (PyObject* w : words)
      if (w == word || PyUnicode_Compare(w, word) == 0) return true;
    words.push_back(word);
    return true;
  };
  // a and b are offsets into the whole bytes, while own counts from a. With a 10, b 16 and own 4,
  // the entry's own info starts at 14 and has 2 bytes left; with own 6 nothing is left and the
  // entry is skipped.
  bool ok = symbolinfo::SplitNonNested(p, PyBytes_GET_SIZE(ibytes), ";", 1, [&](Py_ssize_t a, Py_ssize_t b) {
    Py_ssize_t own = symbolinfo::ReadEntryPrefixes(p + a, b - a, [](char, Py_ssize_t, Py_ssize_t) { return true; });
    // False breaks off the split and makes DomainWords return null; other negative values only
    // skip the entry.
    if (own == -2) return false;
    if (own < 0 || a + own == b) return true;
    const char* e = p + a + own;
    const char kind = b - (a + own) >= 2 && e[0] == ':' ? e[1] : plain;
    if (kind == get) return true;
    // A plain char may be signed, so a byte such as 200 could index the table at -56 without the
    // cast.
    PyObject* word = gWords[static_cast<unsigned char>(kind)];
    return add(word ? word : gOtherWords[inst ? 1 : 0]);
  });
  if (!ok) return nullptr;
  PyObject* out = PyTuple_New(static_cast<Py_ssize_t>(words.size()));
  if (!out) return nullptr;
  // PyTuple_SET_ITEM takes over a reference, and the vector holds only borrowed ones, so each word
  // gets a new reference.
  for (size_t i = 0; i < words.size(); ++i) PyTuple_SET_ITEM(out, static_cast<Py_ssize_t>(i), Py_NewRef(words[i]));
  return out;
}

// The info bytes GetInfoBytes gives (a Python redefinition of it included):
// exact bytes are read here, anything else by the body.
PyObject* DomainSeq(CScopeInfo* self, PyObject* name, bool inst) {
  // The call goes through the vtab; calling CScopeInfo_GetInfoBytes directly would pass over a
  // redefinition in a Python subclass.
  Ref ibytes = Ref::steal(self->vtab->GetInfoBytes(self, name, Py_None, inst, 0));
  if (!ibytes) return nullptr;
  // None is the default passed above, so an unknown name gives an empty tuple and not an error.
  if (ibytes.get() == Py_None) return PyTuple_New(0);
  if (PyBytes_CheckExact(ibytes.get())) return DomainWords(ibytes.get(), inst);
  return BodyDomainWords(ibytes.get(), inst);
}

}  // namespace

PyObject* CScopeInfo_GetDomainSeq(CScopeInfo* self, PyObject* name) { return DomainSeq(self, name, false); }

PyObject* CScopeInfo_GetInstDomainSeq(CScopeInfo* self, PyObject* name) { return DomainSeq(self, name, true); }

// --- the caches ---------------------------------------------------------------------------

int CScopeDependantCache_New(CScopeDependantCache* self) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return -1;
  zelvo::SetRef(self->fEntries, d.get());
  return 0;
}

PyObject* CScopeDependantCache_FindCachedValue(CScopeDependantCache* self, CScopeInfo* info, PyObject* key,
                                               PyObject* absent_value) {
  // The cache holds one entry per key, a pair of info and value, and a hit needs the very same
  // info object. After a store for A and then one for B under one key, A gets absent_value.
  PyObject* entry = PyDict_GetItemWithError(self->fEntries, key);  // borrowed
  if (!entry) return PyErr_Occurred() ? nullptr : Py_NewRef(absent_value);
  // Comparing addresses is enough because the stored tuple holds a reference to its info: no new
  // object can take that address while the entry lives.
  if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 2 || PyTuple_GET_ITEM(entry, 0) != Self(info))
    return Py_NewRef(absent_value);
  return Py_NewRef(PyTuple_GET_ITEM(entry, 1));
}

PyObject* CScopeDependantCache_StoreCachedValue(CScopeDependantCache* self, CScopeInfo* info, PyObject* key,
                                                PyObject* value) {
  // A tuple cannot hold a null, so a null info is kept as None. The new pair replaces whatever the
  // key had, even for another info.
  Ref entry = Ref::steal(PyTuple_Pack(2, IsNone(info) ? Py_None : Self(info), value));
  if (!entry || PyDict_SetItem(self->fEntries, key, entry.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CScopeDependantCache_clear(CScopeDependantCache* self) {
  // The old dict is held until the function returns, so code that runs when its entries die finds
  // the fresh dict already in place. If the fresh dict cannot be made, the cache keeps its
  // entries.
  Ref old = Ref::borrow(self->fEntries);
  Ref fresh = Ref::steal(PyDict_New());
  if (!fresh) return nullptr;
  zelvo::SetRef(self->fEntries, fresh.get());
  Py_RETURN_NONE;
}

Py_ssize_t CScopeDependantCache_Len(PyObject* o) {
  return PyDict_GET_SIZE(reinterpret_cast<CScopeDependantCache*>(o)->fEntries);
}

int CInfoCache_New(CInfoCache* self) {
  Ref d = Ref::steal(PyDict_New());
  if (!d) return -1;
  zelvo::SetRef(self->fInfos, d.get());
  return 0;
}

PyObject* CInfoCache_GetInfo(CInfoCache* self, CScopeInfoKey* key, double mtime) {
  PyObject* found = IsNone(key) ? nullptr : PyDict_GetItemWithError(self->fInfos, Self(key));  // borrowed
  if (!found) {
    // A key that is None or not stored gives None; only a failed look-up, such as one whose hash
    // raises, gives null.
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }
  auto* info = reinterpret_cast<CScopeInfo*>(found);
  // A negative mtime turns the age test off. An info with disk_mtime 100 is returned for 100 and
  // for -1, but not for 101; the outdated entry stays until it is replaced or removed.
  if (mtime >= 0.0 && info->disk_mtime < mtime) Py_RETURN_NONE;
  return Py_NewRef(found);
}

PyObject* CInfoCache_SetInfo(CInfoCache* self, CScopeInfo* info) {
  if (IsNone(info)) {
    PyErr_SetString(PyExc_TypeError, "info must be a CScopeInfo, not None");
    return nullptr;
  }
  // The info is filed under its own key, so the two cannot disagree at the time of the store. An
  // info with an equal key is replaced.
  if (PyDict_SetItem(self->fInfos, info->key, Self(info)) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CInfoCache_RemoveInfo(CInfoCache* self, CScopeInfoKey* key) {
  // Removing an absent key, or None, does nothing. The test comes first because PyDict_DelItem
  // raises KeyError for a missing key.
  int in = IsNone(key) ? 0 : PyDict_Contains(self->fInfos, Self(key));
  if (in < 0 || (in && PyDict_DelItem(self->fInfos, Self(key)) < 0)) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CInfoCache_clear(CInfoCache* self) {
  // As in the other cache, the old infos are released only after the fresh dict is in place.
  Ref old = Ref::borrow(self->fInfos);
  Ref fresh = Ref::steal(PyDict_New());
  if (!fresh) return nullptr;
  zelvo::SetRef(self->fInfos, fresh.get());
  Py_RETURN_NONE;
}

Py_ssize_t CInfoCache_Len(PyObject* o) { return PyDict_GET_SIZE(reinterpret_cast<CInfoCache*>(o)->fInfos); }

namespace {

// The function takes an argument array and a count, unlike PyCFunction, so the cast goes through a
// plain function pointer, and METH_FASTCALL tells Python the real signature. The table must
// outlive the function object, which keeps a pointer to it.
PyMethodDef kPrivate[] = {{"_SetCopyState", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(SetCopyState)),
                           METH_FASTCALL, "_SetCopyState(info, from_import_star, import_all_set, /)\n--\n\n"},
                          {nullptr, nullptr, 0, nullptr}};

}  // namespace

int ScopeinfoPublishStep(PyObject*) {
  // A repeated run keeps the object made first, so comparisons by identity stay valid.
  if (!kEmptyFrozenset && !(kEmptyFrozenset = PyFrozenSet_New(nullptr))) return -1;
  return 0;
}

int ScopeinfoBody(PyObject* module) {
  // This needs ScopeinfoPublishStep to have run. The module takes a reference of its own, and the
  // global keeps its one.
  return PyModule_AddObjectRef(module, "kEmptyFrozenset", kEmptyFrozenset);
}

int ScopeinfoAfterPythonBody(PyObject*) {
  // The words are read from the namespace the Python body has filled, so this step can only run
  // after the body.
  if (ReadDomainWords() < 0) return -1;
  // The body's private helper: a function object kept in the body's namespace only.
  Ref helper = Ref::steal(PyCFunction_NewEx(kPrivate, nullptr, nullptr));
  // The dict takes its own reference, so the helper lives on when the Ref lets go.
  return helper ? PyDict_SetItemString(gPythonBody, "_SetCopyState", helper.get()) : -1;
}
}  // namespace pysource::scopeinfo
