// The store's base names of one class definition, read from its info bytes,
// and the immediate base list of a class: its definitions' bases, stub files
// first, rewritten under the class's type-variable bindings, resolved, and the
// builtin object base settled.
#include <vector>

#include "basesupport.h"

namespace pysource::typeledger {

using namespace bases;

namespace {

// The base-list text of an unpacked class info, stripped.
PyObject* StrippedBasesText(PyObject* unpacked) {
  if (unpacked == Py_None) return zelvo::NoAttribute(Py_None, "bases_text");
  Ref text;
  // A real class info is read straight from its field; another object is asked for the attribute
  // by name, which may fail with its own error.
  if (PyObject_TypeCheck(unpacked, si::gSymbolinfoClasses.CUnpackedClassInfoType))
    text = Ref::borrow(reinterpret_cast<si::CUnpackedClassInfo*>(unpacked)->bases_text);
  else
    text = Ref::steal(Attr(unpacked, "bases_text"));
  if (!text) return nullptr;
  if (text.get() == Py_None) return zelvo::NoAttribute(Py_None, "strip");
  if (CheckStr(text.get()) < 0) return nullptr;
  return PyObject_CallMethod(text.get(), "strip", nullptr);
}

// Whether the "(" at the start of `text` closes at its very end: the text is
// one parenthesized group, not "(a), (b)".
int IsOneGroup(PyObject* text) {
  Py_ssize_t len = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(text, &len);
  if (!utf8) return -1;
  // The end index and `len` both count UTF-8 bytes, so names outside ASCII do not upset the
  // comparison. For "(a, b)" the group ends at 6, the full length; for "(a), (b)" it ends at 3 of
  // 8. The value -2 is an error only if an exception is set.
  Py_ssize_t end = si::gSymbolinfo.NonInlineNextNonNestedUtf8PtrIndex(utf8, 0, len, 0);
  if (end == -2 && PyErr_Occurred()) return -1;
  return end == len;
}

// Whether a base entry is a keyword of the class statement ("metaclass=M",
// "total = False"): a name, then "=" that does not begin "==". An "=" inside
// an expression ("A if x == y else B", "Annotated[int, 'a=b']") makes no
// keyword.
int IsKeywordEntry(PyObject* text) {
  Py_ssize_t n = PyUnicode_GET_LENGTH(text);
  // PyUnicode_FindChar gives -1 when there is no "=" and -2 on error. A position of 0 has no name
  // before it, so it makes no keyword either.
  Py_ssize_t eq = PyUnicode_FindChar(text, '=', 0, n, 1);
  if (eq == -2) return -1;
  if (eq <= 0) return 0;
  // Only the first "=" is looked at. In "x == y" it stands at 2 and is followed by another, so the
  // entry is an expression.
  if (eq + 1 < n && PyUnicode_READ_CHAR(text, eq + 1) == '=') return 0;
  Ref head = Ref::steal(PyUnicode_Substring(text, 0, eq));
  if (!head) return -1;
  Ref name = Ref::steal(PyObject_CallMethod(head.get(), "strip", nullptr));
  if (!name) return -1;
  // Stripping allows for "total = False". In "Annotated[int, 'a=b']" the text before the "=" is
  // "Annotated[int, 'a", which is no identifier, so the entry stays a base.
  return PyUnicode_IsIdentifier(name.get());
}

// The row of the typing module's containers whose class and first base match.
const char* ContainerDefault(PyObject* bare_name, PyObject* first_base) {
  static const struct {
    const char* cls;
    const char* base;
    const char* params;
  } kRows[] = {
      {"Dict", "dict", "[KT,VT]"},
      {"List", "list", "[T]"},
      {"Set", "set", "[T]"},
      {"FrozenSet", "frozenset", "[T_co]"},
  };
  // The comparison function below needs str objects, so anything else is simply no match. A null
  // result from this function means "no row" and sets no exception, unlike the other helpers here.
  // The match is on the whole text: "dict" finds its row, "dict[K, V]" does not.
  if (!PyUnicode_Check(bare_name) || !PyUnicode_Check(first_base)) return nullptr;
  for (const auto& row : kRows)
    if (PyUnicode_CompareWithASCIIString(bare_name, row.cls) == 0 &&
        PyUnicode_CompareWithASCIIString(first_base, row.base) == 0)
      return row.params;
  return nullptr;
}

// The three items of SplitScopeNameFromSuffixes, unpacked as a tuple target.
int SplitSuffixes(PyObject* scope_name, Ref parts[3]) {
  Ref split = Ref::steal(si::gSymbolinfo.SplitScopeNameFromSuffixes(scope_name, 0));
  if (!split) return -1;
  if (split.get() == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return -1;
  }
  // Any iterable is accepted, not just a tuple, and `parts` is left alone until the count is known
  // to be exactly three.
  Ref seq = Ref::steal(PySequence_Tuple(split.get()));
  if (!seq) return -1;
  Py_ssize_t n = PyTuple_GET_SIZE(seq.get());
  if (n > 3) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(3));
    return -1;
  }
  if (n < 3) {
    PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
    return -1;
  }
  for (int i = 0; i < 3; ++i) parts[i] = Ref::borrow(PyTuple_GET_ITEM(seq.get(), i));
  return 0;
}

