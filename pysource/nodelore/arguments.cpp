// Parameter and argument lists: the single-argument and parameter nodes, the
// CArgInfo list builders and where the tokens of a subtree end.
//
// The grammar engine replaces a symbol of one child by that child, so a list
// of one plain parameter or argument arrives as that parameter's or
// argument's own node; the builders take every form.
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;
using zelvo::Ref;

namespace {

void SetField(PyObject*& field, PyObject* value) { zelvo::SetRef(field, value ? value : Py_None); }

bool HasNameOrPrefix(CArgInfo* rec) { return rec->name != Py_None || rec->prefix != Py_None; }

CArgInfo* Rec(const Ref& r) { return reinterpret_cast<CArgInfo*>(r.get()); }

// The record in progress of a scan, made when a field is first set (a scan
// drops records that stay empty): null with an exception.
CArgInfo* Current(Ref& rec) {
  if (!rec) rec = Ref::steal(Obj(NewArgInfo()));
  return Rec(rec);
}

// A one-element list holding `item` (stolen; null passes).
PyObject* ListOf(PyObject* item) {
  if (!item) return nullptr;
  PyObject* out = PyList_New(1);
  if (!out) {
    Py_DECREF(item);
    return nullptr;
  }
  PyList_SET_ITEM(out, 0, item);
  return out;
}

// One parameter: the records of its nested tuple list (a 2.7 tuple
// parameter) into `nested`, or else its name and annotation into the record
// in progress.
bool ReadParameter(CFunctionParameterDef* param, Ref& rec, Ref& nested) {
  Ref nested_node = Ref::steal(param->vtab->GetNestedListNode(param));
  if (!nested_node) return false;
  if (nested_node.get() != Py_None) {
    if (Py_EnterRecursiveCall(" in GetDefiningArgInfoList")) return false;
    nested = Ref::steal(GetDefiningArgInfoList(reinterpret_cast<CNode*>(nested_node.get())));
    Py_LeaveRecursiveCall();
    return bool(nested);
  }
  Ref name = Ref::steal(param->vtab->GetName(param));
  Ref type_expr = Ref::steal(name ? param->vtab->GetTypeExpr(param) : nullptr);
  if (!type_expr) return false;
  CArgInfo* r = Current(rec);
  if (!r) return false;
  SetField(r->name, name.get());
  SetField(r->type_expr, type_expr.get());
  return true;
}

constexpr unsigned kComma = Short(","), kStar = Short("*"), kStars = Short("**"), kEquals = Short("="),
                   kColon = Short(":"), kSlash = Short("/"), kOpen = Short("("), kClose = Short(")");

// The child at `i` of a child list when it is a node (borrowed), else null.
PyObject* NodeAt(PyObject* children, Py_ssize_t i) {
  if (i >= PyList_GET_SIZE(children)) return nullptr;
  PyObject* c = PyList_GET_ITEM(children, i);
  return IsNode(c) ? c : nullptr;
}

// ReadUsedArgument for an argument of exactly the node class, whose child
// texts no subclass can answer: its tokens are read in place. False when the
// children are not the plain nodes of a parse (the general road then reads
// them and fails as it does).
bool ReadPlainUsedArgument(CSingleUsedArgumentNode* arg, CArgInfo* rec) {
  PyObject* children = AsNode(arg)->fChildren;
  if (!PyList_CheckExact(children)) return false;
  Py_ssize_t n = PyList_GET_SIZE(children);
  PyObject* first = NodeAt(children, 0);
  PyObject* second = n > 1 ? NodeAt(children, 1) : nullptr;
  if (!first || (n > 1 && !second)) return false;
  PyObject* head = reinterpret_cast<CNode*>(first)->fText;
  unsigned code = ShortText(head);
  PyObject* prefix = code == kStar || code == kStars ? head : Py_None;
  PyObject* name = Py_None;
  PyObject* value = Obj(arg);
  if (second && ShortText(reinterpret_cast<CNode*>(second)->fText) == kEquals) {
    name = first;
    value = n > 2 ? PyList_GET_ITEM(children, 2) : Py_None;
    if (value != Py_None && !IsNode(value)) return false;
  }
  SetField(rec->prefix, prefix);
  SetField(rec->name, name);
  SetField(rec->value, value);
  return true;
}

// One used argument's prefix, keyword name and value into `rec`.
bool ReadUsedArgument(CSingleUsedArgumentNode* arg, CArgInfo* rec) {
  if (Py_TYPE(arg) == gNodeloreClasses.CSingleUsedArgumentNodeType && ReadPlainUsedArgument(arg, rec)) return true;
  Ref prefix = Ref::steal(arg->vtab->GetPrefix(arg));
  Ref name = Ref::steal(prefix ? arg->vtab->GetName(arg) : nullptr);
  Ref value = Ref::steal(name ? arg->vtab->GetValue(arg) : nullptr);
  if (!value) return false;
  SetField(rec->prefix, prefix.get());
  SetField(rec->name, name.get());
  SetField(rec->value, value.get());
  return true;
}

// The children of a parameter-list node, scanned into records: names,
// prefixes, defaults after "=", annotations after ":", nested lists for the
// parenthesised tuple parameters of the 2.7 grammar.
PyObject* ScanParameterList(CNode* node) {
  Ref children = Ref::borrow(IterChildList(node));
  if (!children) return nullptr;
  ListBuilder out;
  Ref rec;  // null: the record in progress is still empty
  bool equals = false, colon = false;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    if (child != Py_None && !NodeEntry(child)) return nullptr;
    Ref hold = Ref::borrow(child);
    if (Is(child, gNodeloreClasses.CFunctionParameterDefType)) {
      Ref nested;
      if (!ReadParameter(reinterpret_cast<CFunctionParameterDef*>(child), rec, nested)) return nullptr;
      if (nested && !out.Add(nested.release())) return nullptr;
      continue;
    }
    if (child == Py_None) return NoAttribute(child, "fText");
    PyObject* text = reinterpret_cast<CNode*>(child)->fText;
    unsigned code = ShortText(text);
    if (code == kComma) {
      // A record without name and prefix (the place of a tuple parameter)
      // is not kept; neither is what it holds, so that a tuple parameter's
      // default does not become the next parameter's.
      if (rec && HasNameOrPrefix(Rec(rec)) && !out.Add(rec.release())) return nullptr;
      rec = Ref();
      equals = colon = false;
    } else if (code == kStar || code == kStars) {
      CArgInfo* r = Current(rec);
      if (!r) return nullptr;
      SetField(r->prefix, text);
    } else if (code == kEquals) {
      equals = true;
    } else if (code == kColon) {
      colon = true;
    } else if (code == kSlash) {
      // the end of the positional-only parameters: no record
    } else if (equals || colon) {
      CArgInfo* r = Current(rec);
      if (!r) return nullptr;
      SetField(equals ? r->value : r->type_expr, child);
    } else if (Is(child, gNodeloreClasses.CNameLiteralType)) {
      CArgInfo* r = Current(rec);
      if (!r) return nullptr;
      SetField(r->name, child);
    } else if (zelvo::AssertionsEnabled() && code != kOpen && code != kClose) {
      Ref text_repr = Ref::steal(PyObject_Repr(text));
      Ref type_repr = Ref::steal(text_repr ? PyObject_Repr(Obj(Py_TYPE(child))) : nullptr);
      if (!type_repr) return nullptr;
      RaiseAssertion(PyUnicode_FromFormat("Text is not ( or ): text = %U, type(child) = %U", text_repr.get(),
                                          type_repr.get()));
      return nullptr;
    }
  }
  if (rec && HasNameOrPrefix(Rec(rec)) && !out.Add(rec.release())) return nullptr;
  return out.Finish();
}

