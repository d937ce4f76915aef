// del, decorator, lambda, global and nonlocal nodes. (Dotted names and
// decorator groups have no operations of their own: their class tells them
// apart.)
#include "accessors.h"

namespace pysource::nodelore {

using namespace access;
using zelvo::Ref;

namespace {

// The texts of the name children after the keyword of a global or nonlocal
// line, in order.
PyObject* DeclaredNames(CNode* self) {
  // The reference taken here keeps the list alive until the loop is done with its borrowed
  // entries.
  Ref children = Ref::borrow(ChildList(self));
  if (!children) return nullptr;
  ListBuilder out;
  // For "global a, b" the children are the keyword, a, the comma and b: index 0 is passed over
  // here, and the comma fails the name test below.
  for (Py_ssize_t i = 1; i < PyList_GET_SIZE(children.get()); ++i) {
    PyObject* child = PyList_GET_ITEM(children.get(), i);
    if (child == Py_None) continue;
    CNode* n = NodeEntry(child);
    if (!n) return nullptr;
    if (IsInstanceOf(child, gNodeloreClasses.CNameLiteralType) && !out.AddRef(n->fText)) return nullptr;
  }
  return out.Finish();
}

}  // namespace

// --- CDelStmt -------------------------------------------------------------------------------

PyObject* CDelStmt_GetExpressions(CDelStmt* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = ChildListLen(n);
  if (count < 0) return nullptr;
  // Anything but the keyword and one target gives an empty list, not an error; a negative count
  // has already returned as a failure.
  if (count != 2) return PyList_New(0);
  Ref target = Ref::borrow(PyList_GET_ITEM(n->fChildren, 1));
  // A target that is no test list is itself the single result, and a None child comes back as a
  // list holding None. PyList_SET_ITEM steals the reference that release gives up.
  if (target.get() == Py_None || !PyObject_TypeCheck(target.get(), gNodeloreClasses.CTestListStarExprType)) {
    PyObject* out = PyList_New(1);
    if (out) PyList_SET_ITEM(out, 0, target.release());
    return out;
  }
  // The target list's own methods, by name: a subclass's answer.
  Ref count_obj = Ref::steal(PyObject_CallMethod(target.get(), "GetSubExprCount", nullptr));
  if (!count_obj) return nullptr;
  Py_ssize_t sub_count;
  if (!zelvo::ToSsize(count_obj.get(), &sub_count)) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (Py_ssize_t i = 0; i < sub_count; ++i) {
    Ref sub = Ref::steal(PyObject_CallMethod(target.get(), "GetSubExpr", "n", i));
    if (!sub || PyList_Append(out.get(), sub.get()) < 0) return nullptr;
  }
  return out.release();
}

// --- CSingleDecorator -----------------------------------------------------------------------

PyObject* CSingleDecorator_GetDottedName(CSingleDecorator* self) {
  // In a decorator built by RelaxedDecorator this child is the whole expression after "@", so
  // callers may get more than a dotted name.
  return Result(DirectChild(AsNode(self), 1), gNodeloreClasses.CNodeType);
}

PyObject* CSingleDecorator_GetUsedArgList(CSingleDecorator* self) {
  CNode* n = AsNode(self);
  Py_ssize_t count = n->vtab->GetChildCount(n, 0);
  if (count == -2) return nullptr;
  // "@f(x)" has six children: "@", f, "(", x, ")" and the newline. "@f()" has five and passes this
  // test, but its child 4 is the newline, so the test for ")" gives None.
  if (count <= 4) Py_RETURN_NONE;
  int open = ChildTextIs(n, 2, "(");
  // The error value -2 would count as true, so it is tested before the answer is used.
  if (open == -2) return nullptr;
  if (!open) Py_RETURN_NONE;
  int close = ChildTextIs(n, 4, ")");
  if (close == -2) return nullptr;
  if (!close) Py_RETURN_NONE;
  Ref args = Ref::steal(Result(DirectChild(n, 3), gNodeloreClasses.CNodeType));
  if (!args) return nullptr;
  return GetUsedArgInfoList(reinterpret_cast<CNode*>(args.get()));
}

// --- CLambdaExpr ----------------------------------------------------------------------------

PyObject* CLambdaExpr_GetArgumentsNode(CLambdaExpr* self) {
  CNode* n = AsNode(self);
  int colon = ChildTextIs(n, 1, ":");
  if (colon == -2) return nullptr;
  // "lambda: 0" has its colon at child 1 and so no arguments node; in "lambda x: 0" that child is
  // x.
  if (colon) Py_RETURN_NONE;
  return Result(DirectChild(n, 1), gNodeloreClasses.CNodeType);
}

PyObject* CLambdaExpr_GetBodyExpr(CLambdaExpr* self) {
  // Counting from the end finds the body with or without parameters before the colon.
  return Result(DirectChild(AsNode(self), -1), gNodeloreClasses.CNodeType);
}

// --- CGlobalStmt, CNonlocalStmt -------------------------------------------------------------

PyObject* CGlobalStmt_GetUtf8NameList(CGlobalStmt* self) { return DeclaredNames(AsNode(self)); }
PyObject* CNonlocalStmt_GetUtf8NameList(CNonlocalStmt* self) { return DeclaredNames(AsNode(self)); }

}  // namespace pysource::nodelore
