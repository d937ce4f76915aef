// Named-tuple definitions: where a named tuple was defined, its class name and
// its fields with their hints, found from a class that derives from
// typing.NamedTuple, from the argument text of a typing.NamedTuple call, from a
// collections.namedtuple call, or read back from the specialized class name
// "NamedTuple|0|[(<class name>),[<fields>]]" under which the class made by a
// call travels; and the value of one field.
#include <algorithm>
#include <vector>

#include "ntshared.h"
#include "names.h"
#include "typeledger.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;
using namespace calls;
using nt::CallMethod;
using nt::GetAttr;

namespace nt {

// None and str come back unchanged, bytes are decoded as strict UTF-8 (malformed bytes raise
// UnicodeDecodeError), and other types go to the Python helper. Since None passes through, a
// caller that needs a real str must test the result, as TextArg does.
Ref AsStr(PyObject* text) {
  if (text == Py_None || PyUnicode_Check(text)) return Ref::borrow(text);
  if (PyBytes_Check(text))
    return Ref::steal(PyUnicode_DecodeUTF8(PyBytes_AS_STRING(text), PyBytes_GET_SIZE(text), "strict"));
  Ref fn = Ref::steal(zelvo::ImportAttr("pysource.strutils", "AsStr"));
  return fn ? Ref::steal(PyObject_CallOneArg(fn.get(), text)) : Ref();
}

// The counterpart of AsStr for bytes. None has no shortcut here and would reach the Python helper,
// so _ResolveField compares a hint with None before it calls this.
Ref AsUtf8(PyObject* text) {
  if (PyBytes_Check(text)) return Ref::borrow(text);
  if (PyUnicode_Check(text)) return Ref::steal(PyUnicode_AsUTF8String(text));
  Ref fn = Ref::steal(zelvo::ImportAttr("pysource.strutils", "AsUtf8"));
  return fn ? Ref::steal(PyObject_CallOneArg(fn.get(), text)) : Ref();
}

// Gives a pointer borrowed from the handler's field, or null, which callers pass on as a failure.
// A caller that goes on to call through the pointer first takes its own reference, because code
// run by that call could replace the field. `op` names the operation about to be run.
lc::CLocationCache* LocCache(_CSingleSpecialCasedSupport* self, const char* op) {
  return zelvo::FieldAs<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

// Works like LocCache: the pointer is borrowed, or null on failure. Users that call the engine
// hold a reference as well; DefnFromSubclass needs none, since it reads one field at once and
// holds that instead.
ie::CInferenceEngine* Engine(_CSingleSpecialCasedSupport* self, const char* op) {
  return zelvo::FieldAs<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType, op);
}

Ref TypingLoc(_CSingleSpecialCasedSupport* self) {
  lc::CLocationCache* cache = LocCache(self, "GetTypingLoc");
  if (!cache) return Ref();
  // Keeps the cache alive until its method has returned, even if the handler's field is reassigned
  // meanwhile.
  Ref keep = Ref::borrow(zelvo::Obj(cache));
  return Ref::steal(cache->vtab->GetTypingLoc(cache, 0));
}

Ref TypingClassLoc(_CSingleSpecialCasedSupport* self) {
  lc::CLocationCache* cache = LocCache(self, "GetTypingClassLoc");
  if (!cache) return Ref();
  Ref keep = Ref::borrow(zelvo::Obj(cache));
  return Ref::steal(cache->vtab->GetTypingClassLoc(cache, 0));
}

// Answers 1, 0 or -1 with an error. Callers test for <= 0 first, so "no" and "failed" share a
// branch and must still be told apart there.
int IsTypingLoc(_CSingleSpecialCasedSupport* self, PyObject* loc) {
  lc::CLocationCache* cache = LocCache(self, "IsTypingLoc");
  if (!cache) return -1;
  Ref keep = Ref::borrow(zelvo::Obj(cache));
  return cache->vtab->IsTypingLoc(cache, loc, 0);
}

}  // namespace nt

namespace {

// The cast relies on the named-tuple handler's struct beginning with the layout of the base
// handler, so the shared nt helpers can read the engine and location-cache fields through it.
auto* Base(_CNamedTupleSupport* self) { return reinterpret_cast<_CSingleSpecialCasedSupport*>(self); }

// OrdAt(text, i) of a str: the code point, or -1 with IndexError.
long CharAt(PyObject* text, Py_ssize_t i) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  // A negative index counts from the end as in Python, so -1 reads the last character. Code points
  // are not negative, which leaves -1 free as the error value. Empty text fails for both 0 and -1
  // with IndexError, which is not a ValueError and so is not turned into "no definition" by the
  // trailer reader.
  if (i < 0) i += n;
  if (i < 0 || i >= n) {
    PyErr_SetString(PyExc_IndexError, "string index out of range");
    return -1;
  }
  return static_cast<long>(PyUnicode_READ_CHAR(text, i));
}

// Round and square brackets are treated alike because a definition reaches the parser in both
// forms: "('P', [...])" from a call's arguments and "[(...),[...]]" from a specialized class name.
bool IsOpen(long c) { return c == '(' || c == '['; }
bool IsClose(long c) { return c == ')' || c == ']'; }

// The parts of the text between the first and the last character of
// `bracketed`, split at the commas outside brackets and string literals,
// stripped. A trailing comma ends the last part and opens none, as in Python,
// so "('y',)" has the one part "'y'".
Ref InnerParts(PyObject* bracketed) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(bracketed);
  // For a text of one character both bounds are 1, which gives an empty string instead of an end
  // before the start. The characters cut off are not examined here; DefnFromTrailer tests both
  // ends before it calls this, while _AddFieldFromHintArg tests the first.
  Ref inner = Ref::steal(PyUnicode_Substring(bracketed, 1, n > 1 ? n - 1 : 1));
  if (!inner) return Ref();
  Ref parts = Ref::steal(si::gSymbolinfo.NonNestedSplit(inner.get(), kComma.Get(), Py_True, 0));
  if (!parts) return Ref();
  if (!PyList_Check(parts.get())) return Ref::steal(zelvo::CannotConvert(parts.get(), &PyList_Type));
  Py_ssize_t count = PyList_GET_SIZE(parts.get());
  // The parts are checked once here, so callers can use the unchecked PyUnicode macros on them.
  for (Py_ssize_t i = 0; i < count; ++i)
    if (!PyUnicode_Check(PyList_GET_ITEM(parts.get(), i)))
      return Ref::steal(zelvo::CannotConvert(PyList_GET_ITEM(parts.get(), i), &PyUnicode_Type));
  // Drops just one empty part at the end, and not when it is the sole part. "('y',)" has the inner
  // text "'y'," which splits into "'y'" and "", leaving one part. An empty pair of brackets may
  // therefore still give a single empty part, which callers have to accept.
  if (count > 1 && PyUnicode_GET_LENGTH(PyList_GET_ITEM(parts.get(), count - 1)) == 0 &&
      PyList_SetSlice(parts.get(), count - 1, count, nullptr) < 0)
    return Ref();
  return parts;
}

// The text as a str, checked (a new reference, or null).
Ref TextArg(PyObject* text) {
  // AsStr lets None through, so the check after it is what rejects None. Callers that allow a
  // missing text must handle None before they come here.
  Ref s = nt::AsStr(text);
  if (s && !PyUnicode_Check(s.get())) return Ref::steal(zelvo::CannotConvert(s.get(), &PyUnicode_Type));
  return s;
}

