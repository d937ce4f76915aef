// Which loaded libraries count as the interpreter, by file name, and how the
// preferred library is named in the environment. Pure functions, so that the
// Windows rules are tested on every platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tracer {

// Windows module file name (no directory): python27.dll, python313_d.dll,
// libpython3.9.dll, msys-python3.11.dll; never the stable-ABI python3.dll.
bool is_python_dll_name(const char16_t* name, bool* is_libpython);

// cygwin1.dll, compared case-insensitively on its first 11 characters.
bool is_cygwin_runtime_name(const char16_t* name);

// POSIX shared-library file name (no directory): libpython2.7.so.1.0,
// libpython3.6m.so.1.0 or libpython3.X.so.1.0; never libpython3.so.
bool is_libpython_so_name(const char* name);

// The value of ZELVODB_XPY_PREFERRED_DLLHANDLE: 1 to 39 characters read as
// hexadecimal up to the first non-digit. Gives 0 when the value names no handle.
uint64_t parse_preferred_handle(const char16_t* value, size_t length);

inline constexpr char16_t kPreferredHandleVariable[] = u"ZELVODB_XPY_PREFERRED_DLLHANDLE";
inline constexpr size_t kPreferredHandleBufferChars = 40;

}  // namespace tracer
