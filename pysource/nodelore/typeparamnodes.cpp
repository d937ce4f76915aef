// Type parameters and type aliases ('def f[T](x: T)', 'class C[T: int, *Ts,
// **P]', 'type Alias[T] = list[T]'): the line is parsed without its bracketed
// parameter list (and without the soft keyword `type`), and the parameter
// nodes are built here from the tokens between the brackets.
#include "parserdriver.h"

namespace pysource::nodelore {

using namespace driver;

namespace {

using zelvo::Obj;

// Checks the factory's type before the cast, because every caller goes straight to its C vtab. Any
// other object gives an AttributeError and null.
CNodeFactory* Factory(CPGenParserImpl* self) {
  if (PyObject_TypeCheck(self->_fNodeFactory, gNodeloreClasses.CNodeFactoryType))
    return reinterpret_cast<CNodeFactory*>(self->_fNodeFactory);
  PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'CreateOperatorNode'",
               Py_TYPE(self->_fNodeFactory)->tp_name);
  return nullptr;
}

// Hands back each node of `nodes` (a list, or null), keeping the error set.
void DiscardList(CNodeFactory* factory, PyObject* nodes) {
  // A null factory or null list makes this a no-op, so error paths can call it before the
  // parameters exist or when the factory check itself failed.
  if (!factory || !nodes || !PyList_Check(nodes)) return;
  PyObject *type, *value, *tb;
  // The pending error is set aside first, so that a discard that fails can be cleared on its own
  // without wiping out the error the caller is about to return.
  PyErr_Fetch(&type, &value, &tb);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(nodes); ++i) {
    PyObject* node = PyList_GET_ITEM(nodes, i);
    // Lists passed here may hold None, for instance a bound that came back as None, and such items
    // have nothing to hand back.
    if (!IsNode(node)) continue;
    Ref r = Ref::steal(factory->vtab->DiscardNodes(factory, reinterpret_cast<CNode*>(node)));
    if (!r) PyErr_Clear();
  }
  PyErr_Restore(type, value, tb);
}

// The context of a leaf is its token's index in the tuple. This is why tokens are blanked and
// never removed elsewhere: a shifted index would tie the leaf to the wrong token.
PyObject* Leaf(CNodeFactory* factory, bool name, PyObject* text, Py_ssize_t index) {
  Ref context = Ref::steal(PyLong_FromSsize_t(index));
  if (!context) return nullptr;
  return name ? factory->vtab->NewNameNode(factory, text, context.get())
              : factory->vtab->CreateOperatorNode(factory, text, context.get());
}

// Makes the node with no arguments and sets its child list directly. The IsNode test must come
// before the cast, since the write to fChildren relies on the CNode layout. Callers build a fresh
// list for each node.
PyObject* NewPseudoNode(PyTypeObject* cls, PyObject* children) {
  Ref node = Ref::steal(PyObject_CallNoArgs(Obj(cls)));
  if (!node) return nullptr;
  if (!IsNode(node.get())) {
    zelvo::CannotConvert(node.get(), "pysource.nodelore.CNode");
    return nullptr;
  }
  zelvo::SetRef(reinterpret_cast<CNode*>(node.get())->fChildren, children);
  return node.release();
}

// Starts one past the '[' so that the opening bracket is not itself taken for nesting. Callers
// read -2 as an error already set and any other negative result as a missing ']'.
Py_ssize_t FindClosing(CPGenParserImpl* self, PyObject* toks, Py_ssize_t lsqb_i) {
  Ref close = Ref::steal(PyUnicode_FromString("]"));
  if (!close) return -2;
  return self->vtab->_NonNestedFindTokenIndex(self, close.get(), toks, lsqb_i + 1, PyTuple_GET_SIZE(toks));
}

PyObject* RaiseAt(CPGenParserImpl* self, Py_ssize_t index) {
  Ref context = Ref::steal(PyLong_FromSsize_t(index));
  return context ? self->vtab->_RaiseParseError(self, context.get()) : nullptr;
}

