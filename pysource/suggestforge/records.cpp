// Resolution, domain words and the result dictionaries of one name: a term
// resolved under a sub-context of its own, the words its singles give, and
// the merge of a record into the builder's dicts.
#include "suggestforge_impl.h"
#include "namespaces.h"

namespace pysource::suggestforge {

using zelvo::Ref;

// Resolves one term and merges what it gives into the caller's `resolved` set. Returns the reason
// the resolution is incomplete, None if there is none, or null with the error set. Callers
// therefore read any value but None as a sign to stop.
PyObject* CSuggestForge__AddToResolved(CSuggestForge* self, si::CFullyScopedName* term, PyObject* resolved,
                                       ic::CInferContext* ctx) {
  PyObject* c = zelvo::Obj(ctx);
  if (c == Py_None) return zelvo::NoAttribute(Py_None, "OutOfTime");
  if (!CheckContext(c)) return nullptr;
  // Out of time is no error: nothing is resolved, and the context's own reason is the answer.
  int out = ctx->vtab->OutOfTime(ctx, 0);
  if (out < 0) return nullptr;
  if (out) return ReasonOf(ctx->fReasonIncomplete);
  auto* engine = zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine,
                                                       ie::gInferenceengineClasses.CInferenceEngineType, "Resolve");
  if (!engine) return nullptr;
  Ref keep_engine = Ref::borrow(zelvo::Obj(engine));
  PyObject* t = zelvo::Obj(term);
  if (t != Py_None && !PyObject_TypeCheck(t, si::gSymbolinfoClasses.CFullyScopedNameType))
    return zelvo::CannotConvert(t, si::gSymbolinfoClasses.CFullyScopedNameType);
  // The term gets a context of its own, so the reason read from it belongs to this term and not to
  // earlier ones.
  Ref sub = Ref::steal(ctx->vtab->SubContext(ctx, 1, 0));
  if (!sub) return nullptr;
  if (!CheckContext(sub.get())) return nullptr;
  auto* sub_ctx = reinterpret_cast<ic::CInferContext*>(sub.get());
  Ref result;
  {
    // From here to the end of the block a failure only leaves `result` null. Returning early would
    // skip EndContext.
    Ref r = Ref::steal(engine->vtab->Resolve(engine, term, sub_ctx, 0));
    if (r) {
      if (r.get() != Py_None && !PyAnySet_Check(r.get())) {
        zelvo::Expected("set", r.get());
      } else if (!PySet_Check(resolved)) {
        PyErr_Format(PyExc_TypeError, "descriptor 'update' for 'set' objects doesn't apply to a '%.200s' object",
                     Py_TYPE(resolved)->tp_name);
      } else if (zelvo::SetUpdate(resolved, r.get()) == 0) {
        // The reason is read while the sub-context is still open, and only after the merge has
        // worked.
        result = Ref::steal(ReasonOf(sub_ctx->fReasonIncomplete));
      }
    }
  }
  // Reached whether or not the term was resolved. If ending fails, the result is dropped and the
  // call fails.
  if (!EndContext(sub.get())) return nullptr;
  return result.release();
}

