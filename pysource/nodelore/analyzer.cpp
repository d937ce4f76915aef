// The analyzer: one logical line parsed with its driver, walked by the name
// walker and the type-comment walker, its embedded expressions inspected
// (embedded.cpp), and its tree handed back, whatever happens. A grammar error
// comes back as a SyntaxError object; any other failure is reported.
//
// Requests to stop (KeyboardInterrupt, SystemExit) are not analysis failures:
// they leave AnalyzeSingleLogical after the line has been cleared, instead of
// being reported and lost.
#include "analyzer.h"
#include "namespaces.h"

namespace pysource::nodelore {

namespace {

using zelvo::Ref;
using namespace analyzer;

// The walkers of the analyzer, checked as the operation that uses them needs.
CNodeWalker* NameWalker(CPGenAnalyzerImpl* self) {
  return FieldAs<CNodeWalker>(self->_fNodeWalker, gNodeloreClasses.CNodeWalkerType, "Walk");
}

CDispatchWalker* HintWalker(CPGenAnalyzerImpl* self) {
  return FieldAs<CDispatchWalker>(self->_fTypeHintWalker, gNodeloreClasses.CTypeHintWalkerType, "Walk");
}

PyObject* ClearLine(ll::CLogicalLine* logical) { return logical->vtab->ClearDerivedInfo(logical); }

// Calls `fn` while `exc` is the exception being handled (what sys.exc_info()
// gives and what an exception raised meanwhile takes as its context); the
// exception handled before comes back afterwards.
template <class F>
PyObject* WhileHandling(PyObject* exc, F fn) {
  PyObject* before = PyErr_GetHandledException();
  PyErr_SetHandledException(exc);
  PyObject* r = fn();
  PyErr_SetHandledException(before);
  Py_XDECREF(before);
  return r;
}

PyObject* Reflect() {
  static CachedName name{"reflect"};
  return NodeloreGlobal(name);
}

// reflect.ReportCurrentException(suppress_gui=True) for `exc`.
PyObject* Report(PyObject* exc) {
  Ref reflect = Ref::steal(Reflect());
  if (!reflect) return nullptr;
  Ref fn = Ref::steal(PyObject_GetAttrString(reflect.get(), "ReportCurrentException"));
  if (!fn) return nullptr;
  Ref kwargs = Ref::steal(Py_BuildValue("{sO}", "suppress_gui", Py_True));
  if (!kwargs) return nullptr;
  Ref args = Ref::steal(PyTuple_New(0));
  if (!args) return nullptr;
  return WhileHandling(exc, [&] { return PyObject_Call(fn.get(), args.get(), kwargs.get()); });
}

// What AnalyzeSingleLogical gives for the exception `exc` (owned, fetched)
// that left the protected region: the handlers in their order.
PyObject* Handle(ll::CLogicalLine* logical, Ref exc) {
  int parse_error = IsParseError(exc.get());
  if (parse_error < 0) return nullptr;
  if (parse_error) {
    Ref r = Ref::steal(ClearLine(logical));
    if (!r) return nullptr;
    Ref context = Ref::steal(PyObject_GetAttrString(exc.get(), "context"));
    if (!context) return nullptr;
    Ref msg = Ref::steal(PyUnicode_FromString("invalid syntax"));
    if (!msg) return nullptr;
    return CreateSyntaxError(msg.get(), Obj(logical), context.get(), Py_None);
  }
  if (PyErr_GivenExceptionMatches(exc.get(), PyExc_SyntaxError)) {
    Ref r = Ref::steal(ClearLine(logical));
    return r ? exc.release() : nullptr;
  }
  if (PyErr_GivenExceptionMatches(exc.get(), PyExc_RecursionError)) {
    Ref r = Ref::steal(ClearLine(logical));
    if (!r) return nullptr;
    return zelvo::PrintLine("RecursionError raised in AnalyzeSingleLogical()") < 0 ? nullptr : Py_NewRef(Py_None);
  }
  Ref r = Ref::steal(ClearLine(logical));
  if (!r) return nullptr;
  if (PyErr_GivenExceptionMatches(exc.get(), PyExc_KeyboardInterrupt) ||
      PyErr_GivenExceptionMatches(exc.get(), PyExc_SystemExit)) {
    PyErr_SetRaisedException(exc.release());
    return nullptr;
  }
  Ref reported = Ref::steal(Report(exc.get()));
  return reported ? Py_NewRef(Py_None) : nullptr;
}

// The ValueError that stands for an exception of the walks:
// "Could not analyze logical -- inner exception is <repr>" and, on a second
// line, the line's tokens.
PyObject* WrappedMessage(ll::CLogicalLine* logical, PyObject* exc) {
  Ref rep = Ref::steal(PyObject_Repr(exc));
  if (!rep) return nullptr;
  Ref sep = Ref::steal(PyUnicode_FromString(" "));
  if (!sep) return nullptr;
  Ref toks = Ref::steal(PyUnicode_Join(sep.get(), logical->fToks));
  if (!toks) return nullptr;
  return PyUnicode_FromFormat("Could not analyze logical -- inner exception is %U\n  logical tokens: %U", rep.get(),
                              toks.get());
}

// Raises the ValueError for `exc` (owned) with exc's traceback, through
// reflect.RaiseWithTraceback; should that return, the ValueError is raised
// here, so a failed inspection never passes for a finished one.
void RaiseWrapped(ll::CLogicalLine* logical, Ref exc) {
  Ref msg = Ref::steal(WrappedMessage(logical, exc.get()));
  if (!msg) return;
  Ref value_error = Ref::steal(PyObject_CallOneArg(PyExc_ValueError, msg.get()));
  if (!value_error) return;
  Ref tb = Ref::steal(PyException_GetTraceback(exc.get()));
  if (!tb) tb = Ref::none();
  Ref reflect = Ref::steal(Reflect());
  if (!reflect) return;
  Ref fn = Ref::steal(PyObject_GetAttrString(reflect.get(), "RaiseWithTraceback"));
  if (!fn) return;
  Ref r = Ref::steal(
      WhileHandling(exc.get(), [&] { return PyObject_CallFunctionObjArgs(fn.get(), value_error.get(), tb.get(), nullptr); }));
  if (!r) return;  // raised, as it should
  if (tb.get() != Py_None && PyException_SetTraceback(value_error.get(), tb.get()) < 0) return;
  PyException_SetContext(value_error.get(), exc.release());
  PyErr_SetObject(PyExc_ValueError, value_error.get());
}

// The walks and the embedded step of one parsed line; null with the
// exception as _InspectSingleLogical lets it out.
bool Walks(CPGenAnalyzerImpl* self, ll::CLogicalLine* logical, CNode* node, int in_async_def, int in_embedded,
           int first_in_def) {
  CNodeWalker* walker = NameWalker(self);
  if (!walker) return false;
  Ref r = Ref::steal(walker->vtab->Walk(walker, node, logical));
  if (!r) return false;
  CDispatchWalker* hints = HintWalker(self);
  if (!hints) return false;
  r = Ref::steal(hints->vtab->Walk(hints, node, logical, first_in_def, 1));
  if (!r) return false;
  if (!in_embedded) {
    r = Ref::steal(self->vtab->_InspectEmbeddedExpressions(self, Obj(logical), Obj(node), in_async_def, first_in_def));
    if (!r) return false;
  }
  return true;
}

// The driver's parse of the line's own tokens: a node, None, or null.
PyObject* ParseLine(CPGenParserImpl* driver, ll::CLogicalLine* logical, int in_async_def) {
  return driver->vtab->ParseToNode(driver, logical, in_async_def);
}

}  // namespace

namespace analyzer {

PyObject* CurrentParseError() {
  static CachedName name{"optpgen"};
  Ref engine = Ref::steal(NodeloreGlobal(name));
  return engine ? PyObject_GetAttrString(engine.get(), "ParseError") : nullptr;
}

int IsParseError(PyObject* exc) {
  Ref cls = Ref::steal(CurrentParseError());
  if (!cls) return -1;
  return PyErr_GivenExceptionMatches(exc, cls.get()) ? 1 : 0;
}

}  // namespace analyzer

int CPGenAnalyzerImpl_Init(CPGenAnalyzerImpl* self, PyObject* version_triple, PyObject* grammar_file,
                           PyObject* keyword_seq, PyObject* py3_grammar, PyObject* hint_grammar_file) {
  if (!grammar_file) grammar_file = gAnalyzerGrammarDefault;
  if (!hint_grammar_file) hint_grammar_file = gAnalyzerHintGrammarDefault;
  if (!py3_grammar) py3_grammar = Py_True;
  if (!grammar_file || !hint_grammar_file) {
    PyErr_SetString(PyExc_RuntimeError, "pysource.nodelore: the grammar defaults are not set");
    return -1;
  }
  int py3 = PyObject_IsTrue(py3_grammar);
  if (py3 < 0) return -1;
  self->fPy3 = py3;

  Ref driver = Ref::steal(PyObject_CallFunctionObjArgs(Obj(gNodeloreClasses.CPGenParserImplType), version_triple,
                                                       grammar_file, keyword_seq, py3_grammar, nullptr));
  if (!driver) return -1;
  zelvo::SetRef(self->_fLogicalParser, driver.get());

  Ref walker = Ref::steal(PyObject_CallOneArg(Obj(gNodeloreClasses.CNodeWalkerType), version_triple));
  if (!walker) return -1;
  zelvo::SetRef(self->_fNodeWalker, walker.get());

  Ref hints = Ref::steal(PyObject_CallFunctionObjArgs(Obj(gNodeloreClasses.CTypeHintWalkerType), version_triple,
                                                      hint_grammar_file, walker.get(), nullptr));
  if (!hints) return -1;
  zelvo::SetRef(self->_fTypeHintWalker, hints.get());
  return 0;
}

PyObject* CPGenAnalyzerImpl_AnalyzeSingleLogical(CPGenAnalyzerImpl* self, PyObject* logical_obj, int in_async_def,
                                                 int first_in_def) {
  if (logical_obj == Py_None) {
    NoAttribute(logical_obj, "fParsed");
    return nullptr;
  }
  if (!IsLogicalLine(logical_obj)) {
    PyErr_Format(PyExc_TypeError, "Argument '%.200s' has incorrect type (expected %.200s, got %.200s)", "logical",
                 ll::gLogicallineClasses.CLogicalLineType->tp_name, Py_TYPE(logical_obj)->tp_name);
    return nullptr;
  }
  auto* logical = reinterpret_cast<ll::CLogicalLine*>(logical_obj);
  if (logical->fParsed) Py_RETURN_NONE;
  Ref r = Ref::steal(logical->vtab->SetParsedFlag(logical, 1));
  if (!r) return nullptr;

  r = Ref::steal(ClearLine(logical));
  if (r) r = Ref::steal(self->vtab->_InspectSingleLogical(self, logical, in_async_def, 0, first_in_def));
  if (r) Py_RETURN_NONE;
  return Handle(logical, Ref::steal(PyErr_GetRaisedException()));
}

PyObject* CPGenAnalyzerImpl__InspectSingleLogical(CPGenAnalyzerImpl* self, ll::CLogicalLine* logical, int in_async_def,
                                                  int in_embedded_expression, int first_in_def) {
  if (Obj(logical) == Py_None) {
    NoAttribute(Obj(logical), "fType");
    return nullptr;
  }
  int comment = PyObject_RichCompareBool(logical->fType, *ll::gLogicalline.kComment, Py_EQ);
  if (comment < 0) return nullptr;

  Ref node = Ref::none();
  if (!comment) {
    CPGenParserImpl* driver = Driver(self, "ParseToNode");
    if (!driver) return nullptr;
    node = Ref::steal(ParseLine(driver, logical, in_async_def));
    if (!node) return nullptr;
    if (node.get() == Py_None) Py_RETURN_TRUE;
    if (!PyObject_TypeCheck(node.get(), gNodeloreClasses.CNodeType)) {
      // Not a tree of ours: nothing to walk, nothing to hand back.
      CannotConvert(node.get(), gNodeloreClasses.CNodeType);
      return nullptr;
    }
  }
  auto* tree = reinterpret_cast<CNode*>(node.get());

  Ref failure;  // the exception that leaves, if any
  if (!Walks(self, logical, tree, in_async_def, in_embedded_expression, first_in_def)) {
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    if (PyErr_GivenExceptionMatches(exc.get(), PyExc_SyntaxError) ||
        !PyErr_GivenExceptionMatches(exc.get(), PyExc_Exception)) {
      failure = std::move(exc);
    } else {
      RaiseWrapped(logical, std::move(exc));
      failure = Ref::steal(PyErr_GetRaisedException());
    }
  }

  if (node.get() != Py_None) {
    CPGenParserImpl* driver = Driver(self, "DiscardNode");
    Ref handed = driver ? Ref::steal(driver->vtab->DiscardNode(driver, tree)) : Ref();
    if (!handed) return nullptr;  // replaces the exception in flight
  }
  if (failure) {
    PyErr_SetRaisedException(failure.release());
    return nullptr;
  }
  Py_RETURN_TRUE;
}

PyObject* CPGenAnalyzerImpl_ParseToNode(CPGenAnalyzerImpl* self, ll::CLogicalLine* logical, int in_async_def) {
  CPGenParserImpl* driver = Driver(self, "ParseToNode");
  return driver ? ParseLine(driver, logical, in_async_def) : nullptr;
}

PyObject* CPGenAnalyzerImpl_ParseTokenListToNode(CPGenAnalyzerImpl* self, PyObject* tok_list, int in_async_def) {
  CPGenParserImpl* driver = Driver(self, "ParseTokenListToNode");
  return driver ? driver->vtab->ParseTokenListToNode(driver, tok_list, in_async_def) : nullptr;
}

PyObject* CPGenAnalyzerImpl_GetTypeParameterNodes(CPGenAnalyzerImpl* self, PyObject* toks) {
  CPGenParserImpl* driver = Driver(self, "GetTypeParameterNodes");
  return driver ? driver->vtab->GetTypeParameterNodes(driver, toks) : nullptr;
}

}  // namespace pysource::nodelore
