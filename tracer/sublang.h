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

}  // namespace tracer
