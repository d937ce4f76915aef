// The Python functions of the module (functions.def), and what they share.
#pragma once

#include "accessors.h"
#include "tracer_core.h"

namespace tracer {

#define TRACER_FN(c_name, py_name, flags, doc) PyObject* fn_##c_name(PyObject* self, PyObject* args);
#define TRACER_FN_KW(c_name, py_name, flags, doc) \
    PyObject* fn_##c_name(PyObject* self, PyObject* args, PyObject* kwargs);
#include "functions.def"

// The core must be set up by init before functions that use it run.
bool require_core();
// The calling thread's record, created when absent, its id refreshed.
thread_data* calling_thread_record();
// A thread id argument: the address of a thread state, as an integer.
bool thread_id_from(PyObject* value, PyThreadState** out);
// Positional argument `index`, or a TypeError naming the function.
PyObject* positional(PyObject* args, Py_ssize_t index, const char* function);
PyObject* make_thread_id(PyThreadState* ts);

}  // namespace tracer