// A new CNamedTupleDefn of the four values.
PyObject* NewDefn(PyObject* loc, PyObject* cls_name, PyObject* names, PyObject* hints) {
  return PyObject_CallFunctionObjArgs(zelvo::Obj(gQuirkrulesClasses.CNamedTupleDefnType), loc, cls_name, names,
                                      hints, nullptr);
}

// The handler's own operation, as the table holds it (so a failure adds its entry).
_CNamedTupleSupportVTable* VTab(_CNamedTupleSupport* self) { return self->vtab; }

// Hands a resolved-symbol iterator back, keeping an error already set.
int HandBack(PyObject* iter) { return CallKeepingError(iter, kDone); }

// 1 when the class details are typing's NamedTuple class (generic or
// specialized), 0 when not, -1.
int IsNamedTupleBase(_CNamedTupleSupport* self, PyObject* details) {
  if (tl::IsClassDetails(details)) {
    // (the name first: it turns nearly every base away without a call)
    PyObject* bare = reinterpret_cast<tl::CClassDetails*>(details)->fNoSubscriptsDefinedScopeName;
    // This shortcut can say no but not yes. A matching bare name still goes on to the location
    // test, since a class called NamedTuple may be defined outside typing.
    if (!PyUnicode_Check(bare) || PyUnicode_CompareWithASCIIString(bare, nt::kGenericName) != 0) return 0;
  }
  Ref primary = GetAttr(details, kPrimarySingle);
  if (!primary) return -1;
  if (primary.get() == Py_None) return 0;
  Ref loc = GetAttr(primary.get(), kLoc);
  if (!loc) return -1;
  int typing = nt::IsTypingLoc(Base(self), loc.get());
  // Passes on both "not in typing" (0) and a failure (-1) before the name is looked at.
  if (typing <= 0) return typing;
  Ref bare = GetAttr(details, kNoSubscriptsName);
  if (!bare) return -1;
  // The name is compared without its subscripts, so the generic class and a specialized one made
  // by a call both count. DefnFromSubclass tells the two apart afterwards.
  return PyUnicode_Check(bare.get()) && PyUnicode_CompareWithASCIIString(bare.get(), nt::kGenericName) == 0;
}

// 1 when `details` lists `base` among its immediate bases, 0 when not, -1.
int HasImmediateBase(PyObject* details, PyObject* base) {
  Ref listed = GetAttr(details, kImmediateBases);
  if (!listed) return -1;
  if (!PyList_Check(listed.get())) return 0;
  // Walks a copy of the list, because the attribute reads and comparisons below can run Python
  // code that changes the original.
  Ref items = Ref::steal(PyList_GetSlice(listed.get(), 0, PY_SSIZE_T_MAX));
  if (!items) return -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* entry = PyList_GET_ITEM(items.get(), i);
    if (!PyTuple_Check(entry) || PyTuple_GET_SIZE(entry) != 2) continue;
    PyObject* d = PyTuple_GET_ITEM(entry, 1);
    // Identity settles the usual case without running code. Otherwise two details objects count as
    // the same class when their defined scopes compare equal, so separately made details for one
    // class still match.
    if (d == base) return 1;
    if (d == Py_None) continue;
    Ref a = GetAttr(d, kDefinedScope);
    Ref b = a ? GetAttr(base, kDefinedScope) : Ref();
    if (!b) return -1;
    int eq = PyObject_RichCompareBool(a.get(), b.get(), Py_EQ);
    // Returns both a match (1) and a failed comparison (-1); 0 goes on to the next entry.
    if (eq != 0) return eq;
  }
  return 0;
}

// The fields a class body declares: (name, hint, logical index) of every
// name with both a type hint and a set-with-hint record, sorted by index
// (stably). The two lists of names and hints, or null.
int ScopeFields(_CNamedTupleSupport* self, PyObject* scope_loc, PyObject* scope_name, ic::CInferContext* ctx,
                Ref& names, Ref& hints, bool& found_scope) {
  ie::CInferenceEngine* engine = nt::Engine(Base(self), "GetScopeInfo");
  if (!engine) return -1;
  Ref engine_ref = Ref::borrow(zelvo::Obj(engine));
  // Set before the first lookup, so the caller can tell "no such scope" (return 0, found_scope
  // false, both lists left null) from "a scope with no fields" (return 0, found_scope true, empty
  // lists). The lists may be used only in the second case.
  found_scope = false;
  Ref info = CallMethod(zelvo::Obj(engine), kGetScopeInfo, {scope_loc, scope_name, nt::CtxObj(ctx)});
  if (!info) return -1;
  if (info.get() == Py_None) return 0;
  found_scope = true;
  Ref key = GetAttr(info.get(), kKey);
  // Each step runs only if the one before it succeeded, so the single test of `equivs` catches a
  // failure anywhere in the chain, with its error still set.
  Ref for_loc = key ? GetAttr(key.get(), kForLoc) : Ref();
  Ref for_scope = for_loc ? GetAttr(key.get(), kForScope) : Ref();
  Ref equivs = for_scope ? GetAttr(info.get(), kTypeEquivs) : Ref();
  if (!equivs) return -1;
  // Takes the items as a list of their own, so that resolving hints below cannot disturb the walk
  // by changing the scope's mapping.
  Ref items = Ref::steal(PyMapping_Items(equivs.get()));
  if (!items) return -1;
  if (!PyList_Check(items.get())) return zelvo::CannotConvert(items.get(), &PyList_Type), -1;
  // The filter is None until the module body has made it, so this turns a call that comes too
  // early into a conversion error instead of handing None to the engine.
  if (!PyObject_TypeCheck(kTypeHintKindFilter, si::gSymbolinfoClasses.CKindFilterType))
    return zelvo::CannotConvert(kTypeHintKindFilter, si::gSymbolinfoClasses.CKindFilterType), -1;
  Ref logical_index = Ref::steal(zelvo::ImportAttr("pysource.symbolinfo", "GetLogicalIndexFromInfoBytes"));
  if (!logical_index) return -1;
  const char type_hint_kind = *si::gSymbolinfo.kTypeHintKind;
  const char set_type_hint_kind = *si::gSymbolinfo.kSetTypeHintKind;
  // The index stays a Python object and is ordered by Python comparison, so it need not fit a C
  // integer. The Refs keep the three values alive while the sort moves the records.
  struct Field {
    Ref name, hint, index;
  };
  std::vector<Field> fields;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    PyObject* item = PyList_GET_ITEM(items.get(), i);
    if (!PyTuple_Check(item) || PyTuple_GET_SIZE(item) != 2) return zelvo::CannotConvert(item, &PyTuple_Type), -1;
    Ref name = Ref::borrow(PyTuple_GET_ITEM(item, 0));
    Ref ibytes = Ref::borrow(PyTuple_GET_ITEM(item, 1));
    // From here until it is handed back, the iterator must go through HandBack on each way out.
    // The error returns below do so explicitly, and HandBack keeps the error that caused them.
    Ref iter = CallMethod(zelvo::Obj(engine), kSingleResolvedIter,
                          {ibytes.get(), for_loc.get(), for_scope.get(), kTypeHintKindFilter, nt::CtxObj(ctx)});
    if (!iter) return -1;
    // Fresh for each name, so a hint found for one name cannot be paired with the index of
    // another. If a name has several records of one kind, the last one read wins.
    Ref hint, index;
    {
      // The inner block releases the stepper before the iterator is handed back on the normal
      // path.
      Ref stepper = Ref::steal(PyObject_GetIter(iter.get()));
      if (!stepper) return HandBack(iter.get()), -1;
      while (PyObject* raw = PyIter_Next(stepper.get())) {
        Ref single = Ref::steal(raw);
        if (!PyObject_TypeCheck(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType)) {
          zelvo::CannotConvert(single.get(), si::gSymbolinfoClasses.CSingleResolvedInfoType);
          return HandBack(iter.get()), -1;
        }
        auto* s = reinterpret_cast<si::CSingleResolvedInfo*>(single.get());
        if (s->kind == type_hint_kind) {
          hint = CallMethod(single.get(), kGetTypeHintBytes);
          if (!hint) return HandBack(iter.get()), -1;
        } else if (s->kind == set_type_hint_kind) {
          Ref ib = Ref::borrow(s->ibytes);
          index = Ref::steal(PyObject_CallOneArg(logical_index.get(), ib.get()));
          if (!index) return HandBack(iter.get()), -1;
        }
      }
      // PyIter_Next returns null both at the end and on failure, so the error indicator decides
      // which it was.
      if (PyErr_Occurred()) return HandBack(iter.get()), -1;
    }
    if (HandBack(iter.get()) < 0) return -1;
    // A hint without a set record, or the reverse, does not make a field. A hint that came back as
    // None is skipped too, so the hints of a class body are real texts, unlike those read from a
    // call.
    if (!hint || !index || hint.get() == Py_None) continue;
    Ref name_str = nt::AsStr(name.get());
    Ref hint_str = name_str ? nt::AsStr(hint.get()) : Ref();
    if (!hint_str) return -1;
    fields.push_back({name_str, hint_str, index});
  }
  // Sorted by the logical index, equal indexes keeping the scope's order.
  int failed = 0;
  std::stable_sort(fields.begin(), fields.end(), [&](const Field& a, const Field& b) {
    // Once a comparison has raised, the comparator stops calling into Python, because an exception
    // is pending. The rest of the sort gives a meaningless order, which the test after it
    // discards.
    if (failed) return false;
    int lt = PyObject_RichCompareBool(a.index.get(), b.index.get(), Py_LT);
    if (lt < 0) failed = 1;
    return lt > 0;
  });
  if (failed) return -1;
  names = Ref::steal(PyList_New(0));
  hints = Ref::steal(PyList_New(0));
  if (!names || !hints) return -1;
  // Both lists grow in step, so position i in one belongs to position i in the other.
  // _ResolveField and _GetSpecializedClassName rely on this pairing.
  for (const Field& f : fields)
    if (PyList_Append(names.get(), f.name.get()) < 0 || PyList_Append(hints.get(), f.hint.get()) < 0) return -1;
  return 0;
}

}  // namespace

