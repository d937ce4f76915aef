// NodeConverter, Parser and CreateParser.
//
// Re-entrancy: a parser runs Python code (a converter's `convert`, and the
// release of nodes and contexts) in the middle of a parse. While it does,
// fBusy is set and StartParse and addtoken on the same parser are refused:
// either would change the stacks the running step is walking.
//
// The parse in progress lives in an internal collected object (_fState), so
// that the nodes and contexts it holds are seen by the cycle collector.
#include "optpgen_classes_impl.h"
#include "optpgen_impl.h"

namespace pysource::optpgen {

using zelvo::Ref;

namespace {

// Makes the (type, value, context, children) tuple. PyTuple_Pack takes its own references, so the
// caller keeps the ones it passed in.
PyObject* RawNode(int32_t type, PyObject* value, PyObject* context, PyObject* children) {
  Ref number = Ref::steal(PyLong_FromLong(type));
  if (!number) return nullptr;
  return PyTuple_Pack(4, number.get(), value, context, children);
}

// --- the parse: nodes are objects ----------------------------------------------------------

struct PyBuilder {
  using Node = PyObject*;
  using Context = PyObject*;
  using Value = PyObject*;

  NodeConverter* converter = nullptr;  // held by the state; null: raw tuples

  // Turns a conversion's result, a new reference or null, into the builder protocol. Null means an
  // exception is set and gives false. None gives true but leaves *out null, which the parser reads
  // as "no child here". Anything else passes its reference on to the parser through *out.
  static bool Made(PyObject* r, PyObject** out) {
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
  // Collects the symbol's children into a list and converts them. The n references in kids belong
  // to this call from the start, and the parser drops its slots afterwards without releasing them,
  // so each path has to dispose of them.
  bool Reduce(int32_t symbol, PyObject* ctx, PyObject** kids, int32_t n, PyObject** out) {
    PyObject* list = PyList_New(n);
    if (!list) {
      // With no list to take them over, the children are released one by one here.
      for (int32_t i = 0; i < n; ++i) Py_DECREF(kids[i]);
      return false;
    }
    // PyList_SET_ITEM steals each reference, so from here on the list owns the children and
    // releasing it releases them.
    for (int32_t i = 0; i < n; ++i) PyList_SET_ITEM(list, i, kids[i]);
    Ref children = Ref::steal(list);
    return Made(Call(symbol, Py_None, ctx, children.get()), out);
  }
  PyObject* Keep(PyObject* ctx) { return Py_NewRef(ctx); }
  void DropNode(PyObject* n) { Py_DECREF(n); }
  void DropContext(PyObject* c) { Py_DECREF(c); }
};

// All that one parse needs. The parser keeps raw pointers to the grammar tables and to the builder
// member, so the object must stay at one address, and grammar has to be declared ahead of parser:
// the initializer reads grammar.get() after g has been moved from.
struct StateCore {
  std::shared_ptr<const CoreGrammar> grammar;
  PyObject* converter;  // strong; None for raw tuples
  PyBuilder builder;
  ::optpgen::LLParser<PyBuilder> parser;
  StateCore(std::shared_ptr<const CoreGrammar> g, PyObject* conv, bool promote)
      : grammar(std::move(g)), converter(Py_NewRef(conv)), parser(grammar.get(), &builder, promote) {
    // A borrowed copy of the strong reference above, null when there is no converter, which is
    // what PyBuilder::Call tests.
    builder.converter = conv == Py_None ? nullptr : reinterpret_cast<NodeConverter*>(conv);
  }
  // The parser's nodes and contexts go first, while the converter is still held. The parser's own
  // destructor then runs Clear again and finds nothing left.
  ~StateCore() {
    parser.Clear();
    Py_CLEAR(converter);
  }
};

struct ParseState {
  PyObject_HEAD
  StateCore* core;
};

PyTypeObject* gParseStateType = nullptr;

// Reports the references to the cycle collector. The type is visited too because instances of a
// heap type own a reference to it. A null core is possible: tp_alloc has already made the object
// when Parser_New attaches the core.
int StateTraverse(PyObject* o, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(o));
  StateCore* core = reinterpret_cast<ParseState*>(o)->core;
  if (!core) return 0;
  Py_VISIT(core->converter);
  int r = 0;
  auto each = [&](PyObject* x) {
    // Visit cannot stop early, so after the first nonzero result the remaining handles are skipped
    // here and that result is returned.
    if (!r && x) r = visit(x, arg);
  };
  core->parser.Visit(each, each);
  return r;
}

// Breaks cycles but keeps the core itself until StateDealloc. The borrowed builder pointer is
// nulled before the strong reference goes, so it never dangles; the null converter is then what
// makes Usable refuse the parser.
int StateClear(PyObject* o) {
  auto* self = reinterpret_cast<ParseState*>(o);
  if (StateCore* core = self->core) {
    core->parser.Clear();
    core->builder.converter = nullptr;
    Py_CLEAR(core->converter);
  }
  return 0;
}

void StateDealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  // Untracked before the teardown, since releasing nodes can start a collection that would
  // otherwise traverse a half-destroyed state.
  PyObject_GC_UnTrack(o);
  auto* self = reinterpret_cast<ParseState*>(o);
  delete self->core;
  self->core = nullptr;
  type->tp_free(o);
  // The type reference goes last, because tp_free is read from the type just above.
  Py_DECREF(type);
}

PyType_Slot gStateSlots[] = {{Py_tp_dealloc, reinterpret_cast<void*>(StateDealloc)},
                             {Py_tp_traverse, reinterpret_cast<void*>(StateTraverse)},
                             {Py_tp_clear, reinterpret_cast<void*>(StateClear)},
                             {0, nullptr}};
PyType_Spec gStateSpec = {"pysource.optpgen._ParseState", sizeof(ParseState), 0,
                          Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC |
                              Py_TPFLAGS_DISALLOW_INSTANTIATION,
                          gStateSlots};

// Sets fBusy for the life of the guard.
struct BusyGuard {
  Parser* self;
  // The destructor stores 0 instead of restoring an earlier value, so guards must not nest on one
  // parser. Usable ensures that by refusing whenever the flag is set, and callers go through it
  // before making a guard.
  explicit BusyGuard(Parser* p) : self(p) { self->fBusy = 1; }
  ~BusyGuard() { self->fBusy = 0; }
};

// The parse of a parser that may be used now; null with RuntimeError set when
// it is running a conversion or was cleared.
StateCore* Usable(Parser* self, const char* what) {
  if (self->fBusy) {
    PyErr_Format(PyExc_RuntimeError,
                 "Parser.%s() called while the parser runs a conversion: a converter may not restart or feed "
                 "the parse that is running it",
                 what);
    return nullptr;
  }
  PyObject* st = self->_fState;
  // A cleared state still has its core but a null converter; a parse without conversion holds None
  // there, so null can only mean cleared.
  if (!st || Py_TYPE(st) != gParseStateType || !reinterpret_cast<ParseState*>(st)->core ||
      !reinterpret_cast<ParseState*>(st)->core->converter) {
    PyErr_Format(PyExc_RuntimeError, "Parser.%s() on a parser that has no parse state (cleared, or not made by "
                                     "CreateParser)", what);
    return nullptr;
  }
  return reinterpret_cast<ParseState*>(st)->core;
}

// Builds the exception from all four arguments, so that its attributes are filled in. If the
// construction itself fails, that error stays set in place of the ParseError.
void RaiseParseError(const char* msg, int32_t type, PyObject* value, PyObject* context) {
  Ref exc = Ref::steal(PyObject_CallFunction(gParseError, "siOO", msg, static_cast<int>(type), value, context));
  if (exc) PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(exc.get())), exc.get());
}

}  // namespace

