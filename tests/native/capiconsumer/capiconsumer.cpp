// capiconsumer: a test-only module that binds pysource._quickbits the way
// every analysis module does (published entries through their capsules,
// classes by type with their operation tables) and calls what it bound
// natively, so the tests see the import protocol from the importer's side.
// It also offers the binding steps themselves, for the negative cases, and a
// class whose operation follows the dispatch convention.
#include "quickbits.h"

#include <chrono>
#include <cstring>

#include "bytebuffer.h"
#include "capiconsumer_classes_impl.h"
#include "capipeer_classes.h"
#include "every_slot.h"
#include "quickbits_forms.h"
#include "namespaces.h"

namespace {

using zelvo::Ref;

// --- calls through what was bound -------------------------------------------------------

PyObject* NativeGetTokenType(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_get_token_type", 1, "s", "start", "fstring_types_ok");
  PyObject* a[3];
  // `n` says how many of the optional arguments count as given; the zeros stand in for those that
  // were not.
  qb::tGetTokenTypeOptionals opt{0, 0, 0};
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  if (a[1]) {
    opt.n = 1;
    if (!zelvo::ToSsize(a[1], &opt.start)) return nullptr;
  }
  if (a[2]) {
    // The optionals are counted by position, so giving the second implies the first. A call with
    // only fstring_types_ok sends n = 2 with start still 0, while a call with only start sends n =
    // 1.
    opt.n = 2;
    if (!zelvo::ToFlag(a[2], &opt.fstring_types_ok)) return nullptr;
  }
  // With no optional given the callee gets a null record. Failure is -2 here, so an id of -1 still
  // goes back to the caller as a result.
  int id = qb::gQuickbits.GetTokenType(a[0], 0, opt.n ? &opt : nullptr);
  return id == -2 ? nullptr : PyLong_FromLong(id);
}

PyObject* NativeTokenize(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_tokenize", 1, "s", "split_fstrings");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  Ref starts = Ref::steal(PyList_New(0)), types = Ref::steal(PyList_New(0));
  if (!starts || !types) return nullptr;
  // All three optionals are always sent, so n is 3. The callee gets the two lists as bare
  // pointers, and `starts` and `types` own them until the result tuple has taken its own
  // references. A missing split_fstrings counts as false.
  qb::tTokenizeOptionals opt{3, starts.get(), types.get(), a[1] && PyObject_IsTrue(a[1]) == 1};
  Ref texts = Ref::steal(qb::gQuickbits.Tokenize(a[0], 0, &opt));
  if (!texts) return nullptr;
  return PyTuple_Pack(3, texts.get(), starts.get(), types.get());
}

PyObject* NativeGetTokenEnd(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_get_token_end", 3, "s", "start", "split_fstrings");
  PyObject* a[3];
  Py_ssize_t start;
  int split;
  // The chain stops at the first failure, so `start` and `split` are read below only once both
  // have been converted.
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToSsize(a[1], &start) || !zelvo::ToFlag(a[2], &split))
    return nullptr;
  Py_ssize_t end = qb::gQuickbits.GetTokenEnd(a[0], start, split, 0);
  // -1 is the failure mark for an end position, unlike the -2 used for token ids above.
  return end == -1 ? nullptr : PyLong_FromSsize_t(end);
}

PyObject* NativeJoinSortedInfoBytes(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_join_sorted_info_bytes", 2, "b1", "b2");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  return qb::gQuickbits.JoinSortedInfoBytes(a[0], a[1]);
}

