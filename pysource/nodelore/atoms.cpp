// Atoms (bracketed displays, parenthesised expressions, runs of string
// literals), unary factors and assignment expressions, and the module's
// literal tests (IsSetLiteral, IsGenExpression, IsTupleLiteralNode).
//
// An atom's element count is the walkers' and the inference modules' view of
// a display: a nested atom is one element of its display, except that
// redundant parentheses around a parenthesised display are looked through
// (((a, b)) is the 2-tuple); a brace display is a set when its middle node is
// a single member (any expression) or an item list without ":" and "**".
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

namespace {

CAtom* AsAtom(PyObject* o) { return Is(o, gNodeloreClasses.CAtomType) ? reinterpret_cast<CAtom*>(o) : nullptr; }
CExpression* AsExpression(PyObject* o) {
  return Is(o, gNodeloreClasses.CExpressionType) ? reinterpret_cast<CExpression*>(o) : nullptr;
}

// The opening bracket of an atom as a char ('(', '[', '{', or 0 for none);
// -1 with an exception set.
int Bracket(CAtom* atom) {
  PyObject* b = CAtom_GetInitialBracket(atom);
  if (!b) return -1;
  int c = 0;
  if (b != Py_None) c = static_cast<int>(PyUnicode_READ_CHAR(b, 0));
  Py_DECREF(b);
  return c;
}

// The middle node of a three-child atom (borrowed; the child list indexed
// directly), which must be a node.
CNode* Middle(CNode* atom) {
  PyObject* m = DirectChild(atom, 1);
  return m ? NodeEntry(m, "fChildren") : nullptr;
}

// Where an atom's elements come from: `atom` itself after looking through
// redundant parentheses, its bracket, and whether it has elements at all
// (the checks of the element count before the middle node is asked).
struct Display {
  CAtom* atom;
  int bracket;
  bool counted;
  zelvo::Ref hold;  // keeps `atom` while Python code runs
};

// Parentheses looked through at most: a child list changed from Python can
// make an atom its own middle node.
constexpr Py_ssize_t kMaxNesting = Py_ssize_t{1} << 20;

int TooDeep() {
  PyErr_SetString(PyExc_RecursionError, "maximum nesting depth exceeded");
  return -1;
}

// Follows "(" atoms whose middle node is another "(" atom; -1 on failure.
int Resolve(CAtom* atom, Display* d) {
  for (Py_ssize_t depth = 0;; ++depth) {
    if (depth > kMaxNesting) return TooDeep();
    int bracket = Bracket(atom);
    if (bracket < 0) return -1;
    d->hold = zelvo::Ref::borrow(Obj(atom));
    d->atom = atom;
    d->bracket = bracket;
    d->counted = false;
    Py_ssize_t n = ChildListLen(AsNode(atom));
    if (n < 0) return -1;
    if (n != 3 || (bracket != '(' && bracket != '[')) return 0;
    int literal = CAtom_IsLiteral(atom);
    if (literal < 0) return -1;
    if (!literal) return 0;
    d->counted = true;
    if (bracket != '(') return 0;
    CNode* middle = Middle(AsNode(atom));
    if (!middle) return -1;
    CAtom* inner = AsAtom(Obj(middle));
    if (!inner) return 0;
    int inner_bracket = Bracket(inner);
    if (inner_bracket < 0) return -1;
    if (inner_bracket != '(') return 0;
    atom = inner;
  }
}

// The element count of a resolved display (its atom has three children).
Py_ssize_t ResolvedCount(const Display& d) {
  if (!d.counted) return 0;
  CNode* middle = Middle(AsNode(d.atom));
  if (!middle) return -2;
  zelvo::Ref hold = zelvo::Ref::borrow(Obj(middle));
  if (CExpression* expr = AsExpression(Obj(middle))) {
    Py_ssize_t count = 0;  // a nested atom (not looked through) is one element
    if (!AsAtom(Obj(middle))) {
      count = expr->vtab->GetSubExprCount(expr, 0);
      if (count == -2) return -2;
    }
    if (count == 0) return d.bracket == '[' ? 1 : 0;
    return static_cast<int32_t>(count);
  }
  if (Is(Obj(middle), gNodeloreClasses.CListmakerNodeType)) {
    zelvo::Ref r = zelvo::Ref::steal(PyObject_CallMethod(Obj(middle), "GetSubExprCount", nullptr));
    if (!r) return -2;
    int overflow = 0;
    long v = PyLong_AsLongAndOverflow(r.get(), &overflow);
    if (v == -1 && PyErr_Occurred()) return -2;
    if (overflow || v < INT32_MIN || v > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "value too large to convert to int");
      return -2;
    }
    return static_cast<int32_t>(v);
  }
  return 0;
}

