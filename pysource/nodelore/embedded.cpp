// The embedded expressions of a line (f-string fields, hints in string
// literals): each inspected as a line of its own with the analyzer's driver
// and walkers, its records copied into the outer line after the outer
// line's own; a grammar error in one becomes a SyntaxError in the outer line.
// Hints in comments are the type-comment walker's and are skipped here.
//
// An embedded line is cleared before it is inspected, so a line inspected
// again never copies what an earlier inspection left in it. An embedded
// expression is a value, never a statement of its own: the record of a call
// whose result is discarded, which the name walker writes for a line that is
// only a call, is not copied.
#include "analyzer.h"
#include "namespaces.h"

namespace pysource::nodelore {

namespace {

using zelvo::Ref;
using namespace analyzer;

PyObject* CallMethod(PyObject* o, CachedName& name) {
  PyObject* key = name.Get();
  return key ? PyObject_CallMethodNoArgs(o, key) : nullptr;
}

PyObject* Attr(PyObject* o, CachedName& name) {
  PyObject* key = name.Get();
  return key ? PyObject_GetAttr(o, key) : nullptr;
}

// The pair an element of fTypeEquivs unpacks into, as `name, equiv = element`.
bool Unpack2(PyObject* element, Ref* first, Ref* second) {
  if (PyTuple_CheckExact(element) && PyTuple_GET_SIZE(element) == 2) {
    *first = Ref::borrow(PyTuple_GET_ITEM(element, 0));
    *second = Ref::borrow(PyTuple_GET_ITEM(element, 1));
    return true;
  }
  Ref it = Ref::steal(PyObject_GetIter(element));
  if (!it) {
    if (PyErr_ExceptionMatches(PyExc_TypeError)) {
      PyErr_Clear();
      PyErr_Format(PyExc_TypeError, "cannot unpack non-iterable %.200s object", Py_TYPE(element)->tp_name);
    }
    return false;
  }
  Ref items[3];
  int got = 0;
  for (; got < 3; ++got) {
    items[got] = Ref::steal(PyIter_Next(it.get()));
    if (!items[got]) break;
  }
  if (PyErr_Occurred()) return false;
  if (got != 2) {
    if (got < 2)
      PyErr_Format(PyExc_ValueError, "not enough values to unpack (expected 2, got %d)", got);
    else
      PyErr_SetString(PyExc_ValueError, "too many values to unpack (expected 2)");
    return false;
  }
  *first = std::move(items[0]);
  *second = std::move(items[1]);
  return true;
}

// The name walker's record of a call whose result is discarded.
bool IsDiscardedCallRecord(PyObject* equiv) {
  if (!PyBytes_Check(equiv) || PyBytes_GET_SIZE(equiv) < 2) return false;
  const char* p = PyBytes_AS_STRING(equiv);
  return p[0] == ':' && p[1] == *si::gSymbolinfo.kDiscardCallResultStatementKind;
}

// Appends the records of `exp` to the outer line, in their order.
bool CopyRecords(PyObject* logical, ll::CLogicalLine* exp) {
  static CachedName append{"AppendTypeEquiv"};
  Ref equivs = Ref::borrow(exp->fTypeEquivs);
  if (equivs.get() == Py_None) return true;
  Ref method;
  for (Py_ssize_t i = 0;; ++i) {
    Py_ssize_t n = PyObject_Length(equivs.get());
    if (n < 0) return false;
    if (i >= n) return true;
    Ref element = Ref::steal(PySequence_GetItem(equivs.get(), i));
    if (!element) return false;
    Ref name, equiv;
    if (!Unpack2(element.get(), &name, &equiv)) return false;
    if (IsDiscardedCallRecord(equiv.get())) continue;
    if (!method && !(method = Ref::steal(Attr(logical, append)))) return false;
    Ref r = Ref::steal(PyObject_CallFunctionObjArgs(method.get(), name.get(), equiv.get(), nullptr));
    if (!r) return false;
  }
}

// The SyntaxError for the grammar error `exc` of the embedded line, moved
// onto the outer line: its line counted from the outer line's first line,
// the embedded error's offset and text.
void RaiseRebased(PyObject* logical, ll::CLogicalLine* exp, PyObject* exc) {
  static CachedName clear{"ClearDerivedInfo"}, first_line{"fFirstLine"}, lineno{"lineno"}, offset{"offset"},
      text{"text"}, context{"context"};
  Ref r = Ref::steal(CallMethod(logical, clear));
  if (!r) return;
  int hint = PyObject_RichCompareBool(exp->fType, *ll::gLogicalline.kStringifiedTypeHint, Py_EQ);
  if (hint < 0) return;
  Ref msg = Ref::steal(PyUnicode_FromString(hint ? "invalid syntax in stringified type hint" : "invalid syntax"));
  if (!msg) return;
  Ref ctx = Ref::steal(Attr(exc, context));
  if (!ctx) return;
  Ref exp_exc = Ref::steal(CreateSyntaxError(msg.get(), Obj(exp), ctx.get(), Py_None));
  if (!exp_exc) return;
  Ref line = Ref::steal(Attr(exp_exc.get(), lineno));
  if (!line) return;
  Ref exp_first = Ref::steal(PyLong_FromSsize_t(exp->fFirstLine));
  if (!exp_first) return;
  line = Ref::steal(PyNumber_Add(line.get(), exp_first.get()));
  if (!line) return;
  Ref outer_first = Ref::steal(Attr(logical, first_line));
  if (!outer_first) return;
  line = Ref::steal(PyNumber_Subtract(line.get(), outer_first.get()));
  if (!line) return;
  Ref col = Ref::steal(Attr(exp_exc.get(), offset));
  if (!col) return;
  Ref line_text = Ref::steal(Attr(exp_exc.get(), text));
  if (!line_text) return;
  Ref details = Ref::steal(Py_BuildValue("(sOOO)", "<string>", line.get(), col.get(), line_text.get()));
  if (!details) return;
  Ref error = Ref::steal(PyObject_CallFunctionObjArgs(PyExc_SyntaxError, msg.get(), details.get(), nullptr));
  if (!error) return;
  PyErr_SetObject(PyExc_SyntaxError, error.get());
}

}  // namespace

PyObject* CPGenAnalyzerImpl__InspectEmbeddedExpressions(CPGenAnalyzerImpl* self, PyObject* logical, PyObject*,
                                                        int in_async_def, int first_in_def) {
  static CachedName get_exp{"GetExpLogicals"};
  Ref exps = Ref::steal(CallMethod(logical, get_exp));
  if (!exps) return nullptr;
  if (!PyTuple_Check(exps.get())) {
    zelvo::Expected("tuple", exps.get());
    return nullptr;
  }
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(exps.get()); ++i) {
    PyObject* item = PyTuple_GET_ITEM(exps.get(), i);
    if (item == Py_None) {
      NoAttribute(item, "fType");
      return nullptr;
    }
    if (!IsLogicalLine(item)) {
      CannotConvert(item, ll::gLogicallineClasses.CLogicalLineType);
      return nullptr;
    }
    auto* exp = reinterpret_cast<ll::CLogicalLine*>(item);
    int skip = PyObject_RichCompareBool(exp->fType, *ll::gLogicalline.kCommentedTypeHint, Py_EQ);
    if (skip < 0) return nullptr;
    if (skip) continue;

    Ref r = Ref::steal(exp->vtab->ClearDerivedInfo(exp));
    if (r) r = Ref::steal(self->vtab->_InspectSingleLogical(self, exp, in_async_def, 1, first_in_def));
    if (!r) {
      Ref exc = Ref::steal(PyErr_GetRaisedException());
      int parse_error = IsParseError(exc.get());
      if (parse_error < 0) return nullptr;
      if (!parse_error) {
        PyErr_SetRaisedException(exc.release());
        return nullptr;
      }
      RaiseRebased(logical, exp, exc.get());
      return nullptr;
    }
    if (!CopyRecords(logical, exp)) return nullptr;
  }
  Py_RETURN_NONE;
}

}  // namespace pysource::nodelore
