/*
 * Reads and changes interpreter objects through the function table xpy and the field offsets in
 * xoff, and converts strings and file names between Python and C. A frame accessor such as
 * get_frame_back tests for a real frame first and otherwise looks up an attribute, whose name
 * object comes from the cache behind attr_name. Failures differ in what they leave behind:
 * int_attribute clears the Python error, get_code_firstlineno leaves it set, so a caller must know
 * which kind it is using. The functions work on Python objects, so the calling thread must hold
 * the interpreter lock.
 */
#include "accessors.h"

#include <cstdlib>
#include <cstring>

#include "dprintf.h"

namespace tracer {

namespace {

// Indexed by the Attr value, so the order must be that of the enum. The assertion below catches a
// missing or extra name, but not two that are swapped.
const char* const kAttrNames[] = {"f_back", "f_globals", "f_locals", "f_trace", "f_trace_lines", "co_name",
                                  "co_filename", "co_firstlineno", "gi_suspended", "cr_suspended", "f_lineno",
                                  "co_flags"};
static_assert(sizeof(kAttrNames) / sizeof(kAttrNames[0]) == static_cast<size_t>(Attr::count));

// Each filled slot owns one reference, which is kept for later lookups. A slot stays null until
// its name is first asked for.
PyObject* attr_cache[static_cast<int>(Attr::count)];

PyObject* make_str(const char* text) {
    return py2() ? xpy.PyString_FromString(text) : xpy.PyUnicode_FromString(text);
}

// 3.12 reports the running monitoring event in the thread state; a yield is
// this one.
constexpr int kMonitoringEventPyYield = 3;

}  // namespace

// The result is borrowed from the cache, so callers must not release it. When creation fails the
// slot stays null and the next call tries again.
PyObject* attr_name(Attr attr) {
    PyObject*& slot = attr_cache[static_cast<int>(attr)];
    if (!slot) slot = make_str(kAttrNames[static_cast<int>(attr)]);
    return slot;
}

bool object_as_int64(PyObject* o, long long* out) {
    // A 2.x int is tested first; a 2.x long falls through to the PyLong branch, which also serves
    // 3.x.
    if (py2() && xpy_type_check(o, xpy.PyInt_Type)) {
        *out = xpy.PyInt_AsLong(o);
    } else if (xpy_type_check(o, xpy.PyLong_Type)) {
        *out = xpy.PyLong_AsLongLong(o);
    } else {
        return false;
    }
    // -1 is both a valid value and the error mark, so the error state decides. The integer -1
    // gives true, while 2**63 does not fit, gives -1 with OverflowError set, and returns false.
    return !(*out == -1 && xpy.PyErr_Occurred());
}

// Returns a new reference, or null with the callee's exception still set. Both arguments stay
// owned by the caller.
PyObject* call_with_one_arg(PyObject* callable, PyObject* arg) {
    PyObject* args = xpy.PyTuple_New(1);
    if (!args) return nullptr;
    // PyTuple_SetItem takes over a reference, hence the extra one for `arg`; releasing the tuple
    // gives it back.
    xpy.PyTuple_SetItem(args, 0, new_ref(arg));
    Ref keep = Ref::borrow(callable);  // the callee may drop the last other reference to itself
    PyObject* result = xpy.PyObject_CallObject(callable, args);
    xpy_decref(args);
    return result;
}

// Returns the attribute without a reference for the caller to release, so the pointer is good only
// while something else, normally `object`, keeps the value alive. Null covers a failed lookup too,
// with the error cleared.
PyObject* borrow_attrib(PyObject* object, Attr attr) {
    PyObject* name = attr_name(attr);
    PyObject* value = name ? xpy.PyObject_GetAttr(object, name) : nullptr;
    // A count of 1 means the lookup made the value just for this call. Releasing it would free it
    // and leave the caller a dangling pointer, so that case is treated as a failure.
    if (value && refcount_of(value) != 1) {
        xpy_decref(value);
        return value;
    }
    DPRINTF_FAILURE("borrow_attrib failed\n");
    xpy_xdecref(value);
    xpy.PyErr_Clear();
    return nullptr;
}

PyObject* get_frame_back(PyObject* frame) {
    if (is_frame(frame)) {
        if (xpy.PyFrame_GetBack) return xpy.PyFrame_GetBack(frame);
        // Without the accessor the field is read directly. It holds a borrowed pointer, so a
        // reference is added to match what PyFrame_GetBack returns.
        if (xoff.frame_f_back_offset >= 0) {
            PyObject* back = field_at<PyObject*>(frame, xoff.frame_f_back_offset);
            return back ? new_ref(back) : nullptr;
        }
        return nullptr;
    }
    PyObject* name = attr_name(Attr::f_back);
    PyObject* back = name ? xpy.PyObject_GetAttr(frame, name) : nullptr;
    if (!back) {
        xpy.PyErr_Clear();
        return nullptr;
    }
    // A frame-like object marks the bottom of its stack with None, which is turned into the null
    // that real frames give.
    if (back == xpy.Py_None) {
        xpy_decref(back);
        return nullptr;
    }
    return back;
}

PyObject* get_frame_globals(PyObject* frame) {
    if (is_frame(frame)) return xpy.PyFrame_GetGlobals(frame);
    PyObject* name = attr_name(Attr::f_globals);
    // A failed lookup leaves its exception set, unlike get_frame_back;
    // is_module_toplevel_frame_by_namespaces clears it itself.
    return name ? xpy.PyObject_GetAttr(frame, name) : nullptr;
}

PyObject* get_frame_locals(PyObject* frame) {
    if (is_frame(frame)) return xpy.PyFrame_GetLocals(frame);
    PyObject* name = attr_name(Attr::f_locals);
    return name ? xpy.PyObject_GetAttr(frame, name) : nullptr;
}

// Serves frame-like objects and versions with no readable offset. The result is borrowed, under
// the conditions of borrow_attrib.
PyObject* get_frame_trace_by_attribute(PyObject* frame) {
    PyObject* trace = borrow_attrib(frame, Attr::f_trace);
    return trace == xpy.Py_None ? nullptr : trace;
}

// A null `trace` removes the trace function. The attribute route stores None for it, the direct
// route a null field, and get_frame_trace reads both as no trace.
void set_frame_trace(PyObject* frame, PyObject* trace) {
    if (!is_frame(frame) || xoff.frame_f_trace_offset < 0) {
        PyObject* name = attr_name(Attr::f_trace);
        if (!name || xpy.PyObject_SetAttr(frame, name, trace ? trace : xpy.Py_None) != 0) {
            DPRINTF_FAILURE("Exception raised when setting f_trace on frame");
            xpy.PyErr_Clear();
        }
        return;
    }
    PyObject*& slot = field_at<PyObject*>(frame, xoff.frame_f_trace_offset);
    // The field is emptied before the old object is released, because its destructor may run
    // Python code that looks at this frame. The caller must hold its own reference to `trace`: it
    // may be the very object released here.
    PyObject* old = slot;
    slot = nullptr;
    xpy_xdecref(old);
    if (trace) slot = new_ref(trace);
}

int set_frame_trace_lines(PyObject* frame, bool on) {
    // f_trace_lines exists from 3.7 on, so older versions report success with nothing done. Later
    // failures return -1 with the exception set.
    if (!py_version_at_least(3, 7)) return 0;
    PyObject* name = attr_name(Attr::f_trace_lines);
    if (!name) return -1;
    return xpy.PyObject_SetAttr(frame, name, on ? xpy.Py_True : xpy.Py_False);
}

// An int attribute of `obj`; -1, the error cleared, when it cannot be read.
static int int_attribute(PyObject* obj, Attr attr) {
    PyObject* name = attr_name(attr);
    PyObject* value = name ? xpy.PyObject_GetAttr(obj, name) : nullptr;
    if (!value) {
        xpy.PyErr_Clear();
        return -1;
    }
    Py_ssize_t number = py2() ? xpy.PyInt_AsSsize_t(value) : xpy.PyLong_AsSsize_t(value);
    xpy_decref(value);
    // Clears the error of a value that is no integer or is too large. An attribute that really is
    // -1 gives the same result as a failure.
    if (number == -1 && xpy.PyErr_Occurred()) xpy.PyErr_Clear();
    return static_cast<int>(number);
}

int get_frame_lineno(PyObject* frame) {
    if (is_frame(frame)) return xpy.PyFrame_GetLineNumber(frame);
    return int_attribute(frame, Attr::f_lineno);
}

// Takes a frame, not a code object. The result is a new reference: None for a frame-like object,
// null with the exception set when the attribute lookup fails.
PyObject* get_code_name(PyObject* frame) {
    PyObject* code = get_frame_code(frame);
    if (!code) return new_none();
    PyObject* name = attr_name(Attr::co_name);
    PyObject* value = name ? xpy.PyObject_GetAttr(code, name) : nullptr;
    xpy_decref(code);
    return value;
}

// On failure returns -1 and leaves the exception for the caller, which has to clear or pass it on.
Py_ssize_t get_code_firstlineno(PyObject* code) {
    PyObject* name = attr_name(Attr::co_firstlineno);
    PyObject* value = name ? xpy.PyObject_GetAttr(code, name) : nullptr;
    Py_ssize_t line = -1;
    if (value) {
        line = py2() ? xpy.PyInt_AsSsize_t(value) : xpy.PyLong_AsSsize_t(value);
        xpy_decref(value);
    }
    if (line == -1 && xpy.PyErr_Occurred()) {
        DPRINTF_FAILURE("get_code_firstlineno");
        return -1;
    }
    return line;
}

int get_code_flags_by_attribute(PyObject* code) {
    if (!code) return -1;
    return int_attribute(code, Attr::co_flags);
}

int get_frame_suspended_generator(PyObject* frame) {
    // Three ways follow by version: the value-stack top before 3.10, the frame state in 3.10, and
    // the generator object from 3.11. A missing offset or a failed lookup answers 0, with no new
    // exception left set.
    if (!is_frame(frame)) return 0;
    if (!py_version_at_least(3, 10)) {
        // The value-stack top is also set while the frame delivers a line
        // event, so it tells a suspension only for a frame of a generator.
        if (xoff.frame_f_stacktop_offset < 0) return 0;
        if (xoff.frame_f_gen_offset >= 0) {
            // A null generator field means an ordinary function frame, whose stack top says
            // nothing about suspension.
            if (!field_at<PyObject*>(frame, xoff.frame_f_gen_offset)) return 0;
        } else {
            PyObject* code = get_frame_code(frame);
            int flags = get_code_flags(code);
            xpy_xdecref(code);
            if (flags < 0 || !(flags & CO_GENERATOR)) return 0;
        }
        void* top = field_at<void*>(frame, xoff.frame_f_stacktop_offset);
        DPRINTF(DPRINTF_FLOW, "STACKTOP OF FRAME: %x\n", static_cast<unsigned>(reinterpret_cast<uintptr_t>(top)));
        return top ? 1 : 0;
    }
    if (xpy_version.major == 3 && xpy_version.minor == 10) {
        if (xoff.frame_f_state_offset < 0) return 0;
        int state = field_at<signed char>(frame, xoff.frame_f_state_offset);
        DPRINTF(DPRINTF_FLOW, "STATE OF FRAME: %i\n", state);
        return state == -1 ? 1 : 0;  // suspended; an executing frame is not
    }
    // Gives a new reference, so each path below must release `gen`. Null without an error is the
    // normal answer for a frame of no generator.
    PyObject* gen = xpy.PyFrame_GetGenerator(frame);
    if (!gen) {
        if (xpy.PyErr_Occurred()) {
            DPRINTF_FAILURE("Failure in get_frame_suspended_generator()\n");
            xpy.PyErr_Clear();
        }
        return 0;
    }
    Attr attr;
    if (xpy.PyGen_Type && xpy_type_check(gen, xpy.PyGen_Type)) attr = Attr::gi_suspended;
    else if (xpy.PyCoro_Type && xpy_type_check(gen, xpy.PyCoro_Type)) attr = Attr::cr_suspended;
    else {
        // Other kinds, such as asynchronous generators, are reported as not suspended.
        xpy_decref(gen);
        return 0;
    }
    // From 3.12 the generator is marked suspended only after the yield event
    // has been delivered; the event itself says it is a yield.
    if (xoff.tstate_what_event_offset >= 0) {
        PyThreadState* ts = current_tstate();
        if (ts && field_at<int>(ts, xoff.tstate_what_event_offset) == kMonitoringEventPyYield) {
            xpy_decref(gen);
            return 1;
        }
    }
    PyObject* name = attr_name(attr);
    PyObject* value = name ? xpy.PyObject_GetAttr(gen, name) : nullptr;
    xpy_decref(gen);
    if (!value) {
        DPRINTF_FAILURE("Failure in get_frame_suspended_generator()\n");
        xpy.PyErr_Clear();
        return 0;
    }
    // The two bool objects are compared directly; anything else goes through PyObject_IsTrue,
    // which can fail with -1.
    int result = value == xpy.Py_True ? 1 : value == xpy.Py_False ? 0 : xpy.PyObject_IsTrue(value);
    xpy_decref(value);
    if (result < 0) {
        DPRINTF_FAILURE("Failure in get_frame_suspended_generator()\n");
        xpy.PyErr_Clear();
        return 0;
    }
    return result;
}

bool is_module_toplevel_frame_by_namespaces(PyObject* frame, PyObject* code) {
    // `own` holds the code object only when the caller passed none, and releases it on return. For
    // a frame-like object it is null, the flags come out as -1, and the namespaces decide.
    Ref own = code ? Ref() : Ref::steal(get_frame_code(frame));
    int flags = get_code_flags(code ? code : own.get());
    if (flags >= 0 && (flags & CO_OPTIMIZED)) return false;
    PyObject* locals = get_frame_locals(frame);
    // Globals are fetched only once locals succeeded, so that no lookup starts with an exception
    // pending.
    PyObject* globals = locals ? get_frame_globals(frame) : nullptr;
    bool same = locals && globals && locals == globals;
    if (!locals || !globals) {
        DPRINTF_FAILURE("Failure in is_module_toplevel_frame\n");
        xpy.PyErr_Clear();
    }
    xpy_xdecref(locals);
    xpy_xdecref(globals);
    return same;
}

// The calling thread goes through the public function. Another thread can be set only on 3.10 to
// 3.12; elsewhere the answer is -1 with no exception, so callers must test the result.
int set_trace_in_tstate(PyThreadState* tstate, Py_tracefunc func, PyObject* obj) {
    if (tstate == current_tstate()) {
        xpy.PyEval_SetTrace(func, obj);
        return 0;
    }
    if (xpy_version.major == 3 && xpy_version.minor >= 10 && xpy_version.minor <= 12) {
        int result = xpy._PyEval_SetTrace(tstate, func, obj);
        if (result != 0 && xpy.PyErr_Occurred()) {
            DPRINTF_FAILURE("_PyEval_SetTrace raised exception\n");
            xpy.PyErr_Clear();
        }
        return result;
    }
    return -1;
}

const char* pystr_as_utf8(PyObject* str) {
    // A failure here leaves the 2.x error set, whereas the 3.x path below clears it.
    if (py2()) return xpy.PyString_AsString(str);
    const char* text = xpy.PyUnicode_AsUTF8(str);
    if (!text) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: Could not convert unicode to UTF-8: %s", object_str_for_log(str));
        xpy.PyErr_Clear();
    }
    return text;
}

