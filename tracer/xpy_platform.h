// Every operating-system call of the tracer goes through this unit: one
// implementation for Windows (xpy_platform_win32.cpp, over the Windows API) and
// one for POSIX systems (xpy_platform_posix.cpp), chosen at build time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracer {

struct LoadedInterpreter {
    void* handle = nullptr;     // what symbol lookups take
    bool is_libpython = false;  // a libpython-style name (Cygwin and POSIX builds)
    bool cygwin_runtime = false;
};

// Finds the interpreter library already loaded in this process, preferring
// the one named by ZELVODB_XPY_PREFERRED_DLLHANDLE. False when there is none.
bool find_loaded_interpreter(LoadedInterpreter* out);

// Address of an exported name of the chosen library, or null.
void* lookup_symbol(void* handle, const char* name);

// Milliseconds of a monotonic clock.
uint64_t tick_count_ms();

// Lets the calling thread sleep for about a millisecond (with the interpreter
// lock released by the caller): the step of a polling wait.
void sleep_a_moment();

// The process id, from the system rather than the interpreter's os module.
unsigned long current_process_id();

// Writes raw bytes to an operating-system handle given with the log file; used
// only where the interpreter lock is not held.
void write_raw(uintptr_t handle, const char* bytes, size_t length);

// The binding messages: the process's standard error stream.
void report_error(const char* text);

}  // namespace tracer
