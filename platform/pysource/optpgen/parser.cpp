// NodeConverter, Parser and CreateParser.
//
// Re-entrancy: a parser runs Python code (a converter's `convert`, and the
// release of nodes and contexts) in the middle of a parse. While it does,
// fBusy is set and StartParse and addtoken on the same parser are refused:
// either would change the stacks the running step is walking.
#include "optpgen_impl.h"

namespace pysource::optpgen {

using zelvo::AddTraceback;
using zelvo::Ref;

PyTypeObject* gNodeConverterType = nullptr;
PyTypeObject* gParserType = nullptr;

namespace {

// --- NodeConverter ----------------------------------------------------------------------

PyObject* RawNode(int32_t type, PyObject* value, PyObject* context, PyObject* children) {
  Ref number = Ref::steal(PyLong_FromLong(type));
  if (!number) return nullptr;
  return PyTuple_Pack(4, number.get(), value, context, children);
}

PyObject* Convert(NodeConverter* self, int32_t type, PyObject* value, PyObject* context, PyObject* children,
                  int skip_dispatch) {
  Ref override;
  if (zelvo::FindOverride(reinterpret_cast<PyObject*>(self), gNodeConverterType, ZELVO_INTERNED("convert"),
                          skip_dispatch, &override) < 0)
    goto failed;
  if (override) {
    Ref number = Ref::steal(PyLong_FromLong(type));
    if (!number) goto failed;
    PyObject* args[] = {number.get(), value, context, children};
    PyObject* r = PyObject_Vectorcall(override.get(), args, 4, nullptr);
    if (!r) goto failed;
    return r;
  }
  {
    PyObject* r = RawNode(type, value, context, children);
    if (r) return r;
  }
failed:
  AddTraceback("pysource.optpgen.NodeConverter.convert");
  return nullptr;
}

NodeConverterVTable gConverterVTable = {Convert};

PyObject* ConverterNew(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  // Subclasses take their own arguments in their initializers.
  if (type == gNodeConverterType &&
      (PyTuple_GET_SIZE(args) != 0 || (kwds && PyDict_Check(kwds) && PyDict_GET_SIZE(kwds) != 0))) {
    PyErr_SetString(PyExc_TypeError, "NodeConverter() takes no arguments");
    return nullptr;
  }
  auto* self = reinterpret_cast<NodeConverter*>(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  self->vtab = &gConverterVTable;
  return reinterpret_cast<PyObject*>(self);
}

void ConverterDealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  type->tp_free(o);
  Py_DECREF(type);
}

PyObject* Py_Convert(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "convert", 4, "type", "value", "context", "children");
  PyObject* a[4];
  int type;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToInt(a[0], &type)) return nullptr;
  return Convert(reinterpret_cast<NodeConverter*>(self), type, a[1], a[2], a[3], 1);
}

PyMethodDef gConverterMethods[] = {
    ZELVO_FASTCALL_DEF("convert", Py_Convert,
                       "convert(type, value, context, children)\n\nThe node for a shifted token (children None) or a "
                       "completed symbol; here the raw tuple (type, value, context, children)."),
    {nullptr, nullptr, 0, nullptr}};
PyType_Slot gConverterSlots[] = {{Py_tp_new, reinterpret_cast<void*>(ConverterNew)},
                                 {Py_tp_dealloc, reinterpret_cast<void*>(ConverterDealloc)},
                                 {Py_tp_methods, gConverterMethods},
                                 {Py_tp_doc, const_cast<char*>("Base of the parser's node converters.")},
                                 {0, nullptr}};
PyType_Spec gConverterSpec = {"pysource.optpgen.NodeConverter", sizeof(NodeConverter), 0,
                              Py_TPFLAGS_DEFAULT | Py_TPFLAGS_BASETYPE, gConverterSlots};

// --- the parse: nodes are objects ----------------------------------------------------------

struct PyBuilder {
  using Node = PyObject*;
  using Context = PyObject*;
  using Value = PyObject*;

  NodeConverter* converter = nullptr;  // borrowed from the parser; null: raw tuples