// The caller owns the copy and releases it with free.
char* pystr_strdup(PyObject* str) {
    const char* text = pystr_as_utf8(str);
    if (!text) return nullptr;
    size_t n = std::strlen(text) + 1;
    char* copy = static_cast<char*>(std::malloc(n));
    if (!copy) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: Out of memory copying string: %s", object_str_for_log(str));
        xpy.PyErr_Clear();
        return nullptr;
    }
    std::memcpy(copy, text, n);
    return copy;
}

const char* pystr_as_host_name(PyObject* str, Ref* keep) {
    if (py2()) return pystr_as_utf8(str);
    const char* text = xpy.PyUnicode_AsUTF8(str);
    if (text) return text;
    xpy.PyErr_Clear();
    *keep = Ref::steal(xpy.PyUnicode_AsEncodedString(str, "utf-8", "surrogateescape"));
    text = *keep ? xpy.PyBytes_AsString(keep->get()) : nullptr;
    if (!text) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: Could not convert unicode to a host name: %s", object_str_for_log(str));
        xpy.PyErr_Clear();
    }
    return text;
}

PyObject* host_name_as_pystr(const char* name) {
    if (py2()) return xpy.PyString_FromString(name);
    // The inverse of pystr_as_host_name: a byte FF that is not valid UTF-8 comes back as U+DCFF.
    return xpy.PyUnicode_DecodeUTF8(name, static_cast<Py_ssize_t>(std::strlen(name)), "surrogateescape");
}

