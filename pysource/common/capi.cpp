/*
 * Passes native addresses and class tables between extension modules by wrapping them in capsules
 * stored in module and type dicts. The exporting side fills a per-module table, one capsule per
 * entry, and puts a class's operation table and destroy step into its type dict. The importing
 * side imports the module, finds the table or class, and checks signature text or instance size
 * before handing out a pointer. An exporter must therefore have published an entry before an
 * importer binds it.
 */
#include "capi.h"

#include "ref.h"

#include <cstring>

namespace zelvo {

// The first entry creates the module's table and later ones join it; a name published twice keeps
// the last capsule. The capsule stores the signature pointer without copying the text, so that
// text must outlive it. A null address fails here, since a capsule cannot hold one.
int PublishEntry(PyObject* module, const char* name, void* address, const char* signature) {
  PyObject* dict = PyModule_GetDict(module);  // borrowed
  if (!dict) return -1;
  PyObject* table = PyDict_GetItemString(dict, kCapiAttr);  // borrowed
  Ref made;
  if (!table) {
    made = Ref::steal(PyDict_New());
    if (!made || PyDict_SetItemString(dict, kCapiAttr, made.get()) < 0) return -1;
    table = made.get();
  }
  Ref capsule = Ref::steal(PyCapsule_New(address, signature, nullptr));
  if (!capsule) return -1;
  return PyDict_SetItemString(table, name, capsule.get());
}

int PublishVtable(PyTypeObject* type, void* vtable) {
  Ref capsule = Ref::steal(PyCapsule_New(vtable, nullptr, nullptr));
  if (!capsule) return -1;
  if (PyDict_SetItemString(type->tp_dict, kVtableKey, capsule.get()) < 0) return -1;
  // The type dict was written directly, bypassing attribute assignment, so the interpreter's
  // cached lookups for this type and its subclasses must be invalidated.
  PyType_Modified(type);
  return 0;
}

int PublishDestroyStep(PyTypeObject* type, DestroyStep step) {
  // Unlike the operation table, this capsule carries a name, which FindDestroyStep uses to
  // recognise it.
  Ref capsule = Ref::steal(PyCapsule_New(reinterpret_cast<void*>(step), kDestroyStepKey, nullptr));
  if (!capsule) return -1;
  if (PyDict_SetItemString(type->tp_dict, kDestroyStepKey, capsule.get()) < 0) return -1;
  PyType_Modified(type);
  return 0;
}

// Reads each class's own dict in method resolution order, starting with the type itself, so a
// subclass's step hides its base's.
DestroyStep FindDestroyStep(PyTypeObject* type) {
  static PyObject* key = PyUnicode_InternFromString(kDestroyStepKey);
  if (!key) return nullptr;
  PyObject* mro = type->tp_mro;  // borrowed; a ready type always has one
  Py_ssize_t n = mro && PyTuple_Check(mro) ? PyTuple_GET_SIZE(mro) : 0;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* dict = reinterpret_cast<PyTypeObject*>(PyTuple_GET_ITEM(mro, i))->tp_dict;
    PyObject* capsule = dict ? PyDict_GetItemWithError(dict, key) : nullptr;  // borrowed
    if (!capsule) {
      // A missing key moves on to the next class, but a failed lookup must stop with its exception
      // kept.
      if (PyErr_Occurred()) return nullptr;
      continue;
    }
    // Only a capsule of this name is a step: anything else in its place
    // (a class attribute a Python subclass set) is passed over.
    if (!PyCapsule_IsValid(capsule, kDestroyStepKey)) continue;
    return reinterpret_cast<DestroyStep>(PyCapsule_GetPointer(capsule, kDestroyStepKey));
  }
  return nullptr;
}

PyTypeObject* CreateClass(PyObject* module, PyType_Spec* spec, PyTypeObject* base, void* vtable, bool publish) {
  Ref type = Ref::steal(PyType_FromModuleAndSpec(module, spec, reinterpret_cast<PyObject*>(base)));
  if (!type) return nullptr;
  auto* t = reinterpret_cast<PyTypeObject*>(type.get());
  if (vtable && PublishVtable(t, vtable) < 0) return nullptr;
  // A spec name such as "pkg.mod.Name" is bound as "Name"; a name without a dot is used whole.
  const char* dot = strrchr(spec->name, '.');
  if (publish && PyModule_AddObjectRef(module, dot ? dot + 1 : spec->name, type.get()) < 0) return nullptr;
  return reinterpret_cast<PyTypeObject*>(type.release());
}

namespace {

// The entry `name` of a module's published table, as BindEntry checks it.
void* EntryOf(PyObject* table, const char* module_name, const char* name, const char* signature, EntryKind kind) {
  const char* what = kind == EntryKind::kFunction ? "function" : "variable";
  PyObject* capsule = PyDict_Check(table) ? PyDict_GetItemString(table, name) : nullptr;
  if (!capsule) {
    PyErr_Format(PyExc_ImportError, "%.200s does not export expected C %s %.200s", module_name, what, name);
    return nullptr;
  }
  // An entry that is no capsule, or a capsule without a name, gives null here and is reported as
  // "(none)".
  const char* found = PyCapsule_CheckExact(capsule) ? PyCapsule_GetName(capsule) : nullptr;
  // Compares the text, not the pointers, because exporter and importer may each hold their own
  // copy of it.
  if (!found || strcmp(found, signature) != 0) {
    PyErr_Format(PyExc_TypeError, "C %s %.200s.%.200s has wrong signature (expected %.500s, got %.500s)", what,
                 module_name, name, signature, found ? found : "(none)");
    return nullptr;
  }
  void* p = PyCapsule_GetPointer(capsule, found);
  if (!p && !PyErr_Occurred())
    PyErr_Format(PyExc_ImportError, "C %s %.200s.%.200s is null", what, module_name, name);
  return p;
}

// The published table of `module_name` (a new reference), importing the module.
PyObject* TableOf(const char* module_name) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) return nullptr;
  return PyObject_GetAttrString(module.get(), kCapiAttr);
}

}  // namespace

