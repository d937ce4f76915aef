// Set-up, tuning, tracing and stepping, threads and the debug-server mutex.
#include "api.h"
#include "breakpoints.h"
#include "conames.h"
#include "dprintf.h"
#include "exceptions.h"
#include "idle.h"

#include <cstdio>

namespace tracer {

namespace {


PyObject* none_result() { return new_none(); }

// Reports a failed f_trace update of a step command.
PyObject* step_result(int failed) {
    if (!failed) return none_result();
    // An exception already set tells more and is kept. Without one the interpreter would raise
    // SystemError for a null result, so a RuntimeError is supplied.
    if (!xpy.PyErr_Occurred())
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Failed to set update_all_f_ftrace_in_thread");
    return nullptr;
}

// Stores what a step command asks for, before the command calls update_stack. A null
// `return_frame` leaves the stored one as it is, while Py_None replaces it. Commands that name no
// lines pass -1 for both `first` and `last`.
void set_step(thread_data* td, PyObject* stop_frame, int stop_on_leave, PyObject* return_frame, int first, int last) {
    set_ref(td->stop_frame, stop_frame);
    td->stop_on_leave = stop_on_leave;
    if (return_frame) set_ref(td->return_frame, return_frame);
    td->first_line = first;
    td->last_line = last;
}

// Call it after set_step, since the update is handed the record that set_step has filled. A
// nonzero result goes to step_result.
int update_stack(thread_data* td) { return update_all_f_trace_in_thread(td->tstate, td); }

thread_data* record_for_mutex() {
    // A hold taken before a reset belongs to the record the reset removed.
    PyThreadState* ts = current_tstate();
    // Looking in the table first could give this thread a fresh record, and a release would then
    // run on a record that never took the mutex.
    if (gSelf.mutex_holder && ts && gSelf.mutex_holder->tstate == ts) return gSelf.mutex_holder;
    thread_data* td = calling_thread_record();
    if (!td && !xpy.PyErr_Occurred())
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Unable to get debugger per-thread data");
    return td;
}

// A reset frees the breakpoints a condition of this thread may be walking;
// another thread's reset waits for the walk (in the table's own reset).
bool reset_allowed() {
    if (!bp_table_walking()) return true;
    xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "the tracer cannot be reset while a breakpoint condition runs");
    return false;
}

// What a raise statement accepts: a class derived from BaseException or an
// instance of one (on 2.x also classic classes).
bool is_exception_class_or_instance(PyObject* value) {
    // The dictionary and the class are both borrowed, so nothing is released here. If
    // BaseException cannot be found, every value is refused.
    PyObject* builtins = xpy.PyEval_GetBuiltins();
    PyObject* base = builtins ? xpy.PyDict_GetItemString(builtins, "BaseException") : nullptr;
    if (!base) return false;
    // A class is tested by its ancestry, an instance by its type. ValueError passes here and
    // ValueError("x") passes at the last line, while the int 3 passes neither.
    if (xpy_type_check(value, xpy.PyType_Type)) return xpy.PyType_IsSubtype(value, base) != 0;
    if (py2() && xpy_type_check(value, xpy.PyClass_Type)) return true;
    return xpy_type_check(value, base);
}

// Whether an import function was given for default_import: it must import
// sys as the builtins' __import__ does (sys is always loaded, so nothing else
// runs). The tracer's own hook stands for the import function it wraps,
// which passed this test when it was given.
bool is_import_function(PyObject* candidate) {
    if (gSelf.import_hook_func && candidate == gSelf.import_hook_func && gSelf.default_import) return true;
    // PySys_GetObject and PyDict_GetItemString return borrowed references; only `name` and
    // `imported` are owned.
    PyObject* modules = xpy.PySys_GetObject("modules");
    PyObject* sys = modules && xpy_type_check(modules, xpy.PyDict_Type) ? xpy.PyDict_GetItemString(modules, "sys")
                                                                        : nullptr;
    Ref name = Ref::steal(py2() ? xpy.PyString_FromString("sys") : xpy.PyUnicode_FromString("sys"));
    // With no sys module or no name object the candidate is not called and the test fails.
    Ref imported = sys && name ? Ref::steal(call_with_one_arg(candidate, name.get())) : Ref();
    // Whatever the candidate raised is dropped, so that fn_init can report its own TypeError.
    xpy.PyErr_Clear();
    // Identity is required: a callable that returns None, or some other module, is refused.
    return imported && imported.get() == sys;
}

}  // namespace

