// The outside objects of the store's base-class units, checked, and the
// helpers those units share (basesupport.h).
#include "basesupport.h"

namespace pysource::typeledger::bases {

namespace {

// Gives a field as a `T*` after the type check, or null with the error set. The pointer is
// borrowed from the owner of the field, so callers do not release it.
template <class T>
T* Field(PyObject* field, PyTypeObject* type, const char* op) {
  return zelvo::FieldAs<T>(field, type, op);
}

}  // namespace

lc::CLocationCache* StoreLocCache(_CDetailsStoreImpl* self, const char* op) {
  return Field<lc::CLocationCache>(self->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

it::CTypingGenericSupport* StoreTyping(_CDetailsStoreImpl* self, const char* op) {
  return Field<it::CTypingGenericSupport>(self->_fTypingSupportImpl,
                                           it::gInfertypingClasses.CTypingGenericSupportType, op);
}

ie::CInferenceEngine* StoreEngine(_CDetailsStoreImpl* self, const char* op) {
  return Field<ie::CInferenceEngine>(self->_fEngine, ie::gInferenceengineClasses.CInferenceEngineType, op);
}

// Goes through the engine, unlike StoreLocCache, which reads the store's own field. The two steps
// report different names: a failure on the engine names `_fLocCache`, the attribute about to be
// read from it, and a failure on the cache names the caller's `op`.
lc::CLocationCache* EngineLocCache(_CDetailsStoreImpl* self, const char* op) {
  ie::CInferenceEngine* engine = StoreEngine(self, "_fLocCache");
  if (!engine) return nullptr;
  return Field<lc::CLocationCache>(engine->_fLocCache, lc::gLocationcacheClasses.CLocationCacheType, op);
}

cs::CCallableSupport* EngineCallableSupport(_CDetailsStoreImpl* self, const char* op) {
  ie::CInferenceEngine* engine = StoreEngine(self, "_fCallableSupport");
  if (!engine) return nullptr;
  return Field<cs::CCallableSupport>(engine->_fCallableSupport, cs::gInfercallsClasses.CCallableSupportType, op);
}

PyObject* BuiltinLoc(lc::CLocationCache* cache) { return lc::CLocationCache_GetBuiltinLoc(cache); }

ic::CInferContext* ContextFor(ic::CInferContext* ctx, const char* op) {
  if (zelvo::Obj(ctx) == Py_None) {
    zelvo::NoAttribute(Py_None, op);
    return nullptr;
  }
  return ctx;
}

// None passes, so a caller that goes on to read fields must rule it out separately.
int CheckInstanceOrNone(PyObject* o, PyTypeObject* type) { return zelvo::NoneOrInstance(o, type) ? 0 : -1; }

// Consumes `r` when the type is wrong and returns null in its place. A null `r` passes through
// with its own exception, so a call can be wrapped directly.
PyObject* ResultOfType(PyObject* r, PyTypeObject* type) {
  if (r && CheckInstanceOrNone(r, type) < 0) Py_CLEAR(r);
  return r;
}

// List subclasses are refused, and None is accepted only when `none_ok` is set.
int CheckExactList(PyObject* o, bool none_ok) {
  if (PyList_CheckExact(o) || (none_ok && o == Py_None)) return 0;
  zelvo::Expected("list", o);
  return -1;
}

// PyList_GET_SIZE does no type check, so anything other than None must already be known to be a
// list.
Py_ssize_t ListLen(PyObject* list) {
  if (list == Py_None) {
    PyErr_SetString(PyExc_TypeError, "object of type 'NoneType' has no len()");
    return -1;
  }
  return PyList_GET_SIZE(list);
}

// Unpacks as Python's `a, b = item` does. The outputs receive new references and are written only
// on success. An exact tuple of two takes the short way, without an iterator.
int UnpackPair(PyObject* item, Ref* first, Ref* second) {
  if (PyTuple_CheckExact(item) && PyTuple_GET_SIZE(item) == 2) {
    *first = Ref::borrow(PyTuple_GET_ITEM(item, 0));
    *second = Ref::borrow(PyTuple_GET_ITEM(item, 1));
    return 0;
  }
  Ref it = Ref::steal(PyObject_GetIter(item));
  if (!it) {
    // Only a TypeError is reworded; any other exception from the item's `__iter__` stays as
    // raised.
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(item)->tp_name);
    }
    return -1;
  }
  Ref got[2];
  for (Py_ssize_t i = 0; i < 2; ++i) {
    got[i] = Ref::steal(PyIter_Next(it.get()));
    if (!got[i]) {
      // An exception raised by the iterator takes precedence. If it simply ended after one item,
      // `i` is 1 and the message says "expected 2, got 1".
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", i);
      return -1;
    }
  }
  // A third fetch is needed to show that the iterator has ended. Null without an exception is the
  // good case, and null with one is a failure.
  Ref extra = Ref::steal(PyIter_Next(it.get()));
  if (extra) {
    PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    return -1;
  }
  if (PyErr_Occurred()) return -1;
  *first = std::move(got[0]);
  *second = std::move(got[1]);
  return 0;
}

int EqualsText(PyObject* o, const char* text) {
  // An exact str is compared directly. A subclass may define its own equality, so it goes through
  // the general comparison, which can fail with -1.
  if (PyUnicode_CheckExact(o)) return PyUnicode_CompareWithASCIIString(o, text) == 0;
  Ref t = Ref::steal(PyUnicode_FromString(text));
  if (!t) return -1;
  return PyObject_RichCompareBool(o, t.get(), Py_EQ);
}

int CheckStr(PyObject* o) {
  if (PyUnicode_Check(o)) return 0;
  zelvo::Expected("str", o);
  return -1;
}

PyObject* Attr(PyObject* o, const char* name) { return PyObject_GetAttrString(o, name); }

int IsPyiLocation(lc::CLocationCache* cache, PyObject* loc) {
  int r = cache->vtab->IsPyiLocation(cache, loc, 0);
  // Folds the table's answer into exactly -1, 0 or 1.
  return r < 0 ? -1 : r != 0;
}

PyObject* BuiltinObjectName(_CDetailsStoreImpl* self) {
  lc::CLocationCache* cache = EngineLocCache(self, "GetBuiltinLoc");
  if (!cache) return nullptr;
  Ref loc = Ref::steal(BuiltinLoc(cache));
  if (!loc) return nullptr;
  Ref name = Ref::steal(PyUnicode_InternFromString("object"));
  if (!name) return nullptr;
  return zelvo::Obj(si::gSymbolinfo.FullyScopedName(loc.get(), *si::gSymbolinfo.kModuleScopeName, name.get(), 0));
}

PyObject* SplitAtCommas(PyObject* text) {
  static zelvo::CachedName comma{","};
  if (!comma.Get()) return nullptr;
  Ref parts = Ref::steal(si::gSymbolinfo.NonNestedSplit(text, comma.Get(), Py_True, 0));
  if (!parts) return nullptr;
  // Callers read the size with unchecked list macros, so the split's result must be a real list
  // before it leaves here.
  if (CheckExactList(parts.get(), false) < 0) return nullptr;
  return parts.release();
}

}  // namespace pysource::typeledger::bases
