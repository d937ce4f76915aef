// The Windows road: the interpreter library is found in a snapshot of the
// process's modules by its file name, preferring the handle named in
// ZELVODB_XPY_PREFERRED_DLLHANDLE.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "xpy_names.h"
#include "xpy_platform.h"

namespace tracer {
namespace {

const char* const kModuleCreationNames[] = {"Py_InitModule4_64", "Py_InitModule4TraceRefs_64", "PyModule_Create2",
                                            "PyModule_Create2TraceRefs"};

// A matching file name is not enough: the module must also export a module-creation function. One
// of the names suffices, since the export differs between 2.x and 3.x and between trace-refs and
// ordinary builds.
bool exports_module_creation(HMODULE module) {
    for (const char* name : kModuleCreationNames) {
        if (GetProcAddress(module, name)) return true;
    }
    return false;
}

void report_last_error(const char* prefix) {
    // Read before anything else, because later system calls may overwrite the thread's last error.
    DWORD code = GetLastError();
    char* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text and stores its address in `text`, hence
    // the cast and the LocalFree below. IGNORE_INSERTS leaves % sequences alone, as no arguments
    // are passed for them.
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER,
                             nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    std::string message;
    if (n && text) {
        message.assign(text, n);
        // Strips the line break, spaces and full stop that end system messages. The unsigned cast
        // keeps bytes from 0x80 up from comparing as negative and being stripped too.
        while (!message.empty() && (static_cast<unsigned char>(message.back()) < '!' || message.back() == '.'))
            message.pop_back();
        LocalFree(text);
    }
    if (message.empty()) {
        char buffer[64];
        std::snprintf(buffer, sizeof buffer, "Windows Error 0x%X", static_cast<unsigned>(code));
        message = buffer;
    }
    report_error((std::string(prefix) + message + "\n").c_str());
}

// The candidate of the snapshot: a later one replaces an earlier one.
HMODULE scan_loaded_python(uint64_t preferred, bool* cygwin) {
    *cygwin = false;
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPMODULE, 0);
    if (snapshot == INVALID_HANDLE_VALUE) {
        report_last_error("Failure in ScanForLoadedPythonOnWin32: ");
        return nullptr;
    }
    MODULEENTRY32W entry;
    // Module32FirstW fails unless the structure size is set beforehand.
    entry.dwSize = sizeof entry;
    HMODULE candidate = nullptr;
    bool candidate_is_libpython = false, cygwin_seen = false;
    BOOL more = Module32FirstW(snapshot, &entry);
    while (more) {
        // cygwin1.dll may come after the interpreter in the snapshot, so finding a candidate alone
        // does not end the scan. Without the runtime it goes on to the last module.
        if (candidate && cygwin_seen) break;
        const char16_t* name = reinterpret_cast<const char16_t*>(entry.szModule);
        bool is_libpython = false;
        if (is_cygwin_runtime_name(name)) cygwin_seen = true;
        if (is_python_dll_name(name, &is_libpython)) {
            HMODULE module = nullptr;
            // With flags 0 this call also raises the module's load count, so the library stays
            // loaded while its handle is in use.
            if (!GetModuleHandleExW(0, entry.szModule, &module)) {
                report_last_error("Failure in ScanForLoadedPythonOnWin32: ");
                CloseHandle(snapshot);
                return nullptr;
            }
            bool wanted = preferred == 0 || preferred == reinterpret_cast<uint64_t>(module);
            if (wanted && exports_module_creation(module)) {
                candidate = module;
                candidate_is_libpython = is_libpython;
            }
        }
        more = Module32NextW(snapshot, &entry);
    }
    // Leaving by the break keeps `more` nonzero, so the last error is consulted only when a
    // Module32 call returned false. ERROR_NO_MORE_FILES is then the normal end; other codes
    // discard the candidate.
    if (!more && GetLastError() != ERROR_NO_MORE_FILES) {
        report_last_error("Failure in ScanForLoadedPythonOnWin32: ");
        CloseHandle(snapshot);
        return nullptr;
    }
    CloseHandle(snapshot);
    *cygwin = cygwin_seen && candidate_is_libpython;
    return candidate;
}

}  // namespace

bool find_loaded_interpreter(LoadedInterpreter* out) {
    WCHAR value[kPreferredHandleBufferChars];
    DWORD n = GetEnvironmentVariableW(reinterpret_cast<LPCWSTR>(kPreferredHandleVariable), value,
                                      static_cast<DWORD>(kPreferredHandleBufferChars));
    // The call returns 0 for an unset variable, and the required size including the terminator
    // when the buffer is too small. So 39 characters are accepted, while a 40-character value
    // returns 41 and counts as no preference.
    uint64_t preferred = n > 0 && n < kPreferredHandleBufferChars
                             ? parse_preferred_handle(reinterpret_cast<const char16_t*>(value), n)
                             : 0;
    bool cygwin = false;
    HMODULE module = preferred ? scan_loaded_python(preferred, &cygwin) : nullptr;
    // A preferred handle that matches no usable module is not an error: the second scan takes any
    // interpreter and sets `cygwin` afresh.
    if (!module) module = scan_loaded_python(0, &cygwin);
    if (!module) return false;
    out->handle = module;
    out->cygwin_runtime = cygwin;
    // Set from the scan's combined result, so a libpython name counts only when cygwin1.dll was
    // seen as well.
    out->is_libpython = cygwin;
    return true;
}

void* lookup_symbol(void* handle, const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(static_cast<HMODULE>(handle), name));
}

// The 64-bit counter does not wrap after about 49.7 days as the 32-bit one does.
uint64_t tick_count_ms() { return GetTickCount64(); }

void sleep_a_moment() { Sleep(1); }

unsigned long current_process_id() { return GetCurrentProcessId(); }

void write_raw(uintptr_t handle, const char* bytes, size_t length) {
    DWORD written = 0;
    WriteFile(reinterpret_cast<HANDLE>(handle), bytes, static_cast<DWORD>(length), &written, nullptr);
}

void report_error(const char* text) {
    std::fputs(text, stderr);
    std::fflush(stderr);
}

}  // namespace tracer