bool require_core() {
    // On false the exception is already set, so a caller just returns null.
    if (gSelf.core_initialised) return true;
    xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "framehook_x64.init() has not been called");
    return false;
}

thread_data* calling_thread_record() {
    PyThreadState* ts = current_tstate();
    // Null when the thread has no thread state, or when no record could be had; the first case
    // sets no exception.
    return ts ? get_thread_data(ts) : nullptr;
}

// The address is converted as a signed number, as thread_id_from reads it, so an id makes the
// round trip unchanged.
PyObject* make_thread_id(PyThreadState* ts) { return xpy.PyLong_FromSsize_t(reinterpret_cast<Py_ssize_t>(ts)); }

// Only the conversion is checked, not whether the address belongs to a live thread state. The
// callers here look it up with find_thread_data and handle a missing record.
bool thread_id_from(PyObject* value, PyThreadState** out) {
    Py_ssize_t id = py2() ? xpy.PyInt_AsSsize_t(value) : xpy.PyLong_AsSsize_t(value);
    if (id == -1 && xpy.PyErr_Occurred()) return false;
    *out = reinterpret_cast<PyThreadState*>(id);
    return true;
}

// The result is borrowed from `args`, so it is valid for the length of the call and must not be
// released.
PyObject* positional(PyObject* args, Py_ssize_t index, const char* function) {
    if (!xpy_type_check(args, xpy.PyTuple_Type) || xpy.PyTuple_Size(args) <= index) {
        // The index counts from 0 and the message from 1: a missing index 0 reads "takes at least
        // 1 argument(s)".
        xpy.PyErr_Format(xpy.PyExc_TypeError, "%s() takes at least %d argument(s)", function,
                         static_cast<int>(index + 1));
        return nullptr;
    }
    return xpy.PyTuple_GetItem(args, index);
}

// ---- Set-up and teardown ----------------------------------------------------

PyObject* fn_init(PyObject*, PyObject* args) {
    // The arguments are checked in turn and init_tracer_core comes last, so a rejected one never
    // reaches it. The objects in `cb` are borrowed from `args`.
    float idle_period = 0;
    int exception_mode = 0;
    PyObject* cb[10] = {};
    DPRINTF(DPRINTF_FLOW, "STARTING FRAMEHOOK INIT\n");
    std::fflush(stdout);
    std::fflush(stderr);
    if (!xpy.PyArg_ParseTuple(args, "fiOOOOOOOOOO:tracer_init", &idle_period, &exception_mode, &cb[0], &cb[1],
                              &cb[2], &cb[3], &cb[4], &cb[5], &cb[6], &cb[7], &cb[8], &cb[9]))
        return nullptr;
    // Runs parallel to cb[0] to cb[6]; a change in the order of the callbacks must be made here
    // too.
    static const char* const kNotCallable[] = {
        "install_thread_hooks_cb must be callable", "get_checksum_cb must be callable", "idle_cb must be callable",
        "line_cb must be callable", "return_cb must be callable", "exception_cb must be callable",
        "quit_cb must be callable"};
    for (int i = 0; i < 7; ++i) {
        if (!xpy.PyCallable_Check(cb[i])) {
            xpy.PyErr_SetString(xpy.PyExc_TypeError, kNotCallable[i]);
            return nullptr;
        }
    }
    // Of the callbacks only this one may be None.
    if (cb[7] != xpy.Py_None && !xpy.PyCallable_Check(cb[7])) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "import_cb must be None or callable");
        return nullptr;
    }
    if (!xpy.PyCallable_Check(cb[8])) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "default_import must be callable");
        return nullptr;
    }
    if (!xpy_type_check(cb[9], xpy.PyDict_Type)) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "internal_modules_map must be a dict");
        return nullptr;
    }
    // Returning null with no message relies on the failed check having set the exception, as
    // reset_allowed does.
    if (!idle_period_valid(idle_period) || !reset_allowed()) return nullptr;
    // Checked last: it calls the function.
    if (!is_import_function(cb[8])) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "default_import must be an import function");
        return nullptr;
    }
    if (!init_tracer_core(idle_period, exception_mode, cb)) return nullptr;
    DPRINTF(DPRINTF_FLOW, "DONE WITH INIT FRAMEHOOK\n");
    return none_result();
}

