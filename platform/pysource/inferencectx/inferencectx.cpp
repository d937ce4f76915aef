// pysource.inferencectx: inference contexts and the context-aware cache.
#include "inferencectx.h"

#include <cmath>
#include <cstdlib>
#include <limits>

#include "helpers.h"
#include "inferencectx_classes_impl.h"
#include "inferencectx_forms.h"
#include "quickbits.h"
#include "usageordereddict_classes.h"
#include "namespaces.h"

namespace pysource::inferencectx {

using zelvo::Ref;

// Tracks the state of one inference and caches results according to that state. Contexts form a
// chain from a sub-context to its root: deadline, flags and isolation are copied downwards by
// SubContext, while Done hands a reason for incompleteness back up. The cache reads a context's
// fIgnoreCache and fIncomplete to decide whether a result is looked up, kept or dropped.
// InferencectxPublishStep has to run before InferencectxBody, because it reads the time limit and
// makes the indentation string that the body publishes.
double kMaxInferenceTime = 2.0;  // seconds for one inference (ZELVO_INFER_SECONDS; no deadline: infinity)
Py_ssize_t kMaxTriplesToLookFor = 500;
PyObject* kLogIndent = nullptr;       // one level of indentation in the log
PyObject* _gUnusedInferContextImpl = nullptr;  // a list, for contexts to reuse (none are kept yet)

namespace {

PyObject* Self(void* p) { return reinterpret_cast<PyObject*>(p); }
PyTypeObject* ContextType() { return gInferencectxClasses.CInferContextType; }

CInferContext* ParentOf(CInferContext* c) {
  return c->fParent == Py_None ? nullptr : reinterpret_cast<CInferContext*>(c->fParent);
}

CInferContext* Root(CInferContext* c) {
  while (CInferContext* p = ParentOf(c)) c = p;
  return c;
}

// Reasons are matched by identity, so only the constant objects themselves count; an equal object
// built elsewhere does not.
bool IsKeptReason(PyObject* reason) {
  const CInferContextConstants& k = gCInferContextConstants;
  return reason == k.kRecursiveInference || reason == k.kTooManyTerms || reason == k.kMissingImportStar;
}

constexpr char kInferSecondsSetting[] = "ZELVO_INFER_SECONDS";
constexpr double kDefaultInferenceTime = 2.0;

// kMaxInferenceTime from the setting, when it is given: seconds (0 or more,
// 0 for no deadline at all, which is an infinite time); -1 with ValueError
// for anything else. An empty setting is no setting.
int ReadInferenceTime() {
  kMaxInferenceTime = kDefaultInferenceTime;
  const char* setting = std::getenv(kInferSecondsSetting);
  if (!setting || !*setting) return 0;
  Ref text = Ref::steal(PyUnicode_DecodeFSDefault(setting));
  Ref number = text ? Ref::steal(PyFloat_FromString(text.get())) : Ref();
  double seconds = number ? PyFloat_AsDouble(number.get()) : -1.0;
  // A failed conversion arrives as -1.0. NaN needs its own test because it compares false with
  // 0.0, while "inf" passes and means no deadline.
  if (!number || std::isnan(seconds) || seconds < 0.0) {
    PyErr_Clear();
    PyErr_Format(PyExc_ValueError, "%s must be a number of seconds, 0 or more (0: no deadline), not %R",
                 kInferSecondsSetting, text ? text.get() : Py_None);
    return -1;
  }
  kMaxInferenceTime = seconds == 0.0 ? std::numeric_limits<double>::infinity() : seconds;
  return 0;
}

}  // namespace

int CInferContext_New(CInferContext* self, double max_time, int ignore_cache, int dont_scan, PyObject* log) {
  double now = quickbits::GetNowTime();
  if (now == -1.0 && PyErr_Occurred()) return -1;
  // A negative max_time asks for the default, while 0 sets the deadline to the present moment. An
  // infinite limit makes the sum infinite too.
  self->fDeadline = now + (max_time < 0.0 ? kMaxInferenceTime : max_time);
  self->fIgnoreCache = ignore_cache;
  self->fDontScan = dont_scan;
  zelvo::SetRef(self->fLog, log);
  return 0;
}

PyObject* CInferContext_SubContext(CInferContext* self, int keep_reasons) {
  if (self->fDone) {
    PyErr_SetString(PyExc_RuntimeError, "the context is done: it makes no sub-context");
    return nullptr;
  }
  // The constructor starts a fresh clock and default fields; the assignments below replace them,
  // so the child never gets more time than its parent. fScopesSeen and fIncomplete are not copied
  // and stay the child's own.
  Ref child = Ref::steal(PyObject_CallNoArgs(Self(ContextType())));
  if (!child) return nullptr;
  auto* c = reinterpret_cast<CInferContext*>(child.get());
  zelvo::SetRef(c->fParent, Self(self));
  c->fDeadline = self->fDeadline;
  c->fDepth = self->fDepth + 1;
  c->fIgnoreCache = self->fIgnoreCache;
  c->fDontScan = self->fDontScan;
  c->fIsolationLevel = self->fIsolationLevel;
  // Parent and child share this dict. That works because Isolate installs a new copy and does not
  // alter the old one in place.
  zelvo::SetRef(c->fIsolationReasons, self->fIsolationReasons);
  zelvo::SetRef(c->fWholeExpr, self->fWholeExpr);
  zelvo::SetRef(c->fLog, self->fLog);
  c->fKeepReasons = keep_reasons;
  // Counted at the root, not at the direct parent: a root with a child and a grandchild open holds
  // 2. Done takes each one off again.
  ++Root(self)->fOpenSubContexts;
  return child.release();
}

PyObject* CInferContext_MarkAsIncomplete(CInferContext* self, PyObject* reason) {
  // The first reason stays and later ones are ignored; Done decides by it.
  if (!self->fIncomplete) {
    self->fIncomplete = 1;
    zelvo::SetRef(self->fReasonIncomplete, reason);
  }
  Py_RETURN_NONE;
}

PyObject* CInferContext_Done(CInferContext* self) {
  CInferContext* parent = ParentOf(self);
  if (self->fDone || !parent) Py_RETURN_NONE;  // a root, or done already
  self->fDone = 1;
  --Root(self)->fOpenSubContexts;
  // With fKeepReasons set, one of the three kept reasons stops here and does not mark the parent;
  // any other reason is passed up, and the parent's own Done may carry it further.
  if (self->fIncomplete && !(self->fKeepReasons && IsKeptReason(self->fReasonIncomplete))) {
    Ref r = Ref::steal(parent->vtab->MarkAsIncomplete(parent, self->fReasonIncomplete, 0));
    if (!r) return nullptr;
  }
  Py_RETURN_NONE;
}

int CInferContext_AddScopeToScopesSeen(CInferContext* self, PyObject* scope) {
  // Searches this context and its ancestors. If the root recorded scope f, a grandchild adding f
  // gets 1 and is marked as recursive; a new scope goes into this context's own set, so sibling
  // contexts do not see it. -1 reports an error.
  for (CInferContext* c = self; c; c = ParentOf(c)) {
    if (c->fScopesSeen == Py_None) continue;
    int seen = PySet_Contains(c->fScopesSeen, scope);
    if (seen < 0) return -1;
    if (seen) {
      Ref r = Ref::steal(self->vtab->MarkAsIncomplete(self, gCInferContextConstants.kRecursiveInference, 0));
      return r ? 1 : -1;
    }
  }
  if (self->fScopesSeen == Py_None) {
    Ref s = Ref::steal(PySet_New(nullptr));
    if (!s) return -1;
    zelvo::SetRef(self->fScopesSeen, s.get());
  }
  return PySet_Add(self->fScopesSeen, scope) < 0 ? -1 : 0;
}

int CInferContext_OutOfTime(CInferContext* self) { return quickbits::OutOfTime(self->fDeadline); }

PyObject* CInferContext_Log(CInferContext* self, PyObject* fmt, PyObject* args) {
  if (self->fLog == Py_None) Py_RETURN_NONE;
  // Without args the text is not run through % formatting, so a literal percent sign in it needs
  // no doubling.
  Ref text = Ref::steal(args == Py_None ? Ref::borrow(fmt).release() : PyUnicode_Format(fmt, args));
  if (!text) return nullptr;
  if (!PyUnicode_Check(text.get())) {
    zelvo::Expected("str", text.get());
    return nullptr;
  }
  Ref indent = Ref::steal(PySequence_Repeat(kLogIndent, self->fDepth));
  Ref line = indent ? Ref::steal(PyUnicode_Concat(indent.get(), text.get())) : Ref();
  if (!line) return nullptr;
  Ref log = Ref::borrow(self->fLog);
  Ref r = Ref::steal(PyObject_CallOneArg(log.get(), line.get()));
  if (!r) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CInferContext_SetWholeExpr(CInferContext* self, PyObject* whole_expr, int if_unset) {
  if (!if_unset || self->fWholeExpr == Py_None) zelvo::SetRef(self->fWholeExpr, whole_expr);
  Py_RETURN_NONE;
}

PyObject* CInferContext_Isolate(CInferContext* self, PyObject* reasons) {
  // Copied before the level changes: a failed copy leaves the context as it was, and later edits
  // of the caller's dict have no effect.
  Ref copy = reasons == Py_None ? Ref::none() : Ref::steal(PyDict_Copy(reasons));
  if (!copy) return nullptr;
  ++self->fIsolationLevel;
  zelvo::SetRef(self->fIsolationReasons, copy.get());
  Py_RETURN_NONE;
}

PyObject* CInferContext_EndIsolation(CInferContext* self) {
  if (self->fIsolationLevel == 0) {
    PyErr_SetString(PyExc_RuntimeError, "the context is not isolated");
    return nullptr;
  }
  if (--self->fIsolationLevel == 0) zelvo::SetRef(self->fIsolationReasons, Py_None);
  Py_RETURN_NONE;
}

// --- the cache ------------------------------------------------------------------------------

namespace {

uod::CUsageOrderedDict* Entries(CContextAwareCache* self) {
  if (self->fEntries == Py_None) {
    PyErr_SetString(PyExc_RuntimeError, "the cache is destroyed");
    return nullptr;
  }
  return reinterpret_cast<uod::CUsageOrderedDict*>(self->fEntries);
}

// -1 with an error, 1 when ctx is a context flagged so (read through its
// Python attribute when it is not a CInferContext), else 0.
int ContextFlag(PyObject* ctx, const char* name, int CInferContext::*field) {
  if (ctx == Py_None) return 0;
  if (PyObject_TypeCheck(ctx, ContextType())) return reinterpret_cast<CInferContext*>(ctx)->*field ? 1 : 0;
  Ref v = Ref::steal(PyObject_GetAttrString(ctx, name));
  return v ? PyObject_IsTrue(v.get()) : -1;
}

}  // namespace

int CContextAwareCache_New(CContextAwareCache* self, PyObject* name, Py_ssize_t size) {
  if (size < 1) {
    PyErr_Format(PyExc_ValueError, "a cache holds at least one entry, not %zd", size);
    return -1;
  }
  Ref d = Ref::steal(PyObject_CallNoArgs(Self(uod::gUsageordereddictClasses.CUsageOrderedDictType)));
  if (!d) return -1;
  zelvo::SetRef(self->fName, name);
  self->fSize = size;
  zelvo::SetRef(self->fEntries, d.get());
  return 0;
}

PyObject* CContextAwareCache_FindCachedResult(CContextAwareCache* self, PyObject* key, PyObject* ctx,
                                              PyObject* absent_value) {
  int ignore = ContextFlag(ctx, "fIgnoreCache", &CInferContext::fIgnoreCache);
  if (ignore < 0) return nullptr;
  // Answered before Entries is asked, so an ignoring context gets the absent value even from a
  // destroyed cache.
  if (ignore) return Py_NewRef(absent_value);
  uod::CUsageOrderedDict* d = Entries(self);
  return d ? d->vtab->get(d, key, absent_value) : nullptr;
}

PyObject* CContextAwareCache_StoreCachedResult(CContextAwareCache* self, PyObject* key, PyObject* value,
                                               PyObject* ctx) {
  int ignore = ContextFlag(ctx, "fIgnoreCache", &CInferContext::fIgnoreCache);
  int incomplete = ignore < 0 ? -1 : ContextFlag(ctx, "fIncomplete", &CInferContext::fIncomplete);
  if (incomplete < 0) return nullptr;
  // Hashing and comparing keys can run Python code that calls destroy(); this reference keeps the
  // dict alive until the function returns.
  Ref hold = Ref::borrow(self->fEntries);
  uod::CUsageOrderedDict* d = Entries(self);
  if (!d) return nullptr;
  // Tested before ignore, so a context with both flags still removes the key's old entry. The None
  // default makes a missing key no error.
  if (incomplete) {
    Ref gone = Ref::steal(d->vtab->pop(d, key, Py_None));
    if (!gone) return nullptr;
    Py_RETURN_NONE;
  }
  if (ignore) Py_RETURN_NONE;
  Ref r = Ref::steal(d->vtab->Store(d, key, value));
  if (!r) return nullptr;
  // With fSize 2 and two entries, storing a third key makes the length 3, and one popitem brings
  // it back to 2. Storing under an existing key evicts nothing.
  while (PyObject_Length(Self(d)) > self->fSize) {
    Ref oldest = Ref::steal(d->vtab->popitem(d, 0));
    if (!oldest) return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* CContextAwareCache_destroy(CContextAwareCache* self) {
  // None marks the cache as destroyed: its length is then 0, and a lookup or store that reaches
  // Entries raises RuntimeError. A second call changes nothing.
  zelvo::SetRef(self->fEntries, Py_None);
  Py_RETURN_NONE;
}

Py_ssize_t CContextAwareCache_Len(PyObject* o) {
  auto* self = reinterpret_cast<CContextAwareCache*>(o);
  return self->fEntries == Py_None ? 0 : PyObject_Length(self->fEntries);
}

int InferencectxPublishStep(PyObject*) {
  if (ReadInferenceTime() < 0) return -1;
  if (!kLogIndent && !(kLogIndent = PyUnicode_InternFromString("  "))) return -1;
  if (!_gUnusedInferContextImpl && !(_gUnusedInferContextImpl = PyList_New(0))) return -1;
  return 0;
}

int InferencectxBody(PyObject* module) {
  if (InstallInferencectxForms(module) < 0) return -1;
  Ref n = Ref::steal(PyLong_FromSsize_t(kMaxTriplesToLookFor));
  // Python receives copies of the numbers; assigning to the module attributes does not alter the
  // limit that CInferContext_New uses.
  Ref t = Ref::steal(PyFloat_FromDouble(kMaxInferenceTime));
  if (!n || !t || PyModule_AddObjectRef(module, "kMaxInferenceTime", t.get()) < 0 ||
      PyModule_AddObjectRef(module, "kMaxTriplesToLookFor", n.get()) < 0 ||
      PyModule_AddObjectRef(module, "kLogIndent", kLogIndent) < 0)
    return -1;
  return 0;
}
}  // namespace pysource::inferencectx
