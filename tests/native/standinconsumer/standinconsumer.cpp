// standinconsumer: a test-only module that binds, as its declaration says,
// every class, variable and function of the stand-ins that the node module
// binds, in its binding order, and calls through what it bound.
#include <Python.h>

#include "args.h"
#include "boundprobe_classes_impl.h"
#include "canonicalize_classes_impl.h"
#include "destroyable.h"
#include "locationcache.h"
#include "logicalline.h"
#include "pycodeutils.h"
#include "quirkrules_classes_impl.h"
#include "runtime.h"
#include "scopewalk_classes_impl.h"
#include "strutils.h"
#include "standinconsumer_classes_impl.h"
#include "suggestforge_classes_impl.h"
#include "symbolinfo.h"
#include "typeledger_classes_impl.h"
#include "namespaces.h"

namespace {

using zelvo::Ref;

// --- calls through what was bound ------------------------------------------------------------

PyObject* BoundCounts(PyObject*, PyObject*) {
  // Exactly three ints are read through the pointer, so the bound-counts array must keep at least
  // three entries.
  const int* n = standinconsumer::kStandinconsumerBoundCounts;
  return Py_BuildValue("(iii)", n[0], n[1], n[2]);
}

// What each inference module's binding list names: {module: (classes,
// variables, functions)}, as its declaration counts them.
PyObject* InferenceBoundCounts(PyObject*, PyObject*) {
  // Each row pairs a dictionary key with a pointer to that module's own counts. The loop below
  // takes its length from the table, so one more inference module needs one more row here and
  // nothing else.
  struct {
    const char* module;
    const int* counts;
  } lists[] = {{"pysource.typeledger", pysource::typeledger::kTypeledgerBoundCounts},
               {"pysource.scopewalk", pysource::scopewalk::kScopewalkBoundCounts},
               {"pysource.quirkrules", pysource::quirkrules::kQuirkrulesBoundCounts},
               {"pysource.canonicalize", pysource::canonicalize::kCanonicalizeBoundCounts},
               {"pysource.boundprobe", pysource::boundprobe::kBoundprobeBoundCounts},
               {"pysource.suggestforge", pysource::suggestforge::kSuggestforgeBoundCounts}};
  // The Ref owns the dictionary until release() gives that reference to the caller, so a failed
  // pass through the loop can return at once without leaking it.
  Ref out = Ref::steal(PyDict_New());
  if (!out) return nullptr;
  for (const auto& l : lists) {
    // PyDict_SetItemString takes its own reference to the value, so the Ref still has to drop the
    // tuple's first one at the end of the pass.
    Ref n = Ref::steal(Py_BuildValue("(iii)", l.counts[0], l.counts[1], l.counts[2]));
    if (!n || PyDict_SetItemString(out.get(), l.module, n.get()) < 0) return nullptr;
  }
  return out.release();
}

// The result goes straight back to the interpreter, so the bound function must give a new
// reference, or null with an exception set.
PyObject* NativeObjectForStringLiteral(PyObject*, PyObject* text) { return si::gSymbolinfo.ObjectForStringLiteral(text, 0); }

PyObject* NativeKinds(PyObject*, PyObject*) {
  // The bound variables are pointers, so the values are read at the time of the call and not at
  // binding. The format must match their C types: two ints, a Py_ssize_t and an object, to which
  // the tuple adds a reference of its own.
  return Py_BuildValue("(iinO)", *si::gSymbolinfo.kClassKind, *si::gSymbolinfo.kPlainEquivKind, *si::gSymbolinfo.kPrefixLen, *si::gSymbolinfo.kDotLineScopeName);
}

PyObject* NativePackWithinExpr(PyObject*, PyObject* arg) {
  Py_ssize_t i = PyLong_AsSsize_t(arg);
  // -1 is both a valid number and the error result, so only a pending exception means failure. A
  // Python -1 goes on to PackWithinExpr.
  if (i == -1 && PyErr_Occurred()) return nullptr;
  si::_CPackedOps* ops = *si::gSymbolinfo.packedops;
  return ops->vtab->PackWithinExpr(ops, i);
}

PyObject* NativeKindMatches(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  // The count is tested first because args[0] may be absent when it is wrong. The nested return
  // tells the two failures apart: a wrong count raises TypeError here, while a failed type check
  // has reported its own error.
  if (nargs != 2 || !zelvo::CheckArgType(args[0], si::gSymbolinfoClasses.CKindFilterType, "filter", false, false))
    return nargs != 2 ? (PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr) : nullptr;
  char kind;
  if (!zelvo::ToChar(args[1], &kind)) return nullptr;
  return PyBool_FromLong(si::CKindFilter_KindMatches(reinterpret_cast<si::CKindFilter*>(args[0]), kind));
}

PyObject* NativeScopeParent(PyObject*, PyObject* scope) {
  // The check must come before the cast: the vtab is read at CScope's layout, and an object of
  // another type would give a wild pointer there.
  if (!zelvo::CheckArgType(scope, si::gSymbolinfoClasses.CScopeType, "scope", false, false)) return nullptr;
  auto* s = reinterpret_cast<si::CScope*>(scope);
  // Going through the object's vtab runs the Parent of its actual class. GetBuiltinLoc and
  // KindMatches are instead called as plain functions.
  return s->vtab->Parent(s);
}

PyObject* NativeBuiltinLoc(PyObject*, PyObject* cache) {
  if (!zelvo::CheckArgType(cache, lc::gLocationcacheClasses.CLocationCacheType, "cache", false, false))
    return nullptr;
  return lc::CLocationCache_GetBuiltinLoc(reinterpret_cast<lc::CLocationCache*>(cache));
}

PyObject* NativeFindToken(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr;
  // -2 is the error result. Other values, -1 among them, go back to Python as numbers.
  Py_ssize_t r = ll::gLogicalline.NonNestedFindTokenIndex(args[0], args[1], 0, nullptr);
  return r == -2 ? nullptr : PyLong_FromSsize_t(r);
}

PyObject* NativeMatchOrCase(PyObject*, PyObject* toks) {
  // The length is passed to the native function, so it is taken first. An object without a length
  // gives -1 with an exception set, and the call is not made.
  Py_ssize_t n = PyObject_Length(toks);
  if (n < 0) return nullptr;
  return ll::gLogicalline.FindMatchOrCaseType(toks, 0, n, 0);
}

PyObject* NativeTokenType(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !zelvo::CheckArgType(args[0], ll::gLogicallineClasses.CLogicalLineType, "line", false, false))
    return nargs != 2 ? (PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr) : nullptr;
  // As in NativePackWithinExpr, a negative index is not refused here and reaches GetTokenType as
  // it is.
  Py_ssize_t i = PyLong_AsSsize_t(args[1]);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  auto* line = reinterpret_cast<ll::CLogicalLine*>(args[0]);
  return line->vtab->GetTokenType(line, i);
}

