// optpgenconsumer: a test-only module that binds pysource.optpgen the way the
// parser driver does (NodeConverter and Parser by type, with their tables),
// subclasses NodeConverter natively, and drives a Parser through its table.
#include "optpgen.h"
#include "optpgenconsumer_classes_impl.h"
#include "namespaces.h"

namespace optpgenconsumer {

using zelvo::Ref;

// Leaves become their text, symbols (symbol, children...) tuples.
PyObject* CCountingConverter_convert(CCountingConverter* self, int type, PyObject* value, PyObject* context,
                                     PyObject* children) {
  zelvo::SetRef(self->fLastContext, context);
  if (children == Py_None) {
    ++self->fLeaves;
    return Py_NewRef(value);
  }
  ++self->fSymbols;
  Ref number = Ref::steal(PyLong_FromLong(type));
  Ref kids = Ref::steal(PySequence_Tuple(children));
  if (!number || !kids) return nullptr;
  return PyTuple_Pack(2, number.get(), kids.get());
}

namespace {

// native_parse(parser, tokens, start=None): feeds (type, value, context)
// triples through the Parser's table; the parse result.
PyObject* NativeParse(PyObject*, PyObject* const* args, Py_ssize_t nargs, PyObject* kw) {
  ZELVO_ARGSPEC(spec, "native_parse", 2, "parser", "tokens", "start");
  PyObject* a[3];
  if (!zelvo::ParseArgs(spec, args, nargs, kw, a) ||
      !zelvo::CheckArgType(a[0], og::gOptpgenClasses.ParserType, "parser", false, true))
    return nullptr;
  auto* p = reinterpret_cast<og::Parser*>(a[0]);
  const og::ParserVTable* vt = og::gOptpgenClasses.ParserVtab;
  Ref started = Ref::steal(vt->StartParse(p, a[2] ? a[2] : Py_None));
  if (!started) return nullptr;
  Ref seq = Ref::steal(PySequence_Fast(a[1], "tokens must be a sequence"));
  if (!seq) return nullptr;
  for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(seq.get()); ++i) {
    PyObject* t = PySequence_Fast_GET_ITEM(seq.get(), i);
    int type;
    if (!PyTuple_Check(t) || PyTuple_GET_SIZE(t) != 3 || !zelvo::ToInt(PyTuple_GET_ITEM(t, 0), &type)) {
      PyErr_SetString(PyExc_TypeError, "each token must be a (type, value, context) tuple");
      return nullptr;
    }
    if (vt->addtoken(p, type, PyTuple_GET_ITEM(t, 1), PyTuple_GET_ITEM(t, 2)) == -2) return nullptr;
  }
  return vt->GetParseResult(p);
}

PyMethodDef gFunctions[] = {ZELVO_FASTCALL_DEF("native_parse", NativeParse, nullptr), {nullptr, nullptr, 0, nullptr}};

}  // namespace

int OptpgenconsumerBody(PyObject* module) { return zelvo::AddFunctions(module, gFunctions, "optpgenconsumer"); }
}  // namespace optpgenconsumer