// The primary single of a details record, read as its field.
PyObject* PrimarySingleOf(PyObject* details) {
  // A details record is read by field; anything else goes through an attribute lookup, which can
  // fail, so callers must test for null.
  if (PyObject_TypeCheck(details, gTypeledgerClasses.CTypeLedgerType))
    return Py_NewRef(reinterpret_cast<CTypeLedger*>(details)->fPrimarySingle);
  return Attr(details, "fPrimarySingle");
}

// The rewrite of a subscripted base under the class's bindings: the trailer
// dropped when every subscript is an unbound type variable, else each
// subscript replaced by what the bindings make of it. A new reference to the
// text to resolve.
PyObject* RewriteSubscripts(_CDetailsStoreImpl* self, CClassDetails* partial, PyObject* text, PyObject* loc,
                            si::CScope* scope, PyObject* bare_name, ic::CInferContext* ctx) {
  // The text is cut into its head and its trailers. With no trailer there is nothing to rewrite,
  // and the text goes back unchanged.
  Ref pieces = Ref::steal(si::gSymbolinfo.SplitTrailers(text, 0));
  if (!pieces) return nullptr;
  if (pieces.get() == Py_None || !PyList_Check(pieces.get()) || PyList_GET_SIZE(pieces.get()) <= 1)
    return Py_NewRef(text);
  Py_ssize_t last_at = PyList_GET_SIZE(pieces.get()) - 1;
  Ref last = Ref::borrow(PyList_GET_ITEM(pieces.get(), last_at));
  if (CheckStr(last.get()) < 0) return nullptr;
  // Only the last trailer is considered, and only if it is a subscript; a base that ends in a
  // call, such as "make(x)", is returned as written.
  if (PyUnicode_GET_LENGTH(last.get()) == 0 || PyUnicode_READ_CHAR(last.get(), 0) != '[') return Py_NewRef(text);
  // The bindings come from the class whose bases are being found, so its details must already
  // carry its scope and subscripts although its base list is still unset.
  Ref bindings = Ref::steal(partial->vtab->GetTypeVarSubstitionDict(reinterpret_cast<CTypeLedger*>(partial), loc,
                                                                     Py_None, 0, 0));
  if (!bindings) return nullptr;
  if (bindings.get() != Py_None && !PyDict_CheckExact(bindings.get())) {
    zelvo::Expected("dict", bindings.get());
    return nullptr;
  }
  Ref names = Ref::steal(PySet_New(nullptr));
  if (!names || PySet_Add(names.get(), bare_name) < 0) return nullptr;
  it::CTypingGenericSupport* typing = StoreTyping(self, "_AreAllSubscriptsUnboundTypeVars");
  if (!typing) return nullptr;
  int unbound = typing->vtab->_AreAllSubscriptsUnboundTypeVars(typing, last.get(), names.get(), bindings.get(),
                                                               zelvo::Obj(ctx), zelvo::Obj(scope), 0);
  if (unbound < 0) return nullptr;
  if (unbound) {
    // Assigning null to the slice deletes the last piece, so "Base[T]" with T unbound becomes
    // "Base".
    if (PyList_SetSlice(pieces.get(), last_at, last_at + 1, nullptr) < 0) return nullptr;
  } else {
    Py_ssize_t n = PyUnicode_GET_LENGTH(last.get());
    // This cuts off the brackets: "[int,T]" has 7 characters, and characters 1 to 5 remain as
    // "int,T". A lone "[" gives an empty range, not one that ends before it starts.
    Ref inside = Ref::steal(PyUnicode_Substring(last.get(), 1, n > 1 ? n - 1 : 1));
    if (!inside) return nullptr;
    // Only top-level commas separate the subscripts, so "Dict[K,V],T" gives two parts and not
    // three.
    Ref parts = Ref::steal(SplitAtCommas(inside.get()));
    if (!parts) return nullptr;
    Ref substituted = Ref::steal(PyList_New(0));
    if (!substituted) return nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(parts.get()); ++i) {
      Ref part = Ref::borrow(PyList_GET_ITEM(parts.get(), i));
      // Each subscript is read as an expression in the scope that encloses the class, since that
      // is where its names were written.
      Ref expr = Ref::steal(si::CScope_ExprInForm(scope, part.get(), 0));
      if (!expr) return nullptr;
      Ref result = Ref::steal(typing->vtab->SubstituteBoundTypeVars(typing, expr.get(), bindings.get(),
                                                                     zelvo::Obj(ctx), 0));
      if (!result) return nullptr;
      if (result.get() == Py_None) return zelvo::NoAttribute(Py_None, "name");
      // The text of the substituted expression is its `name`. With T bound to str, "Base[T, int]"
      // is put together again as "Base[str,int]", with no space after the comma.
      Ref name = Ref::steal(Attr(result.get(), "name"));
      if (!name || CheckStr(name.get()) < 0) return nullptr;
      if (PyList_Append(substituted.get(), name.get()) < 0) return nullptr;
    }
    Ref comma = Ref::steal(PyUnicode_FromString(","));
    if (!comma) return nullptr;
    Ref joined = Ref::steal(PyUnicode_Join(comma.get(), substituted.get()));
    if (!joined) return nullptr;
    Ref rebuilt = Ref::steal(PyUnicode_FromFormat("[%U]", joined.get()));
    // PyList_SetItem takes over the reference even when it fails, so `rebuilt` must be released to
    // it and not freed again here.
    if (!rebuilt || PyList_SetItem(pieces.get(), last_at, rebuilt.release()) < 0) return nullptr;
  }
  Ref empty = Ref::steal(PyUnicode_FromString(""));
  if (!empty) return nullptr;
  // Earlier trailers are still in `pieces`, so they come out as they were; only the last one was
  // dropped or replaced.
  return PyUnicode_Join(empty.get(), pieces.get());
}

}  // namespace

