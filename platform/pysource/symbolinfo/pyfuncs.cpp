// pysource.symbolinfo: the published functions whose bodies are written in
// Python (symbolinfo.py, run by the module body). Each native entry passes
// its arguments on; a flag or size result is checked here, so an importer
// gets the declared type or -2 with the error.
#include "helpers.h"
#include "symbolinfo.h"
#include "symbolinfo_classes_impl.h"
#include "symbolinfo_module.h"
#include "text.h"

namespace pysource::symbolinfo {

using zelvo::CachedName;
using zelvo::Ref;

PyObject* gPyBody = nullptr;

namespace {

PyObject* Call(CachedName& name, std::initializer_list<PyObject*> args) {
  return zelvo::CallSourceFunction(gPyBody, name, args);
}

int Flag(PyObject* r) {
  if (!r) return -2;
  int v = PyObject_IsTrue(r);
  Py_DECREF(r);
  return v < 0 ? -2 : v;
}

Py_ssize_t Size(PyObject* r) {
  if (!r) return -2;
  Py_ssize_t v = PyLong_Check(r) ? PyLong_AsSsize_t(r) : (PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s",
                                                                       "int", Py_TYPE(r)->tp_name), -1);
  Py_DECREF(r);
  return v == -1 && PyErr_Occurred() ? -2 : v;
}

}  // namespace

#define SI_PY(Name) static CachedName k##Name{#Name};
#define SI_OBJ1(Name, a) PyObject* Py##Name(PyObject* a, int) { SI_PY(Name) return Call(k##Name, {a}); }
#define SI_OBJ2(Name, a, b) \
  PyObject* Py##Name(PyObject* a, PyObject* b, int) { SI_PY(Name) return Call(k##Name, {a, b}); }
#define SI_OBJ3(Name, a, b, c) \
  PyObject* Py##Name(PyObject* a, PyObject* b, PyObject* c, int) { SI_PY(Name) return Call(k##Name, {a, b, c}); }
#define SI_FLAG1(Name, a) int Py##Name(PyObject* a, int) { SI_PY(Name) return Flag(Call(k##Name, {a})); }
#define SI_FLAG2(Name, a, b) \
  int Py##Name(PyObject* a, PyObject* b, int) { SI_PY(Name) return Flag(Call(k##Name, {a, b})); }
#define SI_SIZE4(Name)                                                                      \
  Py_ssize_t Py##Name(PyObject* text, PyObject* sub, PyObject* start, PyObject* end, int) { \
    SI_PY(Name) return Size(Call(k##Name, {text, sub, start, end}));                        \
  }

SI_FLAG1(IsInstanceScope, name)
SI_OBJ1(GetClassForInstanceName, name)
SI_OBJ1(SplitScopeNameFromSuffixes, name)
SI_OBJ1(SplitScopeNames, name)
SI_OBJ3(AppendScopeSuffixes, base, index_suffix, subscripts)
SI_OBJ2(JoinTwoScopeNames, name1, name2)
SI_OBJ1(GetSpecializedClassName, name)
SI_OBJ2(RemoveAllScopeIndicies, name, keep_leaf)
SI_FLAG2(ScopeNameMatches, name1, name2)
SI_FLAG1(IsPrivateName, name)
SI_FLAG1(IsSemiPrivateName, name)
SI_SIZE4(NonNestedFind)

// The call the info-bytes readers make for every conditional entry (bytes,
// bytes, int or None bounds) is answered here, as the Python body answers
// it; any other call goes to that body.
Py_ssize_t PyNonNestedFindBytes(PyObject* text, PyObject* sub, PyObject* start, PyObject* end, int) {
  auto bound = [](PyObject* o, Py_ssize_t dflt, Py_ssize_t* out) {
    if (o == Py_None) return (*out = dflt), true;
    if (!PyLong_CheckExact(o)) return false;
    *out = PyLong_AsSsize_t(o);
    if (*out == -1 && PyErr_Occurred()) return PyErr_Clear(), false;
    return true;
  };
  Py_ssize_t n = PyBytes_CheckExact(text) ? PyBytes_GET_SIZE(text) : 0, s = 0, e = 0;
  if (PyBytes_CheckExact(text) && PyBytes_CheckExact(sub) && bound(start, 0, &s) && bound(end, n, &e)) {
    if (s < 0) s = s + n < 0 ? 0 : s + n;
    if (e < 0) e = e + n < 0 ? 0 : e + n;
    if (e > n) e = n;
    const char* p = PyBytes_AS_STRING(text);
    const char* q = PyBytes_AS_STRING(sub);
    const Py_ssize_t m = PyBytes_GET_SIZE(sub);
    for (Py_ssize_t i = s; 0 <= i && i < e;) {
      if (i + m <= e && memcmp(p + i, q, static_cast<size_t>(m)) == 0) return i;
      char c = p[i];
      if (c == '\'' || c == '"' || c == '(' || c == '[' || c == '{') {
        i = _NonInlineNextNonNestedUtf8PtrIndex(p, i, e, 0);
        if (i == -2) return -2;
      } else {
        ++i;
      }
    }
    return -1;
  }
  SI_PY(NonNestedFindBytes)
  return Size(Call(kNonNestedFindBytes, {text, sub, start, end}));
}
SI_OBJ3(NonNestedSplit, text, sep, strip)
SI_OBJ2(SplitSubscripts, text, start)
SI_OBJ2(SplitArguments, text, start)
SI_OBJ1(DecodeUrl, text)
SI_OBJ3(PrefixWithLocationAndScope, ibytes, loc, scope_name)
SI_OBJ2(CreateSingleResolvedForClass, loc, scope_name)
SI_OBJ2(CreateSingleResolvedForInstance, loc, scope_name)
SI_OBJ2(FullyScopedForScopeName, loc, scope_name)

// Operations of the operation objects written in Python.
#define SI_OP1(Class, Name, a) \
  PyObject* Class##_##Name(Class*, PyObject* a) { SI_PY(Name) return Call(k##Name, {a}); }
SI_OP1(_CPackedOps, UnpackExpression, ibytes)
SI_OP1(_CPackedOps, UnpackPlainEquiv, ibytes)
SI_OP1(_CPackedOps, UnpackTypedLiteral, ibytes)
SI_OP1(_CPackedOps, UnpackTypeHint, ibytes)
SI_OP1(_CPackedOps, UnpackTypeAlias, ibytes)
SI_OP1(_CScopeNameOps, DefLineName, scope_name)

PyObject* PyTypeParamsText(PyObject* params) {
  static CachedName kTypeParamsText{"_TypeParamsText"};
  return Call(kTypeParamsText, {params});
}

// The native decoder, published.
PyObject* PyDecodeStringLiteral(PyObject* text, int) { return DecodeStringLiteral(text); }

}  // namespace pysource::symbolinfo

