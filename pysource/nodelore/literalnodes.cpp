// Operations of the number and string literal nodes. The prefix questions go
// to pysource.pycodeutils by its Python names on the module-level name
// `pycodeutils` (looked up at each call), the value of a string literal to the
// bound ObjectForStringLiteral of pysource.symbolinfo.
#include "leafhelpers.h"
#include "nodelore_impl.h"

namespace pysource::nodelore {

namespace {

using zelvo::Ref;

// `pycodeutils`.<function>(text), the module looked up in this module's namespace.
PyObject* CallPycodeutils(CachedName& function, PyObject* text) {
  static CachedName pycodeutils{"pycodeutils"};
  Ref mod = Ref::steal(NodeloreGlobal(pycodeutils));
  return mod ? CallAttr(mod.get(), function, text) : nullptr;
}

// A None text fails the assertion when assertions are on.
bool NoneTextFailsAssertion() {
  if (!zelvo::AssertionsEnabled()) return false;
  PyErr_SetNone(PyExc_AssertionError);
  return true;
}

}  // namespace

// The flag's error value is -2 (NumberTextIsFloat's is -1).
int CNumberLiteral_IsFloat(CNumberLiteral* self) {
  const int r = NumberTextIsFloat(self->fText);
  return r < 0 ? -2 : r;
}

PyObject* CNumberLiteral_GetNumericValue(CNumberLiteral* self) {
  int is_float = self->vtab->IsFloat(self, 0);
  if (is_float < 0) return nullptr;
  return NumberTextValue(self->fText, is_float);
}

Py_UCS4 CStringLiteral_GetNonRawPrefixChar(CStringLiteral* self) {
  constexpr Py_UCS4 kError = static_cast<Py_UCS4>(-1);
  if (self->fText == Py_None) return NoneTextFailsAssertion() ? kError : 0;
  static CachedName function{"GetStringNonRawPrefixChar"};
  Ref r = Ref::steal(CallPycodeutils(function, self->fText));
  if (!r) return kError;
  Py_UCS4 c;
  return PrefixCharResult(r.get(), &c) ? c : kError;
}

PyObject* CStringLiteral_GetStringPrefix(CStringLiteral* self) {
  if (self->fText == Py_None) return NoneTextFailsAssertion() ? nullptr : PyUnicode_New(0, 0);
  static CachedName function{"GetStringPrefix"};
  Ref r = Ref::steal(CallPycodeutils(function, self->fText));
  if (!r) return nullptr;
  if (r.get() != Py_None && !PyUnicode_CheckExact(r.get())) {
    zelvo::Expected("str", r.get());
    return nullptr;
  }
  return r.release();
}

PyObject* CStringLiteral_GetStringContents(CStringLiteral* self) { return StringTextContents(self->fText); }

PyObject* CStringLiteral_GetStringValue(CStringLiteral* self) {
  int formatted = StringTextIsFormatted(self->fText);
  if (formatted < 0) return nullptr;
  // An f-string or t-string has no value of its own.
  if (formatted) Py_RETURN_NONE;
  return si::gSymbolinfo.ObjectForStringLiteral(self->fText, 0);
}

}  // namespace pysource::nodelore
