// Argument-text parsing: an argument list's text wrapped into a one-line
// call or def header, parsed with the analysis manager's logical-line
// analyzer, and its argument records picked out of the parse tree.
#include "quirkrules_impl.h"
#include "names.h"

namespace pysource::quirkrules {

using zelvo::Ref;

namespace {

constexpr long kTokenIdName = 1;
constexpr long kTokenIdNumber = 2;

// The token id of one token text, or -2 with an error.
long TokenType(PyObject* get_type, PyObject* token) {
  Ref r = Ref::steal(PyObject_CallOneArg(get_type, token));
  if (!r) return -2;
  long v = PyLong_AsLong(r.get());
  return v == -1 && PyErr_Occurred() ? -2 : v;
}

// Whether the token is exactly the text "|".
bool IsBar(PyObject* token) { return PyUnicode_Check(token) && PyUnicode_Compare(token, kBar.Get()) == 0; }

// A name with a scope-index suffix (name, "|", number, "|") made one token,
// wherever it stands in the list: 0, or -1 with an error.
int MergeScopeIndexNames(PyObject* tokens) {
  Ref get_type = Ref::steal(zelvo::ImportAttr("pysource._quickbits", "GetTokenType"));
  if (!get_type) return -1;
  for (Py_ssize_t i = 0; i + 3 < PyList_GET_SIZE(tokens); ++i) {
    PyObject* t[4];
    for (int k = 0; k < 4; ++k) t[k] = PyList_GET_ITEM(tokens, i + k);
    Ref hold[4] = {Ref::borrow(t[0]), Ref::borrow(t[1]), Ref::borrow(t[2]), Ref::borrow(t[3])};
    long first = TokenType(get_type.get(), t[0]);
    if (first == -2) return -1;
    if (first != kTokenIdName || !IsBar(t[1])) continue;
    long third = TokenType(get_type.get(), t[2]);
    if (third == -2) return -1;
    if (third != kTokenIdNumber || !IsBar(t[3])) continue;
    if (PyList_GET_SIZE(tokens) < i + 4) return 0;  // (changed by the type look-ups)
    Ref parts = Ref::steal(PyList_GetSlice(tokens, i, i + 4));
    Ref empty = parts ? Ref::steal(PyUnicode_New(0, 0)) : Ref();
    Ref joined = empty ? Ref::steal(PyUnicode_Join(empty.get(), parts.get())) : Ref();
    if (!joined) return -1;
    Ref one = Ref::steal(PyList_New(1));
    if (!one) return -1;
    PyList_SET_ITEM(one.get(), 0, joined.release());
    if (PyList_SetSlice(tokens, i, i + 4, one.get()) < 0) return -1;
  }
  return 0;
}

// Whether the pending error is one the parser raises for invalid syntax:
// SyntaxError, or the parser engine's own parse error.
int IsSyntaxFailure(PyObject* exc) {
  if (PyErr_GivenExceptionMatches(exc, PyExc_SyntaxError)) return 1;
  Ref engine = Ref::steal(zelvo::ImportAttr("pysource.nodelore", "optpgen"));
  Ref cls = engine ? Ref::steal(PyObject_GetAttrString(engine.get(), "ParseError")) : Ref();
  if (!cls) {
    PyErr_Clear();
    return 0;
  }
  return PyType_Check(cls.get()) && PyErr_GivenExceptionMatches(exc, cls.get()) ? 1 : 0;
}

// The three lines told of a text that does not parse, to the module's
// logger: 0, or -1.
int ReportFailure(PyObject* text, PyObject* exc, int defining, PyObject* tokens) {
  if (!kArgTextLogger || !PyObject_TypeCheck(kArgTextLogger, ::pysource::quickbits::gQuickbitsClasses.CLoggerType))
    return 0;
  auto* logger = reinterpret_cast<::pysource::quickbits::CLogger*>(kArgTextLogger);
  Ref lines[] = {
      Ref::steal(PyUnicode_FromFormat("Failed to parse arguments: %R", text)),
      Ref::steal(PyUnicode_FromFormat("  exc = %R", exc)),
      Ref::steal(PyUnicode_FromFormat("  defining = %s, token_list = %R", defining ? "True" : "False", tokens)),
  };
  for (Ref& line : lines) {
    if (!line) return -1;
    Ref done = Ref::steal(::pysource::quickbits::Log1(logger, line.get(), nullptr));
    if (!done) return -1;
  }
  return 0;
}

// The node's child text at `i` (a new reference), or null.
Ref ChildText(PyObject* node, Py_ssize_t i) {
  Ref index = Ref::steal(PyLong_FromSsize_t(i));
  return index ? Ref::steal(PyObject_CallMethodOneArg(node, kGetChildText.Get(), index.get())) : Ref();
}

// 1 when the node is an instance of the parse-tree class `name`, 0 when not, -1 with an error.
int IsNodeOf(PyObject* node, const char* name) {
  Ref cls = Ref::steal(zelvo::ImportAttr("pysource.nodelore", name));
  return cls ? PyObject_IsInstance(node, cls.get()) : -1;
}

int TextIs(PyObject* text, const char* want) {
  return PyUnicode_Check(text) && PyUnicode_CompareWithASCIIString(text, want) == 0;
}

}  // namespace

PyObject* _ParseArgsToNodes(PyObject* args_text, PyObject* defining_obj) {
  int defining = PyObject_IsTrue(defining_obj);
  if (defining < 0) return nullptr;
  Ref stripped = Ref::steal(PyObject_CallMethodNoArgs(args_text, kStrip.Get()));
  if (!stripped) return nullptr;
  Ref as_str = Ref::steal(zelvo::ImportAttr("pysource.strutils", "AsStr"));
  Ref text = as_str ? Ref::steal(PyObject_CallOneArg(as_str.get(), stripped.get())) : Ref();
  if (!text) return nullptr;
  if (!PyUnicode_Check(text.get())) return zelvo::CannotConvert(text.get(), &PyUnicode_Type);
  if (PyUnicode_GET_LENGTH(text.get()) == 0) return PyList_New(0);
  Ref line = Ref::steal(PyUnicode_FromFormat(defining ? "def foo(%U):" : "foo(%U)", text.get()));
  if (!line) return nullptr;
  Ref tokenize = Ref::steal(zelvo::ImportAttr("pysource._quickbits", "Tokenize"));
  Ref tokens = tokenize ? Ref::steal(PyObject_CallOneArg(tokenize.get(), line.get())) : Ref();
  if (!tokens) return nullptr;
  if (!PyList_Check(tokens.get())) return zelvo::CannotConvert(tokens.get(), &PyList_Type);
  if (PyList_GET_SIZE(tokens.get()) == 0) Py_RETURN_NONE;
  if (MergeScopeIndexNames(tokens.get()) < 0) return nullptr;

  Ref get = Ref::steal(zelvo::ImportAttr("singleton", "GetSingletons"));
  Ref singletons = get ? Ref::steal(PyObject_CallNoArgs(get.get())) : Ref();
  Ref mgr = singletons ? Ref::steal(PyObject_GetAttr(singletons.get(), kAnalysisMgr.Get())) : Ref();
  Ref analyzer = mgr ? Ref::steal(PyObject_GetAttr(mgr.get(), kPyiLogicalAnalyzer.Get())) : Ref();
  if (!analyzer) return nullptr;
  PyObject* call[] = {analyzer.get(), tokens.get(), Py_False};
  Ref node = Ref::steal(
      PyObject_VectorcallMethod(kParseTokenListToNode.Get(), call, 3 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  if (!node) {
    // Only invalid syntax means "no arguments"; any other failure is the caller's to see.
    PyObject* exc = PyErr_GetRaisedException();
    int syntax = IsSyntaxFailure(exc);
    if (!syntax) {
      PyErr_SetRaisedException(exc);
      return nullptr;
    }
    Ref hold = Ref::steal(exc);
    if (ReportFailure(text.get(), exc, defining, tokens.get()) < 0) return nullptr;
    Py_RETURN_NONE;
  }

  if (defining) {
    int is_def = IsNodeOf(node.get(), "CFuncdefStmt");
    if (is_def <= 0) return is_def < 0 ? nullptr : Py_NewRef(Py_None);
    Ref params = Ref::steal(PyObject_CallMethodNoArgs(node.get(), kGetParameters.Get()));
    if (!params) return nullptr;
    if (params.get() == Py_None) Py_RETURN_NONE;
    Ref fn = Ref::steal(zelvo::ImportAttr("pysource.nodelore", "GetDefiningArgInfoList"));
    return fn ? PyObject_CallOneArg(fn.get(), params.get()) : nullptr;
  }
  int is_call = IsNodeOf(node.get(), "CAtomExpr");
  if (is_call <= 0) return is_call < 0 ? nullptr : Py_NewRef(Py_None);
  Ref trailers = Ref::steal(PyObject_CallMethodNoArgs(node.get(), kGetTrailers.Get()));
  if (!trailers) return nullptr;
  if (!PyList_Check(trailers.get())) return zelvo::CannotConvert(trailers.get(), &PyList_Type);
  if (PyList_GET_SIZE(trailers.get()) != 1) Py_RETURN_NONE;
  Ref trailer = Ref::borrow(PyList_GET_ITEM(trailers.get(), 0));
  Ref open = ChildText(trailer.get(), 0);
  if (!open) return nullptr;
  if (TextIs(open.get(), "(")) {
    Ref close = ChildText(trailer.get(), 1);
    if (!close) return nullptr;
    if (TextIs(close.get(), ")")) return PyList_New(0);
  }
  Ref nested = Ref::steal(PyObject_CallMethodNoArgs(trailer.get(), kGetNestedNode.Get()));
  if (!nested) return nullptr;
  if (nested.get() == Py_None) Py_RETURN_NONE;
  Ref fn = Ref::steal(zelvo::ImportAttr("pysource.nodelore", "GetUsedArgInfoList"));
  return fn ? PyObject_CallOneArg(fn.get(), nested.get()) : nullptr;
}

}  // namespace pysource::quirkrules
