// The name walker's visits of the newer binding forms: assignment
// expressions, match and case lines with their patterns, the type
// parameters of generic def and class lines, and type alias statements.
#include <string>

#include "walkvisits.h"

namespace pysource::nodelore {

namespace {

using namespace walk;
using access::TextIs;

#define NLC gNodeloreClasses

// Ending for a node of an unexpected kind: with assertions enabled the visit fails with
// AssertionError, otherwise it returns None and records nothing.
PyObject* AssertionOrNone() {
  if (zelvo::AssertionsEnabled()) {
    PyErr_SetNone(PyExc_AssertionError);
    return nullptr;
  }
  Py_RETURN_NONE;
}

// A dotted value or class name of a pattern: an expression of name and dot
// leaves only, as the match/case parser builds it. 1, 0, or -1 on error.
int IsDottedValue(PyObject* node) {
  if (Py_TYPE(node) != NLC.CExpressionType) return 0;
  CNode* n = As<CNode>(node);
  if (n->fText && n->fText != Py_None) return 0;
  PyObject* children = n->fChildren;
  if (!children || !PyList_Check(children) || PyList_GET_SIZE(children) == 0) return 0;
  // One child that is no node, or that has no str text of its own, makes the answer 0, and both
  // callers then walk the node with Visit. No exception is set for a 0.
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children); ++i) {
    PyObject* c = PyList_GET_ITEM(children, i);
    if (!IsNode(c)) return 0;
    PyObject* t = As<CNode>(c)->fText;
    if (!t || !PyUnicode_Check(t)) return 0;
  }
  return 1;
}

// A dotted value is read as a dotted name: m.C notes m and m.C, never the
// attribute C alone.
PyObject* ReadDottedValue(CNodeWalker* self, PyObject* node) {
  // Holds the list through the loop, since _ProcessLoadName runs between two reads of it. The
  // unchecked casts below rest on IsDottedValue having answered 1 for this node.
  Ref children = Ref::borrow(As<CNode>(node)->fChildren);
  Ref text = Ref::steal(PyUnicode_New(0, 0));
  if (!text) return nullptr;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* c = PyList_GET_ITEM(children.get(), i);
    text = Ref::steal(PyUnicode_Concat(text.get(), As<CNode>(c)->fText));
    if (!text) return nullptr;
    // Names stand at even positions and dots at odd ones. For a.b.c the text grows to a (i = 0),
    // a.b (i = 2) and a.b.c (i = 4), and these three are noted as reads; at i = 1 and i = 3 it
    // ends in a dot and is passed over.
    if (i % 2 == 0 && !Done(self->vtab->_ProcessLoadName(self, text.get()))) return nullptr;
  }
  Py_RETURN_NONE;
}

// One element of a pattern (or a whole pattern that is a single node):
// captures are set, the wildcard and punctuation record nothing, values are
// read, nested patterns are walked.
PyObject* VisitPatternPart(CNodeWalker* self, PyObject* child) {
  if (!IsNode(child)) Py_RETURN_NONE;
  CNode* n = As<CNode>(child);
  // Must come before the name test: `_` would otherwise reach _AddNameDefined as if `case _:`
  // captured a value.
  if (TextIs(n->fText, "_")) Py_RETURN_NONE;
  if (PyObject_TypeCheck(child, NLC.CNameLiteralType)) {
    PyObject* name = n->fText ? n->fText : Py_None;
    return self->vtab->_AddNameDefined(self, name);
  }
  if (PyObject_TypeCheck(child, NLC.CExpressionType)) {
    int dotted = IsDottedValue(child);
    if (dotted < 0) return nullptr;
    return dotted ? ReadDottedValue(self, child) : Visit(self, child);
  }
  // Goes back through the method table to _VisitPatternNode, which guards the depth, so `[a, [b,
  // c]]` captures a, b and c at whatever level they stand.
  if (PyObject_TypeCheck(child, NLC.CPatternNodeType))
    return self->vtab->_VisitPatternNode(self, As<CPatternNode>(child));
  Py_RETURN_NONE;
}

// `logicalline`.IsScopeStartLogical(logical), the module as this module's
// namespace holds it.
int IsScopeStartLogical(PyObject* logical) {
  // The module is looked up again on each call, and the static names are kept between calls. The
  // result is 1 or 0, or -1 when the lookup, the call or the truth test fails.
  static CachedName module_name{"logicalline"}, function{"IsScopeStartLogical"};
  Ref module = Ref::steal(NodeloreGlobal(module_name));
  if (!module) return -1;
  Ref r = Ref::steal(CallAttr(module.get(), function, logical ? logical : Py_None));
  return r ? PyObject_IsTrue(r.get()) : -1;
}

