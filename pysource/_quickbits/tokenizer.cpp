// CStringTokenizer: walks the tokens of a text one at a time.
#include "quickbits_impl.h"

#include <climits>

namespace pysource::quickbits {

using zelvo::AddTraceback;
using zelvo::Ref;

PyTypeObject* gTokenizerType = nullptr;

namespace {

// Idle tokenizers kept for reuse.
zelvo::ObjectPool<10> gPool;

// The tokenizer core keeps 32-bit offsets.
constexpr Py_ssize_t kMaxTextBytes = INT32_MAX;

bool IsOpener(int32_t id) { return id == kTok_LPAR || id == kTok_LSQB || id == kTok_LBRACE; }
bool IsCloser(int32_t id) { return id == kTok_RPAR || id == kTok_RSQB || id == kTok_RBRACE; }

// The text of the tokenizer and its length.
const char* TextOf(CStringTokenizer* self, Py_ssize_t* len) {
  *len = self->_fSrcBuffer.end - self->_fSrcBuffer.start;
  return self->_fSrcBuffer.start;
}

PyObject* Next(CStringTokenizer* self) {
  if (IsOpener(self->fTokenID))
    ++self->fPriorNestingCount;
  else if (IsCloser(self->fTokenID))
    --self->fPriorNestingCount;

  tTokState* ts = &self->_fTokState;
  tSrcBuffer* sb = &self->_fSrcBuffer;
  AdvanceToken(ts, sb);
  self->fDone = sb->done;
  if (sb->done) {
    self->fTokenID = -1;
    self->fStartPos = -1;
    self->fEndPos = -1;
    return Ref::none().release();
  }
  int32_t id = ts->id;
  int32_t start = ts->start_pos;
  if (!self->fSplitFstrings && id == kTok_FSTRING_START)
    id = SkipRestOfFstring(ts, sb) ? kTok_STRING : kTok_ERRORTOKEN;
  self->fTokenID = id;
  self->fStartPos = start;
  self->fEndPos = ts->end_pos;
  return Ref::none().release();
}

PyObject* InitWith(CStringTokenizer* self, PyObject* s, int split_fstrings) {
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
  if (len > kMaxTextBytes) {
    PyErr_Format(PyExc_OverflowError, "text of %zd bytes is too long to tokenize (at most %zd)", len, kMaxTextBytes);
    goto error;
  }
  zelvo::SetRef(self->fBytes, bytes);
  zelvo::SetRef(self->fStr, str);
  self->fDone = 0;
  self->fPriorNestingCount = 0;
  self->fTokenID = -1;
  self->fSplitFstrings = split_fstrings ? 1 : 0;
  ResetTokState(&self->_fTokState);
  if (!text) {
    self->fDone = 1;
    self->_fSrcBuffer = tSrcBuffer{};
    return Ref::none().release();
  }
  InitSrcBuffer(&self->_fSrcBuffer, text, text + len);
  return Next(self);

error:
  AddTraceback("pysource._quickbits.CStringTokenizer.InitWith");
  return nullptr;
}

PyObject* CurrTokAsStr(CStringTokenizer* self) {
  if (self->fEndPos == -1 || self->fDone) return Ref::none().release();
  Py_ssize_t len;
  const char* text = TextOf(self, &len);
  if (self->fStartPos == 0 && self->fEndPos == len) {
    if (self->fStr != Py_None) return Ref::borrow(self->fStr).release();
    PyObject* whole = strutils::gStrutils.AsStr(self->fBytes, 0, nullptr);
    if (!whole) AddTraceback("pysource._quickbits.CStringTokenizer.CurrTokAsStr");
    return whole;
  }
  bool inside = self->fEndPos > self->fStartPos && self->fStartPos >= 0 && self->fEndPos <= len;
  if (!inside) {
    if (zelvo::AssertionsEnabled()) {
      Ref detail = Ref::steal(Py_BuildValue("(Onn)", self->fBytes, self->fStartPos, self->fEndPos));
      if (detail) PyErr_SetObject(PyExc_AssertionError, detail.get());
      AddTraceback("pysource._quickbits.CStringTokenizer.CurrTokAsStr");
      return nullptr;
    }
    return PyUnicode_FromStringAndSize("", 0);
  }
  PyObject* tok = PyUnicode_DecodeUTF8(text + self->fStartPos, self->fEndPos - self->fStartPos, nullptr);
  if (!tok) AddTraceback("pysource._quickbits.CStringTokenizer.CurrTokAsStr");
  return tok;
}

Py_ssize_t CurrStartPos(CStringTokenizer* self) {
  if (self->fStr == Py_None) return self->fStartPos;
  if (self->fStartPos >= 0 && PyUnicode_IS_ASCII(self->fStr)) return self->fStartPos;
  Py_ssize_t pos = strutils::gStrutils.CharOffsetForUtf8Offset(self->fStr, self->fStartPos, 0);
  if (pos == -1) {
    AddTraceback("pysource._quickbits.CStringTokenizer.CurrStartPos");
    return -2;
  }
  return pos;
}

CStringTokenizerVTable gVTable = {Next, InitWith, CurrTokAsStr, CurrStartPos};

CStringTokenizer* Alloc(PyTypeObject* type) {
  auto* self = reinterpret_cast<CStringTokenizer*>(gPool.Take(type, sizeof(CStringTokenizer)));
  if (!self) return nullptr;
  self->vtab = &gVTable;
  self->fBytes = Ref::none().release();
  self->fStr = Ref::none().release();
  return self;
}

void Dealloc(PyObject* o) {
  auto* self = reinterpret_cast<CStringTokenizer*>(o);
  Py_CLEAR(self->fBytes);
  Py_CLEAR(self->fStr);
  gPool.Release(o, sizeof(CStringTokenizer));
}

PyObject* New(PyTypeObject* type, PyObject* args, PyObject* kwds) {
  ZELVO_ARGSPEC(spec, "CStringTokenizer", 1, "s", "split_fstrings");
  PyObject* a[2];
  int split = 0;
  if (!zelvo::ParseArgsTuple(spec, args, kwds, a) || (a[1] && !zelvo::ToFlag(a[1], &split))) return nullptr;
  CStringTokenizer* self = Alloc(type);
  if (!self) return nullptr;
  PyObject* r = InitWith(self, a[0], split);
  if (!r) {
    Py_DECREF(self);
    return nullptr;
  }
  Py_DECREF(r);
  return reinterpret_cast<PyObject*>(self);
}

// --- Python-visible methods and properties --------------------------------------------------

CStringTokenizer* Self(PyObject* o) { return reinterpret_cast<CStringTokenizer*>(o); }

PyObject* Py_InitWith(PyObject* self, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "InitWith", 1, "s", "split_fstrings");
  PyObject* a[2];
  int split = 0;
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) || (a[1] && !zelvo::ToFlag(a[1], &split))) return nullptr;
  return InitWith(Self(self), a[0], split);
}