// Every match of `to_find` in `text` through a record on the stack: the
// consumer's own copy of the search, with the bound string-end skip.
PyObject* NativeFindAll(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_find_all", 2, "text", "to_find");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::CheckBytesArg(a[0], "text") ||
      !zelvo::CheckBytesArg(a[1], "to_find"))
    return nullptr;
  // The record gets raw pointers into both bytes objects and takes no reference. That holds
  // because the caller keeps the arguments alive for the whole call and `s` does not outlive it.
  // The type checks come first because the PyBytes macros do not check.
  qb::tNonNestedStruct s;
  if (qb::InitNonNestedStruct(&s, PyBytes_AS_STRING(a[0]), PyBytes_AS_STRING(a[1]), PyBytes_GET_SIZE(a[1]), 0,
                              PyBytes_GET_SIZE(a[0])) < 0)
    return nullptr;
  Ref found = Ref::steal(PyList_New(0));
  if (!found) return nullptr;
  for (;;) {
    Py_ssize_t r = qb::FindNextNonNestedStruct(&s);
    // -2 is an error with its exception set and -1 means no further match, so the two must be told
    // apart before `r` is used as a position. Text without a match gives an empty list.
    if (r == -2) return nullptr;
    if (r == -1) break;
    Ref v = Ref::steal(PyLong_FromSsize_t(r));
    if (!v || PyList_Append(found.get(), v.get()) < 0) return nullptr;
  }
  return found.release();
}

// (id, start, end) of every token of `s`, walking a tokenizer through the
// bound class's operation table.
PyObject* NativeTokenizerWalk(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_tokenizer_walk", 1, "s", "split_fstrings");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  PyTypeObject* type = qb::gQuickbitsClasses.CStringTokenizerType;
  // The object is made through the Python constructor with None in place of a text. The real text
  // is set afterwards through InitWith, so that step too goes through the operation table.
  Ref ctor_args = Ref::steal(PyTuple_Pack(1, Py_None));
  Ref obj = Ref::steal(ctor_args ? PyObject_Call(reinterpret_cast<PyObject*>(type), ctor_args.get(), nullptr) : nullptr);
  if (!obj) return nullptr;
  auto* tok = reinterpret_cast<qb::CStringTokenizer*>(obj.get());
  qb::CStringTokenizerVTable* ops = qb::gQuickbitsClasses.CStringTokenizerVtab;
  // The operations return objects, and here only null matters. `r` holds each result just long
  // enough for it to be released.
  Ref r = Ref::steal(ops->InitWith(tok, a[0], a[1] && PyObject_IsTrue(a[1]) == 1));
  if (!r) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  if (!out) return nullptr;
  // fDone is tested before the fields are read, so a text that yields no token gives an empty
  // list. Next moves the same object on, so each token's numbers must be copied out before it is
  // called.
  while (!tok->fDone) {
    // The format must match the field widths: `i` reads an int and each `n` a Py_ssize_t.
    Ref item = Ref::steal(Py_BuildValue("(inn)", tok->fTokenID, tok->fStartPos, tok->fEndPos));
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
    r = Ref::steal(ops->Next(tok));
    if (!r) return nullptr;
  }
  return out.release();
}

PyObject* NativeOutOfTime(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_out_of_time", 1, "end_time");
  PyObject* a[1];
  double end;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToDouble(a[0], &end)) return nullptr;
  int r = qb::OutOfTime(end);
  // OutOfTime has three outcomes: negative for an exception, otherwise zero or nonzero for the
  // answer.
  return r < 0 ? nullptr : PyBool_FromLong(r);
}

// The object behind the bound clock variable, as this module sees it.
PyObject* NativeTimeFunc(PyObject*, PyObject*) { return Ref::borrow(*qb::gQuickbits.TimeFunc).release(); }

PyObject* NativeLog1(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_log1", 2, "logger", "text");
  PyObject* a[2];
  // The class check must come before the cast below, since Log1 takes the native logger type.
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) ||
      !zelvo::CheckArgType(a[0], qb::gQuickbitsClasses.CLoggerType, "logger", false, true))
    return nullptr;
  return qb::Log1(reinterpret_cast<qb::CLogger*>(a[0]), a[1], nullptr);
}

// --- the binding steps, for the negative cases ------------------------------------------------

