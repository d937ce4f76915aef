// The name walker's visits of values that flow out of functions and into
// names: returns and yields, atoms with trailers and the calls among them,
// statements that only call, decorators, isinstance tests, class lines and
// except clauses. Two conditions the grammar accepts and Python refuses are
// raised as SyntaxError: an unparenthesized generator among several call
// arguments, and (Python 3) an except target that is not a plain name.
#include <string>

#include "walkvisits.h"

namespace pysource::nodelore {

namespace {

using namespace walk;
using access::TextIs;

#define NLC gNodeloreClasses

// `o`.<name>() by the method's Python name.
PyObject* CallByName(PyObject* o, const char* name) {
  // None is caught first so that the error is the one NoneHasNo builds for this method name,
  // instead of whatever a lookup on None would give.
  if (o == Py_None) return NoneHasNo(name);
  return PyObject_CallMethod(o, name, nullptr);
}

// Raises the SyntaxError that the module's CreateSyntaxError (looked up at
// the time of the error) builds for `context` of the walker's line.
PyObject* RaiseSyntaxError(CNodeWalker* self, const char* message, PyObject* context) {
  // The name object is cached across calls, but the function behind it is looked up on each one,
  // so a CreateSyntaxError rebound in the module takes effect. The result is null on every path,
  // which lets callers write `return RaiseSyntaxError(...)`.
  static CachedName create{"CreateSyntaxError"};
  Ref fn = Ref::steal(NodeloreGlobal(create));
  if (!fn) return nullptr;
  Ref msg = Ref::steal(PyUnicode_FromString(message));
  if (!msg) return nullptr;
  PyObject* logical = self->_fLogical ? self->_fLogical : Py_None;
  Ref error = Ref::steal(
      PyObject_CallFunctionObjArgs(fn.get(), msg.get(), logical, context ? context : Py_None, nullptr));
  if (!error) return nullptr;
  // The builder is an ordinary module global and may return anything. PyErr_SetObject needs an
  // exception class and a matching instance, so other results become the TypeError that a Python
  // `raise` gives.
  if (!PyExceptionInstance_Check(error.get())) {
    PyErr_SetString(PyExc_TypeError, "exceptions must derive from BaseException");
    return nullptr;
  }
  PyErr_SetObject(PyExceptionInstance_Class(error.get()), error.get());
  return nullptr;
}

// Item i as an argument record, borrowed from the list; null with the conversion error set when it
// has another type. PyList_GET_ITEM does no range check, so the caller must have compared i with
// the current size, and must take its own reference if the record has to outlive a change to the
// list.
CArgInfo* ArgInfoAt(PyObject* list, Py_ssize_t i) {
  PyObject* o = PyList_GET_ITEM(list, i);
  if (PyObject_TypeCheck(o, NLC.CArgInfoType)) return As<CArgInfo>(o);
  zelvo::CannotConvert(o, NLC.CArgInfoType);
  return nullptr;
}

// The counterpart of ArgInfoAt for trailers, with the same terms: i must be in range, the result
// is borrowed, and null means an exception is set.
CTrailer* TrailerAt(PyObject* list, Py_ssize_t i) {
  PyObject* o = PyList_GET_ITEM(list, i);
  if (PyObject_TypeCheck(o, NLC.CTrailerType)) return As<CTrailer>(o);
  zelvo::CannotConvert(o, NLC.CTrailerType);
  return nullptr;
}

// Sets the TypeError that a Python `for` loop gives for a value it cannot iterate, and returns
// null for the caller to pass on.
PyObject* ListNotIterable(PyObject* o) {
  PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(o)->tp_name);
  return nullptr;
}

// The index of the line's last token that is not a comment, a line
// continuation or a set-aside token (-1 when there is none): a trailing
// comment does not keep a call from ending its line.
Py_ssize_t LastNonSkipIndex(PyObject* logical, Py_ssize_t* out) {
  // The return value tells only success (0) or failure (-1, exception set); the index goes through
  // `out`, where -1 is a valid answer for a line with no such token. For the tokens `f`, `(`, `)`,
  // `# note` the loop passes index 3 and stores 2.
  Ref toks;
  if (PyObject_TypeCheck(logical, ll::gLogicallineClasses.CLogicalLineType))
    toks = Ref::borrow(As<ll::CLogicalLine>(logical)->fToks);
  else
    toks = Ref::steal(PyObject_GetAttrString(logical, "fToks"));
  if (!toks) return -1;
  // A list or tuple comes back as itself and any other iterable is copied into a list, so the
  // unchecked item access below is valid for each of them.
  Ref fast = Ref::steal(PySequence_Fast(toks.get(), "fToks must be a sequence"));
  if (!fast) return -1;
  Py_ssize_t i = PySequence_Fast_GET_SIZE(fast.get()) - 1;
  for (; i >= 0; --i) {
    PyObject* tok = PySequence_Fast_GET_ITEM(fast.get(), i);
    if (tok == Py_None) continue;
    // A token that is neither None nor a str cannot be judged by its first character, so it ends
    // the search and counts as the last token.
    if (!PyUnicode_Check(tok)) break;
    if (PyUnicode_GET_LENGTH(tok) == 0) continue;
    Py_UCS4 c = PyUnicode_READ_CHAR(tok, 0);
    // The first character alone decides: a comment token starts with `#` and a continuation with a
    // backslash. A string such as '#x' starts with its quote and so is not passed over.
    if (c != '#' && c != '\\') break;
  }
  *out = i;
  return 0;
}

// The text that the converter gives a node with `dotted_name_only`.
PyObject* DottedText(CNodeWalker* self, const void* node, int discard_simple_parens = 1) {
  // The result may be None, which callers take to mean that the node has no dotted text, as with
  // an arithmetic expression; null means an exception.
  return TextFor(self, node, 1, discard_simple_parens);
}

}  // namespace