PyObject* Py_Next(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("Next", nargs, kw)) return nullptr;
  return Next(Self(self));
}

PyObject* Py_CurrTokAsStr(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("CurrTokAsStr", nargs, kw)) return nullptr;
  return CurrTokAsStr(Self(self));
}

PyObject* Py_CurrStartPos(PyObject* self, PyObject* const*, Py_ssize_t nargs, PyObject* kw) {
  if (!zelvo::NoArgs("CurrStartPos", nargs, kw)) return nullptr;
  Py_ssize_t pos = CurrStartPos(Self(self));
  return pos == -2 ? nullptr : PyLong_FromSsize_t(pos);
}

PyMethodDef gMethods[] = {
    ZELVO_FASTCALL_DEF("Next", Py_Next, nullptr),
    ZELVO_FASTCALL_DEF("InitWith", Py_InitWith, nullptr),
    ZELVO_FASTCALL_DEF("CurrTokAsStr", Py_CurrTokAsStr, "Returns str instance for current token. Returns None if fDone"),
    ZELVO_FASTCALL_DEF("CurrStartPos", Py_CurrStartPos, "Returns current start pos in units of given string object"),
    {nullptr, nullptr, 0, nullptr}};

// Each entry from `start` up to the first zero byte (which ends the text
// unless the text holds one).
PyObject* BytesFrom(const char* p) { return PyBytes_FromString(p ? p : ""); }