// Gives 1, 0 or -1 for an error, turning TokenType's own -2 into -1. None counts as no name, so a
// blanked token can be passed in.
int IsNameToken(PyObject* tok) {
  if (!tok || tok == Py_None) return 0;
  int type = TokenType(tok);
  return type == -2 ? -1 : type == kName;
}

// 'X = value' as an alias of X: a new CTypeAliasStmt with the statement's
// three children (the parameters after the name); the statement is handed
// back without them. None when the statement has another shape.
PyObject* AliasFromExprStmt(PyObject* stmt, PyObject* params) {
  // All shape tests come before anything is changed, so after a None result the statement is still
  // whole and the caller can try another reading or discard it.
  if (!PyObject_TypeCheck(stmt, gNodeloreClasses.CExprStmtType)) Py_RETURN_NONE;
  auto* s = reinterpret_cast<CNode*>(stmt);
  PyObject* c = s->fChildren;
  if (!c || !PyList_Check(c) || PyList_GET_SIZE(c) != 3) Py_RETURN_NONE;
  PyObject* name = PyList_GET_ITEM(c, 0);
  PyObject* eq = PyList_GET_ITEM(c, 1);
  if (!PyObject_TypeCheck(name, gNodeloreClasses.CNameLiteralType) || !IsNode(eq) ||
      !TokIs(reinterpret_cast<CNode*>(eq)->fText, "="))
    Py_RETURN_NONE;
  // The order is what the CTypeAliasStmt accessors count on. 'type A[T] = int' gives [A, T, =,
  // int]: with n = 4 the parameters are the slice 1 to 2, and the definition is the last child.
  // Without parameters n = 3 and the slice 1 to 1 is empty.
  Ref children = Ref::steal(PyList_New(0));
  if (!children || PyList_Append(children.get(), name) < 0) return nullptr;
  if (params && PyList_Check(params))
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(params); ++i)
      if (PyList_Append(children.get(), PyList_GET_ITEM(params, i)) < 0) return nullptr;
  if (PyList_Append(children.get(), eq) < 0 || PyList_Append(children.get(), PyList_GET_ITEM(c, 2)) < 0)
    return nullptr;
  Ref alias = Ref::steal(NewPseudoNode(gNodeloreClasses.CTypeAliasStmtType, children.get()));
  if (!alias) return nullptr;
  // The name, '=' and value now belong to the alias. They are detached before the statement is
  // finished with, or they would be handed back along with it while still in use.
  zelvo::SetRef(s->fChildren, Py_None);
  Ref done = Ref::steal(FinishedWithNode(s));
  if (!done) return nullptr;
  return alias.release();
}

}  // namespace

