/*
 * Turns an instance into a tuple of its field values and back, driven by the tables of a
 * PickleDesc. ReduceInstance reads the fields and names the class and the unpickler; on loading,
 * pickle calls Unpickle with the class alone and passes the state to SetInstanceState. A state
 * given to Unpickle directly takes the same path, through Restore. AddUnpickler has to run first,
 * since ReduceInstance fails while p->unpickler is null.
 */
#include "pickling.h"

#include "args.h"
#include "dispatch.h"
#include "ref.h"
#include "traceback.h"

#include <cstring>

namespace zelvo {
namespace {

// The instance dictionary of `o` when its class gives it one (null without
// an exception when it does not).
PyObject* InstanceDict(PyObject* o) {
  if (!HasInstanceDict(Py_TYPE(o))) return nullptr;
  // Creates the dictionary if the instance has none yet, and returns a new reference. This can
  // fail, so callers tell "no dictionary" from an error by PyErr_Occurred().
  return PyObject_GenericGetDict(o, nullptr);
}

PyObject* Box(const FieldDesc& f, const FieldValue& v) {
  switch (f.kind) {
    case FieldKind::kFlag:
      return PyBool_FromLong(v.flag);
    case FieldKind::kInt:
      return PyLong_FromLong(v.flag);
    case FieldKind::kSize:
      return PyLong_FromSsize_t(v.size);
    default:
      PyErr_Format(PyExc_SystemError, "field %s cannot have a box", f.name);
      return nullptr;
  }
}

// Checks and converts every item of `state`; on success the fields (and the
// instance dictionary) take them all. Nothing changes on failure.
bool Restore(PyObject* self, PyObject* state, const PickleDesc* p) {
  if (!PyTuple_Check(state)) {
    PyErr_Format(PyExc_TypeError, "the state of %.200s must be a tuple, not %.200s", p->qualname,
                 Py_TYPE(state)->tp_name);
    return false;
  }
  Py_ssize_t n = PyTuple_GET_SIZE(state);
  Ref dict = Ref::steal(InstanceDict(self));
  if (PyErr_Occurred()) return false;
  // With 3 fields, 3 items fit any instance and 4 only one with an instance dictionary. Past this
  // check an extra item therefore implies that `dict` is not null.
  if (n != p->nfields && !(dict && n == p->nfields + 1)) {
    if (dict)
      PyErr_Format(PyExc_ValueError, "the state of %.200s holds %zd items, expected %d (or %d with the instance "
                   "dictionary)", p->qualname, n, p->nfields, p->nfields + 1);
    else
      PyErr_Format(PyExc_ValueError, "the state of %.200s holds %zd items, expected %d", p->qualname, n,
                   p->nfields);
    return false;
  }
  PyObject* extra = n > p->nfields ? PyTuple_GET_ITEM(state, p->nfields) : nullptr;
  if (extra && !PyDict_Check(extra)) {
    PyErr_Format(PyExc_TypeError, "the last item of the state of %.200s must be a dict, not %.200s", p->qualname,
                 Py_TYPE(extra)->tp_name);
    return false;
  }
  FieldValue* values = PyMem_New(FieldValue, p->nfields ? p->nfields : 1);
  PyObject** boxes = PyMem_New(PyObject*, p->nfields ? p->nfields : 1);
  bool ok = values && boxes;
  if (!ok) PyErr_NoMemory();
  // Counts the entries of `boxes` that are initialised, the failing one included, because the
  // increment still runs after a failed item. If the second of 3 items fails it ends at 2, and the
  // clean-up loop never reads the unset boxes[2].
  int converted = 0;
  for (; ok && converted < p->nfields; ++converted) {
    const FieldDesc& f = p->fields[converted];
    // Cleared before the conversion, so that a failing item leaves null for the clean-up loop and
    // not an unset pointer.
    boxes[converted] = nullptr;
    ok = ConvertField(&f, PyTuple_GET_ITEM(state, converted), &values[converted]);
    if (ok && p->boxes && p->boxes[converted] >= 0) ok = (boxes[converted] = Box(f, values[converted])) != nullptr;
  }
  // The last step that can report failure, so it comes before the first field is stored.
  if (ok && extra) ok = PyDict_Update(dict.get(), extra) == 0;
  if (ok) {
    for (int i = 0; i < p->nfields; ++i) {
      StoreField(self, &p->fields[i], values[i]);
      if (boxes[i]) {
        // The box lies at a byte offset from the start of the object. The slot takes over the new
        // reference and drops its old one; clearing boxes[i] keeps the clean-up loop from
        // releasing it again.
        PyObject*& slot = *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(self) + p->boxes[i]);
        Py_XSETREF(slot, boxes[i]);
        boxes[i] = nullptr;
      }
    }
  }
  for (int i = 0; boxes && i < converted; ++i) Py_XDECREF(boxes[i]);
  PyMem_Free(values);
  PyMem_Free(boxes);
  return ok;
}

}  // namespace