  bool Made(PyObject* r, PyObject** out) {
    if (!r) return false;
    if (r == Py_None)
      Py_DECREF(r);  // kept nowhere
    else
      *out = r;
    return true;
  }
  PyObject* Call(int32_t type, PyObject* value, PyObject* ctx, PyObject* children) {
    if (!converter) return RawNode(type, value, ctx, children);
    return converter->vtab->convert(converter, type, value, ctx, children, 0);
  }
  bool Leaf(int32_t type, PyObject* const& value, PyObject* ctx, PyObject** out) {
    return Made(Call(type, value, ctx, Py_None), out);
  }
  bool Reduce(int32_t symbol, PyObject* ctx, PyObject** kids, int32_t n, PyObject** out) {
    PyObject* list = PyList_New(n);
    if (!list) {
      for (int32_t i = 0; i < n; ++i) Py_DECREF(kids[i]);
      return false;
    }
    for (int32_t i = 0; i < n; ++i) PyList_SET_ITEM(list, i, kids[i]);
    Ref children = Ref::steal(list);
    return Made(Call(symbol, Py_None, ctx, children.get()), out);
  }
  PyObject* Keep(PyObject* ctx) { return Ref::borrow(ctx).release(); }
  void DropNode(PyObject* n) { Py_DECREF(n); }
  void DropContext(PyObject* c) { Py_DECREF(c); }
};

struct ParseState {
  std::shared_ptr<const CoreGrammar> grammar;
  PyBuilder builder;
  ::optpgen::LLParser<PyBuilder> parser;
  ParseState(std::shared_ptr<const CoreGrammar> g, bool promote)
      : grammar(std::move(g)), parser(grammar.get(), &builder, promote) {}
};

ParseState* StateOf(Parser* self) { return static_cast<ParseState*>(self->_fState); }

// Sets fBusy for the life of the guard.
struct BusyGuard {
  Parser* self;
  explicit BusyGuard(Parser* p) : self(p) { self->fBusy = 1; }
  ~BusyGuard() { self->fBusy = 0; }
};

// Refuses a call that would disturb a running parse or use a cleared parser.
bool Usable(Parser* self, const char* what) {
  if (self->fBusy) {
    PyErr_Format(PyExc_RuntimeError,
                 "Parser.%s() called while the parser runs a conversion: a converter may not restart or feed "
                 "the parse that is running it",
                 what);
    return false;
  }
  if (!self->_fState || !self->fConverter) {
    PyErr_Format(PyExc_RuntimeError, "Parser.%s() on a parser that was cleared", what);
    return false;
  }
  return true;
}

void RaiseParseError(const char* msg, int32_t type, PyObject* value, PyObject* context) {
  Ref exc = Ref::steal(PyObject_CallFunction(gParseError, "siOO", msg, static_cast<int>(type), value, context));
  if (exc) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
}

PyObject* StartParse(Parser* self, tStartParseOptionals* opt) {
  if (!Usable(self, "StartParse")) {
    AddTraceback("pysource.optpgen.Parser.StartParse");
    return nullptr;
  }
  ParseState* st = StateOf(self);
  int32_t start = opt && opt->n >= 1 ? opt->start : st->grammar->start;
  if (!st->grammar->DfaFor(start)) {
    PyErr_Format(PyExc_ValueError, "start symbol %d is not a symbol of the grammar (%d to %d)", static_cast<int>(start),
                 ::optpgen::kFirstSymbol, static_cast<int>(::optpgen::kFirstSymbol + st->grammar->dfas.size() - 1));
    AddTraceback("pysource.optpgen.Parser.StartParse");
    return nullptr;
  }
  {
    BusyGuard busy(self);  // dropping the last parse's nodes runs Python code
    st->parser.Start(start);
  }
  return Ref::none().release();
}