// Visits the returned value for the names in it, then files the value's type equivalent under the
// key `return`. A bare `return` has nothing to visit, and a value without an equivalent is visited
// but adds no entry.
PyObject* CNodeWalker__VisitReturn(CNodeWalker* self, CReturnStmt* return_stmt) {
  PyObject* stmt = Obj(return_stmt ? return_stmt : reinterpret_cast<CReturnStmt*>(Py_None));
  // The vtable may be used only on a real CReturnStmt. Another object, or the None put in for a
  // null pointer, goes through the method's Python name and fails there with a normal Python
  // error.
  Ref value = Ref::steal(PyObject_TypeCheck(stmt, NLC.CReturnStmtType) ? return_stmt->vtab->GetValue(return_stmt, 0)
                                                                      : CallByName(stmt, "GetValue"));
  if (!value) return nullptr;
  if (value.get() == Py_None) Py_RETURN_NONE;
  if (!Done(Visit(self, value.get()))) return nullptr;
  Ref equiv = Ref::steal(self->vtab->_TypeEquivForNode(self, As<CNode>(value.get()), Py_None));
  if (!equiv) return nullptr;
  if (equiv.get() == Py_None) Py_RETURN_NONE;
  static PyObject* name = PyBytes_FromString("return");
  return self->vtab->_AddTypeEquiv(self, name, equiv.get());
}

// Works like _VisitReturn under the key `yield`, with two differences: a value without a type
// equivalent is still filed, as empty bytes, and `yield from` is marked by a prefix on the text. A
// yield without a value adds nothing.
PyObject* CNodeWalker__VisitYield(CNodeWalker* self, CNode* yield_expr) {
  PyObject* node = Obj(yield_expr ? yield_expr : reinterpret_cast<CNode*>(Py_None));
  bool native = Is(node, NLC.CYieldExprType);
  auto* y = As<CYieldExpr>(node);
  Ref value = Ref::steal(native ? y->vtab->GetValue(y, 0) : CallByName(node, "GetValue"));
  if (!value) return nullptr;
  if (value.get() == Py_None) Py_RETURN_NONE;
  if (!Done(Visit(self, value.get()))) return nullptr;
  Ref equiv = Ref::steal(self->vtab->_TypeEquivForNode(self, As<CNode>(value.get()), Py_None));
  if (!equiv) return nullptr;
  int is_bytes = BytesOrNone(equiv.get());
  if (is_bytes < 0) return nullptr;
  // The entry itself shows that the function yields something, so an unknown equivalent becomes
  // empty bytes instead of dropping the entry.
  if (!is_bytes) equiv = Ref::steal(PyBytes_FromStringAndSize("", 0));
  if (!equiv) return nullptr;
  int from;
  if (native) {
    from = y->vtab->IsYieldFrom(y, 0);
  } else {
    Ref r = Ref::steal(CallByName(node, "IsYieldFrom"));
    from = r ? PyObject_IsTrue(r.get()) : -1;
  }
  if (from < 0) return nullptr;
  // An equivalent of `x` is filed as `from x` here, and an unknown one as just `from ` with its
  // trailing space, so it stays distinct from a plain yield.
  if (from) {
    static PyObject* prefix = PyBytes_FromString("from ");
    equiv = Ref::steal(JoinBytes({prefix, equiv.get()}));
    if (!equiv) return nullptr;
  }
  static PyObject* name = PyBytes_FromString("yield");
  return self->vtab->_AddTypeEquiv(self, name, equiv.get());
}