PyObject* DefiningArgInfoList(CNode* node) {
  PyObject* o = Obj(node);
  Ref hold;
  if (Is(o, gNodeloreClasses.CParametersNodeType)) {
    Py_ssize_t n = ChildListLen(node);
    if (n < 0) return nullptr;
    if (n == 2) return PyList_New(0);
    PyObject* inner = DirectChild(node, 1);
    if (!inner) return nullptr;
    if (inner != Py_None && !NodeEntry(inner)) return nullptr;
    hold = Ref::borrow(inner);
    o = inner;
    node = reinterpret_cast<CNode*>(inner);
  }
  if (Is(o, gNodeloreClasses.CDefiningArglistNodeType)) return ScanParameterList(node);
  if (Is(o, gNodeloreClasses.CFunctionParameterDefType)) {
    Ref rec, nested;
    if (!ReadParameter(reinterpret_cast<CFunctionParameterDef*>(o), rec, nested)) return nullptr;
    return ListOf(nested ? nested.release() : rec.release());
  }
  if (zelvo::AssertionsEnabled() && !Is(o, gNodeloreClasses.CNameLiteralType)) {
    if (o == Py_None) return NoAttribute(o, "fText");
    RaiseAssertion(PyTuple_Pack(2, o, node->fText));
    return nullptr;
  }
  Ref rec = Ref::steal(Obj(NewArgInfo()));
  if (!rec) return nullptr;
  SetField(Rec(rec)->name, o);
  return ListOf(rec.release());
}

