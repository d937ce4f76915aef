/*
 * Holds the tracer's global state and manages the life of the per-thread records. A record is
 * created on first lookup, keyed by its thread state, and can be re-initialised for tracing. When
 * it leaves the table it is marked as removed and freed at once, or by its last user if a mutex
 * hold, a running dispatch or a pin still needs it. init_module_state prepares the tables;
 * init_tracer_core then builds on them, first resetting any earlier initialisation. Changes to the
 * pending counters are followed by refresh_event_gates, because the trace function reads the gates
 * first.
 */
#include "tracer_state.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "accessors.h"
#include "breakpoints.h"
#include "dprintf.h"
#include "exceptions.h"
#include "idle.h"
#include "pathnames.h"
#include "tracer_core.h"

namespace tracer {

// Static storage starts as zeros, so fields whose resting value differs, such as mutex_thread_id
// at -1, are set in init_module_state.
TracerState gSelf;

namespace {

// Overwrites the object fields without releasing them, so the record must be fresh from calloc or
// just cleared. It leaves pins, dispatch and removed_from_table alone. The null stop_frame means
// no stop is wanted, unlike None, which would stop anywhere.
void init_thread_fields(thread_data* td, PyThreadState* tstate) {
    td->tracing = 0;
    td->installed = 0;
    td->tstate = tstate;
    td->thread_id = tstate ? tstate_thread_id(tstate) : -1;
    td->debug_decision = -1;
    td->thread_name = nullptr;
    td->bot_frame = new_none();
    td->stop_frame = nullptr;
    td->return_frame = new_none();
    td->curr_frame = new_none();
    td->first_line = -1;
    td->last_line = -1;
    td->stop_on_leave = 0;
    td->sub_language_frame = nullptr;
    td->sub_language_hook = nullptr;
    td->exiting_bottom = 0;
    td->pending_exception = nullptr;
    td->mutex_count = 0;
    td->f_trace_update_pending = 1;
}

}  // namespace

// A borrowed pointer: it must be reset before its record is freed, or the inline lookup would read
// freed memory.
thread_data* last_thread_record = nullptr;

thread_data* get_thread_data_from_table(PyThreadState* tstate) {
    if (hash_entry* found = hash_find_ptr(&gSelf.thread_table, tstate)) {
        if (auto* td = static_cast<thread_data*>(found->value)) {
            td->thread_id = tstate_thread_id(tstate);
            last_thread_record = td;
            return td;
        }
    }
    int is_new = 0;
    hash_entry* entry = hash_create_ptr(&gSelf.thread_table, tstate, &is_new);
    if (entry && entry->value) {
        auto* td = static_cast<thread_data*>(entry->value);
        td->thread_id = tstate_thread_id(tstate);
        return td;
    }
    auto* td = static_cast<thread_data*>(std::calloc(1, sizeof(thread_data)));
    if (!entry || !td) {
        // An entry without a record must not stay behind in the table.
        if (entry) hash_delete_entry(entry);
        std::free(td);
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return nullptr;
    }
    init_thread_fields(td, tstate);
    entry->value = td;
    last_thread_record = td;
    return td;
}

// Drops the record's references and takes its share out of the global counters. The object fields
// end up null, not None, so init_thread_fields has to run before the record is used again.
void clear_thread_data(thread_data* td) {
    clear_ref(td->thread_name);
    clear_ref(td->bot_frame);
    clear_ref(td->stop_frame);
    clear_ref(td->return_frame);
    clear_ref(td->curr_frame);
    clear_ref(td->sub_language_frame);
    clear_ref(td->sub_language_hook);
    if (td->pending_exception) {
        clear_ref(td->pending_exception);
        gSelf.pending_exception_count -= 1;
    }
    // A value of 1 is pending for this thread alone and was not added to the global count.
    if (td->f_trace_update_pending == kFTraceUpdateCounted) gSelf.pending_f_trace_updates -= 1;
    refresh_event_gates();
    td->tracing = 0;
    td->installed = 0;
    td->stop_on_leave = 0;
    td->exiting_bottom = 0;
    td->mutex_count = 0;
    td->debug_decision = -1;
    td->first_line = -1;
    td->last_line = -1;
    // With tstate null, the inline lookup can no longer match this record to its former thread
    // state.
    td->tstate = nullptr;
    td->f_trace_update_pending = 1;
}

// Does not touch the thread table, so the entry must be gone already. The two global pointers are
// reset first, while the record still exists.
void free_thread_data(thread_data* td) {
    if (last_thread_record == td) last_thread_record = nullptr;
    if (gSelf.mutex_holder == td) gSelf.mutex_holder = nullptr;
    clear_thread_data(td);
    std::free(td);
}

void reinit_thread_data(thread_data* td, PyThreadState* tstate) {
    // Read before clear_thread_data wipes both fields. A record that answered 0 for thread state A
    // keeps 0 when re-initialised for A, but goes to -1 for B, so the callback is asked again.
    int decision = td->tstate == tstate ? td->debug_decision : -1;
    int mutex_count = td->mutex_count;
    int pins = td->pins;
    dispatch_ctx* dispatch = td->dispatch;
    int removed = td->removed_from_table;
    clear_thread_data(td);
    init_thread_fields(td, tstate);
    td->debug_decision = decision;
    td->mutex_count = mutex_count;  // a hold of the mutex outlives the re-initialisation
    td->dispatch = dispatch;
    td->removed_from_table = removed;
    td->pins = pins;
}

void remove_thread_data(PyThreadState* tstate) {
    hash_entry* entry = hash_find_ptr(&gSelf.thread_table, tstate);
    if (!entry) return;
    auto* td = static_cast<thread_data*>(entry->value);
    // The entry goes first, so code run while the record is torn down cannot find it in the table.
    hash_delete_entry(entry);
    if (!td) return;
    if (last_thread_record == td) last_thread_record = nullptr;
    td->removed_from_table = 1;  // freed now, or by its last user
    release_removed_thread_data(td);
}

// Does nothing when the record already shows the wanted state. A failed removal leaves installed
// set, so a later call tries again instead of returning here.
int set_tracer_in_tstate(thread_data* td, bool on) {
    if (on == (td->installed != 0)) return 0;
    int result = on ? set_trace_in_tstate(td->tstate, native_trace_function, gSelf.trace_dispatch_func)
                    : set_trace_in_tstate(td->tstate, nullptr, nullptr);
    if (result == 0) {
        td->installed = on ? 1 : 0;
    } else {
        if (on) td->installed = 0;
        DPRINTF(DPRINTF_FLOW, "Unable to set tracer in tstate %p, current tstate is %p\n",
                static_cast<void*>(td->tstate), static_cast<void*>(current_tstate()));
    }
    return result;
}

// Passes the callback the thread state's address as an integer. An answer of 0 means ignore; other
// numbers, a failed call or a non-integer mean debug. The result is stored in the record, so
// call_debug_thread_cb does not ask again. The caller must have checked that a callback is set.
int ask_debug_thread_cb(thread_data* td) {
    ErrnoGuard errno_guard;
    PyThreadState* ts = current_tstate();
    RecordPin pin(td);  // the callback may call thread_exiting or reset
    Ref callback = Ref::borrow(gSelf.debug_thread_cb);
    PyObject* result = while_tracing(ts, [&] {
        PyObject* id = xpy.PyLong_FromVoidPtr(td->tstate);
        PyObject* r = id ? call_with_one_arg(callback.get(), id) : nullptr;
        xpy_xdecref(id);
        return r;
    });
    if (!result) {
        DPRINTF(DPRINTF_FAILURES, "ignoring failure to call debug_thread_cb");
        xpy.PyErr_Clear();
        td->debug_decision = 1;
        return 1;
    }
    Py_ssize_t value = py2() ? xpy.PyInt_AsSsize_t(result) : xpy.PyLong_AsSsize_t(result);
    xpy_decref(result);
    // -1 is both the conversion's error mark and a possible answer; only a pending exception tells
    // them apart.
    if (value == -1 && xpy.PyErr_Occurred()) {
        xpy.PyErr_Clear();  // a non-integer answer counts as "debug"
        value = 1;
    }
    td->debug_decision = value != 0 ? 1 : 0;
    return static_cast<int>(value != 0);
}

int ensure_tracer_in_tstate(PyThreadState* tstate) {
    if (tstate_traceobj(tstate)) return 1;
    if (!gSelf.trace_started || tstate_tracing(tstate) != 0) return 0;
    thread_data* td = get_thread_data(current_tstate());
    if (!td) {
        xpy.PyErr_Clear();
        return 0;
    }
    RecordPin pin(td);  // the policy callback may end the record
    if (!call_debug_thread_cb(td) || td->removed_from_table) return 0;
    reinit_thread_data(td, tstate);
    install_tracer_into_frames(tstate);
    // reinit_thread_data zeroed installed, so this test shows whether the step above has already
    // set the trace function.
    if (!td->installed) set_tracer_in_tstate(td, true);
    return 1;
}

// Gives the callable room to run when the program is close to its own limit: with a limit of 1000
// and a headroom of 50 it runs under 1050. The old limit is put back even when the call fails and
// null is returned.
PyObject* call_server(PyObject* callable, PyObject* args, int headroom) {
    Ref keep = Ref::borrow(callable);  // the call may replace the callback that holds it
    int limit = xpy.Py_GetRecursionLimit();
    xpy.Py_SetRecursionLimit(limit + headroom);
    PyObject* result = xpy.PyObject_CallObject(callable, args);
    xpy.Py_SetRecursionLimit(limit);
    return result;
}

// Must run before init_tracer_core, which reads trace_dispatch from the module and walks
// in_impl_cache.
void init_module_state(PyObject* module) {
    gSelf.tracer_module = new_ref(module);
    gSelf.mutex_thread_id = -1;
    gSelf.use_canonical_pathnames = 1;
    gSelf.checksums_enabled = 1;
    hash_init(&gSelf.thread_table, 8);
    hash_init(&gSelf.exc_ignore_table, 4);
    hash_init(&gSelf.in_impl_cache, 8);
    pathcanon_create();
    bp_table_init();
    refresh_event_gates();
}

bool idle_period_valid(float seconds) {
    // NaN fails both comparisons and so reaches the error; a test for values outside the range
    // would let it through.
    if (seconds >= 0.0f && seconds <= kMaxIdlePeriodSeconds) return true;
    xpy.PyErr_Format(xpy.PyExc_ValueError, "the idle period must be between 0 and %d seconds",
                     static_cast<int>(kMaxIdlePeriodSeconds));
    return false;
}

int init_tracer_core(float idle_period_seconds, int exception_mode, PyObject* const cb[10]) {
    DPRINTF(DPRINTF_FLOW, "INIT CORE\n");
    // Everything that can fail comes first, so that a failing init leaves the
    // tracer as it was.
    Ref trace_dispatch = Ref::steal(xpy.PyObject_GetAttrString(gSelf.tracer_module, "trace_dispatch"));
    if (!trace_dispatch) return 0;
    // Straight from sys, not by an import: the builtins' __import__ may be the
    // hook this init replaces, wrapping an import function that is gone.
    PyObject* settrace = xpy.PySys_GetObject("settrace");
    // PySys_GetObject lends its reference, so one is taken here for the Ref below to own.
    if (settrace) xpy_incref(settrace);
    if (!settrace) {
        xpy.PyErr_Clear();
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Missing sys attribute: settrace");
        return 0;
    }
    Ref sys_settrace = Ref::steal(settrace);
    Ref new_imports = Ref::steal(xpy.PyList_New(0));
    if (!new_imports) return 0;

    if (gSelf.core_initialised) reset_tracer_core();

    gSelf.trace_started = 0;
    // Expects a period that idle_period_valid accepts, since converting NaN or a negative number
    // to unsigned is undefined. 0.25 seconds becomes 250.
    gSelf.idle_period = idle_period_ms(idle_period_seconds);
    gSelf.idling = 0;
    gSelf.exception_mode = exception_mode;
    PyObject** slots[10] = {&gSelf.install_thread_hooks_cb, &gSelf.get_checksum_cb, &gSelf.idle_cb,
                            &gSelf.line_cb,   &gSelf.return_cb,       &gSelf.exception_cb,
                            &gSelf.quit_cb,   &gSelf.import_cb,       &gSelf.default_import,
                            &gSelf.internal_modules_map};
    // The slots follow the order of the cb array; index 8, the import function, is the one that
    // may be kept.
    for (int i = 0; i < 10; ++i) {
        // Once the hook is in the builtins, a server that passes the builtins'
        // __import__ hands the hook itself: keep what the hook wraps, or every
        // import would call itself.
        if (i == 8 && gSelf.import_hook_func && cb[i] == gSelf.import_hook_func && gSelf.default_import) continue;
        set_ref(*slots[i], cb[i]);
    }
    clear_ref(gSelf.trace_dispatch_func);
    gSelf.trace_dispatch_func = trace_dispatch.release();
    clear_ref(gSelf.sys_settrace);
    gSelf.sys_settrace = sys_settrace.release();
    gSelf.autoquit = 1;
    gSelf.debug_all_threads = 1;
    clear_ref(gSelf.debug_thread_cb);
    gSelf.idle_event_count = 0;
    clear_ref(gSelf.always_stop_excepts);
    clear_ref(gSelf.never_stop_excepts);
    gSelf.idle_check_interval = 10;
    gSelf.next_idle_time = 0;
    bp_table_init();
    clear_exception_ignores();
    clear_ref(gSelf.new_imports);
    gSelf.new_imports = new_imports.release();
    // Cleared only after the loop above, which compares the new import function with the old hook.
    clear_ref(gSelf.import_hook_func);
    gSelf.in_import_cb = 0;
    install_import_hook();
    gSelf.sub_language_active = 0;
    clear_ref(gSelf.sub_language_hooks);
    clear_ref(gSelf.marker_codes);
    clear_ref(gSelf.module_paths);
    clear_ref(gSelf.sub_language_codes);
    // The cached answers were worked out from module_paths, so they go with it. The key is copied
    // out before its entry is deleted, and only then is the code released.
    hash_for_each(&gSelf.in_impl_cache, [](hash_entry* entry) {
        PyObject* code = nullptr;
        std::memcpy(&code, entry->key(), sizeof code);
        hash_delete_entry(entry);
        xpy_decref(code);  // the cache held the code it keyed
    });
    hash_delete_table(&gSelf.in_impl_cache);
    hash_init(&gSelf.in_impl_cache, 8);
    clear_catch_info_state();
    gSelf.pending_exception_count = 0;
    gSelf.pending_f_trace_updates = 0;
    gSelf.use_eval_frame = 1;
    gSelf.save_and_restore_errno = 0;
    idle_init();
    gSelf.core_initialised = 1;
    refresh_event_gates();
    return 1;
}

// Stops tracing while the records are still in the table, then empties it and restores the
// defaults. A record still in use is only marked here, and its last user frees it.
void reset_tracer_core() {
    stop_tracing();
    DPRINTF(DPRINTF_FLOW, "RESET THREAD TABLE\n");
    hash_for_each(&gSelf.thread_table, [](hash_entry* entry) {
        auto* td = static_cast<thread_data*>(entry->value);
        hash_delete_entry(entry);
        if (!td) return;
        if (last_thread_record == td) last_thread_record = nullptr;
        td->removed_from_table = 1;
        release_removed_thread_data(td);
    });
    hash_delete_table(&gSelf.thread_table);
    hash_init(&gSelf.thread_table, 8);
    gSelf.pending_exception_count = 0;
    refresh_event_gates();
    clear_exception_ignores();
    bp_table_reset();
    // The new list is made first, so that without memory the old one stays in place.
    if (PyObject* fresh = xpy.PyList_New(0)) {
        clear_ref(gSelf.new_imports);
        gSelf.new_imports = fresh;
    } else {
        xpy.PyErr_Clear();
    }
    gSelf.autoquit = 1;
    gSelf.debug_all_threads = 1;
    // With no callback set, call_debug_thread_cb answers 1 and threads are debugged by default.
    clear_ref(gSelf.debug_thread_cb);
    clear_ref(gSelf.always_stop_excepts);
    clear_ref(gSelf.never_stop_excepts);
    clear_catch_info_state();
    select_eval_frame_hook();
}

}  // namespace tracer