PyObject* NativePosInfo(PyObject*, PyObject* arg) {
  Py_ssize_t col = PyLong_AsSsize_t(arg);
  if (col == -1 && PyErr_Occurred()) return nullptr;
  // The optional arguments travel in a struct passed by address. It lives in this stack frame, so
  // the callee may read it during the call but must not keep the pointer.
  su::tTextPosInfoOptionals opt = {3, 0, -1, col};
  Ref info = Ref::steal(reinterpret_cast<PyObject*>(su::gStrutils.TextPosInfo(0, &opt)));
  if (!info) return nullptr;
  // p borrows from info, which must stay alive until the three numbers have been copied into the
  // tuple.
  auto* p = reinterpret_cast<su::_CTextPosInfo*>(info.get());
  return Py_BuildValue("(nnn)", p->lineno, p->col, p->utf8_col);
}

PyObject* NativeDestroy(PyObject*, PyObject* obj) {
  if (!zelvo::CheckArgType(obj, zd::gDestroyableClasses.CDestroyableType, "obj", false, false)) return nullptr;
  auto* d = reinterpret_cast<zd::CDestroyable*>(obj);
  // Only success matters here: the returned object is dropped, and null means that destroy raised.
  Ref r = Ref::steal(d->vtab->destroy(d, 0));
  if (!r) return nullptr;
  // The flag is read after destroy, so the tuple shows the state that the call left behind.
  return Py_BuildValue("(iO)", d->_fDestroyed, *zd::gDestroyable.kEmptyFrozenset);
}