PyObject* _CDetailsStoreImpl__GetBaseNameList(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* leaf_cls,
                                              ic::CInferContext* ctx, si::CUnpackedClassInfo* unpacked) {
  int is_class = leaf_cls->vtab->IsClass(leaf_cls);
  if (is_class < 0) return nullptr;
  // A definition that is not a class has no bases: it gives an empty list and no error.
  if (!is_class) return PyList_New(0);
  Ref info = Ref::borrow(zelvo::Obj(unpacked));
  // None for `unpacked` means that the caller has no class info at hand, and it is unpacked here
  // from the definition's own bytes.
  if (info.get() == Py_None) {
    info = Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackClassInfo(leaf_cls->ibytes, 0)));
    if (!info) return nullptr;
  }
  Ref text = Ref::steal(StrippedBasesText(info.get()));
  if (!text) return nullptr;
  // A base list written as "()" is not empty at this point, so such a class does not borrow
  // another definition's bases; it ends up with none after the parentheses are removed further
  // down.
  if (PyUnicode_GET_LENGTH(text.get()) == 0) {
    // A definition written without its base list takes the one of the first
    // class definition of its scope name in its file.
    it::CTypingGenericSupport* typing = StoreTyping(self, "_FindAllClsOrDefSingles");
    if (!typing) return nullptr;
    Ref scope_name = Ref::steal(leaf_cls->vtab->GetDefinedScopeName(leaf_cls));
    if (!scope_name) return nullptr;
    Ref loc = Ref::borrow(leaf_cls->loc);
    Ref found = Ref::steal(typing->vtab->_FindAllClsOrDefSingles(
        typing, loc.get(), scope_name.get(), static_cast<unsigned char>(*si::gSymbolinfo.kClassKind),
        zelvo::Obj(ctx), 0));
    if (!found) return nullptr;
    Py_ssize_t n = ListLen(found.get());
    if (n < 0) return nullptr;
    // If nothing is found the text stays empty and the class has no bases. The search goes one
    // step only: when the first definition has no base list either, no further one is tried.
    if (n > 0) {
      Ref first = Ref::borrow(PyList_GET_ITEM(found.get(), 0));
      Ref ibytes = Ref::steal(Attr(first.get(), "ibytes"));
      if (!ibytes) return nullptr;
      // The bytes come from an attribute of an object whose type was not checked, so their own
      // type is tested before they are unpacked; None is let through.
      if (ibytes.get() != Py_None && !PyBytes_CheckExact(ibytes.get())) {
        zelvo::Expected("bytes", ibytes.get());
        return nullptr;
      }
      Ref other = Ref::steal(zelvo::Obj(si::gSymbolinfo.UnpackClassInfo(ibytes.get(), 0)));
      if (!other) return nullptr;
      text = Ref::steal(StrippedBasesText(other.get()));
      if (!text) return nullptr;
    }
  }
  Py_ssize_t n = PyUnicode_GET_LENGTH(text.get());
  // The first and last characters alone do not decide: "(a), (b)" would turn into "a), (b". The
  // length test keeps a lone parenthesis from counting as both ends.
  if (n >= 2 && PyUnicode_READ_CHAR(text.get(), 0) == '(' && PyUnicode_READ_CHAR(text.get(), n - 1) == ')') {
    int whole = IsOneGroup(text.get());
    if (whole < 0) return nullptr;
    if (whole) {
      Ref inner = Ref::steal(PyUnicode_Substring(text.get(), 1, n - 1));
      if (!inner) return nullptr;
      text = Ref::steal(PyObject_CallMethod(inner.get(), "strip", nullptr));
      if (!text) return nullptr;
    }
  }
  if (PyUnicode_GET_LENGTH(text.get()) == 0) return PyList_New(0);
  Ref parts = Ref::steal(SplitAtCommas(text.get()));
  if (!parts) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(parts.get()); ++i) {
    PyObject* part = PyList_GET_ITEM(parts.get(), i);
    // Empty parts, as a trailing comma can leave, are dropped, so callers receive no empty base
    // text.
    int nonempty = PyObject_IsTrue(part);
    if (nonempty < 0) return nullptr;
    if (nonempty && PyList_Append(out.get(), part) < 0) return nullptr;
  }
  return out.release();
}