// Has three outcomes: a node when the line was handled, None when the line is not of this kind and
// ordinary parsing should go on, and null with an error set. Each path that gives up after the
// parameters are built has to discard them.
PyObject* CPGenParserImpl__ParseSpecialCaseWithTypeParameter(CPGenParserImpl* self, PyObject* toks,
                                                             int in_async_def, PyObject* positions,
                                                             Py_ssize_t stmt_i, PyObject* orig_toks) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (stmt_i < 0 || stmt_i >= n) Py_RETURN_NONE;
  // Indexes found in toks are applied to orig_toks as well, so it is used only if it is a tuple of
  // the same length; otherwise toks stands in for it.
  if (!orig_toks || !PyTuple_Check(orig_toks) || PyTuple_GET_SIZE(orig_toks) != n) orig_toks = toks;
  PyObject* keyword = TokAt(toks, stmt_i);
  if (!keyword) return nullptr;
  const bool is_type = TokIs(keyword, "type");
  // 1. 2. the name and what follows it
  Py_ssize_t name_i = self->vtab->_FindNextNonSkipIndex(self, toks, stmt_i);
  if (name_i == -2) return nullptr;
  if (name_i >= n) Py_RETURN_NONE;
  int is_name = IsNameToken(PyTuple_GET_ITEM(toks, name_i));
  if (is_name < 0) return nullptr;
  if (!is_name) Py_RETURN_NONE;
  Py_ssize_t after_i = self->vtab->_FindNextNonSkipIndex(self, toks, name_i);
  if (after_i == -2) return nullptr;
  if (after_i >= n) Py_RETURN_NONE;
  // 3. 4. the parameters
  Py_ssize_t lsqb_i = -1, rsqb_i = -1;
  Ref params;
  // Brackets are optional only for `type`: 'type X = int' goes on with null params, while a def or
  // class without them leaves with None.
  if (TokIs(PyTuple_GET_ITEM(toks, after_i), "[")) {
    lsqb_i = after_i;
    rsqb_i = FindClosing(self, toks, lsqb_i);
    if (rsqb_i == -2) return nullptr;
    if (rsqb_i < 0) return RaiseAt(self, lsqb_i);
    // Every version refuses an empty list ('def f[](x)', 'type X[] = int').
    Py_ssize_t first_i = self->vtab->_FindNextNonSkipIndex(self, toks, lsqb_i);
    if (first_i == -2) return nullptr;
    // In 'def f[](x)' the '[' is token 2 and the next token that counts is 3, the ']' itself, so
    // the error is placed there. Brackets holding nothing but skipped tokens end the same way.
    if (first_i >= rsqb_i) return RaiseAt(self, rsqb_i);
    params = Ref::steal(self->vtab->_NodesForTypeParameters(self, orig_toks, in_async_def, positions, lsqb_i,
                                                            rsqb_i, 1));
    if (!params) return nullptr;
  } else if (!is_type) {
    Py_RETURN_NONE;
  }
  CNodeFactory* factory = Factory(self);
  if (!factory) return DiscardList(nullptr, params.get()), nullptr;
  // 5. the statement without them
  Ref copy = Ref::steal(ListCopy(toks));
  if (!copy) return DiscardList(factory, params.get()), nullptr;
  if (is_type && PyList_SetItem(copy.get(), stmt_i, Py_NewRef(Py_None)) < 0)
    return DiscardList(factory, params.get()), nullptr;
  // The lsqb_i >= 0 test matters for 'type X = int': both bracket indexes are then -1, so the loop
  // would otherwise run once and PyList_SetItem would fail on index -1.
  for (Py_ssize_t i = lsqb_i; lsqb_i >= 0 && i <= rsqb_i; ++i)
    if (PyList_SetItem(copy.get(), i, Py_NewRef(Py_None)) < 0) return DiscardList(factory, params.get()), nullptr;
  Ref rewritten = Ref::steal(PyList_AsTuple(copy.get()));
  Ref stmt = Ref::steal(rewritten ? self->vtab->_ParseToksToNodeImpl(self, rewritten.get(), in_async_def, positions)
                                  : nullptr);
  if (!stmt) return DiscardList(factory, params.get()), nullptr;
  if (!IsNode(stmt.get())) {
    // No statement: the grammar judges the line as it stands.
    DiscardList(factory, params.get());
    Py_RETURN_NONE;
  }
  // 6. def and class
  if (!is_type) {
    // The statement must come last: the accessors of CWithTypeParameters take the last child as
    // the statement and all before it as parameters, so 'def f[T, U]()' gives [T, U, statement].
    Ref children = Ref::steal(PyList_New(0));
    if (!children) return DiscardList(factory, params.get()), nullptr;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(params.get()); ++i)
      if (PyList_Append(children.get(), PyList_GET_ITEM(params.get(), i)) < 0)
        return DiscardList(factory, params.get()), nullptr;
    if (PyList_Append(children.get(), stmt.get()) < 0) return DiscardList(factory, params.get()), nullptr;
    Ref node = Ref::steal(NewPseudoNode(gNodeloreClasses.CWithTypeParametersType, children.get()));
    // The children list already holds both the parameters and the statement, so this one call
    // hands back everything.
    if (!node) DiscardList(factory, children.get());
    return node.release();
  }
  // 7. type: 'X = value', or the first of several statements ('type X = int; y = 1')
  Ref alias = Ref::steal(AliasFromExprStmt(stmt.get(), params.get()));
  if (!alias) return DiscardList(factory, params.get()), nullptr;
  if (alias.get() != Py_None) return alias.release();
  auto* list_node = reinterpret_cast<CNode*>(stmt.get());
  PyObject* lc = list_node->fChildren;
  // Recognizes a list of statements by a ';' as second child. In 'type X = int; y = 1' only the
  // first statement belongs to `type`, so only child 0 is turned into an alias.
  if (!PyObject_TypeCheck(stmt.get(), gNodeloreClasses.CExprStmtType) && lc && PyList_Check(lc) &&
      PyList_GET_SIZE(lc) > 1 && IsNode(PyList_GET_ITEM(lc, 1)) &&
      TokIs(reinterpret_cast<CNode*>(PyList_GET_ITEM(lc, 1))->fText, ";")) {
    Ref first = Ref::borrow(PyList_GET_ITEM(lc, 0));
    alias = Ref::steal(AliasFromExprStmt(first.get(), params.get()));
    if (!alias) return DiscardList(factory, params.get()), nullptr;
    if (alias.get() != Py_None) {
      // PyList_SetItem takes over the alias's reference even when it fails, hence the release. The
      // list node itself is returned, with the later statements untouched.
      if (PyList_SetItem(lc, 0, alias.release()) < 0) return nullptr;
      return stmt.release();
    }
  }
  // Another shape ('type X', 'type X + 1'): the grammar judges the line.
  DiscardList(factory, params.get());
  return DiscardedNone(factory, reinterpret_cast<CNode*>(stmt.get()));
}

