// Per-name filtering and definedness: which names of a scope are offered,
// and for each offered name its definition, what it resolves to and its
// domain words.
#include "suggestforge_impl.h"
#include "namespaces.h"

namespace pysource::suggestforge {

using zelvo::Ref;

namespace {

// Whether `name` is never looked at: dotted, subscripted, "return" or empty.
bool SkippedName(PyObject* name) {
  // Needs a str, because the length macro does no type check; the dict walk tests the key first.
  // "a.b" and "x[0]" are skipped, while "returns" is kept, since the last test compares the whole
  // text.
  Py_ssize_t n = PyUnicode_GET_LENGTH(name);
  if (n == 0) return true;
  if (PyUnicode_FindChar(name, '.', 0, n, 1) >= 0 || PyUnicode_FindChar(name, '[', 0, n, 1) >= 0) return true;
  return PyUnicode_CompareWithASCIIString(name, "return") == 0;
}

// The words of `seq` (a sequence of domain words) into the set `domains`.
int AddSeq(PyObject* domains, PyObject* seq) { return zelvo::SetUpdate(domains, seq); }

// The words AddPlaceWords gives out. Getting one can fail, so they are added through AddWordTo,
// which passes the failure on.
zelvo::CachedName kImported{"imported"}, kInstanceAttribute{"instance-attribute"}, kInherited{"inherited"},
    kAttrib{"attrib"}, kClass{"class"};

// The word stays owned by its cache and is not released here; PySet_Add takes a reference of its
// own.
int AddWordTo(PyObject* domains, zelvo::CachedName& word) {
  PyObject* w = word.Get();
  return w ? PySet_Add(domains, w) : -1;
}

// What one walk over a name's entries collects.
struct NameWalk {
  // Null and an empty set mean different things. Null says no entry asked for resolving, and is
  // recorded as None; an empty set says one did but nothing came of it.
  Ref resolved;        // set, or null for None
  // Also the name the record is finally made under: the stub's name moves in when this one is
  // missing, and an instance scope may have it rebuilt.
  Ref fully_scoped;    // from the first counting match outside a stub
  Ref stub_scoped;     // from the first counting match in a stub
  // The match that gave stub_scoped, kept apart because the definedness verdict asks for it.
  Ref stub_loc;
  Ref hint_terms;      // list, or null for None
  // Set by the entries no other branch takes; it makes ResolveReason resolve the name itself.
  int other_kinds = 0;
  // Follows the latest function or method entry seen on an instance leaf, whereas found_property
  // stays set once any entry was a property.
  int is_property = 0;
  int found_property = 0;
};

// The set is made on first need, so that a name without resolvable entries keeps its null.
int EnsureResolved(NameWalk& w) {
  if (w.resolved) return 0;
  w.resolved = Ref::steal(PySet_New(nullptr));
  return w.resolved ? 0 : -1;
}

}  // namespace

// Offers the names of one scope's dictionary. Each key passes the filters in turn, and the
// survivors go to _MaybeAddSingleName, which writes the builder's dicts. A name already in the
// completions is passed over, so the scope that gave it first keeps it and the order in which
// scopes are walked matters. Returns None, or null with the error set.
PyObject* CSuggestForge__AddNamesFromInfoBytesDict(CSuggestForge* self, sw::CScopeInfoIter* info_iter,
                                                   sc::CScopeInfo* info, int inst_names, int include_private,
                                                   PyObject* imported, PyObject* ctx) {
  PyObject* it_obj = zelvo::Obj(info_iter);
  if (!zelvo::ReadableAs(it_obj, sw::gScopewalkClasses.CScopeInfoIterType, "fLeafIsClass")) return nullptr;
  PyObject* info_obj = zelvo::Obj(info);
  if (!zelvo::ReadableAs(info_obj, sc::gScopeinfoClasses.CScopeInfoType, "for_scope")) return nullptr;
  // Both are held for the whole walk, since the calls below can run Python code that drops other
  // references to them.
  Ref keep_iter = Ref::borrow(it_obj), keep_info = Ref::borrow(info_obj);
  int from_base_cls = 0;
  // For a class or instance leaf, a scope other than the leaf's own counts as a base class. With
  // leaf scope "B", an info for "A" sets the flag, while one for "B" or for the empty scope leaves
  // it at 0.
  if (info_iter->fLeafIsClass || info_iter->fLeafIsInstance) {
    Ref info_scope = Ref::borrow(info->for_scope);
    int same = PyObject_RichCompareBool(info_scope.get(), info_iter->fLeafScope, Py_EQ);
    if (same < 0) return nullptr;
    int empty = PyUnicode_Check(info_scope.get()) && PyUnicode_GET_LENGTH(info_scope.get()) == 0;
    from_base_cls = !same && !empty;
  }
  // Instance names and ordinary names live in two separate dicts of the same info. None there
  // means there is nothing to offer and is no error.
  Ref dict = Ref::borrow(inst_names ? info->inst_type_equivs : info->fInfoBytesDict);
  if (dict.get() == Py_None) Py_RETURN_NONE;
  if (!PyDict_Check(dict.get())) return zelvo::Expected("dict", dict.get());
  // The scope name comes from the info's key, not from info->for_scope, which was used above.
  // Ordinary names take it through PlainNamesScope, and that result is checked again because it
  // replaces the checked one.
  PyObject* k = info->key;
  if (!zelvo::ReadableAs(k, sc::gScopeinfoClasses.CScopeInfoKeyType, "for_scope")) return nullptr;
  Ref scope_name = Ref::borrow(reinterpret_cast<sc::CScopeInfoKey*>(k)->for_scope);
  if (!PyUnicode_Check(scope_name.get())) return zelvo::Expected("str", scope_name.get());
  if (!inst_names) {
    scope_name = Ref::steal(PlainNamesScope(scope_name.get()));
    if (!scope_name) return nullptr;
    if (!PyUnicode_Check(scope_name.get())) return zelvo::Expected("str", scope_name.get());
  }
  // The truth value is taken once, before the loop, as asking for it can run Python code and fail.
  int imported_flag = PyObject_IsTrue(imported);
  if (imported_flag < 0) return nullptr;
  // The size is remembered because PyDict_Next must not go on over a dict that has grown or
  // shrunk.
  Py_ssize_t pos = 0, size = PyDict_GET_SIZE(dict.get());
  PyObject *key_b, *value_b;
  while (PyDict_Next(dict.get(), &pos, &key_b, &value_b)) {
    // PyDict_Next lends its key and value; they are held here so that they outlive whatever the
    // calls below do to the dict.
    Ref name = Ref::borrow(key_b), ibytes = Ref::borrow(value_b);
    if (!PyUnicode_Check(name.get())) return zelvo::Expected("str", name.get());
    // None means no restriction; otherwise a name outside the collection is dropped before its
    // value is even looked at.
    PyObject* only = self->_fOnlyTheseNames;
    if (only != Py_None) {
      Ref keep_only = Ref::borrow(only);
      int in = PySequence_Contains(only, name.get());
      if (in < 0) return nullptr;
      if (!in) continue;
    }
    // A None value is skipped quietly, but any other value that is not bytes is an error. The
    // order matters: a skipped name never has its value's type checked.
    if (SkippedName(name.get()) || ibytes.get() == Py_None) continue;
    if (!PyBytes_Check(ibytes.get())) return zelvo::Expected("bytes", ibytes.get());
    // Looked up afresh for each name, because the call at the end of the loop body adds to this
    // dict.
    if (!PyDict_Check(self->_fCompletionsDict)) return zelvo::NoAttribute(self->_fCompletionsDict, "get");
    int have = PyDict_Contains(self->_fCompletionsDict, name.get());
    if (have < 0) return nullptr;
    if (have) continue;
    // The private-name test is made only when private names are unwanted.
    if (!include_private) {
      int priv = si::gSymbolinfo.IsPrivateName(name.get(), 0);
      if (priv < 0) return nullptr;
      if (priv) continue;
    }
    int hidden = info->vtab->_IsNameFilteredOut(info, name.get(), 0);
    if (hidden < 0) return nullptr;
    if (hidden) continue;
    // The context is checked only once a name has passed the filters, so a dict with nothing to
    // offer never looks at it. The cast in the call below relies on this check.
    if (!CheckContext(ctx)) return nullptr;
    // False (not offered) and None (recorded) are treated alike: the walk goes on. Only null stops
    // it.
    Ref r = Ref::steal(CSuggestForge__MaybeAddSingleName(self, info_iter, info, name.get(), ibytes.get(), inst_names,
                                                         scope_name.get(), imported_flag, from_base_cls,
                                                         reinterpret_cast<ic::CInferContext*>(ctx)));
    if (!r) return nullptr;
    // Tested after the call and before the next PyDict_Next, the point where a changed size would
    // do harm. The error is the one Python's own dict iteration raises.
    if (PyDict_GET_SIZE(dict.get()) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return nullptr;
    }
  }
  Py_RETURN_NONE;
}

namespace {

// One call's checked operands: every object the walk reads, held for the call.
struct SingleName {
  CSuggestForge* self;
  sw::CScopeInfoIter* info_iter;
  sc::CScopeInfo* info;
  PyObject* name;
  PyObject* compound_ibytes;
  PyObject* non_instance_scope_name;
  ic::CInferContext* ctx;
  bp::CIsDefinedSupport* support = nullptr;
  ie::CInferenceEngine* engine = nullptr;
  Ref keep_support, keep_iter, keep_info, keep_key, keep_engine;
  Ref key_loc, key_scope;
};

// The operands' types, in the order the walk first reads them; 0, or -1 with
// the error set.
int CheckSingleName(SingleName& c) {
  // The checks come before any cast or vtable call of the walk. Each object is held as soon as it
  // has passed, so a later step cannot free what an earlier one approved.
  c.support = zelvo::FieldAs<bp::CIsDefinedSupport>(c.self->_fIsDefinedSupport,
                                                    bp::gBoundprobeClasses.CIsDefinedSupportType, "_GetInfoFilter");
  if (!c.support) return -1;
  c.keep_support = Ref::borrow(zelvo::Obj(c.support));
  PyObject* it_obj = zelvo::Obj(c.info_iter);
  if (!zelvo::ReadableAs(it_obj, sw::gScopewalkClasses.CScopeInfoIterType, "fCurrIncludeNames")) return -1;
  c.keep_iter = Ref::borrow(it_obj);
  PyObject* info_obj = zelvo::Obj(c.info);
  if (!zelvo::ReadableAs(info_obj, sc::gScopeinfoClasses.CScopeInfoType, "key")) return -1;
  c.keep_info = Ref::borrow(info_obj);
  if (!CheckContext(zelvo::Obj(c.ctx))) return -1;
  // Name, entries and scope name may each be None, but otherwise must be exactly str or bytes.
  // Subclasses are refused here, which is stricter than the test in the dict walk.
  if (c.name != Py_None && !PyUnicode_CheckExact(c.name)) return zelvo::Expected("str", c.name), -1;
  if (c.compound_ibytes != Py_None && !PyBytes_CheckExact(c.compound_ibytes))
    return zelvo::Expected("bytes", c.compound_ibytes), -1;
  if (c.non_instance_scope_name != Py_None && !PyUnicode_CheckExact(c.non_instance_scope_name))
    return zelvo::Expected("str", c.non_instance_scope_name), -1;
  PyObject* k = c.info->key;
  if (!zelvo::ReadableAs(k, sc::gScopeinfoClasses.CScopeInfoKeyType, "for_loc")) return -1;
  c.keep_key = Ref::borrow(k);
  auto* info_key = reinterpret_cast<sc::CScopeInfoKey*>(k);
  // Held separately from the key, because both are needed after the walk: the location for the
  // verdict, the scope for the instance test.
  c.key_loc = Ref::borrow(info_key->for_loc);
  c.key_scope = Ref::borrow(info_key->for_scope);
  PyObject* engine_obj = c.self->_fEngine;
  if (!zelvo::ReadableAs(engine_obj, ie::gInferenceengineClasses.CInferenceEngineType, "_SingleResolvedInfo"))
    return -1;
  c.keep_engine = Ref::borrow(engine_obj);
  c.engine = reinterpret_cast<ie::CInferenceEngine*>(engine_obj);
  return 0;
}

// The iterator over the name's entries, filtered as the finder asks.
Ref OpenEntries(SingleName& c) {
  // Zeroed first, so that flags not named here are off. Whether uses count is the builder's
  // setting; the other two follow the scope iterator's current position.
  bp::IsDefinedFilterFlags flags = {};
  flags.include_used = c.self->_fIncludeUsed;
  flags.include_names = c.info_iter->fCurrIncludeNames;
  flags.include_type_params = c.info_iter->fCurrIncludeTypeParams;
  Ref filter = Ref::steal(c.support->vtab->_GetInfoFilter(c.support, &flags, 1));
  if (!filter) return Ref();
  // The entries are opened with the plain scope name, not the key's own scope, which NoteMatch
  // uses to build the full name.
  Ref iter = Ref::steal(zelvo::Obj(sw::gScopewalk.InfoBytesIter(c.compound_ibytes, c.key_loc.get(),
                                                                c.non_instance_scope_name, zelvo::Obj(c.engine),
                                                                zelvo::Obj(c.ctx), filter.get())));
  if (!iter) return Ref();
  // WalkEntries and ReturnEntries cast this object without another test, so its type has to be
  // settled here.
  if (!PyObject_TypeCheck(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType))
    return zelvo::CannotConvert(iter.get(), sw::gScopewalkClasses.CInfoBytesIterType), Ref();
  return iter;
}

// A set, use or type parameter entry that matched: the first scoped name in
// and outside a stub.
int NoteMatch(SingleName& c, NameWalk& w, PyObject* match, bool in_stub) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  // Stub and non-stub matches fill separate slots, and the first match keeps its slot. Later
  // matches return at once without building a name.
  Ref& slot = in_stub ? w.stub_scoped : w.fully_scoped;
  if (slot) return 0;
  // Stored together with the stub's name, so that location and name come from the same match.
  if (in_stub) w.stub_loc = Ref::borrow(match);
  slot = Ref::steal(zelvo::Obj(v.FullyScopedName(match, c.key_scope.get(), c.name, 0)));
  return slot ? 0 : -1;
}

// A type hint entry: its expression term joins the hint terms.
int AddHintTerm(NameWalk& w, sw::CInfoBytesIter* it) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  // Made even though no hint is resolved yet: ResolveReason takes up the hint terms only when
  // there is a set to put their results in.
  if (EnsureResolved(w) < 0) return -1;
  Ref ibytes = Ref::steal(it->vtab->GetCurrentInfoBytes(it));
  if (!ibytes) return -1;
  if (!PyBytes_Check(ibytes.get())) return zelvo::Expected("bytes", ibytes.get()), -1;
  // Read through a pointer at each call, as the object may not be there yet; null and None then
  // give the same attribute error.
  si::_CPackedOps* ops = *v.packedops;
  if (!ops || zelvo::Obj(ops) == Py_None) return zelvo::NoAttribute(Py_None, "UnpackTypeHint"), -1;
  Ref text = Ref::steal(ops->vtab->UnpackTypeHint(ops, ibytes.get()));
  if (!text) return -1;
  Ref scope = Ref::steal(it->vtab->GetCurrentScope(it));
  if (!scope) return -1;
  if (scope.get() == Py_None) return zelvo::NoAttribute(Py_None, "ExprIn"), -1;
  // The hint's text means something only in the scope where it was written, so the entry's current
  // scope turns it into a term. That scope may be None, hence the test above.
  Ref term = Ref::steal(PyObject_CallMethod(scope.get(), "ExprIn", "O", text.get()));
  if (!term) return -1;
  Ref append = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "AppendToPossiblyNoneList"));
  if (!append) return -1;
  // The helper takes the list so far, or None for the first term, and what it returns replaces the
  // list. A returned None goes back to null, the form ResolveReason tests for.
  Ref terms = Ref::steal(
      PyObject_CallFunctionObjArgs(append.get(), w.hint_terms ? w.hint_terms.get() : Py_None, term.get(), nullptr));
  if (!terms) return -1;
  if (terms.get() == Py_None) {
    w.hint_terms = Ref();
  } else if (!PyList_Check(terms.get())) {
    return zelvo::Expected("list", terms.get()), -1;
  } else {
    w.hint_terms = std::move(terms);
  }
  return 0;
}

