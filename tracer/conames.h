// Pathnames of code objects: the file each frame's code came from.
#pragma once

#include "xpy_object.h"

namespace tracer {

// The pathname registered for the code, or null (with an error set only on
// failure). The text lives as long as the code object.
const char* lookup_code_pathname(PyObject* code);
// Whether the code has a registered pathname (cheap; the call path asks it).
bool code_has_pathname(PyObject* code);
// Resolves and registers the full path of the frame's code; 0 or -1.
int register_frame_pathname(PyObject* frame);
// The frame's full file name; "<cframe>" for objects that are not frames.
const char* get_full_path(PyObject* frame);
// Empty, "<...>" and shell names; "<frozen ...>" is not one.
bool is_pseudo_filename(const char* name);

}  // namespace tracer
