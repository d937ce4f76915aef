// Tracing in and out of the program: start and stop for all threads, the
// per-frame f_trace switch that limits line events to frames that can stop,
// the eval-frame hook that catches threads started untraced, module
// registration through the import hook, and thread names.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "accessors.h"
#include "breakpoints.h"
#include "conames.h"
#include "dprintf.h"
#include "idle.h"
#include "sublang.h"
#include "tracer_core.h"

namespace tracer {
namespace {

// Frames of a thread from the innermost outward, each handed over as a new
// reference that the walk releases.
template <class Visit>
void walk_frames(PyObject* innermost, Visit&& visit) {
    // The walk takes its own reference, so the caller keeps the one it passed in. The outer frame
    // is fetched before the current one is released, because that release may drop the last
    // reference to it. A visitor that returns false ends the walk after the frame is released; a
    // null innermost frame means no visit at all.
    PyObject* frame = innermost ? new_ref(innermost) : nullptr;
    while (frame) {
        bool go_on = visit(frame);
        PyObject* back = go_on ? get_frame_back(frame) : nullptr;
        xpy_decref(frame);
        frame = back;
    }
}

// A new reference, or null when the thread runs no Python frame; callers wrap it in Ref::steal to
// release it.
PyObject* thread_frame(PyThreadState* ts) { return xpy.PyThreadState_GetFrame(ts); }

// A frame qualifies as the thread's stop frame, under a stop_frame of None, which lets every frame
// qualify, or when tracer_any_bps answers above zero. A negative answer sets *error, and the false
// returned then says nothing about the frame. *error is not reset here, so the caller has to start
// it at 0.
bool traced_by_rule(PyObject* frame, thread_data* td, int* error) {
    if (frame == td->stop_frame || td->stop_frame == xpy.Py_None) return true;
    int any = tracer_any_bps(frame);
    if (any < 0) {
        *error = 1;
        return false;
    }
    return any != 0;
}

// Whether this thread is inside its install_thread_hooks_cb call: a start
// or stop the callback makes does its work without calling it again, which
// would recurse without end.
thread_local bool tInHooksCallback = false;

void call_install_thread_hooks_cb(int on) {
    if (!gSelf.install_thread_hooks_cb) return;
    if (tInHooksCallback) return;
    PyObject* args = xpy.Py_BuildValue("(i)", on);
    if (!args) {
        xpy.PyErr_Clear();
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return;
    }
    // The flag covers just the call itself and is dropped before the result is looked at, so the
    // next start or stop on this thread reaches the callback again. A callback that fails is
    // logged and its error cleared, and the start or stop carries on.
    tInHooksCallback = true;
    PyObject* result = call_server(gSelf.install_thread_hooks_cb, args);
    tInHooksCallback = false;
    xpy_decref(args);
    if (result) xpy_decref(result);
    else {
        DPRINTF_FAILURE("Failure in install_thread_hooks_cb\n");
        xpy.PyErr_Clear();
    }
}

// ---- Eval-frame hooks -----------------------------------------------------

using EvalFrameLegacy = PyObject* (*)(PyObject* frame, int throwflag);
using EvalFrameTstate = PyObject* (*)(PyThreadState* ts, PyObject* frame, int throwflag);
using EvalFrameInterp = PyObject* (*)(PyThreadState* ts, void* iframe, int throwflag);

// Falls back to 1 when the interpreter offers no thread ident function; the number goes into log
// lines and decides nothing.
long thread_ident_for_log() {
    return xpy.PyThread_get_thread_ident ? static_cast<long>(xpy.PyThread_get_thread_ident()) : 1;
}

// Reads f_back straight from the frame's memory. A negative offset means the field's place is not
// known; the answer is then false, and the hooks simply pass the frame on.
bool frame_is_first_of_thread(PyObject* frame) {
    return xoff.frame_f_back_offset >= 0 && !field_at<PyObject*>(frame, xoff.frame_f_back_offset);
}

// Runs in place of the interpreter's own frame evaluation. On a thread's outermost frame the
// tracer is put into the thread state before the frame executes, then the saved function does the
// real work. The saved pointer must stay set for as long as this hook is installed, which is why
// select_eval_frame_hook saves before it installs and restores before it clears.
PyObject* zelvodb_eval_frame_legacy(PyObject* frame, int throwflag) {
    if (frame_is_first_of_thread(frame)) ensure_tracer_in_tstate(current_tstate());
    return reinterpret_cast<EvalFrameLegacy>(gSelf.saved_eval_frame_no_tstate)(frame, throwflag);
}

PyObject* zelvodb_eval_frame(PyThreadState* ts, PyObject* frame, int throwflag) {
    DPRINTF(DPRINTF_FLOW, "In zelvodb_eval_frame(); thread:%ld\n", thread_ident_for_log());
    if (frame_is_first_of_thread(frame)) ensure_tracer_in_tstate(ts);
    return reinterpret_cast<EvalFrameTstate>(gSelf.saved_eval_frame_with_tstate)(ts, frame, throwflag);
}

// This form is handed an internal frame, not a Python object, so f_back cannot be read from it.
// Instead it looks at the frame the thread is currently in: null there means that nothing is
// running yet and the frame about to start is the first. Both offsets must be known for the test.
PyObject* zelvodb_eval_frame_py_interpreter_frame(PyThreadState* ts, void* iframe, int throwflag) {
    DPRINTF(DPRINTF_FLOW, "In zelvodb_eval_frame_py_interpreter_frame(); thread:%ld\n", thread_ident_for_log());
    if (xoff.tstate_frame_holder_offset >= 0 && xoff.cframe_current_frame_offset >= 0) {
        char* cframe = field_at<char*>(ts, xoff.tstate_frame_holder_offset);
        if (cframe && !field_at<void*>(cframe, xoff.cframe_current_frame_offset)) ensure_tracer_in_tstate(ts);
    }
    return reinterpret_cast<EvalFrameInterp>(gSelf.saved_eval_frame_interp_frame)(ts, iframe, throwflag);
}

PyInterpreterState* current_interp() {
    PyThreadState* ts = current_tstate();
    return ts ? xpy.PyThreadState_GetInterpreter(ts) : nullptr;
}

// The signature of the evaluation function depends on the version: 3.9 and 3.10 pass a thread
// state and a frame object, 3.11 an internal frame. Installing a hook of the wrong form would make
// it misread its arguments, so the version is tested as well as the presence of the two functions.
bool has_tstate_form() {
    return xpy_version.major == 3 && (xpy_version.minor == 9 || xpy_version.minor == 10) &&
           xpy._PyInterpreterState_GetEvalFrameFunc && xpy._PyInterpreterState_SetEvalFrameFunc;
}
bool has_interp_frame_form() {
    return xpy_version.major == 3 && xpy_version.minor == 11 && xpy._PyInterpreterState_GetEvalFrameFunc &&
           xpy._PyInterpreterState_SetEvalFrameFunc;
}

// A reference into the interpreter state itself: assigning to it changes the evaluation function
// at once. The offset must be checked to be non-negative before the call.
void*& eval_frame_field(PyInterpreterState* interp) { return field_at<void*>(interp, xoff.interp_eval_frame_offset); }

// ---- Modules --------------------------------------------------------------

const char* code_name_text(PyObject* code, Ref* holder) {
    *holder = Ref::steal(xpy.PyObject_GetAttr(code, attr_name(Attr::co_name)));
    // The text belongs to the string in *holder and is good only while the caller keeps that
    // holder. A name that is missing or not a string gives null with the error cleared.
    const char* text = *holder && is_str(holder->get()) ? pystr_as_utf8(holder->get()) : nullptr;
    if (!text) xpy.PyErr_Clear();
    return text;
}

// Adds the file name to gSelf.new_imports when the code is the body of a module. Code that does
// not qualify is a normal outcome and answers 0; -1 is kept for failures. A null pathname counts
// as a failure only if an exception is pending with it.
int detect_module_reloads(PyObject* code) {
    const char* pathname = lookup_code_pathname(code);
    DPRINTF(DPRINTF_FLOW, "MODULE RELOAD DETECTION: %s\n", c_str_for_log(pathname));
    if (!pathname && xpy.PyErr_Occurred()) {
        DPRINTF(DPRINTF_FAILURES, "Exception occurred in __tracer_detect_module_reloads\n");
        return -1;
    }
    Ref name_holder;
    const char* name = code_name_text(code, &name_holder);
    // Just the top-level code of a module goes further; a function named "main", for example,
    // leaves here with 0.
    if (!name || (std::strcmp(name, "<module>") != 0 && std::strcmp(name, "?") != 0)) {
        DPRINTF(DPRINTF_FLOW, "NON-BLANK/UNKNOWN CODE NAME: %s\n", c_str_for_log(name));
        return 0;
    }
    size_t n = pathname ? std::strlen(pathname) : 0;
    if (!pathname) {
        DPRINTF(DPRINTF_FLOW, "NULL FILE NAME\n");
    } else if (n == 0 || (pathname[0] == '<' && pathname[n - 1] == '>')) {
        // Names such as "<string>" stand for code without a file and stay out of the list. An
        // empty name ends up here too: n == 0 is tested first, so pathname[n - 1] is not read
        // before the start of the text.
        DPRINTF(DPRINTF_FLOW, "PSEUDO FILE NAME\n");
    } else if (n >= 25 && std::strncmp(pathname, "x-zelvoide-python-shell://", 26) == 0) {
        DPRINTF(DPRINTF_FLOW, "SPECIAL FILE NAME\n");
    } else {
        PyObject* text = host_name_as_pystr(pathname);
        // The list takes its own reference, so the one held here is released on success and on
        // failure alike. The failure path uses the null-tolerant release because the text itself
        // may not have been made.
        if (!text || xpy.PyList_Append(gSelf.new_imports, text) != 0) {
            xpy_xdecref(text);
            return -1;
        }
        xpy_decref(text);
        DPRINTF(DPRINTF_FLOW, "ADDED TO MODULE LIST\n");
    }
    return 0;
}

// The code of a function (attribute __code__, func_code on 2.x), or null.
PyObject* function_code(PyObject* function) {
    // The result is a new reference; the error is cleared so that a search over many functions can
    // go on.
    PyObject* code = xpy.PyObject_GetAttrString(function, py2() ? "func_code" : "__code__");
    if (!code) xpy.PyErr_Clear();
    return code;
}

// The class among the dict's values one of whose functions runs `code`.
PyObject* owning_class_in_dict(PyObject* dict, PyObject* code) {
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (xpy.PyDict_Next(dict, &pos, &key, &value)) {
        // On 2.x an old-style class is an instance of PyClass_Type and not of PyType_Type, hence
        // the second test.
        if (!xpy_type_check(value, xpy.PyType_Type) && !(py2() && xpy_type_check(value, xpy.PyClass_Type))) continue;
        // The class's own dict is used where it can be reached directly; otherwise the __dict__
        // attribute is read. Either way the Ref holds a reference while the members are examined.
        PyObject** members = xpy._PyObject_GetDictPtr(value);
        Ref attrs = members && *members ? Ref::borrow(*members)
                                        : Ref::steal(xpy.PyObject_GetAttrString(value, "__dict__"));
        if (!attrs) {
            xpy.PyErr_Clear();
            continue;
        }
        PyObject* items = xpy.PyObject_CallMethod(attrs.get(), "values", nullptr);
        if (!items) {
            xpy.PyErr_Clear();
            continue;
        }
        Py_ssize_t n = xpy.PySequence_Length(items);
        for (Py_ssize_t i = 0; i < n; ++i) {
            Ref member = Ref::steal(xpy.PySequence_GetItem(items, i));
            if (!member || !xpy_type_check(member.get(), xpy.PyFunction_Type)) continue;
            Ref member_code = Ref::steal(function_code(member.get()));
            if (member_code.get() == code) {
                xpy_decref(items);
                // PyDict_Next hands out borrowed references, so the class gets one of its own
                // before it is returned; the caller must release it.
                return new_ref(value);
            }
        }
        xpy_decref(items);
        xpy.PyErr_Clear();
    }
    return nullptr;
}

// Returns a new reference, or null with the error cleared when the frame's code name cannot be
// read. The bare code name is the fallback whenever no owning class turns up in the frame's
// globals or the joined name cannot be built.
PyObject* get_thread_name_for_frame(PyObject* frame) {
    Ref name = Ref::steal(get_code_name(frame));
    if (!name) {
        xpy.PyErr_Clear();
        return nullptr;
    }
    Ref globals = Ref::steal(get_frame_globals(frame));
    Ref code = Ref::steal(get_frame_code(frame));
    if (globals && code && xpy_type_check(globals.get(), xpy.PyDict_Type)) {
        Ref cls = Ref::steal(owning_class_in_dict(globals.get(), code.get()));
        Ref cls_name = cls ? Ref::steal(xpy.PyObject_GetAttrString(cls.get(), "__name__")) : Ref();
        if (cls_name) {
            // The 2.x formatter takes C strings, so both names are converted first; on 3.x %S
            // formats the objects themselves.
            PyObject* joined = py2() ? xpy.PyString_FromFormat("%s.%s", pystr_as_utf8(cls_name.get()),
                                                               pystr_as_utf8(name.get()))
                                     : xpy.PyUnicode_FromFormat("%S.%S", cls_name.get(), name.get());
            if (joined) return joined;
            DPRINTF_FAILURE("Failure in __get_thread_name\n");
        }
    }
    xpy.PyErr_Clear();
    return name.release();
}

// A name that cannot be read compares as different and leaves no error pending, so the caller can
// chain these tests.
bool code_name_is(PyObject* frame, const char* text) {
    Ref name = Ref::steal(get_code_name(frame));
    const char* s = name && is_str(name.get()) ? pystr_as_utf8(name.get()) : nullptr;
    if (!s) xpy.PyErr_Clear();
    return s && std::strcmp(s, text) == 0;
}

bool ends_with(const char* text, const char* suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    // The length test comes first because n - m is unsigned and would wrap for a text shorter than
    // the suffix. For "/lib/threading.py" and "threading.py" the lengths are 17 and 12, and the
    // comparison starts at position 5.
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

// What an update across the threads answers: 0, or -1 when a step of it
// failed (the failure logged, its error cleared).
int update_result(bool failed, const char* update) {
    if (!failed) return 0;
    DPRINTF_FAILURE("Failure in %s()\n", update);
    xpy.PyErr_Clear();
    return -1;
}

}  // namespace

// Answers 1 on every path, also when tracing is already on or some step failed; failures are
// logged and their errors cleared so that one bad module or thread does not keep the others
// untraced. Code is registered before the trace function goes in, and the frames already on the
// stacks get their f_trace afterwards.
int start_tracing() {
    DPRINTF(DPRINTF_FLOW, "START TRACING\n");
    if (gSelf.trace_started) return 1;
    gSelf.event_count = 0;
    gSelf.trace_started = 1;
    refresh_event_gates();
    initial_module_scan();
    // Module bodies that are still executing, such as the main script, are registered from the
    // frames themselves. A failure ends the walk of that one thread; `failed` is local to the
    // thread, so the next one starts afresh.
    for_each_thread_state([](PyThreadState* ts) {
        bool failed = false;
        walk_frames(Ref::steal(thread_frame(ts)).get(), [&](PyObject* frame) {
            if (is_internal_frame_impl(frame) || !is_module_toplevel_frame(frame)) return true;
            if (register_frame_code(frame) != 0) {
                failed = true;
                return false;
            }
            return true;
        });
        if (failed) {
            DPRINTF_FAILURE("Failure in initial_frame_scan\n");
            xpy.PyErr_Clear();
        }
    });
    // From 3.12 on one interpreter call sets the trace function in all threads, so the records
    // only need their installed mark. Earlier versions are handled one thread state at a time
    // through set_tracer_in_tstate.
    if (py_version_at_least(3, 12)) {
        xpy.PyEval_SetTraceAllThreads(native_trace_function, gSelf.trace_dispatch_func);
        for_each_thread_state([](PyThreadState* ts) {
            if (thread_data* td = get_thread_data(ts)) td->installed = 1;
            else xpy.PyErr_Clear();
        });
    } else {
        for_each_thread_state([](PyThreadState* ts) {
            if (thread_data* td = get_thread_data(ts)) set_tracer_in_tstate(td, true);
            else xpy.PyErr_Clear();
        });
    }
    // Comes after the trace function is in place: this pass finds each thread's bottom frame and
    // sets f_trace on the frames already running.
    for_each_thread_state([](PyThreadState* ts) { install_tracer_into_frames(ts); });
    if (thread_data* td = get_thread_data(current_tstate())) set_tracer_in_tstate(td, true);
    else xpy.PyErr_Clear();
    call_install_thread_hooks_cb(1);
    if (!gSelf.trace_started) return 1;  // the callback stopped it: the stop chose the hook and ended the idle thread
    select_eval_frame_hook();
    // Tracing does not depend on the idle thread, so a failure is just logged. The answer is also
    // 0 when the idle thread is switched off or already running.
    if (start_idle_thread() != 0) DPRINTF(DPRINTF_FLOW, "tracer_set_use_idle_thread() failed\n");
    return 1;
}

// Undoes the start: flag and gates first, then the idle thread, the trace functions, the f_trace
// of running frames, and at last the eval-frame hook. There is no test of trace_started, so a
// second stop goes through the same steps again and calls the callback again.
void stop_tracing() {
    DPRINTF(DPRINTF_FLOW, "in __tracer_stop_trace()\n");
    if (!gSelf.core_initialised) return;
    // Cleared before the idle thread is stopped: a pending call that is already queued finds the
    // flag at 0 and returns without running the idle callback.
    gSelf.trace_started = 0;
    refresh_event_gates();
    stop_idle_thread();
    if (py_version_at_least(3, 12)) {
        xpy.PyEval_SetTraceAllThreads(nullptr, nullptr);
        // The interpreter call above has already removed the trace function, so just the marks are
        // reset and no thread state is touched through a record.
        hash_for_each(&gSelf.thread_table, [](hash_entry* e) { static_cast<thread_data*>(e->value)->installed = 0; });
    } else {
        // A thread that ended without the thread hooks leaves its record in
        // the table while the interpreter frees its state: only the states
        // still alive are touched.
        PyThreadState* current = current_tstate();
        std::vector<PyThreadState*> alive;
        for_each_thread_state([&](PyThreadState* ts) { alive.push_back(ts); });
        hash_for_each(&gSelf.thread_table, [&](hash_entry* e) {
            auto* td = static_cast<thread_data*>(e->value);
            if (!td->installed) return;
            // td->tstate is compared as a plain address here and not followed, since it may point
            // to freed memory. A record whose state is gone merely loses its installed mark.
            if (std::find(alive.begin(), alive.end(), td->tstate) == alive.end()) {
                td->installed = 0;
                return;
            }
            // Before 3.10 just the calling thread's trace function is taken out. With two threads
            // on 3.8, the other one keeps its installed mark, but the loop below still sets its
            // tracing to 0 and takes the tracer's f_trace off its frames.
            bool reachable = td->tstate == current || (xpy_version.major == 3 && xpy_version.minor >= 10);
            if (reachable) set_tracer_in_tstate(td, false);
        });
    }
    for_each_thread_state([](PyThreadState* ts) { remove_tracer_from_thread(ts); });
    if (thread_data* td = find_thread_data(current_tstate())) {
        if (td->installed) set_tracer_in_tstate(td, false);
    }
    call_install_thread_hooks_cb(0);
    // The choice follows trace_started as it stands after the callback. Normally that is 0 and the
    // saved evaluation function goes back in; if the callback has started tracing again, the hook
    // stays.
    select_eval_frame_hook();
}

// Brings a thread's record in line with the stack it has right now. None in curr_frame and
// bot_frame stands for "no frame", so a thread without Python frames ends with None in both.
void install_tracer_into_frames(PyThreadState* ts) {
    thread_data* td = get_thread_data(ts);
    if (!td) {
        xpy.PyErr_Clear();
        return;
    }
    set_ref(td->curr_frame, xpy.Py_None);
    set_ref(td->bot_frame, xpy.Py_None);
    clear_ref(td->thread_name);
    Ref innermost = Ref::steal(thread_frame(ts));
    walk_frames(innermost.get(), [&](PyObject* frame) {
        // Each frame overwrites the one before, and the walk goes outward, so the last one stays.
        // For a stack where main calls f and f calls g, the visits are g, f, main and bot_frame
        // ends as main. sync_update_f_trace_in_all_threads later recognises the thread by this
        // frame.
        if (is_frame(frame)) set_ref(td->bot_frame, frame);
        return true;
    });
    DPRINTF(DPRINTF_FLOW, "install_tracer_into_frames(): thread_data->bot_frame = %p (Py_None is %p)\n",
            static_cast<void*>(td->bot_frame), static_cast<void*>(xpy.Py_None));
    update_f_trace_in_frame_stack(innermost.get(), td);
    td->tracing = 1;
}

void remove_tracer_from_thread(PyThreadState* ts) {
    if (thread_data* td = find_thread_data(ts)) {
        DPRINTF(DPRINTF_FLOW, "Setting thread_data->tracing to FALSE\n");
        td->tracing = 0;
    }
    // Without a dispatch function there is nothing of the tracer's to remove, and a null value
    // would match the frames that have no f_trace.
    if (!gSelf.trace_dispatch_func) return;
    walk_frames(Ref::steal(thread_frame(ts)).get(), [](PyObject* frame) {
        // A trace function that someone else has set on the frame is left in place.
        if (is_frame(frame) && get_frame_trace(frame) == gSelf.trace_dispatch_func) {
            DPRINTF(DPRINTF_FLOW, "\tremoving from thread state; frame = %p\n", static_cast<void*>(frame));
            set_frame_trace(frame, nullptr);
        }
        return true;
    });
}

// Returns -1 and leaves the frame untouched when the breakpoint lookup fails; a failure to set
// f_trace_lines, in contrast, is cleared and does not count.
int update_f_trace_for_frame(PyObject* frame, thread_data* td) {
    int error = 0;
    bool traced = traced_by_rule(frame, td, &error);
    if (error) return -1;
    // The category is worked out only for frames not yet chosen and threads that have a
    // sub-language hook. Category 0 is a valid one, so the test is >= 0.
    if (!traced && td->sub_language_hook && sub_language_frame_category(td, frame) >= 0) traced = true;
    PyObject* wanted = traced ? gSelf.trace_dispatch_func : nullptr;
    DPRINTF(DPRINTF_FLOW, "Setting f_trace in frame %p to %p -- %s\n", static_cast<void*>(frame),
            static_cast<void*>(wanted), frame_location_str(frame));
    // Most call events leave the switch as it was; skip the store then.
    if (get_frame_trace(frame) != wanted) set_frame_trace(frame, wanted);
    if (gSelf.use_idle_thread) {
        // -1 means that no thread holds the mutex. With holder 7, a frame of thread 9 gets line
        // events even if it is not traced; a frame of thread 7 gets them just when it is. Once the
        // mutex is free again, the traced flag alone decides.
        bool other_holds = gSelf.mutex_thread_id != -1 && gSelf.mutex_thread_id != td->thread_id;
        if (set_frame_trace_lines(frame, traced || other_holds) != 0) xpy.PyErr_Clear();
    }
    return 0;
}

// A frame that fails does not end the walk, so the frames further out are still updated. The
// pending mark is cleared in either case. The failure value is 1 here, not the -1 of the per-frame
// function.
int update_f_trace_in_frame_stack(PyObject* frame, thread_data* td) {
    bool failed = false;
    walk_frames(frame, [&](PyObject* f) {
        if (is_frame(f) && update_f_trace_for_frame(f, td) != 0) failed = true;
        return true;
    });
    td->f_trace_update_pending = 0;
    return failed ? 1 : 0;
}

int update_all_f_trace_in_thread(PyThreadState* ts, thread_data* td) {
    Ref frame = Ref::steal(thread_frame(ts));
    return update_f_trace_in_frame_stack(frame.get(), td);
}

// Tries to update every thread at once from the calling thread. sys._current_frames() gives the
// innermost frame of each thread but not its record, so the records are found through their bottom
// frames. Answers 1 when the frames cannot be had, -1 when a later step fails and 0 on success;
// schedule_f_trace_update treats both non-zero values as a reason to fall back.
int sync_update_f_trace_in_all_threads() {
    PyObject* fn = xpy.PySys_GetObject("_current_frames");  // borrowed; no import through the hook
    PyObject* current_frames = fn ? xpy.PyObject_CallObject(fn, nullptr) : nullptr;
    if (!current_frames) {
        xpy.PyErr_Clear();
        return 1;
    }
    Ref frames = Ref::steal(current_frames);
    Ref by_bottom = Ref::steal(xpy.PyDict_New());
    bool failed = !by_bottom;
    hash_for_each(&gSelf.thread_table, [&](hash_entry* e) {
        auto* td = static_cast<thread_data*>(e->value);
        // A record with None as its bottom frame has no stack to match. After a first failure the
        // remaining records are passed over.
        if (failed || td->bot_frame == xpy.Py_None) return;
        // The dict can hold only Python objects, so the address of the record is stored as an
        // integer and turned back into a pointer when the frame is found.
        Ref key = Ref::steal(xpy.PyLong_FromVoidPtr(td));
        if (!key || xpy.PyDict_SetItem(by_bottom.get(), td->bot_frame, key.get()) != 0) failed = true;
    });
    Ref values = failed ? Ref() : Ref::steal(xpy.PyDict_Values(frames.get()));
    Py_ssize_t n = values ? xpy.PyList_Size(values.get()) : -1;
    if (n < 0) failed = true;
    for (Py_ssize_t i = 0; !failed && i < n; ++i) {
        PyObject* leaf = xpy.PyList_GetItem(values.get(), i);
        thread_data* owner = nullptr;
        walk_frames(leaf, [&](PyObject* f) {
            PyObject* found = xpy.PyDict_GetItem(by_bottom.get(), f);
            if (found) owner = static_cast<thread_data*>(xpy.PyLong_AsVoidPtr(found));
            // Stops at the first frame known as a bottom frame. A thread that has no record runs
            // out of frames with owner still null and is skipped without counting as a failure.
            return found == nullptr;
        });
        if (owner && update_f_trace_in_frame_stack(leaf, owner) != 0) failed = true;
    }
    return update_result(failed, "sync_update_f_trace_in_all_threads");
}

// Updates all threads directly if it can. Otherwise the calling thread is done now and the other
// records are marked to catch up later. Answers -1 if the calling thread has no record.
int schedule_f_trace_update() {
    thread_data* td = get_thread_data(current_tstate());
    if (!td) return -1;
    if (sync_update_f_trace_in_all_threads() == 0) return 0;
    int result = update_all_f_trace_in_thread(td->tstate, td);
    hash_for_each(&gSelf.thread_table, [&](hash_entry* e) {
        auto* other = static_cast<thread_data*>(e->value);
        // A record already marked is not counted again: two calls before the other thread has
        // caught up add 1 to pending_f_trace_updates, not 2.
        if (other == td || other->removed_from_table || other->f_trace_update_pending == kFTraceUpdateCounted) return;
        other->f_trace_update_pending = kFTraceUpdateCounted;
        gSelf.pending_f_trace_updates += 1;
    });
    // The gates are refreshed after the count has changed, so that they are set from the new
    // number.
    refresh_event_gates();
    return result;
}

// f_trace_lines exists from 3.7 on, so older versions have nothing to do. Just the innermost frame
// of each other thread is changed; the frames further out keep their setting. After a failure the
// remaining threads are left as they are.
int update_trace_lines_in_other_leaf_frames() {
    if (!py_version_at_least(3, 7)) return 0;
    int64_t self_id = -1;
    if (thread_data* td = find_thread_data(current_tstate())) self_id = td->thread_id;
    bool failed = false;
    for_each_thread_state([&](PyThreadState* ts) {
        if (failed || ts == current_tstate() || tstate_thread_id(ts) == self_id) return;
        Ref leaf = Ref::steal(thread_frame(ts));
        if (!leaf || !is_frame(leaf.get())) return;
        // While some thread holds the mutex, line events are turned on even in leaf frames without
        // f_trace. With the mutex free, a leaf keeps them just if it has an f_trace.
        bool on = gSelf.mutex_thread_id != -1 || get_frame_trace(leaf.get()) != nullptr;
        if (set_frame_trace_lines(leaf.get(), on) != 0) failed = true;
    });
    return update_result(failed, "update_trace_lines_in_other_leaf_frames");
}

// Brings the hook in line with use_eval_frame and trace_started, so it can be called after either
// changes. A non-null saved pointer is also the mark that the hook of that form is installed.
void select_eval_frame_hook() {
    PyInterpreterState* interp = current_interp();
    if (!interp) return;
    if (!gSelf.use_eval_frame || !gSelf.trace_started) {
        if (gSelf.saved_eval_frame_with_tstate) {
            xpy._PyInterpreterState_SetEvalFrameFunc(interp, gSelf.saved_eval_frame_with_tstate);
            gSelf.saved_eval_frame_with_tstate = nullptr;
        }
        if (gSelf.saved_eval_frame_no_tstate) {
            // Without the offset the field cannot be written back. The saved pointer is kept then,
            // because the hook would go on calling through it.
            if (xoff.interp_eval_frame_offset < 0) {
                DPRINTF(DPRINTF_FLOW, "Failed to reset eval_frame_no_thread_state function back to the default\n");
                return;
            }
            // The original function goes back before the saved pointer is cleared; in the other
            // order the hook could be entered with a null function to pass on to.
            eval_frame_field(interp) = gSelf.saved_eval_frame_no_tstate;
            gSelf.saved_eval_frame_no_tstate = nullptr;
        }
        if (gSelf.saved_eval_frame_interp_frame) {
            xpy._PyInterpreterState_SetEvalFrameFunc(interp, gSelf.saved_eval_frame_interp_frame);
            gSelf.saved_eval_frame_interp_frame = nullptr;
        }
        return;
    }
    // A hook is already in. Saving the current function again would store the hook as its own
    // successor, and it would call itself without end.
    if (gSelf.saved_eval_frame_with_tstate || gSelf.saved_eval_frame_no_tstate || gSelf.saved_eval_frame_interp_frame)
        return;
    if (has_tstate_form()) {
        void* current = xpy._PyInterpreterState_GetEvalFrameFunc(interp);
        // The same danger of self-calling: if the hook is found in place with nothing saved, it is
        // left alone.
        if (current == reinterpret_cast<void*>(zelvodb_eval_frame)) return;
        gSelf.saved_eval_frame_with_tstate = current;
        xpy._PyInterpreterState_SetEvalFrameFunc(interp, reinterpret_cast<void*>(zelvodb_eval_frame));
        DPRINTF(DPRINTF_FLOW, "Succeeded to set eval_frame_with_thread_state function\n");
    } else if (xoff.interp_eval_frame_offset >= 0) {
        void*& field = eval_frame_field(interp);
        // An empty field gives the hook no function to pass frames on to, so nothing is installed.
        if (field == reinterpret_cast<void*>(zelvodb_eval_frame_legacy) || !field) {
            if (!field) DPRINTF(DPRINTF_FLOW, "Failed to set eval_frame_no_thread_state function (no tstate)\n");
            return;
        }
        gSelf.saved_eval_frame_no_tstate = field;
        field = reinterpret_cast<void*>(zelvodb_eval_frame_legacy);
        DPRINTF(DPRINTF_FLOW, "Succeeded to set eval_frame_no_thread_state function (no tstate)\n");
    } else if (has_interp_frame_form()) {
        void* current = xpy._PyInterpreterState_GetEvalFrameFunc(interp);
        if (current == reinterpret_cast<void*>(zelvodb_eval_frame_py_interpreter_frame)) return;
        gSelf.saved_eval_frame_interp_frame = current;
        xpy._PyInterpreterState_SetEvalFrameFunc(interp, reinterpret_cast<void*>(zelvodb_eval_frame_py_interpreter_frame));
        DPRINTF(DPRINTF_FLOW, "Succeeded to set eval_frame_py_interpreter_frame function\n");
    }
}

// Puts the tracer module's __import__ into the builtins dict of the running frame.
// import_hook_func is set at the very end and marks success, so a failed attempt can be repeated
// while a second call after success does nothing. Errors are cleared on the way out.
void install_import_hook() {
    if (gSelf.import_hook_func) {
        DPRINTF(DPRINTF_FLOW, "NOT INSTALLING TRACE HOOK\n");
        return;
    }
    DPRINTF(DPRINTF_FLOW, "********************* INSTALLING TRACE HOOK ***********************\n");
    Ref hook = Ref::steal(xpy.PyObject_GetAttrString(gSelf.tracer_module, "__import__"));
    if (!hook) {
        xpy.PyErr_Clear();
        return;
    }
    // The hook takes the name of the builtins module as its __module__, as the default __import__
    // has it; that module is called __builtin__ on 2.x.
    Ref module_name = Ref::steal(py2() ? xpy.PyString_FromString("__builtin__") : xpy.PyUnicode_FromString("builtins"));
    if (!module_name || xpy.PyObject_SetAttrString(hook.get(), "__module__", module_name.get()) != 0) {
        xpy.PyErr_Clear();
        return;
    }
    // If both were the same function, import_hook would call itself through default_import without
    // end. A negative answer means the comparison itself failed, and that prevents the
    // installation too.
    int same = xpy.PyObject_RichCompareBool(hook.get(), gSelf.default_import, Py_EQ);
    if (same != 0) {
        if (same > 0)
            xpy.PyErr_SetString(xpy.PyExc_AssertionError, "The default import hook cannot be equal to our import hook");
        DPRINTF_FAILURE("Failure installing the import hook\n");
        xpy.PyErr_Clear();
        return;
    }
    Ref frame = Ref::steal(thread_frame(current_tstate()));
    if (!frame) {
        DPRINTF(DPRINTF_FLOW, "Did not install __import__ hook: no PyFrame found\n");
        return;
    }
    Ref builtins = Ref::steal(xpy.PyFrame_GetBuiltins(frame.get()));
    if (!builtins || xpy.PyDict_SetItemString(builtins.get(), "__import__", hook.get()) != 0) {
        DPRINTF_FAILURE("Failure installing the import hook\n");
        xpy.PyErr_Clear();
        return;
    }
    // The dict holds its own reference to the hook, so the one held here passes to gSelf.
    gSelf.import_hook_func = hook.release();
    DPRINTF(DPRINTF_FLOW, "********************* DONE INSTALLING TRACE HOOK ***********************\n");
}

int register_frame_code(PyObject* frame) {
    if (!is_frame(frame)) return 0;
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) return -1;
    if (!code_has_pathname(code.get())) {
        // A false answer above can mean either "not registered yet" or "the lookup failed"; the
        // pending exception tells them apart. Registration has to come before
        // detect_module_reloads, which looks the path up by the code object.
        if (xpy.PyErr_Occurred()) return -1;
        if (register_frame_pathname(frame, true) != 0) return -1;
    }
    return detect_module_reloads(code.get());
}

// Registers the code values of a module's dict under its full path, and
// moves the breakpoints that wait for its file to it; the full path, or null.
const char* register_module_code(PyObject* module) {
    PyObject* dict = xpy.PyModule_GetDict(module);
    if (!dict) {
        xpy.PyErr_Clear();
        return nullptr;
    }
    PyObject* file = xpy.PyDict_GetItemString(dict, "__file__");
    // A module without a string __file__, such as a built-in one, yields null but still goes
    // through the registration below.
    const char* full = file && is_str(file) ? register_module_globals(dict, file) : nullptr;
    register_module_code_and_bps(module);
    xpy.PyErr_Clear();
    return full;
}

// The import callback runs before the registration, whereas import_hook registers first. Returns
// None when the module has no full path.
PyObject* register_module_direct(PyObject* module) {
    DPRINTF(DPRINTF_FLOW, "Entering register_module_direct()\n");
    dprintf_repr(DPRINTF_FLOW, "mod = ", module);
    call_import_cb(module);
    const char* full = register_module_code(module);
    DPRINTF(DPRINTF_FLOW, "Leaving register_module_direct()\n");
    if (!full) return new_none();
    return host_name_as_pystr(full);
}

void initial_module_scan() {
    PyObject* modules = xpy.PySys_GetObject("modules");
    // Both steps go through method calls, so a list of values (2.x) and a view (3.x) are handled
    // the same way.
    Ref values = modules ? Ref::steal(xpy.PyObject_CallMethod(modules, "values", nullptr)) : Ref();
    Ref list = values ? Ref::steal(xpy.PyObject_CallMethod(values.get(), "__iter__", nullptr)) : Ref();
    if (!list) {
        DPRINTF_FAILURE("Failure in initial_module_scan\n");
        xpy.PyErr_Clear();
        return;
    }
    // A snapshot: import callbacks may load further modules.
    Ref snapshot = Ref::steal(xpy.PyList_New(0));
    while (snapshot) {
        Ref item = Ref::steal(xpy.PyIter_Next(list.get()));
        // Null means the end or an error; the loop stops for both, and the error is cleared below.
        if (!item) break;
        xpy.PyList_Append(snapshot.get(), item.get());
    }
    xpy.PyErr_Clear();
    Py_ssize_t n = snapshot ? xpy.PyList_Size(snapshot.get()) : 0;
    DPRINTF(DPRINTF_FLOW, "INITIAL MODULE SCAN: %i PREVIOUSLY LOADED MODULES\n", static_cast<int>(n));
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* module = xpy.PyList_GetItem(snapshot.get(), i);
        // sys.modules may hold entries that are not modules, None for example; they are passed
        // over. Errors are cleared after each module so that one failure does not spoil the next.
        if (xpy_type_check(module, xpy.PyModule_Type)) {
            Ref result = Ref::steal(register_module_direct(module));
            xpy.PyErr_Clear();
        }
    }
    // The program's script, which may not be a module of sys.modules yet.
    PyObject* argv = xpy.PySys_GetObject("argv");
    if (argv && xpy_type_check(argv, xpy.PyList_Type) && xpy.PyList_Size(argv) > 0) {
        PyObject* first = xpy.PyList_GetItem(argv, 0);
        Ref keep;
        const char* script = first && is_str(first) ? pystr_as_host_name(first, &keep) : nullptr;
        // An empty argv[0], as in an interactive session, names no script to look for.
        if (script && *script) {
            std::string keep(script);
            resolve_bp_filenames(keep.c_str());
        }
    }
    xpy.PyErr_Clear();
}