// The atom and trailers of a power or an atom expression, visited together.
static PyObject* VisitAtomAndTrailers(CNodeWalker* self, CAtomWithTrailers* with) {
  // GetTrailers runs only if GetAtom succeeded, so the one null check on `trailers` covers a
  // failure of either call.
  Ref atom = Ref::steal(with->vtab->GetAtom(with, 0));
  Ref trailers = Ref::steal(atom ? with->vtab->GetTrailers(with, 0) : nullptr);
  if (!trailers) return nullptr;
  return self->vtab->_VisitAtomPlusTrailers(self, As<CNode>(atom.get()), trailers.get());
}

// The cast in the call below requires CPower to share the vtable and field layout of
// CAtomWithTrailers. The base is visited before the exponent, and a power node without an exponent
// ends after the base.
PyObject* CNodeWalker__VisitPower(CNodeWalker* self, CPower* node) {
  if (IsNone(node)) return NoneHasNo("GetAtom");
  if (!Done(VisitAtomAndTrailers(self, reinterpret_cast<CAtomWithTrailers*>(node)))) return nullptr;
  Ref exponent = Ref::steal(node->vtab->GetExponentNode(node));
  if (!exponent) return nullptr;
  if (exponent.get() == Py_None) Py_RETURN_NONE;
  return Visit(self, exponent.get());
}

PyObject* CNodeWalker__VisitAtomExpr(CNodeWalker* self, CAtomExpr* node) {
  if (IsNone(node)) return NoneHasNo("GetAtom");
  return VisitAtomAndTrailers(self, reinterpret_cast<CAtomWithTrailers*>(node));
}

namespace {

// A chain is one node however long, so the walk's limits do not bound it, and
// the name or call record of trailer i costs the text of the i trailers
// before it. Past this many trailers (the standard library's longest chains
// have a few dozen) a trailer adds no record of its own; what its brackets
// hold is still read.
constexpr Py_ssize_t kMaxRecordedTrailers = 100;

// Visits the value of every argument record of `args` (a new reference,
// null with an exception set), None for one without a value.
PyObject* VisitArgValues(CNodeWalker* self, PyObject* args_ref) {
  // Takes over the caller's reference, and a null passes straight through as a failure. That is
  // why callers can hand in the result of a list-building call without checking it first.
  Ref args = Ref::steal(args_ref);
  if (!args) return nullptr;
  if (!PyList_Check(args.get())) return ListNotIterable(args.get());
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args.get()); ++i) {
    CArgInfo* info = ArgInfoAt(args.get(), i);
    if (!info) return nullptr;
    // The walk holds its own reference to the value, since a visit can run code that replaces the
    // record's field. The list size is reread on each pass for the same reason.
    Ref value = Ref::borrow(info->value ? info->value : Py_None);
    if (!Done(Visit(self, value.get()))) return nullptr;
  }
  Py_RETURN_NONE;
}

// The argument values of a call past kMaxRecordedTrailers, read as a call's
// are.
PyObject* VisitCallArguments(CNodeWalker* self, CNode* arglist) {
  return VisitArgValues(self, GetUsedArgInfoList(arglist));
}

}  // namespace

