// Frames, code objects, generators and strings, read the same way on every
// interpreter version: a field at its computed offset where the version has
// one, the interpreter's accessor where it exports one, an attribute otherwise.
// Frame-like objects handed in by sub-language hooks go by attribute.
#pragma once

#include <cstring>
#include <string>

#include "xpy_object.h"

namespace tracer {

enum class Attr {
    f_back, f_globals, f_locals, f_trace, f_trace_lines, co_name, co_filename, co_firstlineno,
    gi_suspended, cr_suspended, f_lineno, co_flags, count
};
// The interned name object of an attribute; null when it cannot be made.
PyObject* attr_name(Attr attr);

inline bool is_frame(PyObject* o) { return xpy_type_check(o, xpy.PyFrame_Type); }
inline bool is_code(PyObject* o) { return xpy_type_check(o, xpy.PyCode_Type); }
inline bool is_str(PyObject* o) {
    return xpy_type_check(o, xpy.PyUnicode_Type) || (py2() && xpy_type_check(o, xpy.PyString_Type));
}

// An int (or 2.x long) as a 64-bit value. False without an error for any
// other type; false with the interpreter's error past 64 bits.
bool object_as_int64(PyObject* o, long long* out);

PyObject* call_with_one_arg(PyObject* callable, PyObject* arg);
PyObject* borrow_attrib(PyObject* object, Attr attr);

PyObject* get_frame_back(PyObject* frame);      // new, or null at the bottom
PyObject* get_frame_globals(PyObject* frame);   // new
PyObject* get_frame_locals(PyObject* frame);    // new
// New, or null.
inline PyObject* get_frame_code(PyObject* frame) { return is_frame(frame) ? xpy.PyFrame_GetCode(frame) : nullptr; }
PyObject* get_frame_trace_by_attribute(PyObject* frame);
// Borrowed; null for none and None.
inline PyObject* get_frame_trace(PyObject* frame) {
    if (xoff.frame_f_trace_read_offset >= 0 && is_frame(frame)) {
        PyObject* trace = field_at<PyObject*>(frame, xoff.frame_f_trace_read_offset);
        return trace == xpy.Py_None ? nullptr : trace;
    }
    return get_frame_trace_by_attribute(frame);
}
void set_frame_trace(PyObject* frame, PyObject* trace);
int set_frame_trace_lines(PyObject* frame, bool on);
int get_frame_lineno(PyObject* frame);

// Hot path: whether a real frame has a trace object, without any call where
// the version allows.
inline bool frame_has_trace_fast(PyObject* frame) {
    if (xoff.frame_f_trace_read_offset >= 0) {
        PyObject* trace = field_at<PyObject*>(frame, xoff.frame_f_trace_read_offset);
        return trace && trace != xpy.Py_None;
    }
    return get_frame_trace(frame) != nullptr;
}

PyObject* get_code_name(PyObject* frame);  // new; None without code
Py_ssize_t get_code_firstlineno(PyObject* code);
int get_code_flags_by_attribute(PyObject* code);
// -1 on failure.
inline int get_code_flags(PyObject* code) {
    if (code && xoff.code_co_flags_offset >= 0 && is_exact(code, xpy.PyCode_Type))
        return field_at<int>(code, xoff.code_co_flags_offset);
    return get_code_flags_by_attribute(code);
}

// 1 when the frame belongs to a generator or coroutine that has suspended
// itself (a yield or await), else 0.
int get_frame_suspended_generator(PyObject* frame);

// Module-level code: locals and globals are one object.
bool is_module_toplevel_frame_by_namespaces(PyObject* frame, PyObject* code);
inline bool is_module_toplevel_frame(PyObject* frame, PyObject* code = nullptr) {
    // Function code never runs with its globals as locals: no need to make
    // the locals mapping, which is costly from 3.11 on.
    if (code) {
        int flags = get_code_flags(code);
        if (flags >= 0 && (flags & CO_OPTIMIZED)) return false;
    }
    return is_module_toplevel_frame_by_namespaces(frame, code);
}

int set_trace_in_tstate(PyThreadState* tstate, Py_tracefunc func, PyObject* obj);

const char* pystr_as_utf8(PyObject* str);  // owned by the object; null on failure
char* pystr_strdup(PyObject* str);         // malloc'd copy; null on failure

// File names cross with Python as os.fsencode and os.fsdecode carry them: the
// tracer keeps a name's host bytes, which Python shows as UTF-8 with each byte
// that is not UTF-8 as the lone surrogate U+DC80..U+DCFF (surrogateescape).
// The host bytes of a str naming a file: owned by the object, or by `keep`
// for a name that holds such a byte; null, with the error cleared, for a str
// that names no host file (another lone surrogate). 2.x names are the bytes.
const char* pystr_as_host_name(PyObject* str, Ref* keep);
// A host name as Python shows it (new reference; null with an error set).
PyObject* host_name_as_pystr(const char* name);
// A host-name argument: a str as the "s" code takes it (a NUL is ValueError),
// but carried by surrogateescape. Anything else fails with the parser's own
// error for `format`, the one-item format the argument had ("s:name").
struct HostNameArg {
    const char* text = nullptr;
    Ref keep;
    bool parse(PyObject* arg, const char* format);
};

// Parses `args` by `format`, whose first unit "O" is a file name read into
// `file` (its errors naming the function after the format's ':'), the rest
// into `rest`: false with an exception set.
template <class... Rest>
bool parse_file_args(PyObject* args, const char* format, HostNameArg& file, Rest*... rest) {
    PyObject* name = nullptr;
    if (!xpy.PyArg_ParseTuple(args, format, &name, rest...)) return false;
    const char* function = std::strchr(format, ':');
    const std::string name_format = std::string("s") + (function ? function : "");
    return file.parse(name, name_format.c_str());
}
bool object_name_equals(PyObject* a, PyObject* b);

// The thread state running this code, or null; never fails.
inline PyThreadState* current_tstate() { return xpy.PyThreadState_GetUnchecked(); }

inline int64_t tstate_thread_id(PyThreadState* ts) {
    if (xoff.tstate_thread_id_offset < 0) return -1;
    if (xoff.tstate_thread_id_size == 4) return field_at<uint32_t>(ts, xoff.tstate_thread_id_offset);
    return static_cast<int64_t>(field_at<uint64_t>(ts, xoff.tstate_thread_id_offset));
}
inline int tstate_tracing(PyThreadState* ts) {
    return xoff.tstate_tracing_offset < 0 ? 0 : field_at<int>(ts, xoff.tstate_tracing_offset);
}
inline PyObject* tstate_traceobj(PyThreadState* ts) {
    return xoff.tstate_c_traceobj_offset < 0 ? nullptr : field_at<PyObject*>(ts, xoff.tstate_c_traceobj_offset);
}

// Runs `body` with the thread in tracing mode, so that no trace or profile
// function runs on the Python code it calls.
template <class Body>
auto while_tracing(PyThreadState* ts, Body&& body) {
    struct Leave {
        PyThreadState* ts;
        ~Leave() { xpy.PyThreadState_LeaveTracing(ts); }
    };
    xpy.PyThreadState_EnterTracing(ts);
    Leave leave{ts};
    return body();
}

}  // namespace tracer
