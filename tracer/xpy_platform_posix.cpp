// The POSIX road: the interpreter is a shared libpython found among the loaded
// objects, or the main program itself when it was linked statically.
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "xpy_names.h"
#include "xpy_platform.h"

namespace tracer {
namespace {

const char* const kModuleCreationNames[] = {"Py_InitModule4_64", "Py_InitModule4TraceRefs_64", "PyModule_Create2",
                                            "PyModule_Create2TraceRefs"};

bool exports_module_creation(void* handle) {
    for (const char* name : kModuleCreationNames) {
        if (dlsym(handle, name)) return true;
    }
    return false;
}

// The preferred library is named by its load address, the POSIX analogue of a
// Windows module handle.
uint64_t preferred_load_address() {
    const char* value = std::getenv("ZELVODB_XPY_PREFERRED_DLLHANDLE");
    if (!value) return 0;
    char16_t wide[kPreferredHandleBufferChars];
    size_t n = 0;
    for (; value[n] && n < kPreferredHandleBufferChars; ++n) wide[n] = static_cast<unsigned char>(value[n]);
    return parse_preferred_handle(wide, n);
}

struct Scan {
    uint64_t preferred;
    std::string path;  // the kept candidate
    void* handle = nullptr;
};

int visit(struct dl_phdr_info* info, size_t, void* data) {
    auto* scan = static_cast<Scan*>(data);
    const char* path = info->dlpi_name;
    if (!path || !*path) return 0;
    const char* base = std::strrchr(path, '/');
    base = base ? base + 1 : path;
    if (!is_libpython_so_name(base)) return 0;
    if (scan->preferred && scan->preferred != static_cast<uint64_t>(info->dlpi_addr)) return 0;
    void* handle = dlopen(path, RTLD_NOW | RTLD_NOLOAD);
    if (!handle) return 0;
    if (!exports_module_creation(handle)) {
        dlclose(handle);
        return 0;
    }
    if (scan->handle) dlclose(scan->handle);  // a later candidate replaces an earlier one
    scan->handle = handle;
    scan->path = path;
    return 0;
}

}  // namespace

bool find_loaded_interpreter(LoadedInterpreter* out) {
    Scan scan{preferred_load_address()};
    if (scan.preferred) dl_iterate_phdr(visit, &scan);
    if (!scan.handle) {
        scan.preferred = 0;
        dl_iterate_phdr(visit, &scan);
    }
    if (scan.handle) {
        out->handle = scan.handle;
        out->is_libpython = true;
        return true;
    }
    // A statically linked interpreter exports its API from the program itself.
    void* self = dlopen(nullptr, RTLD_NOW);
    if (self && exports_module_creation(self)) {
        out->handle = self;
        out->is_libpython = false;
        return true;
    }
    return false;
}

void* lookup_symbol(void* handle, const char* name) { return dlsym(handle, name); }

uint64_t tick_count_ms() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000u + static_cast<uint64_t>(now.tv_nsec) / 1000000u;
}

void sleep_a_moment() {
    timespec step{0, 1000000};
    nanosleep(&step, nullptr);
}

unsigned long current_process_id() { return static_cast<unsigned long>(getpid()); }

void write_raw(uintptr_t handle, const char* bytes, size_t length) {
    int fd = static_cast<int>(handle);
    while (length > 0) {
        ssize_t written = ::write(fd, bytes, length);
        if (written <= 0) return;
        bytes += written;
        length -= static_cast<size_t>(written);
    }
}

void report_error(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace tracer
