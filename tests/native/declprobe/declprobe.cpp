// declprobe: a test-only module whose binding is declprobe.decl alone. It
// calls through what it bound and places the Python forms of two exporters'
// inline methods onto their classes, as a module that compiles them in does.
#include <Python.h>

#include "args.h"
#include "declprobe_classes_impl.h"
#include "destroyable.h"
#include "genprobe_classes.h"
#include "inferencectx_classes.h"
#include "locationcache.h"
#include "locationcache_forms.h"
#include "runtime.h"
#include "symbolinfo.h"
#include "symbolinfo_forms.h"
#include "namespaces.h"

namespace declprobe {

PyObject* Describe(PyObject* x, Py_ssize_t n, int f, PyObject* extra) {
  return Py_BuildValue("(OniO)", x, n, f, extra ? extra : Py_None);
}

PyObject* StoreDetails(PyObject* store, PyObject* arg, PyObject* ctx) {
  if (!zelvo::CheckArgType(store, genprobe::gGenprobeClasses.CStoreType, "store", false, false)) return nullptr;
  auto* s = reinterpret_cast<genprobe::CStore*>(store);
  return s->vtab->GetDetails(s, arg, ctx, 0);
}

}  // namespace declprobe

namespace {

// The bound variables, one of each type, read through their addresses.
PyObject* Values(PyObject*, PyObject*) {
  const si::SymbolinfoPublished& s = si::gSymbolinfo;
  PyObject* ops = reinterpret_cast<PyObject*>(*s.packedops);
  return Py_BuildValue("(inOOid)", *s.kClassKind, *s.kPrefixLen, *s.kModuleScopeName, ops ? ops : Py_None,
                       *zd::gDestroyable.gLogAllEmissions, *ic::gInferencectx.kMaxInferenceTime);
}

// The bound function.
PyObject* ObjectForStringLiteral(PyObject*, PyObject* text) { return si::gSymbolinfo.ObjectForStringLiteral(text, 0); }

// An operation of a bound class, through its table.
PyObject* ScopeParent(PyObject*, PyObject* scope) {
  if (!zelvo::CheckArgType(scope, si::gSymbolinfoClasses.CScopeType, "scope", false, false)) return nullptr;
  auto* s = reinterpret_cast<si::CScope*>(scope);
  return s->vtab->Parent(s);
}

PyObject* Counts(PyObject*, PyObject*) {
  const int* n = declprobe::kDeclprobeBoundCounts;
  return Py_BuildValue("(iii)", n[0], n[1], n[2]);
}

PyMethodDef gFunctions[] = {
    {"values", Values, METH_NOARGS, nullptr},
    {"object_for_string_literal", ObjectForStringLiteral, METH_O, nullptr},
    {"scope_parent", ScopeParent, METH_O, nullptr},
    {"bound_counts", Counts, METH_NOARGS, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace declprobe {

int DeclprobeBody(PyObject* module) {
  if (si::InstallSymbolinfoForms(module) < 0 || lc::InstallLocationcacheForms(module) < 0) return -1;
  if (declprobe::AddDeclprobeFunctions(module) < 0 || declprobe::AddDeclprobeUnpicklers(module) < 0) return -1;
  return zelvo::AddFunctions(module, gFunctions, "declprobe");
}

}  // namespace declprobe