// Appends the UTF-8 of a str (or the bytes of a bytes value) to `out`.
bool AppendUtf8(std::string& out, PyObject* s) {
  int appended = zelvo::AppendBytesOrUtf8(out, s);
  if (appended == 0) zelvo::Expected("str", s);
  return appended > 0;
}

// The text of a node with the converter's default options, or None.
PyObject* DefaultText(CNodeWalker* self, PyObject* node) { return TextFor(self, node); }

}  // namespace

// Handles two shapes of `:=`: the named expression itself, as in (n := f()), and an argument node,
// as in g(n := f()). Either way a target and a value are taken out, _ProcessTargets records what n
// now stands for, and then the value is visited so that the names it reads are noted.
PyObject* CNodeWalker__VisitNamedExpr(CNodeWalker* self, CNode* node) {
  PyObject* o = Obj(node ? node : reinterpret_cast<CNode*>(Py_None));
  Ref target, value;
  if (Is(o, NLC.CNamedExprType)) {
    auto* named = As<CNamedExpr>(o);
    target = Ref::steal(named->vtab->GetAssignedName(named));
    // The value is asked for if the target was obtained; otherwise it stays null. One test of
    // value after the branches thus covers both failures.
    value = Ref::steal(target ? named->vtab->GetRightHandExpression(named) : nullptr);
  } else if (Is(o, NLC.CSingleUsedArgumentNodeType)) {
    auto* arg = As<CSingleUsedArgumentNode>(o);
    target = Ref::steal(arg->vtab->GetNameAssigned(arg));
    value = Ref::steal(target ? arg->vtab->GetNamedRightHandExpression(arg) : nullptr);
  } else {
    return AssertionOrNone();
  }
  if (!value) return nullptr;
  if (!CheckNode(target.get()) || !CheckNode(value.get())) return nullptr;
  if (!Done(self->vtab->_ProcessTargets(self, As<CNode>(target.get()), As<CNode>(value.get()), Py_None)))
    return nullptr;
  return Visit(self, value.get());
}

PyObject* CNodeWalker__VisitMatchStmt(CNodeWalker* self, CMatchStmt* match_stmt) {
  if (IsNone(match_stmt)) return NoneHasNo("GetTestExpression");
  Ref subject = Ref::steal(match_stmt->vtab->GetTestExpression(match_stmt));
  if (!subject) return nullptr;
  if (!IsNode(subject.get())) Py_RETURN_NONE;
  return Visit(self, subject.get());
}

// The order is pattern, guard, body, as Python runs them: in `case [a, b] if a > b:` the captures
// a and b are recorded before the guard and the body that read them.
PyObject* CNodeWalker__VisitCaseStmt(CNodeWalker* self, CCaseStmt* case_stmt) {
  if (IsNone(case_stmt)) return NoneHasNo("GetPattern");
  Ref pattern = Ref::steal(case_stmt->vtab->GetPattern(case_stmt));
  if (!pattern) return nullptr;
  // A pattern of one node is handled as an element of a pattern: `case point:`
  // captures point, `case Color.RED:` reads Color and Color.RED.
  if (!Done(VisitPatternPart(self, pattern.get()))) return nullptr;
  Ref guard = Ref::steal(case_stmt->vtab->GetGuard(case_stmt));
  if (!guard) return nullptr;
  if (guard.get() != Py_None && !Done(Visit(self, guard.get()))) return nullptr;
  Ref body = Ref::steal(case_stmt->vtab->GetBody(case_stmt));
  if (!body) return nullptr;
  if (body.get() != Py_None && !Done(Visit(self, body.get()))) return nullptr;
  Py_RETURN_NONE;
}

