// Small functions that reach into the interpreter where Python code cannot:
// tracing counters, file objects and buffers, fast locals, the process id,
// the breakpoint hook, the exit step, and the import hook.
#include <cstring>

#include "api.h"
#include "dprintf.h"
#include "idle.h"
#include "xpy_platform.h"

namespace tracer {

namespace {

// Room for the buffer record of every interpreter version.
struct BufferView {
    // The interpreter fills this storage with its whole buffer record. The accessors read the data
    // pointer at byte 0 and the length at byte 16, where a 64-bit layout has them, with the
    // exporting object's pointer in between.
    alignas(8) unsigned char bytes[160];
    void* buf() const { return *reinterpret_cast<void* const*>(bytes); }
    Py_ssize_t len() const { return *reinterpret_cast<const Py_ssize_t*>(bytes + 16); }
};

constexpr int kMaxTracingDepth = 100000;

}  // namespace

// Moves the depth one step at a time through the interpreter's own enter and leave calls rather
// than writing the field. From depth 2, n = -2 leaves twice and ends at 0, while n = -3 would end
// at -1 and raises ValueError before a single step is taken.
PyObject* fn_add_to_tstate_tracing(PyObject*, PyObject* args) {
    int n = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:add_to_tstate_tracing", &n)) return nullptr;
    PyThreadState* ts = current_tstate();
    // Below 0 the thread would never be traced again; the bound keeps the
    // loop short.
    long long depth = static_cast<long long>(tstate_tracing(ts)) + n;
    // The sum was formed in long long, so an n close to the int limits cannot wrap round into the
    // allowed range.
    if (depth < 0 || depth > kMaxTracingDepth) {
        xpy.PyErr_Format(xpy.PyExc_ValueError, "the tracing depth must stay between 0 and %d", kMaxTracingDepth);
        return nullptr;
    }
    for (int i = 0; i < n; ++i) xpy.PyThreadState_EnterTracing(ts);
    for (int i = 0; i > n; --i) xpy.PyThreadState_LeaveTracing(ts);
    return new_none();
}

PyObject* fn_get_tstate_tracing(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_tstate_tracing")) return nullptr;
    return make_int(tstate_tracing(current_tstate()));
}

PyObject* fn_get_tstate_use_tracing(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_tstate_use_tracing")) return nullptr;
    // A negative offset means this interpreter's thread state has no such field. The getter then
    // answers 1, and the setter below accepts a value and drops it.
    if (xoff.tstate_use_tracing_offset < 0) return make_int(1);
    return make_int(field_at<int>(current_tstate(), xoff.tstate_use_tracing_offset));
}

PyObject* fn_set_tstate_use_tracing(PyObject*, PyObject* args) {
    int value = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:set_tstate_use_tracing", &value)) return nullptr;
    if (xoff.tstate_use_tracing_offset >= 0) field_at<int>(current_tstate(), xoff.tstate_use_tracing_offset) = value;
    return new_none();
}

PyObject* fn_fork_ok(PyObject*, PyObject*) {
    gSelf.next_idle_time = 0;
    return new_none();
}

PyObject* fn_getpid(PyObject*, PyObject*) {
    return make_int(static_cast<Py_ssize_t>(current_process_id()));
}

// 3.x file objects have no C-level encoding to set.
PyObject* fn_PyFile_SetEncoding(PyObject*, PyObject* args) {
    PyObject* file = nullptr;
    const char* encoding = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "Os", &file, &encoding)) return nullptr;
    if (!xpy.PyFile_SetEncoding) return new_none();
    // The C function takes any object for a file and writes into it.
    if (!xpy.PyFile_Type || !xpy_type_check(file, xpy.PyFile_Type)) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "PyFile_SetEncoding() needs a file object");
        return nullptr;
    }
    // This call reports success as non-zero and failure as 0, the reverse of PyFile_WriteObject
    // below, where 0 is success.
    if (!xpy.PyFile_SetEncoding(file, encoding)) return nullptr;
    return new_none();
}

PyObject* fn_PyFile_WriteObject(PyObject*, PyObject* args) {
    PyObject *object = nullptr, *file = nullptr;
    int flags = 0;
    if (!xpy.PyArg_ParseTuple(args, "OOi", &object, &file, &flags)) return nullptr;
    if (xpy.PyFile_WriteObject(object, file, flags) != 0) return nullptr;
    return new_none();
}

