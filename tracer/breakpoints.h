// The breakpoint table: breakpoints keyed by line number, the hit rules, the
// changed list the debug server reads, the per-code answer whether any
// breakpoint lies in a code object, and the resolution of breakpoint file
// names to the module files the program loads.
#pragma once

#include "tracer_state.h"

namespace tracer {

// Empties the table (breakpoints, module files, changed list): at init and reset.
void bp_table_init();
void bp_table_reset();

// The id of the new breakpoint, or -1 when memory runs out.
int bp_table_add(const char* user_filename, const char* checksum, int line, int enabled, int temporary,
                 PyObject* cond, int ignore_count);
void bp_table_clear_at(const char* user_filename, int line);
void bp_table_enable_at(const char* user_filename, int line, int flag);
void bp_table_ignore_at(const char* user_filename, int line, int count);
// Returns whether any breakpoint matched; -1 (with an error) when the
// condition's text cannot be had.
int bp_table_set_cond_at(const char* user_filename, int line, PyObject* cond);
void bp_table_clear_all();
PyObject* bp_table_get_at(const char* user_filename, int line);  // new list, or null
PyObject* bp_table_get_file(const char* user_filename);          // new list, or null
PyObject* take_changed_bps_lists();                              // new 2-tuple, or null
// The tables are walked and changed by one thread at a time. A walk may run
// Python code (a condition, a sub-language hook, the checksum callback, the
// log file) during which other threads run: they wait for the walk to end,
// with the interpreter lock released; the walk's own thread cannot change the
// tables under it.
//
// Holds the tables for a change by the calling thread for its lifetime:
// refused (RuntimeError set) while this thread walks them, else waits for
// another thread's walk to end.
class BpTableChange {
public:
    BpTableChange();
    ~BpTableChange();
    bool refused() const { return refused_; }
    BpTableChange(const BpTableChange&) = delete;
    BpTableChange& operator=(const BpTableChange&) = delete;

private:
    bool refused_;
};

// Runs change() on the tables under a BpTableChange: false when refused.
template <class Change>
bool change_bp_tables(Change&& change) {
    BpTableChange guard;
    if (guard.refused()) return false;
    change();
    return true;
}
// Whether the calling thread walks the tables (a condition of its own runs).
bool bp_table_walking();
// Whether a thread waits for the tables; a walk then does not wait for the
// dbgserver mutex, which that thread may hold.
bool bp_table_wanted();

// 1 when a breakpoint lies in the frame's code, 0 when none, -1 on error.
int tracer_any_bps(PyObject* frame);
// Whether the line has any breakpoint at all (the line event's first filter).
bool bp_line_has_any(int line);
// Whether any breakpoint is set (on any line of any file).
bool bp_table_has_lines();
// 1 when the frame stops for a breakpoint; accounts the hit.
int check_bp_hit(int event_value, thread_data* td, PyObject* frame, int* line_slot);

// Registers a module file and resolves the breakpoints waiting for it.
void resolve_bp_filenames(const char* module_filename);
// The same for a module's __file__.
void register_module_code_and_bps(PyObject* module);
int registered_module_count();

}  // namespace tracer