// Walks a chain such as `a.b(x)[i]` from left to right: the atom first, then each trailer by its
// opening token. Calls go to _VisitCall, dotted names to _VisitNameLiteral, subscripts to a load
// visit. The discarded-call check comes last, once the whole chain has been read.
PyObject* CNodeWalker__VisitAtomPlusTrailers(CNodeWalker* self, CNode* atom_node, PyObject* all_trailers) {
  PyObject* atom = Obj(atom_node ? atom_node : reinterpret_cast<CNode*>(Py_None));
  PyObject* trailers = all_trailers ? all_trailers : Py_None;
  if (Is(atom, NLC.CNameLiteralType)) {
    // The index tells _VisitNameLiteral where in the chain the name stands: -1 for the atom
    // itself, i for the name in trailer i.
    if (!Done(self->vtab->_VisitNameLiteral(self, As<CNameLiteral>(atom), atom_node, trailers, -1))) return nullptr;
  } else if (!Done(Visit(self, atom))) {
    return nullptr;
  }
  if (!PyList_Check(trailers)) return ListNotIterable(trailers);
  Ref hold = Ref::borrow(trailers);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(trailers); ++i) {
    CTrailer* trailer = TrailerAt(trailers, i);
    if (!trailer) return nullptr;
    // Keeps the trailer alive through the visits below even if the list is changed meanwhile;
    // TrailerAt only lends it.
    Ref keep = Ref::borrow(Obj(trailer));
    CNode* tnode = access::AsNode(trailer);
    Ref token = Ref::steal(trailer->vtab->GetInitialToken(trailer));
    if (!token) return nullptr;
    // Child 1 is what follows the opening token: the name after a dot, the contents of a bracket
    // pair, or the closing bracket itself when the pair is empty.
    PyObject* nested_borrowed = access::DirectChild(tnode, 1);
    if (!nested_borrowed) return nullptr;
    Ref nested = Ref::borrow(nested_borrowed);
    Py_ssize_t count = tnode->vtab->GetChildCount(tnode, 0);
    if (count < 0) return nullptr;
    PyObject* r;
    bool recorded = i < kMaxRecordedTrailers;
    if (!recorded && TextIs(token.get(), "(")) {
      // Three children are the bracket, the arguments and the closing bracket. An empty `()` has
      // only two and holds nothing to read.
      if (count != 3) continue;
      if (!CheckNode(nested.get())) return nullptr;
      r = VisitCallArguments(self, As<CNode>(nested.get()));
    } else if (!recorded && TextIs(token.get(), ".") && Is(nested.get(), NLC.CNameLiteralType)) {
      // A dotted name past the limit has no brackets, so there is nothing in it to visit once its
      // record is dropped.
      continue;
    } else if (TextIs(token.get(), "(") && count == 3) {
      // The call's own trailer is left out: for `a.b(x)` the call is trailer 1 and `before` holds
      // only `.b`. The slice is a new list, so later changes to `trailers` do not reach it.
      Ref before = Ref::steal(PyList_GetSlice(trailers, 0, i));
      if (!before) return nullptr;
      if (!CheckNode(nested.get())) return nullptr;
      // _VisitCall takes a CExpression, so the atom's type is checked before the cast. None is let
      // through, as the callee handles it.
      if (!IsNone(atom) && !PyObject_TypeCheck(atom, NLC.CExpressionType))
        return zelvo::CannotConvert(atom, NLC.CExpressionType);
      r = self->vtab->_VisitCall(self, As<CExpression>(atom), before.get(), As<CNode>(nested.get()));
    } else if (TextIs(token.get(), ".") && Is(nested.get(), NLC.CNameLiteralType)) {
      r = self->vtab->_VisitNameLiteral(self, As<CNameLiteral>(nested.get()), atom_node, trailers, i);
    } else if (TextIs(token.get(), "[") || TextIs(token.get(), "{")) {
      // Subscripts are read, even inside a store target.
      if (!CheckNode(nested.get())) return nullptr;
      r = self->vtab->_VisitLoadContextNode(self, As<CNode>(nested.get()));
    } else {
      // An empty recorded call lands here as well, because its count is 2; it is not passed to
      // _VisitCall and so packs no call record.
      r = Visit(self, nested.get());
    }
    if (!Done(r)) return nullptr;
  }
  return self->vtab->_VisitPossibleDiscardCallResultStatement(self, atom_node, trailers);
}