namespace {

using PendingBase = std::pair<Ref, Ref>;  // (location, base text)

// A list of the definitions (any iterable of them), stub files first.
Ref SortedSingles(_CDetailsStoreImpl* self, PyObject* all_singles) {
  // Sorting happens in place, so it is done on a new list and the caller's order is left as it
  // was.
  Ref singles = Ref::steal(PySequence_List(all_singles));
  if (!singles) return Ref();
  PyTypeObject* single_type = si::gSymbolinfoClasses.CSingleResolvedInfoType;
  // Every item is checked here, which is what allows FindImmediateBaseList to cast the sorted
  // items without a further test.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(singles.get()); ++i)
    if (!zelvo::CheckedCast<si::CSingleResolvedInfo>(PyList_GET_ITEM(singles.get(), i), single_type)) return Ref();
  // The key function is looked up as an attribute of the store, so an override of that attribute
  // is honoured.
  Ref key = Ref::steal(PyObject_GetAttrString(zelvo::Obj(self), "_PreferPyiKeyFunc"));
  if (!key) return Ref();
  // The list's own `sort` is called because PyList_Sort takes no key. Python's sort is stable, so
  // definitions with equal keys keep the order they were given in.
  Ref sort = Ref::steal(PyObject_GetAttrString(singles.get(), "sort"));
  Ref no_args = Ref::steal(PyTuple_New(0));
  Ref kwargs = Ref::steal(Py_BuildValue("{sO}", "key", key.get()));
  if (!sort || !no_args || !kwargs) return Ref();
  Ref sorted = Ref::steal(PyObject_Call(sort.get(), no_args.get(), kwargs.get()));
  if (!sorted) return Ref();
  return singles;
}

// The base texts of one definition, keyword entries left out; a container of
// typing named without parameters gets its default ones.
int AddPendingBases(_CDetailsStoreImpl* self, si::CSingleResolvedInfo* single, lc::CLocationCache* cache,
                    PyObject* bare_name, const Ref& subscripts, ic::CInferContext* ctx,
                    std::vector<PendingBase>& pending) {
  // None is passed for the class info, so that it is unpacked from this definition's bytes.
  Ref names = Ref::steal(
      self->vtab->_GetBaseNameList(self, single, ctx, reinterpret_cast<si::CUnpackedClassInfo*>(Py_None)));
  if (!names) return -1;
  if (CheckExactList(names.get(), false) < 0) return -1;
  Ref kept = Ref::steal(PyList_New(0));
  if (!kept) return -1;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(names.get()); ++k) {
    PyObject* name = PyList_GET_ITEM(names.get(), k);
    if (CheckStr(name) < 0) return -1;
    // Keywords go before the first base is examined below; otherwise a leading "metaclass=M" would
    // stand in the place where the container's base is expected.
    int keyword = IsKeywordEntry(name);
    if (keyword < 0) return -1;
    if (!keyword && PyList_Append(kept.get(), name) < 0) return -1;
  }
  Ref loc = Ref::borrow(single->loc);
  if (PyList_GET_SIZE(kept.get()) > 0) {
    int typing_loc = cache->vtab->IsTypingLoc(cache, loc.get(), 0);
    if (typing_loc < 0) return -1;
    // In the typing module's own location, a class List with the base "list" gets "list[T]" when
    // its scope name carries no subscripts; with "[int]" on the scope name it gets "list[int]".
    // Only the first base is changed, and only for the rows of ContainerDefault.
    if (typing_loc) {
      if (const char* params = ContainerDefault(bare_name, PyList_GET_ITEM(kept.get(), 0))) {
        Ref tail = subscripts.get() != Py_None ? subscripts : Ref::steal(PyUnicode_FromString(params));
        if (!tail || CheckStr(tail.get()) < 0) return -1;
        Ref first = Ref::steal(PyUnicode_Concat(PyList_GET_ITEM(kept.get(), 0), tail.get()));
        if (!first || PyList_SetItem(kept.get(), 0, first.release()) < 0) return -1;
      }
    }
  }
  // Each text travels with the location of its own definition, because the same name can mean
  // different things in a stub and in a source file.
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(kept.get()); ++k)
    pending.emplace_back(loc, Ref::borrow(PyList_GET_ITEM(kept.get(), k)));
  return 0;
}

