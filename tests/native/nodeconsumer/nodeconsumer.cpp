// nodeconsumer: a test-only module that binds pysource.nodelore the way an
// inference module does (its classes by type with their tables, the published
// functions, the form of FinishedWithNode), offers a NodeConverter whose
// convert calls the factory's ConvertSingleNode as the parser driver's does,
// and exposes the factory's native-only operations and the state-list build.
#include <cstring>

#include "nodelore.h"
#include "nodelore_classes_probe.h"
#include "nodelore_forms.h"
#include "nodeconsumer_classes_impl.h"
#include "optpgen.h"
#include "namespaces.h"

namespace nodeconsumer {

using zelvo::Ref;

// Lets Python code drive the native side of a node factory, and supplies a converter that forwards
// to the same factory table. The typical wrapper parses its arguments, checks the type of an
// object before casting it to its native struct, calls through that object's table or a bound
// function, and passes a null result straight back as the error. The converter keeps its factory
// in fFactory, where Py_None stands for no factory. SlotList and CallSlot work from one probe
// table, so the first tells which entries the second can call. The module body then registers the
// forms, the node calls and these wrappers.
int Converter_Init(Converter* self, nl::CNodeFactory* factory) {
  zelvo::SetRef(self->fFactory, reinterpret_cast<PyObject*>(factory ? factory : nullptr));
  // Py_None, not a null pointer, is the stored mark for a missing factory, and Converter_convert
  // compares against exactly that.
  if (!factory) zelvo::SetRef(self->fFactory, Py_None);
  return 0;
}

PyObject* Converter_convert(Converter* self, int type, PyObject* value, PyObject* context,
                                    PyObject* children) {
  // This test has to come before the cast, because None has no factory layout and reading vtab
  // from it would follow a garbage pointer.
  if (self->fFactory == Py_None) {
    PyErr_SetString(PyExc_ValueError, "the converter has no factory");
    return nullptr;
  }
  // Counted before the call, so a conversion that fails in the factory still counts, while one
  // refused for want of a factory does not.
  ++self->fCalls;
  auto* f = reinterpret_cast<nl::CNodeFactory*>(self->fFactory);
  return f->vtab->ConvertSingleNode(f, type, value, context, children);
}

int AddNodeCallFunctions(PyObject* module);  // nodecalls.cpp

namespace {

// Gives back the argument itself under its native type, as a borrowed pointer that is good while
// the caller holds the argument. On null the wrappers return without setting an error, so they
// rely on the check having set one.
nl::CNodeFactory* Factory(PyObject* o) {
  if (!zelvo::CheckArgType(o, nl::gNodeloreClasses.CNodeFactoryType, "factory", false, false)) return nullptr;
  return reinterpret_cast<nl::CNodeFactory*>(o);
}

// Declares spec and a in the enclosing function and returns null from it when parsing fails, so it
// needs parameters named args, nargs and kw. Each use here requires as many arguments as it lists
// names, so the wrappers don't test a[i] for null; a use with optional names would have to.
#define ARGS(name, required, ...)                    \
  ZELVO_ARGSPEC(spec, name, required, __VA_ARGS__);  \
  PyObject* a[spec.count];                           \
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;

PyObject* ConvertSingleNode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("convert_single_node", 5, "factory", "type", "text", "context", "children");
  int type;
  nl::CNodeFactory* f = Factory(a[0]);
  // The order matters: a failed factory check skips the integer conversion, so the first error
  // stands, and type is not read unless it was set.
  if (!f || !zelvo::ToInt(a[1], &type)) return nullptr;
  return f->vtab->ConvertSingleNode(f, type, a[2], a[3], a[4]);
}

PyObject* NewNode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("new_node", 6, "factory", "cls_info", "type", "text", "context", "children");
  int type;
  nl::CNodeFactory* f = Factory(a[0]);
  // The class info is cast to its native struct below, so its type is checked here first; text,
  // context and children go on as plain objects.
  if (!f || !zelvo::CheckArgType(a[1], nl::gNodeloreClasses.CNodeClassInfoType, "cls_info", true, false) ||
      !zelvo::ToInt(a[2], &type))
    return nullptr;
  return f->vtab->NewNode(f, reinterpret_cast<nl::CNodeClassInfo*>(a[1]), type, a[3], a[4], a[5]);
}

// One body for three factory slots that take the same arguments. kWhich picks both the reported
// name and the slot, so the order of kNames must agree with the tests at the end; valid values are
// 0 to 2.
template <int kWhich>
PyObject* Leaf(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const char* const kNames[] = {"new_keyword_node", "new_name_node", "create_operator_node"};
  static const char* const names[] = {"factory", "text", "context"};
  // Built by hand because the name depends on kWhich. Both 3s equal the number of names and the
  // size of a.
  const zelvo::ArgSpec spec{kNames[kWhich], names, 3, 3};
  PyObject* a[3];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  nl::CNodeFactory* f = Factory(a[0]);
  if (!f) return nullptr;
  if (kWhich == 0) return f->vtab->NewKeywordNode(f, a[1], a[2]);
  if (kWhich == 1) return f->vtab->NewNameNode(f, a[1], a[2]);
  return f->vtab->CreateOperatorNode(f, a[1], a[2]);
}