// --- a class that derives from typing.NamedTuple ---------------------------------------------

PyObject* _CNamedTupleSupport__GetDefnFromSubclass(_CNamedTupleSupport* self, si::CSingleResolvedInfo* single,
                                                   ic::CInferContext* ctx) {
  // Passes null for `from_call`, since callers of the table's operation need just the definition.
  // AddInheritedFields calls the function directly to learn whether the fields came from a call.
  return nt::DefnFromSubclass(self, single, ctx, nullptr);
}

// Finds the first base that is typing's NamedTuple, then reads the fields either from that base's
// specialized name or from the body of the class that lists it as an immediate base. Returns None
// when the single has no class scope, no details or no such base. `from_call` is cleared first, so
// it is true only once a specialized base has been found.
PyObject* nt::DefnFromSubclass(_CNamedTupleSupport* self, si::CSingleResolvedInfo* single, ic::CInferContext* ctx,
                               bool* from_call) {
  if (from_call) *from_call = false;
  PyObject* single_obj = zelvo::Obj(single);
  if (!PyObject_TypeCheck(single_obj, si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return zelvo::CannotConvert(single_obj, si::gSymbolinfoClasses.CSingleResolvedInfoType);
  Ref class_scope = Ref::steal(single->vtab->GetClassScope(single));
  if (!class_scope) return nullptr;
  if (class_scope.get() == Py_None) Py_RETURN_NONE;
  ie::CInferenceEngine* engine = nt::Engine(Base(self), "_fDetailsStore");
  if (!engine) return nullptr;
  Ref store = Ref::borrow(engine->_fDetailsStore);
  Ref details;
  // The details store's own type is called through its table; a store of another type is called by
  // method name, with the same two arguments.
  if (tl::IsDetailsStore(store.get())) {
    auto* impl = reinterpret_cast<tl::CDetailsStore*>(store.get());
    details = Ref::steal(impl->vtab->GetClassDetails(impl, class_scope.get(), nt::CtxObj(ctx), 0));
  } else {
    details = CallMethod(store.get(), kGetClassDetails, {class_scope.get(), nt::CtxObj(ctx)});
  }
  if (!details) return nullptr;
  if (details.get() == Py_None) Py_RETURN_NONE;
  Ref bases = GetAttr(details.get(), kAllBases);
  if (!bases) return nullptr;
  if (bases.get() == Py_None) Py_RETURN_NONE;
  // The copy fixes the positions: `at` and the borrowed `qualifying` pointer refer to this list
  // and stay valid while later calls run Python code.
  Ref listed = Ref::steal(PySequence_List(bases.get()));
  if (!listed) return nullptr;
  Py_ssize_t at = -1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(listed.get()) && at < 0; ++i) {
    PyObject* base = PyList_GET_ITEM(listed.get(), i);
    if (base == Py_None) continue;
    int r = IsNamedTupleBase(self, base);
    if (r < 0) return nullptr;
    if (r) at = i;
  }
  if (at < 0) Py_RETURN_NONE;
  PyObject* qualifying = PyList_GET_ITEM(listed.get(), at);
  // The fields are those of the named tuple the class derives from: a
  // specialized NamedTuple base (a class made by a call) carries them in its
  // name; with the generic base they are the annotated names of the class
  // that names NamedTuple as its base, this class or one of its bases.
  Ref qualifying_name = GetAttr(qualifying, kDefinedScopeName);
  if (!qualifying_name) return nullptr;
  // For class P(NamedTuple('P', [('x', int)])) the base's own name holds the field list. A class
  // single is made for that base and read back by the same code that reads such a class directly.
  // Annotated names that P adds itself are not fields.
  if (nt::StartsWith(qualifying_name.get(), nt::kSpecializedStart)) {
    if (from_call) *from_call = true;
    Ref scope = GetAttr(qualifying, kDefinedScope);
    if (!scope) return nullptr;
    Ref cls_single = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForClass(scope.get(), Py_None, 0));
    if (!cls_single) return nullptr;
    if (cls_single.get() == Py_None) Py_RETURN_NONE;
    return VTab(self)->_GetDefnFromSpecializedClsSingle(self, cls_single.get());
  }
  // Starts with the class itself (i = -1), then tries the bases listed before the NamedTuple one.
  // With A(NamedTuple) declaring x, and B(A) declaring y, B's bases [A, NamedTuple] give at = 1: B
  // does not list NamedTuple, A does, so A is the owner and the sole field is x. If none lists it,
  // the class itself remains the owner.
  Ref owner = details;
  for (Py_ssize_t i = -1; i < at; ++i) {
    PyObject* candidate = i < 0 ? details.get() : PyList_GET_ITEM(listed.get(), i);
    if (candidate == Py_None) continue;
    int r = HasImmediateBase(candidate, qualifying);
    if (r < 0) return nullptr;
    if (r) {
      owner = Ref::borrow(candidate);
      break;
    }
  }
  // The scope already at hand is reused for the class itself; a base has to be asked for its own.
  // The definition then carries the owner's location and name, so hints are read where they were
  // written.
  Ref owner_scope = owner.get() == details.get() ? class_scope : GetAttr(owner.get(), kDefinedScope);
  if (!owner_scope) return nullptr;
  if (!PyObject_TypeCheck(owner_scope.get(), si::gSymbolinfoClasses.CScopeType)) {
    if (owner_scope.get() == Py_None) Py_RETURN_NONE;
    return zelvo::CannotConvert(owner_scope.get(), si::gSymbolinfoClasses.CScopeType);
  }
  auto* scope = reinterpret_cast<si::CScope*>(owner_scope.get());
  Ref scope_loc = Ref::borrow(scope->loc);
  Ref scope_name = Ref::borrow(scope->name);
  Ref names, hints;
  bool found_scope = false;
  if (ScopeFields(self, scope_loc.get(), scope_name.get(), ctx, names, hints, found_scope) < 0) return nullptr;
  // Must come before the lists are used, since they are null when the scope was not found.
  if (!found_scope) Py_RETURN_NONE;
  return NewDefn(scope_loc.get(), scope_name.get(), names.get(), hints.get());
}

