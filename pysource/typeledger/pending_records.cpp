// The records and their specialisation: the per-file type-variable record,
// the details base record, class, special-form, self-type-variable, callable,
// type-alias and definition-line details, and the store interface's lookups.
// Every operation here is yet to be written: each raises NotImplementedError
// naming itself.
#include "typeledger_impl.h"

namespace pysource::typeledger {

// Gives each operation of the details records and the store interface a body, so that calling it
// ends in a Python exception instead of a result. The parameters are unnamed and no state is read
// or written, so no order of calls matters here. Control takes one step: a function hands its
// Python-style qualified name to Unwritten and returns what comes back. Functions returning an
// object pass the name alone; those returning int add a number, -1 for the initialisers and -2 for
// the others.
PyObject* _CSingleFileTypeVarInfo_GetTypeVarSubstitionDict(_CSingleFileTypeVarInfo*, PyObject*, int) {
  return Unwritten("_CSingleFileTypeVarInfo.GetTypeVarSubstitionDict");
}
PyObject* _CSingleFileTypeVarInfo__BuildTypeVarSubstitionDict(_CSingleFileTypeVarInfo*, PyObject*, int) {
  return Unwritten("_CSingleFileTypeVarInfo._BuildTypeVarSubstitionDict");
}
PyObject* _CSingleFileTypeVarInfo_GetOrderedTypeVars(_CSingleFileTypeVarInfo*) {
  return Unwritten("_CSingleFileTypeVarInfo.GetOrderedTypeVars");
}
int _CSingleFileTypeVarInfo_UsesTypeVar(_CSingleFileTypeVarInfo*, PyObject*, int) {
  // The int result must leave 0 and 1 free for an answer, so failure is a negative number. As a
  // plain condition -2 counts as true, so a caller has to test for `< 0` before using the result
  // as a yes or no.
  return Unwritten("_CSingleFileTypeVarInfo.UsesTypeVar", -2);
}
PyObject* _CSingleFileTypeVarInfo_Specialize(_CSingleFileTypeVarInfo*, PyObject*) {
  return Unwritten("_CSingleFileTypeVarInfo.Specialize");
}
int _CSingleFileTypeVarInfo_Init(_CSingleFileTypeVarInfo*, PyObject*, PyObject*, int, CTypeLedger*, PyObject*) {
  // Initialisers follow the CPython convention of 0 for success and -1 with an exception set. The
  // name is spelled `__init__` rather than Init so that the message matches what a Python caller
  // wrote.
  return Unwritten("_CSingleFileTypeVarInfo.__init__", -1);
}
// The override in selfvar.cpp ends by calling this function and returns its result unchanged. A
// failure here therefore reaches that caller too, at a point where fUsesSelfTypeVar may already
// have been set to 1.
PyObject* CTypeLedger__AddSingleFileDetails(CTypeLedger*, _CSingleFileTypeVarInfo*) {
  return Unwritten("CTypeLedger._AddSingleFileDetails");
}
PyObject* CTypeLedger__Finalize(CTypeLedger*) { return Unwritten("CTypeLedger._Finalize"); }
int CTypeLedger__NameMatches(CTypeLedger*, PyObject*, PyObject*, int) {
  // Negative for the same reason as in the other int-valued questions: 0 would read as "no match"
  // and hide the exception.
  return Unwritten("CTypeLedger._NameMatches", -2);
}
PyObject* CTypeLedger__GetSingleFileDetails(CTypeLedger*, PyObject*) {
  return Unwritten("CTypeLedger._GetSingleFileDetails");
}
// Takes one object more than the per-file operation of the same name.
// CDetailsWithSelfVar_GetSelfTypeVarValue asks its vtable for this operation with a loc first and
// None second, and takes null as a failure that is already reported.
PyObject* CTypeLedger_GetTypeVarSubstitionDict(CTypeLedger*, PyObject*, PyObject*, int) {
  return Unwritten("CTypeLedger.GetTypeVarSubstitionDict");
}
PyObject* CTypeLedger_GetOrderedTypeVars(CTypeLedger*, PyObject*) {
  return Unwritten("CTypeLedger.GetOrderedTypeVars");
}
int CTypeLedger_UsesTypeVar(CTypeLedger*, PyObject*, PyObject*, int) {
  return Unwritten("CTypeLedger.UsesTypeVar", -2);
}
PyObject* CTypeLedger_SpecializeSingle(CTypeLedger*, si::CSingleResolvedInfo*) {
  return Unwritten("CTypeLedger.SpecializeSingle");
}
PyObject* CTypeLedger_Specialize(CTypeLedger*, PyObject*, PyObject*) { return Unwritten("CTypeLedger.Specialize"); }
PyObject* CTypeLedger__SpecializeWithGivenSubscripts(CTypeLedger*, si::CSingleResolvedInfo*, PyObject*) {
  return Unwritten("CTypeLedger._SpecializeWithGivenSubscripts");
}
PyObject* CTypeLedger__SpecializeScopeName(CTypeLedger*, PyObject*, PyObject*, PyObject*, PyObject*) {
  return Unwritten("CTypeLedger._SpecializeScopeName");
}
int CTypeLedger_Init(CTypeLedger*, si::CScope*, si::CSingleResolvedInfo*, CTypeLedger*, _CDetailsStoreImpl*) {
  return Unwritten("CTypeLedger.__init__", -1);
}
// The parameter is a plain PyObject* because that is the shape of CPython's repr slot, so the
// function fits there without a cast.
PyObject* CTypeLedger_Repr(PyObject*) { return Unwritten("CTypeLedger.__repr__"); }
// The store interface's messages begin with CDetailsStore and those of the implementation with
// _CDetailsStoreImpl, so the exception text tells which of the two layers a call reached.
PyObject* CDetailsStore_GetDetails(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetDetails");
}
PyObject* CDetailsStore_GetClassDetails(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetClassDetails");
}
PyObject* CDetailsStore_GetCallableDetails(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetCallableDetails");
}
PyObject* CDetailsStore_GetTypeAliasDetails(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetTypeAliasDetails");
}
PyObject* CDetailsStore_GetDefLineDetails(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetDefLineDetails");
}
PyObject* CDetailsStore_GetDetailsSet(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetDetailsSet");
}
PyObject* CDetailsStore_GetDetailsForInstance(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetDetailsForInstance");
}
PyObject* CDetailsStore_GetDetailsSetForInstances(CDetailsStore*, PyObject*, PyObject*) {
  return Unwritten("CDetailsStore.GetDetailsSetForInstances");
}
PyObject* CClassDetails__SetIsGenericClass(CClassDetails*, int, int) {
  return Unwritten("CClassDetails._SetIsGenericClass");
}
PyObject* CClassDetails__SetImmediateBaseClassList(CClassDetails*, PyObject*) {
  return Unwritten("CClassDetails._SetImmediateBaseClassList");
}
PyObject* CClassDetails__SetAllBaseDetailsList(CClassDetails*, PyObject*) {
  return Unwritten("CClassDetails._SetAllBaseDetailsList");
}
PyObject* CClassDetails_FindMatchingClassDetails(CClassDetails*, PyObject*, int, int) {
  return Unwritten("CClassDetails.FindMatchingClassDetails");
}
// The parent argument is a plain PyObject* here, whereas CDetailsWithSelfVar_Init has a
// CTypeLedger* in that place. The compiler thus does not check what a caller passes for it.
int CClassDetails_Init(CClassDetails*, si::CScope*, si::CSingleResolvedInfo*, PyObject*, _CDetailsStoreImpl*) {
  return Unwritten("CClassDetails.__init__", -1);
}
PyObject* CSpecialFormDetails__SetLiteralValuesAndTypes(CSpecialFormDetails*, PyObject*, PyObject*) {
  return Unwritten("CSpecialFormDetails._SetLiteralValuesAndTypes");
}
int CSpecialFormDetails_ContainsLiteralValue(CSpecialFormDetails*, PyObject*) {
  // A failed question must not look like "not contained", which is why the number is not 0.
  return Unwritten("CSpecialFormDetails.ContainsLiteralValue", -2);
}
int CSpecialFormDetails_ContainsLiteralValueFromTypeOfValue(CSpecialFormDetails*, CTypeLedger*) {
  return Unwritten("CSpecialFormDetails.ContainsLiteralValueFromTypeOfValue", -2);
}
PyObject* CSpecialFormDetails_GetAllLiteralValues(CSpecialFormDetails*) {
  return Unwritten("CSpecialFormDetails.GetAllLiteralValues");
}
int CSpecialFormDetails_Init(CSpecialFormDetails*, si::CScope*, si::CSingleResolvedInfo*, PyObject*,
                             _CDetailsStoreImpl*) {
  return Unwritten("CSpecialFormDetails.__init__", -1);
}
// selfvar.cpp defines a function with this same name and parameter list. C++ allows one such
// definition in a program, so only one of the two can be linked; the same goes for the other
// CDetailsWithSelfVar operations below.
PyObject* CDetailsWithSelfVar__AddSingleFileDetails(CDetailsWithSelfVar*, _CSingleFileTypeVarInfo*) {
  return Unwritten("CDetailsWithSelfVar._AddSingleFileDetails");
}
int CDetailsWithSelfVar_UsesSelfTypeVar(CDetailsWithSelfVar*) {
  // CDetailsWithSelfVar_GetDefaultSelfTypeVarValue tests this operation's result for `< 0`, so -2
  // stops it just as -1 would.
  return Unwritten("CDetailsWithSelfVar.UsesSelfTypeVar", -2);
}
PyObject* CDetailsWithSelfVar_GetSelfTypeVarValue(CDetailsWithSelfVar*, int) {
  return Unwritten("CDetailsWithSelfVar.GetSelfTypeVarValue");
}
PyObject* CDetailsWithSelfVar_GetDefaultSelfTypeVarValue(CDetailsWithSelfVar*) {
  return Unwritten("CDetailsWithSelfVar.GetDefaultSelfTypeVarValue");
}
PyObject* CDetailsWithSelfVar__SetMethodFlags(CDetailsWithSelfVar*, Py_ssize_t) {
  return Unwritten("CDetailsWithSelfVar._SetMethodFlags");
}
int CDetailsWithSelfVar_Init(CDetailsWithSelfVar*, si::CScope*, si::CSingleResolvedInfo*, CTypeLedger*,
                             _CDetailsStoreImpl*) {
  return Unwritten("CDetailsWithSelfVar.__init__", -1);
}
// Differs from the function of this name in pseudoscopes.cpp, which also takes an inference
// context. To C++ the two are separate overloads, so a call with one argument and a call with two
// do not reach the same body.
PyObject* CTypeAliasDetails_GetTypeAliasScopeInfo(CTypeAliasDetails*) {
  return Unwritten("CTypeAliasDetails.GetTypeAliasScopeInfo");
}
// Matches the signature in pseudoscopes.cpp exactly, as CDefLineDetails_Init below does, so here
// the rule of one definition per program applies, unlike for the two scope-information getters.
int CTypeAliasDetails_Init(CTypeAliasDetails*, si::CFullyScopedName*, si::CScope*, si::CSingleResolvedInfo*,
                           CTypeLedger*, PyObject*, _CDetailsStoreImpl*) {
  return Unwritten("CTypeAliasDetails.__init__", -1);
}
PyObject* CDefLineDetails_GetDefLineScopeInfo(CDefLineDetails*) {
  return Unwritten("CDefLineDetails.GetDefLineScopeInfo");
}
int CDefLineDetails_Init(CDefLineDetails*, si::CScope*, si::CSingleResolvedInfo*, CTypeLedger*, _CDetailsStoreImpl*) {
  return Unwritten("CDefLineDetails.__init__", -1);
}

}  // namespace pysource::typeledger
