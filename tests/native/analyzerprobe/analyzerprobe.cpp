// analyzerprobe: a test-only module that binds nodelore's classes by type and
// counts the nodes on the free lists of a parser driver's node factory, by
// following each class info's fFirstFree and the nodes' fNextFree links.
#include "nodelore.h"
#include "analyzerprobe_classes_impl.h"
#include "namespaces.h"

namespace {

using zelvo::Ref;

bool IsNode(PyObject* o) { return PyObject_TypeCheck(o, nl::gNodeloreClasses.CNodeType); }

// Adds the length of one class info's free list to `counts` under the info's
// name and node type; an info met before is not counted again.
bool CountInfo(PyObject* info_obj, PyObject* seen, PyObject* counts) {
  if (!PyObject_TypeCheck(info_obj, nl::gNodeloreClasses.CNodeClassInfoType)) return true;
  Ref id = Ref::steal(PyLong_FromVoidPtr(info_obj));
  if (!id) return false;
  int had = PySet_Contains(seen, id.get());
  if (had < 0 || (had == 0 && PySet_Add(seen, id.get()) < 0)) return false;
  if (had) return true;
  auto* info = reinterpret_cast<nl::CNodeClassInfo*>(info_obj);
  Py_ssize_t n = 0;
  for (PyObject* p = info->fFirstFree; IsNode(p); p = reinterpret_cast<nl::CNode*>(p)->fNextFree) {
    if (++n > 100000000) {
      PyErr_SetString(PyExc_RuntimeError, "free list does not end");
      return false;
    }
  }
  Ref key = Ref::steal(Py_BuildValue("(Oi)", info->fName ? info->fName : Py_None, info->fNodeType));
  if (!key) return false;
  Ref total = Ref::steal(PyLong_FromSsize_t(n));
  return total && PyDict_SetItem(counts, key.get(), total.get()) == 0;
}

// free_counts(driver): {(class-info name, node type): nodes on its free list}
// for every class info of the driver's node factory.
PyObject* FreeCounts(PyObject*, PyObject* driver) {
  if (!PyObject_TypeCheck(driver, nl::gNodeloreClasses.CPGenParserImplType)) {
    PyErr_SetString(PyExc_TypeError, "free_counts: a CPGenParserImpl is needed");
    return nullptr;
  }
  PyObject* factory = reinterpret_cast<nl::CPGenParserImpl*>(driver)->_fNodeFactory;
  if (!PyObject_TypeCheck(factory, nl::gNodeloreClasses.CNodeFactoryType)) {
    PyErr_SetString(PyExc_TypeError, "free_counts: the driver has no node factory");
    return nullptr;
  }
  auto* f = reinterpret_cast<nl::CNodeFactory*>(factory);
  Ref counts = Ref::steal(PyDict_New()), seen = Ref::steal(PySet_New(nullptr));
  if (!counts || !seen) return nullptr;
  if (PyList_Check(f->_fClassInfoList)) {
    Ref infos = Ref::borrow(f->_fClassInfoList);
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(infos.get()); ++i)
      if (!CountInfo(PyList_GET_ITEM(infos.get(), i), seen.get(), counts.get())) return nullptr;
  }
  if (!CountInfo(f->_fKeywordClassInfo, seen.get(), counts.get())) return nullptr;
  return counts.release();
}

// drivers(analyzer): the analyzer's parser driver for lines and the one its
// type-comment walker parses hints with.
PyObject* Drivers(PyObject*, PyObject* analyzer) {
  if (!PyObject_TypeCheck(analyzer, nl::gNodeloreClasses.CPGenAnalyzerImplType)) {
    PyErr_SetString(PyExc_TypeError, "drivers: a CPGenAnalyzerImpl is needed");
    return nullptr;
  }
  auto* a = reinterpret_cast<nl::CPGenAnalyzerImpl*>(analyzer);
  PyObject* hints = Py_None;
  if (PyObject_TypeCheck(a->_fTypeHintWalker, nl::gNodeloreClasses.CTypeHintWalkerType))
    hints = reinterpret_cast<nl::CTypeHintWalker*>(a->_fTypeHintWalker)->_fHintParser;
  return PyTuple_Pack(2, a->_fLogicalParser, hints);
}

PyMethodDef gMethods[] = {
    {"free_counts", FreeCounts, METH_O, nullptr},
    {"drivers", Drivers, METH_O, nullptr},
    {nullptr, nullptr, 0, nullptr}};

}  // namespace

namespace analyzerprobe {

int AnalyzerprobeBody(PyObject* module) { return zelvo::AddFunctions(module, gMethods, "analyzerprobe"); }

}  // namespace analyzerprobe
