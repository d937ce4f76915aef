// boundprobeconsumer: binds pysource.boundprobe's class by type and calls its
// seven native operations through the bound table. The plain records come in
// as sequences of ints (five for the filter flags, ten for the loop record);
// the operations that change a loop record hand it back beside their result.
#include "boundprobe.h"
#include "boundprobeconsumer_classes_impl.h"
#include "helpers.h"
#include "namespaces.h"

namespace boundprobeconsumer {
namespace {

using zelvo::Ref;

// These counts are the sequence lengths Members insists on. The static_asserts in Flags and Loop
// tie them to the record sizes, so a member added to either record stops the build until its count
// is changed too.
constexpr Py_ssize_t kFlagCount = 5;
constexpr Py_ssize_t kLoopCount = 10;

// Returns null with the exception left by CheckArgType, so callers need only test the pointer
// before they go on.
bp::CIsDefinedSupport* Support(PyObject* o) {
  if (!zelvo::CheckArgType(o, bp::gBoundprobeClasses.CIsDefinedSupportType, "support", false, true)) return nullptr;
  return reinterpret_cast<bp::CIsDefinedSupport*>(o);
}

// `count` int32 members from a sequence of exactly that many ints.
bool Members(PyObject* seq, int32_t* out, Py_ssize_t count, const char* what) {
  // A tuple is read as it is, a list from a copy: a member's __index__ may
  // change the list during the reads.
  Ref items = PyTuple_CheckExact(seq) ? Ref::borrow(seq)
                                      : Ref::steal(PySequence_Fast(seq, "record must be a sequence of ints"));
  // PySequence_Fast hands back a list as it is and makes a list of any other iterable that is not
  // a tuple, so after this step `items` is a tuple. The length tested below therefore still holds
  // while the loop runs Python code, and the borrowed items stay alive.
  if (items && PyList_Check(items.get())) items = Ref::steal(PyList_AsTuple(items.get()));
  if (!items) return false;
  if (PySequence_Fast_GET_SIZE(items.get()) != count) {
    PyErr_Format(PyExc_ValueError, "%s needs %zd members, got %zd", what, count, PySequence_Fast_GET_SIZE(items.get()));
    return false;
  }
  for (Py_ssize_t i = 0; i < count; ++i) {
    PyObject* item = PySequence_Fast_GET_ITEM(items.get(), i);
    // An exact int of one digit is read in place; any other goes through
    // the int protocol.
    long v;
    // A compact int holds its value in a single digit, so this path cannot fail and needs no error
    // test.
    if (PyLong_CheckExact(item) && PyUnstable_Long_IsCompact(reinterpret_cast<PyLongObject*>(item))) {
      v = static_cast<long>(PyUnstable_Long_CompactValue(reinterpret_cast<PyLongObject*>(item)));
    } else {
      v = PyLong_AsLong(item);
      // -1 is both a legal member and PyLong_AsLong's failure mark, so only a pending exception
      // tells them apart.
      if (v == -1 && PyErr_Occurred()) return false;
    }
    // Where long has 64 bits, 2147483647 passes and 2147483648 is refused here. Where long has 32
    // bits, PyLong_AsLong has already raised the overflow.
    if (v < INT32_MIN || v > INT32_MAX) {
      PyErr_SetString(PyExc_OverflowError, "record member out of int32 range");
      return false;
    }
    // A failure at a later member leaves the earlier ones written, so the record may be used only
    // after Members has returned true.
    out[i] = static_cast<int32_t>(v);
  }
  return true;
}

bool Flags(PyObject* seq, bp::IsDefinedFilterFlags* f) {
  // The record is filled as an array of int32, so its size must be exactly 5 * 4 = 20 bytes. The
  // order of the ints in the sequence is the order of the fields in the record.
  static_assert(sizeof(bp::IsDefinedFilterFlags) == kFlagCount * sizeof(int32_t));
  return Members(seq, reinterpret_cast<int32_t*>(f), kFlagCount, "IsDefinedFilterFlags");
}

bool Loop(PyObject* seq, bp::IsDefinedLoopData* d) {
  // The same rule as in Flags, here with 10 * 4 = 40 bytes.
  static_assert(sizeof(bp::IsDefinedLoopData) == kLoopCount * sizeof(int32_t));
  return Members(seq, reinterpret_cast<int32_t*>(d), kLoopCount, "IsDefinedLoopData");
}

// The reverse of Loop: the fields come out in the order Loop reads them, so a returned tuple can
// be passed in again as the next call's loop record.
PyObject* LoopTuple(const bp::IsDefinedLoopData& d) {
  const int32_t* m = reinterpret_cast<const int32_t*>(&d);
  PyObject* t = PyTuple_New(kLoopCount);
  if (!t) return nullptr;
  for (Py_ssize_t i = 0; i < kLoopCount; ++i) {
    PyObject* v = PyLong_FromLong(m[i]);
    // A new tuple starts with null slots, so dropping it half filled releases just the ints
    // already stored.
    if (!v) return Py_DECREF(t), nullptr;
    // The tuple takes over the reference to `v`, so it is not released here.
    PyTuple_SET_ITEM(t, i, v);
  }
  return t;
}

// (result, loop record after the call); null when the call failed.
PyObject* WithLoop(PyObject* result, const bp::IsDefinedLoopData& d) {
  // A null result passes straight through, which keeps the exception of the failed call instead of
  // building a tuple over it.
  if (!result) return nullptr;
  // WithLoop owns `result` from here on, so it is released even when LoopTuple fails. PyTuple_Pack
  // takes references of its own.
  Ref r = Ref::steal(result);
  Ref t = Ref::steal(LoopTuple(d));
  return t ? PyTuple_Pack(2, r.get(), t.get()) : nullptr;
}

bool Typed(PyObject* o, PyTypeObject* type, const char* name) { return zelvo::CheckArgType(o, type, name, true, false); }

// The three filter operations: (support, flags, include_completion_kinds).
template <int Which>
PyObject* FilterOp(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  // `Which` indexes this list and also picks the operation below, so the names must stay in the
  // order 0, 1, 2 of the calls.
  static const char* const kNames[] = {"filter_index", "get_filter", "build_filter"};
  ZELVO_ARGSPEC(spec, kNames[Which], 3, "support", "flags", "include_completion_kinds");
  PyObject* a[3];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  bp::CIsDefinedSupport* s = Support(a[0]);
  bp::IsDefinedFilterFlags f;
  int completion;
  // The tests run left to right and stop at the first failure, so `f` and `completion` are filled
  // in whenever the calls below are reached.
  if (!s || !Flags(a[1], &f) || !zelvo::ToFlag(a[2], &completion)) return nullptr;
  // This operation gives a plain number that has to be boxed. The other two give an object, or
  // null, which is returned as it is.
  if (Which == 0) return PyLong_FromLong(s->vtab->_GetInfoFilterIndex(s, &f, completion));
  return Which == 1 ? s->vtab->_GetInfoFilter(s, &f, completion) : s->vtab->_BuildInfoFilter(s, &f, completion);
}

// is_defined_in_bytes(support, fully_scoped, compound_ibytes, info, flags, ctx)
PyObject* IsDefinedInBytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "is_defined_in_bytes", 6, "support", "fully_scoped", "compound_ibytes", "info", "flags", "ctx");
  PyObject* a[6];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  bp::CIsDefinedSupport* s = Support(a[0]);
  bp::IsDefinedFilterFlags f;
  // Each object is checked before the casts below, since reinterpret_cast tests nothing and the
  // operation reads the fields of the native layout directly.
  if (!s || !Typed(a[1], si::gSymbolinfoClasses.CFullyScopedNameType, "fully_scoped") ||
      !Typed(a[2], &PyBytes_Type, "compound_ibytes") || !Typed(a[3], sc::gScopeinfoClasses.CScopeInfoType, "info") ||
      !Flags(a[4], &f) || !Typed(a[5], ic::gInferencectxClasses.CInferContextType, "ctx"))
    return nullptr;
  return s->vtab->_IsDefinedInBytes(s, reinterpret_cast<si::CFullyScopedName*>(a[1]), a[2],
                                    reinterpret_cast<sc::CScopeInfo*>(a[3]), &f,
                                    reinterpret_cast<ic::CInferContext*>(a[5]));
}