zelvo::CachedName kComma{","};

// Whether the middle node of a brace display is a single member: a leaf or
// an expression node (a call, a lambda, a conditional...), not an item list.
bool SingleMember(CNode* middle) {
  return middle->fChildren == Py_None || Is(Obj(middle), gNodeloreClasses.CExpressionType);
}

}  // namespace

// --- CFactorExpr, CNamedExpr -----------------------------------------------------------------

PyObject* CFactorExpr_GetUnaryOperator(CFactorExpr* self) {
  PyObject* text = CNode__GetChildText(AsNode(self), 0);
  if (!text || text == Py_None) return text;
  if (TextIs(text, "+") || TextIs(text, "-") || TextIs(text, "~")) return text;
  Py_DECREF(text);
  Py_RETURN_NONE;
}

PyObject* CNamedExpr_GetAssignedName(CNamedExpr* self) {
  PyObject* child = DirectChild(AsNode(self), 0);
  return child ? Py_NewRef(child) : nullptr;
}

PyObject* CNamedExpr_GetRightHandExpression(CNamedExpr* self) {
  PyObject* child = DirectChild(AsNode(self), 2);
  return child ? Py_NewRef(child) : nullptr;
}

// --- CAtom --------------------------------------------------------------------------------------

PyObject* CAtom_GetInitialBracket(CAtom* self) {
  if (!HasChildren(AsNode(self), "Atom")) return nullptr;
  PyObject* text = CNode__GetChildText(AsNode(self), 0);
  if (!text) return nullptr;
  if (TextIs(text, "[") || TextIs(text, "{") || TextIs(text, "(")) return text;
  Py_DECREF(text);
  Py_RETURN_NONE;
}

int CAtom_IsComprehension(CAtom* self) {
  Py_ssize_t n = ChildListLen(AsNode(self));
  if (n < 0) return -2;
  if (n != 3) return 0;
  CNode* middle = Middle(AsNode(self));
  if (!middle) return -2;
  if (middle->fChildren == Py_None) return 0;
  zelvo::Ref hold = zelvo::Ref::borrow(Obj(middle));
  Py_ssize_t m = CNode__GetChildCount(middle);
  if (m == -2) return -2;
  PyObject* c = middle->fChildren;
  if (!PyList_Check(c)) return 0;
  if (m > 1 && PyList_GET_SIZE(c) > 1 && Is(PyList_GET_ITEM(c, 1), gNodeloreClasses.CCompForNodeType)) return 1;
  if (m > 3 && PyList_GET_SIZE(c) > 3 && Is(PyList_GET_ITEM(c, 3), gNodeloreClasses.CCompForNodeType)) return 1;
  return 0;
}

int CAtom_IsLiteral(CAtom* self) {
  int r = CAtom_IsComprehension(self);
  return r < 0 ? -2 : !r;
}

Py_ssize_t CAtom_GetSubExprCount(CAtom* self) {
  Display d;
  if (Resolve(self, &d) < 0) return -2;
  return ResolvedCount(d);
}

PyObject* CAtom_GetSubExpr(CAtom* self, Py_ssize_t i) {
  Display d;
  if (Resolve(self, &d) < 0) return nullptr;
  Py_ssize_t count = ResolvedCount(d);
  if (count == -2) return nullptr;
  if (count == 0) Py_RETURN_NONE;
  CNode* middle = Middle(AsNode(d.atom));
  if (!middle) return nullptr;
  zelvo::Ref hold = zelvo::Ref::borrow(Obj(middle));
  if (CExpression* expr = AsExpression(Obj(middle))) {
    if (AsAtom(Obj(middle))) {  // one element: the nested display itself
      if (i == 0) return hold.release();
      Py_RETURN_NONE;
    }
    if (i == 0) {
      Py_ssize_t own = expr->vtab->GetSubExprCount(expr, 0);
      if (own == -2) return nullptr;
      if (own == 0) return hold.release();
    }
    return expr->vtab->GetSubExpr(expr, i, 0);
  }
  if (Is(Obj(middle), gNodeloreClasses.CListmakerNodeType)) {
    auto* maker = reinterpret_cast<CListmakerNode*>(middle);
    zelvo::Ref index = zelvo::Ref::steal(PyLong_FromSsize_t(i));
    if (!index) return nullptr;
    return maker->vtab->GetSubExpr(maker, index.get(), 0);
  }
  Py_RETURN_NONE;
}