// Binds `name` of `module` as a function of the signature named by `shape`.
PyObject* BindFunctionAs(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "bind_function_as", 3, "module", "name", "shape");
  PyObject* a[3];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  // Each string is fetched only if the one before it worked, so the single test of `shape` covers
  // all three. The UTF-8 buffers belong to the str arguments, which outlive this call.
  const char* module = PyUnicode_AsUTF8(a[0]);
  const char* name = module ? PyUnicode_AsUTF8(a[1]) : nullptr;
  const char* shape = name ? PyUnicode_AsUTF8(a[2]) : nullptr;
  if (!shape) return nullptr;
  int r;
  // The type of `f` selects the signature that BindFunction asks for. The bound pointer is never
  // called; only the success or failure of the binding is reported.
  if (strcmp(shape, "GetTokenEnd") == 0) {
    qb::GetTokenEndFn f;
    r = zelvo::BindFunction(module, name, &f);
  } else if (strcmp(shape, "object(object)") == 0) {
    PyObject* (*f)(PyObject*);
    r = zelvo::BindFunction(module, name, &f);
  } else {
    PyErr_Format(PyExc_ValueError, "unknown shape %s", shape);
    return nullptr;
  }
  return r < 0 ? nullptr : Ref::none().release();
}

PyObject* BindClassSized(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "bind_class", 3, "module", "name", "size", "vtable");
  PyObject* a[4];
  Py_ssize_t size;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToSsize(a[2], &size)) return nullptr;
  const char* module = PyUnicode_AsUTF8(a[0]);
  const char* name = module ? PyUnicode_AsUTF8(a[1]) : nullptr;
  if (!name) return nullptr;
  // The table's address is asked for only when the fourth argument is true; otherwise BindClass
  // gets a null pointer. The address itself is not returned, so a caller sees just the class or
  // the exception.
  void* vtable = nullptr;
  bool want_vtable = a[3] && PyObject_IsTrue(a[3]) == 1;
  PyTypeObject* t = zelvo::BindClass(module, name, size, want_vtable ? &vtable : nullptr);
  return reinterpret_cast<PyObject*>(t);
}

// Binds the published object variable `name` of `module` as an importer
// does: a capsule around its address, read at each use by read_bound_object.
PyObject* BindObjectVariable(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "bind_object_variable", 2, "module", "name");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  const char* module = PyUnicode_AsUTF8(a[0]);
  const char* name = module ? PyUnicode_AsUTF8(a[1]) : nullptr;
  // What is bound is the address of the variable, not the object in it at this moment. A later
  // assignment in the publishing module is therefore seen by the next read_bound_object.
  PyObject** address = nullptr;
  if (!name || zelvo::BindVariable(module, name, &address) < 0) return nullptr;
  return PyCapsule_New(address, "capiconsumer.bound_object", nullptr);
}

// PyCapsule_GetPointer compares the names and raises ValueError on a mismatch, so a capsule from
// make_capsule under another name is refused here and its address is not dereferenced.
PyObject* ReadBoundObject(PyObject*, PyObject* capsule) {
  auto** address = static_cast<PyObject**>(PyCapsule_GetPointer(capsule, "capiconsumer.bound_object"));
  if (!address) return nullptr;
  // A variable that holds null reads as None. The caller gets a new reference, because the
  // variable keeps its own.
  return Py_NewRef(*address ? *address : Py_None);
}

// A capsule named `name` around a dummy address, for hand-made tables.
int gDummy;
PyObject* MakeCapsule(PyObject*, PyObject* arg) {
  // None asks for a capsule without a name. The address has to be some non-null pointer, because
  // PyCapsule_New refuses null.
  if (arg == Py_None) return PyCapsule_New(&gDummy, nullptr, nullptr);
  static PyObject* names = PyList_New(0);  // keeps the names alive with their capsules
  // PyCapsule_New stores the name pointer without copying the text. The str that owns the buffer
  // is therefore put in a list that is never freed, or the capsule's name would dangle once the
  // argument was gone.
  if (!names || PyList_Append(names, arg) < 0) return nullptr;
  const char* name = PyUnicode_AsUTF8(arg);
  return name ? PyCapsule_New(&gDummy, name, nullptr) : nullptr;
}