// A function, method, class or typed literal entry: what it resolves to joins
// the resolved set, unless a property of an instance stands for it.
int AddDefinition(SingleName& c, NameWalk& w, sw::CInfoBytesIter* it, char kind) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  // Needed before anything else, since the property and literal helpers below fill this very set
  // instead of returning results.
  if (EnsureResolved(w) < 0) return -1;
  Ref scope = Ref::steal(it->vtab->GetCurrentScope(it));
  if (!scope) return -1;
  if (!zelvo::ReadableAs(scope.get(), si::gSymbolinfoClasses.CScopeType, "loc")) return -1;
  auto* s = reinterpret_cast<si::CScope*>(scope.get());
  Ref ibytes = Ref::steal(it->vtab->GetCurrentInfoBytes(it));
  if (!ibytes) return -1;
  if (!PyBytes_Check(ibytes.get())) return zelvo::Expected("bytes", ibytes.get()), -1;
  ie::CInferenceEngine* engine = c.engine;
  // Resolved at the entry's own location and scope, which need not be those of the key.
  Ref single = Ref::steal(engine->vtab->_SingleResolvedInfo(engine, ibytes.get(), s->loc, s->name, Py_None, 0, 0));
  if (!single) return -1;
  bool def_kind = kind == *v.kFunctionKind || kind == *v.kMethodKind || kind == *v.kUnboundMethodKind;
  // On an instance, a function may stand for a property. The engine then puts what the property
  // gives into the resolved set and answers nonzero; zero leaves the function to be added below as
  // itself.
  if (c.info_iter->fLeafIsInstance && def_kind) {
    if (single.get() != Py_None && !PyObject_TypeCheck(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType))
      return zelvo::CannotConvert(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType), -1;
    int prop = engine->vtab->_AddResolvedsForProperty(
        engine, w.resolved.get(), reinterpret_cast<si::CSingleResolvedInfo*>(single.get()), c.ctx, 0);
    if (prop < 0) return -1;
    w.is_property = prop != 0;
  }
  // The function behind a property is not added, as the name gives the property's value. The
  // lasting flag later keeps the info's own domain words out of the record.
  if (w.is_property) {
    w.found_property = 1;
    return 0;
  }
  // A literal's single is not added as it is: the engine's literal support decides what goes into
  // the set.
  if (kind == *v.kTypedLiteralKind) {
    Ref literal = Ref::steal(PyObject_GetAttrString(zelvo::Obj(engine), "_fLiteralSupport"));
    if (!literal) return -1;
    Ref r = Ref::steal(PyObject_CallMethod(literal.get(), "_AddResolvedsForLiteralSingle", "OOO", w.resolved.get(),
                                           single.get(), zelvo::Obj(c.ctx)));
    return r ? 0 : -1;
  }
  return PySet_Add(w.resolved.get(), single.get());
}