int32_t AddToken(Parser* self, int32_t type, PyObject* value, PyObject* context) {
  if (!value) value = Py_None;
  if (!context) context = Py_None;
  if (!Usable(self, "addtoken")) {
    AddTraceback("pysource.optpgen.Parser.addtoken");
    return -2;
  }
  if (value != Py_None && !PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "token value must be str or None, not %.200s", Py_TYPE(value)->tp_name);
    AddTraceback("pysource.optpgen.Parser.addtoken");
    return -2;
  }
  ParseState* st = StateOf(self);
  const CoreGrammar& g = *st->grammar;
  int32_t label;
  if (type == g.name_token && value != Py_None) {
    Py_ssize_t len;
    const char* text = PyUnicode_AsUTF8AndSize(value, &len);
    if (!text) {
      AddTraceback("pysource.optpgen.Parser.addtoken");
      return -2;
    }
    label = g.Classify(type, std::string_view(text, static_cast<size_t>(len)));
  } else {
    label = g.Classify(type, std::string_view());
  }
  Ref keep_self = Ref::borrow(reinterpret_cast<PyObject*>(self));
  ::optpgen::Step step;
  {
    BusyGuard busy(self);
    step = st->parser.Add(label, type, value, context);
  }
  using ::optpgen::Step;
  switch (step) {
    case Step::kMore: return 0;
    case Step::kDone: return 1;
    case Step::kBadToken: RaiseParseError("bad token", type, value, context); break;
    case Step::kBadInput: RaiseParseError("bad input", type, value, context); break;
    case Step::kTooMuchInput: RaiseParseError("too much input", type, value, context); break;
    case Step::kStackOverflow: RaiseParseError("too deeply nested", type, value, context); break;
    case Step::kNotStarted:
      PyErr_SetString(PyExc_RuntimeError, "no parse in progress: StartParse() starts one (a failed parse takes no more tokens)");
      break;
    case Step::kBuilder: break;  // convert's exception is set
  }
  AddTraceback("pysource.optpgen.Parser.addtoken");
  return -2;
}

PyObject* GetParseResult(Parser* self) {
  ParseState* st = StateOf(self);
  if (!st || !st->parser.complete() || !st->parser.root()) return Ref::none().release();
  return Ref::borrow(st->parser.root()).release();
}

ParserVTable gParserVTable = {StartParse, AddToken, GetParseResult};

Parser* AsParser(PyObject* o) { return reinterpret_cast<Parser*>(o); }

int ParserTraverse(PyObject* o, visitproc visit, void* arg) {
  Parser* self = AsParser(o);
  Py_VISIT(self->fGrammar);
  Py_VISIT(self->fConverter);
  if (ParseState* st = StateOf(self)) {
    int r = 0;
    auto each = [&](PyObject* x) {
      if (!r && x) r = visit(x, arg);
    };
    st->parser.Visit(each, each);
    if (r) return r;
  }
  Py_VISIT(Py_TYPE(o));
  return 0;
}

int ParserClear(PyObject* o) {
  Parser* self = AsParser(o);
  if (ParseState* st = StateOf(self)) {
    BusyGuard busy(self);
    st->parser.Clear();
    st->builder.converter = nullptr;
  }
  Py_CLEAR(self->fConverter);
  Py_CLEAR(self->fGrammar);
  return 0;
}

void ParserDealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  PyObject_GC_UnTrack(o);
  Parser* self = AsParser(o);
  ParserClear(o);
  delete StateOf(self);
  self->_fState = nullptr;
  type->tp_free(o);
  Py_DECREF(type);
}

// --- Python-visible methods -------------------------------------------------------------------

PyObject* Py_StartParse(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "StartParse", 0, "start");
  PyObject* a[1];
  tStartParseOptionals opt{0, 0};
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  if (a[0] && a[0] != Py_None) {
    int start;
    if (!zelvo::ToInt(a[0], &start)) return nullptr;
    opt = {1, start};
  }
  return StartParse(AsParser(self), &opt);
}

PyObject* Py_AddToken(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "addtoken", 3, "type", "value", "context");
  PyObject* a[3];
  int type;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToInt(a[0], &type)) return nullptr;
  int32_t r = AddToken(AsParser(self), type, a[1], a[2]);
  return r == -2 ? nullptr : PyLong_FromLong(r);
}

PyObject* Py_GetParseResult(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("GetParseResult", nargs, kw)) return nullptr;
  return GetParseResult(AsParser(self));
}

PyObject* Get_promotesinglechild(PyObject* o, void*) { return PyBool_FromLong(AsParser(o)->fPromoteSingleChild); }