PyObject* fn_reset(PyObject*, PyObject*) {
    DPRINTF(DPRINTF_FLOW, "RESET REACHED\n");
    // Refused before anything is torn down. With no core set up the call does nothing and still
    // returns None.
    if (!reset_allowed()) return nullptr;
    if (gSelf.core_initialised) reset_tracer_core();
    return none_result();
}

PyObject* fn_destroy(PyObject*, PyObject*) {
    DPRINTF(DPRINTF_FLOW, "DESTROY REACHED\n");
    DPRINTF(DPRINTF_FLOW, "DESTROY REACHED\n");
    // Follows the same steps as fn_reset, including the refusal while a breakpoint condition runs.
    if (!reset_allowed()) return nullptr;
    if (gSelf.core_initialised) reset_tracer_core();
    return none_result();
}

// ---- Tuning -----------------------------------------------------------------

#define INT_SETTER(c_name, format, target)                         \
    PyObject* fn_##c_name(PyObject*, PyObject* args) {  \
        int value = 0;                                             \
        if (!xpy.PyArg_ParseTuple(args, format, &value)) return nullptr; \
        target = value;                                            \
        return none_result();                                      \
    }
// The format has no units before the colon, so passing any argument is a TypeError.
#define INT_GETTER(c_name, format, source)                         \
    PyObject* fn_##c_name(PyObject*, PyObject* args) {  \
        if (!xpy.PyArg_ParseTuple(args, format)) return nullptr;   \
        return make_int(source);                                   \
    }

// These setters store the integer as given, with no reduction to 0 or 1, and work before init too.
// A failed parse leaves the old value in place.
INT_SETTER(set_autoquit, "i:set_autoquit", gSelf.autoquit)
INT_SETTER(set_debug_all_threads, "i:set_debug_all_threads", gSelf.debug_all_threads)
INT_SETTER(set_save_and_restore_errno, "i:set_save_and_restore_errno", gSelf.save_and_restore_errno)
INT_GETTER(get_save_and_restore_errno, ":get_save_and_restore_errno", gSelf.save_and_restore_errno)
INT_SETTER(set_use_canonical_pathnames, "i:set_use_canonical_pathnames", gSelf.use_canonical_pathnames)
INT_GETTER(get_use_canonical_pathnames, ":get_use_canonical_pathnames", gSelf.use_canonical_pathnames)
INT_SETTER(enable_checksums, "i:enable_checksums", gSelf.checksums_enabled)
INT_GETTER(get_use_eval_frame, ":get_use_eval_frame", gSelf.use_eval_frame)
INT_GETTER(get_use_idle_thread, ":get_use_idle_thread", gSelf.use_idle_thread)
INT_GETTER(get_dprintf_mask, ":get_dprintf_mask", static_cast<Py_ssize_t>(get_dprintf_mask()))

