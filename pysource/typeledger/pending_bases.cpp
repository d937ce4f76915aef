// Type-variable order, the flattened and the immediate base lists, method
// flags and stub preference, the common base, the builtin object class and the
// primary single. Every operation here is yet to be written: each raises
// NotImplementedError naming itself.
#include "typeledger_impl.h"

namespace pysource::typeledger {

PyObject* _CDetailsStoreImpl__FindClassOrderedTypeVars(_CDetailsStoreImpl*, si::CSingleResolvedInfo*,
                                                       ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindClassOrderedTypeVars");
}
PyObject* _CDetailsStoreImpl__FindDefOrderedTypeVars(_CDetailsStoreImpl*, si::CSingleResolvedInfo*, CTypeLedger*,
                                                     ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindDefOrderedTypeVars");
}
PyObject* _CDetailsStoreImpl__FindTypeParamsNames(_CDetailsStoreImpl*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl._FindTypeParamsNames");
}
PyObject* _CDetailsStoreImpl__GetBaseNameList(_CDetailsStoreImpl*, si::CSingleResolvedInfo*, ic::CInferContext*,
                                              si::CUnpackedClassInfo*) {
  return Unwritten("_CDetailsStoreImpl._GetBaseNameList");
}
PyObject* _CDetailsStoreImpl__FindSingleFileTypeVarInfo(_CDetailsStoreImpl*, si::CSingleResolvedInfo*, CTypeLedger*,
                                                        ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindSingleFileTypeVarInfo");
}
Py_ssize_t _CDetailsStoreImpl__FindMethodFlags(_CDetailsStoreImpl*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindMethodFlags", Py_ssize_t{-1});
}
PyObject* _CDetailsStoreImpl__PreferPyiKeyFunc(_CDetailsStoreImpl*, si::CSingleResolvedInfo*) {
  return Unwritten("_CDetailsStoreImpl._PreferPyiKeyFunc");
}
PyObject* _CDetailsStoreImpl__FindImmediateBaseList(_CDetailsStoreImpl*, CClassDetails*, PyObject*,
                                                    ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindImmediateBaseList");
}
PyObject* _CDetailsStoreImpl__FindEffectiveLiteralBaseList(_CDetailsStoreImpl*, CSpecialFormDetails*,
                                                           ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindEffectiveLiteralBaseList");
}
PyObject* _CDetailsStoreImpl__GetCommonBaseDetails(_CDetailsStoreImpl*, PyObject*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._GetCommonBaseDetails");
}
PyObject* _CDetailsStoreImpl__GetBuiltinObjectDetails(_CDetailsStoreImpl*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._GetBuiltinObjectDetails");
}
int _CDetailsStoreImpl__IsBuiltinObjectClass(_CDetailsStoreImpl*, CTypeLedger*) {
  return Unwritten("_CDetailsStoreImpl._IsBuiltinObjectClass", -2);
}
PyObject* _CDetailsStoreImpl__FindSingleImmediateBase(_CDetailsStoreImpl*, si::CFullyScopedName*, ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindSingleImmediateBase");
}
PyObject* _CDetailsStoreImpl__FindPrimarySingle(_CDetailsStoreImpl*, si::CScope*, PyObject*) {
  return Unwritten("_CDetailsStoreImpl._FindPrimarySingle");
}
PyObject* _CDetailsStoreImpl__FindAllBasesFromDetails(_CDetailsStoreImpl*, CClassDetails*, PyObject*,
                                                      ic::CInferContext*) {
  return Unwritten("_CDetailsStoreImpl._FindAllBasesFromDetails");
}

}  // namespace pysource::typeledger
