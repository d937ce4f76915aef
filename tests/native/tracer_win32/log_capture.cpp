/*
 * Defines the debug log's switches and its write function, which appends to one shared vector.
 * Start empties that vector and turns the switches on; Stop leaves the lines readable.
 */
#include "log_capture.h"

#include <cstdarg>
#include <cstdio>

#include "dprintf.h"

namespace tracer {

PyObject* dprintf_quick_file = nullptr;
unsigned dprintf_quick_mask = 0;
uintptr_t dprintf_quick_handle = 0;
unsigned dprintf_file_mask = 0;

namespace {
std::vector<std::string> gLines;
}

void dprintf_write(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    // Text past 511 characters is cut off.
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    gLines.push_back(line);
}

void print_pending_exception() {}

const char* c_str_for_log(const char* text) { return text ? text : "(NULL)"; }

}  // namespace tracer

namespace logcapture {

void Start() {
    // Only its address matters, as a non-null file pointer; it is no real Python object.
    static char any_file;
    tracer::dprintf_quick_file = reinterpret_cast<tracer::PyObject*>(&any_file);
    tracer::dprintf_quick_mask = ~0u;
    tracer::dprintf_file_mask = ~0u;
    tracer::gLines.clear();
}

void Stop() {
    tracer::dprintf_quick_file = nullptr;
    tracer::dprintf_file_mask = 0;
}

const std::vector<std::string>& Lines() { return tracer::gLines; }

}  // namespace logcapture