PyObject* fn_set_idle_period(PyObject*, PyObject* args) {
    float seconds = 0;
    if (!xpy.PyArg_ParseTuple(args, "f:tracer_set_idle_period", &seconds)) return nullptr;
    // An invalid period returns before the store, so the one in use stays.
    if (!idle_period_valid(seconds)) return nullptr;
    gSelf.idle_period = idle_period_ms(seconds);
    // Must follow the store, so that the gates are worked out with the new period.
    refresh_event_gates();
    return none_result();
}

PyObject* fn_set_debug_thread_cb(PyObject*, PyObject* args) {
    PyObject* callback = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O:set_debug_thread_cb", &callback)) return nullptr;
    // None removes the callback, which is kept as null.
    set_ref(gSelf.debug_thread_cb, callback == xpy.Py_None ? nullptr : callback);
    // Puts each known thread back to -1, so that a decision made under the previous callback does
    // not outlive it.
    hash_for_each(&gSelf.thread_table, [](hash_entry* e) { static_cast<thread_data*>(e->value)->debug_decision = -1; });
    return none_result();
}

PyObject* fn_set_dprintf_mask(PyObject*, PyObject* args) {
    int mask = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:set_dprintf_mask", &mask)) return nullptr;
    // The argument is parsed as a signed int and reinterpreted: -1 turns on all bits of the mask.
    set_dprintf_mask(static_cast<unsigned>(mask));
    return none_result();
}

PyObject* fn_set_dprintf_file(PyObject*, PyObject* args) {
    PyObject* file = nullptr;
    Py_ssize_t fileno = -1, handle = 0;
    // All three arguments are required, so the initial values of `fileno` and `handle` are never
    // passed on.
    if (!xpy.PyArg_ParseTuple(args, "Onn:set_dprintf_file", &file, &fileno, &handle)) return nullptr;
    set_dprintf_file_impl(file, fileno, static_cast<uintptr_t>(handle));
    return none_result();
}

PyObject* fn_set_use_eval_frame(PyObject*, PyObject* args) {
    int value = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:set_use_eval_frame", &value)) return nullptr;
    gSelf.use_eval_frame = value;
    // Before init only the setting is stored; there is no core yet whose hook could be chosen.
    if (gSelf.core_initialised) select_eval_frame_hook();
    return none_result();
}

PyObject* fn_set_use_idle_thread(PyObject*, PyObject* args) {
    int value = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:set_use_idle_thread", &value)) return nullptr;
    // Remembered because the stored setting is compared after the change: setting the same value
    // again must not cost a walk over all threads.
    int was = gSelf.use_idle_thread;
    if (!set_use_idle_thread_impl(value)) return nullptr;
    // The threads are updated only in a running trace and only for a real change. The new setting
    // is already in force by then, so a failed update is cleared and the call still succeeds.
    if (gSelf.core_initialised && gSelf.trace_started && was != gSelf.use_idle_thread &&
        sync_update_f_trace_in_all_threads() != 0)
        xpy.PyErr_Clear();
    return none_result();
}

// ---- Tracing and stepping ---------------------------------------------------

PyObject* fn_start_trace(PyObject*, PyObject*) {
    if (!require_core()) return nullptr;
    start_tracing();
    // start_tracing's result is not used here, so the error state is what shows a failure.
    if (xpy.PyErr_Occurred()) return nullptr;
    return none_result();
}

PyObject* fn_stop_trace(PyObject*, PyObject* args) {
    DPRINTF(DPRINTF_FLOW, "STOP TRACE AFTER %i INSTRUCTIONS\n", gSelf.event_count);
    DPRINTF(DPRINTF_FLOW, "%i IMPORT HOOK CALLS WERE MADE\n", gSelf.import_hook_calls);
    DPRINTF(DPRINTF_FLOW, "%i UNIQUE IMPORTS WERE MADE\n", 0);
    // The counters above are logged even when this parse fails, but tracing is stopped only after
    // it succeeds.
    if (!xpy.PyArg_ParseTuple(args, ":tracer_stop_trace")) return nullptr;
    stop_tracing();
    return none_result();
}