// What a destroyable object holds, which Python does not see: (destroyed,
// signal catchers, always destroy on the main thread).
PyObject* DestroyableState(PyObject*, PyObject* obj) {
  if (!zelvo::CheckArgType(obj, zd::gDestroyableClasses.CDestroyableType, "obj", false, false)) return nullptr;
  auto* d = reinterpret_cast<zd::CDestroyable*>(obj);
  // The "O" format adds a reference to each object. It does not turn a null _fSignalCatchers into
  // None: Py_BuildValue would fail instead.
  return Py_BuildValue("(OOO)", d->_fDestroyed ? Py_True : Py_False, d->_fSignalCatchers,
                       d->_fAlwaysDestroyOnMainThread ? Py_True : Py_False);
}

PyObject* NativeScan(PyObject*, PyObject* text) {
  // The scanner is made by calling its type as Python code would, so its constructor runs and a
  // bad argument comes back as null with an exception.
  Ref scanner = Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(pc::gPycodeutilsClasses.CNonNestedScannerType),
                                               text));
  if (!scanner) return nullptr;
  auto* s = reinterpret_cast<pc::CNonNestedScanner*>(scanner.get());
  Ref out = Ref::steal(PyList_New(0));
  for (;;) {
    Py_ssize_t i = s->vtab->NextIndex(s);
    // The error result -2 must be tested before the general negative test. The other way round, a
    // failed scan would look like a finished one and return a list with an exception still set.
    if (i == -2) return nullptr;
    if (i < 0) break;
    Ref v = Ref::steal(PyLong_FromSsize_t(i));
    if (!v || PyList_Append(out.get(), v.get()) < 0) return nullptr;
  }
  return out.release();
}

// The flag in each row must match the function's real signature, since the interpreter picks the
// calling form by it. METH_FASTCALL functions do not have the PyCFunction type, so they are cast,
// by way of void (*)() to keep compilers from warning about the mismatch. The null row ends the
// table.
PyMethodDef gMethods[] = {
    {"bound_counts", BoundCounts, METH_NOARGS, nullptr},
    {"inference_bound_counts", InferenceBoundCounts, METH_NOARGS, nullptr},
    {"native_object_for_string_literal", NativeObjectForStringLiteral, METH_O, nullptr},
    {"native_kinds", NativeKinds, METH_NOARGS, nullptr},
    {"native_pack_within_expr", NativePackWithinExpr, METH_O, nullptr},
    {"native_kind_matches", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NativeKindMatches)),
     METH_FASTCALL, nullptr},
    {"native_scope_parent", NativeScopeParent, METH_O, nullptr},
    {"native_builtin_loc", NativeBuiltinLoc, METH_O, nullptr},
    {"native_find_token", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NativeFindToken)),
     METH_FASTCALL, nullptr},
    {"native_match_or_case", NativeMatchOrCase, METH_O, nullptr},
    {"native_token_type", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NativeTokenType)),
     METH_FASTCALL, nullptr},
    {"native_pos_info", NativePosInfo, METH_O, nullptr},
    {"native_destroy", NativeDestroy, METH_O, nullptr},
    {"destroyable_state", DestroyableState, METH_O, nullptr},
    {"native_scan", NativeScan, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace standinconsumer {

// CPython function objects point at their PyMethodDef and do not copy it, so the table has to have
// static storage. The result of AddFunctions is passed on as the body's status.
int StandinconsumerBody(PyObject* module) { return zelvo::AddFunctions(module, gMethods, "standinconsumer"); }

}  // namespace standinconsumer
