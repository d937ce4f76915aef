// The NamedTuple handler: named tuples made by typing.NamedTuple (call or
// base class) and collections.namedtuple, their fields and completions. Not
// written yet: every operation raises NotImplementedError naming itself.
#include "quirkrules_impl.h"

namespace pysource::quirkrules {

// Answers each named-tuple operation with NotImplementedError. Every function hands its own class
// and method name to zelvo::Pending and returns the result, so the error tells which operation was
// reached. The arguments are unnamed and unread: no set is edited, no field is looked up and no
// state is kept between calls. The functions do not call one another, so they need no order of
// calls.
PyObject* _CNamedTupleSupport_ResolveGetAttr(_CNamedTupleSupport*, PyObject*, PyObject*,
                                             ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport.ResolveGetAttr");
}
PyObject* _CNamedTupleSupport_ResolveGetItem(_CNamedTupleSupport*, PyObject*, PyObject*,
                                             ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport.ResolveGetItem");
}
PyObject* _CNamedTupleSupport_ResolveCall(_CNamedTupleSupport*, PyObject*, PyObject*,
                                          ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport.ResolveCall");
}
// The last argument, the context, is a plain object here, while the resolve operations take a
// CInferContext pointer, so code shared between them has to convert it.
PyObject* _CNamedTupleSupport_AddCompletions(_CNamedTupleSupport*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport.AddCompletions");
}
// The definition comes as a CNamedTupleDefn pointer, so a caller that holds a plain object has to
// check its type before the cast.
PyObject* _CNamedTupleSupport__ResolveField(_CNamedTupleSupport*, CNamedTupleDefn*, PyObject*,
                                            ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport._ResolveField");
}
// DefnFromSubclass in ntshared.h is declared with the same inputs and one more output, from_call;
// this signature has no place for that flag, so a caller here cannot tell a specialized base from
// a class scope.
PyObject* _CNamedTupleSupport__GetDefnFromSubclass(_CNamedTupleSupport*, ::pysource::symbolinfo::CSingleResolvedInfo*,
                                                   ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport._GetDefnFromSubclass");
}
PyObject* _CNamedTupleSupport__GetSpecializedClassName(_CNamedTupleSupport*, CNamedTupleDefn*,
                                                       ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport._GetSpecializedClassName");
}
PyObject* _CNamedTupleSupport__ResolveCollectionsFunctionCall(_CNamedTupleSupport*,
                                                              ::pysource::symbolinfo::CSingleResolvedInfo*, PyObject*,
                                                              ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport._ResolveCollectionsFunctionCall");
}
PyObject* _CNamedTupleSupport__GetDefnFromCollectionsFunctionCall(_CNamedTupleSupport*, PyObject*,
                                                                  ::pysource::inferencectx::CInferContext*) {
  return zelvo::Pending("_CNamedTupleSupport._GetDefnFromCollectionsFunctionCall");
}
PyObject* _CNamedTupleSupport__FindNameListFromNode(_CNamedTupleSupport*, PyObject*, ::pysource::symbolinfo::CScope*,
                                                    PyObject*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._FindNameListFromNode");
}
PyObject* _CNamedTupleSupport__GetDefnFromTypingNamedTupleTrailer(_CNamedTupleSupport*, PyObject*, PyObject*,
                                                                  PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._GetDefnFromTypingNamedTupleTrailer");
}
PyObject* _CNamedTupleSupport__GetDefnFromSpecializedClsSingle(_CNamedTupleSupport*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._GetDefnFromSpecializedClsSingle");
}
// The answer is an object and not an int, so a caller has to test for null, which means a raised
// error, before it tests for truth.
PyObject* _CNamedTupleSupport__IsTypingNamedTupleInstance(_CNamedTupleSupport*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._IsTypingNamedTupleInstance");
}
PyObject* _CNamedTupleSupport__IsTypingNamedTuple(_CNamedTupleSupport*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._IsTypingNamedTuple");
}
// names.h holds this method's Python name as kAddFieldFromHintArg, so a rename has to change both
// places.
PyObject* _CNamedTupleSupport__AddFieldFromHintArg(_CNamedTupleSupport*, PyObject*, PyObject*, PyObject*) {
  return zelvo::Pending("_CNamedTupleSupport._AddFieldFromHintArg");
}

}  // namespace pysource::quirkrules