// Splits the tokens between the brackets at commas found by the non-nested search and makes one
// node per piece. For '[T, *Ts]' with '[' at 0, the pieces are 1 to 2 and 3 to 5, end excluded. On
// failure the nodes made so far are discarded.
PyObject* CPGenParserImpl__NodesForTypeParameters(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                                  PyObject* positions, Py_ssize_t lsqb_i, Py_ssize_t rsqb_i,
                                                  int raise_parse_errors) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (rsqb_i > n) rsqb_i = n;
  Ref out = Ref::steal(PyList_New(0));
  Ref comma = Ref::steal(out ? PyUnicode_FromString(",") : nullptr);
  if (!comma) return nullptr;
  CNodeFactory* factory = Factory(self);
  if (!factory) return nullptr;
  // Keeps the start from going negative: an lsqb_i of -1 or less begins at token 0.
  Py_ssize_t start = lsqb_i < -1 ? 0 : lsqb_i + 1;
  while (start < rsqb_i) {
    Py_ssize_t end = self->vtab->_NonNestedFindTokenIndex(self, comma.get(), toks, start, rsqb_i);
    if (end == -2) return DiscardList(factory, out.get()), nullptr;
    if (end < 0) end = rsqb_i;
    // Only comments and continuations after a trailing comma: no parameter.
    Py_ssize_t first = self->vtab->_FindNextNonSkipIndex(self, toks, start - 1);
    if (first == -2) return DiscardList(factory, out.get()), nullptr;
    // Only the last piece may be empty, and only after a real parameter. In '[T,,U]' the empty
    // piece has start and end both 3, so the second comma is passed on as the parameter's first
    // token and is refused there for not being a name.
    if (first >= end && end == rsqb_i && PyList_GET_SIZE(out.get()) > 0) break;
    Ref node = Ref::steal(self->vtab->_CreateSingleTypeParameterNode(self, toks, in_async_def, positions,
                                                                     first < end ? first : start, end,
                                                                     raise_parse_errors));
    if (!node) return DiscardList(factory, out.get()), nullptr;
    // None comes back for a piece without a name when parse errors are not to be raised; it is
    // left out and the other parameters are kept.
    if (node.get() != Py_None && PyList_Append(out.get(), node.get()) < 0)
      return DiscardList(factory, out.get()), nullptr;
    start = end + 1;
  }
  return out.release();
}

