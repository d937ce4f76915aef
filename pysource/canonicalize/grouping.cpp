// The reduction of generics: class and instance singles grouped by their
// class name without subscripts; where a group holds a specialised name, its
// unspecialised members leave the reduced set.
#include "canonicalize_impl.h"
#include "namespaces.h"

namespace pysource::canonicalize {

using zelvo::Ref;

// Asks IsClass first and IsInstance only when that says no, so each kind of single is read by the
// accessor meant for it. A single that is neither gives None. A null or None single raises
// AttributeError before the vtab is touched.
PyObject* CResolvedReducerImpl__GetClassNameOfClassOrInstance(CResolvedReducerImpl*, CSingleResolvedInfo* s) {
  if (!s || zelvo::Obj(s) == Py_None) return zelvo::NoAttribute(Py_None, "IsClass");
  int r = s->vtab->IsClass(s);
  // A negative answer counts as a failure only while an exception is pending; without one it falls
  // through as "no".
  if (r < 0 && PyErr_Occurred()) return nullptr;
  if (r > 0) return s->vtab->GetDefinedScopeName(s);
  r = s->vtab->IsInstance(s);
  if (r < 0 && PyErr_Occurred()) return nullptr;
  if (r > 0) return s->vtab->GetClassNameOfInstance(s);
  Py_RETURN_NONE;
}

// Edits _fReducedSet in place and returns None; the groups themselves are only read. With Box,
// Box[int] and Box[str] in one group, plain Box is discarded and the two specialised names stay.
PyObject* CResolvedReducerImpl__ReduceGenerics(CResolvedReducerImpl* self, CInferContext* ctx) {
  if (!PyDict_Check(self->_fGenericDict)) return zelvo::NoAttribute(self->_fGenericDict, "items");
  if (ExpectSet(self->_fReducedSet) < 0) return nullptr;
  // Mostly every group holds one single: then there is nothing to walk. (The
  // look runs no outside code; a pair the walk would refuse is walked.)
  {
    Py_ssize_t pos = 0;
    PyObject *key, *group;
    bool walk = false;
    // One group of two or more members sends the whole dict to the walk. Three groups of one
    // member each end here, before any list is built.
    while (!walk && PyDict_Next(self->_fGenericDict, &pos, &key, &group))
      walk = !PyTuple_Check(key) || !PyAnySet_Check(group) || PySet_GET_SIZE(group) >= 2;
    if (!walk) Py_RETURN_NONE;
  }
  // A snapshot of the pairs: the outside calls below cannot change the walk.
  Ref items = Ref::steal(PyDict_Items(self->_fGenericDict));
  if (!items) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    // The pair, key and group are borrowed. `items` owns the pair tuples, so all three stay alive
    // even if a call below changes the dict.
    PyObject* pair = PyList_GET_ITEM(items.get(), i);
    PyObject* key = PyTuple_GET_ITEM(pair, 0);
    PyObject* group = PyTuple_GET_ITEM(pair, 1);
    if (!PyTuple_Check(key)) {
      zelvo::Expected("tuple", key);
      return nullptr;
    }
    if (ExpectSet(group) < 0) return nullptr;
    // The type checks above apply to every pair walked, but the key's length matters only from
    // here on, so a group of one never raises for it.
    if (PySet_GET_SIZE(group) < 2) continue;
    if (PyTuple_GET_SIZE(key) != 3) {
      Py_ssize_t n = PyTuple_GET_SIZE(key);
      // Mirrors the interpreter's unpacking errors: a key of 4 has too many values, a key of 1
      // gives "need more than 1 value", a key of 2 "need more than 2 values".
      if (n > 3)
        PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(3));
      else
        PyErr_Format(PyExc_ValueError, "need more than %zd value%.1s to unpack", n, n == 1 ? "" : "s");
      return nullptr;
    }
    Ref specialized = Ref::steal(PyList_New(0)), plain = Ref::steal(PyList_New(0));
    // A list copy, because the name lookups in the loop can run other code while the members are
    // being visited.
    Ref members = Ref::steal(PySequence_List(group));
    if (!specialized || !plain || !members) return nullptr;
    for (Py_ssize_t j = 0; j < PyList_GET_SIZE(members.get()); ++j) {
      PyObject* m = PyList_GET_ITEM(members.get(), j);
      CSingleResolvedInfo* member = AsSingle(m);
      if (!member) return nullptr;
      Ref name = Ref::steal(CResolvedReducerImpl__GetClassNameOfClassOrInstance(self, member));
      if (!name) return nullptr;
      PyObject *base, *index_suffix, *subscripts;
      if (SplitName(name.get(), &base, &index_suffix, &subscripts) < 0) return nullptr;
      // SplitName returns new references. These Refs take them over, and the raw pointers stay
      // usable until the iteration ends.
      Ref b = Ref::steal(base), x = Ref::steal(index_suffix), s = Ref::steal(subscripts);
      if (subscripts == Py_None) {
        if (PyList_Append(plain.get(), m) < 0) return nullptr;
      } else {
        // The subscripts travel with the member, so _ReduceSpecializedList need not split the name
        // again. The tuple holds its own references.
        Ref entry = Ref::steal(PyTuple_Pack(2, m, subscripts));
        if (!entry || PyList_Append(specialized.get(), entry.get()) < 0) return nullptr;
      }
    }
    if (PyList_GET_SIZE(specialized.get()) > 1) {
      Ref gone = Ref::steal(CResolvedReducerImpl__ReduceSpecializedList(
          self, PyTuple_GET_ITEM(key, 1), PyTuple_GET_ITEM(key, 2), specialized.get(), ctx));
      if (!gone) return nullptr;
      Ref it = Ref::steal(PyObject_GetIter(gone.get()));
      if (!it) return nullptr;
      // The members handed back are the ones to drop. An empty result leaves the set as it was.
      while (PyObject* g = PyIter_Next(it.get())) {
        // Discarding a member that has already left is no error. The reference is released before
        // the result is tested, so a failure does not leak it.
        int r = PySet_Discard(self->_fReducedSet, g);
        Py_DECREF(g);
        if (r < 0) return nullptr;
      }
      // PyIter_Next returns null both at the end and on failure; only the pending exception tells
      // them apart.
      if (PyErr_Occurred()) return nullptr;
    }
    // Plain members leave only when a specialised one is there to stand for them. A group of two
    // plain singles keeps both.
    if (PyList_GET_SIZE(specialized.get()) > 0) {
      for (Py_ssize_t j = 0; j < PyList_GET_SIZE(plain.get()); ++j)
        if (PySet_Discard(self->_fReducedSet, PyList_GET_ITEM(plain.get(), j)) < 0) return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// Every specialisation of a group stays.
PyObject* CResolvedReducerImpl__ReduceSpecializedList(CResolvedReducerImpl*, PyObject*, PyObject*, PyObject*,
                                                      CInferContext*) {
  // An empty tuple tells _ReduceGenerics that there is nothing to discard.
  return PyTuple_New(0);
}

PyObject* CResolvedReducerImpl__AllSubscriptsSubset(CResolvedReducerImpl*, PyObject* choices, PyObject* other) {
  Py_ssize_t n = PyObject_Length(choices);
  if (n < 0) return nullptr;
  Py_ssize_t m = PyObject_Length(other);
  if (m < 0) return nullptr;
  if (n != m) Py_RETURN_FALSE;
  Ref a = Ref::steal(PySequence_List(choices)), b = Ref::steal(PySequence_List(other));
  if (!a || !b) return nullptr;
  Py_ssize_t len = std::min(PyList_GET_SIZE(a.get()), PyList_GET_SIZE(b.get()));
  for (Py_ssize_t i = 0; i < len; ++i) {
    Ref r = Ref::steal(PyObject_CallMethod(PyList_GET_ITEM(a.get(), i), "issubset", "O", PyList_GET_ITEM(b.get(), i)));
    if (!r) return nullptr;
    int t = PyObject_IsTrue(r.get());
    if (t < 0) return nullptr;
    if (t) Py_RETURN_FALSE;
  }
  Py_RETURN_TRUE;
}

// The text "None" is answered from the location cache. Any other hint is looked up by the engine
// in the scope that encloses `no_subscripts`, and the engine's answer is returned unchanged.
PyObject* CResolvedReducerImpl__GetUnionChoices(CResolvedReducerImpl* self, PyObject* loc, PyObject* no_subscripts,
                                                PyObject* hint, CInferContext* ctx) {
  if (hint != Py_None && ExpectStr(hint) < 0) return nullptr;
  Ref none_text = Ref::steal(PyUnicode_FromString("None"));
  if (!none_text) return nullptr;
  int is_none = si::gSymbolinfo.ScopeNameMatches(hint, none_text.get(), 0);
  if (is_none < 0 && PyErr_Occurred()) return nullptr;
  if (is_none > 0) {
    CLocationCache* cache = LocCacheOf(self, "fNoneClassSingle");
    if (!cache) return nullptr;
    // Has to run before fNoneClassSingle is read below.
    if (cache->vtab->FetchSingleResolveds(cache, 0) < 0 && PyErr_Occurred()) return nullptr;  // fills the prebuilt singles
    return PySet_New(Ref::steal(PyTuple_Pack(1, cache->fNoneClassSingle)).get());
  }
  Ref parent = Ref::steal(si::gSymbolinfo.ParentScopeName(no_subscripts, 0, nullptr));
  if (!parent) return nullptr;
  Ref name = Ref::steal(zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc, parent.get(), hint, 0)));
  if (!name) return nullptr;
  CInferenceEngine* engine = EngineOf(self, "Resolve");
  if (!engine) return nullptr;
  return engine->vtab->Resolve(engine, reinterpret_cast<si::CFullyScopedName*>(name.get()), ctx, 0);
}

}  // namespace pysource::canonicalize
