// matchprobe: a test-only module for the match/case parser of
// pysource.nodelore.
//
//   detached(factory)               a CMatchCaseStatementParser on `factory`
//                                   with no parser driver (its constructor
//                                   takes a driver): patterns build, subject,
//                                   guard and body cannot be parsed
//   within(parser, toks, positions, fn, *args)
//                                   fn(*args) while the parser holds toks and
//                                   positions as the statement being parsed;
//                                   both fields are None again afterwards
#include "nodelore.h"
#include "matchprobe_classes_impl.h"
#include "namespaces.h"

namespace matchprobe {

using zelvo::Ref;

namespace {

PyObject* Detached(PyObject*, PyObject* factory) {
  if (!zelvo::CheckArgType(factory, nl::gNodeloreClasses.CNodeFactoryType, "factory", false, false)) return nullptr;
  PyTypeObject* type = nl::gNodeloreClasses.CMatchCaseStatementParserType;
  Ref empty = Ref::steal(PyTuple_New(0));
  if (!empty) return nullptr;
  PyObject* p = type->tp_new(type, empty.get(), nullptr);
  if (!p) return nullptr;
  zelvo::SetRef(reinterpret_cast<nl::CMatchCaseStatementParser*>(p)->_fNodeFactory, factory);
  return p;
}

PyObject* Within(PyObject*, PyObject* const* args, Py_ssize_t nargs) {
  if (nargs < 4) {
    PyErr_SetString(PyExc_TypeError, "within(parser, toks, positions, fn, *args)");
    return nullptr;
  }
  if (!zelvo::CheckArgType(args[0], nl::gNodeloreClasses.CMatchCaseStatementParserType, "parser", false, false))
    return nullptr;
  auto* p = reinterpret_cast<nl::CMatchCaseStatementParser*>(args[0]);
  zelvo::SetRef(p->_fToks, args[1]);
  zelvo::SetRef(p->_fPositions, args[2]);
  Ref rest = Ref::steal(PyTuple_New(nargs - 4));
  if (rest)
    for (Py_ssize_t i = 4; i < nargs; ++i) PyTuple_SET_ITEM(rest.get(), i - 4, Py_NewRef(args[i]));
  PyObject* r = rest ? PyObject_Call(args[3], rest.get(), nullptr) : nullptr;
  zelvo::SetRef(p->_fToks, Py_None);
  zelvo::SetRef(p->_fPositions, Py_None);
  return r;
}

PyMethodDef gFunctions[] = {
    {"detached", Detached, METH_O, nullptr},
    {"within", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(Within)), METH_FASTCALL, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

int MatchprobeBody(PyObject* module) { return zelvo::AddFunctions(module, gFunctions, "matchprobe"); }
}  // namespace matchprobe