// verdict(support, name, compound_ibytes, info, pyi_loc, loop, ctx)
PyObject* Verdict(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "verdict", 7, "support", "name", "compound_ibytes", "info", "pyi_loc", "loop", "ctx");
  PyObject* a[7];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  bp::CIsDefinedSupport* s = Support(a[0]);
  bp::IsDefinedLoopData d;
  if (!s || !Typed(a[1], &PyUnicode_Type, "name") || !Typed(a[2], &PyBytes_Type, "compound_ibytes") ||
      !Typed(a[3], sc::gScopeinfoClasses.CScopeInfoType, "info") || !Loop(a[5], &d) ||
      !Typed(a[6], ic::gInferencectxClasses.CInferContextType, "ctx"))
    return nullptr;
  // `pyi_loc` is handed on as it came, with no type check here. `d` is a local copy of the loop
  // record and only the verdict is returned, so the caller never sees a change made to it.
  return s->vtab->_IsDefinedFromCompleteLoopData(s, a[1], a[2], reinterpret_cast<sc::CScopeInfo*>(a[3]), a[4], &d,
                                                 reinterpret_cast<ic::CInferContext*>(a[6]));
}

// process_match(support, matching_iter, primary_loc, loop) -> (result, loop)
PyObject* ProcessMatch(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "process_match", 4, "support", "matching_iter", "primary_loc", "loop");
  PyObject* a[4];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  bp::CIsDefinedSupport* s = Support(a[0]);
  bp::IsDefinedLoopData d;
  if (!s || !Loop(a[3], &d)) return nullptr;
  // WithLoop takes `d` by reference, so it reads the record after the operation has changed it.
  // Passed by value, `d` could be copied before the call, because C++ does not fix the order in
  // which arguments are evaluated.
  return WithLoop(s->vtab->ProcessCurrentMatch(s, a[1], a[2], &d), d);
}

