// pysource.optpgen: module set-up. The body creates the classes, the
// ParseError exception, the operator table and CreateParser.
#include "optpgen_classes_impl.h"
#include "optpgen_impl.h"
#include "tables.h"

namespace pysource::optpgen {

using zelvo::Ref;

// A strong reference taken by AddParseError and held from then on; it is null until the module
// body has run, so RaiseParseError relies on OptpgenBody having succeeded.
PyObject* gParseError = nullptr;

namespace {

// __init__ leaves args holding just the formatted message, so the inherited __reduce__ would call
// the class with one argument where four are needed. The override hands back all four, which lets
// copy and pickle rebuild the exception.
const char kParseErrorSource[] = R"(
class ParseError(Exception):
    """A token the grammar does not accept: the message and the rejected
    token's type, value and context."""

    def __init__(self, msg, type, value, context):
        Exception.__init__(self, "%s: type=%r, value=%r, context=%r" % (msg, type, value, context))
        self.msg = msg
        self.type = type
        self.value = value
        self.context = context

    def __reduce__(self):
        return type(self), (self.msg, self.type, self.value, self.context)
)";

// Runs the class source in a throwaway namespace. __name__ is set there because the class
// statement copies it into __module__, and __builtins__ because the class body looks up Exception.
int AddParseError(PyObject* module) {
  Ref ns = Ref::steal(PyDict_New());
  if (!ns || PyDict_SetItemString(ns.get(), "__builtins__", PyEval_GetBuiltins()) < 0 ||
      PyDict_SetItemString(ns.get(), "__name__", PyModule_GetNameObject(module)) < 0)
    return -1;
  Ref done = Ref::steal(PyRun_String(kParseErrorSource, Py_file_input, ns.get(), ns.get()));
  if (!done) return -1;
  PyObject* cls = PyDict_GetItemString(ns.get(), "ParseError");  // borrowed
  if (!cls) return -1;
  // The namespace dict goes away on return, so the global needs a reference of its own.
  gParseError = Ref::borrow(cls).release();
  return PyModule_AddObjectRef(module, "ParseError", cls);
}

// The operator table the parser driver copies (the standard library's
// grammar generator had one; 3.13 no longer has it).
int AddOpmap(PyObject* module) {
  Ref map = Ref::steal(PyDict_New());
  if (!map) return -1;
  for (const auto& [text, number] : ::optpgen::SharedTokenTables().op2number) {
    Ref n = Ref::steal(PyLong_FromLong(number));
    if (!n || PyDict_SetItemString(map.get(), text.c_str(), n.get()) < 0) return -1;
  }
  return PyModule_AddObjectRef(module, "opmap", map.get());
}

}  // namespace

int OptpgenBody(PyObject* module) {
  if (ReadyParseState() < 0 || AddOptpgenFunctions(module) < 0 || AddParseError(module) < 0 || AddOpmap(module) < 0)
    return -1;
  return 0;
}

PyObject* CreateParser(PyObject* grammar, PyObject* converter, int promotesinglechild) {
  // Calling the class, rather than filling in a Parser here, sends native callers down the same
  // construction path as Python ones.
  Ref flag = Ref::steal(PyBool_FromLong(promotesinglechild));
  return PyObject_CallFunctionObjArgs(reinterpret_cast<PyObject*>(gOptpgenClasses.ParserType), grammar, converter,
                                      flag.get(), nullptr);
}

}  // namespace pysource::optpgen