int CAtom_IsTwoPlusStringLiterals(CAtom* self) {
  Py_ssize_t n = CNode__GetChildCount(AsNode(self));
  if (n == -2) return -2;
  if (n < 1) return 0;
  PyObject* first = DirectChild(AsNode(self), 0);
  if (!first) return -2;
  return Is(first, gNodeloreClasses.CStringLiteralType);
}

int CAtom_IsSetLiteral(CAtom* self) { return IsSetLiteral(self); }

// The node between the braces of a {...} atom: 1 with it, 0 when the braces
// hold nothing, -1 with an exception set (as a child read from None raises).
static int BracedItems(CAtom* self, zelvo::Ref* items) {
  Py_ssize_t n = CNode__GetChildCount(AsNode(self));
  if (n == -2) return -1;
  if (n != 3) return 0;
  *items = zelvo::Ref::steal(AsNode(self)->vtab->GetChild(AsNode(self), 1, 0));
  if (!*items) return -1;
  if (items->get() == Py_None) return NoAttribute(Py_None, "GetChildCount"), -1;
  return 1;
}

PyObject* CAtom_GetDictLiteralPairList(CAtom* self) {
  int literal = CAtom_IsLiteral(self);
  if (literal < 0) return nullptr;
  if (!literal) Py_RETURN_NONE;
  int bracket = Bracket(self);
  if (bracket < 0) return nullptr;
  if (bracket != '{') Py_RETURN_NONE;
  int set = IsSetLiteral(self);
  if (set < 0) return nullptr;
  if (set) Py_RETURN_NONE;
  zelvo::Ref pairs = zelvo::Ref::steal(PyList_New(0));
  if (!pairs) return nullptr;
  zelvo::Ref items_obj;
  int braced = BracedItems(self, &items_obj);
  if (braced <= 0) return braced < 0 ? nullptr : pairs.release();
  CNode* items = reinterpret_cast<CNode*>(items_obj.get());
  for (Py_ssize_t i = 0;;) {
    Py_ssize_t count = items->vtab->GetChildCount(items, 0);
    if (count == -2) return nullptr;
    if (i >= count) break;
    if (i + 2 >= count) Py_RETURN_NONE;
    int colon = ChildTextIs(items, i + 1, ":");
    if (colon == -2) return nullptr;
    if (!colon) Py_RETURN_NONE;
    zelvo::Ref key = zelvo::Ref::steal(items->vtab->GetChild(items, i, 0));
    if (!key) return nullptr;
    zelvo::Ref value = zelvo::Ref::steal(items->vtab->GetChild(items, i + 2, 0));
    if (!value) return nullptr;
    zelvo::Ref pair = zelvo::Ref::steal(PyTuple_Pack(2, key.get(), value.get()));
    if (!pair || PyList_Append(pairs.get(), pair.get()) < 0) return nullptr;
    i += 3;
    if (i < count) {
      int comma = ChildTextIs(items, i, ",");
      if (comma == -2) return nullptr;
      if (comma) ++i;
    }
  }
  return pairs.release();
}

PyObject* CAtom_GetSetLiteralMemberList(CAtom* self) {
  int set = IsSetLiteral(self);
  if (set < 0) return nullptr;
  if (!set) Py_RETURN_NONE;
  int bracket = Bracket(self);
  if (bracket < 0) return nullptr;
  if (bracket != '{') Py_RETURN_NONE;
  zelvo::Ref members = zelvo::Ref::steal(PyList_New(0));
  if (!members) return nullptr;
  zelvo::Ref middle_obj;
  int braced = BracedItems(self, &middle_obj);
  if (braced <= 0) return braced < 0 ? nullptr : members.release();
  CNode* middle = reinterpret_cast<CNode*>(middle_obj.get());
  Py_ssize_t count = middle->vtab->GetChildCount(middle, 0);
  if (count == -2) return nullptr;
  if (count == 0 || SingleMember(middle)) {
    if (PyList_Append(members.get(), middle_obj.get()) < 0) return nullptr;
    return members.release();
  }
  for (Py_ssize_t i = 0; i < count;) {
    zelvo::Ref member = zelvo::Ref::steal(middle->vtab->GetChild(middle, i, 0));
    if (!member || PyList_Append(members.get(), member.get()) < 0) return nullptr;
    ++i;
    if (i < count) {
      int comma = ChildTextIs(middle, i, ",");
      if (comma == -2) return nullptr;
      if (comma) ++i;
    }
  }
  return members.release();
}

