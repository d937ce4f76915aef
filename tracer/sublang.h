// Sub-language hooks: languages run by Python modules, whose key frames stand
// for positions in the language's own source. The debug server registers a
// hook object; the tracer loads its code tables lazily and asks it where to
// stop and what a frame stands for.
#pragma once

#include "tracer_state.h"

namespace tracer {

// 1 for a key frame of the thread's active hook, 0 for a frame of the
// language's implementation, -1 otherwise.
int sub_language_frame_category(thread_data* td, PyObject* frame);

// At each call event: loads the hooks still queued (taking the mutex for the
// event), then activates the hook whose marker code the frame runs.
void load_sub_language_hooks(dispatch_ctx* ctx);
void activate_sub_language(dispatch_ctx* ctx);
// Reloads the key frames of the thread's active hook (after an import).
void reload_sub_language_frames(thread_data* td);
// The sub-language stop rule: event value 0 call, 1 line, 2 return, -1 exception.
bool sub_language_stop(dispatch_ctx* ctx, int event_value);
// Whether the frame's code belongs to the active language's implementation.
bool in_sub_language_impl(thread_data* td, PyObject* frame);

}  // namespace tracer
