// walkconsumer: binds pysource.nodelore's classes by type and calls
// CDispatchWalker's Walk and _VisitNode through the bound table, so a Python
// subclass's override of Walk answers a native caller.
#include "dispatch.h"
#include "nodelore.h"
#include "walkconsumer_classes_impl.h"
#include "namespaces.h"

namespace walkconsumer {
namespace {

using zelvo::Ref;

nl::CDispatchWalker* Walker(PyObject* o) {
  if (!zelvo::CheckArgType(o, nl::gNodeloreClasses.CDispatchWalkerType, "walker", false, false)) return nullptr;
  return reinterpret_cast<nl::CDispatchWalker*>(o);
}

bool Node(PyObject* o, nl::CNode** out) {
  if (!zelvo::CheckArgType(o, nl::gNodeloreClasses.CNodeType, "node", true, false)) return false;
  *out = o == Py_None ? nullptr : reinterpret_cast<nl::CNode*>(o);
  return true;
}

// walk(walker, node, logical, first_in_def): Walk through the table.
PyObject* Walk(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "walk", 4, "walker", "node", "logical", "first_in_def");
  PyObject* a[4];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  nl::CDispatchWalker* w = Walker(a[0]);
  nl::CNode* node;
  int first;
  if (!w || !Node(a[1], &node) ||
      !zelvo::CheckArgType(a[2], ll::gLogicallineClasses.CLogicalLineType, "logical", true, false) ||
      !zelvo::ToFlag(a[3], &first))
    return nullptr;
  auto* logical = a[2] == Py_None ? nullptr : reinterpret_cast<ll::CLogicalLine*>(a[2]);
  return nl::gNodeloreClasses.CDispatchWalkerVtab->Walk(w, node, logical, first, 0);
}

// visit_node(walker, node): the native-only visit through the walker's table.
PyObject* VisitNode(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "visit_node", 2, "walker", "node");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  nl::CDispatchWalker* w = Walker(a[0]);
  nl::CNode* node;
  if (!w || !Node(a[1], &node)) return nullptr;
  return w->vtab->_VisitNode(w, node);
}

// walk_override_check(walker): the override check a native call of Walk
// makes, on a site of its own: (override found, whether the check looked the
// method up at all). The exact class answers without a look-up.
PyObject* WalkOverrideCheck(PyObject*, PyObject* walker) {
  if (!Walker(walker)) return nullptr;
  zelvo::OverrideSite site("Walk");
  Ref found;
  if (zelvo::FindOverride(walker, nl::gNodeloreClasses.CDispatchWalkerType, site, 0, &found) < 0) return nullptr;
  return Py_BuildValue("(OO)", found ? Py_True : Py_False, site.interned ? Py_True : Py_False);
}

PyMethodDef gFunctions[] = {
    ZELVO_FASTCALL_DEF("walk", Walk, nullptr),
    ZELVO_FASTCALL_DEF("visit_node", VisitNode, nullptr),
    {"walk_override_check", WalkOverrideCheck, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int WalkconsumerBody(PyObject* module) { return zelvo::AddFunctions(module, gFunctions, "walkconsumer"); }
}  // namespace walkconsumer