PyObject* DiscardNodes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("discard_nodes", 2, "factory", "node");
  nl::CNodeFactory* f = Factory(a[0]);
  if (!f || !zelvo::CheckArgType(a[1], nl::gNodeloreClasses.CNodeType, "node", true, false)) return nullptr;
  return f->vtab->DiscardNodes(f, reinterpret_cast<nl::CNode*>(a[1]));
}

PyObject* RecursiveConvert(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("recursive_convert", 3, "factory", "raw_node", "depth");
  Py_ssize_t depth;
  nl::CNodeFactory* f = Factory(a[0]);
  // The raw node is handed over as a plain object; depth alone is converted, to a Py_ssize_t.
  if (!f || !zelvo::ToSsize(a[2], &depth)) return nullptr;
  return f->vtab->RecursiveConvert(f, a[1], depth);
}

// The published hand-back, with a depth.
PyObject* FinishedWithNodeAt(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("finished_with_node_at", 2, "node", "depth");
  Py_ssize_t depth;
  if (!zelvo::CheckArgType(a[0], nl::gNodeloreClasses.CNodeType, "node", true, false) ||
      !zelvo::ToSsize(a[1], &depth))
    return nullptr;
  // Goes through the bound function table rather than a class table, which is why this wrapper
  // takes no factory.
  return nl::gNodelore.FinishedWithNode(reinterpret_cast<nl::CNode*>(a[0]), depth);
}

PyObject* IsTupleLiteralNode(PyObject*, PyObject* node) {
  if (!zelvo::CheckArgType(node, nl::gNodeloreClasses.CNodeType, "node", true, false)) return nullptr;
  int r = nl::gNodelore.IsTupleLiteralNode(reinterpret_cast<nl::CNode*>(node), 0);
  // A result of -2 means an error is pending and becomes null; other values reach Python as an
  // int, not a bool.
  return r == -2 ? nullptr : PyLong_FromLong(r);
}

// The parser driver's state-list build for `grammar`, on a driver object made
// without its constructor.
PyObject* BuildClsForStateList(PyObject*, PyObject* grammar) {
  PyTypeObject* t = nl::gNodeloreClasses.CPGenParserImplType;
  Ref empty = Ref::steal(PyTuple_New(0));
  // If the empty tuple could not be made, null is passed along, so the single test below covers
  // both failures. tp_new is called directly, so no initializer runs.
  Ref parser = Ref::steal(empty ? t->tp_new(t, empty.get(), nullptr) : nullptr);
  if (!parser) return nullptr;
  auto* p = reinterpret_cast<nl::CPGenParserImpl*>(parser.get());
  zelvo::SetRef(p->_fGrammar, grammar);
  // The result is computed before the parser reference is dropped, so the driver object outlives
  // the call.
  return p->vtab->_BuildClsForStateList(p);
}

// Sets a node's children as the parser driver sets those of the pseudo nodes
// it makes by calling their class without a class info.
PyObject* SetChildren(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("set_children", 2, "node", "children");
  if (!zelvo::CheckArgType(a[0], nl::gNodeloreClasses.CNodeType, "node", false, false) ||
      !zelvo::CheckArgType(a[1], &PyList_Type, "children", true, true))
    return nullptr;
  // Written straight into the native field, since Python code can only read it.
  zelvo::SetRef(reinterpret_cast<nl::CNode*>(a[0])->fChildren, a[1]);
  Py_RETURN_NONE;
}

// Calls of the node operations through the bound tables.
PyObject* ChildCounts(PyObject*, PyObject* node) {
  if (!zelvo::CheckArgType(node, nl::gNodeloreClasses.CNodeType, "node", false, false)) return nullptr;
  auto* n = reinterpret_cast<nl::CNode*>(node);
  // Asks for the count by three routes: the public slot, the underscore slot and the inline
  // function. If all of them find 3 children the result is (3, 3, 3), and a route that disagrees
  // shows by its position.
  Py_ssize_t a = n->vtab->GetChildCount(n, 0), b = n->vtab->_GetChildCount(n), c = nl::CNode__GetChildCount(n);
  // One -2 is enough to fail the whole call, since an error is then pending.
  if (a == -2 || b == -2 || c == -2) return nullptr;
  return Py_BuildValue("(nnn)", a, b, c);
}

PyObject* ChildText(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("child_text", 2, "node", "index");
  Py_ssize_t i;
  if (!zelvo::CheckArgType(a[0], nl::gNodeloreClasses.CNodeType, "node", false, false) || !zelvo::ToSsize(a[1], &i))
    return nullptr;
  auto* n = reinterpret_cast<nl::CNode*>(a[0]);
  // Each lookup runs only if the one before it succeeded, so none is entered with an error
  // pending, and testing the last one covers all three. The index is not range-checked here.
  Ref via_table = Ref::steal(n->vtab->_GetChildText(n, i));
  Ref dispatched = Ref::steal(via_table ? n->vtab->GetChildText(n, i, 0) : nullptr);
  Ref inline_text = Ref::steal(dispatched ? nl::CNode__GetChildText(n, i) : nullptr);
  if (!inline_text) return nullptr;
  // PyTuple_Pack takes its own references, so the three Refs still release theirs.
  return PyTuple_Pack(3, via_table.get(), dispatched.get(), inline_text.get());
}

