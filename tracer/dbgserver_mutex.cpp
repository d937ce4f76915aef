// One thread at a time inside the debug server: a lock made recursive per
// thread by a hold count, waited for with the interpreter lock released.
#include <cerrno>

#include "breakpoints.h"
#include "dprintf.h"
#include "tracer_core.h"
#include "xpy_platform.h"

namespace tracer {

namespace {
// A reset while this thread holds the mutex leaves the hold with the record
// it removed; the thread's new record shares that hold.
thread_data* holding_record(thread_data* td) {
    thread_data* holder = gSelf.mutex_holder;
    if (td->mutex_count == 0 && holder && holder != td && holder->tstate == td->tstate && holder->mutex_count > 0)
        return holder;
    return td;
}

// A walk of the breakpoint tables waits for the lock only while no thread
// waits for the tables: the lock's holder may be one of those, waiting for
// this walk to end. It then goes without, as when the lock fails.
int acquire_lock_in_walk() {
    for (;;) {
        if (xpy.PyThread_acquire_lock(gSelf.dbgserver_lock, NOWAIT_LOCK)) return 1;
        if (bp_table_wanted()) return 0;
        PyThreadState* saved = xpy.PyEval_SaveThread();
        sleep_a_moment();
        xpy.PyEval_RestoreThread(saved);
    }
}
}  // namespace

int acquire_dbgserver_mutex(thread_data* td) {
    td = holding_record(td);
    if (td->mutex_count > 0) {
        td->mutex_count += 1;
        return 1;
    }
    // Without a lock there is no mutual exclusion to give: fail rather than
    // let two threads into the server.
    if (!gSelf.dbgserver_lock) return 0;
    int saved_errno = errno;
    int got = xpy.PyThread_acquire_lock(gSelf.dbgserver_lock, NOWAIT_LOCK);
    if (!got) {
        // While this thread waits, another may reset the tracer or end this
        // thread's record: the record stays until the wait is over.
        td->pins += 1;
        if (bp_table_walking()) {
            got = acquire_lock_in_walk();
        } else {
            PyThreadState* saved = xpy.PyEval_SaveThread();
            got = xpy.PyThread_acquire_lock(gSelf.dbgserver_lock, WAIT_LOCK);
            xpy.PyEval_RestoreThread(saved);
        }
        td->pins -= 1;
    }
    errno = saved_errno;
    if (!got) {
        release_removed_thread_data(td);
        return 0;
    }
    gSelf.mutex_thread_id = td->thread_id;
    gSelf.mutex_holder = td;
    td->mutex_count = 1;
    refresh_event_gates();
    if (gSelf.use_idle_thread) update_trace_lines_in_other_leaf_frames();
    return 1;
}

void release_dbgserver_mutex(thread_data* td) {
    td = holding_record(td);
    if (td->mutex_count <= 0) return;  // nothing held: a stray release changes nothing
    td->mutex_count -= 1;
    if (td->mutex_count == 0 && gSelf.mutex_thread_id == td->thread_id) {
        int saved_errno = errno;
        xpy.PyThread_release_lock(gSelf.dbgserver_lock);
        errno = saved_errno;
        gSelf.mutex_thread_id = -1;
        if (gSelf.mutex_holder == td) gSelf.mutex_holder = nullptr;
        refresh_event_gates();
        if (gSelf.use_idle_thread) update_trace_lines_in_other_leaf_frames();
    }
    release_removed_thread_data(td);
}

int dispatch_ctx_acquire_mutex(dispatch_ctx* ctx) {
    if (ctx->mutex_acquired) return 1;
    thread_data* td = ctx->thread;
    if (!acquire_dbgserver_mutex(td)) {
        DPRINTF(DPRINTF_FLOW, "acquire_dbgserver_mutex failed: probable OS mutex error\n");
        return 0;
    }
    if (td->tracing && !td->removed_from_table && td->tstate == current_tstate()) {
        ctx->mutex_acquired = 1;
        return 1;
    }
    DPRINTF(DPRINTF_FLOW, "Releasing acquired mutex in dispatch_ctx_acquire_mutex because callback should not be made\n");
    DPRINTF(DPRINTF_FLOW, "  ->tracing = %d, ->removed_from_table = %d\n", td->tracing, td->removed_from_table);
    release_dbgserver_mutex(td);
    return 0;
}

}  // namespace tracer

namespace tracer {

PyObject* get_file_checksum(const char* path) {
    if (!gSelf.checksums_enabled || !gSelf.get_checksum_cb) return new_none();
    PyThreadState* ts = current_tstate();
    thread_data* td = ts ? get_thread_data(ts) : nullptr;
    if (!td) {
        xpy.PyErr_Clear();
        return new_none();
    }
    RecordPin pin(td);
    dispatch_ctx* ctx = td->dispatch;
    bool taken_here = false;
    if (ctx) {
        if (!dispatch_ctx_acquire_mutex(ctx)) return new_none();
    } else {
        if (!acquire_dbgserver_mutex(td)) return new_none();
        taken_here = true;
    }
    PyObject* name = host_name_as_pystr(path);
    PyObject* result = nullptr;
    if (name) {
        Ref callback = Ref::borrow(gSelf.get_checksum_cb);
        // Outside a trace event the server's code would be traced itself.
        if (ctx) result = call_with_one_arg(callback.get(), name);
        else result = while_tracing(ts, [&] { return call_with_one_arg(callback.get(), name); });
        xpy_decref(name);
    }
    if (taken_here) release_dbgserver_mutex(td);
    if (!result) {
        DPRINTF_FAILURE("Failure: get_file_checksum()\n");
        xpy.PyErr_Clear();
        return new_none();
    }
    return result;
}

}  // namespace tracer
