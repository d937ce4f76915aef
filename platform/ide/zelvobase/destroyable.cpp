// zelvobase.destroyable: objects with an explicit end, and their signals.
#include "destroyable.h"

#include "destroyable_classes_impl.h"

namespace zelvobase::destroyable {

using zelvo::Ref;

// Gives objects an explicit end and named signals. connect() files handler records in a per-object
// dict of lists that is made at the first connection, emit() calls the handlers from a copy of the
// list, and destroy() runs the class's own step once and then drops the dict. While an emission
// runs, an item naming the emitter and the signal lies on the shared _gEmissionStack.
// DestroyablePublishStep has to run before DestroyableBody and before an emission, since both use
// the objects it makes.
PyObject* _gEmissionStack = nullptr;
PyObject* _gClassSignalHandlers = nullptr;
PyObject* _gSignalsForCls = nullptr;
PyObject* _kEmptyFrozenset = nullptr;
int _gLogAllEmissions = 0;
PyObject* _gQObjectClass = nullptr;
int _gTriedToImportQObject = 0;
PyObject* _gQtMainloopMod = nullptr;
int _gTriedToImportQtMainloopMod = 0;

PyObject* CDestroyable_destroy(CDestroyable* self) {
  if (self->_fDestroyed) Py_RETURN_NONE;
  self->_fDestroyed = 1;  // set first: a _destroy_impl that calls destroy() again ends here
  PyObject* o = reinterpret_cast<PyObject*>(self);
  // A declared class's own step runs through its table (a native-only step
  // included); a class defined in Python has its method instead.
  if (zelvo::DestroyStep step = zelvo::FindDestroyStep(Py_TYPE(o))) {
    Ref r = Ref::steal(step(o));
    if (!r) return nullptr;
  } else if (PyErr_Occurred()) {
    return nullptr;
  } else if (Ref impl = Ref::steal(PyObject_GetAttrString(o, "_destroy_impl"))) {
    Ref r = Ref::steal(PyObject_CallNoArgs(impl.get()));
    if (!r) return nullptr;
  } else {
    // Only a missing _destroy_impl is forgiven, as a class without one has nothing of its own to
    // run; another error raised by the lookup goes to the caller.
    if (!PyErr_ExceptionMatches(PyExc_AttributeError)) return nullptr;
    PyErr_Clear();
  }
  // Reached only when the step succeeded. Dropping the dict releases the handler records, which
  // can break reference cycles through handlers bound to this object.
  zelvo::SetRef(self->_fSignalCatchers, Py_None);
  Py_RETURN_NONE;
}

PyObject* CDestroyable_connect(CDestroyable* self, PyObject* signal, PyObject* handler) {
  if (signal == Py_None) return PyErr_Format(PyExc_TypeError, "signal must be str, not None"), nullptr;
  if (!PyCallable_Check(handler)) return PyErr_Format(PyExc_TypeError, "handler is not callable"), nullptr;
  if (self->_fDestroyed) return PyErr_Format(PyExc_RuntimeError, "connect() on a destroyed object"), nullptr;
  if (self->_fSignalCatchers == Py_None) {
    Ref d = Ref::steal(PyDict_New());
    if (!d) return nullptr;
    zelvo::SetRef(self->_fSignalCatchers, d.get());
  }
  PyObject* list = PyDict_GetItemWithError(self->_fSignalCatchers, signal);
  if (!list) {
    if (PyErr_Occurred()) return nullptr;
    Ref fresh = Ref::steal(PyList_New(0));
    if (!fresh || PyDict_SetItem(self->_fSignalCatchers, signal, fresh.get()) < 0) return nullptr;
    // The pointer outlives fresh because the dict now holds its own reference to the list.
    list = fresh.get();
  }
  Ref record = Ref::steal(PyObject_CallFunctionObjArgs(
      reinterpret_cast<PyObject*>(gDestroyableClasses._CHandlerRecordType), handler, signal, nullptr));
  if (!record || PyList_Append(list, record.get()) < 0) return nullptr;
  Py_RETURN_NONE;
}

PyObject* CDestroyable_emit(CDestroyable* self, PyObject* signal, PyObject* args) {
  if (self->_fDestroyed || self->_fSignalCatchers == Py_None) Py_RETURN_NONE;
  PyObject* list = PyDict_GetItemWithError(self->_fSignalCatchers, signal);
  if (!list) {
    if (PyErr_Occurred()) return nullptr;
    Py_RETURN_NONE;
  }
  Ref handlers = Ref::steal(PyList_GetSlice(list, 0, PyList_GET_SIZE(list)));  // a handler may connect more
  Ref item = Ref::steal(PyObject_CallFunctionObjArgs(
      reinterpret_cast<PyObject*>(gDestroyableClasses._CEmissionStackItemType), reinterpret_cast<PyObject*>(self),
      signal, nullptr));
  // Nothing has been pushed when this returns, so the pop below must not be reached.
  if (!handlers || !item || PyList_Append(_gEmissionStack, item.get()) < 0) return nullptr;
  Ref call_args = args ? Ref::borrow(args) : Ref::steal(PyTuple_New(0));
  bool ok = static_cast<bool>(call_args);
  for (Py_ssize_t i = 0; ok && i < PyList_GET_SIZE(handlers.get()); ++i) {
    auto* rec = reinterpret_cast<_CHandlerRecord*>(PyList_GET_ITEM(handlers.get(), i));
    Ref r = Ref::steal(PyObject_Call(rec->fHandler, call_args.get(), nullptr));
    // The first handler that raises ends the loop; later ones are not called, and the exception is
    // passed on after the pop.
    ok = static_cast<bool>(r);
  }
  // The stack is popped on every way out, failures included.
  Py_ssize_t n = PyList_GET_SIZE(_gEmissionStack);
  // Emissions nest: one started by a handler has popped its own item before control returns here,
  // so the last item is this one's.
  if (n > 0 && PyList_SetSlice(_gEmissionStack, n - 1, n, nullptr) < 0) ok = false;
  if (!ok) return nullptr;
  Py_RETURN_NONE;
}

int _CHandlerRecord_New(_CHandlerRecord* self, PyObject* handler, PyObject* signal) {
  zelvo::SetRef(self->fHandler, handler);
  zelvo::SetRef(self->fSignal, signal);
  return 0;
}

int _CEmissionStackItem_New(_CEmissionStackItem* self, PyObject* emitter, PyObject* signal) {
  zelvo::SetRef(self->fEmitter, emitter);
  zelvo::SetRef(self->fSignal, signal);
  return 0;
}

int DestroyablePublishStep(PyObject*) {
  // Each object is made only while its pointer is null, so a repeated run keeps the existing ones
  // and a failed run can be taken up again.
  if (!_gEmissionStack && !(_gEmissionStack = PyList_New(0))) return -1;
  if (!_gClassSignalHandlers && !(_gClassSignalHandlers = PyDict_New())) return -1;
  if (!_gSignalsForCls && !(_gSignalsForCls = PyDict_New())) return -1;
  if (!_kEmptyFrozenset && !(_kEmptyFrozenset = PyFrozenSet_New(nullptr))) return -1;
  if (!_gQObjectClass) _gQObjectClass = Py_NewRef(Py_None);
  if (!_gQtMainloopMod) _gQtMainloopMod = Py_NewRef(Py_None);
  return 0;
}

int DestroyableBody(PyObject* module) {
  // The module gets its own references to the same objects, so changes made to the list or dicts
  // from Python are seen here, while rebinding a module attribute is not.
  if (PyModule_AddObjectRef(module, "_gEmissionStack", _gEmissionStack) < 0 ||
      PyModule_AddObjectRef(module, "_gClassSignalHandlers", _gClassSignalHandlers) < 0 ||
      PyModule_AddObjectRef(module, "_gSignalsForCls", _gSignalsForCls) < 0 ||
      PyModule_AddObjectRef(module, "_kEmptyFrozenset", _kEmptyFrozenset) < 0)
    return -1;
  return 0;
}
}  // namespace zelvobase::destroyable
