/* The floor of any tracer built on the trace function: a C trace function
 * that does nothing, installed with PyEval_SetTrace. Compiled by the bench
 * against each interpreter it measures. */
#include <Python.h>
#include <frameobject.h>

static int noop(PyObject *obj, PyFrameObject *frame, int what, PyObject *arg)
{
    (void)obj; (void)frame; (void)what; (void)arg;
    return 0;
}

static PyObject *install(PyObject *self, PyObject *args)
{
    (void)self; (void)args;
    PyEval_SetTrace(noop, NULL);
    Py_RETURN_NONE;
}

static PyMethodDef methods[] = {{"install", install, METH_NOARGS, "Install the no-op trace function."},
                                {NULL, NULL, 0, NULL}};

#if PY_MAJOR_VERSION >= 3
static struct PyModuleDef def = {PyModuleDef_HEAD_INIT, "notrace", NULL, -1, methods};
PyMODINIT_FUNC PyInit_notrace(void) { return PyModule_Create(&def); }
#else
PyMODINIT_FUNC initnotrace(void) { Py_InitModule("notrace", methods); }
#endif