namespace {

// The kWord names are given out as domain words; the kText names are only compared with, and kAdd
// is a method name.
zelvo::CachedName kWordMethod{"method"}, kWordFunction{"function"}, kWordInstance{"instance"},
    kWordLiteral{"literal"}, kWordClass{"class"}, kWordModule{"module"}, kWordPackage{"package"},
    kWordString{"string"}, kWordException{"exception"}, kTextStr{"str"}, kTextUnicode{"unicode"},
    kTextError{"Error"}, kTextInitDot{"__init__."}, kAdd{"add"};

// Adds `word` through the add method of `domains` (a set directly).
int AddWord(PyObject* domains, zelvo::CachedName& word) {
  PyObject* w = word.Get();
  if (!w) return -1;
  // An exact set takes the short way. Anything else, a set subclass included, goes through its own
  // add method, so an override is respected.
  if (PySet_CheckExact(domains)) return PySet_Add(domains, w);
  PyObject* add = kAdd.Get();
  if (!add) return -1;
  Ref r = Ref::steal(PyObject_CallMethodOneArg(domains, add, w));
  return r ? 0 : -1;
}

// The location cache's builtin test of `loc`: 1, 0, or -1.
int IsBuiltin(CSuggestForge* self, PyObject* loc) {
  PyObject* engine = self->_fEngine;
  if (!zelvo::ReadableAs(engine, ie::gInferenceengineClasses.CInferenceEngineType, "_fLocCache")) return -1;
  Ref keep = Ref::borrow(engine);
  // The cache is a field of the engine, and both are held during the call, which could otherwise
  // release them.
  auto* cache = zelvo::FieldAs<lc::CLocationCache>(reinterpret_cast<ie::CInferenceEngine*>(engine)->_fLocCache,
                                                   lc::gLocationcacheClasses.CLocationCacheType, "IsBuiltinLoc");
  if (!cache) return -1;
  Ref keep_cache = Ref::borrow(zelvo::Obj(cache));
  int r = cache->vtab->IsBuiltinLoc(cache, loc, 0);
  return r < 0 ? -1 : r;
}

// The type word of a class name: its leaf without suffixes is a basic type
// name, "str" or "unicode", or ends with "Error".
int AddTypeWord(PyObject* domains, PyObject* class_name) {
  // Meant for builtin classes and literals, as the callers decide. "dict" gives "dict", "str"
  // gives "string", "ValueError" gives "exception", and "Foo" gives nothing.
  if (!PyUnicode_Check(class_name)) {
    zelvo::Expected("str", class_name);
    return -1;
  }
  Ref parts = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(class_name, 0));
  if (!parts) return -1;
  if (parts.get() == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
    return -1;
  }
  // The first part is the name without its suffixes, and the tests below look at that alone.
  Ref leaf = Ref::steal(PySequence_GetItem(parts.get(), 0));
  if (!leaf) return -1;
  if (!PyUnicode_Check(leaf.get())) {
    zelvo::Expected("str", leaf.get());
    return -1;
  }
  // The set is filled by the module's body and is None before that; the error is then the one
  // Python gives for a membership test on None.
  if (!kBasicTypeNames || !PyAnySet_Check(kBasicTypeNames)) {
    PyErr_SetString(PyExc_TypeError, "argument of type 'NoneType' is not iterable");
    return -1;
  }
  // Tested first, because a basic type name is its own word and needs no mapping.
  int basic = PySet_Contains(kBasicTypeNames, leaf.get());
  if (basic < 0) return -1;
  if (basic) {
    if (PySet_CheckExact(domains)) return PySet_Add(domains, leaf.get());
    PyObject* add = kAdd.Get();
    if (!add) return -1;
    Ref r = Ref::steal(PyObject_CallMethodOneArg(domains, add, leaf.get()));
    return r ? 0 : -1;
  }
  PyObject* str = kTextStr.Get();
  PyObject* unicode = kTextUnicode.Get();
  PyObject* error = kTextError.Get();
  if (!str || !unicode || !error) return -1;
  if (PyUnicode_Compare(leaf.get(), str) == 0 || PyUnicode_Compare(leaf.get(), unicode) == 0)
    return AddWord(domains, kWordString);
  // The direction argument 1 asks for a match at the end of the text, so "Error" alone counts as
  // well.
  Py_ssize_t ends = PyUnicode_Tailmatch(leaf.get(), error, 0, PY_SSIZE_T_MAX, 1);
  if (ends < 0) return -1;
  return ends ? AddWord(domains, kWordException) : 0;
}

