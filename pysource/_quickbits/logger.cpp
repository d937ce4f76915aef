// CLogger: the analysis modules' logger. Off (one pointer test per call)
// until it is given an output file; a record that cannot be formatted is
// replaced by a line naming the text, never raised.
#include "quickbits_impl.h"

namespace pysource::quickbits {

using zelvo::Ref;

PyTypeObject* gLoggerType = nullptr;

namespace {

CLogger* Self(PyObject* o) { return reinterpret_cast<CLogger*>(o); }

// Whether the name gives records a prefix. A name of None gives none, like
// the empty name, so that such a logger still logs instead of raising.
int HasNamePrefix(CLogger* self) {
  if (self->fName == Py_None) return 0;
  Py_ssize_t n = PyObject_Length(self->fName);
  return n < 0 ? -1 : n > 0;
}

PyObject* WithNamePrefix(CLogger* self, PyObject* text) {
  Ref as_str = Ref::steal(PyObject_Str(text));
  if (!as_str) return nullptr;
  return PyUnicode_FromFormat("%S: %S", self->fName, as_str.get());
}

// The record for `text` formatted with `args`; null with an exception set.
PyObject* FormatRecord(CLogger* self, Ref& text, PyObject* args) {
  if (PyTuple_GET_SIZE(args) > 0) {
    Ref formatted;
    if (self->fUseFormat) {
      Ref format = Ref::steal(PyObject_GetAttrString(text.get(), "format"));
      if (format) formatted = Ref::steal(PyObject_Call(format.get(), args, nullptr));
    } else {
      formatted = Ref::steal(PyNumber_Remainder(text.get(), args));
    }
    if (!formatted) return nullptr;
    text = formatted;
  }
  Ref ends = Ref::steal(PyObject_CallMethod(text.get(), "endswith", "s", "\n"));
  if (!ends) return nullptr;
  int has_newline = PyObject_IsTrue(ends.get());
  if (has_newline < 0) return nullptr;
  if (!has_newline) {
    Ref newline = Ref::steal(PyUnicode_FromString("\n"));
    Ref joined = Ref::steal(newline ? PyNumber_Add(text.get(), newline.get()) : nullptr);
    if (!joined) return nullptr;
    text = joined;
  }
  int prefix = HasNamePrefix(self);
  if (prefix < 0) return nullptr;
  return prefix ? WithNamePrefix(self, text.get()) : text.newref();
}

// Calling the logger: formats and writes one record.
PyObject* Emit(CLogger* self, PyObject* text_arg, PyObject* args) {
  if (self->fOutputFile == Py_None) return Ref::none().release();
  Ref text = Ref::borrow(text_arg);
  Ref record = Ref::steal(FormatRecord(self, text, args));
  if (!record) {
    PyErr_Clear();
    Ref shown = Ref::steal(PyObject_Repr(text.get()));
    if (!shown) return nullptr;
    record = Ref::steal(PyUnicode_FromFormat("Exception occurred while logging: text = %U\n", shown.get()));
    if (!record) return nullptr;
    int prefix = HasNamePrefix(self);
    if (prefix < 0) return nullptr;
    if (prefix) record = Ref::steal(WithNamePrefix(self, record.get()));
    if (!record) return nullptr;
  }
  Ref written = Ref::steal(PyObject_CallMethod(self->fOutputFile, "write", "O", record.get()));
  if (!written) return nullptr;
  return Ref::none().release();
}

PyObject* LogAnyLevel(CLogger* self, Py_ssize_t level, PyObject* s, PyObject* args) {
  if (level > self->fMaxLevel) return Ref::none().release();
  if (args == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    zelvo::AddTraceback("pysource._quickbits.CLogger._LogAnyLevel");
    return nullptr;
  }
  PyObject* r = Emit(self, s, args);
  if (!r) zelvo::AddTraceback("pysource._quickbits.CLogger._LogAnyLevel");
  return r;
}

CLoggerVTable gVTable = {LogAnyLevel, Log1, Log2, Log3};

// --- construction and collection -------------------------------------------------------

PyObject* New(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  ZELVO_ARGSPEC(spec, "CLogger", 0, "name", "use_format", "max_level");
  PyObject* a[3];
  int use_format = 0;
  Py_ssize_t max_level = 1;
  if (!zelvo::ParseArgsTuple(spec, args, kwds, a) || (a[1] && !zelvo::ToFlag(a[1], &use_format)) ||
      (a[2] && !zelvo::ToSsize(a[2], &max_level)))
    return nullptr;
  PyObject* name = a[0];
  if (name && name != Py_None && !zelvo::CheckExact(name, &PyUnicode_Type, "str")) return nullptr;
  auto* self = Self(type->tp_alloc(type, 0));
  if (!self) return nullptr;
  self->vtab = &gVTable;
  self->fOutputFile = Ref::none().release();
  self->fName = name ? Ref::borrow(name).release() : PyUnicode_FromString("");
  self->fUseFormat = use_format;
  self->fMaxLevel = max_level;
  if (!self->fName) {
    Py_DECREF(self);
    return nullptr;
  }
  return reinterpret_cast<PyObject*>(self);
}

int Traverse(PyObject* o, visitproc visit, void* arg) {
  Py_VISIT(Py_TYPE(o));
  Py_VISIT(Self(o)->fOutputFile);
  return 0;
}

int Clear(PyObject* o) {
  zelvo::SetRef(Self(o)->fOutputFile, Py_None);
  return 0;
}

void Dealloc(PyObject* o) {
  PyTypeObject* type = Py_TYPE(o);
  PyObject_GC_UnTrack(o);
  Py_CLEAR(Self(o)->fOutputFile);
  Py_CLEAR(Self(o)->fName);
  type->tp_free(o);
  Py_DECREF(type);
}

// --- Python-visible methods ----------------------------------------------------------------

PyObject* Py_SetOutputFile(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "SetOutputFile", 1, "output_file");
  PyObject* a[1];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a)) return nullptr;
  zelvo::SetRef(Self(self)->fOutputFile, a[0]);
  return Ref::none().release();
}