// --- one field item and the argument text of a typing.NamedTuple call ------------------------

PyObject* _CNamedTupleSupport__AddFieldFromHintArg(_CNamedTupleSupport*, PyObject* field_arg, PyObject* field_name_list,
                                                   PyObject* field_hint_list) {
  // Adds one field to both lists, or to neither when the item is empty. "('x', int)" adds 'x' and
  // "int"; "('x',)" and a bare "'x'" add 'x' and None. Parts after the second are ignored. A name
  // that is no string literal raises ValueError, which the trailer reader turns into "no
  // definition".
  if (!PyList_Check(field_name_list)) return zelvo::CannotConvert(field_name_list, &PyList_Type);
  if (!PyList_Check(field_hint_list)) return zelvo::CannotConvert(field_hint_list, &PyList_Type);
  Ref item = TextArg(field_arg);
  if (!item) return nullptr;
  // An empty field list "[]" may reach this point as one empty item, so this is what lets a named
  // tuple without fields be read.
  if (PyUnicode_GET_LENGTH(item.get()) == 0) Py_RETURN_NONE;
  long first = CharAt(item.get(), 0);
  if (first < 0) return nullptr;
  Ref name_text, hint_text = Ref::borrow(Py_None);
  if (!IsOpen(first)) {
    name_text = item;
  } else {
    Ref parts = InnerParts(item.get());
    if (!parts) return nullptr;
    Py_ssize_t n = PyList_GET_SIZE(parts.get());
    // Covers an empty pair of brackets whether the split gives no part or one empty part.
    if (n == 0 || (n == 1 && PyUnicode_GET_LENGTH(PyList_GET_ITEM(parts.get(), 0)) == 0)) Py_RETURN_NONE;
    name_text = Ref::borrow(PyList_GET_ITEM(parts.get(), 0));
    if (n >= 2) hint_text = Ref::borrow(PyList_GET_ITEM(parts.get(), 1));
  }
  // Evaluates the literal, so the list holds the name itself without quotes. The hint, by
  // contrast, stays as source text.
  Ref value = Ref::steal(si::gSymbolinfo.ObjectForStringLiteral(name_text.get(), 0));
  if (!value) return nullptr;
  Ref name = nt::AsStr(value.get());
  if (!name) return nullptr;
  Ref hint = nt::AsStr(hint_text.get());
  if (!hint) return nullptr;
  if (PyList_Append(field_name_list, name.get()) < 0 || PyList_Append(field_hint_list, hint.get()) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

namespace {

// The definition of a NamedTuple argument text; a ValueError of a part that
// is no literal (a class name or field name given by a variable) is left
// for the caller to read as "no definition".
PyObject* DefnFromTrailer(_CNamedTupleSupport* self, PyObject* trailer, PyObject* loc, PyObject* scope) {
  // Reads two forms. "('P', [('x', int), ('y', str)])" has no "=" outside brackets in its second
  // argument, so that argument is split into field items. "('P', x=int, y=str)" has one, so the
  // arguments from the second on are read as name=hint pairs. Both give the names x, y and the
  // hints int, str.
  Ref text = TextArg(trailer);
  if (!text) return nullptr;
  long first = CharAt(text.get(), 0);
  if (first < 0) return nullptr;
  long last = CharAt(text.get(), -1);
  if (last < 0) return nullptr;
  if (!IsOpen(first) || !IsClose(last)) Py_RETURN_NONE;
  Ref args = InnerParts(text.get());
  if (!args) return nullptr;
  // A call with just a class name, with or without a comma after it, has no field argument and
  // gives no definition.
  if (PyList_GET_SIZE(args.get()) < 2) Py_RETURN_NONE;
  Ref names = Ref::steal(PyList_New(0));
  Ref hints = Ref::steal(PyList_New(0));
  if (!names || !hints) return nullptr;
  PyObject* second = PyList_GET_ITEM(args.get(), 1);
  // The result has three meanings: a position of 0 or more, -1 for not found, and anything lower
  // for an error. An "=" inside nested brackets does not count, so a list argument is not taken
  // for the keyword form.
  Py_ssize_t eq = si::gSymbolinfo.NonNestedFind(second, kEquals.Get(), Py_None, Py_None, 0);
  if (eq < -1) return nullptr;
  if (eq == -1) {
    long open = CharAt(second, 0);
    if (open < 0) return nullptr;
    long close = CharAt(second, -1);
    if (close < 0) return nullptr;
    if (!IsOpen(open) || !IsClose(close)) Py_RETURN_NONE;
    Ref items = InnerParts(second);
    if (!items) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
      // The item reader is called by its method name rather than through the table. It fills the
      // two lists made above, which is how the fields get back here.
      Ref done = CallMethod(zelvo::Obj(self), kAddFieldFromHintArg,
                            {PyList_GET_ITEM(items.get(), i), names.get(), hints.get()});
      if (!done) return nullptr;
    }
  } else {
    for (Py_ssize_t i = 1; i < PyList_GET_SIZE(args.get()); ++i) {
      Ref parts = Ref::steal(si::gSymbolinfo.NonNestedSplit(PyList_GET_ITEM(args.get(), i), kEquals.Get(), Py_None, 0));
      if (!parts) return nullptr;
      if (!PyList_Check(parts.get())) return zelvo::CannotConvert(parts.get(), &PyList_Type);
      // An argument that does not split into exactly a name and a value is passed over, and the
      // remaining ones are still read.
      if (PyList_GET_SIZE(parts.get()) != 2) continue;
      Ref key = CallMethod(PyList_GET_ITEM(parts.get(), 0), kStrip);
      Ref value = key ? CallMethod(PyList_GET_ITEM(parts.get(), 1), kStrip) : Ref();
      Ref key_str = value ? nt::AsStr(key.get()) : Ref();
      Ref value_str = key_str ? nt::AsStr(value.get()) : Ref();
      if (!value_str) return nullptr;
      if (PyList_Append(names.get(), key_str.get()) < 0 || PyList_Append(hints.get(), value_str.get()) < 0)
        return nullptr;
    }
  }
  ie::CInferenceEngine* engine = nt::Engine(Base(self), "_UnwrapTermAndPopPrefixes");
  if (!engine) return nullptr;
  Ref engine_ref = Ref::borrow(zelvo::Obj(engine));
  // The first argument may carry a location and a scope in front of the literal, as
  // _GetSpecializedClassName writes it. Unwrapping separates them, and the unwrapped term's
  // location and scope are used from here on instead of the ones passed in. That is how a
  // definition read back from a class name returns to the place it was defined.
  Ref fully = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc, scope, PyList_GET_ITEM(args.get(), 0), 0)));
  if (!fully) return nullptr;
  Ref term = CallMethod(zelvo::Obj(engine), kUnwrap, {fully.get()});
  if (!term) return nullptr;
  Ref term_name = GetAttr(term.get(), kName);
  Ref term_scope = term_name ? GetAttr(term.get(), kScopeName) : Ref();
  Ref term_loc = term_scope ? GetAttr(term.get(), kLoc) : Ref();
  if (!term_loc) return nullptr;
  Ref literal = Ref::steal(si::gSymbolinfo.ObjectForStringLiteral(term_name.get(), 0));
  if (!literal) return nullptr;
  Ref leaf = nt::AsStr(literal.get());
  if (!leaf) return nullptr;
  if (!PyUnicode_Check(leaf.get())) return zelvo::CannotConvert(leaf.get(), &PyUnicode_Type);
  // Joins the scope the term was found in with the literal's value, so a named tuple made inside a
  // function or class has a class name that includes that scope.
  Ref cls_name = Ref::steal(si::gSymbolinfo.JoinTwoScopeNames(term_scope.get(), leaf.get(), 0));
  if (!cls_name) return nullptr;
  return NewDefn(term_loc.get(), cls_name.get(), names.get(), hints.get());
}

}  // namespace

