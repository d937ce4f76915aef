// nodeconsumer: node operations called natively, by slot name, as the
// walkers and the inference modules call them, and trees built by hand.
//
//   call(obj, name, *args)  the slot `name` of the table of obj's nearest
//                           class of pysource.nodelore, dispatch flag clear (a
//                           Python subclass's override answers)
//   slots(cls)              the slot names of that table, in slot order
//   build(tree)             nodes from nested (class, text, context, children)
//                           tuples; class is a node class (a node without
//                           class info, as the parser makes pseudo nodes) or a
//                           CNodeClassInfo (its fCls is called with it, as the
//                           factory does); children is None or a sequence
//                           whose entries are tuples (built), None or any
//                           other object (kept as it is)
//   as_name_fields(rec)     (module_name, as_name) of a CAsName record
#include <cstring>

#include "nodelore.h"
#include "nodelore_classes_probe.h"
#include "namespaces.h"

namespace nodeconsumer {

using zelvo::Ref;

namespace {

constexpr const char kPrefix[] = "pysource.nodelore.";

// The short name of the nearest class of pysource.nodelore in the MRO of
// `type` that has a table, or null (TypeError set).
const char* TableClass(PyTypeObject* type) {
  PyObject* mro = type->tp_mro;
  Py_ssize_t n = mro && PyTuple_Check(mro) ? PyTuple_GET_SIZE(mro) : 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    const char* name = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_name;
    if (std::strncmp(name, kPrefix, sizeof(kPrefix) - 1) != 0) continue;
    const char* shortname = name + sizeof(kPrefix) - 1;
    for (const auto* p = nl::probe::kSlotProbes; p->cls; ++p)
      if (std::strcmp(p->cls, shortname) == 0) return p->cls;
  }
  PyErr_Format(PyExc_TypeError, "%.200s has no table of native operations", type->tp_name);
  return nullptr;
}

PyObject* Call(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  if (kw && PyTuple_GET_SIZE(kw)) {
    PyErr_SetString(PyExc_TypeError, "call() takes no keyword arguments");
    return nullptr;
  }
  if (nargs < 2 || !PyUnicode_Check(args[1])) {
    PyErr_SetString(PyExc_TypeError, "call(obj, name, *args): name must be a str");
    return nullptr;
  }
  const char* cls = TableClass(Py_TYPE(args[0]));
  const char* slot = cls ? PyUnicode_AsUTF8(args[1]) : nullptr;
  if (!slot) return nullptr;
  for (const auto* p = nl::probe::kSlotProbes; p->cls; ++p) {
    if (std::strcmp(p->cls, cls) != 0 || std::strcmp(p->slot, slot) != 0) continue;
    if (!p->call) {
      PyErr_Format(PyExc_TypeError, "%s.%s takes native arguments only", cls, slot);
      return nullptr;
    }
    return p->call(args[0], args + 2, nargs - 2);
  }
  PyErr_Format(PyExc_AttributeError, "%s has no slot %s", cls, slot);
  return nullptr;
}

PyObject* Slots(PyObject*, PyObject* cls) {
  if (!PyType_Check(cls)) {
    PyErr_SetString(PyExc_TypeError, "slots() takes a class");
    return nullptr;
  }
  const char* name = TableClass(reinterpret_cast<PyTypeObject*>(cls));
  if (!name) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  for (const auto* p = nl::probe::kSlotProbes; p->cls; ++p) {
    if (std::strcmp(p->cls, name) != 0) continue;
    Ref s = Ref::steal(PyUnicode_FromString(p->slot));
    if (!s || PyList_Append(out.get(), s.get()) < 0) return nullptr;
  }
  return out.release();
}

PyObject* BuildTree(PyObject* tree);

PyObject* BuildEntry(PyObject* entry) {
  if (PyTuple_Check(entry)) return BuildTree(entry);
  return Py_NewRef(entry);
}

PyObject* BuildNode(PyObject* tree) {
  if (PyTuple_GET_SIZE(tree) != 4) {
    PyErr_SetString(PyExc_ValueError, "a tree is a (class, text, context, children) tuple");
    return nullptr;
  }
  PyObject* kind = PyTuple_GET_ITEM(tree, 0);
  PyObject* text = PyTuple_GET_ITEM(tree, 1);
  PyObject* context = PyTuple_GET_ITEM(tree, 2);
  PyObject* children = PyTuple_GET_ITEM(tree, 3);
  if (text != Py_None && !PyUnicode_Check(text)) {
    PyErr_Format(PyExc_TypeError, "a node's text is a str or None, not %.200s", Py_TYPE(text)->tp_name);
    return nullptr;
  }
  Ref node;
  if (PyObject_TypeCheck(kind, nl::gNodeloreClasses.CNodeClassInfoType)) {
    node = Ref::steal(PyObject_CallOneArg(reinterpret_cast<nl::CNodeClassInfo*>(kind)->fCls, kind));
  } else if (PyType_Check(kind) &&
             PyType_IsSubtype(reinterpret_cast<PyTypeObject*>(kind), nl::gNodeloreClasses.CNodeType)) {
    node = Ref::steal(PyObject_CallNoArgs(kind));
  } else {
    PyErr_Format(PyExc_TypeError, "a node class or class info, not %.200s", Py_TYPE(kind)->tp_name);
    return nullptr;
  }
  if (!node) return nullptr;
  if (!nl::IsNode(node.get())) {
    PyErr_Format(PyExc_TypeError, "the class made %.200s, not a node", Py_TYPE(node.get())->tp_name);
    return nullptr;
  }
  Ref list;
  if (children != Py_None) {
    Ref seq = Ref::steal(PySequence_Fast(children, "children must be None or a sequence"));
    if (!seq) return nullptr;
    Py_ssize_t n = PySequence_Fast_GET_SIZE(seq.get());
    list = Ref::steal(PyList_New(n));
    if (!list) return nullptr;
    for (Py_ssize_t i = 0; i < n; ++i) {
      PyObject* child = BuildEntry(PySequence_Fast_GET_ITEM(seq.get(), i));
      if (!child) return nullptr;
      PyList_SET_ITEM(list.get(), i, child);
    }
  } else {
    list = Ref::none();
  }
  auto* n = reinterpret_cast<nl::CNode*>(node.get());
  zelvo::SetRef(n->fText, text);
  zelvo::SetRef(n->fContext, context);
  zelvo::SetRef(n->fChildren, list.get());
  return node.release();
}

PyObject* BuildTree(PyObject* tree) {
  if (Py_EnterRecursiveCall(" in build")) return nullptr;
  PyObject* r = BuildNode(tree);
  Py_LeaveRecursiveCall();
  return r;
}

PyObject* Build(PyObject*, PyObject* tree) {
  if (tree == Py_None) Py_RETURN_NONE;
  if (!PyTuple_Check(tree)) {
    PyErr_SetString(PyExc_TypeError, "build() takes a (class, text, context, children) tuple or None");
    return nullptr;
  }
  return BuildTree(tree);
}

// The two fields of a CAsName record, which Python cannot read.
PyObject* AsNameFields(PyObject*, PyObject* rec) {
  if (!zelvo::CheckArgType(rec, nl::gNodeloreClasses.CAsNameType, "rec", false, false)) return nullptr;
  auto* r = reinterpret_cast<nl::CAsName*>(rec);
  return PyTuple_Pack(2, r->module_name, r->as_name);
}

PyMethodDef gCallFunctions[] = {
    {"as_name_fields", AsNameFields, METH_O, nullptr},
    ZELVO_FASTCALL_DEF("call", Call, nullptr),
    {"slots", Slots, METH_O, nullptr},
    {"build", Build, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int AddNodeCallFunctions(PyObject* module) {
  return zelvo::AddFunctions(module, gCallFunctions, "nodeconsumer");
}

}  // namespace nodeconsumer
