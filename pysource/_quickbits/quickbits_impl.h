// What the units of the _quickbits module share among themselves (not part of
// the module's interface).
#pragma once

#include <algorithm>

#include "fstringwhole.h"
#include "quickbits.h"
#include "quickbits_classes_impl.h"

namespace pysource::quickbits {

// The tokenizer core keeps 32-bit offsets: texts longer than this are refused.
inline constexpr Py_ssize_t kMaxTokenizedBytes = INT32_MAX;

// Module-level native variables.
extern PyObject* g__TimeFunc;         // the shared clock; published by address
extern PyObject* gSharedTokenizer;    // Tokenize's tokenizer, None until first use

// Published native functions.
int GetTokenType(PyObject* s, int skip_dispatch, tGetTokenTypeOptionals* opt);
int GetTokenTypeFromUtf8Ptr(const char* utf8_ptr, Py_ssize_t start_pos, Py_ssize_t end_pos, int fstring_types_ok,
                            int skip_dispatch);
PyObject* Tokenize(PyObject* s, int skip_dispatch, tTokenizeOptionals* opt);
Py_ssize_t GetTokenEnd(PyObject* s, Py_ssize_t start, int split_fstrings, int skip_dispatch);
Py_ssize_t GetTokenEndUtf8PtrAndLen(const char* utf8_ptr, Py_ssize_t remaining, Py_ssize_t start, int split_fstrings,
                                    int skip_dispatch);
Py_ssize_t _FindStringEndNonNested(tNonNestedStruct* s, Py_ssize_t pos);
PyObject* JoinSortedInfoBytes(PyObject* b1, PyObject* b2);

// Logical-line lookups; -1 with an exception set (FindIndexOfLogical: -1
// without one when the line is not in the list).
Py_ssize_t IndexForLineno(PyObject* logical_list, PyObject* lineno);
Py_ssize_t FindIndexOfLogical(PyObject* logical_list, PyObject* logical);


// The tokenizer's current token number, in both forms (the native field and
// the object Python reads).
inline void SetTokenID(CStringTokenizer* self, int32_t id) {
  self->fTokenID = id;
  Py_SETREF(self->fTokenIDObj, PyLong_FromLong(id));  // small ints: never fails
}

// Whether the tokenizer is done, in both forms; the bool object changes only
// when the flag does.
inline void SetDone(CStringTokenizer* self, int done) {
  self->fDone = done;
  PyObject* value = done ? Py_True : Py_False;
  if (self->fDoneObj != value) Py_XSETREF(self->fDoneObj, Py_NewRef(value));
}

// One step of CStringTokenizer.Next (which cannot fail), for the loops of this
// module that walk a tokenizer without going through its table.
// After a walk's first steps the tokens come from the core's batches, so the
// token and buffer records may be ahead of the token handed on (_fAhead says
// when).
inline void StepTokenizer(CStringTokenizer* self) {
  int32_t prev = self->fTokenID;
  if (prev == kTok_LPAR || prev == kTok_LSQB || prev == kTok_LBRACE)
    ++self->fPriorNestingCount;
  else if (prev == kTok_RPAR || prev == kTok_RSQB || prev == kTok_RBRACE)
    --self->fPriorNestingCount;
  tTokState* ts = &self->_fTokState;
  tSrcBuffer* sb = &self->_fSrcBuffer;
  tTokensAhead* ahead = &self->_fAhead;
  if (ahead->next == ahead->count) {
    ahead->next = 0;
    ahead->count = 0;
    if (ahead->ahead) {
      // The last batch's last step found the end: this step's news.
    } else if (self->fDone) {
      AdvanceToken(ts, sb);  // a step past the end, as ever
    } else if (ahead->size < tTokensAhead::kFirstBatch) {
      AdvanceToken(ts, sb);  // early in a walk, which may be short: one step
      if (!sb->done) {
        ahead->records[0] = RecordOf(*ts);
        ahead->count = 1;
      }
      ++ahead->size;
    } else {
      ahead->count = AdvanceTokens(ts, sb, ahead->records, ahead->size);
      ahead->size = std::min(2 * ahead->size, static_cast<int32_t>(tTokensAhead::kMost));
    }
  }
  int32_t id = -1;
  if (ahead->next == ahead->count) {
    SetDone(self, 1);
    self->fStartPos = -1;
    self->fEndPos = -1;
    ahead->ahead = 0;
  } else {
    const tTokenRecord& token = ahead->records[ahead->next++];
    SetDone(self, 0);
    id = token.id;
    self->fStartPos = token.start_pos;
    self->fEndPos = token.end_pos;
    if (!self->fSplitFstrings && id == kTok_FSTRING_START) {
      // A batch's last token: the records are right after it.
      id = SkipFstringAsOneToken(ts, sb);
      self->fEndPos = ts->end_pos;
      ahead->ahead = 0;
    } else {
      ahead->ahead = ahead->next < ahead->count || sb->done;
    }
  }
  if (id != prev) SetTokenID(self, id);
}

// The classes: declared in quickbits.decl, created by the generated
// CreateQuickbitsClasses() (quickbits_classes_impl.h), kept in gQuickbitsClasses.

// A new tokenizer on `s` (None for no text).
CStringTokenizer* NewTokenizer(PyObject* s, int split_fstrings);

// The Python-visible module functions are declared in quickbits.decl and
// placed by the generated AddQuickbitsFunctions().

}  // namespace pysource::quickbits
