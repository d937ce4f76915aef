// The name walker's bindings: the parameters of a def, plain, chained,
// augmented and annotated assignments, for targets, and the pairing of
// targets with values (_ProcessTargets) down to the records of one simple
// target (_AppendEquivNode).
#include "module.h"
#include "namewalker.h"

namespace pysource::nodelore {

using namespace namewalk;

namespace {

bool IsSequence(PyObject* o) { return IsA(o, Cls().CTestListStarExprType) || IsA(o, Cls().CAtomType); }

// The number of element expressions of a tuple-like node, through its table.
Py_ssize_t SubExprCount(PyObject* o) {
  // The cast is unchecked, so callers test IsSequence first. They take -2 with a pending exception
  // as a failure.
  auto* e = reinterpret_cast<CExpression*>(o);
  return e->vtab->GetSubExprCount(e, 0);
}

PyObject* SubExpr(PyObject* o, Py_ssize_t i) {
  auto* e = reinterpret_cast<CExpression*>(o);
  return e->vtab->GetSubExpr(e, i, 0);
}

// "[" + i + "]" after the trailer given (bytes or None), a new reference.
PyObject* PositionTrailer(PyObject* extra, Py_ssize_t i) {
  // Position 1 without a trailer gives "[1]"; after a trailer "[0]" it gives "[0][1]". Nested
  // targets build their path into the value this way.
  Ref digits = Ref::steal(su::gStrutils.BytesForInteger(i, 0));
  Ref open = Ref::steal(PyBytes_FromString("["));
  Ref close = Ref::steal(PyBytes_FromString("]"));
  if (!digits || !open || !close) return nullptr;
  if (extra && extra != Py_None) return Cat({extra, open.get(), digits.get(), close.get()});
  return Cat({open.get(), digits.get(), close.get()});
}

// A module constant of the typed-literal infos (kListInstanceName, ...).
PyObject* RecordConstant(CNodeWalker* self, PyObject* name, const char* constant, bool arg) {
  Ref info = Ref::steal(ModuleConstant(constant));
  if (!info) return nullptr;
  return arg ? self->vtab->_AddArgInfoBytes(self, name, info.get()) : self->vtab->_AddTypeEquiv(self, name, info.get());
}

// The CArgInfo entries of a parameter list, recursing into the nested lists
// of Python 2 tuple parameters.
PyObject* DefiningArgs(CNodeWalker* self, PyObject* arg_list) {
  auto nested = [self](PyObject* inner) { return Done(self->vtab->_ProcessDefiningArgList(self, inner)); };
  return EachArgInfo(arg_list, " in _ProcessDefiningArgList", nested, [self](CArgInfo* arg) {
    Ref name_node = Ref::borrow(arg->name ? arg->name : Py_None);
    if (name_node.get() == Py_None) return 0;
    Ref value = Ref::borrow(arg->value ? arg->value : Py_None);
    Ref prefix = Ref::borrow(arg->prefix ? arg->prefix : Py_None);
    Ref type_expr = Ref::borrow(arg->type_expr ? arg->type_expr : Py_None);
    Ref name = Ref::borrow(reinterpret_cast<CNode*>(name_node.get())->fText);
    if (!name) name = Ref::borrow(Py_None);
    if (zelvo::AssertionsEnabled() && name.get() == Py_None) {
      PyErr_SetNone(PyExc_AssertionError);
      return -1;
    }
    if (Done(self->vtab->_AddArgNameDefined(self, name.get())) < 0) return -1;
    // One source of info is used, the default ahead of the stars: in `def f(a=1, *b, **c)` a takes
    // the equivalent of 1, b kTupleInstanceName and c kDictInstanceName. A parameter with neither
    // is defined without info.
    if (value.get() != Py_None) {
      Ref info = Ref::steal(self->vtab->_TypeEquivForNode(self, reinterpret_cast<CNode*>(value.get()), Py_None));
      if (!info) return -1;
      if (info.get() != Py_None && Done(self->vtab->_AddArgInfoBytes(self, name.get(), info.get())) < 0) return -1;
    } else if (access::TextIs(prefix.get(), "*")) {
      if (Done(RecordConstant(self, name.get(), "kTupleInstanceName", true)) < 0) return -1;
    } else if (access::TextIs(prefix.get(), "**")) {
      if (Done(RecordConstant(self, name.get(), "kDictInstanceName", true)) < 0) return -1;
    }
    if (value.get() != Py_None && Visit(self, value.get()) < 0) return -1;
    if (type_expr.get() != Py_None && Visit(self, type_expr.get()) < 0) return -1;
    return 0;
  });
}

// The equivalent of a value with a trailer (bytes or None; a new reference).
PyObject* TypeEquiv(CNodeWalker* self, PyObject* value, PyObject* extra) {
  return self->vtab->_TypeEquivForNode(self, reinterpret_cast<CNode*>(value), extra ? extra : Py_None);
}

}  // namespace

// --- parameters ---------------------------------------------------------------------------

PyObject* CNodeWalker__VisitParameters(CNodeWalker* self, CParametersNode* node) {
  Ref list = Ref::steal(GetDefiningArgInfoList(AsNode(NodeOrNone(node))));
  if (!list) return nullptr;
  return self->vtab->_ProcessDefiningArgList(self, list.get());
}

// Reached from _VisitParameters for the outer list and again for a nested one, as in Python 2's
// `def f(a, (b, c)):`, through the method table.
PyObject* CNodeWalker__ProcessDefiningArgList(CNodeWalker* self, PyObject* arg_list) {
  return DefiningArgs(self, arg_list);
}

// --- statements ---------------------------------------------------------------------------

PyObject* CNodeWalker__VisitAssignment(CNodeWalker* self, CExprStmt* node) {
  // In `a = b = f()` the equal count n is 2: the value is the expression after the last =, index
  // 1, and the loop takes a at i = -1 and b at i = 0. Each target is paired with the same value
  // node, and the value is visited once, after the targets.
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetEqualCount");
  int n = node->vtab->GetEqualCount(node, 0);
  if (n == -2 && PyErr_Occurred()) return nullptr;
  if (n == 0) return self->vtab->_VisitChildren(self, AsNode(node));
  Ref value_index = Ref::steal(PyLong_FromLong(static_cast<long>(n) - 1));
  if (!value_index) return nullptr;
  Ref value = Ref::steal(node->vtab->GetPostEqualsTestExpr(node, value_index.get(), 0));
  if (!value || !NodeArg(value.get())) return nullptr;
  for (long i = -1; i < static_cast<long>(n) - 1; ++i) {
    Ref target;
    if (i < 0) {
      target = Ref::steal(node->vtab->GetInitialTestExpr(node, 0));
    } else {
      Ref index = Ref::steal(PyLong_FromLong(i));
      if (!index) return nullptr;
      target = Ref::steal(node->vtab->GetPostEqualsTestExpr(node, index.get(), 0));
    }
    CNode* t = target ? NodeArg(target.get()) : nullptr;
    // A target is gone over twice: _ProcessTargets records what is bound, then the store visit
    // notes what the target itself reads, such as a in a.b = 1. The 0 keeps that visit from making
    // a second record of the stored name.
    if (!t || Done(self->vtab->_ProcessTargets(self, t, AsNode(value.get()), Py_None)) < 0 ||
        Done(self->vtab->_VisitStoreContextNode(self, t, 0)) < 0)
      return nullptr;
  }
  if (Visit(self, value.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

// The target and the iterable are visited for their reads, then the target is paired with the
// iterable, and the body and else body follow. The pairing must stay ahead of the body so that the
// target's records precede those of the lines that use it.
PyObject* CNodeWalker__VisitForStmt(CNodeWalker* self, CForStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetTarget");
  Ref target = Ref::steal(node->vtab->GetTarget(node, 0));
  if (!target || !NodeArg(target.get())) return nullptr;
  Ref in = Ref::steal(node->vtab->GetInExpression(node, 0));
  if (!in || !NodeArg(in.get())) return nullptr;
  if (Done(self->vtab->_VisitStoreContextNode(self, AsNode(target.get()), 0)) < 0 || Visit(self, in.get()) < 0)
    return nullptr;
  // The target stands for one element of the iterable, so the pairing carries a trailer: in `for
  // a, b in xs` a gets xs with kIterationSubscript and "[0]", b the same with "[1]".
  Ref iteration = Ref::borrow(SiVar(si::gSymbolinfo.kIterationSubscript));
  if (Done(self->vtab->_ProcessTargets(self, AsNode(target.get()), AsNode(in.get()), iteration.get())) < 0)
    return nullptr;
  if (VisitResult(self, node->vtab->GetBody(node, 0)) < 0 ||
      VisitResult(self, node->vtab->GetElseBody(node, 0), true) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

// The value is the expression after the operator, at index 0. For `x += y` the info packs + and y
// and is recorded on the node x. If the operator, the target, the value or the value's text is
// None, the info is skipped and the children are still visited.
PyObject* CNodeWalker__VisitAugAssign(CNodeWalker* self, CExprStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetAugAssignOp");
  Ref op = Ref::steal(node->vtab->GetAugAssignOp(node, 0));
  if (!op) return nullptr;
  Ref target = Ref::steal(node->vtab->GetInitialTestExpr(node, 0));
  if (!target) return nullptr;
  Ref zero = Ref::steal(PyLong_FromLong(0));
  if (!zero) return nullptr;
  Ref value = Ref::steal(node->vtab->GetPostEqualsTestExpr(node, zero.get(), 0));
  if (!value) return nullptr;
  if (op.get() != Py_None && target.get() != Py_None && value.get() != Py_None) {
    if (!NodeArg(target.get()) || !NodeArg(value.get())) return nullptr;
    Ref text = Ref::steal(NodeText(self, value.get()));
    if (!text) return nullptr;
    if (text.get() != Py_None) {
      // The operator without its "=": "+=" gives "+", "**=" gives "**".
      Py_ssize_t len = PyUnicode_Check(op.get()) ? PyUnicode_GET_LENGTH(op.get()) : 0;
      Ref bare = Ref::steal(PyUnicode_Check(op.get()) ? PyUnicode_Substring(op.get(), 0, len > 0 ? len - 1 : 0)
                                                       : PyUnicode_FromString(""));
      auto* ops = bare ? PackedOps() : nullptr;
      if (!ops) return nullptr;
      Ref info = Ref::steal(ops->vtab->PackAugAssignment(ops, bare.get(), text.get()));
      if (!info || Done(self->vtab->_AddNodeInfoStr(self, AsNode(target.get()), info.get())) < 0) return nullptr;
    }
  }
  // The target is read, not stored: no set record for it.
  return self->vtab->_VisitChildren(self, AsNode(node));
}

// For `x: int = 1` the steps are: x visited as a store, the hint record on x, the annotation node
// visited, then 1 paired with x. `x: int` without a value stops after the third.
PyObject* CNodeWalker__VisitAnnotatedAssign(CNodeWalker* self, CExprStmt* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "GetInitialTestExpr");
  Ref target = Ref::steal(node->vtab->GetInitialTestExpr(node, 0));
  if (!target || !NodeArg(target.get())) return nullptr;
  if (Done(self->vtab->_VisitStoreContextNode(self, AsNode(target.get()), 0)) < 0) return nullptr;
  Ref ann = Ref::steal(node->vtab->GetAnnotatedAssignNode(node, 0));
  if (!ann) return nullptr;
  if (ann.get() == Py_None) Py_RETURN_NONE;
  // An annotated name or dotted name is set with a hint, with a value or
  // without: the scope information reads the record as a definition, and a
  // class body's as a declared field. A name in parentheses is no
  // declaration ((x): int binds nothing; (x): int = v is a plain set).
  CNodeToTextConverter* conv = ToText(self, "TextForNode");
  if (!conv) return nullptr;
  Ref hold_conv = Ref::steal(Obj(conv));
  Ref declared = Ref::steal(conv->vtab->TextForNode(conv, AsNode(target.get()), 1, 0, 0, 0, 0));
  if (!declared) return nullptr;
  if (declared.get() != Py_None &&
      Done(self->vtab->_AddTypeEquiv(self, declared.get(), SiVar(si::gSymbolinfo.kSetTypeHintPrefix))) < 0)
    return nullptr;
  if (!NodeArg(ann.get()) || Visit(self, ann.get()) < 0) return nullptr;
  Ref value;
  // A node of the known class is asked through its method table; another kind is asked by method
  // name, which raises if it has no such method.
  if (IsA(ann.get(), Cls().CAnnotatedAssignNodeType)) {
    auto* a = reinterpret_cast<CAnnotatedAssignNode*>(ann.get());
    value = Ref::steal(a->vtab->GetPostEqualsTestExpr(a, 0));
  } else {
    value = Ref::steal(PyObject_CallMethod(ann.get(), "GetPostEqualsTestExpr", nullptr));
  }
  if (!value) return nullptr;
  if (value.get() == Py_None) Py_RETURN_NONE;
  if (!NodeArg(value.get())) return nullptr;
  return self->vtab->_ProcessTargets(self, AsNode(target.get()), AsNode(value.get()), Py_None);
}

// --- targets ------------------------------------------------------------------------------

PyObject* CNodeWalker__ProcessTargets(CNodeWalker* self, CNode* lhs, CNode* rhs, PyObject* extra_trailer) {
  // Splits a target and its value until simple targets are left for _AppendEquivNode. `a, b = 1,
  // 2` pairs a with 1 and b with 2. `a, (b, c) = f()` cannot be paired, so the names get f() with
  // their paths: a "[0]", b "[1][0]", c "[1][1]". Deeper bounds the recursion that nested targets
  // cause.
  Deeper deeper(" in _ProcessTargets");
  if (!deeper.ok()) return nullptr;
  PyObject* extra = extra_trailer ? extra_trailer : Py_None;
  Ref value = Ref::borrow(NodeOrNone(rhs));
  // Parentheses around a single target bind what they hold: (x) = 1 is x = 1.
  Ref target = Ref::steal(DropSimpleParens(AsNode(NodeOrNone(lhs))));
  if (!target) return nullptr;
  if (!IsSequence(target.get()))
    return self->vtab->_AppendEquivNode(self, AsNode(target.get()), AsNode(value.get()), extra);
  Py_ssize_t count = SubExprCount(target.get());
  if (count == -2 && PyErr_Occurred()) return nullptr;
  // Pairing needs a value without a trailer. With one, the target stands for a part of the value:
  // in `for a, b in (x, y)` a is not x but the first item of an element, so position trailers are
  // used instead.
  bool pair = extra == Py_None && IsSequence(value.get());
  Py_ssize_t value_count = 0;
  if (pair) {
    value_count = SubExprCount(value.get());
    if (value_count == -2 && PyErr_Occurred()) return nullptr;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref paired = Ref::borrow(Py_None);
    // Targets beyond the values fall back to a position: in `a, b, c = 1, 2` c is paired with the
    // whole value and "[2]".
    if (pair && i < value_count) {
      paired = Ref::steal(SubExpr(value.get(), i));
      if (!paired || !NodeArg(paired.get())) return nullptr;
    }
    Ref element = Ref::steal(SubExpr(target.get(), i));
    if (!element || !NodeArg(element.get())) return nullptr;
    if (IsA(element.get(), Cls().CStarExpressionType)) {
      // A starred target is a list, whatever the value.
      auto* star = reinterpret_cast<CStarExpression*>(element.get());
      Ref starred = Ref::steal(star->vtab->GetStarredExpression(star, 0));
      if (!starred || !NodeArg(starred.get())) return nullptr;
      // A starred target does not go on to _AppendEquivNode, so its name has to be defined here.
      Ref name = Ref::steal(NodeText(self, starred.get()));
      if (!name) return nullptr;
      if (name.get() != Py_None && (Done(self->vtab->_AddNameDefined(self, name.get())) < 0 ||
                                    Done(RecordConstant(self, name.get(), "kListInstanceName", false)) < 0))
        return nullptr;
    } else if (paired.get() != Py_None) {
      // The element has a value of its own now, so no trailer goes with it, and a nested pair such
      // as (b, c) and (2, 3) can be paired again.
      if (Done(self->vtab->_ProcessTargets(self, AsNode(element.get()), AsNode(paired.get()), Py_None)) < 0)
        return nullptr;
    } else {
      Ref trailer = Ref::steal(PositionTrailer(extra, i));
      if (!trailer ||
          Done(self->vtab->_ProcessTargets(self, AsNode(element.get()), AsNode(value.get()), trailer.get())) < 0)
        return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// Makes the records of one simple target. For `x = v`, x is defined and gets the equivalent of v.
// For `a.b = v`, a gets a record that .b was set to v, and a.b is defined and gets the equivalent
// of v. For `a[0] = v` the same two infos go to a and to a[0], but no name is defined.
PyObject* CNodeWalker__AppendEquivNode(CNodeWalker* self, CNode* name_node, CNode* equiv_node, PyObject* extra_trailer) {
  PyObject* target = NodeOrNone(name_node);
  Ref keep = Ref::borrow(target);
  Ref value = Ref::borrow(NodeOrNone(equiv_node));
  PyObject* extra = extra_trailer ? extra_trailer : Py_None;
  const NodeloreClasses& c = Cls();
  Ref name;
  Ref trailers = Ref::borrow(Py_None);
  if (IsA(target, c.CNameLiteralType) || IsA(target, c.CStringLiteralType) || IsA(target, c.CNumberLiteralType)) {
    name = Ref::borrow(reinterpret_cast<CNode*>(target)->fText);
    if (!name) name = Ref::borrow(Py_None);
  } else if (IsA(target, c.CAtomWithTrailersType)) {
    auto* a = reinterpret_cast<CAtomWithTrailers*>(target);
    Ref atom = Ref::steal(a->vtab->GetAtom(a, 0));
    if (!atom || !NodeArg(atom.get())) return nullptr;
    name = Ref::steal(NodeText(self, atom.get()));
    if (!name) return nullptr;
    Ref list = Ref::steal(a->vtab->GetTrailers(a, 0));
    if (!list) return nullptr;
    Ref conv = Ref::steal(Obj(ToText(self, "BytesForTrailerList")));
    if (!conv) return nullptr;
    auto* cv = reinterpret_cast<CNodeToTextConverter*>(conv.get());
    trailers = Ref::steal(cv->vtab->BytesForTrailerList(cv, list.get(), 0, 0, Py_None, 0));
    if (!trailers) return nullptr;
  } else {
    // No other node is a target Python accepts: the grammar takes
    // 'a = b & c = 1' or 'f() + 1 = x', and a hint guessed from a string
    // ('k=v&w=z') comes this way. Its text is no name: nothing is recorded.
    Py_RETURN_NONE;
  }
  // A target whose name has no text records nothing.
  if (name.get() == Py_None) Py_RETURN_NONE;
  bool has_trailers = trailers.get() != Py_None;
  // None means that there is no info to add, null that packing failed. With None the target can
  // still be defined, for example when its value has no equivalent.
  Ref info = Ref::borrow(Py_None);
  if (value.get() != Py_None) {
    auto* ops = PackedOps();
    if (!ops) return nullptr;
    if (!has_trailers) {
      Ref e = Ref::steal(TypeEquiv(self, value.get(), extra));
      if (!e) return nullptr;
      if (e.get() != Py_None) info = Ref::steal(ops->vtab->PackPlainEquiv(ops, e.get()));
    } else {
      Ref t = Ref::steal(NodeText(self, value.get()));
      // The trailer is joined to the text by hand here, whereas TypeEquiv takes it as an argument.
      // In `for a.b in xs` the packed text is that of xs followed by kIterationSubscript.
      if (t && t.get() != Py_None && extra != Py_None) t = Ref::steal(Cat({t.get(), extra}));
      if (!t) return nullptr;
      info = Ref::steal(ops->vtab->PackSetTrailers(ops, trailers.get(), t.get()));
    }
    if (!info) return nullptr;
  }
  Ref name_bytes = Ref::steal(Utf8(name.get()));
  if (!name_bytes) return nullptr;
  Ref full;
  if (has_trailers) {
    // Checked because the macros and memchr below read the trailers as bytes without a test of
    // their own.
    if (!PyBytes_Check(trailers.get())) {
      zelvo::Expected("bytes", trailers.get());
      return nullptr;
    }
    full = Ref::steal(Cat({name_bytes.get(), trailers.get()}));
    if (!full) return nullptr;
  }
  // A subscripted target sets no name of its own.
  if (!has_trailers) {
    if (Done(self->vtab->_AddNameDefined(self, name.get())) < 0) return nullptr;
  } else if (!memchr(PyBytes_AS_STRING(trailers.get()), '[', static_cast<size_t>(PyBytes_GET_SIZE(trailers.get())))) {
    // A bracket anywhere in the trailers bars the definition: a.b is defined, a[0].b is not. The
    // full name goes in as bytes, the plain name above as the node's text.
    if (Done(self->vtab->_AddNameDefined(self, full.get())) < 0) return nullptr;
  }
  // For a target with trailers this record goes to the base name, and the block below adds a
  // second one to the full name.
  if (info.get() != Py_None && Done(self->vtab->_AddTypeEquiv(self, name.get(), info.get())) < 0) return nullptr;
  if (has_trailers && value.get() != Py_None) {
    Ref e = Ref::steal(TypeEquiv(self, value.get(), extra));
    if (!e) return nullptr;
    if (e.get() != Py_None) {
      auto* ops = PackedOps();
      Ref plain = Ref::steal(ops ? ops->vtab->PackPlainEquiv(ops, e.get()) : nullptr);
      if (!plain || Done(self->vtab->_AddTypeEquiv(self, full.get(), plain.get())) < 0) return nullptr;
    }
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