// The text is made from the function type as this module was compiled with it, so it gives the
// importer's side of a signature comparison.
PyObject* SignatureOfGetTokenEnd(PyObject*, PyObject*) {
  return PyUnicode_FromString(zelvo::SignatureText<qb::GetTokenEndFn>());
}

}  // namespace

// --- classes whose operations follow the dispatch convention (capiconsumer.decl) -------------

namespace capiconsumer {

// The `native:` prefix shows that this body ran and not a Python override. For x = 'a' the result
// is native:'a', since %R inserts the repr.
PyObject* CProbe_Describe(CProbe*, PyObject* x) { return PyUnicode_FromFormat("native:%R", x); }
// The fixed numbers tell the bodies apart: 7 comes from here and 8 from CProbeNative_Count.
// Neither is negative, because the callers below take a negative count as an exception.
Py_ssize_t CProbe_Count(CProbe*) { return 7; }
Py_ssize_t CProbeNative_Count(CProbeNative*) { return 8; }

int CChainLink_Init(CChainLink* self, Py_ssize_t value, PyObject* next) {
  self->fValue = value;
  // fNext holds an object reference, so it is changed through SetRef, while the plain number above
  // is simply stored.
  zelvo::SetRef(self->fNext, next);
  return 0;
}

}  // namespace capiconsumer

namespace {

using capiconsumer::CProbe;
// This is a reference to the entry in the class table, not a copy of it. It is set up before the
// module body has made the class, so a copied pointer would not follow the entry when it is filled
// in.
PyTypeObject*& gProbeType = capiconsumer::gCapiconsumerClasses.CProbeType;

// Native calls of the probe's operations, as another module would make them.
PyObject* CallDescribe(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "call_describe", 2, "probe", "x");
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::CheckArgType(a[0], gProbeType, "probe", false, false))
    return nullptr;
  auto* p = reinterpret_cast<CProbe*>(a[0]);
  // The table is read from the object itself, so a subclass instance that carries its own table
  // gets its own operation. The result, null included, goes back unchanged.
  return p->vtab->Describe(p, a[1], 0);
}

PyObject* CallCount(PyObject*, PyObject* arg) {
  if (!zelvo::CheckArgType(arg, gProbeType, "probe", false, false)) return nullptr;
  auto* p = reinterpret_cast<CProbe*>(arg);
  Py_ssize_t n = p->vtab->Count(p, 0);
  // Count returns a bare number, so a negative value is its only way to report an exception.
  return n < 0 ? nullptr : PyLong_FromSsize_t(n);
}

// The three slots with native parameter types, called through the bound tables.

PyObject* NativeBufferAppend(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs != 2 || !zelvo::CheckArgType(args[0], bb::gBytebufferClasses.CWritableByteBufferType, "buf", false, true) ||
      !zelvo::CheckBytesArg(args[1], "data"))
    return nullptr;
  auto* w = reinterpret_cast<bb::CWritableByteBuffer*>(args[0]);
  // The data goes in as pointer and length, so zero bytes inside it are appended like any others.
  // The bytes object stays alive through the call because the caller holds the arguments.
  if (bb::gBytebufferClasses.CWritableByteBufferVtab->Append(w, PyBytes_AS_STRING(args[1]), PyBytes_GET_SIZE(args[1])) < 0)
    return nullptr;
  Py_RETURN_NONE;
}