// --- module functions ---------------------------------------------------------------------------

int IsSetLiteral(CAtom* atom_node) {
  PyObject* o = Obj(atom_node);
  if (o == Py_None) return NoAttribute(o, "GetInitialBracket"), -2;
  int bracket = Bracket(atom_node);
  if (bracket < 0) return -2;
  if (bracket != '{') return 0;
  Py_ssize_t n = AsNode(atom_node)->vtab->GetChildCount(AsNode(atom_node), 0);
  if (n == -2) return -2;
  if (n != 3) return 0;  // {} is an empty dict
  CNode* middle = Middle(AsNode(atom_node));
  if (!middle) return -2;
  if (SingleMember(middle)) return 1;
  zelvo::Ref hold = zelvo::Ref::borrow(Obj(middle));
  PyObject* c = middle->fChildren;
  if (!PyList_Check(c)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return -2;
  }
  zelvo::Ref items = zelvo::Ref::borrow(c);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    zelvo::Ref text = zelvo::Ref::steal(TextOf(PyList_GET_ITEM(items.get(), i)));
    if (!text) return -2;
    if (TextIs(text.get(), ":") || TextIs(text.get(), "**")) return 0;  // a dict (pairs or unpackings)
  }
  return 1;
}

int IsGenExpression(CAtom* atom_node) {
  PyObject* o = Obj(atom_node);
  if (o == Py_None) return NoAttribute(o, "fChildren"), -2;
  Py_ssize_t n = ChildListLen(AsNode(atom_node));
  if (n < 0) return -2;
  if (n != 3) return 0;
  int bracket = Bracket(atom_node);
  if (bracket < 0) return -2;
  if (bracket != '(') return 0;
  CNode* middle = Middle(AsNode(atom_node));
  if (!middle) return -2;
  zelvo::Ref hold = zelvo::Ref::borrow(Obj(middle));
  Py_ssize_t count = middle->vtab->GetChildCount(middle, 0);
  if (count == -2) return -2;
  if (count == 0) return 0;
  PyObject* c = middle->fChildren;
  if (!PyList_Check(c)) return 0;
  zelvo::Ref items = zelvo::Ref::borrow(c);
  // The grammar puts the "for" inside the comprehension clause, child 1.
  if (PyList_GET_SIZE(c) > 1 && Is(PyList_GET_ITEM(c, 1), gNodeloreClasses.CCompForNodeType)) return 1;
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(items.get()); ++i) {
    int is_for = EntryTextIs(PyList_GET_ITEM(items.get(), i), "for");
    if (is_for) return is_for;
  }
  return 0;
}

int IsTupleLiteralNode(CNode* node, int) {
  PyObject* o = Obj(node);
  zelvo::Ref hold;
  for (Py_ssize_t depth = 0; AsAtom(o); ++depth) {
    if (depth > kMaxNesting) return TooDeep() * 2;
    CAtom* atom = AsAtom(o);
    int bracket = Bracket(atom);
    if (bracket < 0) return -2;
    if (bracket != '(') return 0;
    Py_ssize_t n = ChildListLen(AsNode(atom));
    if (n < 0) return -2;
    if (n == 2) return 1;  // ()
    if (zelvo::AssertionsEnabled() && n != 3) {
      PyErr_SetNone(PyExc_AssertionError);
      return -2;
    }
    PyObject* middle = DirectChild(AsNode(atom), 1);
    if (!middle) return -2;
    hold = zelvo::Ref::borrow(middle);
    o = middle;
  }
  if (!Is(o, gNodeloreClasses.CTestListStarExprType)) return 0;
  CNode* list = reinterpret_cast<CNode*>(o);
  Py_ssize_t count = list->vtab->GetChildCount(list, 0);
  if (count == -2) return -2;
  if (count == 0) return 0;
  PyObject* comma = kComma.Get();
  if (!comma) return -2;
  return list->vtab->_DoesChildTextMatch(list, comma, 0);
}

}  // namespace pysource::nodelore
