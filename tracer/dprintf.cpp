/*
 * Sends the tracer's log lines to a Python file object and builds the text that goes into them. A
 * line passes from dprintf_write to write_text, which formats, writes and flushes it inside
 * while_tracing. One state record is shared by the whole module, and its in_dprint_count keeps a
 * write from starting another. The quick globals repeat part of that record for the call sites, so
 * a change of file or mask has to update both and then the combined mask and event gates.
 */
#include "dprintf.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "accessors.h"
#include "tracer_state.h"
#include "xpy_object.h"
#include "xpy_platform.h"

namespace tracer {

PyObject* dprintf_quick_file = nullptr;
unsigned dprintf_quick_mask = kDefaultDprintfMask;
uintptr_t dprintf_quick_handle = 0;
unsigned dprintf_file_mask = 0;

namespace {

struct DprintfState {
    unsigned initialised = 0;
    unsigned mask = kDefaultDprintfMask;
    PyObject* file = nullptr;
    Py_ssize_t fileno = -1;
    uintptr_t win32_handle = 0;
    int in_dprint_count = 0;
    DprintfState* target_flow = nullptr;
    DprintfState* target_paths = nullptr;
    DprintfState* target_failures = nullptr;
};
DprintfState state;

constexpr size_t kStaticTextSize = 4000;
char static_text[kStaticTextSize + 1];

// Each target is either null or the address of the one state record. With a file set and mask 84
// (64 + 16 + 4), flow and failures point at the state and paths stays null. A file of None counts
// as no file.
void recompute_targets() {
    bool on = state.file && state.file != xpy.Py_None;
    state.target_flow = on && (state.mask & DPRINTF_FLOW) ? &state : nullptr;
    state.target_paths = on && (state.mask & DPRINTF_PATHS) ? &state : nullptr;
    state.target_failures = on && (state.mask & DPRINTF_FAILURES) ? &state : nullptr;
}

// Only the first call does anything. It resets the mask and file to defaults, so every setter must
// call it before storing its own values, or the first setting would be overwritten.
void prepare() {
    if (state.initialised) return;
    state.file = new_none();
    state.win32_handle = 0;
    state.in_dprint_count = 0;
    state.fileno = -1;
    state.mask = kDefaultDprintfMask;
    dprintf_quick_mask = state.mask;
    recompute_targets();
    state.initialised = 1;
}

// Folds file and mask into one word: without a file it is 0, so dprintf_enabled fails for every
// category with a single test.
void update_file_mask() {
    dprintf_file_mask = dprintf_quick_file ? dprintf_quick_mask : 0;
    refresh_event_gates();  // the quiet events write no log line
}

PyObject* make_text(const char* text) {
    return py2() ? xpy.PyString_FromString(text) : (xpy.PyUnicode_FromString ? xpy.PyUnicode_FromString(text) : nullptr);
}

// Consumes args, but va_end stays with the caller. A line is dropped without a trace when there is
// no thread state or when another line is being written.
void write_text(PyObject* file, const char* format, va_list args) {
    PyThreadState* ts = current_tstate();
    if (!ts || state.in_dprint_count) return;
    // Raised before formatting, because the file's write and flush methods may be Python code that
    // logs again; those nested lines stop at the test above.
    state.in_dprint_count = 1;
    while_tracing(ts, [&] {
        SavedError saved;
        PyObject* text = nullptr;
        if (py2()) {
            text = xpy.PyString_FromFormatV(format, args);
        } else if (xpy.PyUnicode_FromFormatV) {
            text = xpy.PyUnicode_FromFormatV(format, args);
        } else {
            text = make_text("DPRINTF error: PyUnicode_FromFormatV is NULL\n");
            if (!text) xpy.PyErr_Clear();
        }
        // Each failed step is cleared before a simpler message is tried, as creating a string with
        // an error pending would confuse the two. If even the last message cannot be made, nothing
        // is written.
        if (!text && xpy.PyErr_Occurred()) {
            xpy.PyErr_Clear();
            text = make_text("DPRINTF error: exception while formatting string\n");
            if (!text) {
                xpy.PyErr_Clear();
                text = make_text("DPRINTF error: unable to create output string\n");
                if (!text) xpy.PyErr_Clear();
            }
        }
        if (text) {
            // The flag 1 asks for the str form; 0 would write the repr, with quotes and escapes.
            // An error from the file is cleared, so logging stays invisible to the program.
            if (xpy.PyFile_WriteObject(text, file, 1) != 0) xpy.PyErr_Clear();
            PyObject* flushed = xpy.PyObject_CallMethod(file, "flush", nullptr);
            if (flushed) xpy_decref(flushed);
            else xpy.PyErr_Clear();
            xpy_decref(text);
        }
        return 0;
    });
    state.in_dprint_count -= 1;
}

bool has_high_byte(const char* text) {
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text); *p; ++p) {
        if (*p >= 0x80) return true;
    }
    return false;
}