PyObject* NativeBufferAppendEncodedInt(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Py_ssize_t v;
  if (nargs != 2 || !zelvo::CheckArgType(args[0], bb::gBytebufferClasses.CWritableByteBufferType, "buf", false, true) ||
      !zelvo::ToSsize(args[1], &v))
    return nullptr;
  auto* w = reinterpret_cast<bb::CWritableByteBuffer*>(args[0]);
  // The value is passed as a native Py_ssize_t. The return value serves only as a status, negative
  // when an exception is set.
  if (bb::gBytebufferClasses.CWritableByteBufferVtab->AppendEncodedInt(w, v) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* NativeReadEncodedInt(PyObject*, PyObject* arg) {
  if (!zelvo::CheckArgType(arg, bb::gBytebufferClasses.CEncodedByteBufferReaderType, "reader", false, true))
    return nullptr;
  auto* r = reinterpret_cast<bb::CEncodedByteBufferReader*>(arg);
  Py_ssize_t v;
  // The decoded value comes back through `v` and the status through the return value, so no
  // decoded number can be mistaken for a failure. `v` is unset until the call succeeds, so it is
  // read only after this test.
  if (bb::gBytebufferClasses.CEncodedByteBufferReaderVtab->ReadEncodedInt(r, &v) < 0) return nullptr;
  return PyLong_FromSsize_t(v);
}

// --- dispatch: the bench loop and a failing look-up --------------------------------------------

// count_loop(probe, n): seconds taken by n native calls of Count.
PyObject* CountLoop(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  Py_ssize_t n;
  if (nargs != 2 || !zelvo::CheckArgType(args[0], gProbeType, "probe", false, false) || !zelvo::ToSsize(args[1], &n))
    return nullptr;
  auto* p = reinterpret_cast<CProbe*>(args[0]);
  // Adding up the counts and testing the sum after the loop keeps the result of each call in use.
  // With the native Count of 7, n = 1000 leaves 7000 here.
  Py_ssize_t sum = 0;
  // The argument checks are done before the clock starts, so they are not part of the measured
  // time. A steady clock cannot be set back during the loop, and n of zero or less times an empty
  // loop.
  auto t0 = std::chrono::steady_clock::now();
  for (Py_ssize_t i = 0; i < n; ++i) {
    // The table entry is read again on each turn, so its look-up is part of what is timed. An
    // exception in Count ends the run without a time.
    Py_ssize_t c = p->vtab->Count(p, 0);
    if (c < 0) return nullptr;
    sum += c;
  }
  auto t1 = std::chrono::steady_clock::now();
  if (sum < 0) return nullptr;
  return PyFloat_FromDouble(std::chrono::duration<double>(t1 - t0).count());
}

// An override look-up whose method name cannot be made: the failure is an exception.
PyObject* FindOverrideWithBadName(PyObject*, PyObject* arg) {
  // The byte 0xff cannot occur in UTF-8, so no str can be made from this name and the look-up
  // fails before there is anything to compare.
  static zelvo::OverrideSite site("\xff");
  PyObject* found;
  if (zelvo::FindOverride(arg, gProbeType, site, 0, &found) < 0) return nullptr;
  return found ? found : Ref::none().release();
}

// The override of Count that a native call on `arg` would take, looked for in
// the instance dictionary too, or None.
PyObject* FindInstanceOverride(PyObject*, PyObject* arg) {
  // The site is static, so one object serves all calls of this function. It must stay tied to this
  // one method name.
  static zelvo::OverrideSite site("Count");
  if (!zelvo::CheckArgType(arg, gProbeType, "probe", false, false)) return nullptr;
  PyObject* found;
  if (zelvo::FindInstanceOverride(arg, gProbeType, site, 0, &found) < 0) return nullptr;
  // The object found is passed on without taking another reference. None means there is no
  // override and the native body would run.
  return found ? found : Ref::none().release();
}

// The peer's Name through the bound table.
PyObject* PeerName(PyObject*, PyObject* arg) {
  if (!zelvo::CheckArgType(arg, capipeer::gCapipeerClasses.CPeerType, "peer", false, false)) return nullptr;
  auto* peer = reinterpret_cast<capipeer::CPeer*>(arg);
  // Unlike call_count, this takes the table bound for the class and not the one in the object, so
  // a subclass's own table is not consulted.
  return capipeer::gCapipeerClasses.CPeerVtab->Name(peer);
}

// construct(cls): an instance of cls made by the runtime's native constructor.
PyObject* Construct(PyObject*, PyObject* cls) {
  // PyErr_Format always returns null, so it can serve as the return value. The check must precede
  // the cast, since any object can be passed in.
  if (!PyType_Check(cls)) return PyErr_Format(PyExc_TypeError, "a class is needed, not %.200s", Py_TYPE(cls)->tp_name);
  return zelvo::ConstructDeclared(reinterpret_cast<PyTypeObject*>(cls));
}

// Functions taking an argument array do not have the PyCFunction type, so they are cast by way of
// `void (*)()`, and the METH_FASTCALL flag tells the interpreter how to call them. Flag and
// parameter list must change together. The table is static because the function objects keep
// pointers into it.
PyMethodDef gFunctions[] = {
    {"construct", Construct, METH_O, nullptr},
    {"slot_list", capiconsumer::SlotList, METH_NOARGS, nullptr},
    {"probed_modules", capiconsumer::ProbedModules, METH_NOARGS, nullptr},
    {"peer_name", PeerName, METH_O, nullptr},
    {"call_slot", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(capiconsumer::CallSlot)), METH_FASTCALL, nullptr},
    {"native_buffer_append", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NativeBufferAppend)),
     METH_FASTCALL, nullptr},
    {"native_buffer_append_encoded_int",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(NativeBufferAppendEncodedInt)), METH_FASTCALL, nullptr},
    {"native_read_encoded_int", NativeReadEncodedInt, METH_O, nullptr},
    {"count_loop", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(CountLoop)), METH_FASTCALL, nullptr},
    {"find_override_with_bad_name", FindOverrideWithBadName, METH_O, nullptr},
    {"find_instance_override", FindInstanceOverride, METH_O, nullptr},
    ZELVO_FASTCALL_DEF("native_get_token_type", NativeGetTokenType, nullptr),
    ZELVO_FASTCALL_DEF("native_tokenize", NativeTokenize, nullptr),
    ZELVO_FASTCALL_DEF("native_get_token_end", NativeGetTokenEnd, nullptr),
    ZELVO_FASTCALL_DEF("native_join_sorted_info_bytes", NativeJoinSortedInfoBytes, nullptr),
    ZELVO_FASTCALL_DEF("native_find_all", NativeFindAll, nullptr),
    ZELVO_FASTCALL_DEF("native_tokenizer_walk", NativeTokenizerWalk, nullptr),
    ZELVO_FASTCALL_DEF("native_out_of_time", NativeOutOfTime, nullptr),
    {"native_time_func", NativeTimeFunc, METH_NOARGS, nullptr},
    ZELVO_FASTCALL_DEF("native_log1", NativeLog1, nullptr),
    ZELVO_FASTCALL_DEF("bind_function_as", BindFunctionAs, nullptr),
    ZELVO_FASTCALL_DEF("bind_class", BindClassSized, nullptr),
    ZELVO_FASTCALL_DEF("bind_object_variable", BindObjectVariable, nullptr),
    {"read_bound_object", ReadBoundObject, METH_O, nullptr},
    {"make_capsule", MakeCapsule, METH_O, nullptr},
    {"signature_of_get_token_end", SignatureOfGetTokenEnd, METH_NOARGS, nullptr},
    ZELVO_FASTCALL_DEF("call_describe", CallDescribe, nullptr),
    {"call_count", CallCount, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace capiconsumer {

int CapiconsumerBody(PyObject* module) {
  // The forms are added first, and a failure there ends the import with its exception before any
  // function of the table above is added.
  if (qb::AddQuickbitsForms(module) < 0) return -1;
  return zelvo::AddFunctions(module, gFunctions, "capiconsumer");
}

}  // namespace capiconsumer