PyObject* ReduceInstance(PyObject* self, PickleDesc* p) {
  if (!p->unpickler) {
    PyErr_Format(PyExc_SystemError, "%s has no unpickling function", p->qualname);
    return nullptr;
  }
  Py_ssize_t n = p->nfields;
  Ref dict = Ref::steal(InstanceDict(self));
  if (PyErr_Occurred()) return nullptr;
  // An empty dictionary is left out, so the state then has exactly nfields items.
  if (dict && PyDict_GET_SIZE(dict.get()) == 0) dict.reset();
  Ref state = Ref::steal(PyTuple_New(n + (dict ? 1 : 0)));
  if (!state) return nullptr;
  for (Py_ssize_t i = 0; i < n; ++i) {
    PyObject* v = GetField(self, const_cast<FieldDesc*>(&p->fields[i]));
    if (!v) return nullptr;
    // The tuple takes over the reference to `v`. On an early return, releasing the tuple frees the
    // items set so far.
    PyTuple_SET_ITEM(state.get(), i, v);
  }
  if (dict) PyTuple_SET_ITEM(state.get(), n, dict.release());
  // Names the object's actual class, not *p->type, so a Python subclass comes back as itself. "O"
  // takes its own references, and `state` drops the one held here.
  return Py_BuildValue("O(O)O", p->unpickler, reinterpret_cast<PyObject*>(Py_TYPE(self)), state.get());
}

PyObject* SetInstanceState(PyObject* self, PyObject* state, const PickleDesc* p) {
  if (!Restore(self, state, p)) {
    AddTraceback(p->setstate_qualname);
    return nullptr;
  }
  Py_RETURN_NONE;
}

PyObject* Unpickle(PickleDesc* p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames) {
  // Argument errors use the bare function name: for "pkg.mod.f" that is "f".
  const char* dot = strrchr(p->unpickler_qualname, '.');
  static const char* const names[] = {"cls", "state"};
  const ArgSpec spec{dot ? dot + 1 : p->unpickler_qualname, names, 2, 1};
  PyObject* a[2];
  if (!ParseArgs(spec, args, nargs, kwnames, a) ||
      !CheckArgType(a[0], &PyType_Type, "cls", false, false)) {
    AddTraceback(p->unpickler_qualname);
    return nullptr;
  }
  // The class itself or a Python subclass of it (whose nearest class made by
  // the runtime is the class): allocation sets exactly the declared fields.
  auto* cls = reinterpret_cast<PyTypeObject*>(a[0]);
  PyTypeObject* t = cls;
  // Climbs the base chain to the nearest runtime class: 0 means go on, a positive value stops, a
  // negative one is an error. If the chain runs out, `t` is null and the comparison below refuses
  // the class.
  int native = 0;
  while (t && (native = IsRuntimeClass(t)) == 0) t = t->tp_base;
  if (native < 0) {
    AddTraceback(p->unpickler_qualname);
    return nullptr;
  }
  if (t != *p->type) {
    PyErr_Format(PyExc_TypeError, "%.200s is not %.200s or a Python subclass of it", cls->tp_name, p->qualname);
    AddTraceback(p->unpickler_qualname);
    return nullptr;
  }
  Ref empty = Ref::steal(PyTuple_New(0));
  Ref o = empty ? Ref::steal(NewInstance(cls, p->cls, empty.get(), nullptr)) : Ref();
  if (!o) {
    AddTraceback(p->unpickler_qualname);
    return nullptr;
  }
  // An omitted state and None both leave the object as allocated. If restoring fails, `o` drops
  // the new object on return.
  if (a[1] && a[1] != Py_None && !Restore(o.get(), a[1], p)) {
    AddTraceback(p->unpickler_qualname);
    return nullptr;
  }
  return o.release();
}

int AddUnpickler(PyObject* module, PyMethodDef* def, const char* module_name, PickleDesc* p) {
  // Pickle stores a function by module and name and looks it up again on loading, so the function
  // needs this module name and must be an attribute under ml_name.
  Ref modname = Ref::steal(PyUnicode_FromString(module_name));
  Ref f = modname ? Ref::steal(PyCFunction_NewEx(def, nullptr, modname.get())) : Ref();
  if (!f || PyModule_AddObjectRef(module, def->ml_name, f.get()) < 0) return -1;
  // The descriptor keeps its own reference beside the module's; setting up again replaces the
  // earlier function and releases it.
  Py_XSETREF(p->unpickler, f.release());
  return 0;
}

}  // namespace zelvo
