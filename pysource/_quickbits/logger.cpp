// CLogger: the analysis modules' logger. Off (one pointer test per call)
// until it is given an output file; a record that cannot be formatted is
// replaced by a line naming the text, never raised.
#include "quickbits_impl.h"

namespace pysource::quickbits {

using zelvo::Ref;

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

}  // namespace

PyObject* CLogger__LogAnyLevel(CLogger* self, Py_ssize_t level, PyObject* s, PyObject* args) {
  if (level > self->fMaxLevel) return Ref::none().release();
  if (args == Py_None) {
    PyErr_SetString(PyExc_TypeError, "'NoneType' object is not iterable");
    return nullptr;
  }
  return Emit(self, s, args);
}

// --- construction and Python-visible methods ---------------------------------------------

int CLogger_New(CLogger* self, PyObject* name, int use_format, Py_ssize_t max_level) {
  if (name && name != Py_None && !zelvo::CheckExact(name, &PyUnicode_Type, "str")) return -1;
  Ref text = name ? Ref::borrow(name) : Ref::steal(PyUnicode_FromString(""));
  if (!text) return -1;
  zelvo::SetRef(self->fName, text.get());
  self->fUseFormat = use_format;
  self->fMaxLevel = max_level;
  return 0;
}

void CLogger_SetOutputFile(CLogger* self, PyObject* output_file) { zelvo::SetRef(self->fOutputFile, output_file); }

void CLogger_SetMaxLevel(CLogger* self, Py_ssize_t max_level) { self->fMaxLevel = max_level; }

PyObject* CLogger_Call(PyObject* self, PyObject* args, PyObject* kwds) {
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

}  // namespace pysource::quickbits
