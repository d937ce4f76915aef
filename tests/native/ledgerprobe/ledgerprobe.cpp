// ledgerprobe: each checked read of typeledger_impl.h as a function, so that
// tests can plant in a record's live containers what Python can put there.
#include "ledgerprobe_classes_impl.h"
#include "typeledger_impl.h"
#include "namespaces.h"

namespace ledgerprobe {
namespace {

using zelvo::Ref;

template <class T>
T* Arg(PyObject* o, PyTypeObject* type, const char* name) {
  return zelvo::CheckArgType(o, type, name, false, false) ? reinterpret_cast<T*>(o) : nullptr;
}

Py_ssize_t Index(PyObject* o) { return PyNumber_AsSsize_t(o, PyExc_OverflowError); }

// all_base_details(details): every entry of fAllBaseDetailsList, read in turn.
PyObject* AllBaseDetails(PyObject*, PyObject* o) {
  auto* d = Arg<tl::CClassDetails>(o, tl::gTypeledgerClasses.CClassDetailsType, "details");
  if (!d) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  for (Py_ssize_t i = 0; out && i < tl::AllBaseDetailsCount(d); ++i) {
    Ref item = Ref::steal(zelvo::Obj(tl::AllBaseDetailsAt(d, i)));
    if (!item || PyList_Append(out.get(), item.get()) < 0) return nullptr;
  }
  return out.release();
}

// immediate_bases(details): every entry of fImmediateBaseList as (name, details).
PyObject* ImmediateBases(PyObject*, PyObject* o) {
  auto* d = Arg<tl::CClassDetails>(o, tl::gTypeledgerClasses.CClassDetailsType, "details");
  if (!d) return nullptr;
  Ref out = Ref::steal(PyList_New(0));
  Py_ssize_t n = PyList_Check(d->fImmediateBaseList) ? tl::ImmediateBaseCount(d) : 1;  // 1: the field's own check
  for (Py_ssize_t i = 0; out && i < n; ++i) {
    Ref name, details;
    if (tl::ImmediateBaseAt(d, i, &name, &details) < 0) return nullptr;
    Ref pair = Ref::steal(PyTuple_Pack(2, name.get(), details.get()));
    if (!pair || PyList_Append(out.get(), pair.get()) < 0) return nullptr;
  }
  return out.release();
}

// single_file_details(details, loc): the per-file record under loc, or None.
PyObject* SingleFileDetails(PyObject*, PyObject* args) {
  PyObject *o, *loc;
  if (!PyArg_ParseTuple(args, "OO", &o, &loc)) return nullptr;
  auto* d = Arg<tl::CTypeLedger>(o, tl::gTypeledgerClasses.CTypeLedgerType, "details");
  if (!d) return nullptr;
  Ref out;
  return tl::SingleFileDetailsFor(d, loc, &out) < 0 ? nullptr : out.release();
}

// ordered_type_var(info, i): entry i of the record's ordered type variables.
PyObject* OrderedTypeVar(PyObject*, PyObject* args) {
  PyObject *o, *index;
  if (!PyArg_ParseTuple(args, "OO", &o, &index)) return nullptr;
  auto* info = Arg<tl::_CSingleFileTypeVarInfo>(o, tl::gTypeledgerClasses._CSingleFileTypeVarInfoType, "info");
  Py_ssize_t i = info ? Index(index) : -1;
  if (!info || (i == -1 && PyErr_Occurred())) return nullptr;
  return tl::OrderedTypeVarAt(info, i);
}

PyMethodDef gFunctions[] = {{"all_base_details", AllBaseDetails, METH_O, nullptr},
                            {"immediate_bases", ImmediateBases, METH_O, nullptr},
                            {"single_file_details", SingleFileDetails, METH_VARARGS, nullptr},
                            {"ordered_type_var", OrderedTypeVar, METH_VARARGS, nullptr},
                            {nullptr, nullptr, 0, nullptr}};

}  // namespace

int LedgerprobeBody(PyObject* module) { return zelvo::AddFunctions(module, gFunctions, "ledgerprobe"); }
}  // namespace ledgerprobe