// Declares `td` in the function that uses it and returns from that function on failure, so it must
// stand as a statement at the top level of the body, once. A null format skips the parsing, for
// commands that ignore their arguments or have parsed them already.
#define STEP_PREAMBLE(format)                                                 \
    if (format && !xpy.PyArg_ParseTuple(args, format)) return nullptr;         \
    if (!require_core()) return nullptr;                                      \
    thread_data* td = calling_thread_record();                                 \
    if (!td) return nullptr;

PyObject* fn_step_into(PyObject*, PyObject* args) {
    // No frame is singled out: stop_frame and return_frame both become None and stop_on_leave is
    // off. Compare fn_continue_run, which stores a null stop_frame; null and None are different
    // states.
    STEP_PREAMBLE(":step_into")
    set_step(td, xpy.Py_None, 0, xpy.Py_None, -1, -1);
    return step_result(update_stack(td));
}

PyObject* fn_step_over(PyObject*, PyObject* args) {
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    (void)args;
    // The current frame is both the stop frame and the return frame, and stop_on_leave is set for
    // the case that it ends first.
    PyObject* current = td->curr_frame;
    set_step(td, current, 1, current, -1, -1);
    return step_result(update_stack(td));
}

PyObject* fn_step_over_line(PyObject*, PyObject* args) {
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    (void)args;
    PyObject* current = td->curr_frame;
    int line = current != xpy.Py_None ? get_frame_lineno(current) : -1;
    set_step(td, current, 1, current, line, line);
    return step_result(update_stack(td));
}

PyObject* fn_step_over_line_range(PyObject*, PyObject* args) {
    int first = 0, last = 0;
    // Parsed ahead of the preamble, which therefore gets a null format. The pair is stored as
    // given, so (10, 14) sets first_line to 10 and last_line to 14.
    if (!xpy.PyArg_ParseTuple(args, "ii", &first, &last)) return nullptr;
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    PyObject* current = td->curr_frame;
    set_step(td, current, 1, current, first, last);
    return step_result(update_stack(td));
}

PyObject* fn_step_out(PyObject*, PyObject* args) {
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    (void)args;
    // Keeps the target alive until set_step has stored it; both sources below return a new
    // reference.
    Ref target;
    if (td->sub_language_hook) {
        target = Ref::steal(xpy.PyObject_CallMethod(td->sub_language_hook, "_GetStepOutFrame", "O", td->curr_frame));
        // An exception in the hook returns before set_step, so the thread's earlier step state
        // stands.
        if (!target) return nullptr;
    } else if (td->curr_frame != xpy.Py_None) {
        // At the bottom of the stack this is null, and None is stored as the stop frame instead.
        target = Ref::steal(get_frame_back(td->curr_frame));
    }
    // The frame being left is recorded as the return frame, separately from the one to stop in.
    set_step(td, target ? target.get() : xpy.Py_None, 1, td->curr_frame, -1, -1);
    return step_result(update_stack(td));
}

PyObject* fn_step_out_to_frame(PyObject*, PyObject* args) {
    PyObject* frame = nullptr;
    // The frame is taken as "O", with no type check, so frame-like objects of a sub-language are
    // accepted as well.
    if (!xpy.PyArg_ParseTuple(args, "O:step_out_to_frame", &frame)) return nullptr;
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    set_step(td, frame, 1, xpy.Py_None, -1, -1);
    return step_result(update_stack(td));
}

PyObject* fn_continue_run(PyObject*, PyObject* args) {
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    (void)args;
    // The null stop frame sets this apart from stepping, where a frame or None is stored. The
    // stack is still updated, since the trace functions may have to change.
    set_step(td, nullptr, 0, xpy.Py_None, -1, -1);
    return step_result(update_stack(td));
}

