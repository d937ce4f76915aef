// standinconsumer: a test-only module that binds, from the stand-ins' own
// interface headers, every class, variable and function of them that the
// node module binds, in its binding order, and calls through what it bound.
#include <Python.h>

#include "args.h"
#include "destroyable.h"
#include "locationcache.h"
#include "logicalline.h"
#include "pycodeutils.h"
#include "runtime.h"
#include "strutils.h"
#include "symbolinfo.h"

namespace {

using zelvo::Ref;
namespace si = pysource::symbolinfo;
namespace su = pysource::strutils;
namespace ll = pysource::logicalline;
namespace lc = pysource::locationcache;
namespace pc = pysource::pycodeutils;
namespace zd = zelvobase::destroyable;

int gClasses = 0, gVariables = 0, gFunctions = 0;

// --- what is bound ------------------------------------------------------------------------

struct {
  su::AsUtf8Fn AsUtf8;
  su::AsStrFn AsStr;
  su::BytesForIntegerFn BytesForInteger;
  su::Utf8Concat5Fn Utf8Concat5;
  su::Utf8LenFn Utf8Len;
  su::IsUtf8LeadByteFn IsUtf8LeadByte;
  su::NonInlineUcs4CharAtUtf8PosFn NonInlineUcs4CharAtUtf8Pos;
  su::TextPosInfoFn TextPosInfo;
  si::EncodeStringLiteralFn EncodeStringLiteral;
  si::BuildLiteralInfoFn BuildLiteralInfo;
  si::ParentScopeNameFn ParentScopeName;
  si::ParentAndLeafScopeNamesFn ParentAndLeafScopeNames;
  si::RemoveAllScopeNameSubscriptsFn RemoveAllScopeNameSubscripts;
  si::GetInstanceNameForClassFn GetInstanceNameForClass;
  si::SplitTrailersFn SplitTrailers;
  si::FullyScopedNameWithScopeFn FullyScopedNameWithScope;
  si::ObjectForStringLiteralFn ObjectForStringLiteral;
  si::BuildArgInfoFn BuildArgInfo;
  si::NonInlineNextNonNestedUtf8PtrIndexFn NonInlineNextNonNestedUtf8PtrIndex;
  ll::FindMatchOrCaseTypeFn FindMatchOrCaseType;
  ll::NonNestedFindTokenIndexFn NonNestedFindTokenIndex;
} gFn;

struct {
  PyObject** EmissionStack;
  PyObject** ClassSignalHandlers;
  PyObject** SignalsForCls;
  PyObject** EmptyFrozenset;
  int* LogAllEmissions;
  PyObject** QObjectClass;
  int* TriedToImportQObject;
  PyObject** QtMainloopMod;
  int* TriedToImportQtMainloopMod;
} gDestroyableVars;

// The symbolinfo variables, one pointer per entry of its table.
struct {
#define SI_KIND(Name, c) PyObject** k##Name##Prefix; char* k##Name##Kind;
#define SI_KIND_SPEC(Name, c) PyObject** k##Name##Spec; char* k##Name##Kind;
#define SI_PREFIX_STR(Name) PyObject** k##Name##PrefixStr;
#define SI_BYTES(name, text) PyObject** name;
#define SI_STR(name, text) PyObject** name;
#define SI_SIZE(name, value) Py_ssize_t* name;
#define SI_OPS(name, Class) si::Class** name;
#include "symbolinfo_vars.def"
} gSi;

struct {
#define LL_KIND(name, text) PyObject** name;
#include "kinds.def"
#undef LL_KIND
} gLl;

template <class T>
int Var(const char* module, const char* name, T** out) {
  ++gVariables;
  return zelvo::BindVariable(module, name, out);
}

template <class F>
int Fn(const char* module, const char* name, F* out) {
  ++gFunctions;
  return zelvo::BindFunction(module, name, out);
}

int Cls(int r) {
  ++gClasses;
  return r;
}

int BindClasses() {
  return Cls(su::Bind_CTextPosInfoClass()) < 0 || Cls(pc::BindCNonNestedScannerClass()) < 0 ||
                 Cls(pc::BindCArgTextInfoClass()) < 0 || Cls(zd::Bind_CHandlerRecordClass()) < 0 ||
                 Cls(zd::Bind_CEmissionStackItemClass()) < 0 || Cls(zd::BindCDestroyableClass()) < 0 ||
                 Cls(si::BindCSingleResolvedInfoClass()) < 0 || Cls(si::BindCScopeClass()) < 0 ||
                 Cls(si::BindCFullyScopedNameClass()) < 0 || Cls(si::BindCUnpackedClassInfoClass()) < 0 ||
                 Cls(si::BindCDefInfoClass()) < 0 || Cls(si::BindCKindFilterClass()) < 0 ||
                 Cls(si::Bind_CScopeNameOpsClass()) < 0 || Cls(si::Bind_CBuiltinTypeNamesClass()) < 0 ||
                 Cls(si::Bind_CExprOpsClass()) < 0 || Cls(si::BindCUnpackedDeclTypeParamClass()) < 0 ||
                 Cls(si::Bind_CPackedOpsClass()) < 0 || Cls(lc::BindCLocationCacheClass()) < 0 ||
                 Cls(ll::BindCLogicalLineClass()) < 0
             ? -1
             : 0;
}

int BindVariables() {
  const char* d = zd::kModuleName;
  auto& v = gDestroyableVars;
  if (Var(d, "_gEmissionStack", &v.EmissionStack) < 0 || Var(d, "_gClassSignalHandlers", &v.ClassSignalHandlers) < 0 ||
      Var(d, "_gSignalsForCls", &v.SignalsForCls) < 0 || Var(d, "_kEmptyFrozenset", &v.EmptyFrozenset) < 0 ||
      Var(d, "_gLogAllEmissions", &v.LogAllEmissions) < 0 || Var(d, "_gQObjectClass", &v.QObjectClass) < 0 ||
      Var(d, "_gTriedToImportQObject", &v.TriedToImportQObject) < 0 ||
      Var(d, "_gQtMainloopMod", &v.QtMainloopMod) < 0 ||
      Var(d, "_gTriedToImportQtMainloopMod", &v.TriedToImportQtMainloopMod) < 0)
    return -1;
  const char* s = si::kModuleName;
#define SI_KIND(Name, c)                                                            \
  if (Var(s, "k" #Name "Prefix", &gSi.k##Name##Prefix) < 0 || Var(s, "k" #Name "Kind", &gSi.k##Name##Kind) < 0) \
    return -1;
#define SI_KIND_SPEC(Name, c)                                                       \
  if (Var(s, "k" #Name "Spec", &gSi.k##Name##Spec) < 0 || Var(s, "k" #Name "Kind", &gSi.k##Name##Kind) < 0) \
    return -1;
#define SI_PREFIX_STR(Name) if (Var(s, "k" #Name "PrefixStr", &gSi.k##Name##PrefixStr) < 0) return -1;
#define SI_BYTES(name, text) if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_STR(name, text) if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_SIZE(name, value) if (Var(s, #name, &gSi.name) < 0) return -1;
#define SI_OPS(name, Class) if (Var(s, #name, &gSi.name) < 0) return -1;
#include "symbolinfo_vars.def"
#define LL_KIND(name, text) if (Var(ll::kModuleName, #name, &gLl.name) < 0) return -1;
#include "kinds.def"
#undef LL_KIND
  return 0;
}

int BindFunctions() {
  const char* u = su::kModuleName;
  const char* s = si::kModuleName;
  const char* l = ll::kModuleName;
  auto& f = gFn;
  return Fn(u, "AsUtf8", &f.AsUtf8) < 0 || Fn(u, "AsStr", &f.AsStr) < 0 ||
                 Fn(u, "BytesForInteger", &f.BytesForInteger) < 0 || Fn(u, "Utf8Concat5", &f.Utf8Concat5) < 0 ||
                 Fn(u, "Utf8Len", &f.Utf8Len) < 0 || Fn(u, "IsUtf8LeadByte", &f.IsUtf8LeadByte) < 0 ||
                 Fn(u, "_NonInlineUcs4CharAtUtf8Pos", &f.NonInlineUcs4CharAtUtf8Pos) < 0 ||
                 Fn(u, "TextPosInfo", &f.TextPosInfo) < 0 ||
                 Fn(s, "EncodeStringLiteral", &f.EncodeStringLiteral) < 0 ||
                 Fn(s, "BuildLiteralInfo", &f.BuildLiteralInfo) < 0 ||
                 Fn(s, "ParentScopeName", &f.ParentScopeName) < 0 ||
                 Fn(s, "ParentAndLeafScopeNames", &f.ParentAndLeafScopeNames) < 0 ||
                 Fn(s, "RemoveAllScopeNameSubscripts", &f.RemoveAllScopeNameSubscripts) < 0 ||
                 Fn(s, "GetInstanceNameForClass", &f.GetInstanceNameForClass) < 0 ||
                 Fn(s, "SplitTrailers", &f.SplitTrailers) < 0 ||
                 Fn(s, "FullyScopedNameWithScope", &f.FullyScopedNameWithScope) < 0 ||
                 Fn(s, "ObjectForStringLiteral", &f.ObjectForStringLiteral) < 0 ||
                 Fn(s, "BuildArgInfo", &f.BuildArgInfo) < 0 ||
                 Fn(s, "_NonInlineNextNonNestedUtf8PtrIndex", &f.NonInlineNextNonNestedUtf8PtrIndex) < 0 ||
                 Fn(l, "FindMatchOrCaseType", &f.FindMatchOrCaseType) < 0 ||
                 Fn(l, "NonNestedFindTokenIndex", &f.NonNestedFindTokenIndex) < 0
             ? -1
             : 0;
}

// --- calls through what was bound ------------------------------------------------------------

PyObject* BoundCounts(PyObject*, PyObject*) { return Py_BuildValue("(iii)", gClasses, gVariables, gFunctions); }

PyObject* NativeObjectForStringLiteral(PyObject*, PyObject* text) { return gFn.ObjectForStringLiteral(text, 0); }

PyObject* NativeKinds(PyObject*, PyObject*) {
  return Py_BuildValue("(iinO)", *gSi.kClassKind, *gSi.kPlainEquivKind, *gSi.kPrefixLen, *gSi._kDotLineScopeName);
}

PyObject* NativePackWithinExpr(PyObject*, PyObject* arg) {
  Py_ssize_t i = PyLong_AsSsize_t(arg);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  si::_CPackedOps* ops = *gSi.packedops;
  return ops->vtab->PackWithinExpr(ops, i);
}

PyObject* NativeKindMatches(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !zelvo::CheckArgType(args[0], si::gSymbolinfoClasses.CKindFilterType, "filter", false, false))
    return nargs != 2 ? (PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr) : nullptr;
  char kind;
  if (!zelvo::ToChar(args[1], &kind)) return nullptr;
  return PyBool_FromLong(si::CKindFilter_KindMatches(reinterpret_cast<si::CKindFilter*>(args[0]), kind));
}

PyObject* NativeScopeParent(PyObject*, PyObject* scope) {
  if (!zelvo::CheckArgType(scope, si::gSymbolinfoClasses.CScopeType, "scope", false, false)) return nullptr;
  auto* s = reinterpret_cast<si::CScope*>(scope);
  return s->vtab->Parent(s);
}

PyObject* NativeBuiltinLoc(PyObject*, PyObject* cache) {
  if (!zelvo::CheckArgType(cache, lc::gLocationcacheClasses.CLocationCacheType, "cache", false, false))
    return nullptr;
  return lc::CLocationCache_GetBuiltinLoc(reinterpret_cast<lc::CLocationCache*>(cache));
}

PyObject* NativeFindToken(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2) return PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr;
  Py_ssize_t r = gFn.NonNestedFindTokenIndex(args[0], args[1], 0, nullptr);
  return r == -2 ? nullptr : PyLong_FromSsize_t(r);
}

PyObject* NativeMatchOrCase(PyObject*, PyObject* toks) {
  Py_ssize_t n = PyObject_Length(toks);
  if (n < 0) return nullptr;
  return gFn.FindMatchOrCaseType(toks, 0, n, 0);
}

PyObject* NativeTokenType(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !zelvo::CheckArgType(args[0], ll::gLogicallineClasses.CLogicalLineType, "line", false, false))
    return nargs != 2 ? (PyErr_SetString(PyExc_TypeError, "two arguments"), nullptr) : nullptr;
  Py_ssize_t i = PyLong_AsSsize_t(args[1]);
  if (i == -1 && PyErr_Occurred()) return nullptr;
  auto* line = reinterpret_cast<ll::CLogicalLine*>(args[0]);
  return line->vtab->GetTokenType(line, i);
}

PyObject* NativePosInfo(PyObject*, PyObject* arg) {
  Py_ssize_t col = PyLong_AsSsize_t(arg);
  if (col == -1 && PyErr_Occurred()) return nullptr;
  su::tTextPosInfoOptionals opt = {3, 0, -1, col};
  Ref info = Ref::steal(reinterpret_cast<PyObject*>(gFn.TextPosInfo(0, &opt)));
  if (!info) return nullptr;
  auto* p = reinterpret_cast<su::_CTextPosInfo*>(info.get());
  return Py_BuildValue("(nnn)", p->lineno, p->col, p->utf8_col);
}

PyObject* NativeDestroy(PyObject*, PyObject* obj) {
  if (!zelvo::CheckArgType(obj, zd::gDestroyableClasses.CDestroyableType, "obj", false, false)) return nullptr;
  auto* d = reinterpret_cast<zd::CDestroyable*>(obj);
  Ref r = Ref::steal(d->vtab->destroy(d, 0));
  if (!r) return nullptr;
  return Py_BuildValue("(iO)", d->_fDestroyed, *gDestroyableVars.EmptyFrozenset);
}

PyObject* NativeScan(PyObject*, PyObject* text) {
  Ref scanner = Ref::steal(PyObject_CallOneArg(reinterpret_cast<PyObject*>(pc::gPycodeutilsClasses.CNonNestedScannerType),
                                               text));
  if (!scanner) return nullptr;
  auto* s = reinterpret_cast<pc::CNonNestedScanner*>(scanner.get());
  Ref out = Ref::steal(PyList_New(0));
  for (;;) {
    Py_ssize_t i = s->vtab->NextIndex(s);
    if (i == -2) return nullptr;
    if (i < 0) break;
    Ref v = Ref::steal(PyLong_FromSsize_t(i));
    if (!v || PyList_Append(out.get(), v.get()) < 0) return nullptr;
  }
  return out.release();
}

PyMethodDef gMethods[] = {
    {"bound_counts", BoundCounts, METH_NOARGS, nullptr},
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
    {"native_scan", NativeScan, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

int Bind(PyObject*) {
  gClasses = gVariables = gFunctions = 0;
  if (BindClasses() < 0 || BindVariables() < 0 || BindFunctions() < 0) return -1;
  // What the inline primitives of the headers use.
  return si::BindSymbolinfo() < 0 || su::BindStrutils() < 0 ? -1 : 0;
}

int Body(PyObject* module) { return zelvo::AddFunctions(module, gMethods, "standinconsumer"); }

zelvo::ModuleSetup gSetup = {"standinconsumer", "standinconsumer", "init standinconsumer", "standinconsumer",
                             Body,              nullptr,           nullptr,                Bind};

}  // namespace

ZELVO_MODULE_INIT(standinconsumer, "Test-only importer of the analysis stand-ins.", gSetup)