// The words of one single.
int AddSingleWords(CSuggestForge* self, PyObject* domains, PyObject* item) {
  if (!zelvo::ReadableAs(item, si::gSymbolinfoClasses.CSingleResolvedInfoType, "kind")) return -1;
  auto* s = reinterpret_cast<si::CSingleResolvedInfo*>(item);
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  int32_t kind = s->kind;
  Ref class_name;
  int check = 0;
  // Functions, methods and modules are finished inside their branches. Only the three kinds below
  // go on to the type word.
  if (kind == *v.kMethodKind || kind == *v.kUnboundMethodKind) return AddWord(domains, kWordMethod);
  if (kind == *v.kFunctionKind) return AddWord(domains, kWordFunction);
  if (kind == *v.kModuleKind) {
    if (AddWord(domains, kWordModule) < 0) return -1;
    Ref get_local = Ref::steal(zelvo::ImportAttr("zelvobase.location", "GetLocalName"));
    if (!get_local) return -1;
    Ref local = Ref::steal(PyObject_CallOneArg(get_local.get(), s->loc));
    if (!local) return -1;
    PyObject* prefix = kTextInitDot.Get();
    if (!prefix) return -1;
    // The "module" word has already been added and stays; only the package test is left out.
    if (local.get() == Py_None) return 0;  // a location that is no file is no package
    if (!PyUnicode_Check(local.get())) {
      zelvo::Expected("str", local.get());
      return -1;
    }
    // The local name is the file's whole path: its last part is the file name.
    Py_ssize_t n = PyUnicode_GET_LENGTH(local.get());
    // Both separators are searched from the right and the later one wins. For "/a/pkg/__init__.py"
    // the last slash is at 6, so the file name starts at 7 and "package" is added. For "mod.py"
    // both searches give -1 and the start is 0.
    Py_ssize_t slash = PyUnicode_FindChar(local.get(), '/', 0, n, -1);
    Py_ssize_t backslash = PyUnicode_FindChar(local.get(), '\\', 0, n, -1);
    if (slash < -1 || backslash < -1) return -1;
    Py_ssize_t start = (slash > backslash ? slash : backslash) + 1;
    Py_ssize_t starts = PyUnicode_Tailmatch(local.get(), prefix, start, PY_SSIZE_T_MAX, -1);
    if (starts < 0) return -1;
    return starts ? AddWord(domains, kWordPackage) : 0;
  }
  // A builtin int gives "instance" and "int"; an instance of a class that is not builtin gives
  // "instance" alone.
  if (kind == *v.kInstanceKind) {
    if (AddWord(domains, kWordInstance) < 0) return -1;
    class_name = Ref::steal(s->vtab->GetClassNameOfInstance(s));
    if (!class_name) return -1;
    if (class_name.get() == Py_None) return 0;
    check = IsBuiltin(self, s->loc);
  } else if (kind == *v.kTypedLiteralKind) {
    if (AddWord(domains, kWordLiteral) < 0) return -1;
    class_name = Ref::steal(s->vtab->GetClassNameOfInstance(s));
    if (!class_name) return -1;
    // A literal's type needs no builtin test, so the location cache is not asked.
    check = 1;
  } else if (kind == *v.kClassKind) {
    if (AddWord(domains, kWordClass) < 0) return -1;
    class_name = Ref::steal(s->vtab->GetDefinedScopeName(s));
    if (!class_name) return -1;
    if (class_name.get() == Py_None) return 0;
    check = IsBuiltin(self, s->loc);
  } else {
    // Any other kind adds no word and is no error.
    return 0;
  }
  // Catches a failed builtin test from either branch above before the value is read as yes or no.
  if (check < 0) return -1;
  if (class_name.get() == Py_None || !check) return 0;
  return AddTypeWord(domains, class_name.get());
}

}  // namespace

// Adds the words of every single in `resolved` to `domains`. Words added before a failure stay in
// the collection.
PyObject* CSuggestForge__AddToDomainsFromSingleNameResolved(CSuggestForge* self, PyObject* domains,
                                                            PyObject* resolved) {
  if (PyList_Check(resolved) || PyTuple_Check(resolved)) {
    Ref keep = Ref::borrow(resolved);
    // The size is read on every turn and each item is held, since the calls for one item may
    // change a list.
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(resolved); ++i) {
      Ref item = Ref::borrow(PySequence_Fast_GET_ITEM(resolved, i));
      if (AddSingleWords(self, domains, item.get()) < 0) return nullptr;
    }
    Py_RETURN_NONE;
  }
  Ref it = Ref::steal(PyObject_GetIter(resolved));
  if (!it) return nullptr;
  while (Ref item = Ref::steal(PyIter_Next(it.get()))) {
    if (AddSingleWords(self, domains, item.get()) < 0) return nullptr;
  }
  // PyIter_Next gives null both at the end and on failure; only the pending error tells which it
  // was.
  if (PyErr_Occurred()) return nullptr;
  Py_RETURN_NONE;
}

