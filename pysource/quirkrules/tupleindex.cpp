// The specialized-tuple handler: indexing and slicing of tuple[...] types.
// An index gives the types at the positions it can have; a slice a new
// specialized tuple; a tuple[X, ...] gives X for every index.
#include "handlercalls.h"
#include "names.h"
#include "namespaces.h"

namespace pysource::quirkrules {

using zelvo::Ref;
using namespace calls;

namespace {

// `ctx` as a context: a CInferContext or None; null with TypeError otherwise.
::pysource::inferencectx::CInferContext* ContextArg(PyObject* ctx) {
  // None passes the check and is cast like a context, so the pointer returned may be Py_None
  // itself. Null means an error; a caller must rule out None before it reads a field.
  if (!zelvo::NoneOrInstance(ctx, ::pysource::inferencectx::gInferencectxClasses.CInferContextType)) return nullptr;
  return reinterpret_cast<::pysource::inferencectx::CInferContext*>(ctx);
}

// A null pointer cannot stand in an argument array, so it becomes None; a pointer that already is
// None passes through unchanged. The reference is borrowed.
PyObject* CtxOrNone(::pysource::inferencectx::CInferContext* ctx) {
  return zelvo::Obj(ctx) ? zelvo::Obj(ctx) : Py_None;
}

// The single's class scope (a CScope, or None).
Ref ClassScopeOf(PyObject* single) {
  Ref scope = Ref::steal(PyObject_CallMethodNoArgs(single, kGetClassScope.Get()));
  // A failed call leaves scope null, which skips this test and is returned below with its error
  // still set.
  if (scope && scope.get() != Py_None && !PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType))
    return Ref::steal(zelvo::CannotConvert(scope.get(), si::gSymbolinfoClasses.CScopeType));
  return scope;
}

// The definition's subscripts, a list of str: those of the class scope's
// leaf; empty for a scope without subscripts (or no scope at all).
Ref DefSubscripts(PyObject* class_scope) {
  // Both None cases give a new empty list and not null, so callers can test the length for "no
  // subscripts" and keep null for errors.
  if (class_scope == Py_None) return Ref::steal(PyList_New(0));
  Ref leaf = Ref::steal(PyObject_CallMethodNoArgs(class_scope, kLeafSubscripts.Get()));
  if (!leaf) return Ref();
  if (leaf.get() == Py_None) return Ref::steal(PyList_New(0));
  Ref parts = Ref::steal(si::gSymbolinfo.SplitSubscripts(leaf.get(), Py_None, 0));
  if (parts && !PyList_Check(parts.get())) return Ref::steal(zelvo::CannotConvert(parts.get(), &PyList_Type));
  return parts;
}

// The engine's singles of the type hint `text` read in the single's scope (a set or None).
Ref HintSingles(_CSpecializedTupleSupport* self, PyObject* single, PyObject* text,
                ::pysource::inferencectx::CInferContext* ctx) {
  // A subscript such as "T" is only text, so it has to be read in the scope the single belongs to
  // and not in the scope of the indexing expression.
  Ref scope = Ref::steal(PyObject_GetAttr(single, kScope.Get()));
  if (!scope) return Ref();
  if (!PyObject_TypeCheck(scope.get(), si::gSymbolinfoClasses.CScopeType))
    return Ref::steal(zelvo::CannotConvert(scope.get(), si::gSymbolinfoClasses.CScopeType));
  Ref name = ExprIn(scope.get(), text);
  if (!name) return Ref();
  // PyObject_VectorcallMethod takes the receiver as args[0], so the engine comes first and the
  // count of 3 includes it.
  PyObject* args[] = {self->_fEngine, name.get(), CtxOrNone(ctx)};
  return SetOrNone(
      Ref::steal(PyObject_VectorcallMethod(kResolveHint.Get(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr)));
}

// The integer values of a list as machine-size integers; those beyond that
// range are clamped, which leaves their position out of range as well.
Py_ssize_t AsIndex(PyObject* v) {
  Py_ssize_t r = PyLong_AsSsize_t(v);
  // -1 is also a valid value, so only a pending error tells an overflow from the index -1.
  if (r == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    // False equals 0, so this comparison reads the sign without making a new int.
    int neg = PyObject_RichCompareBool(v, zelvo::Obj(&_Py_FalseStruct), Py_LT);
    if (neg < 0) return -1;  // (cannot fail for an int)
    // With length 3, 10**30 becomes PY_SSIZE_T_MAX, which is out of range as an index and 3 as a
    // slice bound; -10**30 becomes PY_SSIZE_T_MIN, which is out of range or 0.
    return neg ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
  }
  return r;
}

}  // namespace

// Picks out the specialized tuples among the singles, resolves the trailer for each and gathers
// the answers in one set. Recognized singles are collected in handled and taken out of the
// caller's set only after the loop, so an error on the way returns before that removal. The answer
// is None when no single added a result.
PyObject* _CSpecializedTupleSupport_ResolveGetItem(_CSpecializedTupleSupport* self, PyObject* left_resolved,
                                                   PyObject* trailer, ::pysource::inferencectx::CInferContext* ctx) {
  Members singles;
  if (SinglesOf(left_resolved, &singles) < 0) return nullptr;
  if (!PyUnicode_Check(trailer)) return zelvo::CannotConvert(trailer, &PyUnicode_Type);
  Ref handled, result;
  for (Py_ssize_t i = 0; i < singles.size(); ++i) {
    PyObject* single = singles[i];
    // (through the table, which runs a Python override of the test)
    auto* typing = zelvo::FieldAs<it::CTypingGenericSupport>(
        self->_fTypingSupport, it::gInfertypingClasses.CTypingGenericSupportType, "IsSpecializedTuple");
    if (!typing) return nullptr;
    // The test may run Python code that replaces the field, so this reference keeps the object
    // alive until the call returns.
    Ref keep = Ref::borrow(self->_fTypingSupport);
    int r = typing->vtab->IsSpecializedTuple(typing, single, 0);
    if (r < 0) return nullptr;
    if (!r) continue;
    // The single counts as handled before its subscript is looked at, so it leaves the caller's
    // set even when the trailer yields no type.
    if (AppendPossiblyNone(handled, single) < 0) return nullptr;
    // The subscript text between the brackets, split at the commas outside brackets.
    Py_ssize_t n = PyUnicode_GET_LENGTH(trailer);
    // Drops the first and last characters without checking them: "[0]" gives "0". A text shorter
    // than two characters gives an empty string instead of a negative range.
    Ref inner = Ref::steal(n >= 2 ? PyUnicode_Substring(trailer, 1, n - 1) : PyUnicode_New(0, 0));
    if (!inner) return nullptr;
    Ref parts = Ref::steal(si::gSymbolinfo.NonNestedSplit(inner.get(), kComma.Get(), Py_True, 0));
    if (!parts) return nullptr;
    if (!PyList_Check(parts.get())) return zelvo::CannotConvert(parts.get(), &PyList_Type);
    if (PyList_GET_SIZE(parts.get()) != 1) continue;  // several subscripts: handled, nothing added
    PyObject* arg0 = PyList_GET_ITEM(parts.get(), 0);
    if (!PyUnicode_Check(arg0)) return zelvo::CannotConvert(arg0, &PyUnicode_Type);
    Ref hold = Ref::borrow(arg0);
    Ref answer = SetOrNone(Ref::steal(self->vtab->_ResolveGetItemSingleArg(
        self, reinterpret_cast<si::CSingleResolvedInfo*>(single), arg0, CtxOrNone(ctx))));
    if (!answer || UpdatePossiblyNone(result, answer.get()) < 0) return nullptr;
  }
  // The resolve operations pass one set from handler to handler, so removing the handled singles
  // keeps the handlers after this one from answering for them again.
  if (handled && RemoveAll(left_resolved, handled.get()) < 0) return nullptr;
  return result ? result.release() : Py_NewRef(Py_None);
}

// Sends a slice to the slice method; otherwise finds the integers the index can be and unites the
// types at those positions. For tuple[int, str] and the index 0 the subscripts are "int" and
// "str", and the result holds the singles of int.
PyObject* _CSpecializedTupleSupport__ResolveGetItemSingleArg(_CSpecializedTupleSupport* self,
                                                             si::CSingleResolvedInfo* single, PyObject* arg0,
                                                             PyObject* ctx_obj) {
  if (!PyUnicode_Check(arg0)) return zelvo::CannotConvert(arg0, &PyUnicode_Type);
  auto* ctx = ContextArg(ctx_obj);
  if (!ctx) return nullptr;
  Py_ssize_t colon = si::gSymbolinfo.NonNestedFind(arg0, kColon.Get(), Py_None, Py_None, 0);
  // -1 means that there is no colon outside brackets; anything lower is an error.
  if (colon < -1) return nullptr;
  if (colon != -1) return self->vtab->_ResolveGetItemSingleSliceArg(self, single, arg0, ctx_obj);
  Ref values = Ref::steal(self->vtab->_FindIntVals(self, arg0, ctx));
  if (!values) return nullptr;
  if (!PyList_Check(values.get())) return zelvo::CannotConvert(values.get(), &PyList_Type);
  Ref class_scope = ClassScopeOf(zelvo::Obj(single));
  if (!class_scope) return nullptr;
  Ref subs = DefSubscripts(class_scope.get());
  if (!subs) return nullptr;
  Py_ssize_t length = PyList_GET_SIZE(subs.get());
  if (length == 0) return PySet_New(nullptr);
  Ref variable = Ref::steal(self->vtab->_IsVariableLength(self, subs.get()));
  int is_variable = Truth(std::move(variable));
  if (is_variable < 0) return nullptr;
  // Each position has the same type, so the first subscript answers whatever values were found,
  // even none.
  if (is_variable) return HintSingles(self, zelvo::Obj(single), PyList_GET_ITEM(subs.get(), 0), ctx).release();
  // Starting from an empty set and not from null makes an index that is always out of range answer
  // an empty set instead of None.
  Ref result = Ref::steal(PySet_New(nullptr));
  if (!result) return nullptr;
  Py_ssize_t count = PyList_GET_SIZE(values.get());
  // Without known values the loop visits each position, so an unknown index gives the union of all
  // element types. With values [-1, 5] and length 3 it visits two entries: -1 becomes position 2,
  // and 5 is skipped.
  for (Py_ssize_t i = 0; i < (count ? count : length); ++i) {
    Py_ssize_t pos = i;
    if (count) {
      // The list is measured again in each round because the calls below can run Python code.
      if (i >= PyList_GET_SIZE(values.get())) break;
      PyObject* v = PyList_GET_ITEM(values.get(), i);
      if (!PyLong_Check(v)) return zelvo::CannotConvert(v, &PyLong_Type);
      pos = self->vtab->_NormalizeIndexVal(self, AsIndex(v), length, 0);
      if (pos == -2 && PyErr_Occurred()) return nullptr;
      if (pos == -1) continue;
    }
    // Tests the position against the list as it is now, since the subscript was passed to an
    // operation that may be overridden; a -2 without an error is dropped here too.
    if (pos < 0 || pos >= PyList_GET_SIZE(subs.get())) continue;
    PyObject* text = PyList_GET_ITEM(subs.get(), pos);
    Ref hold = Ref::borrow(text);
    Ref hint = HintSingles(self, zelvo::Obj(single), text, ctx);
    if (!hint) return nullptr;
    if (UpdatePossiblyNone(result, hint.get()) < 0) return nullptr;
  }
  return result.release();
}

// Reads the text as an expression in the context's scope, lets a value finder made for the engine
// search it, and keeps the integers among the values found. An empty list means that no integer is
// known, which the index path and the slice path treat differently.
PyObject* _CSpecializedTupleSupport__FindIntVals(_CSpecializedTupleSupport* self, PyObject* s,
                                                 ::pysource::inferencectx::CInferContext* ctx) {
  Ref scope = ContextScope(ctx);
  if (!scope) return nullptr;
  Ref name = ExprIn(scope.get(), s);
  if (!name) return nullptr;
  Ref create = Ref::steal(zelvo::ImportAttr("pysource.literalvalues", "CreateValueFinder"));
  if (!create) return nullptr;
  Ref finder = Ref::steal(PyObject_CallOneArg(create.get(), self->_fEngine));
  if (!finder) return nullptr;
  PyObject* args[] = {finder.get(), name.get(), zelvo::Obj(ctx)};
  Ref values = Ref::steal(PyObject_VectorcallMethod(kFindValues.Get(), args, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET,
                                                    nullptr));
  // The finder is released whether or not it found anything (a failure of
  // the search stays the error).
  if (CallKeepingError(finder.get(), kDestroy) < 0) return nullptr;
  if (!PyTuple_Check(values.get())) return zelvo::CannotConvert(values.get(), &PyTuple_Type);
  Ref ints = Ref::steal(PyList_New(0));
  if (!ints) return nullptr;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(values.get()); ++i) {
    PyObject* v = PyTuple_GET_ITEM(values.get(), i);
    // PyLong_Check also accepts bool, a subclass of int, so True stays in the list and acts as
    // index 1, as in Python.
    if (PyLong_Check(v) && PyList_Append(ints.get(), v) < 0) return nullptr;
  }
  return ints.release();
}

