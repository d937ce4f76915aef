// The non-nested search: bytes found only outside brackets and string
// literals. The record's operations are inline (quickbits.h); this unit holds
// the string-literal skip that every module binds. The class is declared in
// quickbits.decl.
#include "quickbits_impl.h"

namespace pysource::quickbits {

using zelvo::Ref;

Py_ssize_t _FindStringEndNonNested(tNonNestedStruct* s, Py_ssize_t pos) {
  // An f-string prefix before the quote makes the literal an f-string, whose
  // replacement fields may hold quotes of their own: start the token there.
  Py_ssize_t start = pos;
  const char* text = s->utf8_ptr;
  if (pos >= 1) {
    unsigned char before = zelvo::ascii::ToLower(static_cast<unsigned char>(text[pos - 1]));
    if (before == 'f')
      start = pos - 1;
    else if (before == 'r' && pos >= 2 && zelvo::ascii::ToLower(static_cast<unsigned char>(text[pos - 2])) == 'f')
      start = pos - 2;
  }
  return GetTokenEndUtf8PtrAndLen(text, s->end, start, 0, 0);
}

}  // namespace pysource::quickbits
