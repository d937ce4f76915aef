// The few interpreter types the tracer names. It is built without the
// interpreter's headers: objects stay opaque and every structure field is
// reached through the offsets computed at import (xpy_layout.h).
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

namespace tracer {

struct PyObject;  // any interpreter object; frames, codes and types included
struct PyThreadState;
struct PyInterpreterState;
using Py_ssize_t = intptr_t;
using PyThread_type_lock = void*;

// The interpreter's trace-function signature and event numbers.
using Py_tracefunc = int (*)(PyObject* obj, PyObject* frame, int what, PyObject* arg);
enum : int { PyTrace_CALL = 0, PyTrace_EXCEPTION = 1, PyTrace_LINE = 2, PyTrace_RETURN = 3 };

using PyCFunction = PyObject* (*)(PyObject* self, PyObject* args);
using PyCFunctionWithKeywords = PyObject* (*)(PyObject* self, PyObject* args, PyObject* kwargs);

struct PyMethodDef {
    const char* ml_name;
    void* ml_meth;
    int ml_flags;
    const char* ml_doc;
};
enum : int { METH_VARARGS = 0x1, METH_KEYWORDS = 0x2 };

enum : int { CO_OPTIMIZED = 0x1, CO_GENERATOR = 0x20, CO_COROUTINE = 0x100, CO_ASYNC_GENERATOR = 0x200 };
enum : int { Py_eval_input = 258 };
enum : int { WAIT_LOCK = 1, NOWAIT_LOCK = 0 };
enum : int { Py_EQ = 2 };

}  // namespace tracer