// Reads one parameter from the tokens start up to but not including end: optional star, name,
// optional bound, optional default. Without raise_parse_errors a missing name gives None in place
// of a parse error.
PyObject* CPGenParserImpl__CreateSingleTypeParameterNode(CPGenParserImpl* self, PyObject* toks, int in_async_def,
                                                         PyObject* positions, Py_ssize_t start, Py_ssize_t end,
                                                         int raise_parse_errors) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  if (end > n) end = n;
  CNodeFactory* factory = Factory(self);
  if (!factory) return nullptr;
  Ref parts = Ref::steal(PyList_New(0));  // every leaf and node made so far
  if (!parts) return nullptr;
  // Both helpers hand back whatever was made so far. fail expects an error to be set already,
  // which DiscardList preserves; none is the quiet way out.
  auto fail = [&]() -> PyObject* {
    DiscardList(factory, parts.get());
    return nullptr;
  };
  auto none = [&]() -> PyObject* {
    DiscardList(factory, parts.get());
    Py_RETURN_NONE;
  };
  // 1. 2. the star and the name
  PyObject* first = start >= 0 && start < n ? TokAt(toks, start) : Py_None;
  if (!first) return nullptr;
  Py_ssize_t name_i = -1;
  Ref star;
  int first_is_name = IsNameToken(first);
  if (first_is_name < 0) return nullptr;
  if (first_is_name) {
    name_i = start;
  } else if (TokIs(first, "*") || TokIs(first, "**")) {
    star = Ref::steal(Leaf(factory, false, first, start));
    if (!star || PyList_Append(parts.get(), star.get()) < 0) return fail();
    Py_ssize_t k = self->vtab->_FindNextNonSkipIndex(self, toks, start);
    if (k == -2) return fail();
    if (k >= n) {
      if (!raise_parse_errors) return none();
      DiscardList(factory, parts.get());
      // No token follows the star, so there is no index to point at and -1 is passed.
      return RaiseAt(self, -1);
    }
    int is_name = IsNameToken(PyTuple_GET_ITEM(toks, k));
    if (is_name < 0) return fail();
    if (is_name) name_i = k;
  }
  // A name at or past end lies outside this parameter's piece and must not be taken for its own.
  if (name_i < 0 || name_i >= n || name_i >= end) {
    if (!raise_parse_errors) return none();
    DiscardList(factory, parts.get());
    return RaiseAt(self, start);
  }
  // 3. 4. the bound
  Py_ssize_t pos = self->vtab->_FindNextNonSkipIndex(self, toks, name_i);
  if (pos == -2) return fail();
  Ref colon, bound, eq, deflt;
  if (pos < end && TokIs(PyTuple_GET_ITEM(toks, pos), ":")) {
    Ref eq_text = Ref::steal(PyUnicode_FromString("="));
    if (!eq_text) return fail();
    ll::tNonNestedFindTokenIndexOptionals opt{2, pos + 1, end};
    // The '=' is looked for only between the ':' and end. In 'T: int = str' with T at 3 and end at
    // 8, it is found at 6, so the bound is token 5 and the default token 7. With no '=', eq_i
    // becomes end, the bound takes the rest and step 5 has nothing to do.
    Py_ssize_t eq_i = ll::gLogicalline.NonNestedFindTokenIndex(eq_text.get(), toks, 0, &opt);
    if (eq_i == -2) return fail();
    if (eq_i < 0) eq_i = end;
    colon = Ref::steal(Leaf(factory, false, PyTuple_GET_ITEM(toks, pos), pos));
    if (!colon || PyList_Append(parts.get(), colon.get()) < 0) return fail();
    bound = Ref::steal(self->vtab->_ParseSliceOfToksToNode(self, toks, in_async_def, positions, pos + 1, eq_i,
                                                           raise_parse_errors));
    if (!bound || PyList_Append(parts.get(), bound.get()) < 0) return fail();
    pos = eq_i;
  }
  // 5. the default, and nothing else
  if (pos < end && TokIs(PyTuple_GET_ITEM(toks, pos), "=")) {
    eq = Ref::steal(Leaf(factory, false, PyTuple_GET_ITEM(toks, pos), pos));
    if (!eq || PyList_Append(parts.get(), eq.get()) < 0) return fail();
    deflt = Ref::steal(self->vtab->_ParseSliceOfToksToNode(self, toks, in_async_def, positions, pos + 1, end,
                                                           raise_parse_errors));
    if (!deflt || PyList_Append(parts.get(), deflt.get()) < 0) return fail();
  } else if (pos < end) {
    // Something other than ':' or '=' follows the name, as in 'T U', and the error points at that
    // token.
    DiscardList(factory, parts.get());
    return RaiseAt(self, pos);
  }
  // 6. 7.
  Ref name = Ref::steal(Leaf(factory, true, PyTuple_GET_ITEM(toks, name_i), name_i));
  if (!name || PyList_Append(parts.get(), name.get()) < 0) return fail();
  Ref children = Ref::steal(PyList_New(0));
  if (!children) return fail();
  if (star && PyList_Append(children.get(), star.get()) < 0) return fail();
  if (PyList_Append(children.get(), name.get()) < 0) return fail();
  // Holds a ':' or '=' whose bound or default came back None. Left among the children it would
  // shift the rest: GetDefaultNode looks for '=' one or three places after the name, but [T, :, =,
  // str] has it two after. These leaves are also in parts, so they are discarded separately only
  // once nothing can fail any more.
  Ref unused = Ref::steal(PyList_New(0));
  if (!unused) return fail();
  if (colon) {
    PyObject* add = bound.get() != Py_None ? children.get() : unused.get();
    if (PyList_Append(add, colon.get()) < 0 || (bound.get() != Py_None && PyList_Append(add, bound.get()) < 0))
      return fail();
  }
  if (eq) {
    PyObject* add = deflt.get() != Py_None ? children.get() : unused.get();
    if (PyList_Append(add, eq.get()) < 0 || (deflt.get() != Py_None && PyList_Append(add, deflt.get()) < 0))
      return fail();
  }
  Ref node = Ref::steal(NewPseudoNode(gNodeloreClasses.CTypeParameterType, children.get()));
  if (!node) return fail();
  DiscardList(factory, unused.get());  // a ':' or '=' whose part did not parse
  return node.release();
}

