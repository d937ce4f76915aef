// Invalidation of Python wrappers whose Qt objects die natively.
#pragma once

class QObject;
typedef struct _object PyObject;

// Arms `object` (and, when `descendants`, every object below it) so that when
// it is destroyed its Python wrapper is marked deleted (PyQt6.sip.setdeleted):
// later calls through the wrapper raise instead of touching freed memory. An
// object is armed at most once. None arms nothing.
void EnsureInvalidateOnDelete(QObject *object, bool descendants);

// Arms every descendant of `object` and returns a new list of the wrappers that
// exist for them, depth first in child order; null with a Python error set when
// the list cannot be built. None has no descendants.
PyObject *GetWrappedDescendents(QObject *object);
