#include "idle.h"

#include <cstdlib>

#include "accessors.h"
#include "dprintf.h"
#include "tracer_core.h"
#include "xpy_platform.h"

namespace tracer {

namespace {

struct IdleThread {
    unsigned long thread_id;
    uint8_t stop_requested;
    uint8_t saw_finalising;                 // stopped itself: the interpreter is finalising
    PyThread_type_lock wake_lock;           // held by the starter; released to stop the thread
    PyThread_type_lock acquiring_gil_lock;  // held by the thread while it waits for the interpreter lock
};

struct SingleData {
    uint8_t unusable;
    uint8_t exit_requested;
    uint8_t low_level_exit;
    uint8_t initialised;
    IdleThread* idle_thread;
    PyThread_type_lock lock;
    uint8_t pending_call_scheduled;
    uint64_t pending_call_time;
    PyThreadState* tstate;  // the idle thread's own, made once and kept for the process
};

SingleData single;

void lock_single() { xpy.PyThread_acquire_lock(single.lock, WAIT_LOCK); }
void unlock_single() { xpy.PyThread_release_lock(single.lock); }

bool idle_due() {
    return gSelf.trace_started && !gSelf.idling && gSelf.idle_period > 0 && tick_count_ms() >= gSelf.next_idle_time;
}

// The lock is released before idle_cb runs: the callback may stop tracing,
// which takes it again.
int pending_call_callback(void*) {
    lock_single();
    single.pending_call_scheduled = 0;
    unlock_single();
    if (gSelf.trace_started) check_and_call_idle_callback();
    return 0;
}

// Stops the running thread, if any; the caller holds the record's lock.
void stop_locked(IdleThread** waiting) {
    IdleThread* thread = single.idle_thread;
    if (!thread) return;
    single.idle_thread = nullptr;
    thread->stop_requested = 1;
    xpy.PyThread_release_lock(thread->wake_lock);
    if (waiting) *waiting = thread;
}

// Whether the interpreter has begun to finalise, asked with the interpreter
// lock held. Its first step ends the threading module's main thread; pending
// calls are refused soon after (3.8 prints a SystemError for each one), long
// before the exit hooks run. With the lock held neither step can come between
// this answer and what the caller does with it.
bool interpreter_finalising() {
    if (xpy.Py_IsFinalizing()) return true;
    PyObject* modules = xpy.PySys_GetObject("modules");
    PyObject* threading = modules && xpy_type_check(modules, xpy.PyDict_Type)
                              ? xpy.PyDict_GetItemString(modules, "threading")
                              : nullptr;
    if (!threading) return false;
    Ref main = Ref::steal(xpy.PyObject_GetAttrString(threading, "_main_thread"));
    Ref stopped = main ? Ref::steal(xpy.PyObject_GetAttrString(main.get(), "_is_stopped")) : Ref();
    xpy.PyErr_Clear();
    return stopped && stopped.get() == xpy.Py_True;
}

// The thread ends of itself; the exit hooks find no thread to stop. The
// caller holds the record's lock.
void stop_at_finalising(IdleThread* self) {
    self->stop_requested = 1;
    self->saw_finalising = 1;
    if (single.idle_thread == self) single.idle_thread = nullptr;
}

// Schedules the pending call with the interpreter lock held, which also makes
// a running thread give it up afterwards so that the call runs. At
// finalisation the thread stops instead.
void schedule_pending_call(IdleThread* self) {
    xpy.PyEval_AcquireThread(single.tstate);
    bool finalising = interpreter_finalising();
    lock_single();
    if (finalising) {
        stop_at_finalising(self);
    } else if (!single.pending_call_scheduled && !single.exit_requested && !single.low_level_exit &&
               xpy.Py_AddPendingCall && xpy.Py_AddPendingCall(pending_call_callback, nullptr) == 0) {
        single.pending_call_scheduled = 1;
        single.pending_call_time = tick_count_ms();
    }
    unlock_single();
    xpy.PyEval_ReleaseThread(single.tstate);
}

void idle_pass(IdleThread* self) {
    bool nudge = false, direct = false;
    lock_single();
    if (single.exit_requested || single.low_level_exit) {
        self->stop_requested = 1;
    } else if (gSelf.trace_started && !gSelf.idling && gSelf.mutex_thread_id == -1 && gSelf.idle_period > 0) {
        if (!single.pending_call_scheduled) {
            nudge = xpy.Py_AddPendingCall != nullptr;
        } else if (gSelf.thread_table.entry_count >= 1 && idle_due() &&
                   single.pending_call_time + 2 * gSelf.idle_period < tick_count_ms()) {
            // The idle thread's own state is not in the table: one program
            // thread known is the two threads of the rule.
            direct = true;
        }
    }
    bool stop = self->stop_requested != 0;
    // Marks the wait for the interpreter lock, so that an exit can wait for it.
    bool marked = !stop && (nudge || direct) && xpy.PyThread_acquire_lock(self->acquiring_gil_lock, NOWAIT_LOCK);
    unlock_single();
    if (!marked) return;
    if (nudge) {
        schedule_pending_call(self);
    } else {
        int state = xpy.PyGILState_Ensure();
        if (interpreter_finalising()) {
            lock_single();
            stop_at_finalising(self);
            unlock_single();
        } else {
            check_and_call_idle_callback();
            if (PyThreadState* ts = current_tstate()) remove_thread_data(ts);
        }
        xpy.PyGILState_Release(state);
    }
    xpy.PyThread_release_lock(self->acquiring_gil_lock);
}

void idle_thread_func(void* arg) {
    auto* self = static_cast<IdleThread*>(arg);
    while (!self->stop_requested) {
        long long wait_us = static_cast<long long>(gSelf.idle_period) * 100;
        if (wait_us <= 0) wait_us = 100000;
        int got = xpy.PyThread_acquire_lock_timed(self->wake_lock, wait_us, 0);
        if (got == 1) {
            xpy.PyThread_release_lock(self->wake_lock);
            break;
        }
        if (self->stop_requested) break;
        idle_pass(self);
    }
    // The interpreter may be finalising: its locks and thread states are no
    // longer this thread's to free then.
    lock_single();
    bool finalising = single.exit_requested || single.low_level_exit || self->saw_finalising;
    unlock_single();
    if (!finalising) {
        xpy.PyThread_free_lock(self->wake_lock);
        xpy.PyThread_free_lock(self->acquiring_gil_lock);
        std::free(self);
    }
}

void low_level_py_at_exit_func() {
    if (!single.lock) return;
    lock_single();
    single.low_level_exit = 1;
    stop_locked(nullptr);
    unlock_single();
}

}  // namespace

bool is_idle_tstate(PyThreadState* ts) { return ts && ts == single.tstate; }

void idle_init() {
    if (single.initialised) return;
    single.initialised = 1;
    single.lock = xpy.PyThread_allocate_lock();
    if (!single.lock || xpy.Py_AtExit(low_level_py_at_exit_func) != 0) {
        DPRINTF(DPRINTF_FLOW, "Unable to set PyAtExit function\n");
        single.unusable = 1;
    }
}

void check_and_call_idle_callback() {
    PyThreadState* ts = current_tstate();
    if (gSelf.idling || gSelf.mutex_thread_id != -1 || !ts || tstate_tracing(ts) > 0) return;
    if (!idle_due()) return;
    thread_data* td = get_thread_data(ts);
    if (!td) {
        xpy.PyErr_Clear();
        return;
    }
    RecordPin pin(td);
    if (!acquire_dbgserver_mutex(td)) {
        DPRINTF(DPRINTF_FLOW, "acquire_dbgserver_mutex failed: probable OS mutex error\n");
        return;  // no call into the server without the mutex
    }
    gSelf.idling = 1;
    refresh_event_gates();
    DPRINTF(DPRINTF_FLOW, "Calling idle cb\n");
    Ref callback = Ref::borrow(gSelf.idle_cb);
    {
        SavedError saved;
        PyObject* result = callback ? while_tracing(ts, [&] { return xpy.PyObject_CallObject(callback.get(), nullptr); })
                                    : nullptr;
        if (result) xpy_decref(result);
        xpy.PyErr_Clear();
    }
    gSelf.idling = 0;
    refresh_event_gates();
    gSelf.idle_event_count = 0;
    gSelf.next_idle_time = tick_count_ms() + gSelf.idle_period;
    release_dbgserver_mutex(td);
}

int start_idle_thread() {
    if (!gSelf.use_idle_thread || single.unusable || !single.lock) return 0;
    lock_single();
    if (single.idle_thread || single.exit_requested || single.low_level_exit) {
        unlock_single();
        return 0;
    }
    if (!single.tstate) {
        PyThreadState* current = current_tstate();
        PyInterpreterState* interp = current ? xpy.PyThreadState_GetInterpreter(current) : nullptr;
        single.tstate = interp ? xpy.PyThreadState_New(interp) : nullptr;
    }
    auto* thread = static_cast<IdleThread*>(std::calloc(1, sizeof(IdleThread)));
    if (thread) {
        thread->wake_lock = xpy.PyThread_allocate_lock();
        thread->acquiring_gil_lock = xpy.PyThread_allocate_lock();
    }
    if (!single.tstate || !thread || !thread->wake_lock || !thread->acquiring_gil_lock) {
        if (thread && thread->wake_lock) xpy.PyThread_free_lock(thread->wake_lock);
        if (thread && thread->acquiring_gil_lock) xpy.PyThread_free_lock(thread->acquiring_gil_lock);
        std::free(thread);
        unlock_single();
        return -1;
    }
    xpy.PyThread_acquire_lock(thread->wake_lock, WAIT_LOCK);
    single.idle_thread = thread;
    unsigned long id = xpy.PyThread_start_new_thread(idle_thread_func, thread);
    if (id == static_cast<unsigned long>(-1)) {
        single.idle_thread = nullptr;
        xpy.PyThread_release_lock(thread->wake_lock);
        xpy.PyThread_free_lock(thread->wake_lock);
        xpy.PyThread_free_lock(thread->acquiring_gil_lock);
        std::free(thread);
        unlock_single();
        return -1;
    }
    thread->thread_id = id;
    unlock_single();
    return 0;
}

void stop_idle_thread() {
    if (!single.lock) return;
    lock_single();
    stop_locked(nullptr);
    unlock_single();
}

bool set_use_idle_thread_impl(int on) {
    if (!on) {
        gSelf.use_idle_thread = 0;
        stop_idle_thread();
        return true;
    }
    // Before 3.7 the interpreter has no timed lock wait for the thread.
    if (!py_version_at_least(3, 7) || single.unusable) {
        gSelf.use_idle_thread = 0;
        return true;
    }
    gSelf.use_idle_thread = 1;
    if (gSelf.trace_started && start_idle_thread() != 0) {
        DPRINTF(DPRINTF_FLOW, "tracer_set_use_idle_thread() failed\n");
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "the idle thread cannot be started");
        return false;
    }
    return true;
}

void idle_atexit() {
    if (!single.lock) return;
    DPRINTF(DPRINTF_FLOW, "Entering idle_thread_atexit_func()\n");
    lock_single();
    single.exit_requested = 1;
    IdleThread* thread = nullptr;
    stop_locked(&thread);
    unlock_single();
    if (thread && !xpy.PyThread_acquire_lock(thread->acquiring_gil_lock, NOWAIT_LOCK)) {
        // The thread waits for the interpreter lock: let it have it, briefly.
        DPRINTF(DPRINTF_FLOW, " Waiting .1 seconds for idle thread to acquire the GIL\n");
        PyThreadState* saved = xpy.PyEval_SaveThread();
        int got = xpy.PyThread_acquire_lock_timed(thread->acquiring_gil_lock, 100000, 0);
        xpy.PyEval_RestoreThread(saved);
        if (got == 1) xpy.PyThread_release_lock(thread->acquiring_gil_lock);
    } else if (thread) {
        xpy.PyThread_release_lock(thread->acquiring_gil_lock);
    }
    DPRINTF(DPRINTF_FLOW, "Leaving idle_thread_atexit_func()\n");
}

}  // namespace tracer