PyObject* fn_GetFileBufferCount(PyObject*, PyObject* args) {
    PyObject* file = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O", &file)) return nullptr;
    DPRINTF(DPRINTF_FLOW, "Entering WrapGetFileBufferCount\n");
    if (py2()) {
        if (!xpy.PyFile_AsFile) {
            xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Unable to resolve C function: PyFile_AsFile");
            xpy.PyErr_Clear();
        } else if (xpy.PyFile_AsFile(file)) {
            DPRINTF(DPRINTF_FLOW, "Current file buffer count = %d\n", -1);
        }
        // An error left set while a value is returned would surface as a SystemError, so whatever
        // the probe raised is dropped. The probe only feeds the log; the answer is -1 on both
        // major versions.
        xpy.PyErr_Clear();
    }
    return make_int(-1);
}

// The buffer is taken with "w*" and the data's length as Py_ssize_t: every
// Python 3 refuses "w#", and "#" needs the Py_ssize_t parser from 3.10.
PyObject* fn_CopyIntoBuffer(PyObject*, PyObject* args) {
    BufferView view{};
    int offset = 0;
    const char* data = nullptr;
    Py_ssize_t length = 0;
    auto parse = xpy._PyArg_ParseTuple_SizeT ? xpy._PyArg_ParseTuple_SizeT : xpy.PyArg_ParseTuple;
    // If parsing fails, the parser itself gives back a buffer it had already taken, so a release
    // is owed only after this point.
    if (!xpy.PyBuffer_Release || !parse(args, "w*is#:CopyIntoBuffer", view.bytes, &offset, &data, &length))
        return nullptr;
    Py_ssize_t size = view.len();
    PyObject* result = nullptr;
    // An offset equal to the size is accepted and copies 0 bytes.
    if (offset < 0 || offset > size) {
        xpy.PyErr_Format(xpy.PyExc_ValueError, "offset %d is outside the buffer of %zd bytes", offset, size);
    } else {
        // The copy is cut to the room left. With a buffer of 10 bytes, offset 8 and 5 bytes of
        // data, 2 bytes are copied and 2 is returned.
        Py_ssize_t count = length < size - offset ? length : size - offset;
        std::memcpy(static_cast<char*>(view.buf()) + offset, data, static_cast<size_t>(count));
        result = make_int(count);
    }
    // Both branches come through here, because a buffer still held would, for example, keep a
    // bytearray from being resized.
    xpy.PyBuffer_Release(view.bytes);
    return result;
}

PyObject* fn_PyFrame_LocalsToFast(PyObject*, PyObject* args) {
    PyObject* frame = nullptr;
    int clear = 0;
    if (!xpy.PyArg_ParseTuple(args, "O!i:PyFrame_LocalsToFast", xpy.PyFrame_Type, &frame, &clear)) return nullptr;
    xpy.PyFrame_LocalsToFast(frame, clear);
    // PyFrame_LocalsToFast returns nothing, so the error indicator is the only sign that it
    // failed.
    if (xpy.PyErr_Occurred()) return nullptr;
    return new_none();
}

// Calls the line callback for the current frame with tracing suspended around it. An exception
// from the callback is logged and dropped, so it does not reach the code that hit the breakpoint;
// only a failure in the set-up steps before it is raised.
PyObject* fn_breakpointhook(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":breakpointhook")) return nullptr;
    if (!require_core()) return nullptr;
    PyThreadState* ts = current_tstate();
    ensure_tracer_in_tstate(ts);
    thread_data* td = calling_thread_record();
    if (!td) return nullptr;
    // Remembers whether this call took the mutex, so that the matching release below is skipped
    // when it did not.
    bool acquired = acquire_dbgserver_mutex(td) != 0;
    PyObject* result = while_tracing(ts, [&] {
        // Without a current Python frame there is nothing to show, and None stands for a callback
        // that succeeded.
        Ref frame = Ref::steal(xpy.PyThreadState_GetFrame(ts));
        return frame ? call_with_one_arg(gSelf.line_cb, frame.get()) : new_none();
    });
    if (acquired) release_dbgserver_mutex(td);
    if (result) {
        xpy_decref(result);
    } else {
        DPRINTF_FAILURE("Exception in breakpointhook");
        xpy.PyErr_Clear();
    }
    return new_none();
}

PyObject* fn_atexit_func(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":atexit_func")) return nullptr;
    idle_atexit();
    return new_none();
}

PyObject* fn_import_hook(PyObject*, PyObject* args, PyObject* kwargs) { return import_hook(args, kwargs); }

}  // namespace tracer
