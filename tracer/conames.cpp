#include "conames.h"

#include <cstring>

#include "accessors.h"

namespace tracer {

namespace {
constexpr char kShellScheme[] = "x-zelvoide-python-shell://";
}

bool is_pseudo_filename(const char* name) {
    if (!name) return false;
    if (std::strncmp(name, "<frozen ", 8) == 0) return false;
    size_t n = std::strlen(name);
    if (n == 0) return true;
    if (std::strncmp(name, kShellScheme, sizeof kShellScheme - 1) == 0) return true;
    return name[0] == '<' && name[n - 1] == '>';
}

// Until the pathname table is kept, a code object's pathname is its own
// co_filename.
const char* lookup_code_pathname(PyObject* code) {
    if (!code) return nullptr;
    PyObject* name = xpy.PyObject_GetAttr(code, attr_name(Attr::co_filename));
    if (!name) return nullptr;
    const char* text = is_str(name) ? pystr_as_utf8(name) : nullptr;
    xpy_decref(name);  // the code object keeps its file name alive
    if (!text) xpy.PyErr_Clear();
    return text;
}

bool code_has_pathname(PyObject*) { return true; }
int register_frame_pathname(PyObject*) { return 0; }

const char* get_full_path(PyObject* frame) {
    if (!is_frame(frame)) return "<cframe>";
    PyObject* code = get_frame_code(frame);
    const char* path = lookup_code_pathname(code);
    xpy_xdecref(code);
    return path ? path : "";
}

}  // namespace tracer