// Whether `details` has the same primary definition as a base already listed.
int AlreadyListed(PyObject* result, PyObject* details) {
  // An unresolved base is not compared with the others, so several entries with None can stand
  // side by side.
  if (details == Py_None) return 0;
  Ref primary = Ref::steal(PrimarySingleOf(details));
  if (!primary) return -1;
  int merged = 0;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(result); ++k) {
    PyObject* listed = PyTuple_GET_ITEM(PyList_GET_ITEM(result, k), 1);
    if (listed == Py_None) continue;
    // The record is held while its primary single is fetched and compared, as both steps can run
    // Python code.
    Ref listed_ref = Ref::borrow(listed);
    Ref other = Ref::steal(PrimarySingleOf(listed_ref.get()));
    if (!other) return -1;
    // Records are compared by their primary definition and not by identity or text, so two
    // spellings of one class count as the same base.
    int eq = PyObject_RichCompareBool(other.get(), primary.get(), Py_EQ);
    if (eq < 0) return -1;
    if (eq) merged = 1;
  }
  return merged;
}

// One base text resolved where its class is defined: (text, details or None)
// onto `result`, unless its class is listed already.
int ResolvePendingBase(_CDetailsStoreImpl* self, CClassDetails* partial_details, const PendingBase& base,
                       PyObject* parent_name, PyObject* bare_name, lc::CLocationCache* cache,
                       ic::CInferContext* ctx, PyObject* result) {
  // Local references are taken because the location and the text may both be replaced below, while
  // the pending entry stays unchanged.
  Ref loc = base.first;
  Ref text = base.second;
  // The scope is built before the location can be switched for Protocol, so subscripts are still
  // read where the class was written.
  Ref scope_obj = Ref::steal(zelvo::Obj(si::gSymbolinfo.Scope(loc.get(), parent_name, 0)));
  if (!scope_obj) return -1;
  auto* scope = zelvo::CheckedCast<si::CScope>(scope_obj.get(), si::gSymbolinfoClasses.CScopeType);
  if (!scope) return -1;
  static zelvo::CachedName protocol{"Protocol"};
  if (!protocol.Get()) return -1;
  // A direction of -1 tests the start of the text, so "Protocol[T_co]" matches as well as the bare
  // name; the large end index is cut to the text's length.
  Py_ssize_t starts = PyUnicode_Tailmatch(text.get(), protocol.Get(), 0, PY_SSIZE_T_MAX, -1);
  if (starts < 0) return -1;
  if (starts) {
    Ref is_typing_pyi = Ref::steal(PyObject_CallMethod(zelvo::Obj(cache), "IsTypingPyiLoc", "O", loc.get()));
    if (!is_typing_pyi) return -1;
    int yes = PyObject_IsTrue(is_typing_pyi.get());
    if (yes < 0) return -1;
    if (yes) {
      // Inside the typing stub, a Protocol base is looked up at the location that GetTypingLoc
      // gives, not at the stub's own location.
      loc = Ref::steal(cache->vtab->GetTypingLoc(cache, 0));
      if (!loc) return -1;
    }
  }
  // This must follow the choice of location, since `loc` is also what the bindings are asked for.
  text = Ref::steal(RewriteSubscripts(self, partial_details, text.get(), loc.get(), scope, bare_name, ctx));
  if (!text) return -1;
  Ref name = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc.get(), parent_name, text.get(), 0)));
  if (!name) return -1;
  if (CheckInstanceOrNone(name.get(), si::gSymbolinfoClasses.CFullyScopedNameType) < 0) return -1;
  Ref details = Ref::steal(
      self->vtab->_FindSingleImmediateBase(self, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx));
  if (!details) return -1;
  // A base that resolves to what is no class (typing's NamedTuple is a
  // function) is a base that does not resolve: the class keeps its details.
  if (details.get() != Py_None && !PyObject_TypeCheck(details.get(), gTypeledgerClasses.CClassDetailsType))
    details = Ref::none();
  int merged = AlreadyListed(result, details.get());
  // Leaving out a repeated base is a success. The entry listed first keeps its place and its text,
  // and as stub definitions come first, a base named in both a stub and a source file appears with
  // the stub's spelling.
  if (merged) return merged < 0 ? -1 : 0;
  Ref entry = Ref::steal(PyTuple_Pack(2, text.get(), details.get()));
  return entry ? PyList_Append(result, entry.get()) : -1;
}