// --- NodeConverter ----------------------------------------------------------------------

PyObject* NodeConverter_convert(NodeConverter*, int type, PyObject* value, PyObject* context, PyObject* children) {
  return RawNode(type, value, context, children);
}

// --- Parser ----------------------------------------------------------------------------------

int Parser_New(Parser* self, PyObject* grammar, PyObject* converter, int promotesinglechild) {
  if (!zelvo::CheckArgType(grammar, gOptpgenClasses.GrammarType, "grammar", false, true) ||
      !zelvo::CheckArgType(converter, gOptpgenClasses.NodeConverterType, "converter", true, false))
    return -1;
  std::shared_ptr<const CoreGrammar>* core = CoreOf(grammar);
  if (!core) return -1;
  auto* st = reinterpret_cast<ParseState*>(gParseStateType->tp_alloc(gParseStateType, 0));
  if (!st) return -1;
  // Copies the shared_ptr, so the tables live as long as this parse even if the Grammar object is
  // released first.
  st->core = new StateCore(*core, converter, promotesinglechild != 0);
  // Hands the new reference over to the field. The checks and allocation that can return -1 come
  // earlier, so those failures leave the parser's fields as they were.
  Py_SETREF(self->_fState, reinterpret_cast<PyObject*>(st));
  zelvo::SetRef(self->fGrammar, grammar);
  zelvo::SetRef(self->fConverter, converter);
  self->fPromoteSingleChild = promotesinglechild ? 1 : 0;
  return 0;
}

