// Exception bookkeeping: the always/never-stop tuples, ignored locations,
// catch information and per-frame exception information.
#pragma once

#include "dprintf.h"
#include "tracer_state.h"

namespace tracer {

void clear_exception_ignores();
int ignore_exception_loc(const char* filename, PyObject* lineno, int ignore);  // 0, or -1 with an error
// 1 or 0; -1 with an error for a value that is no line number.
int exception_loc_ignored(const char* filename, PyObject* lineno);

// Stores a new tuple, or nothing for an empty one.
void set_stop_excepts(PyObject*& slot, PyObject* tuple);
PyObject* get_stop_excepts(PyObject* slot);  // new; an empty tuple when none

int set_exc_catch_info_list_impl(PyObject* list);
void clear_catch_info_state();
int frame_prints_exc(PyObject* frame);
int get_prints_and_parent(PyObject* frame);

void set_frame_exc_info(PyObject* frame, PyObject* info);
PyObject* lookup_frame_exc_info(PyObject* frame);  // borrowed, or null
void forget_frame_exc_info_now(PyObject* frame);
// Every return event forgets its frame's info: inline while no frame has any.
inline void forget_frame_exc_info(PyObject* frame) {
    if (gSelf.frame_exc_info || dprintf_enabled(DPRINTF_EXCEPTIONS)) forget_frame_exc_info_now(frame);
}

}  // namespace tracer