PyObject* Get_fDone(PyObject* o, void*) { return PyBool_FromLong(Self(o)->fDone); }
PyObject* Get_fSplitFstrings(PyObject* o, void*) { return PyBool_FromLong(Self(o)->fSplitFstrings); }
PyObject* Get_fTokState(PyObject* o, void*) {
  const tTokState& ts = Self(o)->_fTokState;
  return Py_BuildValue("{s:i,s:i,s:i,s:i}", "id", ts.id, "start_pos", ts.start_pos, "end_pos", ts.end_pos, "complete",
                       ts.complete);
}
PyObject* Get_fSrcBuffer(PyObject* o, void*) {
  const tSrcBuffer& sb = Self(o)->_fSrcBuffer;
  Ref start = Ref::steal(BytesFrom(sb.start)), end = Ref::steal(BytesFrom(sb.end)), next = Ref::steal(BytesFrom(sb.next));
  if (!start || !end || !next) return nullptr;
  return Py_BuildValue("{s:i,s:O,s:O,s:O,s:i}", "start_pos", sb.start_pos, "start", start.get(), "end", end.get(),
                       "next", next.get(), "done", sb.done);
}

PyGetSetDef gGetSet[] = {{"fDone", Get_fDone, nullptr, nullptr, nullptr},
                         {"fSplitFstrings", Get_fSplitFstrings, nullptr, nullptr, nullptr},
                         {"_fTokState", Get_fTokState, nullptr, nullptr, nullptr},
                         {"_fSrcBuffer", Get_fSrcBuffer, nullptr, nullptr, nullptr},
                         {nullptr, nullptr, nullptr, nullptr, nullptr}};

PyMemberDef gMembers[] = {
    {"fBytes", Py_T_OBJECT_EX, offsetof(CStringTokenizer, fBytes), Py_READONLY, nullptr},
    {"fStr", Py_T_OBJECT_EX, offsetof(CStringTokenizer, fStr), Py_READONLY, nullptr},
    {"fTokenID", Py_T_INT, offsetof(CStringTokenizer, fTokenID), Py_READONLY, nullptr},
    {"fStartPos", Py_T_PYSSIZET, offsetof(CStringTokenizer, fStartPos), Py_READONLY, nullptr},
    {"fEndPos", Py_T_PYSSIZET, offsetof(CStringTokenizer, fEndPos), Py_READONLY, nullptr},
    {"fPriorNestingCount", Py_T_INT, offsetof(CStringTokenizer, fPriorNestingCount), Py_READONLY, nullptr},
    {nullptr, 0, 0, 0, nullptr}};

PyType_Slot gSlots[] = {{Py_tp_new, reinterpret_cast<void*>(New)},
                        {Py_tp_dealloc, reinterpret_cast<void*>(Dealloc)},
                        {Py_tp_methods, gMethods},
                        {Py_tp_members, gMembers},
                        {Py_tp_getset, gGetSet},
                        {0, nullptr}};
PyType_Spec gSpec = {"pysource._quickbits.CStringTokenizer", sizeof(CStringTokenizer), 0,
                     Py_TPFLAGS_DEFAULT | Py_TPFLAGS_IMMUTABLETYPE, gSlots};

}  // namespace

bool SkipRestOfFstring(tTokState* ts, tSrcBuffer* sb) {
  int depth = 1;
  while (depth > 0) {
    AdvanceToken(ts, sb);
    if (sb->done) return false;
    if (ts->id == kTok_FSTRING_START)
      ++depth;
    else if (ts->id == kTok_FSTRING_END)
      --depth;
  }
  return true;
}

CStringTokenizer* NewTokenizer(PyObject* s, int split_fstrings) {
  CStringTokenizer* self = Alloc(gTokenizerType);
  if (!self) return nullptr;
  PyObject* r = InitWith(self, s, split_fstrings);
  if (!r) {
    Py_DECREF(self);
    return nullptr;
  }
  Py_DECREF(r);
  return self;
}

int CreateTokenizerClass(PyObject* module) {
  gTokenizerType = zelvo::CreateClass(module, &gSpec, nullptr, &gVTable);
  return gTokenizerType ? 0 : -1;
}

}  // namespace pysource::quickbits