// Turns one call into the three parts _ProcessFunctionCall takes: the text of the atom, the text
// of the trailers between atom and call, and the argument records.
PyObject* CNodeWalker__VisitCall(CNodeWalker* self, CExpression* atom, PyObject* prev_trailers, CNode* arglist) {
  PyObject* prev = prev_trailers ? prev_trailers : Py_None;
  bool no_prev = prev == Py_None || (PyList_Check(prev) && PyList_GET_SIZE(prev) == 0);
  // Simple parentheses around the atom are kept only when the call follows it directly, that is
  // when `prev` is an empty list. With earlier trailers, or with None, they are dropped from the
  // text.
  int parens = !(PyList_Check(prev) && PyList_GET_SIZE(prev) == 0);
  Ref called = Ref::steal(DottedText(self, atom, parens));
  if (!called) return nullptr;
  Ref trailer_bytes;
  if (no_prev) {
    // Empty bytes, not None: _ProcessFunctionCall takes None as a reason to pack nothing, while
    // empty bytes mean a call with no trailers before it.
    trailer_bytes = Ref::steal(PyBytes_FromStringAndSize("", 0));
  } else {
    if (!PyList_Check(prev)) {
      zelvo::Expected("list", prev);
      return nullptr;
    }
    CNodeToTextConverter* conv = Converter(self, "BytesForTrailerList");
    if (!conv) return nullptr;
    trailer_bytes = Ref::steal(conv->vtab->BytesForTrailerList(conv, prev, 1, 0, Py_None, 0));
  }
  if (!trailer_bytes) return nullptr;
  Ref args = Ref::steal(GetUsedArgInfoList(arglist ? arglist : reinterpret_cast<CNode*>(Py_None)));
  if (!args) return nullptr;
  return self->vtab->_ProcessFunctionCall(self, called.get(), trailer_bytes.get(), args.get());
}

// Works in two passes. The first visits every argument, so the names in them are recorded whatever
// the call looks like; the second builds the argument text and gives up on the first argument it
// cannot express. Calls and decorators with arguments both end here.
PyObject* CNodeWalker__ProcessFunctionCall(CNodeWalker* self, PyObject* initial_expr, PyObject* trailer_bytes,
                                           PyObject* arg_list) {
  PyObject* args = arg_list ? arg_list : Py_None;
  if (!PyList_Check(args)) return ListNotIterable(args);
  Ref hold = Ref::borrow(args);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args); ++i) {
    CArgInfo* info = ArgInfoAt(args, i);
    if (!info) return nullptr;
    Ref value = Ref::borrow(info->value ? info->value : Py_None);
    // A bare generator is allowed as the sole argument, so `f(x for x in y)` passes and `f(x for x
    // in y, 1)` raises. Arguments before the offending one have been visited by then.
    if (PyList_GET_SIZE(args) > 1 && Is(value.get(), NLC.CSingleUsedArgumentNodeType)) {
      auto* arg = As<CSingleUsedArgumentNode>(value.get());
      int bare = arg->vtab->IsUnparenthesizedGenExpr(arg);
      if (bare < 0) return nullptr;
      if (bare) {
        return RaiseSyntaxError(self, "Generator expression must be parenthesized if not sole argument",
                                As<CNode>(value.get())->fContext);
      }
    }
    if (!Done(Visit(self, value.get()))) return nullptr;
  }
  PyObject* initial = initial_expr ? initial_expr : Py_None;
  PyObject* trailers = trailer_bytes ? trailer_bytes : Py_None;
  // The length test (10 bytes) comes first so that memcmp never reads past a shorter name.
  if (PyBytes_Check(initial) && PyBytes_GET_SIZE(initial) == 10 &&
      std::memcmp(PyBytes_AS_STRING(initial), "isinstance", 10) == 0) {
    if (!Done(self->vtab->_ProcessIsInstanceCall(self, args))) return nullptr;
  }
  // Without a name to file under, or without trailer text, no record can be made. This comes after
  // the argument visits and the isinstance step, which do not depend on it.
  if (initial == Py_None || trailers == Py_None) Py_RETURN_NONE;
  std::string call = "(";
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(args); ++i) {
    CArgInfo* info = ArgInfoAt(args, i);
    if (!info) return nullptr;
    // Only plain positional arguments are packed. One keyword or starred argument drops the whole
    // record: `f(a, k=1)` files nothing, though both values were visited above.
    if (IsNone(info->value) || !IsNone(info->name) || !IsNone(info->prefix)) Py_RETURN_NONE;
    Ref text = Ref::steal(TextFor(self, info->value));
    if (!text) return nullptr;
    int is_bytes = BytesOrNone(text.get());
    if (is_bytes < 0) return nullptr;
    if (!is_bytes) Py_RETURN_NONE;
    // Arguments are joined by a bare comma, so `a` and `b` give `(a,b)`, and an empty list gives
    // `()`.
    if (i) call += ',';
    call.append(PyBytes_AS_STRING(text.get()), static_cast<size_t>(PyBytes_GET_SIZE(text.get())));
  }
  call += ')';
  Ref call_text = Ref::steal(PyBytes_FromStringAndSize(call.data(), static_cast<Py_ssize_t>(call.size())));
  if (!call_text) return nullptr;
  si::_CPackedOps* ops = Packer("PackCalled");
  if (!ops) return nullptr;
  Ref info = Ref::steal(ops->vtab->PackCalled(ops, trailers, call_text.get()));
  if (!info) return nullptr;
  // The entry is keyed by the atom's text alone; the trailers and the arguments are inside the
  // packed value.
  return self->vtab->_AddTypeEquiv(self, initial, info.get());
}

