// The name walker's frame: construction, Walk with its two limits, the node
// dispatch, the visit of children, the loaded-name bookkeeping and the four
// recording primitives every record goes through.
#include "namewalker.h"

#include "module.h"

namespace pysource::nodelore {

using namespace namewalk;

namespace {

const char kLimitLine[] = "RuntimeError raised in CNodeWalker.Walk: %U";

// --- the dispatch table -------------------------------------------------------------------

using RowFn = PyObject* (*)(CNodeWalker*, CNode*);

PyObject* VisitLoneName(CNodeWalker* self, CNode* node) {
  return self->vtab->_VisitNameLiteral(self, reinterpret_cast<CNameLiteral*>(node),
                                       reinterpret_cast<CNode*>(Py_None), Py_None, -1);
}

// A call argument written with ":=" is a named expression; any other
// argument node is transparent.
PyObject* VisitUsedArgument(CNodeWalker* self, CNode* node) {
  auto* arg = reinterpret_cast<CSingleUsedArgumentNode*>(node);
  Ref assigned = Ref::steal(reinterpret_cast<PyObject*>(arg->vtab->GetNameAssigned(arg)));
  if (!assigned) return nullptr;
  if (assigned.get() != Py_None) return self->vtab->_VisitNamedExpr(self, node);
  return self->vtab->_VisitChildren(self, node);
}

// An operation called with the node as the class its slot declares.
template <class Arg>
PyObject* CallAs(PyObject* (*op)(CNodeWalker*, Arg*), CNodeWalker* self, CNode* node) {
  return op(self, reinterpret_cast<Arg*>(node));
}

#define NAMEWALK_ROW(Class, Op) \
  PyObject* Row##Op(CNodeWalker* self, CNode* node) { return CallAs(self->vtab->Op, self, node); }
#define NAMEWALK_SPECIAL(Class, Fn)
#include "namewalk_dispatch.def"
#undef NAMEWALK_ROW
#undef NAMEWALK_SPECIAL

struct Row {
  PyTypeObject* NodeloreClasses::*type;
  RowFn visit;
};

const Row kRows[] = {
#define NAMEWALK_ROW(Class, Op) {&NodeloreClasses::Class##Type, Row##Op},
#define NAMEWALK_SPECIAL(Class, Fn) {&NodeloreClasses::Class##Type, Fn},
#include "namewalk_dispatch.def"
#undef NAMEWALK_ROW
#undef NAMEWALK_SPECIAL
};

constexpr int kRowCount = static_cast<int>(sizeof(kRows) / sizeof(kRows[0]));

// The first row whose class an object of `type` is an instance of, -1 for
// none. The answer for a type that cannot change (the module's own classes,
// and any other immutable type) is remembered by the type's address; a
// Python subclass is tested row by row at each visit.
int RowFor(PyTypeObject* type) {
  struct Slot {
    PyTypeObject* type;
    int row;
  };
  constexpr unsigned kSlots = 256;  // a power of two, well above the node classes
  static Slot cache[kSlots];
  static PyTypeObject* cached_for = nullptr;  // the classes the cache was filled with
  const NodeloreClasses& classes = Cls();
  const bool fixed = PyType_HasFeature(type, Py_TPFLAGS_IMMUTABLETYPE);
  unsigned h = 0;
  if (fixed) {
    if (cached_for != classes.CNodeType) {
      for (Slot& s : cache) s = {nullptr, -1};
      cached_for = classes.CNodeType;
    }
    h = static_cast<unsigned>(reinterpret_cast<uintptr_t>(type) >> 4) & (kSlots - 1);
    for (unsigned k = 0; k < kSlots && cache[h].type; ++k, h = (h + 1) & (kSlots - 1))
      if (cache[h].type == type) return cache[h].row;
  }
  int row = -1;
  for (int i = 0; i < kRowCount; ++i) {
    PyTypeObject* t = classes.*kRows[i].type;
    if (t && PyType_IsSubtype(type, t)) {
      row = i;
      break;
    }
  }
  if (fixed && !cache[h].type) cache[h] = {type, row};
  return row;
}

// --- Walk's helpers -----------------------------------------------------------------------

// When the pending exception is a RuntimeError (a limit of _VisitNode, or
// anything else that is one), prints the walker's line for it and clears it:
// 0. -1 with the exception (or a failure of printing) left set.
int CatchRuntimeError() {
  if (!PyErr_ExceptionMatches(PyExc_RuntimeError)) return -1;
  Ref exc = Ref::steal(PyErr_GetRaisedException());
  Ref text = Ref::steal(PyObject_Repr(exc.get()));
  if (!text) return -1;
  Ref line = Ref::steal(PyUnicode_FromFormat(kLimitLine, text.get()));
  if (!line) return -1;
  return zelvo::PrintLine(line.get());
}

// Back to idle: no logical line, both counts 0, no loaded names. The
// pending exception, if any, survives what releasing the objects runs.
void ResetAfterWalk(CNodeWalker* self) {
  PyObject* exc = PyErr_GetRaisedException();
  zelvo::SetRef(self->_fLogical, Py_None);
  self->_fVisitCount = 0;
  self->_fRecurseCount = 0;
  if (self->_fLoadedNames && PyDict_Check(self->_fLoadedNames)) {
    Ref names = Ref::borrow(self->_fLoadedNames);
    PyDict_Clear(names.get());
  }
  if (PyErr_Occurred()) PyErr_WriteUnraisable(Obj(self));
  PyErr_SetRaisedException(exc);
}

// Whether a walk is in progress: one was given a logical line, or a visit
// is running (a walk given None as its line, or a visit called directly).
bool Walking(CNodeWalker* self) {
  return (self->_fLogical && self->_fLogical != Py_None) || self->_fRecurseCount > 0;
}

// The record helpers' common part: (name, info) in UTF-8 appended to the
// line with the operation `append`.
template <class Append>
PyObject* AddRecord(CNodeWalker* self, PyObject* name, PyObject* info, const char* what, Append append) {
  PyObject* logical = self->_fLogical ? self->_fLogical : Py_None;
  if (logical == Py_None || !IsA(logical, ::pysource::logicalline::gLogicallineClasses.CLogicalLineType))
    return NoAttribute(logical, what);
  Ref keep = Ref::borrow(logical);
  Ref n = Ref::steal(su::gStrutils.AsUtf8(name ? name : Py_None, 0, nullptr));
  if (!n) return nullptr;
  Ref i = Ref::steal(su::gStrutils.AsUtf8(info ? info : Py_None, 0, nullptr));
  if (!i) return nullptr;
  auto* line = reinterpret_cast<::pysource::logicalline::CLogicalLine*>(logical);
  if (Done(append(line, n.get(), i.get())) < 0) return nullptr;
  Py_RETURN_NONE;
}

}  // namespace

// --- construction -------------------------------------------------------------------------

int CNodeWalker_Init(CNodeWalker* self, PyObject* version_triple) {
  zelvo::SetRef(self->_fLogical, Py_None);
  self->_fLoadNameContext = 1;
  Ref names = Ref::steal(PyDict_New());
  if (!names) return -1;
  zelvo::SetRef(self->_fLoadedNames, names.get());
  self->_fStoreWithinSubExpr = 0;
  self->_fVisitCount = 0;
  self->_fRecurseCount = 0;
  self->_fMaxVisits = 10000;
  self->_fMaxRecurseCount = 40;
  self->_fIncludeExprText = 1;
  self->_fIncludeOperatorExpressions = 1;
  self->_fMaxOperatorExpressionLength = 120;
  Ref three = Ref::steal(Py_BuildValue("(ii)", 3, 0));
  if (!three) return -1;
  int py3 = PyObject_RichCompareBool(version_triple ? version_triple : Py_None, three.get(), Py_GE);
  if (py3 < 0) return -1;
  self->_fPy3 = py3;
  PyObject* flag = self->_fIncludeExprText ? Py_True : Py_False;
  Ref kwargs = Ref::steal(PyDict_New());
  if (!kwargs || PyDict_SetItemString(kwargs.get(), "include_string_contents", flag) < 0 ||
      PyDict_SetItemString(kwargs.get(), "include_bracket_text", flag) < 0 ||
      PyDict_SetItemString(kwargs.get(), "include_arg_text", flag) < 0)
    return -1;
  Ref empty = Ref::steal(PyTuple_New(0));
  if (!empty) return -1;
  Ref conv = Ref::steal(PyObject_Call(Obj(Cls().CNodeToTextConverterType), empty.get(), kwargs.get()));
  if (!conv) return -1;
  zelvo::SetRef(self->_fToText, conv.get());
  return 0;
}

// --- Walk ---------------------------------------------------------------------------------

PyObject* CNodeWalker_Walk(CNodeWalker* self, CNode* node, ::pysource::logicalline::CLogicalLine* logical) {
  // Any walk in progress refuses another, also one given no line: the inner
  // walk's reset would clear the running walk's counts and names.
  if (Walking(self)) {
    PyErr_SetString(PyExc_ValueError, "Only one logical may be walked at a time");
    return nullptr;
  }
  PyObject* root = NodeOrNone(node);
  if (root == Py_None) Py_RETURN_NONE;
  Ref keep = Ref::borrow(root);
  zelvo::SetRef(self->_fLogical, NodeOrNone(logical));
  self->_fLoadNameContext = 1;
  self->_fStoreWithinSubExpr = 0;
  // A limit ends the visits, not the walk: the line is printed, and the
  // names read up to there are still recorded (an import line records none).
  int rc = Visit(self, root);
  if (rc < 0) rc = CatchRuntimeError();
  if (rc == 0) {
    rc = Done(self->vtab->_ProcessNamesFound(self, reinterpret_cast<CNode*>(root)));
    if (rc < 0) rc = CatchRuntimeError();
  }
  ResetAfterWalk(self);
  if (rc < 0) return nullptr;
  Py_RETURN_NONE;
}

// --- dispatch and children ----------------------------------------------------------------

PyObject* CNodeWalker__VisitNode(CNodeWalker* self, CNode* node) {
  if (self->_fVisitCount < INT32_MAX) ++self->_fVisitCount;
  if (self->_fVisitCount > self->_fMaxVisits) {
    PyErr_SetString(PyExc_RuntimeError, "Maximum number of calls to _VisitNode exceeded");
    return nullptr;
  }
  if (self->_fRecurseCount >= self->_fMaxRecurseCount) {
    PyErr_SetString(PyExc_RuntimeError, "Maximum recurse count in _VisitNode exceeded");
    return nullptr;
  }
  ++self->_fRecurseCount;
  PyObject* o = NodeOrNone(node);
  Ref keep = Ref::borrow(o);
  auto* n = reinterpret_cast<CNode*>(o);
  PyObject* r = nullptr;
  int row = RowFor(Py_TYPE(o));
  if (row >= 0)
    r = kRows[row].visit(self, n);
  else
    r = self->vtab->_VisitChildren(self, n);
  --self->_fRecurseCount;
  return r;
}

PyObject* CNodeWalker__VisitChildren(CNodeWalker* self, CNode* node) {
  PyObject* o = NodeOrNone(node);
  if (o == Py_None) return NoAttribute(o, "fChildren");
  Ref children = Ref::borrow(reinterpret_cast<CNode*>(o)->fChildren);
  if (!children || children.get() == Py_None) Py_RETURN_NONE;
  for (Py_ssize_t i = 0;; ++i) {
    Py_ssize_t n = PyObject_Length(children.get());
    if (n < 0) return nullptr;
    if (i >= n) break;
    Ref child = Ref::steal(PySequence_GetItem(children.get(), i));
    if (!child) return nullptr;
    if (child.get() != Py_None && !IsA(child.get(), Cls().CNodeType)) return CannotConvert(child.get(), Cls().CNodeType);
    if (Visit(self, child.get()) < 0) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* CNodeWalker__RaiseIfNotInstance(CNodeWalker*, CNode* node, PyObject* cls) {
  PyObject* o = NodeOrNone(node);
  int r = PyObject_IsInstance(o, cls ? cls : Py_None);
  if (r < 0) return nullptr;
  if (!r) {
    Ref text = Ref::steal(PyUnicode_FromFormat("Node is not a %R: %R", cls ? cls : Py_None, o));
    if (text) PyErr_SetObject(PyExc_ValueError, text.get());
    return nullptr;
  }
  Py_RETURN_NONE;
}

// --- loaded names -------------------------------------------------------------------------

PyObject* CNodeWalker__ProcessLoadName(CNodeWalker* self, PyObject* name) {
  static PyObject* empty = PyUnicode_InternFromString("");
  if (!empty) return nullptr;
  Ref names = Ref::borrow(self->_fLoadedNames ? self->_fLoadedNames : Py_None);
  if (PyObject_SetItem(names.get(), name ? name : Py_None, empty) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CNodeWalker__ProcessNamesFound(CNodeWalker* self, CNode* node) {
  PyObject* root = NodeOrNone(node);
  if (IsA(root, Cls().CImportNamesStmtType) || IsA(root, Cls().CFromImportStmtType)) Py_RETURN_NONE;
  Ref names = Ref::borrow(self->_fLoadedNames ? self->_fLoadedNames : Py_None);
  if (!PyDict_Check(names.get())) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not iterable", Py_TYPE(names.get())->tp_name);
    return nullptr;
  }
  Py_ssize_t size = PyDict_GET_SIZE(names.get());
  Py_ssize_t pos = 0;
  PyObject* key;
  PyObject* value;
  while (PyDict_Next(names.get(), &pos, &key, &value)) {
    Ref k = Ref::borrow(key);
    if (zelvo::AssertionsEnabled() && k.get() == Py_None) {
      PyErr_SetNone(PyExc_AssertionError);
      return nullptr;
    }
    if (Done(self->vtab->_AddTypeEquiv(self, k.get(), SiVar(si::gSymbolinfo.kGetPrefix))) < 0) return nullptr;
    if (PyDict_GET_SIZE(names.get()) != size) {
      PyErr_SetString(PyExc_RuntimeError, "dictionary changed size during iteration");
      return nullptr;
    }
  }
  Py_RETURN_NONE;
}

// --- recording primitives -----------------------------------------------------------------

PyObject* CNodeWalker__AddTypeEquiv(CNodeWalker* self, PyObject* name, PyObject* equiv) {
  return AddRecord(self, name, equiv, "AppendTypeEquiv", [](auto* line, PyObject* n, PyObject* i) {
    return line->vtab->AppendTypeEquiv(line, n, i);
  });
}

PyObject* CNodeWalker__AddArgInfoBytes(CNodeWalker* self, PyObject* name, PyObject* ibytes) {
  return AddRecord(self, name, ibytes, "AppendArgTypeEquiv", [](auto* line, PyObject* n, PyObject* i) {
    return line->vtab->AppendArgTypeEquiv(line, n, i);
  });
}

PyObject* CNodeWalker__AddNameDefined(CNodeWalker* self, PyObject* name) {
  return self->vtab->_AddTypeEquiv(self, name, SiVar(si::gSymbolinfo.kSetPrefix));
}

PyObject* CNodeWalker__AddArgNameDefined(CNodeWalker* self, PyObject* name) {
  return self->vtab->_AddArgInfoBytes(self, name, SiVar(si::gSymbolinfo.kSetPrefix));
}

}  // namespace pysource::nodelore
