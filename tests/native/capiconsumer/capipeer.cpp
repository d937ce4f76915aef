// capipeer: a test-only module. It binds capiconsumer's class CProbe while
// capiconsumer binds its class CPeer, so the two import in either order, and
// it derives CPeerProbe from CProbe across the module boundary.
#include "capipeer_classes_impl.h"
#include "runtime.h"

namespace capipeer {

PyObject* CPeer_Name(CPeer*) { return PyUnicode_FromString("peer"); }
Py_ssize_t CPeerProbe_Count(CPeerProbe*) { return 9; }

}  // namespace capipeer