// Reads the decorator's name, then treats one with arguments as a call of that name. Without an
// argument list the visit of the name is all that happens.
PyObject* CNodeWalker__VisitSingleDecorator(CNodeWalker* self, CSingleDecorator* node) {
  if (IsNone(node)) return NoneHasNo("GetDottedName");
  Ref dotted = Ref::steal(node->vtab->GetDottedName(node));
  if (!dotted) return nullptr;
  if (!Done(Visit(self, dotted.get()))) return nullptr;
  Ref args = Ref::steal(node->vtab->GetUsedArgList(node));
  if (!args) return nullptr;
  if (args.get() == Py_None) Py_RETURN_NONE;
  Ref text = Ref::steal(TextFor(self, dotted.get()));
  if (!text) return nullptr;
  int is_bytes = BytesOrNone(text.get());
  if (is_bytes < 0) return nullptr;
  if (!is_bytes) return NoneHasNo("find");
  const char* p = PyBytes_AS_STRING(text.get());
  Py_ssize_t n = PyBytes_GET_SIZE(text.get());
  const void* dot = std::memchr(p, '.', static_cast<size_t>(n));
  // The name is cut before its first dot, which gives the same split as _VisitCall: `app.route`
  // becomes `app` and `.route`. Without a dot the cut is at the end and the trailer part is empty
  // bytes.
  Py_ssize_t cut = dot ? static_cast<const char*>(dot) - p : n;
  Ref initial = Ref::steal(PyBytes_FromStringAndSize(p, cut));
  Ref trailer = Ref::steal(initial ? PyBytes_FromStringAndSize(p + cut, n - cut) : nullptr);
  if (!trailer) return nullptr;
  return self->vtab->_ProcessFunctionCall(self, initial.get(), trailer.get(), args.get());
}