// A class none of whose bases resolves gets the builtin object as its base
// (object itself none); of two or more, the object bases go, unless all are.
PyObject* SettleObjectBase(_CDetailsStoreImpl* self, CClassDetails* partial_details, PyObject* bare_name,
                           Ref result, ic::CInferContext* ctx) {
  bool any_details = false;
  for (Py_ssize_t k = 0; k < PyList_GET_SIZE(result.get()); ++k)
    if (PyTuple_GET_ITEM(PyList_GET_ITEM(result.get(), k), 1) != Py_None) any_details = true;
  // Unresolved entries stay in the list and object is added after them: a class whose one base
  // "Unknown" is not found ends with ("Unknown", None) and ("object", details).
  if (!any_details) {
    lc::CLocationCache* engine_cache = EngineLocCache(self, "IsBuiltinLoc");
    if (!engine_cache) return nullptr;
    Ref primary = Ref::borrow(partial_details->fPrimarySingle);
    if (primary.get() == Py_None) return zelvo::NoAttribute(Py_None, "loc");
    Ref loc = Ref::steal(Attr(primary.get(), "loc"));
    if (!loc) return nullptr;
    int builtin = engine_cache->vtab->IsBuiltinLoc(engine_cache, loc.get(), 0);
    if (builtin < 0) return nullptr;
    // The name test alone would also catch a class called object in some other file. For the
    // builtin one the list is returned without an addition, so that object does not become its own
    // base.
    if (builtin) {
      int is_object = EqualsText(bare_name, "object");
      if (is_object < 0) return nullptr;
      if (is_object) return result.release();
    }
    Ref name = Ref::steal(BuiltinObjectName(self));
    if (!name) return nullptr;
    if (CheckInstanceOrNone(name.get(), si::gSymbolinfoClasses.CFullyScopedNameType) < 0) return nullptr;
    Ref object = Ref::steal(
        self->vtab->_FindSingleImmediateBase(self, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx));
    if (!object) return nullptr;
    // The details may be None if object did not resolve either; the entry is added all the same.
    Ref entry = Ref::steal(Py_BuildValue("(sO)", "object", object.get()));
    if (!entry || PyList_Append(result.get(), entry.get()) < 0) return nullptr;
    return result.release();
  }
  Py_ssize_t n = PyList_GET_SIZE(result.get());
  // A single base is kept whatever it is, so "class A(object)" still lists object.
  if (n < 2) return result.release();
  // Two passes are needed, because whether an object entry goes depends on all the others. A and
  // object leave A alone; if every entry is object, the first is kept.
  std::vector<char> is_object(static_cast<size_t>(n));
  bool all_object = true;
  for (Py_ssize_t k = 0; k < n; ++k) {
    Ref listed = Ref::borrow(PyTuple_GET_ITEM(PyList_GET_ITEM(result.get(), k), 1));
    // The details may be None here; the call answers 0 for it, so an unresolved entry is kept and
    // also stops the list from counting as all object.
    int r = self->vtab->_IsBuiltinObjectClass(self, reinterpret_cast<CTypeLedger*>(listed.get()));
    if (r < 0) return nullptr;
    is_object[static_cast<size_t>(k)] = static_cast<char>(r);
    all_object = all_object && r;
  }
  Ref kept = Ref::steal(PyList_New(0));
  if (!kept) return nullptr;
  for (Py_ssize_t k = 0; k < n; ++k)
    if (all_object ? k == 0 : !is_object[static_cast<size_t>(k)])
      if (PyList_Append(kept.get(), PyList_GET_ITEM(result.get(), k)) < 0) return nullptr;
  return kept.release();
}

}  // namespace