// Appends in C printf syntax and cuts what does not fit. With 3990 characters used, vsnprintf gets
// a size of 11, which leaves room for ten more and the terminator.
void append_static(const char* format, ...) {
    size_t used = std::strlen(static_text);
    if (used >= kStaticTextSize) return;
    va_list args;
    va_start(args, format);
    std::vsnprintf(static_text + used, kStaticTextSize + 1 - used, format, args);
    va_end(args);
}

}  // namespace

// Tests the file but not the category, which is left to the caller, as in DPRINTF and
// dprintf_repr.
void dprintf_write(const char* format, ...) {
    if (!dprintf_quick_file) return;
    prepare();
    // The file's own write may replace the log file: hold this one meanwhile.
    Ref file = Ref::borrow(dprintf_quick_file);
    va_list args;
    va_start(args, format);
    write_text(file.get(), format, args);
    va_end(args);
}

void dprintf_repr(unsigned category, const char* prefix, PyObject* object) {
    if (!dprintf_enabled(category) || !current_tstate()) return;
    prepare();
    if (state.in_dprint_count) return;
    // Raised while the object's __repr__ runs, so that lines logged from it are dropped. It must
    // be lowered again before dprintf_write, which would otherwise drop this line too.
    state.in_dprint_count += 1;
    SavedError saved;
    PyObject* repr = object ? xpy.PyObject_Repr(object) : nullptr;
    state.in_dprint_count -= 1;
    if (repr) {
        dprintf_write("%s%s%s", prefix, object_str_for_log(repr), "\n");
        xpy_decref(repr);
    } else {
        dprintf_write("%s", "exception getting repr in DPRINTF_REPR\n");
        xpy.PyErr_Clear();
    }
}

// Goes straight to the handle without touching a Python object, so it needs neither a thread state
// nor the in_dprint_count guard.
void dprintf_raw(const char* text, size_t length) {
    if ((dprintf_quick_mask & DPRINTF_FLOW) && dprintf_quick_handle) write_raw(dprintf_quick_handle, text, length);
}

void print_pending_exception() {
    if (!dprintf_quick_file || !xpy.PyErr_Occurred()) return;
    PyThreadState* ts = current_tstate();
    if (!ts || tstate_tracing(ts) >= 2 || state.in_dprint_count) return;
    // Must come before the count is raised, since write_text refuses lines while it is not zero.
    DPRINTF(DPRINTF_FLOW, "EXCEPTION IN DEBUG TRACER:\n");
    state.in_dprint_count = 1;
    while_tracing(ts, [&] {
        PyObject *type = nullptr, *value = nullptr, *traceback = nullptr;
        // Fetching clears the error indicator and hands over the three references; PyErr_Restore
        // takes them back below, so the exception is pending again for the caller.
        xpy.PyErr_Fetch(&type, &value, &traceback);
        xpy.PyErr_NormalizeException(&type, &value, &traceback);
        PyObject* err = xpy.PySys_GetObject("stderr");
        if (err && err != xpy.Py_None) {
            // PySys_GetObject returns a borrowed reference, and replacing sys.stderr may drop the
            // last one; the old stream is held until it has been put back.
            xpy_incref(err);
            Ref file = Ref::borrow(dprintf_quick_file);
            xpy.PySys_SetObject("stderr", file.get());
            xpy.PyErr_Display(type, value, traceback);
            xpy.PySys_SetObject("stderr", err);
            xpy_decref(err);
        }
        xpy.PyErr_Restore(type, value, traceback);
        return 0;
    });
    state.in_dprint_count -= 1;
}