// Needs exactly two subscripts: ["int", "..."] is variable length, while ["int", "str"] and
// ["..."] are not.
PyObject* _CSpecializedTupleSupport__IsVariableLength(_CSpecializedTupleSupport*, PyObject* def_subscripts) {
  if (!PyList_Check(def_subscripts)) return zelvo::CannotConvert(def_subscripts, &PyList_Type);
  if (PyList_GET_SIZE(def_subscripts) != 2) Py_RETURN_FALSE;
  PyObject* second = PyList_GET_ITEM(def_subscripts, 1);
  if (!PyUnicode_Check(second)) return zelvo::CannotConvert(second, &PyUnicode_Type);
  return PyBool_FromLong(PyUnicode_Compare(second, kEllipsis.Get()) == 0);
}

// Counts a negative index from the end, then either rejects or clamps it. With length 3, an index
// of -1 gives 2, while 3 and -4 give -1; as slice bounds, -5 gives 0 and 7 gives 3.
Py_ssize_t _CSpecializedTupleSupport__NormalizeIndexVal(_CSpecializedTupleSupport*, Py_ssize_t index,
                                                        Py_ssize_t length, int for_slice) {
  Py_ssize_t pos = index;
  // A negative index can overflow only with a negative length, and the wrapped sum could then look
  // like a valid position, so it is replaced by the limit.
  if (index < 0 && __builtin_add_overflow(index, length, &pos)) pos = length < 0 ? PY_SSIZE_T_MIN : PY_SSIZE_T_MAX;
  if (for_slice) return pos < 0 ? 0 : (pos < length ? pos : length);
  return pos < 0 || pos >= length ? -1 : pos;
}