// Every entry of the name: -1 failed, 0 the walk ended, 1 a global or
// nonlocal declaration ends the call.
int WalkEntries(SingleName& c, NameWalk& w, bp::IsDefinedLoopData& d, PyObject* iter) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  auto* it = reinterpret_cast<sw::CInfoBytesIter*>(iter);
  for (;;) {
    // Negative is a failure, zero the end, anything else an entry to read.
    int r = it->vtab->AdvanceToNext(it);
    if (r < 0) return -1;
    if (r == 0) return 0;
    // 255 can be a kind as well as the failure mark, so only a pending Python error tells them
    // apart.
    unsigned char kind_code = it->vtab->GetCurrentKind(it);
    if (kind_code == 255 && PyErr_Occurred()) return -1;
    char kind = static_cast<char>(kind_code);
    // Unwanted uses are dropped before ProcessCurrentMatch, so that they leave no trace in the
    // loop data the verdict is based on.
    if (!c.self->_fIncludeUsed && kind == *v.kGetKind) continue;
    // Runs for every entry kept, including those whose match goes unused below, because it also
    // updates the loop data that _IsDefinedFromCompleteLoopData judges after the walk.
    Ref match = Ref::steal(c.support->vtab->ProcessCurrentMatch(c.support, iter, c.key_loc.get(), &d));
    if (!match) return -1;
    // Ends the walk at once; the caller answers False and drops what was collected.
    if (d.nonlocal_seen) return 1;
    bool loc_kind = kind == *v.kSetKind || kind == *v.kSetTypeHintKind || kind == *v.kGetKind ||
                    kind == *v.kTypeParameterKind;
    int done;
    // A location entry counts only with a match. With None it fits none of the middle branches and
    // ends in the last one, so the name itself gets resolved.
    if (loc_kind && match.get() != Py_None) {
      done = NoteMatch(c, w, match.get(), d.last_was_set_in_pyi);
    } else if (kind == *v.kTypeHintKind) {
      done = AddHintTerm(w, it);
    } else if (kind == *v.kFunctionKind || kind == *v.kMethodKind || kind == *v.kUnboundMethodKind ||
               kind == *v.kClassKind || kind == *v.kTypedLiteralKind) {
      done = AddDefinition(c, w, it, kind);
    } else {
      w.other_kinds = 1;
      done = 0;
    }
    if (done < 0) return -1;
  }
}

