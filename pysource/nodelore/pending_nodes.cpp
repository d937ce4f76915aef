// Placeholders: the accessors of the statement, operator, import, argument, pattern, trailer, atom and type-parameter nodes, and the module functions that go with them.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CAtom
PyObject* CAtom_GetSubExpr(CAtom*, Py_ssize_t) { return Pending("CAtom_GetSubExpr"); }
// The count is signed so that it can carry -2 for failure. A caller must check that before using
// it as a loop bound or an allocation size.
Py_ssize_t CAtom_GetSubExprCount(CAtom*) { return PendingInt("CAtom_GetSubExprCount", -2); }
PyObject* CAtom_GetInitialBracket(CAtom*) { return Pending("CAtom_GetInitialBracket"); }
// The CAtom predicates share one convention: an int result with -2 for failure. Written as `if
// (CAtom_IsLiteral(a))`, a failure would count as true, so the value has to be stored and compared
// first.
int CAtom_IsLiteral(CAtom*) { return PendingInt("CAtom_IsLiteral", -2); }
int CAtom_IsComprehension(CAtom*) { return PendingInt("CAtom_IsComprehension", -2); }
int CAtom_IsTwoPlusStringLiterals(CAtom*) { return PendingInt("CAtom_IsTwoPlusStringLiterals", -2); }
// Separate from the module function IsSetLiteral further down, which also takes a CAtom*. Neither
// calls the other, so a change to one does not reach the other.
int CAtom_IsSetLiteral(CAtom*) { return PendingInt("CAtom_IsSetLiteral", -2); }
PyObject* CAtom_GetDictLiteralPairList(CAtom*) { return Pending("CAtom_GetDictLiteralPairList"); }
PyObject* CAtom_GetSetLiteralMemberList(CAtom*) { return Pending("CAtom_GetSetLiteralMemberList"); }

// CTrailer
PyObject* CTrailer_GetDotName(CTrailer*) { return Pending("CTrailer_GetDotName"); }
PyObject* CTrailer_GetNestedNode(CTrailer*) { return Pending("CTrailer_GetNestedNode"); }
PyObject* CTrailer_GetInitialToken(CTrailer*) { return Pending("CTrailer_GetInitialToken"); }
// Forwards the object unchanged and needs no cast, because CNode_Repr also takes a PyObject*. An
// error raised there therefore names `CNode.__repr__` and not the trailer class.
PyObject* CTrailer_Repr(PyObject* self) { return CNode_Repr(self); }

// CAtomWithTrailers
PyObject* CAtomWithTrailers_GetAtom(CAtomWithTrailers*) { return Pending("CAtomWithTrailers_GetAtom"); }
PyObject* CAtomWithTrailers_GetTrailers(CAtomWithTrailers*) { return Pending("CAtomWithTrailers_GetTrailers"); }
// Same forwarding as CTrailer_Repr: the text comes from CNode_Repr, and a failure is passed on as
// its null result.
PyObject* CAtomWithTrailers_Repr(PyObject* self) { return CNode_Repr(self); }

// CAtomExpr
PyObject* CAtomExpr_GetAtom(CAtomExpr*) { return Pending("CAtomExpr_GetAtom"); }
// CAtomExpr, CAtomWithTrailers and CPower each have their own atom and trailers accessors, typed
// to their own struct. A caller has to pick the function that matches the node's class, since no
// shared entry point is used here.
PyObject* CAtomExpr_GetTrailers(CAtomExpr*) { return Pending("CAtomExpr_GetTrailers"); }
PyObject* CAtomExpr_GetPrefix(CAtomExpr*) { return Pending("CAtomExpr_GetPrefix"); }

// CForStmt
PyObject* CForStmt_GetTarget(CForStmt*) { return Pending("CForStmt_GetTarget"); }
PyObject* CForStmt_GetInExpression(CForStmt*) { return Pending("CForStmt_GetInExpression"); }
PyObject* CForStmt_GetBody(CForStmt*) { return Pending("CForStmt_GetBody"); }
PyObject* CForStmt_GetElseBody(CForStmt*) { return Pending("CForStmt_GetElseBody"); }

// CWithStmt
PyObject* CWithStmt_GetWithItems(CWithStmt*) { return Pending("CWithStmt_GetWithItems"); }

// CWithItem
PyObject* CWithItem_GetExpression(CWithItem*) { return Pending("CWithItem_GetExpression"); }
PyObject* CWithItem_GetTarget(CWithItem*) { return Pending("CWithItem_GetTarget"); }

// CExceptClause
PyObject* CExceptClause_GetExceptionType(CExceptClause*) { return Pending("CExceptClause_GetExceptionType"); }
PyObject* CExceptClause_GetTarget(CExceptClause*) { return Pending("CExceptClause_GetTarget"); }

// CExprStmt
int CExprStmt_GetEqualCount(CExprStmt*) { return PendingInt("CExprStmt_GetEqualCount", -2); }
// Returns an object, so failure is a null pointer with an exception set, unlike the equal count
// above, which reports failure as -2.
PyObject* CExprStmt_GetAugAssignOp(CExprStmt*) { return Pending("CExprStmt_GetAugAssignOp"); }
PyObject* CExprStmt_GetAnnotatedAssignNode(CExprStmt*) { return Pending("CExprStmt_GetAnnotatedAssignNode"); }
PyObject* CExprStmt_GetInitialTestExpr(CExprStmt*) { return Pending("CExprStmt_GetInitialTestExpr"); }
// Takes a position because the statement form is indexed. The function of the same suffix on
// CAnnotatedAssignNode has no index parameter.
PyObject* CExprStmt_GetPostEqualsTestExpr(CExprStmt*, Py_ssize_t) { return Pending("CExprStmt_GetPostEqualsTestExpr"); }