// Finds the parameters straight from a line's tokens, without parsing the statement. A line of
// another kind gives an empty list, never None; null means an error, which includes a '[' that is
// not closed.
PyObject* CPGenParserImpl_GetTypeParameterNodes(CPGenParserImpl* self, PyObject* toks) {
  if (!CheckToks(toks)) return nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(toks);
  Py_ssize_t k = self->vtab->_FindNextNonSkipIndex(self, toks, -1);
  if (k == -2) return nullptr;
  // An 'async' is stepped over so that k lands on the 'def' after it.
  if (k < n && TokIs(PyTuple_GET_ITEM(toks, k), "async")) {
    k = self->vtab->_FindNextNonSkipIndex(self, toks, k);
    if (k == -2) return nullptr;
  }
  if (k >= n) return PyList_New(0);
  PyObject* keyword = PyTuple_GET_ITEM(toks, k);
  if (!TokIs(keyword, "type") && !TokIs(keyword, "class") && !TokIs(keyword, "def")) return PyList_New(0);
  Py_ssize_t name_i = self->vtab->_FindNextNonSkipIndex(self, toks, k);
  if (name_i == -2) return nullptr;
  if (name_i >= n) return PyList_New(0);
  int is_name = IsNameToken(PyTuple_GET_ITEM(toks, name_i));
  if (is_name < 0) return nullptr;
  // This also sorts out `type` used as an ordinary name: in 'type[int]' the next token is '[', not
  // a name, so the result is empty.
  if (!is_name) return PyList_New(0);
  Py_ssize_t lsqb_i = self->vtab->_FindNextNonSkipIndex(self, toks, name_i);
  if (lsqb_i == -2) return nullptr;
  if (lsqb_i >= n || !TokIs(PyTuple_GET_ITEM(toks, lsqb_i), "[")) return PyList_New(0);
  Py_ssize_t rsqb_i = FindClosing(self, toks, lsqb_i);
  if (rsqb_i == -2) return nullptr;
  if (rsqb_i < 0) return RaiseAt(self, lsqb_i);
  // Passes no positions and turns parse errors off, so a piece without a name is dropped from the
  // result and does not fail the whole call.
  Ref nodes = Ref::steal(self->vtab->_NodesForTypeParameters(self, toks, 0, Py_None, lsqb_i, rsqb_i, 0));
  if (!nodes) return nullptr;
  if (nodes.get() == Py_None) return PyList_New(0);
  return nodes.release();
}

}  // namespace pysource::nodelore