PyObject* SubExpr(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ARGS("sub_expr", 2, "node", "index");
  Py_ssize_t i;
  // The check asks for an expression and not just a node, because the two slots used below are
  // reached through the expression's table.
  if (!zelvo::CheckArgType(a[0], nl::gNodeloreClasses.CExpressionType, "node", false, false) ||
      !zelvo::ToSsize(a[1], &i))
    return nullptr;
  auto* n = reinterpret_cast<nl::CExpression*>(a[0]);
  Py_ssize_t count = n->vtab->GetSubExprCount(n, 0);
  if (count == -2) return nullptr;
  Ref sub = Ref::steal(n->vtab->GetSubExpr(n, i, 0));
  if (!sub) return nullptr;
  // The O format adds a reference of its own, so sub can still drop its one on return.
  return Py_BuildValue("(nO)", count, sub.get());
}

// [(class, slot, callable from Python)] of every class, in table order, as
// this module's view of the tables has them.
PyObject* SlotList(PyObject*, PyObject*) {
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  // The probe table ends at an entry whose class name is null.
  for (const auto* p = nl::probe::kSlotProbes; p->cls; ++p) {
    Ref item = Ref::steal(Py_BuildValue("(ssO)", p->cls, p->slot, p->call ? Py_True : Py_False));
    // The append takes its own reference, so item is released on each round; on failure the
    // partial list is released too.
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
  }
  return out.release();
}

// call_slot(class, slot, obj, *args): the slot called through the bound table.
PyObject* CallSlot(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 3) {
    PyErr_SetString(PyExc_TypeError, "call_slot(class, slot, obj, *args)");
    return nullptr;
  }
  // The character buffers belong to the str arguments, so they stay valid during the call. A
  // non-str gives null with the error already set.
  const char* cls = PyUnicode_AsUTF8(args[0]);
  const char* slot = cls ? PyUnicode_AsUTF8(args[1]) : nullptr;
  if (!slot) return nullptr;
  // An entry without a call function is passed over, so a slot that is listed but not callable
  // ends in the same LookupError as an unknown name. With five arguments, the probe gets the third
  // as its object and the last two as a list of length 2.
  for (const auto* p = nl::probe::kSlotProbes; p->cls; ++p)
    if (std::strcmp(p->cls, cls) == 0 && std::strcmp(p->slot, slot) == 0 && p->call)
      return p->call(args[2], args + 3, nargs - 3);
  PyErr_Format(PyExc_LookupError, "no callable slot %s.%s", cls, slot);
  return nullptr;
}

// The number given to Leaf must match the Python name beside it. CallSlot is cast by way of a
// plain function pointer because its signature differs from PyCFunction, and it takes no keywords.
// The null entry ends the table.
PyMethodDef gFunctions[] = {
    {"slot_list", SlotList, METH_NOARGS, nullptr},
    {"call_slot", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CallSlot)), METH_FASTCALL, nullptr},
    ZELVO_FASTCALL_DEF("convert_single_node", ConvertSingleNode, nullptr),
    ZELVO_FASTCALL_DEF("new_node", NewNode, nullptr),
    ZELVO_FASTCALL_DEF("new_keyword_node", Leaf<0>, nullptr),
    ZELVO_FASTCALL_DEF("new_name_node", Leaf<1>, nullptr),
    ZELVO_FASTCALL_DEF("create_operator_node", Leaf<2>, nullptr),
    ZELVO_FASTCALL_DEF("discard_nodes", DiscardNodes, nullptr),
    ZELVO_FASTCALL_DEF("recursive_convert", RecursiveConvert, nullptr),
    ZELVO_FASTCALL_DEF("finished_with_node_at", FinishedWithNodeAt, nullptr),
    {"is_tuple_literal_node", IsTupleLiteralNode, METH_O, nullptr},
    {"build_cls_for_state_list", BuildClsForStateList, METH_O, nullptr},
    {"child_counts", ChildCounts, METH_O, nullptr},
    ZELVO_FASTCALL_DEF("set_children", SetChildren, nullptr),
    ZELVO_FASTCALL_DEF("child_text", ChildText, nullptr),
    ZELVO_FASTCALL_DEF("sub_expr", SubExpr, nullptr),
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int NodeloreconsumerBody(PyObject* module) {
  // A failure in either step returns -1 before this file's own functions are added.
  if (nl::AddNodeloreForms(module) < 0 || AddNodeCallFunctions(module) < 0) return -1;
  return zelvo::AddFunctions(module, gFunctions, "nodeconsumer");
}
}  // namespace nodeconsumer
