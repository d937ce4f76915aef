// Pathnames of code objects: the file each frame's code came from, decided
// once per code object and kept with it (in the code's extra slot from 3.7,
// else in a dict keyed by the code's address), together with the cached
// answer whether any breakpoint lies in the code.
#pragma once

#include "xpy_object.h"

namespace tracer {

// The pathname registered for the code, or null (with an error set only on
// failure). The text lives as long as the code's entry keeps it.
const char* lookup_code_pathname(PyObject* code);
// Whether the code has a registered pathname (cheap; the call path asks it).
bool code_has_pathname(PyObject* code);
// What a call event that skips the full dispatch asks of the code's entry,
// read in place with no lookup, no count and no error: whether a pathname is
// registered (false also when only code_has_pathname can tell), and the
// cached any-breakpoint answer, 1 or 0 (-1: only the full test can tell; dict
// mode always).
bool code_pathname_known(PyObject* code);
int code_any_bps_known(PyObject* code);
// Counts a pathname lookup in dict mode's collection step as
// code_has_pathname does, and true; false, counting nothing, when this lookup
// would run the collection (which runs code: left to the full dispatch).
bool count_quiet_pathname_lookup();
// Registers the pathname for the code and the code objects in its constants;
// without `replace` a registered pathname stays. 0, or -1.
int register_code_pathname(PyObject* code, const char* pathname, bool replace);
// Resolves and registers the full path of the frame's code; 0 or -1. With
// `walk`, the functions and classes of the frame's globals that belong to the
// same module are registered too.
int register_frame_pathname(PyObject* frame, bool walk = false);
// The full path for a module's globals and file name, registering the code
// values of the globals on the way; null when there is none.
const char* register_module_globals(PyObject* globals, PyObject* file_name);
// The frame's full file name; "<cframe>" for objects that are not frames.
// Never freed by the caller.
const char* get_full_path(PyObject* frame);
// Empty, "<...>" and shell names; "<frozen ...>" is not one.
bool is_pseudo_filename(const char* name);

// The any-breakpoint cache: a new reference to True, False or None (no
// current value), null on error; 0 or -1; 0 or -1.
PyObject* get_cached_any_bps(PyObject* code);
int set_any_bps_in_code(PyObject* code, PyObject* value);
int clear_any_bps_in_all_codes();

// The class among the dict's values one of whose functions runs the code: a
// new reference to it, to None when there is none, null on error.
PyObject* find_class_in_dict(PyObject* dict, PyObject* code);
// The __name__ of a class or type as a new reference, or None.
PyObject* get_class_name(PyObject* object);

// 1 in extra-slot mode, 0 in dict mode (decided on first use).
int conames_uses_extra_slot();

}  // namespace tracer