PyObject* Parser_StartParse(Parser* self, PyObject* start) {
  StateCore* core = Usable(self, "StartParse");
  if (!core) return nullptr;
  int32_t symbol = core->grammar->start;
  if (start && start != Py_None) {
    int value;
    if (!zelvo::ToInt(start, &value)) return nullptr;
    symbol = value;
  }
  // Start turns the symbol into a DFA index by subtracting kFirstSymbol and does no check of its
  // own, so a bad number must be stopped here. With three rules the accepted numbers are 256 to
  // 258.
  if (!core->grammar->DfaFor(symbol)) {
    return PyErr_Format(PyExc_ValueError, "start symbol %d is not a symbol of the grammar (%d to %d)",
                        static_cast<int>(symbol), ::optpgen::kFirstSymbol,
                        static_cast<int>(::optpgen::kFirstSymbol + core->grammar->dfas.size() - 1));
  }
  // Holds the state, and with it core, across the Python code that dropping old nodes may run.
  Ref keep = Ref::borrow(self->_fState);
  {
    BusyGuard busy(self);  // dropping the last parse's nodes runs Python code
    core->parser.Start(symbol);
  }
  return Py_NewRef(Py_None);
}

int Parser_addtoken(Parser* self, int type, PyObject* value, PyObject* context) {
  if (!value) value = Py_None;
  if (!context) context = Py_None;
  StateCore* core = Usable(self, "addtoken");
  if (!core) return -2;
  if (value != Py_None && !PyUnicode_Check(value)) {
    PyErr_Format(PyExc_TypeError, "token value must be str or None, not %.200s", Py_TYPE(value)->tp_name);
    return -2;
  }
  const CoreGrammar& g = *core->grammar;
  int32_t label;
  // Only a NAME token is classified by its text, since keywords carry the NAME type. A string that
  // cannot be encoded as UTF-8 returns -2 before the parse is touched, so the parse can still go
  // on.
  if (type == g.name_token && value != Py_None) {
    Py_ssize_t len;
    const char* text = PyUnicode_AsUTF8AndSize(value, &len);
    if (!text) return -2;
    label = g.Classify(type, std::string_view(text, static_cast<size_t>(len)));
  } else {
    label = g.Classify(type, std::string_view());
  }
  Ref keep = Ref::borrow(self->_fState);  // the state outlives what a conversion does
  ::optpgen::Step step;
  {
    BusyGuard busy(self);
    step = core->parser.Add(label, type, value, context);
  }
  using ::optpgen::Step;
  // The guard's scope has closed by now, so fBusy is already clear when the exceptions below are
  // built.
  switch (step) {
    case Step::kMore: return 0;
    case Step::kDone: return 1;
    case Step::kBadToken: RaiseParseError("bad token", type, value, context); break;
    case Step::kBadInput: RaiseParseError("bad input", type, value, context); break;
    // Reached in two ways. A token after completion leaves the finished parse alone and its result
    // readable; a token that first forces the start symbol to end fails the parse.
    case Step::kTooMuchInput: RaiseParseError("too much input", type, value, context); break;
    case Step::kStackOverflow: RaiseParseError("too deeply nested", type, value, context); break;
    case Step::kNotStarted:
      PyErr_SetString(PyExc_RuntimeError,
                      "no parse in progress: StartParse() starts one (a failed parse takes no more tokens)");
      break;
    case Step::kBuilder: break;  // convert's exception is set
  }
  return -2;
}

PyObject* Parser_GetParseResult(Parser* self) {
  PyObject* st = self->_fState;
  if (!st || Py_TYPE(st) != gParseStateType || !reinterpret_cast<ParseState*>(st)->core) return Py_NewRef(Py_None);
  const auto& parser = reinterpret_cast<ParseState*>(st)->core->parser;
  // Both tests matter. A parse that failed with too much input may have set a root although it is
  // not complete, and a complete one has a null root when convert returned None for the start
  // symbol.
  if (!parser.complete() || !parser.root()) return Py_NewRef(Py_None);
  return Py_NewRef(parser.root());
}

// Has to run before the first Parser is made, as Parser_New allocates through this type;
// OptpgenBody calls it first.
int ReadyParseState() {
  gParseStateType = reinterpret_cast<PyTypeObject*>(PyType_FromSpec(&gStateSpec));
  return gParseStateType ? 0 : -1;
}

}  // namespace pysource::optpgen