// Returns None for a text that cannot be read as a definition, so the caller leaves the single to
// ordinary resolution. Just ValueError is absorbed; other failures, among them the IndexError for
// empty text, reach the caller.
PyObject* _CNamedTupleSupport__GetDefnFromTypingNamedTupleTrailer(_CNamedTupleSupport* self, PyObject* trailer,
                                                                  PyObject* loc, PyObject* scope) {
  PyObject* defn = DefnFromTrailer(self, trailer, loc, scope);
  // A class name or a field name that is no string literal gives no definition.
  if (!defn && PyErr_ExceptionMatches(PyExc_ValueError)) {
    PyErr_Clear();
    Py_RETURN_NONE;
  }
  return defn;
}

// --- the definition a single carries ---------------------------------------------------------

PyObject* _CNamedTupleSupport__GetDefnFromSpecializedClsSingle(_CNamedTupleSupport* self, PyObject* nt_single) {
  // Gets the argument text from one of two places and passes it to the trailer reader: for a
  // type-hint single, from the hint's source, such as "NamedTuple('P', [('x', int)])"; for a class
  // or an instance, from the suffix of the specialized class name. A generic NamedTuple has no
  // such suffix and gives None.
  int is_hint = Truth(CallMethod(nt_single, kIsTypeHint));
  if (is_hint < 0) return nullptr;
  Ref loc = GetAttr(nt_single, kLoc);
  Ref scope_name = loc ? GetAttr(nt_single, kScopeName) : Ref();
  if (!scope_name) return nullptr;
  if (is_hint) {
    Ref raw = CallMethod(nt_single, kGetTypeHintBytes);
    if (!raw) return nullptr;
    Ref hint = TextArg(raw.get());
    if (!hint) return nullptr;
    Ref dot = nt::AsStr(*si::gSymbolinfo.kTypingModuleSymbolDot);
    if (!dot) return nullptr;
    // Removes the typing prefix when the hint starts with it (-1 asks for a match at the start),
    // so the qualified and the bare spelling are split alike.
    if (PyUnicode_Check(dot.get()) && PyUnicode_Tailmatch(hint.get(), dot.get(), 0, PY_SSIZE_T_MAX, -1) == 1) {
      hint = Ref::steal(PyUnicode_Substring(hint.get(), PyUnicode_GET_LENGTH(dot.get()), PY_SSIZE_T_MAX));
      if (!hint) return nullptr;
    }
    Ref parts = Ref::steal(si::gSymbolinfo.SplitTrailers(hint.get(), 0));
    if (!parts) return nullptr;
    if (parts.get() == Py_None) Py_RETURN_NONE;
    Ref list = Ref::steal(PySequence_List(parts.get()));
    if (!list) return nullptr;
    PyObject* trailer = nullptr;
    // Stops one short of the end because a match needs the piece after it. `trailer` is borrowed
    // from `list`, which lives until the function returns.
    for (Py_ssize_t i = 0; i + 1 < PyList_GET_SIZE(list.get()); ++i) {
      if (nt::StartsWith(PyList_GET_ITEM(list.get(), i), "NamedTuple")) {
        trailer = PyList_GET_ITEM(list.get(), i + 1);
        break;
      }
    }
    if (!trailer || !PyUnicode_Check(trailer) || PyUnicode_GET_LENGTH(trailer) == 0) Py_RETURN_NONE;
    // A hint needs round brackets, a call of NamedTuple; a subscript after the name is not a
    // definition.
    if (PyUnicode_READ_CHAR(trailer, 0) != '(' ||
        PyUnicode_READ_CHAR(trailer, PyUnicode_GET_LENGTH(trailer) - 1) != ')')
      Py_RETURN_NONE;
    return VTab(self)->_GetDefnFromTypingNamedTupleTrailer(self, trailer, loc.get(), scope_name.get());
  }
  int is_class = Truth(CallMethod(nt_single, kIsClass));
  if (is_class < 0) return nullptr;
  int is_instance = is_class ? 0 : Truth(CallMethod(nt_single, kIsInstance));
  if (is_instance < 0) return nullptr;
  if (!is_class && !is_instance) Py_RETURN_NONE;
  Ref kind = GetAttr(nt_single, kKind);
  if (!kind) return nullptr;
  // A kind that is no int leaves k at -1 with no error set. The single is then asked for its
  // instance's class name below, just like one whose kind is not the class kind.
  long k = PyLong_Check(kind.get()) ? PyLong_AsLong(kind.get()) : -1;
  if (k == -1 && PyErr_Occurred()) return nullptr;
  Ref cls_name = CallMethod(nt_single, k == *si::gSymbolinfo.kClassKind ? kGetDefinedScopeName : kGetClassNameOfInstance);
  if (!cls_name) return nullptr;
  if (cls_name.get() == Py_None) Py_RETURN_NONE;
  Ref split = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(cls_name.get(), 0));
  if (!split) return nullptr;
  Ref items = Ref::steal(PySequence_Tuple(split.get()));
  if (!items) return nullptr;
  if (PyTuple_GET_SIZE(items.get()) != 3) {
    PyErr_Format(PyExc_TypeError, "expected a sequence of 3 items, got %zd", PyTuple_GET_SIZE(items.get()));
    return nullptr;
  }
  // For "NamedTuple|0|[(...),[...]]" the third item is the bracketed end. It already has the outer
  // shape the trailer reader expects: the class-name part first, the field list second.
  PyObject* subscripts = PyTuple_GET_ITEM(items.get(), 2);
  if (subscripts == Py_None) Py_RETURN_NONE;
  return VTab(self)->_GetDefnFromTypingNamedTupleTrailer(self, subscripts, loc.get(), scope_name.get());
}

// --- the specialized class name ---------------------------------------------------------------