// Works out at which child the sub-patterns begin, then hands the children from there on to
// VisitPatternPart. The start is 1 for a class pattern (child 0 is the class), 2 for a keyword
// argument, and 0 otherwise.
PyObject* CNodeWalker__VisitPatternNode(CNodeWalker* self, CPatternNode* pattern_node) {
  if (IsNone(pattern_node)) return NoneHasNo("fChildren");
  PyObject* o = Obj(pattern_node);
  CNode* node = access::AsNode(pattern_node);
  Py_ssize_t start = 0;
  if (PyObject_TypeCheck(o, NLC.CClassPatternNodeType)) {
    Ref cls = Ref::steal(node->vtab->GetChild(node, 0, 0));
    if (!cls) return nullptr;
    // The class name is read (a dotted name: m.C notes m and m.C).
    PyObject* r;
    // The class must not go through VisitPatternPart: a one-word class such as Point in Point(x)
    // would be taken there for a capture and defined.
    if (IsNode(cls.get())) {
      int dotted = IsDottedValue(cls.get());
      r = dotted ? ReadDottedValue(self, cls.get()) : Visit(self, cls.get());
    } else {
      r = Visit(self, cls.get());
    }
    if (!Done(r)) return nullptr;
    start = 1;
  } else if (PyObject_TypeCheck(o, NLC.CClassArgumentPatternNodeType)) {
    // In Point(x=a) the argument's children are x, = and a. The x names an attribute and is
    // neither read nor bound, so the walk starts at a, index 2. Without "=" the argument is walked
    // from 0.
    int keyword = access::ChildTextIs(node, 1, "=");
    if (keyword < 0) return nullptr;
    if (keyword) start = 2;
  }
  Py_ssize_t n = node->vtab->GetChildCount(node, 0);
  if (n < 0) return nullptr;
  // Nested patterns call this operation again: a hand-made pattern holding
  // itself ends in RecursionError.
  if (Py_EnterRecursiveCall(" in _VisitPatternNode")) return nullptr;
  PyObject* result = Py_None;
  for (Py_ssize_t i = start; i < n; ++i) {
    Ref child = Ref::steal(node->vtab->GetChild(node, i, 0));
    if (!child || !Done(VisitPatternPart(self, child.get()))) {
      // Leaves the loop instead of the method, so that Py_LeaveRecursiveCall below still runs and
      // the interpreter's depth count stays balanced.
      result = nullptr;
      break;
    }
  }
  Py_LeaveRecursiveCall();
  return result ? Py_NewRef(result) : nullptr;
}

// A named type parameter gives two kinds of record: the reads in its bound and default, and an
// argument record for its own name, made when the logical line opens a scope. For `def f[T:
// int]():` the bound int is visited, and T gets a record with the bound's text. On a line that
// opens no scope the visit ends after the reads.
PyObject* CNodeWalker__VisitTypeParameter(CNodeWalker* self, CTypeParameter* type_param) {
  if (IsNone(type_param)) return NoneHasNo("GetName");
  Ref name = Ref::steal(type_param->vtab->GetName(type_param, 0));
  if (!name) return nullptr;
  if (name.get() == Py_None) Py_RETURN_NONE;
  Ref prefix = Ref::steal(type_param->vtab->GetPrefix(type_param, 0));
  if (!prefix) return nullptr;
  Ref bound = Ref::steal(type_param->vtab->GetSpecNode(type_param, 0));
  if (!bound) return nullptr;
  Ref fallback = Ref::steal(type_param->vtab->GetDefaultNode(type_param, 0));
  if (!fallback) return nullptr;
  Ref bound_text = Ref::none(), default_text = Ref::none();
  if (bound.get() != Py_None) {
    if (!Done(Visit(self, bound.get()))) return nullptr;
    bound_text = Ref::steal(DefaultText(self, bound.get()));
    if (!bound_text) return nullptr;
  }
  if (fallback.get() != Py_None) {
    if (!Done(Visit(self, fallback.get()))) return nullptr;
    default_text = Ref::steal(DefaultText(self, fallback.get()));
    if (!default_text) return nullptr;
  }
  int scope_start = IsScopeStartLogical(self->_fLogical);
  if (scope_start <= 0) return scope_start < 0 ? nullptr : Py_NewRef(Py_None);
  si::_CPackedOps* ops = Packer("PackTypeParameter");
  if (!ops) return nullptr;
  Ref info = Ref::steal(ops->vtab->PackTypeParameter(ops, prefix.get(), bound_text.get(), default_text.get()));
  if (!info) return nullptr;
  return self->vtab->_AddArgInfoBytes(self, name.get(), info.get());
}

