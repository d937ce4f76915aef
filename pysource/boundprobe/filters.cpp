// The definedness support's construction and its 32 kind filters: the filter
// index of a flag record, the lookup of the prebuilt filter and the building
// of one filter.
#include "boundprobe_impl.h"

#include "fields.h"
#include "namespaces.h"

namespace pysource::boundprobe {

using zelvo::Ref;
using zelvo::SetChecked;

namespace {

// Prepares the 32 kind filters that choose which entries a definedness walk sees. Construction
// builds one filter for each combination of five flags and stores it at the index computed from
// those flags. Lookup computes the same index from a caller's record, so both sides must keep
// using the one index function. The building step can also be called by itself and then gives a
// new filter outside the list.
int Append(PyObject* list, PyObject* const* prefix) { return PyList_Append(list, *prefix); }

}  // namespace

int CIsDefinedSupport_Init(CIsDefinedSupport* self, PyObject* engine, PyObject* loc_cache) {
  if (SetChecked(&self->_fEngine, engine, ::pysource::inferenceengine::gInferenceengineClasses.CInferenceEngineType) <
          0 ||
      SetChecked(&self->_fLocCache, loc_cache, ::pysource::locationcache::gLocationcacheClasses.CLocationCacheType) < 0)
    return -1;
  // Each slot holds None before any filter is built, because building runs Python code that could
  // read the list through the object.
  PyObject* list = PyList_New(kInfoFilterCount);
  if (!list) return -1;
  for (int i = 0; i < kInfoFilterCount; ++i) PyList_SET_ITEM(list, i, Py_NewRef(Py_None));
  Py_SETREF(self->_fInfoFilterList, list);
  // Keeps the list alive through the loop even if Python code replaces the field meanwhile.
  Ref keep = Ref::borrow(list);
  // Every combination, outermost first, each true then false.
  for (int names = 1; names >= 0; --names)
    for (int type_params = 1; type_params >= 0; --type_params)
      for (int used = 1; used >= 0; --used)
        for (int local = 1; local >= 0; --local)
          for (int completion = 1; completion >= 0; --completion) {
            // Positional order follows the struct: used, local, pyi_only, names, type parameters.
            // The pyi_only member stays 0 because it does not affect the index.
            IsDefinedFilterFlags flags = {used, local, 0, names, type_params};
            // For example, names and used set with the other three clear give 1 + 4 = 5. The five
            // weights are distinct powers of two, so the 32 passes fill slots 0 to 31 once each.
            int index = CIsDefinedSupport__GetInfoFilterIndex(self, &flags, completion);
            PyObject* filter = CIsDefinedSupport__BuildInfoFilter(self, &flags, completion);
            if (!filter) return -1;
            // PyList_SetItem takes over the filter reference even when it fails, so nothing is
            // released here.
            if (PyList_SetItem(list, index, filter) < 0) return -1;  // (checked: the list is readable from Python)
          }
  return 0;
}

int CIsDefinedSupport__GetInfoFilterIndex(CIsDefinedSupport*, IsDefinedFilterFlags* flags_ptr,
                                          int include_completion_kinds) {
  return (flags_ptr->include_names ? 1 : 0) + (flags_ptr->include_type_params ? 2 : 0) +
         (flags_ptr->include_used ? 4 : 0) + (flags_ptr->local_only ? 8 : 0) + (include_completion_kinds ? 16 : 0);
}

// Returns a new reference to the shared filter, not a copy. List type, length and element type are
// checked on each call, and a None slot is passed through as None.
PyObject* CIsDefinedSupport__GetInfoFilter(CIsDefinedSupport* self, IsDefinedFilterFlags* flags_ptr,
                                           int include_completion_kinds) {
  PyObject* list = self->_fInfoFilterList;
  if (!PyList_Check(list)) {
    PyErr_Format(PyExc_TypeError, "'%.200s' object is not subscriptable", Py_TYPE(list)->tp_name);
    return nullptr;
  }
  // The index is a sum of non-negative weights, so only the upper bound needs a test.
  Py_ssize_t index = CIsDefinedSupport__GetInfoFilterIndex(self, flags_ptr, include_completion_kinds);
  if (index >= PyList_GET_SIZE(list)) {  // the list is Python's to change
    PyErr_SetString(PyExc_IndexError, "list index out of range");
    return nullptr;
  }
  PyObject* filter = PyList_GET_ITEM(list, index);
  if (filter != Py_None && !PyObject_TypeCheck(filter, si::gSymbolinfoClasses.CKindFilterType))
    return zelvo::CannotConvert(filter, si::gSymbolinfoClasses.CKindFilterType);
  return Py_NewRef(filter);
}

PyObject* CIsDefinedSupport__BuildInfoFilter(CIsDefinedSupport* self, IsDefinedFilterFlags* flags_ptr,
                                             int include_completion_kinds) {
  const si::SymbolinfoPublished& v = si::gSymbolinfo;
  Ref prefixes = Ref::steal(PyList_New(0));
  if (!prefixes) return nullptr;
  PyObject* p = prefixes.get();
  if (flags_ptr->include_names)
    for (PyObject* const* prefix : {v.kSetPrefix, v.kSetTypeHintPrefix, v.kImportPrefix, v.kFromImportPrefix,
                                    v.kImportAsNamePrefix, v.kArgPrefix})
      if (Append(p, prefix) < 0) return nullptr;
  if (flags_ptr->include_type_params && Append(p, v.kTypeParameterPrefix) < 0) return nullptr;
  if (flags_ptr->include_used && Append(p, v.kGetPrefix) < 0) return nullptr;
  // Global and nonlocal entries are let through so that a local-only walk can see them and cancel
  // a definition it has already met.
  if (flags_ptr->local_only && (Append(p, v.kGlobalPrefix) < 0 || Append(p, v.kNonlocalPrefix) < 0)) return nullptr;
  if (include_completion_kinds) {
    // Read as an attribute of the instance, so normal Python lookup decides which prefixes are
    // added.
    Ref extra = Ref::steal(PyObject_GetAttrString(zelvo::Obj(self), "_kCompletionPrefixes"));
    // If the attribute lookup failed, items is null as well and the lookup's exception is the one
    // reported.
    Ref items = Ref::steal(extra ? PySequence_Fast(extra.get(), "_kCompletionPrefixes is not a sequence") : nullptr);
    if (!items) return nullptr;
    for (Py_ssize_t i = 0; i < PySequence_Fast_GET_SIZE(items.get()); ++i)
      if (PyList_Append(p, PySequence_Fast_GET_ITEM(items.get(), i)) < 0) return nullptr;
  }
  // The filter class takes its prefixes as one sequence.
  Ref args = Ref::steal(PyList_AsTuple(p));
  // The tuple goes in as a single argument and is not unpacked. With all flags clear it is empty.
  return args ? PyObject_CallOneArg(zelvo::Obj(si::gSymbolinfoClasses.CKindFilterType), args.get()) : nullptr;
}

}  // namespace pysource::boundprobe
