#include "sublang.h"

#include <cctype>
#include <cstring>

#include "accessors.h"
#include "conames.h"
#include "dprintf.h"

namespace tracer {

namespace {

bool prefix_matches(const char* prefix, const char* path) {
    for (; *prefix; ++prefix, ++path) {
        if (!*path) return false;
        if (std::tolower(static_cast<unsigned char>(*prefix)) != std::tolower(static_cast<unsigned char>(*path)))
            return false;
    }
    return true;
}

// The implementation value of the code for the thread's hook: 0 outside,
// -1 on failure.
long long in_impl(thread_data* td, PyObject* code) {
    if (!gSelf.module_paths || !td->sub_language_hook) return 0;
    PyObject* paths = xpy.PyDict_GetItem(gSelf.module_paths, td->sub_language_hook);
    if (!paths || !xpy_type_check(paths, xpy.PyList_Type)) return 0;
    const char* pathname = lookup_code_pathname(code);
    if (!pathname) {
        if (!xpy.PyErr_Occurred()) return 0;
        DPRINTF_FAILURE("Could not find code object in __tracer_sub_language_in_impl\n");
        xpy.PyErr_Clear();
        return -1;
    }
    Py_ssize_t n = xpy.PyList_Size(paths);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = xpy.PyList_GetItem(paths, i);
        if (!xpy_type_check(item, xpy.PyTuple_Type) || xpy.PyTuple_Size(item) < 2) continue;
        PyObject* prefix = xpy.PyTuple_GetItem(item, 0);
        const char* text = is_str(prefix) ? pystr_as_utf8(prefix) : nullptr;
        if (!text) {
            xpy.PyErr_Clear();
            continue;
        }
        if (*text && !prefix_matches(text, pathname)) continue;
        long long value = 0;
        if (!object_as_int64(xpy.PyTuple_GetItem(item, 1), &value)) {
            xpy.PyErr_Clear();
            return -1;
        }
        return value;
    }
    return 0;
}

}  // namespace

int sub_language_frame_category(thread_data* td, PyObject* frame) {
    if (!td || !td->sub_language_hook || !is_frame(frame)) return -1;
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        xpy.PyErr_Clear();
        return -1;
    }
    if (gSelf.sub_language_codes && xpy.PyDict_GetItem(gSelf.sub_language_codes, code.get())) return 1;
    long long value = in_impl(td, code.get());
    if (value < 0) return -1;
    return value != 0 ? 0 : -1;
}

}  // namespace tracer
