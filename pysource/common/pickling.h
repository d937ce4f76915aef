// Pickling of declared classes from their field lists.
//
// A pickled class has the two methods of the standard pickling support and a
// module-level unpickling function of its own:
//
//   obj.__reduce__()          (unpickler, (type(obj),), state)
//   obj.__setstate__(state)   restores every field from state
//   unpickler(cls, state=None)  a new instance of cls (the class or a Python
//                             subclass of it) as allocation leaves it, no
//                             constructor run; with state restored when given
//
// The state is a tuple of every field of the class, root of the chain first
// (a foreign base's fields included), each as Python reads it (a flag as a
// bool); an instance with a non-empty instance dictionary (a Python subclass's
// attributes) adds that dictionary as a last item. Restoring checks the
// whole state before it changes anything: a state that is not a tuple, or one
// of another length, is refused (TypeError, ValueError), and so is an item
// that its field does not take (the field assignment's own TypeError), with
// the object left as it was. The pickle therefore never yields a half-built
// object. A box beside a field (the object Python reads for it) is set from
// the restored value.
#pragma once

#include <Python.h>

#include "classes.h"

namespace zelvo {

struct PickleDesc {
  const char* qualname;            // the class: "pysource.quirkrules.CNamedTupleDefn"
  const char* setstate_qualname;   // traceback entries: "<qualname>.__setstate__"
  const char* unpickler_qualname;  // "<module>.<unpickler name>"
  const FieldDesc* fields;         // every field of the chain, root first
  int nfields;
  const Py_ssize_t* boxes;         // per field: the offset of its box, or -1 (null: no boxes)
  const ClassDesc* cls;            // how the class allocates
  PyTypeObject* const* type;       // where the created class is kept
  PyObject* unpickler = nullptr;   // the module's unpickling function, once added
};

// The methods and the unpickling function (vectorcall convention, the
// arguments (cls, state=None)); each adds its traceback entry on failure.
PyObject* ReduceInstance(PyObject* self, PickleDesc* p);
PyObject* SetInstanceState(PyObject* self, PyObject* state, const PickleDesc* p);
PyObject* Unpickle(PickleDesc* p, PyObject* const* args, Py_ssize_t nargs, PyObject* kwnames);

// Adds the unpickling function `def` to `module` (as its attribute of that
// name, with the module's name) and keeps it for __reduce__. -1 with an
// exception set.
int AddUnpickler(PyObject* module, PyMethodDef* def, const char* module_name, PickleDesc* p);

}  // namespace zelvo