// Merges one record into the builder's dicts under the name's text, by a different rule for each:
// domain words are united, the first full name stays, resolved sets grow, and the latest reason
// replaces an earlier one. The completions have to be a dict; each of the other three is simply
// left out if it is not one.
PyObject* CSuggestForge__AddFullyScopedToDicts(CSuggestForge* self, PyObject* fully_scoped, PyObject* domains,
                                               PyObject* resolved, PyObject* incomplete_reason) {
  static zelvo::CachedName kName{"name"};
  PyObject* name_attr = kName.Get();
  if (!name_attr) return nullptr;
  Ref raw = Ref::steal(PyObject_GetAttr(fully_scoped, name_attr));
  if (!raw) return nullptr;
  Ref key = Ref::steal(::pysource::strutils::gStrutils.AsStr(raw.get(), 0, nullptr));
  if (!key) return nullptr;
  PyObject* completions = self->_fCompletionsDict;
  if (!PyDict_Check(completions)) return zelvo::NoAttribute(completions, "get");
  Ref keep_completions = Ref::borrow(completions);
  // A null result means either a missing key or a failure, hence the error test after it.
  Ref existing = Ref::borrow(PyDict_GetItemWithError(completions, key.get()));
  if (!existing && PyErr_Occurred()) return nullptr;
  int has_words = 0;
  // A missing entry, None and an empty tuple all count as having no words, and are replaced, not
  // joined.
  if (existing && existing.get() != Py_None) {
    has_words = PyObject_IsTrue(existing.get());
    if (has_words < 0) return nullptr;
  }
  Ref value;
  if (!has_words) {
    value = PyTuple_CheckExact(domains) ? Ref::borrow(domains) : Ref::steal(PySequence_Tuple(domains));
  } else {
    // Each word once: the union of both collections, in no particular order.
    Ref joined = Ref::steal(PySequence_Tuple(domains));
    // The stored words are a tuple, so the new ones had to become one to be joined. ("attrib",
    // "class") with ("attrib", "int") makes four items, and the set brings them down to three.
    Ref both = joined ? Ref::steal(PyNumber_Add(existing.get(), joined.get())) : Ref();
    Ref words = both ? Ref::steal(PySet_New(both.get())) : Ref();
    if (words) value = Ref::steal(PySequence_Tuple(words.get()));
  }
  if (!value || PyDict_SetItem(completions, key.get(), value.get()) < 0) return nullptr;
  PyObject* fully_scoped_dict = self->_fFullyScopedDict;
  if (PyDict_Check(fully_scoped_dict)) {
    Ref keep = Ref::borrow(fully_scoped_dict);
    // An existing full name is left alone, so the first record decides it even when later ones add
    // words.
    int has = PyDict_Contains(fully_scoped_dict, key.get());
    if (has < 0 || (!has && PyDict_SetItem(fully_scoped_dict, key.get(), fully_scoped) < 0)) return nullptr;
  }
  PyObject* resolved_dict = self->_fResolvedDict;
  if (PyDict_Check(resolved_dict) && resolved != Py_None) {
    Ref keep = Ref::borrow(resolved_dict);
    Ref stored = Ref::borrow(PyDict_GetItemWithError(resolved_dict, key.get()));
    if (!stored && PyErr_Occurred()) return nullptr;
    // The stored set is updated in place. The first record's set is stored as it is, without a
    // copy, so a later record under the same name changes that same object.
    if (stored && stored.get() != Py_None) {
      Ref r = Ref::steal(PyObject_CallMethod(stored.get(), "update", "O", resolved));
      if (!r) return nullptr;
    } else if (PyDict_SetItem(resolved_dict, key.get(), resolved) < 0) {
      return nullptr;
    }
  }
  PyObject* incomplete_dict = self->_fIncompleteDict;
  // A None reason writes nothing, so a reason stored by an earlier record survives a later
  // complete one.
  if (PyDict_Check(incomplete_dict) && incomplete_reason != Py_None) {
    Ref keep = Ref::borrow(incomplete_dict);
    if (PyDict_SetItem(incomplete_dict, key.get(), incomplete_reason) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::suggestforge