// The children of an argument list (or of a comma-separated expression list)
// scanned into records, one per argument.
PyObject* ScanArgumentList(CNode* node) {
  Ref children = Ref::borrow(IterChildList(node));
  if (!children) return nullptr;
  ListBuilder out;
  Ref rec;  // null: the record in progress is still empty
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    if (child != Py_None && !NodeEntry(child)) return nullptr;
    if (child == Py_None) return NoAttribute(child, "fText");
    Ref hold = Ref::borrow(child);
    PyObject* text = reinterpret_cast<CNode*>(child)->fText;
    unsigned code = ShortText(text);
    if (code == kComma) {
      // The record goes in whatever it holds.
      if (!Current(rec) || !out.Add(rec.release())) return nullptr;
      continue;
    }
    CArgInfo* r = Current(rec);
    if (!r) return nullptr;
    if (code == kStar || code == kStars) {
      SetField(r->prefix, text);
    } else if (Is(child, gNodeloreClasses.CSingleUsedArgumentNodeType)) {
      if (!ReadUsedArgument(reinterpret_cast<CSingleUsedArgumentNode*>(child), r)) return nullptr;
    } else {
      SetField(r->value, child);
    }
  }
  if (rec && Rec(rec)->value != Py_None && !out.Add(rec.release())) return nullptr;
  return out.Finish();
}

}  // namespace

// --- CArgInfo -------------------------------------------------------------------------------

int CArgInfo_Init(CArgInfo* self) {
  zelvo::SetRef(self->name, Py_None);
  zelvo::SetRef(self->value, Py_None);
  zelvo::SetRef(self->prefix, Py_None);
  zelvo::SetRef(self->type_expr, Py_None);
  return 0;
}

// --- CSingleUsedArgumentNode ----------------------------------------------------------------

PyObject* CSingleUsedArgumentNode_GetPrefix(CSingleUsedArgumentNode* self) {
  CNode* n = AsNode(self);
  Ref t = Ref::steal(n->vtab->GetChildText(n, 0, 0));
  if (!t) return nullptr;
  if (TextIs(t.get(), "*") || TextIs(t.get(), "**")) return t.release();
  Py_RETURN_NONE;
}

namespace {

// Child `want` when the text of child 1 is `sep`, else None.
PyObject* ChildAfter(CSingleUsedArgumentNode* self, const char* sep, Py_ssize_t want) {
  CNode* n = AsNode(self);
  int is = ChildTextIs(n, 1, sep);
  if (is == -2) return nullptr;
  if (!is) Py_RETURN_NONE;
  return n->vtab->GetChild(n, want, 0);
}

// Child `want` of a node of exactly three children whose child `text_i` is
// the token `text` (checked as a node), else None.
PyObject* ChildOfThree(CNode* n, Py_ssize_t text_i, const char* text, Py_ssize_t want) {
  Py_ssize_t count = CNode__GetChildCount(n);
  if (count == -2) return nullptr;
  if (count != 3) Py_RETURN_NONE;
  int is = InlineChildTextIs(n, text_i, text);
  if (is == -2) return nullptr;
  if (!is) Py_RETURN_NONE;
  return Result(DirectChild(n, want), gNodeloreClasses.CNodeType);
}

}  // namespace