PyObject* fn_stop(PyObject*, PyObject* args) {
    STEP_PREAMBLE(static_cast<const char*>(nullptr))
    (void)args;
    // Null for the return frame keeps the one stored before; fn_step_into, otherwise the same,
    // replaces it with None.
    set_step(td, xpy.Py_None, 0, nullptr, -1, -1);
    return step_result(update_stack(td));
}

// ---- Threads ------------------------------------------------------------------

PyObject* fn_get_threads(PyObject*, PyObject*) {
    PyObject* list = xpy.PyList_New(0);
    if (!list) {
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return nullptr;
    }
    bool failed = false;
    hash_for_each(&gSelf.thread_table, [&](hash_entry* e) {
        // The callback has no way to end the walk, so after a failure the remaining entries are
        // passed over. This also avoids calling Python with an exception pending.
        if (failed) return;
        Ref id = Ref::steal(make_thread_id(static_cast<thread_data*>(e->value)->tstate));
        // PyList_Append takes its own reference, and `id` gives up the first one at the end of the
        // callback.
        if (!id || xpy.PyList_Append(list, id.get()) != 0) failed = true;
    });
    if (failed) {
        // A partly filled list is released and the exception from the failed step goes to the
        // caller.
        xpy_decref(list);
        return nullptr;
    }
    return list;
}

PyObject* fn_get_curr_frame(PyObject*, PyObject* args) {
    PyObject* arg = positional(args, 0, "get_curr_frame");
    PyThreadState* ts = nullptr;
    if (!arg || !thread_id_from(arg, &ts)) return nullptr;
    thread_data* td = find_thread_data(ts);
    // The lookup creates no record, so a thread not in the table raises IndexError.
    // fn_get_thread_name returns None in the same case.
    if (!td) {
        xpy.PyErr_SetString(xpy.PyExc_IndexError, "get_curr_frame called for unknown or terminated thread");
        return nullptr;
    }
    // A record with no current frame gives None, never a null result.
    return new_ref(td->curr_frame ? td->curr_frame : xpy.Py_None);
}

PyObject* fn_get_thread_name(PyObject*, PyObject* args) {
    PyObject* arg = nullptr;
    PyThreadState* ts = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O:get_thread_name", &arg) || !thread_id_from(arg, &ts)) return nullptr;
    thread_data* td = find_thread_data(ts);
    return new_ref(td && td->thread_name ? td->thread_name : xpy.Py_None);
}

PyObject* fn_is_botframe(PyObject*, PyObject* args) {
    PyObject* frame = positional(args, 0, "is_botframe");
    if (!frame) return nullptr;
    thread_data* td = find_thread_data(current_tstate());
    // Compared by identity with the calling thread's own bottom frame; a thread without a record
    // gets false.
    return make_bool_int(td && td->bot_frame == frame);
}

PyObject* fn_get_tracing(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_tracing")) return nullptr;
    // Judged by whether the table holds any thread record, not by trace_started.
    return make_bool_int(gSelf.thread_table.entry_count > 0);
}

PyObject* fn_get_current_tstate_id(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_current_tstate_id")) return nullptr;
    return make_thread_id(current_tstate());
}

PyObject* fn_get_thread_ident_for_tstate_id(PyObject*, PyObject* args) {
    PyObject* arg = nullptr;
    PyThreadState* ts = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O:get_thread_ident_for_tstate_id", &arg) || !thread_id_from(arg, &ts))
        return nullptr;
    thread_data* td = find_thread_data(ts);
    // An unknown thread is no error here and gives None.
    if (!td) return new_none();
    return xpy.PyLong_FromLongLong(td->thread_id);
}