// The immediate bases of a class as (text, details or None): the base texts
// of every definition, stub files first, each resolved where it stands, then
// the builtin object base settled.
PyObject* _CDetailsStoreImpl__FindImmediateBaseList(_CDetailsStoreImpl* self, CClassDetails* partial_details,
                                                    PyObject* all_singles, ic::CInferContext* ctx) {
  PyObject* partial_obj = zelvo::Obj(partial_details);
  // A Literal form has no class statement to read, so its base comes from its values. Other
  // special forms go on like ordinary classes.
  if (PyObject_TypeCheck(partial_obj, gTypeledgerClasses.CSpecialFormDetailsType)) {
    auto* form = reinterpret_cast<CSpecialFormDetails*>(partial_obj);
    Ref form_name = Ref::borrow(form->fSpecialFormName);
    int is_literal = EqualsText(form_name.get(), "Literal");
    if (is_literal < 0) return nullptr;
    if (is_literal) return self->vtab->_FindEffectiveLiteralBaseList(self, form, ctx);
  }
  if (Py_EnterRecursiveCall(" while finding the bases of a class")) return nullptr;
  // The guard is declared after the call above has succeeded, because a failed
  // Py_EnterRecursiveCall must not be matched by a leave. Its destructor then covers every return
  // below, including those on errors.
  struct Leave {
    ~Leave() { Py_LeaveRecursiveCall(); }
  } leave;

  Ref scope_name = Ref::borrow(partial_details->fDefinedScopeName);
  Ref suffixes[3];
  if (SplitSuffixes(scope_name.get(), suffixes) < 0) return nullptr;
  // The first part names the class without its suffixes and is used to recognise containers and
  // object; the third carries its subscripts, or None.
  Ref bare_name = suffixes[0];
  Ref subscripts = suffixes[2];
  // Base names are resolved in the scope that encloses the class, so the parent of its scope name
  // is worked out once for all of them.
  Ref parent_name = Ref::steal(si::gSymbolinfo.ParentScopeName(scope_name.get(), 0, nullptr));
  if (!parent_name) return nullptr;

  Ref singles = SortedSingles(self, all_singles);
  if (!singles) return nullptr;
  lc::CLocationCache* cache = StoreLocCache(self, "IsTypingLoc");
  if (!cache) return nullptr;
  // Texts are collected from every definition before the first is resolved. Their order, stub
  // files first, carries over to the result and decides which of two equal bases is kept.
  std::vector<PendingBase> pending;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(singles.get()); ++i) {
    Ref single = Ref::borrow(PyList_GET_ITEM(singles.get(), i));
    if (AddPendingBases(self, reinterpret_cast<si::CSingleResolvedInfo*>(single.get()), cache, bare_name.get(),
                        subscripts, ctx, pending) < 0)
      return nullptr;
  }
  Ref result = Ref::steal(PyList_New(0));
  if (!result) return nullptr;
  for (const PendingBase& base : pending)
    if (ResolvePendingBase(self, partial_details, base, parent_name.get(), bare_name.get(), cache, ctx,
                           result.get()) < 0)
      return nullptr;
  // This comes last because it needs the whole list: whether object is added or removed depends on
  // how all the other bases turned out.
  return SettleObjectBase(self, partial_details, bare_name.get(), std::move(result), ctx);
}

}  // namespace pysource::typeledger
