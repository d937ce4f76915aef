// One thread at a time inside the debug server: a lock made recursive per
// thread by a hold count, waited for with the interpreter lock released.
#include <cerrno>

#include "dprintf.h"
#include "tracer_core.h"

namespace tracer {

int acquire_dbgserver_mutex(thread_data* td) {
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
        PyThreadState* saved = xpy.PyEval_SaveThread();
        got = xpy.PyThread_acquire_lock(gSelf.dbgserver_lock, WAIT_LOCK);
        xpy.PyEval_RestoreThread(saved);
    }
    errno = saved_errno;
    if (!got) return 0;
    gSelf.mutex_thread_id = td->thread_id;
    td->mutex_count = 1;
    if (gSelf.use_idle_thread) update_trace_lines_in_other_leaf_frames();
    return 1;
}

void release_dbgserver_mutex(thread_data* td) {
    if (td->mutex_count <= 0) return;  // nothing held: a stray release changes nothing
    td->mutex_count -= 1;
    if (td->mutex_count == 0 && gSelf.mutex_thread_id == td->thread_id) {
        int saved_errno = errno;
        xpy.PyThread_release_lock(gSelf.dbgserver_lock);
        errno = saved_errno;
        gSelf.mutex_thread_id = -1;
        if (gSelf.use_idle_thread) update_trace_lines_in_other_leaf_frames();
    }
    if (td->mutex_count == 0 && td->removed_from_table && !td->dispatch) free_thread_data(td);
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
