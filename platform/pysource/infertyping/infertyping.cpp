// pysource.infertyping: the operations' bodies are written in Python
// (infertyping.py, which the module runs when it is imported) and the
// generated unit calls them. The special-form questions screen plain names
// natively first (below): most names name no form, and those are answered
// without the body.
#include "infertyping.h"

#include <cstring>

#include "helpers.h"
#include "infertyping_classes_impl.h"
#include "symbolinfo.h"

namespace pysource::infertyping {

using zelvo::CachedName;
using zelvo::Ref;
using symbolinfo::CScope;
using symbolinfo::CSingleResolvedInfo;

namespace {

// --- the native screen of special-form names --------------------------------------------------
//
// Most names the reducer and the special-case handlers ask about are plain:
// ASCII letters, digits, "_", "|" and ".", no brackets, no quotes. Such a name
// splits the way the body's splitters split it without running them: it is
// one scope-name component when it holds no ".", and then its base is the
// name without its index suffix ("Union|0|" -> "Union"). A plain name whose
// base is not a key of the body's kSpecialForms names no special form, and
// the operations answer that without the body; every other name, and every
// form that is not exactly a CScope, CFullyScopedName or CSingleResolvedInfo,
// goes to the body, which gives the same answers for plain names too.

enum Screen { kNoForm = 0, kAskBody = 1, kScreenError = -1 };

bool IsPlainByte(unsigned char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '|' ||
         c == '.';
}

// The screen of the scope name `name` read from character `skip` on.
Screen ScreenFormName(PyObject* name, Py_ssize_t skip = 0) {
  if (!PyUnicode_CheckExact(name) || !PyUnicode_IS_ASCII(name)) return kAskBody;
  const char* p = reinterpret_cast<const char*>(PyUnicode_DATA(name)) + skip;
  Py_ssize_t n = PyUnicode_GET_LENGTH(name) - skip;
  if (n <= 0) return kNoForm;  // the top level: no component at all
  bool dotted = false;
  for (Py_ssize_t i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    if (!IsPlainByte(c)) return kAskBody;
    dotted = dotted || c == '.';
  }
  if (dotted) return kNoForm;  // more than one component
  Py_ssize_t end = n;
  if (p[n - 1] == '|') {
    Py_ssize_t i = n - 2;
    while (i >= 0 && p[i] != '|') --i;
    if (i > 0) end = i;
  }
  static CachedName forms_name{"kSpecialForms"};
  PyObject* key = forms_name.Get();
  if (!key) return kScreenError;
  PyObject* forms = gPythonBody ? PyDict_GetItemWithError(gPythonBody, key) : nullptr;  // borrowed
  if (!forms || !PyDict_CheckExact(forms)) return PyErr_Occurred() ? kScreenError : kAskBody;
  Ref base = skip == 0 && end == n ? Ref::borrow(name) : Ref::steal(PyUnicode_Substring(name, skip, skip + end));
  if (!base) return kScreenError;
  int known = PyDict_Contains(forms, base.get());
  return known < 0 ? kScreenError : known ? kAskBody : kNoForm;
}

CSingleResolvedInfo* ExactSingle(PyObject* o) {
  return Py_TYPE(o) == symbolinfo::gSymbolinfoClasses.CSingleResolvedInfoType
             ? reinterpret_cast<CSingleResolvedInfo*>(o)
             : nullptr;
}

// The screen of a single by the name it stands for (a class's or def's
// defined scope name, an instance's class name): a single of another kind,
// or one without a name, is no form.
Screen ScreenSingle(CSingleResolvedInfo* s) {
  int named = s->vtab->IsClass(s);
  if (named == 0) named = s->vtab->IsDef(s);
  if (named < 0) return kScreenError;
  Ref name;
  if (named) {
    name = Ref::steal(s->vtab->GetDefinedScopeName(s));
  } else {
    int instance = s->vtab->IsInstance(s);
    if (instance < 0) return kScreenError;
    if (!instance) return kNoForm;
    name = Ref::steal(s->vtab->GetClassNameOfInstance(s));
  }
  if (!name) return kScreenError;
  return name.get() == Py_None ? kNoForm : ScreenFormName(name.get());
}

// The screen of any form IsSpecialForm takes: a scope by its name, a scoped
// name (read at the top level only, a leading "." passed over) by its text,
// a single by its name; None is no form.
Screen ScreenForm(PyObject* form) {
  if (form == Py_None) return kNoForm;
  if (CSingleResolvedInfo* s = ExactSingle(form)) return ScreenSingle(s);
  PyTypeObject* type = Py_TYPE(form);
  const symbolinfo::SymbolinfoClasses& c = symbolinfo::gSymbolinfoClasses;
  if (type == c.CScopeType) return ScreenFormName(reinterpret_cast<CScope*>(form)->name);
  if (type != c.CFullyScopedNameType) return kAskBody;
  auto* fs = reinterpret_cast<symbolinfo::CFullyScopedName*>(form);
  if (fs->name == Py_None) return kNoForm;
  if (Py_TYPE(fs->scope) != c.CScopeType || !PyUnicode_CheckExact(fs->name)) return kAskBody;
  PyObject* scope_name = reinterpret_cast<CScope*>(fs->scope)->name;
  if (scope_name == Py_None) return kNoForm;
  if (!PyUnicode_CheckExact(scope_name)) return kAskBody;
  if (PyUnicode_GET_LENGTH(scope_name) != 0) return kNoForm;  // read below the top level
  bool dot = PyUnicode_GET_LENGTH(fs->name) > 0 && PyUnicode_READ_CHAR(fs->name, 0) == '.';
  return ScreenFormName(fs->name, dot ? 1 : 0);
}

}  // namespace

int CTypeVarInfo_New(CTypeVarInfo* self, PyObject* name, PyObject* kind, PyObject* constraints, PyObject* bound,
                     PyObject* single) {
  Ref none_given = Ref::steal(PyTuple_New(0));
  if (!none_given) return -1;
  zelvo::SetRef(self->name, name);
  zelvo::SetRef(self->kind, kind);
  zelvo::SetRef(self->constraints, constraints == Py_None ? none_given.get() : constraints);
  zelvo::SetRef(self->bound, bound);
  zelvo::SetRef(self->single, single);
  return 0;
}

int CTypingGenericSupport_IsSpecialForm(CTypingGenericSupport* self, PyObject* form) {
  Screen screen = ScreenForm(form);
  if (screen != kAskBody) return screen == kNoForm ? 0 : -2;
  return CTypingGenericSupport_IsSpecialForm_Python(self, form);
}

PyObject* CTypingGenericSupport_IsSpecialFormReturnsName(CTypingGenericSupport* self, PyObject* form) {
  Screen screen = ScreenForm(form);
  if (screen != kAskBody) return screen == kNoForm ? Py_NewRef(Py_None) : nullptr;
  return CTypingGenericSupport_IsSpecialFormReturnsName_Python(self, form);
}

int CTypingGenericSupport_IsGenericClass(CTypingGenericSupport* self, PyObject* single) {
  if (CSingleResolvedInfo* s = ExactSingle(single)) {
    int cls = s->vtab->IsClass(s);
    if (cls <= 0) return cls < 0 ? -2 : 0;
    Screen screen = ScreenSingle(s);
    if (screen != kAskBody) return screen == kNoForm ? 0 : -2;
  }
  return CTypingGenericSupport_IsGenericClass_Python(self, single);
}

int CTypingGenericSupport_IsSpecializedTuple(CTypingGenericSupport* self, PyObject* single) {
  if (CSingleResolvedInfo* s = ExactSingle(single)) {
    // only an instance of a class named tuple|...[...] or Tuple|...[...] may be one
    int instance = s->vtab->IsInstance(s);
    if (instance <= 0) return instance < 0 ? -2 : 0;
    Ref name = Ref::steal(s->vtab->GetClassNameOfInstance(s));
    if (!name) return -2;
    if (PyUnicode_CheckExact(name.get()) && PyUnicode_IS_ASCII(name.get())) {
      const char* p = reinterpret_cast<const char*>(PyUnicode_DATA(name.get()));
      Py_ssize_t n = PyUnicode_GET_LENGTH(name.get());
      bool tuple_base = n >= 6 && (std::memcmp(p, "tuple|", 6) == 0 || std::memcmp(p, "Tuple|", 6) == 0);
      if (!tuple_base || !std::memchr(p, '[', static_cast<size_t>(n))) return 0;
    } else if (!PyUnicode_Check(name.get())) {
      return 0;
    }
  }
  return CTypingGenericSupport_IsSpecializedTuple_Python(self, single);
}

int CTypingGenericSupport_IsSingleResolvedAny(CTypingGenericSupport* self, PyObject* single, int include_object,
                                              PyObject* ctx) {
  if (CSingleResolvedInfo* s = ExactSingle(single)) {
    // a class or instance may be Any; without include_object only a special form is
    int named = s->vtab->IsClass(s);
    if (named == 0) named = s->vtab->IsInstance(s);
    if (named <= 0) return named < 0 ? -2 : 0;
    if (!include_object) {
      Screen screen = ScreenSingle(s);
      if (screen != kAskBody) return screen == kNoForm ? 0 : -2;
    }
  }
  return CTypingGenericSupport_IsSingleResolvedAny_Python(self, single, include_object, ctx);
}

}  // namespace pysource::infertyping