PyObject* Py_SetMaxLevel(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "SetMaxLevel", 1, "max_level");
  PyObject* a[1];
  Py_ssize_t level;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToSsize(a[0], &level)) return nullptr;
  Self(self)->fMaxLevel = level;
  return Ref::none().release();
}

bool TextAndArgs(PyObject* s, PyObject* args) {
  return zelvo::CheckArgType(s, &PyUnicode_Type, "s", true, true) &&
         zelvo::CheckArgType(args, &PyTuple_Type, "args", true, true);
}

template <Py_ssize_t Level>
PyObject* Py_LogN(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  static const char* const names[] = {"s", "args"};
  static const char* const funcs[] = {"", "Log1", "Log2", "Log3"};
  const zelvo::ArgSpec spec{funcs[Level], names, 2, 1};
  PyObject* a[2];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !TextAndArgs(a[0], a[1] ? a[1] : Py_None)) return nullptr;
  return LogAtLevel(Self(self), Level, a[0], a[1]);
}

PyObject* Py_LogAnyLevel(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "_LogAnyLevel", 3, "level", "s", "args");
  PyObject* a[3];
  Py_ssize_t level;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || !zelvo::ToSsize(a[0], &level) || !TextAndArgs(a[1], a[2]))
    return nullptr;
  return LogAnyLevel(Self(self), level, a[1], a[2]);
}

PyObject* Call(PyObject* self, PyObject* args, PyObject* kwds) {
  // logger(text, *args), text also by keyword.
  PyObject* text = nullptr;
  Py_ssize_t n = PyTuple_GET_SIZE(args);
  if (kwds && PyDict_GET_SIZE(kwds) > 0) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (PyDict_Next(kwds, &pos, &key, &value)) {
      bool is_text = PyUnicode_Check(key) && PyUnicode_CompareWithASCIIString(key, "text") == 0;
      if (is_text && n == 0) {
        text = value;
      } else if (is_text) {
        PyErr_Format(PyExc_TypeError, "%s() got multiple values for keyword argument '%U'", "CLogger", key);
        return nullptr;
      } else {
        PyErr_Format(PyExc_TypeError, "%s() got an unexpected keyword argument '%U'", "CLogger", key);
        return nullptr;
      }
    }
  }
  if (!text) {
    if (n == 0) {
      PyErr_Format(PyExc_TypeError, "%.200s() takes %.8s %zd positional argument%.1s (%zd given)", "CLogger",
                   "at least", static_cast<Py_ssize_t>(1), "", n);
      return nullptr;
    }
    text = PyTuple_GET_ITEM(args, 0);
  }
  Ref rest = Ref::steal(PyTuple_GetSlice(args, n == 0 ? 0 : 1, n));
  if (!rest) return nullptr;
  return Emit(Self(self), text, rest.get());
}

PyMethodDef gMethods[] = {ZELVO_FASTCALL_DEF("SetOutputFile", Py_SetOutputFile, nullptr),
                          ZELVO_FASTCALL_DEF("SetMaxLevel", Py_SetMaxLevel, nullptr),
                          ZELVO_FASTCALL_DEF("_LogAnyLevel", Py_LogAnyLevel, nullptr),
                          ZELVO_FASTCALL_DEF("Log1", Py_LogN<1>, nullptr),
                          ZELVO_FASTCALL_DEF("Log2", Py_LogN<2>, nullptr),
                          ZELVO_FASTCALL_DEF("Log3", Py_LogN<3>, nullptr),
                          {nullptr, nullptr, 0, nullptr}};

PyObject* Get_fUseFormat(PyObject* o, void*) { return PyBool_FromLong(Self(o)->fUseFormat); }

PyGetSetDef gGetSet[] = {{"fUseFormat", Get_fUseFormat, nullptr, nullptr, nullptr},
                         {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef gMembers[] = {{"fOutputFile", Py_T_OBJECT_EX, offsetof(CLogger, fOutputFile), Py_READONLY, nullptr},
                          {"fName", Py_T_OBJECT_EX, offsetof(CLogger, fName), Py_READONLY, nullptr},
                          {"fMaxLevel", Py_T_PYSSIZET, offsetof(CLogger, fMaxLevel), Py_READONLY, nullptr},
                          {nullptr, 0, 0, 0, nullptr}};

PyType_Slot gSlots[] = {{Py_tp_new, reinterpret_cast<void*>(New)},
                        {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
                        {Py_tp_traverse, reinterpret_cast<void*>(Traverse)},
                        {Py_tp_clear, reinterpret_cast<void*>(Clear)},
                        {Py_tp_call, reinterpret_cast<void*>(Call)},
                        {Py_tp_methods, gMethods},
                        {Py_tp_members, gMembers},
                        {Py_tp_getset, gGetSet},
                        {0, nullptr}};
PyType_Spec gSpec = {"pysource._quickbits.CLogger", sizeof(CLogger), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE | Py_TPFLAGS_HAVE_GC, gSlots};

}  // namespace

int CreateLoggerClass(PyObject* module) {
  gLoggerType = zelvo::CreateClass(module, &gSpec, nullptr, &gVTable);
  return gLoggerType ? 0 : -1;
}

}  // namespace pysource::quickbits
