// Trailers (.name, (args), [index]) and the atom-with-trailers nodes: the
// atom expression (an await prefix, the atom, its trailers) and the power
// (the atom or atom expression, then "**" and the exponent).
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;

namespace {

zelvo::CachedName kPowerOp{"**"};

PyObject* ClassName(PyObject* self) { return PyType_GetName(Py_TYPE(self)); }

// Null here means "some other kind of node" and sets no exception, so the power methods can test
// it directly. The pointer is borrowed from the argument.
CAtomExpr* AsAtomExpr(PyObject* o) {
  return Is(o, gNodeloreClasses.CAtomExprType) ? reinterpret_cast<CAtomExpr*>(o) : nullptr;
}

}  // namespace

// --- CTrailer -------------------------------------------------------------------------------------

PyObject* CTrailer_GetInitialToken(CTrailer* self) {
  if (!HasChildren(AsNode(self), "Trailer")) return nullptr;
  PyObject* first = DirectChild(AsNode(self), 0);
  return first ? TextOf(first) : nullptr;
}

// Gives a name only for a dot followed by a name literal, so `.x` gives x. Every other shape gives
// None, and null is kept for failures.
PyObject* CTrailer_GetDotName(CTrailer* self) {
  Py_ssize_t n = CNode__GetChildCount(AsNode(self));
  if (n == -2) return nullptr;
  // The count alone does not settle it: an empty call `()` also has two children, which is why the
  // first child's text is tested below.
  if (n != 2) Py_RETURN_NONE;
  PyObject* first = DirectChild(AsNode(self), 0);
  if (!first) return nullptr;
  if (first == Py_None) Py_RETURN_NONE;
  int dot = EntryTextIs(first, ".");
  // EntryTextIs has three outcomes here: 1 is a match, -2 is a failure to pass on, and anything
  // else means the trailer is not a dotted name.
  if (dot != 1) return dot == -2 ? nullptr : Py_NewRef(Py_None);
  PyObject* name = DirectChild(AsNode(self), 1);
  if (!name) return nullptr;
  if (!Is(name, gNodeloreClasses.CNameLiteralType)) Py_RETURN_NONE;
  // The text belongs to the name node, so the caller gets a reference of its own.
  return Py_NewRef(reinterpret_cast<CNode*>(name)->fText);
}

// Returns what stands between the brackets. `(x)` has three children and gives the middle one,
// while `()` has two and gives None, as a dotted name does.
PyObject* CTrailer_GetNestedNode(CTrailer* self) {
  Py_ssize_t n = CNode__GetChildCount(AsNode(self));
  if (n == -2) return nullptr;
  if (n != 3) Py_RETURN_NONE;
  zelvo::Ref text = zelvo::Ref::steal(AsNode(self)->vtab->GetChildText(AsNode(self), 0, 0));
  if (!text) return nullptr;
  if (!TextIs(text.get(), "[") && !TextIs(text.get(), "(")) Py_RETURN_NONE;
  return NodeResultAt(AsNode(self), 1);
}

// The first token picks the format, and the matching getter supplies the middle part. An empty
// call prints as `( None )`, because its nested node is None.
PyObject* CTrailer_Repr(PyObject* self) {
  auto* t = reinterpret_cast<CTrailer*>(self);
  zelvo::Ref token = zelvo::Ref::steal(CTrailer_GetInitialToken(t));
  if (!token) return nullptr;
  zelvo::Ref name = zelvo::Ref::steal(ClassName(self));
  if (!name) return nullptr;
  if (TextIs(token.get(), ".")) {
    zelvo::Ref dot = zelvo::Ref::steal(CTrailer_GetDotName(t));
    if (!dot) return nullptr;
    return PyUnicode_FromFormat("<%U at id %p .%S>", name.get(), self, dot.get());
  }
  bool paren = TextIs(token.get(), "(");
  if (paren || TextIs(token.get(), "[")) {
    zelvo::Ref nested = zelvo::Ref::steal(CTrailer_GetNestedNode(t));
    if (!nested) return nullptr;
    return PyUnicode_FromFormat(paren ? "<%U at id %p ( %R )>" : "<%U at id %p [ %R ]>", name.get(), self,
                                nested.get());
  }
  return PyUnicode_FromFormat("<%U at id %p children = %R )>", name.get(), self, AsNode(t)->fChildren);
}

// --- CAtomWithTrailers: answered only by its two subclasses ------------------------------------

