// Operations the tracer's units call in each other, grouped by the unit that
// defines them.
#pragma once

#include "accessors.h"
#include "tracer_state.h"

namespace tracer {

// dbgserver_mutex.cpp: the recursive, interpreter-friendly debug-server mutex.
int acquire_dbgserver_mutex(thread_data* td);
void release_dbgserver_mutex(thread_data* td);
int dispatch_ctx_acquire_mutex(dispatch_ctx* ctx);
// The debug server's checksum of a file, under the mutex: a new reference,
// None when checksums are off or the call fails.
PyObject* get_file_checksum(const char* path);

// dispatch.cpp: the trace function and the stop rules.
int native_trace_function(PyObject* obj, PyObject* frame, int what, PyObject* arg);
// The Python-level trace functions: event by its name's first letter.
PyObject* trace_dispatch_from_python(PyObject* args, bool bootstrap);
int event_from_name(PyObject* name);

// lifecycle.cpp: start and stop, f_trace switches, module registration.
int start_tracing();
void stop_tracing();
void install_tracer_into_frames(PyThreadState* tstate);
void remove_tracer_from_thread(PyThreadState* tstate);
int update_f_trace_for_frame(PyObject* frame, thread_data* td);
int update_f_trace_in_frame_stack(PyObject* frame, thread_data* td);
int update_all_f_trace_in_thread(PyThreadState* tstate, thread_data* td);
int sync_update_f_trace_in_all_threads();
int schedule_f_trace_update();
int update_trace_lines_in_other_leaf_frames();
void select_eval_frame_hook();
void install_import_hook();
int register_frame_code(PyObject* frame);
void initial_module_scan();
PyObject* register_module_direct(PyObject* module);
void call_import_cb(PyObject* module);
void set_thread_name(dispatch_ctx* ctx);
int is_internal_frame_impl(PyObject* frame);
PyObject* import_hook(PyObject* args, PyObject* kwargs);

// idle.cpp: the idle thread's own thread state, which is no program thread.
bool is_idle_tstate(PyThreadState* ts);

// Thread states of the calling thread's interpreter, in the interpreter's order.
template <class Visit>
void for_each_thread_state(Visit&& visit) {
    PyThreadState* current = current_tstate();
    if (!current) return;
    PyInterpreterState* interp = xpy.PyThreadState_GetInterpreter(current);
    if (!interp) return;
    for (PyThreadState* ts = xpy.PyInterpreterState_ThreadHead(interp); ts; ts = xpy.PyThreadState_Next(ts)) {
        if (!is_idle_tstate(ts)) visit(ts);
    }
}

}  // namespace tracer
