// The tracer's own diagnostic log. Lines go to a Python file object given by
// the debug server; writing one never raises, never loses the program's
// pending exception and never re-enters the trace function.
#pragma once

#include <cstddef>
#include <cstdint>

#include "xpy_types.h"

namespace tracer {

enum : unsigned {
    DPRINTF_PATHS = 2,
    DPRINTF_FLOW = 4,
    DPRINTF_BREAKPOINTS = 8,
    DPRINTF_EXCEPTIONS = 16,
    DPRINTF_FAILURES = 64,
};
inline constexpr unsigned kDefaultDprintfMask = 84;

// Quick-test copies read at every call site before anything is formatted.
extern PyObject* dprintf_quick_file;
extern unsigned dprintf_quick_mask;
extern uintptr_t dprintf_quick_handle;
// The mask while a file is set, else 0: one test per call site.
extern unsigned dprintf_file_mask;

inline bool dprintf_enabled(unsigned category) { return (dprintf_file_mask & category) != 0; }

// Writes one line in the interpreter's from-format syntax; callers test the
// category first (through DPRINTF), so that disabled lines cost two compares.
void dprintf_write(const char* format, ...);

#define DPRINTF(category, ...)                                                  \
    do {                                                                        \
        if (::tracer::dprintf_enabled(category)) ::tracer::dprintf_write(__VA_ARGS__); \
    } while (0)

// A failure line, then the pending exception's report (left pending).
#define DPRINTF_FAILURE(...)                              \
    do {                                                  \
        DPRINTF(::tracer::DPRINTF_FAILURES, __VA_ARGS__); \
        ::tracer::print_pending_exception();              \
    } while (0)

void dprintf_repr(unsigned category, const char* prefix, PyObject* object);
void dprintf_raw(const char* text, size_t length);
void print_pending_exception();

// Printable text for an object, never null; borrows the object's storage.
const char* object_str_for_log(PyObject* object);
// "(NULL)" for null, "(non-ascii string)" for text with a byte of 0x80 or above.
const char* c_str_for_log(const char* text);

// The frame's line and code, in a static buffer overwritten by each call.
const char* frame_location_str(PyObject* frame);

void set_dprintf_file_impl(PyObject* file, Py_ssize_t fileno, uintptr_t handle);
void set_dprintf_mask(unsigned mask);
unsigned get_dprintf_mask();

}  // namespace tracer