PyObject* CAtomWithTrailers_GetAtom(CAtomWithTrailers*) {
  // Code that holds a CAtomWithTrailers must call through its vtab, as the repr below does, to
  // reach a subclass's answer; this body only raises.
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

PyObject* CAtomWithTrailers_GetTrailers(CAtomWithTrailers*) {
  PyErr_SetNone(PyExc_NotImplementedError);
  return nullptr;
}

PyObject* CAtomWithTrailers_Repr(PyObject* self) {
  auto* a = reinterpret_cast<CAtomWithTrailers*>(self);
  // Going through the table lets one repr serve both the atom expression and the power. Each
  // result is held until the string is built.
  zelvo::Ref atom = zelvo::Ref::steal(a->vtab->GetAtom(a, 0));
  if (!atom) return nullptr;
  zelvo::Ref trailers = zelvo::Ref::steal(a->vtab->GetTrailers(a, 0));
  if (!trailers) return nullptr;
  zelvo::Ref name = zelvo::Ref::steal(ClassName(self));
  if (!name) return nullptr;
  return PyUnicode_FromFormat("<%U at id %p atom = %R trailers = %R>", name.get(), self, atom.get(), trailers.get());
}

// --- CAtomExpr: [await] atom trailer* ----------------------------------------------------------

PyObject* CAtomExpr_GetPrefix(CAtomExpr* self) {
  // A prefix needs something after it, so a lone child is taken as the atom and never as a prefix.
  Py_ssize_t n = AsNode(self)->vtab->GetChildCount(AsNode(self), 0);
  if (n == -2) return nullptr;
  if (n < 2) Py_RETURN_NONE;
  PyObject* first = DirectChild(AsNode(self), 0);
  if (!first) return nullptr;
  if (!Is(first, gNodeloreClasses.CKeywordLiteralType) || !TextIs(reinterpret_cast<CNode*>(first)->fText, "await"))
    Py_RETURN_NONE;
  // The first child is only borrowed from the tree. Holding it keeps it alive while the second is
  // fetched, and the same reference is then handed to the caller.
  zelvo::Ref hold = zelvo::Ref::borrow(first);
  PyObject* second = DirectChild(AsNode(self), 1);
  if (!second) return nullptr;
  // When a trailer follows directly, the word is itself the atom: for the children `await`, `(x)`
  // the answer is None and the atom index stays 0.
  if (Is(second, gNodeloreClasses.CTrailerType)) Py_RETURN_NONE;
  return hold.release();
}

// Index of the atom: 1 after a prefix (asked through the table), else 0; -1
// with an exception set.
static Py_ssize_t AtomIndex(CAtomExpr* self) {
  PyObject* prefix = self->vtab->GetPrefix(self, 0);
  if (!prefix) return -1;
  Py_ssize_t i = prefix == Py_None ? 0 : 1;
  Py_DECREF(prefix);
  return i;
}

PyObject* CAtomExpr_GetAtom(CAtomExpr* self) {
  // Tested before the prefix is asked for, so a node without children gives None here, and an
  // empty list from GetTrailers.
  if (AsNode(self)->fChildren == Py_None) Py_RETURN_NONE;
  Py_ssize_t i = AtomIndex(self);
  if (i < 0) return nullptr;
  return NodeResultAt(AsNode(self), i);
}

PyObject* CAtomExpr_GetTrailers(CAtomExpr* self) {
  if (AsNode(self)->fChildren == Py_None) return PyList_New(0);
  Py_ssize_t i = AtomIndex(self);
  if (i < 0) return nullptr;
  PyObject* c = ChildList(AsNode(self));
  if (!c) return nullptr;
  // The slice is a new list, so changing it leaves the node's children alone, and its upper bound
  // is clipped to the length. For `await a.b(c)` the atom is at index 1, so the slice starts at 2
  // and holds `.b` and `(c)`.
  return PyList_GetSlice(c, i + 1, PY_SSIZE_T_MAX);
}

// --- CPower: atom trailer* ['**' factor] (2.7), atom_expr ['**' factor] (3.8) ---------------

PyObject* CPower_GetAtom(CPower* self) {
  PyObject* first = DirectChild(AsNode(self), 0);
  if (!first) return nullptr;
  // The first child is either the atom itself or an atom expression wrapping it. In the second
  // case the question is passed on, so an await prefix is skipped there.
  if (CAtomExpr* inner = AsAtomExpr(first)) {
    zelvo::Ref hold = zelvo::Ref::borrow(first);
    return inner->vtab->GetAtom(reinterpret_cast<CAtomWithTrailers*>(inner), 0);
  }
  return NodeResult(first);
}

PyObject* CPower_GetTrailers(CPower* self) {
  PyObject* first = DirectChild(AsNode(self), 0);
  if (!first) return nullptr;
  if (CAtomExpr* inner = AsAtomExpr(first)) {
    // Keeps the inner node alive for the length of the call through its table.
    zelvo::Ref hold = zelvo::Ref::borrow(first);
    return inner->vtab->GetTrailers(reinterpret_cast<CAtomWithTrailers*>(inner), 0);
  }
  // In the flat layout the trailers sit beside the operator. The list and each child are held
  // during the walk, and the size is read again at each step, because the text test is a call that
  // could run other code.
  zelvo::Ref children = zelvo::Ref::borrow(AsNode(self)->fChildren);
  zelvo::Ref trailers = zelvo::Ref::steal(PyList_New(0));
  if (!trailers) return nullptr;
  for (Py_ssize_t i = 1; i < PyList_GET_SIZE(children.get()); ++i) {
    zelvo::Ref child_ref = zelvo::Ref::borrow(PyList_GET_ITEM(children.get(), i));
    PyObject* child = child_ref.get();
    int power = EntryTextIs(child, "**");
    if (power == -2) return nullptr;
    // The operator ends the trailers: `a.b ** 2` has the children a, `.b`, `**`, 2 and gives just
    // `.b`. With no operator the walk runs to the end of the list.
    if (power) break;
    if (PyList_Append(trailers.get(), child) < 0) return nullptr;
  }
  return trailers.release();
}

PyObject* CPower_GetExponentNode(CPower* self) {
  PyObject* op = kPowerOp.Get();
  if (!op) return nullptr;
  int found = AsNode(self)->vtab->_DoesChildTextMatch(AsNode(self), op, 0);
  if (found == -2) return nullptr;
  if (!found) Py_RETURN_NONE;
  // With an operator present the exponent is the last child, so index -1 finds it however many
  // trailers come first. Without one the answer is None, which callers use to tell a real power
  // from a plain atom with trailers.
  return NodeResultAt(AsNode(self), -1);
}

}  // namespace pysource::nodelore
