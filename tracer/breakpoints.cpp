#include "breakpoints.h"

namespace tracer {

void bp_table_init() {}
void bp_table_reset() {}
int tracer_any_bps(PyObject*) { return 0; }
bool bp_line_has_any(int) { return false; }
int check_bp_hit(int, thread_data*, PyObject*, int* line_slot) {
    if (line_slot) *line_slot = -1;
    return 0;
}

}  // namespace tracer
