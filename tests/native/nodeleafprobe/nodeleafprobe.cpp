// nodeleafprobe: a test-only module that binds nodelore's classes by type and
// offers what tests cannot reach from Python: leaf and symbol nodes made with
// a given text and children (the node fields are read-only there), and the
// native-only sequence helpers of the walkers and the parser driver.
#include "leafhelpers.h"
#include "nodelore.h"
#include "nodeleafprobe_classes_impl.h"
#include "namespaces.h"

namespace {

using zelvo::Ref;

// make_node(cls, text=None, children=None, context=None): a node of a node
// class (or a Python subclass), made without a class info and filled in.
PyObject* MakeNode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  ZELVO_ARGSPEC(spec, "make_node", 1, "cls", "text", "children", "context");
  PyObject* a[4];
  if (!zelvo::ParseArgs(spec, args, nargs, kwnames, a)) return nullptr;
  PyObject* cls = a[0];
  if (!PyType_Check(cls) ||
      !PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(cls), nl::gNodeloreClasses.CNodeType)) {
    PyErr_SetString(PyExc_TypeError, "make_node: cls must be a node class");
    return nullptr;
  }
  PyObject* text = a[1] ? a[1] : Py_None;
  PyObject* children = a[2] ? a[2] : Py_None;
  if (text != Py_None && !PyUnicode_Check(text)) {
    PyErr_SetString(PyExc_TypeError, "make_node: text must be a str or None");
    return nullptr;
  }
  if (children != Py_None) {
    if (!PyList_CheckExact(children)) {
      PyErr_SetString(PyExc_TypeError, "make_node: children must be a list or None");
      return nullptr;
    }
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(children); ++i) {
      if (!PyObject_TypeCheck(PyList_GET_ITEM(children, i), nl::gNodeloreClasses.CNodeType)) {
        PyErr_SetString(PyExc_TypeError, "make_node: every child must be a node");
        return nullptr;
      }
    }
  }
  // Constructed without the initializer: every field None, as a node without a class info has them.
  auto* type = reinterpret_cast<PyTypeObject*>(cls);
  Ref empty = Ref::steal(PyTuple_New(0));
  Ref node = Ref::steal(empty ? type->tp_new(type, empty.get(), nullptr) : nullptr);
  if (!node) return nullptr;
  auto* n = reinterpret_cast<nl::CNode*>(node.get());
  zelvo::SetRef(n->fText, text);
  zelvo::SetRef(n->fChildren, children);
  zelvo::SetRef(n->fContext, a[3] ? a[3] : Py_None);
  return node.release();
}

PyObject* ExpandSeqLiteral(PyObject*, PyObject* node) {
  if (!zelvo::CheckArgType(node, nl::gNodeloreClasses.CNodeType, "node", true, false)) return nullptr;
  return nl::ExpandSeqLiteral(reinterpret_cast<nl::CNode*>(node));
}

PyObject* NextNonRemovedToken(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr;
  int i;
  if (!zelvo::ToInt(args[1], &i)) return nullptr;
  return nl::NextNonRemovedTokenInTuple(args[0], i);
}

PyMethodDef gMethods[] = {
    ZELVO_FASTCALL_DEF("make_node", MakeNode, nullptr),
    {"expand_seq_literal", ExpandSeqLiteral, METH_O, nullptr},
    {"next_non_removed_token", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NextNonRemovedToken)),
     METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace nodeleafprobe {

int NodeleafprobeBody(PyObject* module) { return zelvo::AddFunctions(module, gMethods, "nodeleafprobe"); }

}  // namespace nodeleafprobe
