// The tracer's global state `gSelf`, the per-thread records `thread_data` kept
// in the thread table, and the per-event record `dispatch_ctx`.
#pragma once

#include <cerrno>
#include <cstdint>

#include "hash_table.h"
#include "accessors.h"
#include "xpy_object.h"

namespace tracer {

struct dispatch_ctx;

struct thread_data {
    int tracing;    // the tracer is installed in this thread's frames
    int installed;  // the native trace function is set in this thread state
    PyThreadState* tstate;
    int64_t thread_id;  // the thread state's id, refreshed on every use
    int debug_decision;  // debug_thread_cb's answer: -1 not asked, 0 ignore, 1 debug
    PyObject* thread_name;
    PyObject* bot_frame;     // frame or None
    PyObject* stop_frame;    // None: stop anywhere; null: never; a frame: stop there
    PyObject* return_frame;  // frame or None
    PyObject* curr_frame;    // frame or None
    int32_t first_line, last_line;  // range inside stop_frame that does not stop; -1: none
    int stop_on_leave;
    PyObject* sub_language_frame;
    PyObject* sub_language_hook;
    int exiting_bottom;
    PyObject* pending_exception;
    int mutex_count;
    int removed_from_table;
    int pins;  // holders that keep using the record across calls into the server
    int f_trace_update_pending;  // 0 none, 1 pending, kFTraceUpdateCounted: also counted globally
    dispatch_ctx* dispatch;
};
inline constexpr int kFTraceUpdateCounted = 2;

struct dispatch_ctx {
    PyObject* frame;
    int event;  // PyTrace_CALL, _EXCEPTION, _LINE, _RETURN
    PyObject* arg;
    thread_data* thread;
    int mutex_acquired;
    int tracer_stopped;
    int propagate_exception;
};

struct single_data_t;  // idle-thread state

struct TracerState {
    int trace_started;
    uint64_t idle_period;  // ms; 0 disables the idle callback
    int idling;
    int exception_mode;
    int autoquit;
    int debug_all_threads;
    PyObject* debug_thread_cb;
    hash_table thread_table;
    PyThread_type_lock dbgserver_lock;
    int64_t mutex_thread_id;  // holder's thread id, -1 when free
    thread_data* mutex_holder;  // the record that holds the lock, also once reset removed it

    PyObject* install_thread_hooks_cb;
    PyObject* get_checksum_cb;
    PyObject* idle_cb;
    PyObject* line_cb;
    PyObject* return_cb;
    PyObject* exception_cb;
    PyObject* quit_cb;
    PyObject* import_cb;
    PyObject* default_import;
    PyObject* internal_modules_map;
    PyObject* tracer_module;
    PyObject* trace_dispatch_func;
    PyObject* sys_settrace;

    int idle_event_count;
    int idle_check_interval;
    uint64_t next_idle_time;
    PyObject* new_imports;
    PyObject* import_hook_func;
    uint8_t in_import_cb;
    int pending_exception_count;
    int pending_f_trace_updates;
    int event_count;
    int import_hook_calls;
    int use_eval_frame;
    void* saved_eval_frame_with_tstate;
    void* saved_eval_frame_no_tstate;
    void* saved_eval_frame_interp_frame;

    // What the trace function's quick tests read first: one word each for
    // line events and for call and return events, folded from the inputs
    // that refresh_event_gates() names, and refreshed whenever one of them
    // changes.
    uint32_t line_gate;
    uint32_t event_gate;

    int sub_language_active;
    PyObject* sub_language_hooks;
    PyObject* marker_codes;
    PyObject* module_paths;
    PyObject* sub_language_codes;
    hash_table in_impl_cache;

    uint8_t save_and_restore_errno;
    uint8_t use_canonical_pathnames;
    uint8_t use_idle_thread;
    uint8_t core_initialised;  // init ran and reset has not undone it