PyMethodDef gParserMethods[] = {
    ZELVO_FASTCALL_DEF("StartParse", Py_StartParse,
                       "StartParse(start=None)\n\nStarts a new parse of symbol `start` (the grammar's first rule "
                       "when None)."),
    ZELVO_FASTCALL_DEF("addtoken", Py_AddToken,
                       "addtoken(type, value, context)\n\nFeeds one token: 1 when the start symbol is complete, 0 "
                       "when it takes more; ParseError for a token the grammar refuses."),
    ZELVO_FASTCALL_DEF("GetParseResult", Py_GetParseResult,
                       "The root of the finished parse, or None before the parse is finished."),
    {nullptr, nullptr, 0, nullptr}};
PyObject* OrNone(PyObject* o) { return Ref::borrow(o ? o : Py_None).release(); }
PyObject* Get_grammar(PyObject* o, void*) { return OrNone(AsParser(o)->fGrammar); }
PyObject* Get_converter(PyObject* o, void*) { return OrNone(AsParser(o)->fConverter); }

PyGetSetDef gParserGetSet[] = {{"grammar", Get_grammar, nullptr, nullptr, nullptr},
                               {"converter", Get_converter, nullptr, nullptr, nullptr},
                               {"promotesinglechild", Get_promotesinglechild, nullptr, nullptr, nullptr},
                               {nullptr, nullptr, nullptr, nullptr, nullptr}};
PyType_Slot gParserSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(ParserDealloc)},
                              {Py_tp_traverse, reinterpret_cast<void*>(ParserTraverse)},
                              {Py_tp_clear, reinterpret_cast<void*>(ParserClear)},
                              {Py_tp_methods, gParserMethods},
                              {Py_tp_getset, gParserGetSet},
                              {Py_tp_doc, const_cast<char*>("A parser of one grammar, made by CreateParser().")},
                              {0, nullptr}};
PyType_Spec gParserSpec = {"pysource.optpgen.Parser", sizeof(Parser), 0,
                           Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC |
                               Py_TPFLAGS_DISALLOW_INSTANTIATION,
                           gParserSlots};

// --- CreateParser -------------------------------------------------------------------------

PyObject* CreateParser(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "CreateParser", 2, "grammar", "converter", "promotesinglechild");
  PyObject* a[3];
  int promote = 1;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || (a[2] && !zelvo::ToFlag(a[2], &promote)) ||
      !zelvo::CheckArgType(a[0], gGrammarType, "grammar", false, true) ||
      !zelvo::CheckArgType(a[1], gNodeConverterType, "converter", true, false)) {
    AddTraceback("pysource.optpgen.CreateParser");
    return nullptr;
  }
  auto* self = AsParser(gParserType->tp_alloc(gParserType, 0));
  if (!self) return nullptr;
  self->vtab = &gParserVTable;
  self->fGrammar = Ref::borrow(a[0]).release();
  self->fConverter = Ref::borrow(a[1]).release();
  self->fPromoteSingleChild = promote;
  auto* st = new ParseState(*reinterpret_cast<GrammarObject*>(a[0])->core, promote != 0);
  st->builder.converter = a[1] == Py_None ? nullptr : reinterpret_cast<NodeConverter*>(a[1]);
  self->_fState = st;
  return reinterpret_cast<PyObject*>(self);
}

PyMethodDef gFunctions[] = {
    ZELVO_FASTCALL_DEF("CreateParser", CreateParser,
                       "CreateParser(grammar, converter, promotesinglechild=True)\n\nA Parser of `grammar` whose "
                       "nodes `converter` makes (None: raw (type, value, context, children) tuples)."),
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int AddParserClasses(PyObject* module) {
  gNodeConverterType = zelvo::CreateClass(module, &gConverterSpec, nullptr, &gConverterVTable);
  if (!gNodeConverterType) return -1;
  gParserType = zelvo::CreateClass(module, &gParserSpec, nullptr, &gParserVTable);
  if (!gParserType) return -1;
  return zelvo::AddFunctions(module, gFunctions, kModuleName);
}

}  // namespace pysource::optpgen
