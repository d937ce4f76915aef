// Signature texts of published native functions and variables.
//
// A module publishes each native function and variable as a capsule whose
// name is its signature text; an importer accepts the capsule only when that
// name equals, character for character, the text it derives from its own
// declaration. Both sides derive the text from the C++ type through
// `SignatureText<T>()`, so it is written in one place only.
//
// Wording (fixed for every module of the package):
//   function:  "<result> (<param>, <param>, ...)"   e.g. "Py_ssize_t (PyObject *, Py_ssize_t, int, int)"
//   variable:  "<type>"                              e.g. "PyObject *"
// Type names are the interpreter's native names: "PyObject *", "Py_ssize_t",
// "int", "double", "Py_UCS4", "char", "unsigned char", "char const *",
// "uint64_t"; records and classes passed by pointer are "<Name> *", declared
// once with ZELVO_SIGNATURE_NAME(Name) beside the record.
#pragma once

#include <Python.h>

#include <cstdint>
#include <string>
#include <type_traits>

namespace zelvo {

template <class T>
struct SigName;  // deliberately undefined: every type that crosses a module is named

#define ZELVO_SIG_BASIC(T, text) \
  template <>                    \
  struct SigName<T> {            \
    static constexpr const char* name = text; \
  };
ZELVO_SIG_BASIC(void, "void")
ZELVO_SIG_BASIC(PyObject*, "PyObject *")
ZELVO_SIG_BASIC(Py_ssize_t, "Py_ssize_t")
ZELVO_SIG_BASIC(int, "int")
ZELVO_SIG_BASIC(double, "double")
ZELVO_SIG_BASIC(Py_UCS4, "Py_UCS4")
ZELVO_SIG_BASIC(char, "char")
ZELVO_SIG_BASIC(unsigned char, "unsigned char")
ZELVO_SIG_BASIC(const char*, "char const *")
ZELVO_SIG_BASIC(char*, "char *")
ZELVO_SIG_BASIC(uint64_t, "uint64_t")
#undef ZELVO_SIG_BASIC
static_assert(!std::is_same_v<Py_ssize_t, int> && !std::is_same_v<Py_UCS4, unsigned char>);

template <class F>
struct FunctionSig;

template <class R, class... A>
struct FunctionSig<R (*)(A...)> {
  static std::string Build() {
    std::string s = SigName<R>::name;
    s += " (";
    bool first = true;
    ((s += (first ? "" : ", "), s += SigName<A>::name, first = false), ...);
    s += ")";
    return s;
  }
};

// The signature text of a function pointer type or of a variable's type. The
// text lives as long as the process: capsule names point into it.
template <class T>
const char* SignatureText() {
  static const std::string text = [] {
    if constexpr (std::is_pointer_v<T> && std::is_function_v<std::remove_pointer_t<T>>)
      return FunctionSig<T>::Build();
    else
      return std::string(SigName<T>::name);
  }();
  return text.c_str();
}

// The unqualified part of a C++ type name: "a::b::tRecord *" -> "tRecord *".
constexpr const char* Unqualified(const char* text) {
  const char* start = text;
  for (const char* p = text; *p; ++p)
    if (p[0] == ':' && p[1] == ':') start = p + 2;
  return start;
}

}  // namespace zelvo

// Names a record or class type that is passed by pointer between modules (by
// its unqualified name, so the text does not depend on C++ namespaces).
#define ZELVO_SIGNATURE_NAME(Type)                                      \
  template <>                                                           \
  struct zelvo::SigName<Type*> {                                        \
    static constexpr const char* name = ::zelvo::Unqualified(#Type " *"); \
  };