    // Exception filters (see exceptions.h).
    PyObject* always_stop_excepts;
    PyObject* never_stop_excepts;
    hash_table exc_ignore_table;
    PyObject* frame_exc_info;
    int ignored_top_level;
    PyObject* catch_info;
    int checksums_enabled;
};

extern TracerState gSelf;

// The gate bits: an event must take the full dispatch; events are counting
// toward the idle callback's clock check.
inline constexpr uint32_t kGateFull = 1;
inline constexpr uint32_t kGateIdleCount = 2;
// Recomputes both gates; every change of an input calls it.
void refresh_event_gates();

// The record of the last lookup: events of one thread follow each other, so
// most lookups end there without touching the table.
extern thread_data* last_thread_record;
thread_data* get_thread_data_from_table(PyThreadState* tstate);

// Record of the thread state, created when absent (MemoryError "Out of memory"
// when it cannot be); its thread id is refreshed.
inline thread_data* get_thread_data(PyThreadState* tstate) {
    thread_data* td = last_thread_record;
    if (td && td->tstate == tstate && !td->removed_from_table) {
        td->thread_id = tstate_thread_id(tstate);
        return td;
    }
    return get_thread_data_from_table(tstate);
}
inline thread_data* find_thread_data(PyThreadState* tstate) {
    hash_entry* entry = hash_find_ptr(&gSelf.thread_table, tstate);
    return entry ? static_cast<thread_data*>(entry->value) : nullptr;
}
void remove_thread_data(PyThreadState* tstate);
void clear_thread_data(thread_data* td);
void free_thread_data(thread_data* td);
// Back to the state of a thread just picked up, keeping tstate and, for the
// same thread state, the policy answer.
void reinit_thread_data(thread_data* td, PyThreadState* tstate);

// Whether something still uses a record that may have been removed from the
// table meanwhile; such a record is freed by its last user.
inline bool thread_data_in_use(const thread_data* td) { return td->mutex_count || td->dispatch || td->pins; }
// Frees a removed record nobody uses.
inline void release_removed_thread_data(thread_data* td) {
    if (td->removed_from_table && !thread_data_in_use(td)) free_thread_data(td);
}

// Keeps a record alive across calls that may remove it (thread_exiting, reset).
class RecordPin {
public:
    explicit RecordPin(thread_data* td) : td_(td) {
        if (td_) td_->pins += 1;
    }
    ~RecordPin() {
        if (!td_) return;
        td_->pins -= 1;
        release_removed_thread_data(td_);
    }
    RecordPin(const RecordPin&) = delete;
    RecordPin& operator=(const RecordPin&) = delete;

private:
    thread_data* td_;
};

int set_tracer_in_tstate(thread_data* td, bool on);
// The policy answer for the thread: 0 ignore, 1 debug; the callback is asked
// once per record (until the answer is reset).
int ask_debug_thread_cb(thread_data* td);
inline int call_debug_thread_cb(thread_data* td) {
    if (!gSelf.debug_thread_cb) return 1;
    if (td->debug_decision != -1) return td->debug_decision;
    return ask_debug_thread_cb(td);
}
int ensure_tracer_in_tstate(PyThreadState* tstate);

// Idle periods are seconds from 0 up to kMaxIdlePeriodSeconds; a value
// outside (NaN included) sets ValueError and gives false.
inline constexpr float kMaxIdlePeriodSeconds = 1.0e6f;
bool idle_period_valid(float seconds);
inline uint64_t idle_period_ms(float seconds) { return static_cast<uint64_t>(seconds * 1000.0f); }

// The core initialisation of `init`: 1, or 0 with an exception set.
int init_tracer_core(float idle_period_seconds, int exception_mode, PyObject* const callbacks[10]);
void reset_tracer_core();

// Module-load state: the dbgserver lock and the module object.
void init_module_state(PyObject* module);

// Calls a debug-server callable with the recursion limit raised by `headroom`.
PyObject* call_server(PyObject* callable, PyObject* args, int headroom = 50);

// errno kept across trace events and callbacks when asked for.
struct ErrnoGuard {
    ErrnoGuard() : saved(0), active(gSelf.save_and_restore_errno != 0) {
        if (active) saved = errno;
    }
    ~ErrnoGuard() {
        if (active) errno = saved;
    }
    int saved;
    bool active;
};

}  // namespace tracer
