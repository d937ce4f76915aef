// The breakpoint table as the dispatch and the lifecycle see it. This build
// keeps no breakpoints yet: every query answers as for an empty table.
#pragma once

#include "tracer_state.h"

namespace tracer {

void bp_table_init();
void bp_table_reset();

// 1 when a breakpoint lies in the frame's code, 0 when none, -1 on error.
int tracer_any_bps(PyObject* frame);
// Whether the line has any breakpoint at all (the line event's first filter).
bool bp_line_has_any(int line);
// 1 when the frame stops for a breakpoint; accounts the hit.
int check_bp_hit(int event_value, thread_data* td, PyObject* frame, int* line_slot);

}  // namespace tracer