PyObject* CSingleUsedArgumentNode_GetName(CSingleUsedArgumentNode* self) { return ChildAfter(self, "=", 0); }

PyObject* CSingleUsedArgumentNode_GetValue(CSingleUsedArgumentNode* self) {
  CNode* n = AsNode(self);
  int is = ChildTextIs(n, 1, "=");
  if (is == -2) return nullptr;
  if (is) return n->vtab->GetChild(n, 2, 0);
  return Py_NewRef(Obj(self));
}

int CSingleUsedArgumentNode_IsUnparenthesizedGenExpr(CSingleUsedArgumentNode* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = n->vtab->GetChildCount(n, 0);
  if (count == -2) return -2;
  if (count != 2 || !PyList_Check(n->fChildren)) return 0;
  return Is(PyList_GET_ITEM(n->fChildren, 1), gNodeloreClasses.CCompForNodeType);
}

PyObject* CSingleUsedArgumentNode_GetNameAssigned(CSingleUsedArgumentNode* self) {
  return ChildAfter(self, ":=", 0);
}

PyObject* CSingleUsedArgumentNode_GetNamedRightHandExpression(CSingleUsedArgumentNode* self) {
  return ChildAfter(self, ":=", 2);
}

// --- CFunctionParameterDef ------------------------------------------------------------------

PyObject* CFunctionParameterDef_GetNestedListNode(CFunctionParameterDef* self) {
  return ChildOfThree(AsNode(self), 0, "(", 1);
}

PyObject* CFunctionParameterDef_GetName(CFunctionParameterDef* self) {
  Ref nested = Ref::steal(self->vtab->GetNestedListNode(self));
  if (!nested) return nullptr;
  if (nested.get() != Py_None) Py_RETURN_NONE;
  CNode* n = AsNode(self);
  return n->vtab->GetChild(n, 0, 0);
}

PyObject* CFunctionParameterDef_GetTypeExpr(CFunctionParameterDef* self) {
  return ChildOfThree(AsNode(self), 1, ":", 2);
}

// --- module functions -----------------------------------------------------------------------

PyObject* GetDefiningArgInfoList(CNode* node) { return DefiningArgInfoList(node); }

PyObject* GetUsedArgInfoList(CNode* node) {
  PyObject* o = Obj(node);
  if (Is(o, gNodeloreClasses.CUsedArglistNodeType) || Is(o, gNodeloreClasses.CTestListStarExprType))
    return ScanArgumentList(node);
  Ref rec = Ref::steal(Obj(NewArgInfo()));
  if (!rec) return nullptr;
  if (Is(o, gNodeloreClasses.CSingleUsedArgumentNodeType)) {
    // A lone argument keeps its prefix, as it does among others: f(*args)
    // reads as f(a, *args) does.
    if (!ReadUsedArgument(reinterpret_cast<CSingleUsedArgumentNode*>(o), Rec(rec))) return nullptr;
  } else {
    SetField(Rec(rec)->value, o);
  }
  return ListOf(rec.release());
}

Py_ssize_t GetTokenEndIndex(CNode* node) {
  Ref cur = Ref::borrow(Obj(node));
  for (Py_ssize_t steps = 0;; ++steps) {
    if (cur.get() == Py_None) return NoAttribute(Py_None, "GetChildCount"), -2;
    CNode* n = NodeEntry(cur.get());
    if (!n) return -2;
    Py_ssize_t count = n->vtab->GetChildCount(n, 0);
    if (count == -2) return -2;
    if (count == 0) break;
    if (steps >= kMaxWalkDepth) {
      PyErr_SetString(PyExc_RecursionError, "maximum nesting depth exceeded in GetTokenEndIndex");
      return -2;
    }
    PyObject* last = DirectChild(n, -1);
    if (!last) return -2;
    cur = Ref::borrow(last);
  }
  CNode* leaf = reinterpret_cast<CNode*>(cur.get());
  Ref one = Ref::steal(PyLong_FromLong(1));
  Ref end = Ref::steal(one ? PyNumber_Add(leaf->fContext, one.get()) : nullptr);
  if (!end) return -2;
  Py_ssize_t r;
  if (!zelvo::ToSsize(end.get(), &r)) return -2;
  return r;
}

}  // namespace pysource::nodelore
