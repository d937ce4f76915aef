// Methods and module functions that carry annotations of their parameters.
//
// The interpreter's method descriptors hold no attributes of their own, so a
// declared method whose parameters are annotated is an annotated method
// instead: it is found, bound and called as a method descriptor is (the same
// vectorcall entry, the same checks of the instance and texts: "descriptor
// '<name>' for '<class>' objects doesn't apply to a '<type>' object",
// "unbound method <qualname>() needs an argument"), reads __name__,
// __qualname__, __doc__, __text_signature__ and __objclass__ from its
// definition, and holds __annotations__, a dict that Python reads and
// replaces as it does a function's (None or deleting gives an empty dict,
// anything else but a dict is refused). Fetched through an instance it is a
// bound method whose __func__ it is, so inspect.signature and the
// annotations read the same through the class and through an instance. Its
// __signature__ is the Signature of its text signature (the instance first,
// by position alone) with the annotations it holds when read.
#pragma once

#include <Python.h>

namespace zelvo {

// One annotated parameter of one method: the method's entries are adjacent,
// in the order of its parameters ("return" for the result). Tables end with
// a null method name.
struct Annotation {
  const char* method;
  const char* param;
  const char* text;
};

// Replaces each method named in `table` in the dictionary of `type` (one of
// `defs`, the class's method table, of the vectorcall convention) by an
// annotated method holding its annotations. Run on a class just made, before
// Python sees it. -1 with an exception set.
int AnnotateMethods(PyTypeObject* type, PyMethodDef* defs, const Annotation* table);

// Module functions, likewise: the interpreter's builtin functions hold no
// attributes either, so an annotated module function is an annotated
// function, called as a builtin function with no self is (the same
// vectorcall entry, errors and recursion check) and reading __name__,
// __qualname__, __doc__, __text_signature__, __self__ (None) and a writable
// __module__ as one does; it pickles and copies by name as one does. It holds
// __annotations__ as an annotated method does, and __signature__, the
// Signature of its parameters (their names and defaults as the generator
// declares them) with the annotations it holds when read.

// The parameter list of one annotated function as a text signature writes
// it, without the parentheses ("a, b=0, c=...": a default "..." is "not
// given"; the others are None, True, False or numbers). Tables end with a null
// function name.
struct FunctionParameters {
  const char* function;
  const char* params;
};

// Replaces each function named in `table` among the attributes of `module`
// (one of `defs`, the module's function table, of the vectorcall convention,
// added already) by an annotated function with __module__ `module_name`
// holding its annotations and, from `params`, its parameters. Run while the
// module is set up. -1 with an exception set.
int AnnotateFunctions(PyObject* module, PyMethodDef* defs, const char* module_name, const Annotation* table,
                      const FunctionParameters* params);

}  // namespace zelvo