PyObject* _CNamedTupleSupport__GetSpecializedClassName(_CNamedTupleSupport* self, CNamedTupleDefn* nt_defn,
                                                       ic::CInferContext* ctx) {
  // Writes a definition as a class name that _GetDefnFromSpecializedClsSingle can read back, so
  // what is written here and the parsing in DefnFromTrailer must change together. With field x
  // hinted int and y without a hint, the field part is "[('x',int),('y',)]", if the typing support
  // names the hint "int".
  PyObject* defn_obj = zelvo::Obj(nt_defn);
  if (!PyObject_TypeCheck(defn_obj, gQuirkrulesClasses.CNamedTupleDefnType))
    return zelvo::CannotConvert(defn_obj, gQuirkrulesClasses.CNamedTupleDefnType);
  Ref defn = Ref::borrow(defn_obj);
  Ref cls_name = Ref::borrow(nt_defn->cls_name);
  Ref loc = Ref::borrow(nt_defn->loc);
  Ref names = Ref::borrow(nt_defn->field_name_list);
  Ref hints = Ref::borrow(nt_defn->field_hint_list);
  if (!PyUnicode_Check(cls_name.get())) return zelvo::CannotConvert(cls_name.get(), &PyUnicode_Type);
  if (!PyList_Check(names.get())) return zelvo::CannotConvert(names.get(), &PyList_Type);
  if (!PyList_Check(hints.get())) return zelvo::CannotConvert(hints.get(), &PyList_Type);
  // The class-name part: the leaf's literal behind the location and the
  // parent scope, which reading the name back turns into the same class name.
  Ref parent_and_leaf = Ref::steal(si::gSymbolinfo.ParentAndLeafScopeNames(cls_name.get(), 0));
  if (!parent_and_leaf) return nullptr;
  if (!PyTuple_Check(parent_and_leaf.get()) || PyTuple_GET_SIZE(parent_and_leaf.get()) != 2)
    return zelvo::CannotConvert(parent_and_leaf.get(), &PyTuple_Type);
  Ref parent = Ref::borrow(PyTuple_GET_ITEM(parent_and_leaf.get(), 0));
  Ref leaf = Ref::borrow(PyTuple_GET_ITEM(parent_and_leaf.get(), 1));
  // A class name without a parent belongs to the module, whose scope name has to be written out
  // for the prefix.
  if (parent.get() == Py_None) parent = Ref::borrow(*si::gSymbolinfo.kModuleScopeName);
  if (!PyUnicode_Check(leaf.get())) return zelvo::CannotConvert(leaf.get(), &PyUnicode_Type);
  // The leaf is written as a Python literal because the reader evaluates it with
  // ObjectForStringLiteral; quotes or backslashes in it survive the round trip.
  Ref literal = Ref::steal(PyObject_Repr(leaf.get()));
  Ref literal_utf8 = literal ? nt::AsUtf8(literal.get()) : Ref();
  if (!literal_utf8) return nullptr;
  Ref prefixed =
      Ref::steal(si::gSymbolinfo.PrefixWithLocationAndScope(literal_utf8.get(), loc.get(), parent.get(), 0));
  Ref name_part = prefixed ? nt::AsStr(prefixed.get()) : Ref();
  if (!name_part) return nullptr;
  Ref elements = Ref::steal(PyList_New(0));
  if (!elements) return nullptr;
  // Copies of both lists, so calls into Python while the hints are converted cannot change the
  // pairs being written.
  Ref field_names = Ref::steal(PyList_GetSlice(names.get(), 0, PY_SSIZE_T_MAX));
  Ref field_hints = field_names ? Ref::steal(PyList_GetSlice(hints.get(), 0, PY_SSIZE_T_MAX)) : Ref();
  if (!field_hints) return nullptr;
  Ref whole_scope;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(field_names.get()); ++i) {
    // A hint list shorter than the names, as collections.namedtuple gives, reads as None for the
    // missing positions.
    PyObject* hint = i < PyList_GET_SIZE(field_hints.get()) ? PyList_GET_ITEM(field_hints.get(), i) : Py_None;
    // Stays empty when there is no hint. The element is then "('y',)", whose trailing comma
    // InnerParts drops, so it reads back as a name with the hint None.
    Ref hint_text = Ref::steal(PyUnicode_New(0, 0));
    if (!hint_text) return nullptr;
    if (hint != Py_None) {
      Ref hint_str = TextArg(hint);
      if (!hint_str) return nullptr;
      // The context is needed just for hints, so its scope is fetched at the first one and reused.
      // A definition without hints does not touch the context here.
      if (!whole_scope) {
        whole_scope = ContextScope(ctx);
        if (!whole_scope) return nullptr;
      }
      // The new class lives in typing's location, not where the hint was written. The hint is
      // therefore read in the scope of the context's expression and turned into a text that holds
      // in the typing module's scope.
      Ref fully = ExprIn(whole_scope.get(), hint_str.get());
      if (!fully) return nullptr;
      Ref typing_loc = nt::TypingLoc(Base(self));
      if (!typing_loc) return nullptr;
      Ref typing_scope =
          Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(typing_loc.get(), *si::gSymbolinfo.kModuleScopeName, 0)));
      if (!typing_scope) return nullptr;
      it::CTypingGenericSupport* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
          self->_fTypingSupport, it::gInfertypingClasses.CTypingGenericSupportType, "HintTextForFullyScoped");
      if (!typing) return nullptr;
      Ref typing_ref = Ref::borrow(zelvo::Obj(typing));
      Ref text = Ref::steal(
          typing->vtab->HintTextForFullyScoped(typing, fully.get(), typing_scope.get(), nt::CtxObj(ctx), 0, 0));
      if (!text) return nullptr;
      // A hint the typing module cannot name is left out, as if unwritten.
      if (text.get() != Py_None) {
        hint_text = TextArg(text.get());
        if (!hint_text) return nullptr;
      }
    }
    Ref name_repr = Ref::steal(PyObject_Repr(PyList_GET_ITEM(field_names.get(), i)));
    if (!name_repr) return nullptr;
    Ref element = Ref::steal(PyUnicode_FromFormat("(%U,%U)", name_repr.get(), hint_text.get()));
    if (!element || PyList_Append(elements.get(), element.get()) < 0) return nullptr;
  }
  Ref joined = Ref::steal(PyUnicode_Join(kComma.Get(), elements.get()));
  if (!joined) return nullptr;
  // The name part gets round brackets and the fields square ones, so the outer comma is the sole
  // one outside nested brackets and the reader finds exactly two parts.
  return PyUnicode_FromFormat("NamedTuple|0|[(%U),[%U]]", name_part.get(), joined.get());
}

// --- collections.namedtuple calls ------------------------------------------------------------

