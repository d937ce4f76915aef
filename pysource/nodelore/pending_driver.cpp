// Placeholders: the match/case parser, the parser driver and the analyzer.
//
// Until they land, each raises NotImplementedError naming itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {


// CPGenParserImpl

// CPGenAnalyzerImpl
PyObject* CPGenAnalyzerImpl_AnalyzeSingleLogical(CPGenAnalyzerImpl*, PyObject*, int, int) { return Pending("CPGenAnalyzerImpl_AnalyzeSingleLogical"); }
PyObject* CPGenAnalyzerImpl__InspectSingleLogical(CPGenAnalyzerImpl*, ::pysource::logicalline::CLogicalLine*, int, int) { return Pending("CPGenAnalyzerImpl__InspectSingleLogical"); }
PyObject* CPGenAnalyzerImpl__InspectEmbeddedExpressions(CPGenAnalyzerImpl*, ::pysource::logicalline::CLogicalLine*, int) { return Pending("CPGenAnalyzerImpl__InspectEmbeddedExpressions"); }
PyObject* CPGenAnalyzerImpl_ParseToNode(CPGenAnalyzerImpl*, PyObject*, PyObject*, int) { return Pending("CPGenAnalyzerImpl_ParseToNode"); }
PyObject* CPGenAnalyzerImpl_ParseTokenListToNode(CPGenAnalyzerImpl*, PyObject*, int) { return Pending("CPGenAnalyzerImpl_ParseTokenListToNode"); }
PyObject* CPGenAnalyzerImpl_GetTypeParameterNodes(CPGenAnalyzerImpl*, PyObject*, PyObject*, Py_ssize_t, Py_ssize_t) { return Pending("CPGenAnalyzerImpl_GetTypeParameterNodes"); }
int CPGenAnalyzerImpl_Init(CPGenAnalyzerImpl*, PyObject*, PyObject*, PyObject*, PyObject*, PyObject*) { return PendingInt("CPGenAnalyzerImpl_Init", -1); }


}  // namespace pysource::nodelore