// Packs the whole info of `type A[T] = X` before touching A: the definition's text, then the
// parameters' text. A is then defined and given the info, and last the definition is visited for
// the names it reads.
PyObject* CNodeWalker__VisitTypeAliasStmt(CNodeWalker* self, CTypeAliasStmt* type_alias_stmt) {
  if (IsNone(type_alias_stmt)) return NoneHasNo("GetAliasName");
  Ref name_node = Ref::steal(type_alias_stmt->vtab->GetAliasName(type_alias_stmt, 0));
  if (!name_node) return nullptr;
  if (!Is(name_node.get(), NLC.CNameLiteralType)) Py_RETURN_NONE;
  Ref alias = Ref::borrow(As<CNode>(name_node.get())->fText ? As<CNode>(name_node.get())->fText : Py_None);
  Ref definition = Ref::steal(type_alias_stmt->vtab->GetAliasDefinition(type_alias_stmt, 0));
  if (!definition) return nullptr;
  if (definition.get() == Py_None) Py_RETURN_NONE;
  CNodeToTextConverter* conv = Converter(self, "TextForHintNode");
  if (!conv) return nullptr;
  Ref definition_text = Ref::steal(conv->vtab->TextForHintNode(conv, As<CNode>(definition.get())));
  if (!definition_text) return nullptr;
  if (definition_text.get() == Py_None) Py_RETURN_NONE;
  Ref params = Ref::steal(type_alias_stmt->vtab->GetTypeParameters(type_alias_stmt, 0));
  if (!params) return nullptr;
  if (!PyList_Check(params.get())) {
    zelvo::Expected("list", params.get());
    return nullptr;
  }
  Ref param_text = Ref::steal(PyUnicode_New(0, 0));
  if (!param_text) return nullptr;
  Py_ssize_t count = PyList_GET_SIZE(params.get());
  if (count > 0) {
    std::string text = "[";
    bool ok = true;
    for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(params.get()); ++i) {
      // Each round starts as failed and turns good at its end or at the skip of a nameless
      // parameter, so a plain break in between reports the exception in hand.
      ok = false;
      PyObject* p = PyList_GET_ITEM(params.get(), i);
      if (!PyObject_TypeCheck(p, NLC.CTypeParameterType)) {
        zelvo::CannotConvert(p, NLC.CTypeParameterType);
        break;
      }
      Ref keep = Ref::borrow(p);
      auto* param = As<CTypeParameter>(p);
      Ref pname = Ref::steal(param->vtab->GetNameNode(param, 0));
      if (!pname) break;
      PyObject* ptext = IsNode(pname.get()) ? As<CNode>(pname.get())->fText : nullptr;
      if (!ptext || ptext == Py_None) {
        if (zelvo::AssertionsEnabled()) {
          PyErr_SetNone(PyExc_AssertionError);
          break;
        }
        ok = true;
        continue;
      }
      Ref keep_text = Ref::borrow(ptext);
      Py_ssize_t context = PyNumber_AsSsize_t(As<CNode>(pname.get())->fContext, PyExc_OverflowError);
      if (context == -1 && PyErr_Occurred()) break;
      si::_CPackedOps* ops = Packer("PackWithinExpr");
      if (!ops) break;
      Ref within = Ref::steal(ops->vtab->PackWithinExpr(ops, context));
      // The parameter is recorded as a name bound inside an expression, the way _VisitNameLiteral
      // treats a comprehension's target, and is not defined as the alias is.
      if (!within || !Done(self->vtab->_AddTypeEquiv(self, ptext, within.get()))) break;
      // Spells the list: for [T: int, *Ts] the text becomes "[T: int", then "[T: int,*Ts", and the
      // bracket after the loop closes it. The comma takes no space, the colon one.
      if (i != 0) text += ',';
      Ref prefix = Ref::steal(param->vtab->GetPrefix(param, 0));
      if (!prefix) break;
      if (prefix.get() != Py_None && !AppendUtf8(text, prefix.get())) break;
      if (!AppendUtf8(text, ptext)) break;
      Ref spec = Ref::steal(param->vtab->GetSpecNode(param, 0));
      if (!spec) break;
      if (spec.get() != Py_None) {
        Ref spec_bytes = Ref::steal(DefaultText(self, spec.get()));
        if (!spec_bytes) break;
        if (spec_bytes.get() != Py_None) {
          Ref spec_str = Ref::steal(su::gStrutils.AsStr(spec_bytes.get(), 0, nullptr));
          text += ": ";
          if (!spec_str || !AppendUtf8(text, spec_str.get())) break;
        }
      }
      ok = true;
    }
    if (!ok) return nullptr;
    text += ']';
    // surrogatepass accepts lone surrogates in the bytes, which strict UTF-8 decoding would refuse
    // with an exception.
    param_text = Ref::steal(PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "surrogatepass"));
    if (!param_text) return nullptr;
  }
  si::_CPackedOps* ops = Packer("PackTypeAlias");
  if (!ops) return nullptr;
  Ref info = Ref::steal(ops->vtab->PackTypeAlias(ops, alias.get(), param_text.get(), definition_text.get()));
  if (!info) return nullptr;
  if (!Done(self->vtab->_AddNameDefined(self, alias.get()))) return nullptr;
  if (!Done(self->vtab->_AddTypeEquiv(self, alias.get(), info.get()))) return nullptr;
  return Visit(self, definition.get());
}

}  // namespace pysource::nodelore