// Files, for `isinstance(x, C)`, that x may be an instance of C. Runs from _ProcessFunctionCall
// after the arguments have been visited, so it only adds entries and visits nothing itself. Any
// shape other than two plain positional arguments is passed over without an error.
PyObject* CNodeWalker__ProcessIsInstanceCall(CNodeWalker* self, PyObject* arg_list) {
  PyObject* args = arg_list ? arg_list : Py_None;
  if (!PyList_Check(args)) {
    PyErr_Format(PyExc_TypeError, "object of type '%.200s' has no len()", Py_TYPE(args)->tp_name);
    return nullptr;
  }
  if (PyList_GET_SIZE(args) != 2) Py_RETURN_NONE;
  Ref hold = Ref::borrow(args);
  CArgInfo* object_arg = ArgInfoAt(args, 0);
  CArgInfo* class_arg = object_arg ? ArgInfoAt(args, 1) : nullptr;
  if (!class_arg) return nullptr;
  Ref keep_object = Ref::borrow(Obj(object_arg)), keep_class = Ref::borrow(Obj(class_arg));
  if (!IsNone(object_arg->prefix) || !IsNone(object_arg->name) || !IsNone(class_arg->prefix) ||
      !IsNone(class_arg->name))
    Py_RETURN_NONE;
  Ref object_text = Ref::steal(DottedText(self, object_arg->value ? object_arg->value : Py_None));
  if (!object_text) return nullptr;
  // The tested object needs a dotted text to serve as the key; for `isinstance(f(x), C)` there is
  // none to file under.
  if (object_text.get() == Py_None) Py_RETURN_NONE;
  PyObject* class_value = class_arg->value ? class_arg->value : Py_None;
  Ref keep_value = Ref::borrow(class_value);
  Ref class_texts = Ref::steal(PyList_New(0));
  if (!class_texts) return nullptr;
  Ref text = Ref::steal(DottedText(self, class_value));
  if (!text) return nullptr;
  if (text.get() != Py_None) {
    if (PyList_Append(class_texts.get(), text.get()) < 0) return nullptr;
  } else {
    // The second argument is no dotted name, so it is tried as a literal sequence: `(A, b.C)`
    // yields two texts and later two entries for the same object. Elements without a dotted text
    // are left out, and a value that does not expand leaves the list empty.
    Ref elements = Ref::steal(ExpandSeqLiteral(As<CNode>(class_value)));
    if (!elements) return nullptr;
    if (PyList_Check(elements.get())) {
      for (Py_ssize_t i = 0; i < PyList_GET_SIZE(elements.get()); ++i) {
        Ref t = Ref::steal(DottedText(self, PyList_GET_ITEM(elements.get(), i)));
        if (!t) return nullptr;
        if (t.get() != Py_None && PyList_Append(class_texts.get(), t.get()) < 0) return nullptr;
      }
    }
  }
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(class_texts.get()); ++i) {
    Ref instance = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(PyList_GET_ITEM(class_texts.get(), i), 0));
    // _AddTypeEquiv is given bytes for both key and value here, so the instance name is encoded
    // first. The chained test makes one null check cover both calls.
    Ref utf8 = Ref::steal(instance ? su::gStrutils.AsUtf8(instance.get(), 0, nullptr) : nullptr);
    if (!utf8) return nullptr;
    if (!Done(self->vtab->_AddTypeEquiv(self, object_text.get(), utf8.get()))) return nullptr;
  }
  Py_RETURN_NONE;
}

// Files a call whose result is dropped, such as `a.b(x)` alone on its line, under the atom's text.
// The chain must start at token 0, end in a call, and have that call reach the line's last real
// token.
PyObject* CNodeWalker__VisitPossibleDiscardCallResultStatement(CNodeWalker* self, CNode* atom, PyObject* all_trailers) {
  if (IsNone(atom)) Py_RETURN_NONE;
  if (!IsNode(Obj(atom))) return zelvo::CannotConvert(Obj(atom), NLC.CNodeType);
  static PyObject* zero = PyLong_FromLong(0);
  PyObject* context = atom->fContext ? atom->fContext : Py_None;
  Ref keep_context = Ref::borrow(context);
  // The atom's context is compared as a token index: 0 means the chain opens the line. In `y =
  // f(x)` the atom `f` is token 2, so nothing is filed.
  int first = PyObject_RichCompareBool(context, zero, Py_EQ);
  if (first <= 0) return first < 0 ? nullptr : Py_NewRef(Py_None);
  PyObject* trailers = all_trailers ? all_trailers : Py_None;
  if (trailers == Py_None || (PyList_Check(trailers) && PyList_GET_SIZE(trailers) == 0)) Py_RETURN_NONE;
  if (!PyList_Check(trailers)) {
    zelvo::Expected("list", trailers);
    return nullptr;
  }
  CTrailer* last = TrailerAt(trailers, PyList_GET_SIZE(trailers) - 1);
  if (!last) return nullptr;
  Ref keep_last = Ref::borrow(Obj(last));
  Ref token = Ref::steal(last->vtab->GetInitialToken(last));
  if (!token) return nullptr;
  if (!TextIs(token.get(), "(")) Py_RETURN_NONE;
  Ref leaf = Ref::steal(_FindLastNode(access::AsNode(last)));
  if (!leaf) return nullptr;
  if (leaf.get() == Py_None) Py_RETURN_NONE;
  if (IsNone(self->_fLogical)) return NoneHasNo("fTokenCount");
  Py_ssize_t last_i;
  if (LastNonSkipIndex(self->_fLogical, &last_i) < 0) return nullptr;
  Ref last_index = Ref::steal(PyLong_FromSsize_t(last_i));
  if (!last_index) return nullptr;
  PyObject* leaf_context = As<CNode>(leaf.get())->fContext;
  // In `f(x)` the closing bracket is token 3 and so is the last token, which counts as a
  // statement. In `f(x) + 1` the last token is 5, so the result is used and nothing is filed.
  int ends = PyObject_RichCompareBool(leaf_context ? leaf_context : Py_None, last_index.get(), Py_GE);
  if (ends <= 0) return ends < 0 ? nullptr : Py_NewRef(Py_None);
  Ref name = Ref::steal(DottedText(self, Obj(atom)));
  if (!name) return nullptr;
  if (name.get() == Py_None) Py_RETURN_NONE;
  // The packed text covers the whole chain, while the key is only the atom: `a.b(x)` is filed
  // under `a`.
  Ref stmt = Ref::steal(AtomPlusTrailersText(self, Obj(atom), trailers));
  if (!stmt) return nullptr;
  si::_CPackedOps* ops = Packer("PackDiscardCallResultStatement");
  if (!ops) return nullptr;
  Ref info = Ref::steal(ops->vtab->PackDiscardCallResultStatement(ops, stmt.get()));
  if (!info) return nullptr;
  return self->vtab->_AddTypeEquiv(self, name.get(), info.get());
}