// has_classvar_hint(support, compound_ibytes, default_scope, loop, ctx) -> bool
PyObject* HasClassVarHint(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "has_classvar_hint", 5, "support", "compound_ibytes", "default_scope", "loop", "ctx");
  PyObject* a[5];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  bp::CIsDefinedSupport* s = Support(a[0]);
  bp::IsDefinedLoopData d;
  if (!s || !Typed(a[1], &PyBytes_Type, "compound_ibytes") ||
      !Typed(a[2], si::gSymbolinfoClasses.CScopeType, "default_scope") || !Loop(a[3], &d) ||
      !Typed(a[4], ic::gInferencectxClasses.CInferContextType, "ctx"))
    return nullptr;
  int r = s->vtab->HasClassVarHint(s, a[1], reinterpret_cast<si::CScope*>(a[2]), &d,
                                   reinterpret_cast<ic::CInferContext*>(a[4]));
  // A negative number means an exception is set. It must be caught here, since PyBool_FromLong
  // would turn it into True.
  if (r < 0) return nullptr;
  return PyBool_FromLong(r);
}

PyMethodDef gFunctions[] = {
    ZELVO_FASTCALL_DEF("filter_index", FilterOp<0>, nullptr),
    ZELVO_FASTCALL_DEF("get_filter", FilterOp<1>, nullptr),
    ZELVO_FASTCALL_DEF("build_filter", FilterOp<2>, nullptr),
    ZELVO_FASTCALL_DEF("is_defined_in_bytes", IsDefinedInBytes, nullptr),
    ZELVO_FASTCALL_DEF("verdict", Verdict, nullptr),
    ZELVO_FASTCALL_DEF("process_match", ProcessMatch, nullptr),
    ZELVO_FASTCALL_DEF("has_classvar_hint", HasClassVarHint, nullptr),
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int BoundprobeconsumerBody(PyObject* module) { return zelvo::AddFunctions(module, gFunctions, "boundprobeconsumer"); }
}  // namespace boundprobeconsumer