// The iterator goes back to its pool on every way out; the first failure wins.
int ReturnEntries(PyObject* iter) {
  auto* it = reinterpret_cast<sw::CInfoBytesIter*>(iter);
  PyObject *type, *value, *tb;
  // Done must not run with an error pending, so the walk's error is set aside and put back
  // afterwards.
  PyErr_Fetch(&type, &value, &tb);
  PyObject* r = it->vtab->Done(it);
  // Returns 0 although an error is set again: the caller learns of it from the walk's own result,
  // which it has to test after this call.
  if (type) {
    Py_XDECREF(r);
    PyErr_Restore(type, value, tb);
    return 0;
  }
  if (!r) return -1;
  Py_DECREF(r);
  return 0;
}

// The resolution's reason: None, or why the name resolves to nothing; from
// the other entries first, then from the hint terms.
Ref ResolveReason(SingleName& c, NameWalk& w) {
  Ref reason = Ref::borrow(Py_None);
  // Resolves the name itself. The caller has made sure by now that fully_scoped is set, taken from
  // the stub if need be.
  if (w.other_kinds) {
    if (EnsureResolved(w) < 0) return Ref();
    reason = Ref::steal(CSuggestForge__AddToResolved(
        c.self, reinterpret_cast<si::CFullyScopedName*>(w.fully_scoped.get()), w.resolved.get(), c.ctx));
    if (!reason) return Ref();
  }
  // The hint terms are tried only while no reason has been found; a reason from the name itself is
  // final.
  if (!w.resolved || !w.hint_terms || reason.get() != Py_None) return reason;
  // The list is held and its size read anew on each turn, because resolving a term can run Python
  // code.
  Ref terms = Ref::borrow(w.hint_terms.get());
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(terms.get()); ++i) {
    Ref term = Ref::borrow(PyList_GET_ITEM(terms.get(), i));
    if (term.get() != Py_None && !PyObject_TypeCheck(term.get(), si::gSymbolinfoClasses.CFullyScopedNameType))
      return zelvo::CannotConvert(term.get(), si::gSymbolinfoClasses.CFullyScopedNameType), Ref();
    reason = Ref::steal(CSuggestForge__AddToResolved(c.self, reinterpret_cast<si::CFullyScopedName*>(term.get()),
                                                     w.resolved.get(), c.ctx));
    // Stops at the first term that fails or gives a reason. Results of earlier terms stay in the
    // set, and a null reason carries the error out.
    if (!reason || reason.get() != Py_None) break;
  }
  return reason;
}