PyObject* _CNamedTupleSupport__ResolveCollectionsFunctionCall(_CNamedTupleSupport* self,
                                                              si::CSingleResolvedInfo* call_info, PyObject* trailer,
                                                              ic::CInferContext* ctx) {
  // The result has three cases for ResolveCall. None means this is not collections.namedtuple, and
  // the single stays in the caller's set. An empty set means it is, but its arguments could not be
  // read, and the single is still taken out. Otherwise the set holds the one class made.
  PyObject* call_obj = zelvo::Obj(call_info);
  if (!PyObject_TypeCheck(call_obj, si::gSymbolinfoClasses.CSingleResolvedInfoType))
    return zelvo::CannotConvert(call_obj, si::gSymbolinfoClasses.CSingleResolvedInfoType);
  Ref call = Ref::borrow(call_obj);
  Ref defined = CallMethod(call_obj, kGetDefinedScopeName);
  if (!defined) return nullptr;
  if (!nt::StartsWith(defined.get(), "namedtuple|")) Py_RETURN_NONE;
  Ref scope_name = Ref::borrow(call_info->scope_name);
  // A function called namedtuple inside a class or another function is not the library's, so it
  // must lie at the top level of its module.
  int top = si::IsTopLevelModuleScope(scope_name.get());
  if (top <= 0) return top < 0 ? nullptr : Py_NewRef(Py_None);
  lc::CLocationCache* cache = nt::LocCache(Base(self), "IsStdlibModule");
  if (!cache) return nullptr;
  Ref cache_ref = Ref::borrow(zelvo::Obj(cache));
  Ref loc = Ref::borrow(call_info->loc);
  // The called function lies in the analysed standard library ...
  int stdlib = cache->vtab->IsStdlibModule(cache, loc.get(), 0);
  if (stdlib <= 0) return stdlib < 0 ? nullptr : Py_NewRef(Py_None);
  // ... in its collections package.
  Ref import_name = Ref::steal(cache->vtab->GetImportNameForLoc(cache, loc.get(), 0));
  if (!import_name) return nullptr;
  if (!PyUnicode_Check(import_name.get()) || (PyUnicode_CompareWithASCIIString(import_name.get(), "collections") != 0 &&
                                              PyUnicode_CompareWithASCIIString(import_name.get(), "collections.__init__") != 0))
    Py_RETURN_NONE;
  Ref defn = Ref::steal(VTab(self)->_GetDefnFromCollectionsFunctionCall(self, trailer, ctx));
  if (!defn) return nullptr;
  // An empty set rather than None, so the call counts as answered and namedtuple's own body is not
  // resolved in its place.
  if (defn.get() == Py_None) return PySet_New(nullptr);
  if (!PyObject_TypeCheck(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType))
    return zelvo::CannotConvert(defn.get(), gQuirkrulesClasses.CNamedTupleDefnType);
  Ref name = Ref::steal(VTab(self)->_GetSpecializedClassName(self, reinterpret_cast<CNamedTupleDefn*>(defn.get()), ctx));
  if (!name) return nullptr;
  if (name.get() == Py_None) return PySet_New(nullptr);
  // The class goes to the same typing class location ResolveCall uses for typing.NamedTuple calls,
  // so both kinds of call give one form of class, and the fields are read back the same way.
  Ref class_loc = Ref::steal(cache->vtab->GetTypingClassLoc(cache, 0));
  if (!class_loc) return nullptr;
  Ref single = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForClass(class_loc.get(), name.get(), 0));
  if (!single) return nullptr;
  Ref result = Ref::steal(PySet_New(nullptr));
  if (!result) return nullptr;
  if (single.get() != Py_None && PySet_Add(result.get(), single.get()) < 0) return nullptr;
  return result.release();
}

PyObject* _CNamedTupleSupport__GetDefnFromCollectionsFunctionCall(_CNamedTupleSupport* self, PyObject* trailer,
                                                                  ic::CInferContext* ctx) {
  // Reads the first two arguments, the class name and the fields, by finding the literal values of
  // their nodes. Records after these two are not looked at. The class name is used without a
  // parent scope, and the location is that of the context's expression.
  Ref text = TextArg(trailer);
  if (!text) return nullptr;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text.get());
  // Cuts off the outer brackets. The bounds are (0, 0) for empty text, (1, 1) for one character
  // and (1, n - 1) otherwise, so the end does not come before the start: "('P', 'x y')" gives
  // "'P', 'x y'".
  Ref inner = Ref::steal(PyUnicode_Substring(text.get(), n > 0 ? 1 : 0, n > 1 ? n - 1 : (n > 0 ? 1 : 0)));
  if (!inner) return nullptr;
  // The argument text as the call wrote it; one that is itself a single
  // string literal (the arguments handed on encoded) is decoded first.
  Ref args_text = Ref::steal(si::gSymbolinfo.DecodeStringLiteral(inner.get(), 0));
  if (!args_text) {
    // ValueError means the text is not one string literal, the ordinary case, and it is used as
    // written. Other errors are passed on.
    if (!PyErr_ExceptionMatches(PyExc_ValueError)) return nullptr;
    PyErr_Clear();
    args_text = inner;
  }
  Ref records = Ref::steal(_ParseArgsToNodes(args_text.get(), Py_False));
  if (!records) return nullptr;
  if (records.get() == Py_None) Py_RETURN_NONE;
  if (!PyList_Check(records.get())) return zelvo::CannotConvert(records.get(), &PyList_Type);
  if (PyList_GET_SIZE(records.get()) < 2) Py_RETURN_NONE;
  Ref first = Ref::borrow(PyList_GET_ITEM(records.get(), 0));
  Ref second = Ref::borrow(PyList_GET_ITEM(records.get(), 1));
  Ref create = Ref::steal(zelvo::ImportAttr("pysource.literalvalues", "CreateValueFinder"));
  if (!create) return nullptr;
  Ref finder = Ref::steal(PyObject_CallOneArg(create.get(), self->_fEngine));
  if (!finder) return nullptr;
  Ref result;
  // The loop runs once; `break` serves as the jump to the finder's clean-up. A break with `result`
  // null means an error is set, and one with None means no definition.
  do {
    Ref scope = ContextScope(ctx);
    if (!scope) break;
    Ref value_node = GetAttr(first.get(), kValue);
    if (!value_node) break;
    Ref values = CallMethod(finder.get(), kFindValuesFromNode, {value_node.get(), scope.get(), nt::CtxObj(ctx)});
    if (!values) break;
    if (!PyTuple_Check(values.get())) {
      zelvo::CannotConvert(values.get(), &PyTuple_Type);
      break;
    }
    // The class name has to be known for certain, so no value, several possible values or a value
    // that is no text gives no definition.
    if (PyTuple_GET_SIZE(values.get()) != 1 ||
        !(PyUnicode_Check(PyTuple_GET_ITEM(values.get(), 0)) || PyBytes_Check(PyTuple_GET_ITEM(values.get(), 0)))) {
      result = Ref::borrow(Py_None);
      break;
    }
    Ref cls_name = nt::AsStr(PyTuple_GET_ITEM(values.get(), 0));
    if (!cls_name) break;
    Ref fields_node = GetAttr(second.get(), kValue);
    if (!fields_node) break;
    Ref names = Ref::steal(VTab(self)->_FindNameListFromNode(self, fields_node.get(),
                                                             reinterpret_cast<si::CScope*>(scope.get()), finder.get(),
                                                             nt::CtxObj(ctx)));
    if (!names) break;
    if (names.get() == Py_None) {
      result = Ref::borrow(Py_None);
      break;
    }
    // collections.namedtuple states no types, so the list stays empty. Readers treat a missing
    // position as no hint.
    Ref hints = Ref::steal(PyList_New(0));
    if (!hints) break;
    // The context can be read directly here, because ContextScope above has already failed for a
    // null or None context.
    Ref whole = Ref::borrow(ctx->fWholeExpr);
    Ref loc = GetAttr(whole.get(), kLoc);
    if (!loc) break;
    result = Ref::steal(NewDefn(loc.get(), cls_name.get(), names.get(), hints.get()));
  } while (false);
  // Reached by all the breaks. It returns -1 if an error was already set or if the clean-up itself
  // failed; in the second case a finished definition is dropped.
  if (CallKeepingError(finder.get(), kDestroy) < 0) return nullptr;
  return result.release();
}