PyObject* fn_raise_exception(PyObject*, PyObject* args) {
    PyObject *unused = nullptr, *exc = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "OO:raise_exception", &unused, &exc)) return nullptr;
    // Checked now because the object is only stored, to be raised later, when the mistake could no
    // longer be reported to this caller.
    if (exc != xpy.Py_None && !is_exception_class_or_instance(exc)) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "raise_exception() needs an exception class or instance, or None");
        return nullptr;
    }
    thread_data* td = calling_thread_record();
    if (!td) return nullptr;
    // pending_exception_count counts the records that hold an exception, so a replaced one is
    // taken off first. Setting a second exception moves the count from 1 to 0 and back to 1;
    // passing None leaves it at 0.
    if (td->pending_exception) {
        clear_ref(td->pending_exception);
        gSelf.pending_exception_count -= 1;
    }
    if (exc == xpy.Py_None) {
        DPRINTF(DPRINTF_FLOW, "Clearing pending exception\n");
    } else {
        DPRINTF(DPRINTF_FLOW, "Setting pending exception to %p\n", static_cast<void*>(exc));
        td->pending_exception = new_ref(exc);
        gSelf.pending_exception_count += 1;
    }
    // Comes after the count has its final value, and runs for None too, because clearing changes
    // the count as well.
    refresh_event_gates();
    return none_result();
}

PyObject* fn_is_internal_frame(PyObject*, PyObject* args) {
    PyObject* frame = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O!:is_internal_frame", xpy.PyFrame_Type, &frame)) return nullptr;
    int result = is_internal_frame_impl(frame);
    // The error state is tested before the number is used, so a failure is not returned as an
    // ordinary answer.
    if (xpy.PyErr_Occurred()) return nullptr;
    return make_bool_int(result != 0);
}

PyObject* fn_get_frame_file(PyObject*, PyObject* args) {
    PyObject* frame = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O!:get_frame_file", xpy.PyFrame_Type, &frame)) return nullptr;
    const char* path = get_full_path(frame);
    if (!path) {
        // A null path has two meanings: a failure when an exception is set, and otherwise a frame
        // with no file to name, shown as None.
        if (xpy.PyErr_Occurred()) return nullptr;
        return new_none();
    }
    // Goes through surrogateescape, so a path with bytes that are not UTF-8 still reaches Python.
    return host_name_as_pystr(path);
}

// Shares its implementation with fn_bootstrap_new_thread; the flag is what tells a new thread's
// first call from an ordinary one.
PyObject* fn_trace_dispatch(PyObject*, PyObject* args) { return trace_dispatch_from_python(args, false); }

PyObject* fn_bootstrap_new_thread(PyObject*, PyObject* args) {
    return trace_dispatch_from_python(args, true);
}

PyObject* fn_thread_exiting(PyObject*, PyObject*) {
    // Only the calling thread's record is removed. Without a thread state there is nothing to
    // remove.
    if (PyThreadState* ts = current_tstate()) remove_thread_data(ts);
    return none_result();
}

// ---- dbgserver mutex ------------------------------------------------------------

PyObject* fn_acquire_dbgserver_mutex(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":acquire_dbgserver_mutex")) return nullptr;
    // Acquire, release and the held test all find the record this way, so they agree on it even
    // after a reset.
    thread_data* td = record_for_mutex();
    if (!td) return nullptr;
    return make_int(acquire_dbgserver_mutex(td));
}

PyObject* fn_release_dbgserver_mutex(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":release_dbgserver_mutex")) return nullptr;
    thread_data* td = record_for_mutex();
    if (!td) return nullptr;
    // Run on the record that holds the mutex if this thread is the holder, even when the table no
    // longer has it.
    release_dbgserver_mutex(td);
    return none_result();
}

PyObject* fn_is_dbgserver_mutex_held(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":is_dbgserver_mutex_held")) return nullptr;
    thread_data* td = record_for_mutex();
    if (!td) return nullptr;
    // Both parts are needed: the record must have a hold counted, and the mutex must be registered
    // to this same thread.
    return make_bool_int(td->mutex_count > 0 && td->thread_id == gSelf.mutex_thread_id);
}

}  // namespace tracer