// The words of where the name comes from: imported, an instance attribute,
// inherited, an attribute and whether of the class.
int AddPlaceWords(SingleName& c, NameWalk& w, bp::IsDefinedLoopData& d, PyObject* domains, int is_inst_attrib,
                  int imported, int from_base_cls) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  if (imported && AddWordTo(domains, kImported) < 0) return -1;
  if (is_inst_attrib && AddWordTo(domains, kInstanceAttribute) < 0) return -1;
  // Asked against the completions before this record is merged in; afterwards the name would
  // always be found.
  if (from_base_cls) {
    PyObject* completions = c.self->_fCompletionsDict;
    if (!PyDict_Check(completions)) return zelvo::NoAttribute(completions, "get"), -1;
    int have = PyDict_Contains(completions, c.name);
    if (have < 0) return -1;
    if (!have && AddWordTo(domains, kInherited) < 0) return -1;
  }
  // The remaining words describe attributes, so a leaf that is neither class nor instance ends
  // here.
  if (!c.info_iter->fLeafIsInstance && !c.info_iter->fLeafIsClass) return 0;
  if (AddWordTo(domains, kAttrib) < 0) return -1;
  // An instance attribute or a property is never given the class word.
  if (is_inst_attrib || w.is_property) return 0;
  // A set seen in the walk settles it. Only without one is the scope built and the support asked
  // for a class variable hint. Example: an inherited name on a class leaf with set_seen at 1 gets
  // "inherited", "attrib" and "class".
  int cls = d.set_seen;
  if (!cls) {
    Ref scope = Ref::steal(zelvo::Obj(v.Scope(c.key_loc.get(), c.non_instance_scope_name, 0)));
    if (!scope) return -1;
    if (scope.get() != Py_None && !PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType))
      return zelvo::CannotConvert(scope.get(), si::gSymbolinfoClasses.CScopeType), -1;
    cls = c.support->vtab->HasClassVarHint(c.support, c.compound_ibytes, reinterpret_cast<si::CScope*>(scope.get()),
                                           &d, c.ctx);
    if (cls < 0) return -1;
  }
  return cls ? AddWordTo(domains, kClass) : 0;
}

}  // namespace