bool HostNameArg::parse(PyObject* arg, const char* format) {
    if (!py2() && xpy_type_check(arg, xpy.PyUnicode_Type)) {
        Py_ssize_t size = 0;
        text = xpy.PyUnicode_AsUTF8AndSize(arg, &size);
        if (!text) {
            xpy.PyErr_Clear();
            // Another lone surrogate stays the interpreter's UnicodeEncodeError.
            keep = Ref::steal(xpy.PyUnicode_AsEncodedString(arg, "utf-8", "surrogateescape"));
            if (!keep) return false;
            text = xpy.PyBytes_AsString(keep.get());
            size = text ? xpy.PyBytes_Size(keep.get()) : -1;
            if (!text) return false;
        }
        // A C string ends at its first NUL, so a shorter strlen reveals one inside. "a\0b" has
        // size 3 but strlen 1 and is refused, rather than naming the file "a".
        if (std::strlen(text) != static_cast<size_t>(size)) {
            xpy.PyErr_SetString(xpy.PyExc_ValueError, "embedded null character");
            text = nullptr;
            return false;
        }
        return true;
    }
    // A 2.x argument or a wrong type is wrapped in a one-item tuple, so that the interpreter's own
    // parser converts it or words the error.
    Ref one = Ref::steal(xpy.PyTuple_New(1));
    if (!one) return false;
    xpy.PyTuple_SetItem(one.get(), 0, new_ref(arg));
    // The text lives in the argument, which the caller's arguments hold.
    return xpy.PyArg_ParseTuple(one.get(), format, &text) != 0;
}

bool object_name_equals(PyObject* a, PyObject* b) {
    if (!is_str(a) || !is_str(b)) return false;
    const char* ta = pystr_as_utf8(a);
    const char* tb = ta ? pystr_as_utf8(b) : nullptr;
    if (!ta || !tb) {
        // Needed for 2.x, where pystr_as_utf8 leaves its error set; a failed conversion counts as
        // not equal.
        xpy.PyErr_Clear();
        return false;
    }
    return std::strcmp(ta, tb) == 0;
}

}  // namespace tracer
