// The node record and its class info: child accessors, state name and
// representation, the base expression node's defaults, and handing node trees
// back to the free lists of their class infos.
//
// Free lists are last-in, first-out lists linked through the nodes' fNextFree.
// An idle node's link is never None: the last node of a list links to a
// marker. A live node's link is None (the factory clears it when it takes a
// node), so an idle node is told in constant time, and handing back a node
// that is already idle leaves it alone instead of linking it to itself.
#include "nodelore_impl.h"

namespace pysource::nodelore {

PyObject* gFreeListEnd = nullptr;

namespace {

using zelvo::Ref;

using zelvo::NoAttribute;
using zelvo::Obj;
using zelvo::PrintLine;

// The entry of child list `c` at Python index `i` (borrowed), or null: with
// *past_end set when i >= n, with IndexError when i < -n.
PyObject* ChildAt(PyObject* c, Py_ssize_t i, bool* past_end) {
  *past_end = false;
  Py_ssize_t n = PyList_GET_SIZE(c);
  if (i >= n) {
    *past_end = true;
    return nullptr;
  }
  if (i < -n) {
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  return PyList_GET_ITEM(c, i < 0 ? n + i : i);
}

// 1 when the node has a child list, 0 for a leaf, -1 with TypeError when
// fChildren is neither.
int ChildListState(CNode* self) {
  if (self->fChildren == Py_None) return 0;
  if (PyList_Check(self->fChildren)) return 1;
  PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
  return -1;
}

bool IsIdle(CNode* n) { return n->fNextFree != Py_None && n->fClsInfo != Py_None; }

// Every entry down to depth 100 must be a node: checked before anything is
// parked, so that a failing tree is left as it was.
int CheckTree(PyObject* o, Py_ssize_t depth) {
  if (depth > 100) return 0;
  if (!IsNode(o)) {
    NoAttribute(o, "fClsInfo");
    return -1;
  }
  CNode* n = reinterpret_cast<CNode*>(o);
  if (IsIdle(n) || n->fChildren == Py_None) return 0;
  if (!PyList_Check(n->fChildren)) {
    PyErr_SetString(PyExc_TypeError, "fChildren is not a list");
    return -1;
  }
  Ref children = Ref::borrow(n->fChildren);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i)
    if (CheckTree(PyList_GET_ITEM(children.get(), i), depth + 1) < 0) return -1;
  return 0;
}

// Parks `o` (a checked tree) and then its children, in pre-order.
int ParkTree(PyObject* o, Py_ssize_t depth) {
  if (depth > 100) return PrintLine("depth too great");
  if (!IsNode(o)) return NoAttribute(o, "fClsInfo"), -1;  // changed since the check
  Ref hold = Ref::borrow(o);
  CNode* n = reinterpret_cast<CNode*>(o);
  if (IsIdle(n)) return 0;
  if (n->fClsInfo != Py_None) {
    auto* info = reinterpret_cast<CNodeClassInfo*>(n->fClsInfo);
    // The info's reference to its old head moves to the node's link.
    PyObject* old_link = n->fNextFree;
    PyObject* first = info->fFirstFree;
    if (first == Py_None) {
      Py_DECREF(first);
      first = Py_NewRef(gFreeListEnd);
    }
    n->fNextFree = first;
    info->fFirstFree = Py_NewRef(o);
    Py_DECREF(old_link);
  }
  if (n->fChildren != Py_None && PyList_Check(n->fChildren)) {
    Ref children = Ref::borrow(n->fChildren);
    Py_ssize_t count = PyList_GET_SIZE(children.get());
    for (Py_ssize_t i = 0; i < count && i < PyList_GET_SIZE(children.get()); ++i)
      if (ParkTree(PyList_GET_ITEM(children.get(), i), depth + 1) < 0) return -1;
  }
  zelvo::SetRef(n->fChildren, Py_None);
  zelvo::SetRef(n->fText, Py_None);
  zelvo::SetRef(n->fContext, Py_None);
  return 0;
}

}  // namespace

int InitNodeModel() {
  if (!gFreeListEnd) gFreeListEnd = PyObject_CallNoArgs(reinterpret_cast<PyObject*>(&PyBaseObject_Type));
  return gFreeListEnd ? 0 : -1;
}

// --- handing back -------------------------------------------------------------------------

PyObject* FinishedWithNodeAtDepth(CNode* node, Py_ssize_t depth) {
  PyObject* o = Obj(node);
  if (depth > 100) {
    if (PrintLine("depth too great") < 0) goto error;
    Py_RETURN_NONE;
  }
  if (CheckTree(o, depth) < 0 || ParkTree(o, depth) < 0) goto error;
  Py_RETURN_NONE;
error:
  zelvo::AddTraceback("pysource.nodelore.__FinishedWithNode");
  return nullptr;
}

PyObject* NotCompiledFinishedWithNode(CNode* node) { return FinishedWithNode(node); }

PyObject* _FindLastNode(CNode* node) {
  PyObject* o = Obj(node);
  if (o == Py_None) Py_RETURN_NONE;
  // A tree built by hand can hold itself; meeting a node again (Brent's
  // cycle test: the saved node moves to every power-of-two step) ends the walk
  // instead of looping for ever.
  PyObject* saved = o;
  for (size_t step = 1, next_save = 2;; ++step) {
    if (step == next_save) {
      saved = o;
      next_save *= 2;
    }
    if (!IsNode(o)) return NoAttribute(o, "GetChildCount");
    CNode* n = reinterpret_cast<CNode*>(o);
    Py_ssize_t count = n->vtab->GetChildCount(n, 0);
    if (count == -2) return nullptr;
    if (count == 0) return Py_NewRef(o);
    if (n->fChildren == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      return nullptr;
    }
    if (!PyList_Check(n->fChildren) || PyList_GET_SIZE(n->fChildren) == 0) {
      PyErr_SetString(PyExc_IndexError, "list index out of range");
      return nullptr;
    }
    PyObject* last = PyList_GET_ITEM(n->fChildren, PyList_GET_SIZE(n->fChildren) - 1);
    if (last == Py_None) return Py_NewRef(o);
    if (last == saved) {
      PyErr_SetString(PyExc_ValueError, "the tree holds itself: no last node");
      return nullptr;
    }
    o = last;
  }
}

// --- CNodeClassInfo -----------------------------------------------------------------------

int CNodeClassInfo_Init(CNodeClassInfo* self, PyObject* cls, int nodetype, PyObject* name) {
  zelvo::SetRef(self->fCls, cls);
  self->fNodeType = nodetype;
  zelvo::SetRef(self->fName, name ? name : Py_None);
  zelvo::SetRef(self->fFirstFree, Py_None);
  return 0;
}

// --- CNode --------------------------------------------------------------------------------

int CNode_Init(CNode* self, CNodeClassInfo* cls_info) {
  zelvo::SetRef(self->fText, Py_None);
  zelvo::SetRef(self->fChildren, Py_None);
  zelvo::SetRef(self->fContext, Py_None);
  zelvo::SetRef(self->fClsInfo, cls_info ? reinterpret_cast<PyObject*>(cls_info) : Py_None);
  zelvo::SetRef(self->fNextFree, Py_None);
  return 0;
}

PyObject* CNode_GetNextFree(CNode* self) {
  return Py_NewRef(self->fNextFree == gFreeListEnd ? Py_None : self->fNextFree);
}

Py_ssize_t CNode_GetChildCount(CNode* self) { return CNode__GetChildCount(self); }
Py_ssize_t CNode__GetChildCountSlot(CNode* self) { return CNode__GetChildCount(self); }
PyObject* CNode__GetChildTextSlot(CNode* self, Py_ssize_t child_i) { return CNode__GetChildText(self, child_i); }

PyObject* CNode_GetChildText(CNode* self, Py_ssize_t child_i) {
  if (int has = ChildListState(self); has <= 0) return has == 0 ? Py_NewRef(Py_None) : nullptr;
  bool past_end;
  PyObject* child = ChildAt(self->fChildren, child_i, &past_end);
  if (!child) return past_end ? Py_NewRef(Py_None) : nullptr;
  if (!IsNode(child)) return PyObject_GetAttrString(child, "fText");
  return Py_NewRef(reinterpret_cast<CNode*>(child)->fText);
}

PyObject* CNode_GetChild(CNode* self, Py_ssize_t child_i) {
  if (int has = ChildListState(self); has <= 0) return has == 0 ? Py_NewRef(Py_None) : nullptr;
  bool past_end;
  PyObject* child = ChildAt(self->fChildren, child_i, &past_end);
  if (!child) return past_end ? Py_NewRef(Py_None) : nullptr;
  if (child != Py_None && !IsNode(child)) {
    zelvo::CannotConvert(child, "pysource.nodelore.CNode");
    return nullptr;
  }
  return Py_NewRef(child);
}

PyObject* CNode_GetStateName(CNode* self) {
  if (self->fClsInfo != Py_None) {
    if (!PyObject_TypeCheck(self->fClsInfo, gNodeloreClasses.CNodeClassInfoType))
      return PyObject_GetAttrString(self->fClsInfo, "fName");
    return Py_NewRef(reinterpret_cast<CNodeClassInfo*>(self->fClsInfo)->fName);
  }
  return PyObject_GetAttrString(reinterpret_cast<PyObject*>(Py_TYPE(self)), "__name__");
}

int CNode__DoesChildTextMatch(CNode* self, PyObject* text) {
  if (int has = ChildListState(self); has <= 0) return has == 0 ? 0 : -2;
  Ref children = Ref::borrow(self->fChildren);
  for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    Ref t;
    if (IsNode(child)) {
      t = Ref::borrow(reinterpret_cast<CNode*>(child)->fText);
    } else {
      t = Ref::steal(PyObject_GetAttrString(child, "fText"));
      if (!t) return -2;
    }
    if (t.get() == text) return 1;
    if (t.get() == Py_None || text == Py_None) continue;
    int eq = PyObject_RichCompareBool(t.get(), text, Py_EQ);
    if (eq != 0) return eq < 0 ? -2 : 1;
  }
  return 0;
}

PyObject* CNode_Repr(PyObject* self) {
  CNode* n = reinterpret_cast<CNode*>(self);
  Ref state = Ref::steal(n->vtab->GetStateName(n, 0));
  Ref state_str = Ref::steal(state ? PyObject_Str(state.get()) : nullptr);
  if (!state_str) return nullptr;
  Ref name = Ref::steal(PyType_GetName(Py_TYPE(self)));
  if (!name) return nullptr;
  return PyUnicode_FromFormat("<%U at %p: state=%U, text=%R>", name.get(), self, state_str.get(), n->fText);
}

// --- CExpression: nothing to unpack -------------------------------------------------------

PyObject* CExpression_GetSubExpr(CExpression*, Py_ssize_t) { Py_RETURN_NONE; }
Py_ssize_t CExpression_GetSubExprCount(CExpression*) { return 0; }

}  // namespace pysource::nodelore
