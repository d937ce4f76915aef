// The idle callback outside trace events: an idle thread of the tracer's own
// (3.7 and later) schedules a pending call that runs idle_cb, nudges the
// interpreter lock so that the call is picked up, and calls it itself as a
// last resort; exit hooks keep it from blocking the interpreter's exit.
#pragma once

#include "tracer_state.h"

namespace tracer {

// Core initialisation: the record's lock and the interpreter's exit hook.
void idle_init();
// 0, or -1 when the thread cannot be started.
int start_idle_thread();
void stop_idle_thread();
// set_use_idle_thread: false (with ValueError) when the thread cannot be used.
bool set_use_idle_thread_impl(int on);
// Runs the idle callback when it is due; the caller holds the interpreter lock.
void check_and_call_idle_callback();
// The Python-level exit function.
void idle_atexit();

}  // namespace tracer