// Finds the possible values of both bounds, then makes one new tuple instance for each pair that
// selects something. For tuple[int, str, bytes] and "1:" the bounds are 1 and 3, and the new
// subscripts are "[str,bytes]".
PyObject* _CSpecializedTupleSupport__ResolveGetItemSingleSliceArg(_CSpecializedTupleSupport* self,
                                                                  si::CSingleResolvedInfo* single, PyObject* arg0,
                                                                  PyObject* ctx_obj) {
  if (!PyUnicode_Check(arg0)) return zelvo::CannotConvert(arg0, &PyUnicode_Type);
  auto* ctx = ContextArg(ctx_obj);
  if (!ctx) return nullptr;
  Ref class_scope = ClassScopeOf(zelvo::Obj(single));
  if (!class_scope) return nullptr;
  Ref result = Ref::steal(PySet_New(nullptr));
  if (!result) return nullptr;
  if (class_scope.get() == Py_None) return result.release();  // no class scope: nothing to slice
  Ref subs = DefSubscripts(class_scope.get());
  if (!subs) return nullptr;
  int is_variable = Truth(Ref::steal(self->vtab->_IsVariableLength(self, subs.get())));
  if (is_variable < 0) return nullptr;
  if (is_variable) {
    // A slice of tuple[X, ...] has the same type, so the single itself is the answer and the
    // bounds are not searched.
    if (PySet_Add(result.get(), zelvo::Obj(single)) < 0) return nullptr;
    return result.release();
  }
  Ref parts = Ref::steal(si::gSymbolinfo.NonNestedSplit(arg0, kColon.Get(), Py_True, 0));
  if (!parts) return nullptr;
  if (!PyList_Check(parts.get())) return zelvo::CannotConvert(parts.get(), &PyList_Type);
  if (PyList_GET_SIZE(parts.get()) != 2) return result.release();  // a step gives nothing
  Py_ssize_t length = PyList_GET_SIZE(subs.get());
  Ref bounds[2];
  for (int k = 0; k < 2; ++k) {
    PyObject* part = PyList_GET_ITEM(parts.get(), k);
    if (!PyUnicode_Check(part)) return zelvo::CannotConvert(part, &PyUnicode_Type);
    if (PyUnicode_GET_LENGTH(part) == 0) {
      // An omitted bound takes its Python default: 0 for the start, the length for the end.
      bounds[k] = Ref::steal(Py_BuildValue("[n]", k == 0 ? Py_ssize_t{0} : length));
    } else {
      Ref hold = Ref::borrow(part);
      bounds[k] = Ref::steal(self->vtab->_FindIntVals(self, part, ctx));
      if (bounds[k] && !PyList_Check(bounds[k].get()))
        return zelvo::CannotConvert(bounds[k].get(), &PyList_Type);
    }
    if (!bounds[k]) return nullptr;
    // A bound with no known integer ends the search with an empty set, unlike an unknown index,
    // which falls back to all positions.
    if (PyList_GET_SIZE(bounds[k].get()) == 0) return result.release();
  }
  // Limits the pairs to four: two starts with two ends go on, five starts with one end give an
  // empty set.
  if (PyList_GET_SIZE(bounds[0].get()) * PyList_GET_SIZE(bounds[1].get()) > 4) return result.release();
  Ref unspecialized;
  for (Py_ssize_t a = 0; a < PyList_GET_SIZE(bounds[0].get()); ++a) {
    for (Py_ssize_t b = 0; b < PyList_GET_SIZE(bounds[1].get()); ++b) {
      PyObject* vals[] = {PyList_GET_ITEM(bounds[0].get(), a), PyList_GET_ITEM(bounds[1].get(), b)};
      Py_ssize_t pos[2];
      for (int k = 0; k < 2; ++k) {
        if (!PyLong_Check(vals[k])) return zelvo::CannotConvert(vals[k], &PyLong_Type);
        pos[k] = self->vtab->_NormalizeIndexVal(self, AsIndex(vals[k]), length, 1);
        if (pos[k] == -2 && PyErr_Occurred()) return nullptr;
      }
      // A slice of the whole tuple keeps the existing single. This test has to come before the one
      // for empty slices: with no subscripts both bounds are 0, and the single is still added.
      if (pos[0] == 0 && pos[1] == length) {
        if (PySet_Add(result.get(), zelvo::Obj(single)) < 0) return nullptr;
        continue;
      }
      if (pos[0] >= pos[1]) continue;  // an empty slice
      if (pos[1] > PyList_GET_SIZE(subs.get())) continue;
      Ref picked = Ref::steal(PyList_GetSlice(subs.get(), pos[0], pos[1]));
      Ref comma = picked ? Ref::steal(PyUnicode_Join(kComma.Get(), picked.get())) : Ref();
      Ref text = comma ? Ref::steal(PyUnicode_FromFormat("[%U]", comma.get())) : Ref();
      if (!text) return nullptr;
      // Fetched for the first pair that needs it and used again for later pairs; slices that are
      // whole or empty never ask for it.
      if (!unspecialized) {
        unspecialized = Ref::steal(PyObject_CallMethodNoArgs(class_scope.get(), kUnspecialized.Get()));
        if (!unspecialized) return nullptr;
      }
      // Each step runs only if the one before it gave an object, so the single test of name covers
      // a failure in any of the three.
      Ref scope = Ref::steal(PyObject_CallMethodOneArg(unspecialized.get(), kSpecialized.Get(), text.get()));
      Ref loc = scope ? Ref::steal(PyObject_GetAttr(scope.get(), kLoc.Get())) : Ref();
      Ref name = loc ? Ref::steal(PyObject_GetAttr(scope.get(), kName.Get())) : Ref();
      if (!name) return nullptr;
      // The scope's location and name identify the new tuple type, and the single made from them
      // stands for an instance of it, not for the class.
      Ref made = Ref::steal(si::gSymbolinfo.CreateSingleResolvedForInstance(loc.get(), name.get(), 0));
      if (!made || PySet_Add(result.get(), made.get()) < 0) return nullptr;
    }
  }
  return result.release();
}

}  // namespace pysource::quirkrules
