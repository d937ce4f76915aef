// CDispatchWalker: a depth-first walk of one logical line's tree in which a
// dictionary keyed by the exact node class decides, per node, whether a
// handler runs and whether the walk goes below the node.
//
// Re-entrancy: one walk at a time. A walk is running while `_fLogical` is set
// or while any visit is in progress (a non-zero visit count, nodes on the
// stack); a second Walk in that time is refused, whatever logical it or the
// running walk has, so a handler can never empty the stack of the walk that
// called it. The pops of `_VisitNode` still never take what is not there.
#include "accessors.h"
#include "nodelore_impl.h"

namespace pysource::nodelore {
namespace {

using zelvo::Ref;

constexpr int32_t kDefaultMaxVisits = 10000;
constexpr int32_t kDefaultMaxRecurseCount = 40;

using zelvo::Obj;

bool Walking(const CDispatchWalker* self) {
  return self->_fLogical != Py_None || self->_fVisitCount != 0 ||
         (PyList_Check(self->_fNodeStack) && PyList_GET_SIZE(self->_fNodeStack) != 0);
}

// Empties the node stack in place (it is the walker's own list). A failure
// here leaves its exception set; the callers keep any exception already set.
int ClearStack(CDispatchWalker* self) {
  PyObject* stack = self->_fNodeStack;
  if (!PyList_Check(stack)) {
    PyObject* fresh = PyList_New(0);
    if (!fresh) return -1;
    Py_XSETREF(self->_fNodeStack, fresh);
    return 0;
  }
  Py_ssize_t n = PyList_GET_SIZE(stack);
  return n ? PyList_SetSlice(stack, 0, n, nullptr) : 0;
}

// The walker back to idle, keeping whatever exception is pending.
void Reset(CDispatchWalker* self) {
  PyObject* pending = PyErr_GetRaisedException();
  zelvo::SetRef(self->_fLogical, Py_None);
  self->_fVisitCount = 0;
  self->_fRecurseCount = 0;
  if (ClearStack(self) < 0 && pending) PyErr_Clear();
  if (pending) PyErr_SetRaisedException(pending);
}

// Takes the last element off the node stack; under assertions checks that it
// is `node` (AssertionError without text otherwise). Never pops an empty stack.
int PopNode(CDispatchWalker* self, PyObject* node) {
  PyObject* stack = self->_fNodeStack;
  Py_ssize_t n = PyList_Check(stack) ? PyList_GET_SIZE(stack) : 0;
  bool top_ok = n > 0 && PyList_GET_ITEM(stack, n - 1) == node;
  if (n > 0) {
    // As del stack[-1], keeping the list's room for the next push.
    PyObject* last = PyList_GET_ITEM(stack, n - 1);
    Py_SET_SIZE(reinterpret_cast<PyVarObject*>(stack), n - 1);
    Py_DECREF(last);
  }
  if (!top_ok && zelvo::AssertionsEnabled()) {
    PyErr_SetNone(PyExc_AssertionError);
    return -1;
  }
  return 0;
}

// Visits the children of `node` in order, reading the list's length again
// before each one.
int VisitChildren(CDispatchWalker* self, CNode* node) {
  return access::EachChild(node, [self](PyObject* child) {
    PyObject* c = child == Py_None ? nullptr : child;
    Ref r = Ref::steal(self->vtab->_VisitNode(self, reinterpret_cast<CNode*>(c)));
    return r ? 0 : -1;
  });
}

// The part of a visit between push and pop: look-up, handler, descent.
int DispatchAndDescend(CDispatchWalker* self, PyObject* node) {
  PyObject* dict = self->_fDispatchDict;
  if (!PyDict_Check(dict)) {
    PyErr_Format(PyExc_AttributeError, "'%.50s' object has no attribute 'get'", Py_TYPE(dict)->tp_name);
    return -1;
  }
  // A strong reference: the handler may change the dictionary.
  Ref dict_ref = Ref::borrow(dict);
  Ref entry = Ref::borrow(PyDict_GetItemWithError(dict, Obj(Py_TYPE(node))));
  if (!entry && PyErr_Occurred()) return -1;
  if (entry.get() == Py_False) return 0;
  if (entry && entry.get() != Py_None) {
    PyObject* argv[] = {nullptr, Obj(self), node};
    Ref result = Ref::steal(PyObject_Vectorcall(entry.get(), argv + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
    if (!result) return -1;
    int go_on = PyObject_IsTrue(result.get());
    if (go_on <= 0) return go_on;
  }
  if (node == Py_None) {
    zelvo::NoAttribute(Py_None, "fChildren");
    return -1;
  }
  return VisitChildren(self, reinterpret_cast<CNode*>(node));
}

// Prints the report of a walk cut short by a limit, through builtins.print
// as it is at the time.
int ReportLimit(PyObject* exc) {
  Ref rep = Ref::steal(PyObject_Repr(exc));
  Ref line = Ref::steal(rep ? PyUnicode_FromFormat("RuntimeError raised in CNodeWalker.Walk: %U", rep.get()) : nullptr);
  return line ? zelvo::PrintLine(line.get()) : -1;
}

}  // namespace

int CDispatchWalker_Init(CDispatchWalker* self, PyObject* dispatch_dict) {
  if (!zelvo::CheckArgType(dispatch_dict, &PyDict_Type, "dispatch_dict", true, true)) return -1;
  Ref stack = Ref::steal(PyList_New(0));
  if (!stack) return -1;
  zelvo::SetRef(self->_fLogical, Py_None);
  self->_fVisitCount = 0;
  self->_fRecurseCount = 0;
  self->_fMaxVisits = kDefaultMaxVisits;
  self->_fMaxRecurseCount = kDefaultMaxRecurseCount;
  zelvo::SetRef(self->_fDispatchDict, dispatch_dict);
  Py_XSETREF(self->_fNodeStack, stack.release());
  return 0;
}

PyObject* CDispatchWalker_Walk(CDispatchWalker* self, CNode* node, ll::CLogicalLine* logical, int) {
  if (Walking(self)) {
    PyErr_SetString(PyExc_ValueError, "Only one logical may be walked at a time");
    return nullptr;
  }
  zelvo::SetRef(self->_fLogical, logical ? Obj(logical) : Py_None);
  if (ClearStack(self) < 0) {
    Reset(self);
    return nullptr;
  }
  Ref r = Ref::steal(self->vtab->_VisitNode(self, node));
  if (!r && PyErr_ExceptionMatches(PyExc_RuntimeError)) {
    Ref exc = Ref::steal(PyErr_GetRaisedException());
    if (ReportLimit(exc.get()) == 0) r = Ref::none();
  }
  Reset(self);
  return r ? Ref::none().release() : nullptr;
}

PyObject* CDispatchWalker__VisitNode(CDispatchWalker* self, CNode* node) {
  PyObject* n = node ? Obj(node) : Py_None;
  if (++self->_fVisitCount > self->_fMaxVisits) {
    PyErr_SetString(PyExc_RuntimeError, "Maximum number of calls to _VisitNode exceeded");
    return nullptr;
  }
  if (!PyList_Check(self->_fNodeStack) && ClearStack(self) < 0) return nullptr;
  // The stack holds a reference of its own, so `n` outlives anything the
  // handler does to the tree.
  if (PyList_Append(self->_fNodeStack, n) < 0) return nullptr;
  if (PyList_GET_SIZE(self->_fNodeStack) > self->_fMaxRecurseCount) {
    Ref keep = Ref::borrow(n);
    PopNode(self, n);
    PyErr_SetString(PyExc_RuntimeError, "Maximum recurse count in _VisitNode exceeded");
    return nullptr;
  }
  Ref keep = Ref::borrow(n);
  int r = DispatchAndDescend(self, n);
  if (r < 0) {
    // The pop's own failure (an assertion) gives way to the visit's error.
    PyObject* pending = PyErr_GetRaisedException();
    if (PopNode(self, n) < 0) PyErr_Clear();
    PyErr_SetRaisedException(pending);
    return nullptr;
  }
  if (PopNode(self, n) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