void* BindEntry(const char* module_name, const char* name, const char* signature, EntryKind kind) {
  Ref table = Ref::steal(TableOf(module_name));
  return table ? EntryOf(table.get(), module_name, name, signature, kind) : nullptr;
}

PyTypeObject* BindClass(const char* module_name, const char* class_name, Py_ssize_t declared_size,
                        void** vtable) {
  Ref module = Ref::steal(PyImport_ImportModule(module_name));
  if (!module) return nullptr;
  Ref obj = Ref::steal(PyObject_GetAttrString(module.get(), class_name));
  if (!obj) return nullptr;
  if (!PyType_Check(obj.get())) {
    PyErr_Format(PyExc_TypeError, "%.200s.%.200s is not a type object", module_name, class_name);
    return nullptr;
  }
  auto* type = reinterpret_cast<PyTypeObject*>(obj.get());
  Py_ssize_t basic = type->tp_basicsize;
  Py_ssize_t actual = basic;
  if (type->tp_itemsize) {
    // A variable-size class holds at least one item of at least the declared alignment.
    Py_ssize_t align = declared_size % 8 ? declared_size % 8 : 8;
    // With basic size 40, item size 1 and declared size 44, the alignment is 4 and the actual size
    // 44, so the class is accepted.
    actual += type->tp_itemsize > align ? type->tp_itemsize : align;
  }
  // A smaller instance is an error, because code compiled for the declared size would reach past
  // its end.
  if (actual < declared_size) {
    PyErr_Format(PyExc_ValueError,
                 "%.200s.%.200s size changed, may indicate binary incompatibility. "
                 "Expected %zd from C header, got %zd from PyObject",
                 module_name, class_name, declared_size, actual);
    return nullptr;
  }
  // A larger instance only warns, as the declared part still fits, but binding fails if warnings
  // are turned into exceptions.
  if (basic > declared_size) {
    if (PyErr_WarnFormat(PyExc_RuntimeWarning, 0,
                         "%.200s.%.200s size changed, may indicate binary incompatibility. "
                         "Expected %zd from C header, got %zd from PyObject",
                         module_name, class_name, declared_size, basic) < 0)
      return nullptr;
  }
  if (vtable) {
    *vtable = GetVtable(type);
    if (!*vtable) return nullptr;
  }
  return reinterpret_cast<PyTypeObject*>(obj.release());
}

int PublishEntries(PyObject* module, const EntryDesc* entries, int n, const void* record) {
  for (int i = 0; i < n; ++i) {
    void* address;
    // The record's fields have differing pointer types, so the pointer's bytes are copied from its
    // offset instead of being read through a cast.
    std::memcpy(&address, static_cast<const char*>(record) + entries[i].offset, sizeof(address));
    if (PublishEntry(module, entries[i].name, address, entries[i].signature()) < 0) return -1;
  }
  return 0;
}

int BindEntries(const char* module_name, const EntryDesc* entries, void* record, const unsigned short* which,
                int n) {
  // An empty list returns before the import, so the module is not loaded for nothing.
  if (n == 0) return 0;
  // One look-up of the table serves the whole list: nothing runs between
  // the entries that could replace it.
  Ref table = Ref::steal(TableOf(module_name));
  if (!table) return -1;
  for (int i = 0; i < n; ++i) {
    // With which = {2, 0}, entries[2] is bound first, then entries[0], each into its own offset.
    // Pointers bound before a failure stay in the record.
    const EntryDesc& e = entries[which[i]];
    void* p = EntryOf(table.get(), module_name, e.name, e.signature(), e.kind);
    if (!p) return -1;
    std::memcpy(static_cast<char*>(record) + e.offset, &p, sizeof(p));
  }
  return 0;
}

// Looks only in the type's own dict, not in its bases, so a subclass that stores no table of its
// own gives KeyError.
void* GetVtable(PyTypeObject* type) {
  static PyObject* key = PyUnicode_InternFromString(kVtableKey);
  if (!key) return nullptr;
  PyObject* capsule = PyDict_GetItemWithError(type->tp_dict, key);
  if (!capsule) {
    if (!PyErr_Occurred()) PyErr_SetString(PyExc_KeyError, kVtableKey);
    return nullptr;
  }
  // The table's capsule must be unnamed, as PublishVtable makes it; a named one is rejected as
  // invalid.
  void* p = PyCapsule_CheckExact(capsule) && PyCapsule_GetName(capsule) == nullptr
                ? PyCapsule_GetPointer(capsule, nullptr)
                : nullptr;
  if (!p) {
    PyErr_Clear();
    PyErr_SetString(PyExc_RuntimeError, "invalid vtable found for imported type");
  }
  return p;
}

}  // namespace zelvo