const char* c_str_for_log(const char* text) {
    if (!text) return "(NULL)";
    return has_high_byte(text) ? "(non-ascii string)" : text;
}

// The text belongs to the object, so the caller must keep the object alive while using it. A
// failed conversion gives "(NULL)" and leaves no error behind.
const char* object_str_for_log(PyObject* object) {
    if (!object) return "(NULL PyObject*)";
    const char* text = nullptr;
    if (py2() && xpy_type_check(object, xpy.PyString_Type)) {
        text = xpy.PyString_AsString(object);
    } else if (xpy_type_check(object, xpy.PyUnicode_Type)) {
        text = xpy.PyUnicode_AsUTF8(object);
    } else {
        return "(non-PyString PyObject*)";
    }
    if (!text) {
        xpy.PyErr_Clear();
        return "(NULL)";
    }
    if (dprintf_quick_file && has_high_byte(text)) return "(non-ascii string)";
    return text;
}

const char* frame_location_str(PyObject* frame) {
    static_text[0] = 0;
    if (!frame) {
        append_static("<NULL>");
        return static_text;
    }
    append_static("line %d of ", get_frame_lineno(frame));
    PyObject* code = get_frame_code(frame);
    if (!code) {
        append_static("<NULL>");
        return static_text;
    }
    PyObject* name = xpy.PyObject_GetAttr(code, attr_name(Attr::co_name));
    PyObject* file = name ? xpy.PyObject_GetAttr(code, attr_name(Attr::co_filename)) : nullptr;
    Py_ssize_t first = file ? get_code_firstlineno(code) : -1;
    // A first line of -1 alone may be a real value, so it counts as a failure only with an error
    // pending. The report needs that error, hence the clearing comes after it.
    if (!name || !file || (first == -1 && xpy.PyErr_Occurred())) {
        DPRINTF_FAILURE("Failure in append_code_static_str()\n");
        xpy.PyErr_Clear();
    } else {
        append_static("%s (%s: %zd)", object_str_for_log(name), object_str_for_log(file), first);
    }
    xpy_xdecref(name);
    xpy_xdecref(file);
    xpy_decref(code);
    return static_text;
}

void set_dprintf_file_impl(PyObject* file, Py_ssize_t fileno, uintptr_t handle) {
    dprintf_file_mask = 0;  // before the old file goes, which may run code
    refresh_event_gates();
    clear_ref(dprintf_quick_file);
    dprintf_quick_handle = 0;
    if (file && file != xpy.Py_None) {
        dprintf_quick_file = new_ref(file);
        dprintf_quick_handle = handle;
    }
    // On a first call this fills the state with defaults, so it must precede the assignments
    // below.
    prepare();
    update_file_mask();
    // Null is stored as None, which recompute_targets treats as no file; the quick pointer is left
    // null in both cases.
    set_ref(state.file, file ? file : xpy.Py_None);
    state.fileno = fileno;
    state.win32_handle = handle;
    recompute_targets();
    update_file_mask();
}

void set_dprintf_mask(unsigned mask) {
    prepare();
    state.mask = mask;
    dprintf_quick_mask = mask;
    recompute_targets();
    update_file_mask();
}

unsigned get_dprintf_mask() {
    prepare();
    return state.mask;
}

}  // namespace tracer
