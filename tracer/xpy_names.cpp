/*
 * Decides from a bare file name whether a loaded library is the interpreter, and reads the
 * hexadecimal handle that names a preferred one. The Windows tests ignore ASCII case through
 * shared helpers, while the POSIX test compares bytes exactly. Nothing here keeps state between
 * calls, so the functions can be used in any order.
 */
#include "xpy_names.h"

#include <cstring>

namespace tracer {
namespace {

char16_t lower(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }
bool is_digit(char16_t c) { return c >= u'0' && c <= u'9'; }

size_t length_of(const char16_t* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

// Case-insensitive test that `s` starts with the ASCII text `prefix`.
bool starts_with(const char16_t* s, const char* prefix) {
    // Only `s` is folded, so `prefix` must be lower case. A shorter `s` stops at its terminating
    // zero, which matches no prefix character, so nothing beyond it is read.
    for (; *prefix; ++s, ++prefix) {
        if (lower(*s) != static_cast<char16_t>(*prefix)) return false;
    }
    return true;
}

bool equals(const char16_t* s, const char* text) { return starts_with(s, text) && s[std::strlen(text)] == 0; }

}  // namespace

bool is_python_dll_name(const char16_t* name, bool* is_libpython) {
    *is_libpython = false;
    size_t n = length_of(name);
    if (n < 5 || !equals(name + n - 4, ".dll")) return false;

    // The second digit is what rejects python3.dll, where name[7] is a dot. A third digit is
    // optional, so python27.dll and python313_d.dll both pass.
    if (starts_with(name, "python") && is_digit(name[6]) && is_digit(name[7])) {
        const char16_t* rest = name + 8;
        if (is_digit(*rest)) ++rest;
        if ((equals(rest, ".dll") || equals(rest, "_d.dll")) && n >= 12) return true;
    }
    if (starts_with(name, "libpython") && is_digit(name[9]) && name[10] == u'.' && is_digit(name[11]) && n >= 16) {
        *is_libpython = true;
        return true;
    }
    if (starts_with(name, "msys-python") && is_digit(name[11]) && name[12] == u'.' && is_digit(name[13])) return true;
    return false;
}

bool is_cygwin_runtime_name(const char16_t* name) { return length_of(name) >= 11 && starts_with(name, "cygwin1.dll"); }

bool is_libpython_so_name(const char* name) {
    auto digits = [](const char*& p) {
        const char* start = p;
        while (*p >= '0' && *p <= '9') ++p;
        return p > start;
    };
    const char* p = name;
    if (std::strncmp(p, "libpython", 9) != 0) return false;
    p += 9;
    // libpython3.so fails here: after the dot, `digits` meets 's' and advances nothing.
    if (!digits(p) || *p++ != '.' || !digits(p)) return false;
    if (std::strncmp(name, "libpython2.", 11) != 0 && *p == 'm') ++p;  // 3.6 and 3.7 carry the pymalloc flag
    return std::strcmp(p, ".so.1.0") == 0;
}

uint64_t parse_preferred_handle(const char16_t* value, size_t length) {
    if (!value || length == 0 || length >= kPreferredHandleBufferChars) return 0;
    uint64_t handle = 0;
    for (size_t i = 0; i < length; ++i) {
        char16_t c = lower(value[i]);
        unsigned digit;
        if (c >= u'0' && c <= u'9') digit = static_cast<unsigned>(c - u'0');
        else if (c >= u'a' && c <= u'f') digit = static_cast<unsigned>(c - u'a' + 10);
        else break;
        // Another shift would lose bits once the top four are in use: 16 significant digits fit, a
        // 17th gives 0, and leading zeros do not count.
        if (handle > (UINT64_MAX >> 4)) return 0;  // out of range
        handle = (handle << 4) | digit;
    }
    return handle;
}

}  // namespace tracer