void call_import_cb(PyObject* module) {
    // The callback may import modules itself, which leads back here through import_hook; the flag
    // cuts that recursion off. It belongs to the process, not to the thread, so imports in other
    // threads during the callback also skip it.
    if (gSelf.in_import_cb || !gSelf.import_cb || gSelf.import_cb == xpy.Py_None) return;
    gSelf.in_import_cb = 1;
    PyObject* result = call_with_one_arg(gSelf.import_cb, module);
    gSelf.in_import_cb = 0;
    if (result) xpy_decref(result);
    else xpy.PyErr_Clear();
    if (PyThreadState* ts = current_tstate()) reload_sub_language_frames(find_thread_data(ts));
}

PyObject* import_hook(PyObject* args, PyObject* kwargs) {
    ErrnoGuard errno_guard;
    PyThreadState* ts = current_tstate();
    // The check comes first because without a saved default import there is nothing to hand the
    // request to.
    if (!gSelf.core_initialised || !gSelf.default_import) {
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "framehook_x64.__import__ used before init()");
        return nullptr;
    }
    ensure_tracer_in_tstate(ts);
    gSelf.import_hook_calls += 1;
    PyObject* result = xpy.PyEval_CallObjectWithKeywords(gSelf.default_import, args, kwargs);
    // The record is looked up after the import, since the imported code may have started or
    // stopped tracing or changed this thread's record.
    thread_data* td = find_thread_data(ts);
    if (!gSelf.trace_started || !td || !td->tracing) return result;
    if (!result) {
        DPRINTF(DPRINTF_FLOW, "IMPORT HOOK returning NULL\n");
        print_pending_exception();
        return nullptr;
    }
    bool taken = false;
    // A count of 0 means that this thread does not hold the mutex yet. When it does, as for an
    // import made while the mutex is held further up the stack, nothing is taken here and `taken`
    // stays false, so the outer hold survives the return.
    if (td->mutex_count == 0) {
        taken = acquire_dbgserver_mutex(td) != 0;
        if (!taken) DPRINTF(DPRINTF_FLOW, "Failed to acquire mutex in process_imported_module!");
    }
    while_tracing(ts, [&] {
        // An import can yield an object that is no module, because code may put whatever it likes
        // into sys.modules. Registration needs a real module; the callback gets the object in
        // either case.
        if (xpy_type_check(result, xpy.PyModule_Type)) register_module_code(result);
        call_import_cb(result);
        return 0;
    });
    if (taken) release_dbgserver_mutex(td);
    return result;
}

