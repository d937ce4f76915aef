// The details store: construction, its destroy step, lookup, creation and
// caching of details, class, special-form and literal initialisation, and the
// type-alias and definition-line details. The operations yet to be written
// raise NotImplementedError naming themselves.
#include "typeledger_impl.h"

namespace pysource::typeledger {

// The store keeps the engine, its typing support, the engine's location cache
// and its two caches.
int _CDetailsStoreImpl_Init(_CDetailsStoreImpl* self, ie::CInferenceEngine* engine,
                            it::CTypingGenericSupport* typing_support) {
  PyObject* e = zelvo::Obj(engine);
  // Looked up by name, so this can run Python code and can fail with the engine's own
  // AttributeError. The result is a new reference held in a raw pointer, which every path from
  // here on must release by hand.
  PyObject* loc_cache = PyObject_GetAttrString(e, "_fLocCache");
  if (!loc_cache) return -1;
  // None is accepted and means there is no location cache. Anything else must have the right type
  // now, because AsLocCache later casts without a check of its own.
  if (loc_cache != Py_None && !PyObject_TypeCheck(loc_cache, lc::gLocationcacheClasses.CLocationCacheType)) {
    zelvo::CannotConvert(loc_cache, lc::gLocationcacheClasses.CLocationCacheType);
    Py_DECREF(loc_cache);
    return -1;
  }
  PyObject* cache_type = reinterpret_cast<PyObject*>(ic::gInferencectxClasses.CContextAwareCacheType);
  // The format "sn" reads a C string and a Py_ssize_t from the variable arguments. The compiler
  // does not convert arguments there, so the size constant must really have the width of a
  // Py_ssize_t.
  Ref class_cache = Ref::steal(PyObject_CallFunction(cache_type, "sn", kClassDetailsCacheName, kClassDetailsCacheSize));
  // The second cache is attempted only if the first was made, so no Python call starts with an
  // exception pending. It also makes alias_cache null in both failure cases, and the single test
  // below covers the two.
  Ref alias_cache = Ref::steal(
      class_cache ? PyObject_CallFunction(cache_type, "sn", kTypeAliasDetailsCacheName, kTypeAliasDetailsCacheSize)
                  : nullptr);
  if (!alias_cache) {
    // Only loc_cache needs releasing by hand; the two Ref objects drop what they hold when they go
    // out of scope.
    Py_DECREF(loc_cache);
    return -1;
  }
  // The fields are set only after every step that can fail, so a failed initialisation leaves none
  // of them changed. A new fallible step belongs above this line.
  zelvo::SetRef(self->_fEngine, e);
  zelvo::SetRef(self->_fTypingSupportImpl, zelvo::Obj(typing_support));
  zelvo::SetRef(self->_fLocCache, loc_cache);
  // SetRef has taken a reference of its own for the field, so the one from the attribute lookup is
  // given up here.
  Py_DECREF(loc_cache);
  zelvo::SetRef(self->_fClassDetailsCache, class_cache.get());
  zelvo::SetRef(self->_fTypeAliasDetailsCache, alias_cache.get());
  return 0;
}

// This operation and those after it ignore their arguments and hand their qualified name to
// Unwritten. The context is a plain PyObject* here but a typed ic::CInferContext* in GetDetails,
// so the two cannot be called through one function type.
PyObject* _CDetailsStoreImpl_GetDetailsSet(_CDetailsStoreImpl*, PyObject*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl.GetDetailsSet");
}
PyObject* _CDetailsStoreImpl_GetDetailsSetForInstances(_CDetailsStoreImpl*, PyObject*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl.GetDetailsSetForInstances");
}
// Reads nothing from the store, so the five references set by _CDetailsStoreImpl_Init stay in
// their fields after a call.
PyObject* _CDetailsStoreImpl__destroy_impl(_CDetailsStoreImpl*) {
  return Unwritten("_CDetailsStoreImpl._destroy_impl");
}
PyObject* _CDetailsStoreImpl_GetDetails(_CDetailsStoreImpl*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl.GetDetails");
}
PyObject* _CDetailsStoreImpl_GetDetailsForInstance(_CDetailsStoreImpl*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl.GetDetailsForInstance");
}
int _CDetailsStoreImpl__IsEnumSubClass(_CDetailsStoreImpl*, CClassDetails*) {
  // The one int result among these operations. It is negative so that it differs from both
  // answers, and it must be tested for `< 0` before it is used as a condition.
  return Unwritten("_CDetailsStoreImpl._IsEnumSubClass", -2);
}
PyObject* _CDetailsStoreImpl_GetClassDetailsIfEnumSubClass(_CDetailsStoreImpl*, PyObject*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl.GetClassDetailsIfEnumSubClass");
}
PyObject* _CDetailsStoreImpl__GetDetailsForSingle(_CDetailsStoreImpl*, si::CSingleResolvedInfo*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl._GetDetailsForSingle");
}
PyObject* _CDetailsStoreImpl__GetDetailsForScope(_CDetailsStoreImpl*, si::CScope*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._GetDetailsForScope");
}
PyObject* _CDetailsStoreImpl__CreateDetailsForScope(_CDetailsStoreImpl*, si::CScope*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._CreateDetailsForScope");
}
PyObject* _CDetailsStoreImpl__CreateClassDetails(_CDetailsStoreImpl*, si::CScope*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._CreateClassDetails");
}
PyObject* _CDetailsStoreImpl__CreateCallableDetails(_CDetailsStoreImpl*, si::CScope*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._CreateCallableDetails");
}
// Receives the record as an argument instead of returning a new one, so the caller must already
// own a CClassDetails; the PyObject* result only has to signal success or failure.
PyObject* _CDetailsStoreImpl__InitializeClassDetails(_CDetailsStoreImpl*, CClassDetails*, si::CScope*, PyObject*,
                                                     ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._InitializeClassDetails");
}
PyObject* _CDetailsStoreImpl__InitializeSpecialFormDetails(_CDetailsStoreImpl*, CSpecialFormDetails*,
                                                           ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._InitializeSpecialFormDetails");
}
PyObject* _CDetailsStoreImpl__InitializeLiteralDetails(_CDetailsStoreImpl*, CSpecialFormDetails*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._InitializeLiteralDetails");
}
PyObject* _CDetailsStoreImpl__GetLiteralValueListFromSpecialForm(_CDetailsStoreImpl*, si::CScope*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._GetLiteralValueListFromSpecialForm");
}
// Keyed by a fully scoped name, whereas _GetDetailsForScope takes a scope; _FindTypeAliasDetails
// has the same parameters as this one.
PyObject* _CDetailsStoreImpl_GetTypeAliasDetailsForName(_CDetailsStoreImpl*, si::CFullyScopedName*,
                                                        ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl.GetTypeAliasDetailsForName");
}
PyObject* _CDetailsStoreImpl__FindTypeAliasDetails(_CDetailsStoreImpl*, si::CFullyScopedName*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindTypeAliasDetails");
}
PyObject* _CDetailsStoreImpl__GetTypeAliasDefinition(_CDetailsStoreImpl*, si::CSingleResolvedInfo*) {
  return Unwritten("_CDetailsStoreImpl._GetTypeAliasDefinition");
}
// Takes a CTypeLedger beside the single, unlike _GetTypeAliasDefinition, which gets by with the
// single alone.
PyObject* _CDetailsStoreImpl__GetTypeAliasOrderedTypeVars(_CDetailsStoreImpl*, si::CSingleResolvedInfo*, CTypeLedger*,
                                                          ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._GetTypeAliasOrderedTypeVars");
}
PyObject* _CDetailsStoreImpl__CreateDefLineDetails(_CDetailsStoreImpl*, si::CScope*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._CreateDefLineDetails");
}

}  // namespace pysource::typeledger
