// CreateSyntaxError: the SyntaxError for an error at a token of a logical
// line (returned, never raised), with the row and column taken from the
// line's token positions.
#include "leafhelpers.h"
#include "nodelore_impl.h"

namespace pysource::nodelore {

namespace {

using zelvo::Ref;

// Unpacks exactly two values from a sequence or iterable, with the
// interpreter's messages for too many and too few.
bool Unpack2(PyObject* o, Ref* a, Ref* b) {
  if (PyTuple_CheckExact(o) || PyList_CheckExact(o)) {
    Py_ssize_t n = PySequence_Fast_GET_SIZE(o);
    if (n != 2) {
      if (n > 2) PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
      else PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %zd)", n);
      return false;
    }
    *a = Ref::borrow(PySequence_Fast_GET_ITEM(o, 0));
    *b = Ref::borrow(PySequence_Fast_GET_ITEM(o, 1));
    return true;
  }
  Ref it = Ref::steal(PyObject_GetIter(o));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(o)->tp_name);
    }
    return false;
  }
  Ref* out[2] = {a, b};
  for (int k = 0; k < 2; ++k) {
    *out[k] = Ref::steal(PyIter_Next(it.get()));
    if (!*out[k]) {
      if (!PyErr_Occurred())
        PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", k);
      return false;
    }
  }
  Ref extra = Ref::steal(PyIter_Next(it.get()));
  if (extra) {
    PyErr_Format(PyExc_ValueError, "too many values to unpack (expected %zd)", static_cast<Py_ssize_t>(2));
    return false;
  }
  return !PyErr_Occurred();
}

// The row and column of the pair at `index` of the line's positions.
bool PositionAt(PyObject* logical, PyObject* index, Ref* row, Ref* col) {
  Ref positions = Ref::steal(PyObject_GetAttrString(logical, "fPositions"));
  if (!positions) return false;
  Ref pair = Ref::steal(PyObject_GetItem(positions.get(), index));
  return pair && Unpack2(pair.get(), row, col);
}

bool Add(Ref* value, PyObject* delta) {
  *value = Ref::steal(PyNumber_Add(value->get(), delta));
  return static_cast<bool>(*value);
}

// Row and column (0-based) where the error lies.
bool ErrorPosition(PyObject* logical, PyObject* context, PyObject* pos_info_in_tok, Ref* row, Ref* col) {
  Ref count = Ref::steal(PyObject_GetAttrString(logical, "fTokenCount"));
  if (!count) return false;
  Ref zero = Ref::steal(PyLong_FromLong(0));
  if (!zero) return false;
  int empty = PyObject_RichCompareBool(count.get(), zero.get(), Py_EQ);
  if (empty < 0) return false;
  if (empty) {
    *row = zero;
    *col = zero;
    return true;
  }
  if (PyTuple_Check(context)) return Unpack2(context, row, col);

  // A token index below the token count names that token; a negative one
  // (the analyzer passes -1 for "the end") is past the last token, like any
  // index at or past the count.
  int before_end = PyObject_RichCompareBool(context, count.get(), Py_LT);
  if (before_end < 0) return false;
  if (before_end) {
    int negative = PyObject_RichCompareBool(context, zero.get(), Py_LT);
    if (negative < 0) return false;
    before_end = !negative;
  }
  if (before_end) {
    if (!PositionAt(logical, context, row, col)) return false;
    if (pos_info_in_tok == Py_None) return true;
    Ref lineno = Ref::steal(PyObject_GetAttrString(pos_info_in_tok, "lineno"));
    if (!lineno) return false;
    Ref utf8_col = Ref::steal(PyObject_GetAttrString(pos_info_in_tok, "utf8_col"));
    if (!utf8_col) return false;
    int first_line = PyObject_RichCompareBool(lineno.get(), zero.get(), Py_EQ);
    if (first_line < 0) return false;
    if (first_line) return Add(col, utf8_col.get());
    // A later line of a token that spans lines: its column counts from that line's start.
    if (!Add(row, lineno.get())) return false;
    *col = utf8_col;
    return true;
  }

  // Just past the last token.
  Ref last = Ref::steal(PyLong_FromLong(-1));
  if (!last || !PositionAt(logical, last.get(), row, col)) return false;
  Ref toks = Ref::steal(PyObject_GetAttrString(logical, "fToks"));
  if (!toks) return false;
  Ref tok = Ref::steal(PyObject_GetItem(toks.get(), last.get()));
  if (!tok) return false;
  Py_ssize_t len = su::gStrutils.Utf8Len(tok.get(), 0, nullptr);
  if (len < 0) return false;
  Ref len_obj = Ref::steal(PyLong_FromSsize_t(len));
  return len_obj && Add(col, len_obj.get());
}

}  // namespace

PyObject* NodeloreGlobal(CachedName& name) {
  static CachedName module_name{kModuleName};
  return zelvo::ModuleGlobal(module_name, name);
}

PyObject* CallAttr(PyObject* module, CachedName& function, PyObject* arg) {
  PyObject* key = function.Get();
  if (!key) return nullptr;
  Ref fn = Ref::steal(PyObject_GetAttr(module, key));
  return fn ? PyObject_CallOneArg(fn.get(), arg) : nullptr;
}

PyObject* CreateSyntaxError(PyObject* msg, PyObject* logical, PyObject* context, PyObject* pos_info_in_tok) {
  Ref row, col;
  if (!ErrorPosition(logical, context, pos_info_in_tok, &row, &col)) return nullptr;
  // The outside module as this module's namespace holds it now.
  static CachedName logicalinspect_name{"logicalinspect"}, text_from_tokens{"TextFromTokens"};
  Ref logicalinspect = Ref::steal(NodeloreGlobal(logicalinspect_name));
  if (!logicalinspect) return nullptr;
  Ref text = Ref::steal(CallAttr(logicalinspect.get(), text_from_tokens, logical));
  if (!text) return nullptr;
  Ref one = Ref::steal(PyLong_FromLong(1));
  if (!one) return nullptr;
  Ref lineno = Ref::steal(PyNumber_Add(row.get(), one.get()));
  if (!lineno) return nullptr;
  Ref offset = Ref::steal(PyNumber_Add(col.get(), one.get()));
  if (!offset) return nullptr;
  Ref details = Ref::steal(Py_BuildValue("(sOOO)", "<string>", lineno.get(), offset.get(), text.get()));
  if (!details) return nullptr;
  return PyObject_CallFunctionObjArgs(PyExc_SyntaxError, msg, details.get(), nullptr);
}

PyObject* DropSimpleParens(CNode* node) { return DropSimpleParensObject(reinterpret_cast<PyObject*>(node)); }

}  // namespace pysource::nodelore