// Names the thread after the function that best stands for it and leaves the present name alone if
// none is found. Threads begun by the threading module are recognised by "run" being called from
// the bootstrap function; for others the outermost frame that is not internal is considered.
void set_thread_name(dispatch_ctx* ctx) {
    thread_data* td = ctx->thread;
    Ref caller = Ref::steal(get_frame_back(ctx->frame));
    if (!caller) return;
    PyObject* named = nullptr;
    Ref outer = Ref::steal(get_frame_back(caller.get()));
    if (outer && code_name_is(caller.get(), "run") && code_name_is(outer.get(), py2() ? "__bootstrap_inner" : "_bootstrap_inner")) {
        const char* path = get_full_path(caller.get());
        std::string source = path ? path : "";
        if (!source.empty() && (source.back() == 'c' || source.back() == 'o')) source.pop_back();
        // A "run" that lives in threading.py is the stock one, which just calls the target, so the
        // frame it called gives the name. A "run" from another file is an override and names the
        // thread itself.
        named = get_thread_name_for_frame(ends_with(source.c_str(), "threading.py") ? ctx->frame : caller.get());
    } else {
        int count = 0;
        Ref outermost;
        walk_frames(caller.get(), [&](PyObject* f) {
            if (!is_internal_frame_impl(f)) {
                count += 1;
                outermost = Ref::borrow(f);
            }
            return true;
        });
        // Needs at least five frames that are not internal. A stack whose outermost such frame is
        // the threading module's bootstrap is left unnamed here.
        if (count > 4 && outermost && !code_name_is(outermost.get(), "_bootstrap") &&
            !code_name_is(outermost.get(), "__bootstrap"))
            named = get_thread_name_for_frame(outermost.get());
    }
    if (!named) return;
    clear_ref(td->thread_name);
    // The record takes over the new reference; the previous name was released on the line before.
    td->thread_name = named;
    DPRINTF(DPRINTF_FLOW, "SET THREAD NAME %s\n", object_str_for_log(named));
}

// Looks the frame's source path up among the keys of internal_modules_map; the stored value does
// not matter. If the path or the map is lacking, the frame counts as the program's own.
int is_internal_frame_impl(PyObject* frame) {
    const char* path = get_full_path(frame);
    if (!path || !*path || !gSelf.internal_modules_map) return 0;
    size_t n = std::strlen(path);
    bool compiled = n > 4 && (std::strcmp(path + n - 4, ".pyc") == 0 || std::strcmp(path + n - 4, ".pyo") == 0);
    // Compiled files are looked up under their source name by dropping the last letter: "/a/b.pyc"
    // has 8 characters, and the first 7 give "/a/b.py".
    std::string name(path, compiled ? n - 1 : n);
    Ref key = Ref::steal(host_name_as_pystr(name.c_str()));
    if (!key) {
        xpy.PyErr_Clear();
        return 0;
    }
    PyObject* found = xpy.PyDict_GetItem(gSelf.internal_modules_map, key.get());
    return found ? 1 : 0;
}

}  // namespace tracer
