// What the units of the nodelore module share among themselves (not part of
// the module's interface).
#pragma once

#include <vector>

#include "bytebuffer.h"
#include "destroyable.h"
#include "helpers.h"
#include "locationcache.h"
#include "logicalline.h"
#include "nodelore.h"
#include "nodelore_classes_impl.h"
#include "optpgen.h"
#include "pycodeutils.h"
#include "quickbits.h"
#include "strutils.h"
#include "symbolinfo.h"
#include "namespaces.h"

namespace pysource::nodelore {

// --- module-wide native constants ----------------------------------------------------------

// The deepest node a tree may have: handing back skips what lies deeper, the
// factory's RecursiveConvert and the text converter stop there.
extern Py_ssize_t kMaxDepth;
// Grammar file name defaults of the driver's and the analyzer's constructors,
// read from the module when the body ran (new references; null before).
extern PyObject* gParserGrammarDefault;
extern PyObject* gAnalyzerGrammarDefault;
extern PyObject* gAnalyzerHintGrammarDefault;

// --- what the module binds ------------------------------------------------------------
// nodelore.decl declares it; the generated unit binds it into the exporters'
// records (su::gStrutils, si::gSymbolinfo, ll::gLogicalline, ...).

// array.array's instance layout, whose size binding the class checks.
using zelvo::tArrayObject;

// --- the node model (node.cpp, factory.cpp) ------------------------------------------------

// Makes the free lists' end marker; before anything is handed back.
int InitNodeModel();

// Published as "__FinishedWithNode": hands `node` and its subtree back.
PyObject* FinishedWithNodeAtDepth(CNode* node, Py_ssize_t depth);

// The nodes that one factory makes while a record of it is alive (records
// nest). A parse the grammar refuses leaves its partial trees with the engine,
// which only drops them: Reclaim() puts every node made since the record
// began back on its free list instead (a node handed back already is passed
// over), so that a refused line costs a warm factory no new nodes.
class NodeRecord {
 public:
  explicit NodeRecord(PyObject* factory);
  ~NodeRecord();
  NodeRecord(const NodeRecord&) = delete;
  NodeRecord& operator=(const NodeRecord&) = delete;
  void Reclaim();
  // Called by the factory for each node it hands out.
  static void Made(CNodeFactory* factory, PyObject* node);

 private:
  CNodeFactory* factory_;
  std::vector<PyObject*> made_;  // strong references, in the order made
  NodeRecord* outer_;
};

// --- sequence helpers of the syntax-error unit ---------------------------------------------

// The element nodes of a parenthesised sequence node (a new list), or None.
PyObject* ExpandSeqLiteral(CNode* node);
// The next token of `toks` after index `i` that is neither a comment nor a
// line continuation (a new reference), or None.
PyObject* NextNonRemovedTokenInTuple(PyObject* toks, int32_t i);

// --- the parser driver's state list (statelist.cpp) ----------------------------------------

// The class-for-state list of a grammar: first every node class's
// kSupportedRules enter kClsForState, then each number from 0 to the highest
// symbol number of `grammar` is looked up there.
PyObject* BuildClsForStateList(PyObject* grammar);

}  // namespace pysource::nodelore