// CAnnotatedAssignNode
PyObject* CAnnotatedAssignNode_GetTypeHintNode(CAnnotatedAssignNode*) { return Pending("CAnnotatedAssignNode_GetTypeHintNode"); }
PyObject* CAnnotatedAssignNode_GetPostEqualsTestExpr(CAnnotatedAssignNode*) { return Pending("CAnnotatedAssignNode_GetPostEqualsTestExpr"); }

// CReturnStmt
PyObject* CReturnStmt_GetValue(CReturnStmt*) { return Pending("CReturnStmt_GetValue"); }

// CYieldExpr
PyObject* CYieldExpr_GetValue(CYieldExpr*) { return Pending("CYieldExpr_GetValue"); }
// The int result has three outcomes to handle: zero, nonzero for true, and -2 for failure. Testing
// only for nonzero would mix up the last two.
int CYieldExpr_IsYieldFrom(CYieldExpr*) { return PendingInt("CYieldExpr_IsYieldFrom", -2); }

// CYieldArg
PyObject* CYieldArg_GetValue(CYieldArg*) { return Pending("CYieldArg_GetValue"); }
// Declared for CYieldArg separately from the CYieldExpr version, with the same -2 failure value,
// so callers can handle both results alike.
int CYieldArg_IsYieldFrom(CYieldArg*) { return PendingInt("CYieldArg_IsYieldFrom", -2); }

// CTestListStarExpr
PyObject* CTestListStarExpr_GetSubExpr(CTestListStarExpr*, Py_ssize_t) { return Pending("CTestListStarExpr_GetSubExpr"); }
// Pairs with CTestListStarExpr_GetSubExpr, which takes a Py_ssize_t position. Check the count for
// -2 before walking the positions, or the failure looks like an empty list.
Py_ssize_t CTestListStarExpr_GetSubExprCount(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_GetSubExprCount", -2); }
int CTestListStarExpr_IsTuple(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_IsTuple", -2); }
// Independent of the module function IsGenExpression, which takes a CAtom* instead of this node
// type.
int CTestListStarExpr_IsGenExpr(CTestListStarExpr*) { return PendingInt("CTestListStarExpr_IsGenExpr", -2); }

// CPower
PyObject* CPower_GetAtom(CPower*) { return Pending("CPower_GetAtom"); }
PyObject* CPower_GetTrailers(CPower*) { return Pending("CPower_GetTrailers"); }
PyObject* CPower_GetExponentNode(CPower*) { return Pending("CPower_GetExponentNode"); }

// CFactorExpr
PyObject* CFactorExpr_GetUnaryOperator(CFactorExpr*) { return Pending("CFactorExpr_GetUnaryOperator"); }

// CNamedExpr
PyObject* CNamedExpr_GetAssignedName(CNamedExpr*) { return Pending("CNamedExpr_GetAssignedName"); }
PyObject* CNamedExpr_GetRightHandExpression(CNamedExpr*) { return Pending("CNamedExpr_GetRightHandExpression"); }

// CTypeParameter
PyObject* CTypeParameter_GetName(CTypeParameter*) { return Pending("CTypeParameter_GetName"); }
PyObject* CTypeParameter_GetNameNode(CTypeParameter*) { return Pending("CTypeParameter_GetNameNode"); }
PyObject* CTypeParameter_GetPrefix(CTypeParameter*) { return Pending("CTypeParameter_GetPrefix"); }
// The failure value is -2, so -1 stays distinguishable from an error. Any caller that uses the
// result as an index must rule out -2 first, because it would address memory before the start of
// an array.
Py_ssize_t CTypeParameter__GetNameIndex(CTypeParameter*) { return PendingInt("CTypeParameter__GetNameIndex", -2); }
PyObject* CTypeParameter_GetSpecNode(CTypeParameter*) { return Pending("CTypeParameter_GetSpecNode"); }
PyObject* CTypeParameter_GetDefaultNode(CTypeParameter*) { return Pending("CTypeParameter_GetDefaultNode"); }

// CWithTypeParameters
PyObject* CWithTypeParameters_GetTypeParameters(CWithTypeParameters*) { return Pending("CWithTypeParameters_GetTypeParameters"); }
PyObject* CWithTypeParameters_GetTypeParameterScopedStatement(CWithTypeParameters*) { return Pending("CWithTypeParameters_GetTypeParameterScopedStatement"); }

// CTypeAliasStmt
PyObject* CTypeAliasStmt_GetTypeParameters(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetTypeParameters"); }
PyObject* CTypeAliasStmt_GetAliasName(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetAliasName"); }
PyObject* CTypeAliasStmt_GetAliasDefinition(CTypeAliasStmt*) { return Pending("CTypeAliasStmt_GetAliasDefinition"); }

// A module-level function, not a method, so it reports its bare name without the class prefix. It
// returns an int with -2 for failure, like the CAtom predicates.
int IsSetLiteral(CAtom*) { return PendingInt("IsSetLiteral", -2); }
int IsGenExpression(CAtom*) { return PendingInt("IsGenExpression", -2); }
// Takes a CNode* where its two neighbours take a CAtom*, plus an int argument, so it is not
// limited by its signature to atoms.
int IsTupleLiteralNode(CNode*, int) { return PendingInt("IsTupleLiteralNode", -2); }

}  // namespace pysource::nodelore