PyObject* _CNamedTupleSupport__FindNameListFromNode(_CNamedTupleSupport*, PyObject* node, si::CScope* scope,
                                                    PyObject* finder, PyObject* ctx) {
  Ref values = CallMethod(finder, kFindValuesFromNode, {node, zelvo::Obj(scope), ctx});
  if (!values) return nullptr;
  if (!PyTuple_Check(values.get())) return zelvo::CannotConvert(values.get(), &PyTuple_Type);
  // The field list needs a single possible value; with several, the positions of the fields would
  // be uncertain.
  if (PyTuple_GET_SIZE(values.get()) != 1) Py_RETURN_NONE;
  PyObject* value = PyTuple_GET_ITEM(values.get(), 0);
  if (PyUnicode_Check(value) || PyBytes_Check(value)) {
    // Python's own reading: every comma is a blank, and names stand between
    // runs of white space.
    Ref text = nt::AsStr(value);
    if (!text) return nullptr;
    Ref comma = Ref::steal(PyUnicode_FromString(","));
    Ref blank = comma ? Ref::steal(PyUnicode_FromString(" ")) : Ref();
    Ref spaced = blank ? Ref::steal(PyUnicode_Replace(text.get(), comma.get(), blank.get(), -1)) : Ref();
    if (!spaced) return nullptr;
    // A null separator splits at runs of white space and gives no empty names: "x, y" becomes "x
    // y" and then ["x", "y"].
    return PyUnicode_Split(spaced.get(), nullptr, -1);
  }
  Ref check = Ref::steal(zelvo::ImportAttr("pysource.strutils", "IsSequenceOfStrings"));
  if (!check) return nullptr;
  int is_seq = Truth(Ref::steal(PyObject_CallOneArg(check.get(), value)));
  if (is_seq < 0) return nullptr;
  // Makes a new list even if the value is one already, so the definition does not share it with
  // the finder's value.
  if (is_seq) return PySequence_List(value);
  Py_RETURN_NONE;
}

// --- one field --------------------------------------------------------------------------------

PyObject* _CNamedTupleSupport__ResolveField(_CNamedTupleSupport* self, CNamedTupleDefn* nt_defn, PyObject* trailer,
                                            ic::CInferContext* ctx) {
  // Finds the field's position from the trailer, then answers from its hint or, without one, from
  // the constructor's argument. With the fields x and y, both ".y" and "[1]" give position 1. A
  // trailer that names no field gives None, so the instance stays in the caller's set for ordinary
  // resolution.
  PyObject* defn_obj = zelvo::Obj(nt_defn);
  if (!PyObject_TypeCheck(defn_obj, gQuirkrulesClasses.CNamedTupleDefnType))
    return zelvo::CannotConvert(defn_obj, gQuirkrulesClasses.CNamedTupleDefnType);
  Ref defn = Ref::borrow(defn_obj);
  Ref text = TextArg(trailer);
  if (!text) return nullptr;
  Ref names = Ref::borrow(nt_defn->field_name_list);
  Ref hints = Ref::borrow(nt_defn->field_hint_list);
  if (!PyList_Check(names.get())) return zelvo::CannotConvert(names.get(), &PyList_Type);
  long first = CharAt(text.get(), 0);
  if (first < 0) return nullptr;
  Py_ssize_t n = PyUnicode_GET_LENGTH(text.get());
  Ref field_name;
  Py_ssize_t i = -1;
  if (first == '.') {
    field_name = Ref::steal(PyUnicode_Substring(text.get(), 1, n));
    if (!field_name) return nullptr;
    // list.index raises ValueError for an unknown name, such as that of a method. That leaves i at
    // -1 and leads to None below, while other errors are passed on.
    Ref found = CallMethod(names.get(), kIndex, {field_name.get()});
    if (found) {
      i = PyLong_AsSsize_t(found.get());
      if (i == -1 && PyErr_Occurred()) return nullptr;
    } else if (PyErr_ExceptionMatches(PyExc_ValueError)) {
      PyErr_Clear();
    } else {
      return nullptr;
    }
  } else if (first == '[' && PyUnicode_READ_CHAR(text.get(), n - 1) == ']') {
    Ref inner = Ref::steal(PyUnicode_Substring(text.get(), 1, n > 1 ? n - 1 : 1));
    if (!inner) return nullptr;
    // As int() reads a str; any failure is no position.
    Ref value = Ref::steal(PyLong_FromUnicodeObject(inner.get(), 10));
    if (!value) {
      PyErr_Clear();
    } else {
      int overflow = 0;
      long long v = PyLong_AsLongLongAndOverflow(value.get(), &overflow);
      // Negative and too large positions are turned away, as are numbers that overflow a long
      // long, so i either stays -1 or lies inside the list: with two fields "[1]" is taken, "[2]"
      // and "[-1]" are not.
      if (!overflow && v >= 0 && v < PyList_GET_SIZE(names.get())) i = static_cast<Py_ssize_t>(v);
    }
    if (i >= 0 && i < PyList_GET_SIZE(names.get())) field_name = Ref::borrow(PyList_GET_ITEM(names.get(), i));
  }
  // Both tests are needed: an unknown attribute has a name but no position, and an unusable
  // subscript has neither.
  if (!field_name || i < 0) Py_RETURN_NONE;
  // A definition of collections.namedtuple has no hints at all.
  PyObject* hint = PyList_Check(hints.get()) && i < PyList_GET_SIZE(hints.get()) ? PyList_GET_ITEM(hints.get(), i)
                                                                                  : Py_None;
  Ref hint_ref = Ref::borrow(hint);
  // The hint text "None" is handled like a missing hint, so such a field is resolved from the
  // constructor's argument.
  int is_none_text = PyUnicode_Check(hint) && PyUnicode_CompareWithASCIIString(hint, "None") == 0;
  Ref loc = Ref::borrow(nt_defn->loc);
  Ref cls_name = Ref::borrow(nt_defn->cls_name);
  if (hint != Py_None && !is_none_text) {
    Ref utf8 = nt::AsUtf8(hint);
    if (!utf8) return nullptr;
    Ref ibytes = Ref::steal(PyBytes_FromStringAndSize(nullptr, 0));
    if (!ibytes) return nullptr;
    // PyBytes_Concat replaces the object behind the pointer and sets it to null on failure, so
    // ownership leaves the Ref for these steps. The second call runs only if the first succeeded,
    // and the test after both covers either failure.
    PyObject* joined = ibytes.release();
    PyBytes_Concat(&joined, *si::gSymbolinfo.kInferredTypeHintPrefix);
    if (joined) PyBytes_Concat(&joined, utf8.get());
    ibytes = Ref::steal(joined);
    if (!ibytes) return nullptr;
    // The hint is placed at the definition's own location and class name, so the names in it are
    // looked up where the tuple was defined and not where the field is read.
    Ref single = Ref::steal(zelvo::Obj(si::gSymbolinfo.SingleResolvedInfo(ibytes.get(), loc.get(), cls_name.get(),
                                                                          Py_None, 0)));
    if (!single) return nullptr;
    Ref result = Ref::steal(PySet_New(nullptr));
    if (!result || PySet_Add(result.get(), single.get()) < 0) return nullptr;
    return result.release();
  }
  // The field stands for what the constructor's argument i was given.
  Ref arg = Ref::steal(si::gSymbolinfo.BuildArgInfo(i, cls_name.get(), 0));
  if (!arg) return nullptr;
  Ref fully = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc.get(), cls_name.get(), arg.get(), 0)));
  if (!fully) return nullptr;
  if (!PyObject_TypeCheck(fully.get(), si::gSymbolinfoClasses.CFullyScopedNameType))
    return zelvo::CannotConvert(fully.get(), si::gSymbolinfoClasses.CFullyScopedNameType);
  ie::CInferenceEngine* engine = nt::Engine(Base(self), "Resolve");
  if (!engine) return nullptr;
  Ref engine_ref = Ref::borrow(zelvo::Obj(engine));
  // The engine's answer is returned as it comes, a null included. The references held above keep
  // the engine and the scoped name alive during the call.
  return engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(fully.get()), ctx, 0);
}

}  // namespace pysource::quirkrules