namespace pysource::symbolinfo {

// The record constructors as published: the checks of their Python forms.
namespace {

template <class T>
T* Checked(PyObject* r, PyTypeObject* type) {
  if (r && !PyObject_TypeCheck(r, type)) {
    PyErr_Format(PyExc_TypeError, "Expected %s, got %.200s", type->tp_name, Py_TYPE(r)->tp_name);
    Py_CLEAR(r);
  }
  return reinterpret_cast<T*>(r);
}

bool IsStr(PyObject* o, const char* what) {
  if (PyUnicode_Check(o)) return true;
  PyErr_Format(PyExc_TypeError, "%s must be str, not %.200s", what, Py_TYPE(o)->tp_name);
  return false;
}

}  // namespace

PyObject* PyUnpackClassInfo(PyObject* ibytes, int) {
  SI_PY(UnpackClassInfo)
  return Call(kUnpackClassInfo, {ibytes});
}

PyObject* PyUnpackDefInfoStr(PyObject* ibytes, int, tUnpackDefInfoOptionals* opt) {
  SI_PY(UnpackDefInfoStr)
  bool hints = !opt || opt->n < 1 || opt->with_type_hints;
  bool stub = opt && opt->n >= 2 && opt->is_stub;
  return Call(kUnpackDefInfoStr, {ibytes, hints ? Py_True : Py_False, stub ? Py_True : Py_False});
}

// (None is a record's null value: the Python body answers None for None.)
CUnpackedClassInfo* UnpackClassInfoEntry(PyObject* ibytes, int) {
  PyObject* r = PyUnpackClassInfo(ibytes, 0);
  if (r == Py_None) return reinterpret_cast<CUnpackedClassInfo*>(r);
  return Checked<CUnpackedClassInfo>(r, gSymbolinfoClasses.CUnpackedClassInfoType);
}

CDefInfo* UnpackDefInfoStrEntry(PyObject* ibytes, int, tUnpackDefInfoOptionals* opt) {
  PyObject* r = PyUnpackDefInfoStr(ibytes, 0, opt);
  if (r == Py_None) return reinterpret_cast<CDefInfo*>(r);
  return Checked<CDefInfo>(r, gSymbolinfoClasses.CDefInfoType);
}

CScope* ScopeEntry(PyObject* loc, PyObject* name, int) {
  if (!IsStr(name, "scope name")) return nullptr;
  return Checked<CScope>(Scope(loc, name), gSymbolinfoClasses.CScopeType);
}

CFullyScopedName* FullyScopedNameEntry(PyObject* loc, PyObject* scope_name, PyObject* name, int) {
  if (!IsStr(scope_name, "scope name")) return nullptr;
  return Checked<CFullyScopedName>(FullyScopedName(loc, scope_name, name), gSymbolinfoClasses.CFullyScopedNameType);
}

CSingleResolvedInfo* SingleResolvedInfoEntry(PyObject* ibytes, PyObject* loc, PyObject* scope_name,
                                             PyObject* conditional, int) {
  if (!PyBytes_Check(ibytes)) {
    PyErr_Format(PyExc_TypeError, "info bytes must be bytes, not %.200s", Py_TYPE(ibytes)->tp_name);
    return nullptr;
  }
  return Checked<CSingleResolvedInfo>(SingleResolvedInfo(ibytes, loc, scope_name, conditional),
                                      gSymbolinfoClasses.CSingleResolvedInfoType);
}

}  // namespace pysource::symbolinfo