// One name of a scope: the walk over its entries, the verdict whether it is
// defined where the completions are asked, then its record with the domain
// words and what it resolves to.
PyObject* CSuggestForge__MaybeAddSingleName(CSuggestForge* self, sw::CScopeInfoIter* info_iter, sc::CScopeInfo* info,
                                            PyObject* name, PyObject* compound_ibytes, int is_inst_attrib,
                                            PyObject* non_instance_scope_name, int imported, int from_base_cls,
                                            ic::CInferContext* ctx) {
  // The remaining members start out null and are filled by CheckSingleName, which has to succeed
  // before c is used.
  SingleName c{self, info_iter, info, name, compound_ibytes, non_instance_scope_name, ctx};
  if (CheckSingleName(c) < 0) return nullptr;
  Ref iter = OpenEntries(c);
  if (!iter) return nullptr;
  NameWalk w;
  bp::IsDefinedLoopData d = {};
  int walked = WalkEntries(c, w, d, iter.get());
  // Comes before the walk's result is looked at, so that the iterator goes back after a failure
  // and after a nonlocal declaration too.
  if (ReturnEntries(iter.get()) < 0) return nullptr;
  if (walked < 0) return nullptr;
  // False stands for a name not offered, None for one recorded.
  if (walked > 0) Py_RETURN_FALSE;

  // The verdict rests on the whole walk's loop data, so it cannot be asked for earlier.
  Ref defined = Ref::steal(c.support->vtab->_IsDefinedFromCompleteLoopData(
      c.support, name, compound_ibytes, info, w.stub_loc ? w.stub_loc.get() : Py_None, &d, ctx));
  if (!defined) return nullptr;
  if (defined.get() == Py_None) Py_RETURN_FALSE;
  // Compared by identity: the verdict has to be the key's own location object. The test is waived
  // when only an invocation's keyword arguments are wanted.
  if (defined.get() != c.key_loc.get() && !self->_fInvocationKeywordArgsOnly) Py_RETURN_FALSE;
  // A name from outside a stub is preferred; the stub's serves only when there is no other.
  if (!w.fully_scoped) w.fully_scoped = std::move(w.stub_scoped);
  // Defined, yet no entry gave a scoped name, as when all of them were definitions or hints. That
  // is an assertion failure where assertions are on, and otherwise the name is not offered.
  if (!w.fully_scoped) {
    if (zelvo::AssertionsEnabled()) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    Py_RETURN_FALSE;
  }
  // Rebuilds the name under the info's own scope in place of the key's instance scope. It has to
  // come before ResolveReason, which resolves this name.
  if (self->_fRewriteScopesIfInstanceScope) {
    int inst = si::gSymbolinfo.IsInstanceScope(c.key_scope.get(), 0);
    if (inst < 0) return nullptr;
    if (inst) {
      w.fully_scoped =
          Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(c.key_loc.get(), info->for_scope, name, 0)));
      if (!w.fully_scoped) return nullptr;
    }
  }

  Ref domains = Ref::steal(PySet_New(nullptr));
  if (!domains) return nullptr;
  // These words describe the name as the info knows it, which for a property would be the function
  // behind it.
  if (!w.found_property) {
    Ref seq = Ref::steal(
        PyObject_CallMethod(zelvo::Obj(info), is_inst_attrib ? "GetInstDomainSeq" : "GetDomainSeq", "O", name));
    if (!seq || AddSeq(domains.get(), seq.get()) < 0) return nullptr;
  }
  // Fills w.resolved as well as giving the reason, so it has to run before the words are drawn
  // from that set.
  Ref reason = ResolveReason(c, w);
  if (!reason) return nullptr;
  if (w.resolved) {
    Ref r = Ref::steal(CSuggestForge__AddToDomainsFromSingleNameResolved(self, domains.get(), w.resolved.get()));
    if (!r) return nullptr;
  }
  if (AddPlaceWords(c, w, d, domains.get(), is_inst_attrib, imported, from_base_cls) < 0) return nullptr;
  // The only step that writes the builder's dicts; a failure before it leaves no partial record of
  // this name. A null set goes in as None, which keeps the name out of the resolved dict.
  Ref r = Ref::steal(CSuggestForge__AddFullyScopedToDicts(self, w.fully_scoped.get(), domains.get(),
                                                          w.resolved ? w.resolved.get() : Py_None, reason.get()));
  if (!r) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::suggestforge
