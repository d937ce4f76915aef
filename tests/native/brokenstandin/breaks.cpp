// What a test build of the logical-line stand-in breaks once its body has
// run (ZELVO_BREAK names one of the cases below): the real analysis modules
// that bind pysource.logicalline then meet a stand-in that does not match
// their headers.
#include "logicalline.h"

#include "capi.h"
#include "ref.h"
#include "signature.h"

namespace pysource::logicalline {
namespace {

using zelvo::Ref;

enum class Break {
  kNothing,           // the build for another interpreter version: nothing else differs
  kMissingFunction,   // NonNestedFindTokenIndex not published
  kChangedSignature,  // NonNestedFindTokenIndex published as a function without the dispatch flag
  kSmallerClass,      // CLogicalLine only the object header and the table slot
  kLargerClass,       // CLogicalLine a subclass with a field more
  kNoTable,           // CLogicalLine a subclass of the same size without a table of its own
  kEmptyTable,        // CLogicalLine a subclass whose table entry holds no table
  kNotAClass,         // CLogicalLine a function
};
constexpr Break kBreak = Break::ZELVO_BREAK;

constexpr char kFunction[] = "NonNestedFindTokenIndex";
using ChangedFn = Py_ssize_t (*)(PyObject* text, PyObject* toks, tNonNestedFindTokenIndexOptionals* opt);

PyObject* Capi(PyObject* module) { return PyDict_GetItemString(PyModule_GetDict(module), zelvo::kCapiAttr); }

// Sets `replacement` as the module's CLogicalLine.
int Replace(PyObject* module, PyObject* replacement) {
  return replacement ? PyObject_SetAttrString(module, "CLogicalLine", replacement) : -1;
}

// A class named like CLogicalLine of `size` bytes on `base` (object when
// null), with `table` under the table key when given.
PyObject* Standing(PyObject* module, int size, PyObject* base, PyObject* table) {
  PyType_Slot slots[] = {{0, nullptr}};
  PyType_Spec spec = {"pysource.logicalline.CLogicalLine", size, 0, Py_TPFLAGS_DEFAULT, slots};
  Ref type = Ref::steal(PyType_FromModuleAndSpec(module, &spec, base));
  if (!type) return nullptr;
  auto* t = reinterpret_cast<PyTypeObject*>(type.get());
  if (table) {
    if (PyDict_SetItemString(t->tp_dict, zelvo::kVtableKey, table) < 0) return nullptr;
    PyType_Modified(t);
  }
  return type.release();
}

}  // namespace

int BreakPublished(PyObject* module) {
  auto* real_type = gLogicallineClasses.CLogicalLineType;
  auto* real = reinterpret_cast<PyObject*>(real_type);
  PyObject* table = real_type ? PyDict_GetItemString(real_type->tp_dict, zelvo::kVtableKey) : nullptr;  // borrowed
  PyObject* capi = Capi(module);
  if (!table || !capi) {
    PyErr_SetString(PyExc_SystemError, "the stand-in's class or table is not made");
    return -1;
  }
  int size = static_cast<int>(real_type->tp_basicsize);
  switch (kBreak) {
    case Break::kNothing:
      return 0;
    case Break::kMissingFunction:
      return PyDict_DelItemString(capi, kFunction);
    case Break::kChangedSignature: {
      PyObject* capsule = PyDict_GetItemString(capi, kFunction);
      void* address = capsule ? PyCapsule_GetPointer(capsule, PyCapsule_GetName(capsule)) : nullptr;
      if (!address) return -1;
      return zelvo::PublishEntry(module, kFunction, address, zelvo::SignatureText<ChangedFn>());
    }
    case Break::kSmallerClass: {
      Ref cls = Ref::steal(Standing(module, static_cast<int>(sizeof(PyObject) + sizeof(void*)), nullptr, table));
      return Replace(module, cls.get());
    }
    case Break::kLargerClass: {
      Ref cls = Ref::steal(Standing(module, size + static_cast<int>(sizeof(void*)), real, table));
      return Replace(module, cls.get());
    }
    case Break::kNoTable: {
      Ref cls = Ref::steal(Standing(module, size, real, nullptr));
      return Replace(module, cls.get());
    }
    case Break::kEmptyTable: {
      // A capsule named for something else: it gives the importer no table.
      static int no_table;
      Ref entry = Ref::steal(PyCapsule_New(&no_table, "pysource.logicalline.no table", nullptr));
      Ref cls = Ref::steal(entry ? Standing(module, size, real, entry.get()) : nullptr);
      return Replace(module, cls.get());
    }
    case Break::kNotAClass: {
      Ref function = Ref::steal(PyObject_GetAttrString(module, "CutLogicalLines"));
      return Replace(module, function.get());
    }
  }
  return 0;
}

}  // namespace pysource::logicalline
