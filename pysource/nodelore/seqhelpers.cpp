// Sequence helpers of the walkers and the parser driver: dropping simple
// parentheses, expanding a parenthesized sequence into its elements, and
// stepping over comments and continuations in a token tuple. They use only
// nodelore's class objects and the nodes' operation tables, so they run in
// any module that has bound those classes.
#include "leafhelpers.h"

#include "nodelore_classes.h"
#include "ref.h"
#include "tokentext.h"
#include "traceback.h"

namespace pysource::nodelore {

namespace {

using zelvo::Ref;

const NodeloreClasses& Classes() { return gNodeloreClasses; }

bool IsInstance(PyObject* o, PyTypeObject* type) { return o && type && PyObject_TypeCheck(o, type); }

// Child 0's text is "(": 1 or 0, -1 with an exception set.
int OpensWithParen(CNode* node) {
  Ref text = Ref::steal(node->vtab->GetChildText(node, 0, 0));
  if (!text) return -1;
  return zelvo::StrIsAscii(text.get(), "(");
}

// An atom of three children opening with "(" whose middle child is neither a
// test list nor a comprehension clause: sets *middle to that child (a new
// reference). 1 or 0, -1 with an exception set.
int SimpleParensMiddle(PyObject* o, Ref* middle) {
  if (!IsInstance(o, Classes().CAtomType)) return 0;
  auto* node = reinterpret_cast<CNode*>(o);
  Py_ssize_t n = node->vtab->GetChildCount(node, 0);
  if (n < 0 && PyErr_Occurred()) return -1;
  if (n != 3) return 0;
  int paren = OpensWithParen(node);
  if (paren <= 0) return paren;
  Ref child = Ref::steal(reinterpret_cast<PyObject*>(node->vtab->GetChild(node, 1, 0)));
  if (!child) return -1;
  if (IsInstance(child.get(), Classes().CTestListStarExprType) || IsInstance(child.get(), Classes().CCompForNodeType))
    return 0;
  *middle = std::move(child);
  return 1;
}

}  // namespace

PyObject* DropSimpleParensObject(PyObject* node) {
  Ref cur = Ref::borrow(node);
  for (;;) {
    Ref middle;
    int r = SimpleParensMiddle(cur.get(), &middle);
    if (r < 0) return nullptr;
    if (r == 0) return cur.release();
    cur = std::move(middle);
  }
}

PyObject* ExpandSeqLiteral(CNode* node) {
  Ref dropped = Ref::steal(DropSimpleParensObject(reinterpret_cast<PyObject*>(node)));
  if (!dropped) return nullptr;
  if (!IsInstance(dropped.get(), Classes().CAtomType)) Py_RETURN_NONE;
  auto* atom = reinterpret_cast<CNode*>(dropped.get());
  int paren = OpensWithParen(atom);
  if (paren < 0) return nullptr;
  if (!paren) Py_RETURN_NONE;
  Py_ssize_t n = atom->vtab->GetChildCount(atom, 0);
  if (n < 0 && PyErr_Occurred()) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  if (n == 2) return out.release();
  Ref child = Ref::steal(reinterpret_cast<PyObject*>(atom->vtab->GetChild(atom, 1, 0)));
  if (!child) return nullptr;
  if (!IsInstance(child.get(), Classes().CTestListStarExprType)) {
    if (PyList_Append(out.get(), child.get()) < 0) return nullptr;
    return out.release();
  }
  // The test list's Python methods, so that a subclass's own answers count.
  Ref count_obj = Ref::steal(PyObject_CallMethod(child.get(), "GetSubExprCount", nullptr));
  if (!count_obj) return nullptr;
  Py_ssize_t count = PyNumber_AsSsize_t(count_obj.get(), PyExc_OverflowError);
  if (count == -1 && PyErr_Occurred()) return nullptr;
  for (Py_ssize_t i = 0; i < count; ++i) {
    Ref item = Ref::steal(PyObject_CallMethod(child.get(), "GetSubExpr", "n", i));
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* NextNonRemovedTokenInTuple(PyObject* toks, int32_t i) {
  static const char kEntry[] = "pysource.nodelore.NextNonRemovedTokenInTuple";
  Py_ssize_t n = PyObject_Length(toks);
  if (n < 0) return zelvo::AddTraceback(kEntry), nullptr;
  // In the index type: i + 1 cannot overflow, and no index lies before the tuple.
  Py_ssize_t k = static_cast<Py_ssize_t>(i) + 1;
  if (k < 0) k = 0;
  for (; k < n; ++k) {
    Ref tok = Ref::steal(PySequence_GetItem(toks, k));
    if (!tok) return zelvo::AddTraceback(kEntry), nullptr;
    if (tok.get() == Py_None) {
      PyErr_SetString(PyExc_TypeError, "'NoneType' object is not subscriptable");
      return zelvo::AddTraceback(kEntry), nullptr;
    }
    if (!PyUnicode_Check(tok.get())) {
      zelvo::Expected("str", tok.get());
      return zelvo::AddTraceback(kEntry), nullptr;
    }
    if (PyUnicode_GET_LENGTH(tok.get()) == 0) {
      PyErr_SetString(PyExc_IndexError, "string index out of range");
      return zelvo::AddTraceback(kEntry), nullptr;
    }
    Py_UCS4 c = PyUnicode_READ_CHAR(tok.get(), 0);
    if (c != '\\' && c != '#') return tok.release();
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