// Defines the class name, then visits the value of each entry in the base list. A null list needs
// no check here, since VisitArgValues passes the failure on.
PyObject* CNodeWalker__VisitClassdef(CNodeWalker* self, CClassdefStmt* classdef_node) {
  if (IsNone(classdef_node)) return NoneHasNo("GetClassName");
  Ref name = Ref::steal(classdef_node->vtab->GetClassName(classdef_node));
  if (!name) return nullptr;
  if (name.get() != Py_None && !Done(self->vtab->_AddNameDefined(self, name.get()))) return nullptr;
  return VisitArgValues(self, classdef_node->vtab->GetBaseClassList(classdef_node));
}

// Visits the exception type, binds the target, then attaches to the target an instance name for
// each class caught. A bare `except:` stops at the missing type, and a clause without a target
// stops after the type has been visited.
PyObject* CNodeWalker__VisitExceptClause(CNodeWalker* self, CExceptClause* exc_clause) {
  if (IsNone(exc_clause)) return NoneHasNo("GetTarget");
  Ref target = Ref::steal(exc_clause->vtab->GetTarget(exc_clause));
  if (!target) return nullptr;
  Ref type = Ref::steal(exc_clause->vtab->GetExceptionType(exc_clause));
  if (!type) return nullptr;
  if (type.get() == Py_None) Py_RETURN_NONE;
  if (!Done(Visit(self, type.get()))) return nullptr;
  if (target.get() == Py_None) Py_RETURN_NONE;
  if (!CheckNode(target.get())) return nullptr;
  // Python 2's `except E, self.x:` binds an attribute; only Python 3 wants a plain name.
  if (self->_fPy3 && !Is(target.get(), NLC.CNameLiteralType))
    return RaiseSyntaxError(self, "Name in except clause must be a simple name", As<CNode>(target.get())->fContext);
  // The target must be processed before the node info is added to it below. Both Nones stand for
  // the absence of an assigned value: the clause binds a name without an expression on its right.
  if (!Done(self->vtab->_ProcessTargets(self, As<CNode>(target.get()), reinterpret_cast<CNode*>(Py_None), Py_None)))
    return nullptr;
  Ref text = Ref::steal(DottedText(self, type.get()));
  if (!text) return nullptr;
  if (text.get() != Py_None) {
    Ref instance = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(text.get(), 0));
    if (!instance) return nullptr;
    return self->vtab->_AddNodeInfoStr(self, As<CNode>(target.get()), instance.get());
  }
  // For `except (A, b.C) as e` the type has no dotted text, so its elements are taken one by one
  // and `e` gets two instance names. Elements without a dotted text are skipped, and a type that
  // does not expand, such as a call, adds none.
  Ref elements = Ref::steal(ExpandSeqLiteral(As<CNode>(type.get())));
  if (!elements) return nullptr;
  if (!PyList_Check(elements.get())) Py_RETURN_NONE;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(elements.get()); ++i) {
    Ref t = Ref::steal(DottedText(self, PyList_GET_ITEM(elements.get(), i)));
    if (!t) return nullptr;
    if (t.get() == Py_None) continue;
    Ref instance = Ref::steal(si::gSymbolinfo.GetInstanceNameForClass(t.get(), 0));
    if (!instance) return nullptr;
    if (!Done(self->vtab->_AddNodeInfoStr(self, As<CNode>(target.get()), instance.get()))) return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
