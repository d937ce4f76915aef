// CStringTokenizer: walks the tokens of a text one at a time.
#include "quickbits_impl.h"
#include "quickbits_classes_impl.h"

#include <climits>

namespace pysource::quickbits {

using zelvo::AddTraceback;
using zelvo::Ref;

namespace {

// The text of the tokenizer and its length.
const char* TextOf(CStringTokenizer* self, Py_ssize_t* len) {
  *len = self->_fSrcBuffer.end - self->_fSrcBuffer.start;
  return self->_fSrcBuffer.start;
}

}  // namespace

PyObject* CStringTokenizer_Next(CStringTokenizer* self) {
  StepTokenizer(self);
  Py_RETURN_NONE;
}

PyObject* CStringTokenizer_InitWith(CStringTokenizer* self, PyObject* s, int split_fstrings) {
  PyObject* bytes = Py_None;
  PyObject* str = Py_None;
  const char* text = nullptr;
  Py_ssize_t len = 0;
  if (PyBytes_Check(s)) {
    if (!zelvo::CheckExact(s, &PyBytes_Type, "bytes")) goto error;
    bytes = s;
    text = PyBytes_AS_STRING(s);
    len = PyBytes_GET_SIZE(s);
  } else if (PyUnicode_Check(s)) {
    if (!zelvo::CheckExact(s, &PyUnicode_Type, "str")) goto error;
    str = s;
    text = PyUnicode_AsUTF8AndSize(s, &len);  // fails for lone surrogates
    if (!text) goto error;
  }
  if (len > kMaxTokenizedBytes) {
    PyErr_Format(PyExc_OverflowError, "text of %zd bytes is too long to tokenize (at most %zd)", len, kMaxTokenizedBytes);
    goto error;
  }
  zelvo::SetRef(self->fBytes, bytes);
  zelvo::SetRef(self->fStr, str);
  SetDone(self, 0);
  self->fPriorNestingCount = 0;
  SetTokenID(self, -1);
  self->fSplitFstrings = split_fstrings ? 1 : 0;
  self->_fCursor.Reset();
  self->_fAhead.Reset();
  ResetTokState(&self->_fTokState);
  if (!text) {
    SetDone(self, 1);
    self->_fSrcBuffer = tSrcBuffer{};
    return Ref::none().release();
  }
  InitSrcBuffer(&self->_fSrcBuffer, text, text + len);
  return CStringTokenizer_Next(self);

error:
  return nullptr;
}

PyObject* CStringTokenizer_CurrTokAsStr(CStringTokenizer* self) {
  if (self->fEndPos == -1 || self->fDone) return Ref::none().release();
  Py_ssize_t len;
  const char* text = TextOf(self, &len);
  if (self->fStartPos == 0 && self->fEndPos == len) {
    if (self->fStr != Py_None) return Ref::borrow(self->fStr).release();
    return strutils::gStrutils.AsStr(self->fBytes, 0, nullptr);
  }
  bool inside = self->fEndPos > self->fStartPos && self->fStartPos >= 0 && self->fEndPos <= len;
  if (!inside) {
    if (zelvo::AssertionsEnabled()) {
      Ref detail = Ref::steal(Py_BuildValue("(Onn)", self->fBytes, self->fStartPos, self->fEndPos));
      if (detail) PyErr_SetObject(PyExc_AssertionError, detail.get());
      return nullptr;
    }
    return PyUnicode_FromStringAndSize("", 0);
  }
  return PyUnicode_DecodeUTF8(text + self->fStartPos, self->fEndPos - self->fStartPos, nullptr);
}

Py_ssize_t CStringTokenizer_CurrStartPos(CStringTokenizer* self) {
  if (self->fStr == Py_None) return self->fStartPos;
  Py_ssize_t len;
  const char* text = TextOf(self, &len);
  if (self->fStartPos >= 0 && self->fStartPos <= len) {
    if (PyUnicode_IS_ASCII(self->fStr)) return self->fStartPos;
    // The tokenizer's own cursor: a walk costs O(1) per token, and walks of
    // several tokenizers in turns do not disturb each other.
    return self->_fCursor.CharForByte(text, len, self->fStartPos);
  }
  // Outside the text: refused by the string module's conversion.
  Py_ssize_t pos = strutils::gStrutils.CharOffsetForUtf8Offset(self->fStr, self->fStartPos, 0);
  return pos == -1 ? -2 : pos;
}

int CStringTokenizer_New(CStringTokenizer* self, PyObject* s, int split_fstrings) {
  Ref r = Ref::steal(self->vtab->InitWith(self, s, split_fstrings));
  return r ? 0 : -1;
}

namespace {

// Each entry from `start` up to the first zero byte (which ends the text
// unless the text holds one).
PyObject* BytesFrom(const char* p) { return PyBytes_FromString(p ? p : ""); }

// The token handed on last, when the records have gone past it.
const tTokenRecord* HandedOnAhead(CStringTokenizer* self) {
  const tTokensAhead& ahead = self->_fAhead;
  return ahead.ahead ? &ahead.records[ahead.next - 1] : nullptr;
}

}  // namespace

// Both records as the step that found the token handed on last left them.
PyObject* CStringTokenizer_GetTokState(CStringTokenizer* self) {
  const tTokenRecord* token = HandedOnAhead(self);
  const tTokenRecord ts = token ? *token : RecordOf(self->_fTokState);
  return Py_BuildValue("{s:i,s:i,s:i,s:i}", "id", ts.id, "start_pos", ts.start_pos, "end_pos", ts.end_pos, "complete",
                       ts.complete);
}
PyObject* CStringTokenizer_GetSrcBuffer(CStringTokenizer* self) {
  tSrcBuffer sb = self->_fSrcBuffer;
  if (const tTokenRecord* token = HandedOnAhead(self)) {
    sb.next = sb.start + (token->end_pos - sb.start_pos);  // just past it
    sb.done = 0;
  }
  Ref start = Ref::steal(BytesFrom(sb.start)), end = Ref::steal(BytesFrom(sb.end)), next = Ref::steal(BytesFrom(sb.next));
  if (!start || !end || !next) return nullptr;
  return Py_BuildValue("{s:i,s:O,s:O,s:O,s:i}", "start_pos", sb.start_pos, "start", start.get(), "end", end.get(),
                       "next", next.get(), "done", sb.done);
}

CStringTokenizer* NewTokenizer(PyObject* s, int split_fstrings) {
  PyObject* type = reinterpret_cast<PyObject*>(gQuickbitsClasses.CStringTokenizerType);
  Ref split = Ref::borrow(split_fstrings ? Py_True : Py_False);
  return reinterpret_cast<CStringTokenizer*>(PyObject_CallFunctionObjArgs(type, s, split.get(), nullptr));
}

}  // namespace pysource::quickbits
