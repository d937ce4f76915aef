// Placeholders: the match/case parser, the parser driver and the analyzer.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

// CMatchCaseStatementParser
Py_ssize_t CMatchCaseStatementParser__NonNestedFindTokenIndex(CMatchCaseStatementParser*, PyObject*, Py_ssize_t, Py_ssize_t) { return PendingInt("CMatchCaseStatementParser__NonNestedFindTokenIndex", -2); }
PyObject* CMatchCaseStatementParser__RemoveSkipToks(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser__RemoveSkipToks"); }
PyObject* CMatchCaseStatementParser_ParseMatchStmt(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser_ParseMatchStmt"); }
PyObject* CMatchCaseStatementParser__ParseMatchStmtImpl(CMatchCaseStatementParser*) { return Pending("CMatchCaseStatementParser__ParseMatchStmtImpl"); }
PyObject* CMatchCaseStatementParser_ParseCaseStmt(CMatchCaseStatementParser*, PyObject*, PyObject*) { return Pending("CMatchCaseStatementParser_ParseCaseStmt"); }
PyObject* CMatchCaseStatementParser__ParseCaseStmtImpl(CMatchCaseStatementParser*) { return Pending("CMatchCaseStatementParser__ParseCaseStmtImpl"); }
PyObject* CMatchCaseStatementParser__NodeForPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t, int) { return Pending("CMatchCaseStatementParser__NodeForPattern"); }
PyObject* CMatchCaseStatementParser__NodeForClassPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForClassPattern"); }
PyObject* CMatchCaseStatementParser__NodeForDottedNameValue(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForDottedNameValue"); }
PyObject* CMatchCaseStatementParser__NodeForNumberPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForNumberPattern"); }
PyObject* CMatchCaseStatementParser__TokNode(CMatchCaseStatementParser*, Py_ssize_t) { return Pending("CMatchCaseStatementParser__TokNode"); }
PyObject* CMatchCaseStatementParser__NodeForSequencePattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForSequencePattern"); }
PyObject* CMatchCaseStatementParser__NodeForMappingPattern(CMatchCaseStatementParser*, Py_ssize_t, Py_ssize_t) { return Pending("CMatchCaseStatementParser__NodeForMappingPattern"); }
PyObject* CMatchCaseStatementParser__ParseExceptionAt(CMatchCaseStatementParser*, PyObject*) { return Pending("CMatchCaseStatementParser__ParseExceptionAt"); }
// Until the parser lands: holds the driver and its factory, as it will.
int CMatchCaseStatementParser_Init(CMatchCaseStatementParser* self, PyObject* p) { if (!zelvo::CheckArgType(p, gNodeloreClasses.CPGenParserImplType, "pgen_parser", true, false)) return -1; if (p == Py_None) { PyErr_SetString(PyExc_AttributeError, "'NoneType' object has no attribute '_fNodeFactory'"); return -1; } zelvo::SetRef(self->_fPGenParser, p); zelvo::SetRef(self->_fNodeFactory, reinterpret_cast<CPGenParserImpl*>(p)->_fNodeFactory); return 0; }

// CPGenParserImpl



}  // namespace pysource::nodelore
