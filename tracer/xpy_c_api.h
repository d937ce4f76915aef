// The interpreter's native API, bound by name at import from whatever
// interpreter runs in this process (2.6 to 3.14). Every other tracer unit calls
// the interpreter only through `xpy`; entries a version lacks hold a
// replacement with the same signature unless the table marks them optional.
#pragma once

#include "xpy_layout.h"
#include "xpy_types.h"

namespace tracer {

struct XpyApi {
#define XPY_EARLY(ret, name, params) ret(*name) params = nullptr;
#define XPY_EARLY_REPL(ret, name, params) ret(*name) params = nullptr;
#define XPY_FN(kind, ret, name, params, alt) ret(*name) params = nullptr;
#define XPY_TEXT(ret, name, params, suffix) ret(*PyUnicode_##name) params = nullptr;
#define XPY_DATA(kind, type, name, g2, g3) type name = nullptr;
#include "xpy_api.def"
    // Py_InitModule4_64 (2.x) or PyModule_Create2 (3.x), or their trace-refs forms.
    void* module_create = nullptr;
};

extern XpyApi xpy;

struct XpyVersion {
    int major = 0, minor = 0, micro = 0;
    int api_version = 0;
    int generation = 0;  // 2 or 3: the kind of module-creation export
    bool trace_refs = false;
    bool cygwin = false;
    bool inline_refcounts = false;
    // 3.12 on: counts whose low 32 bits read negative belong to immortal
    // objects, which the interpreter never counts; the rest count inline.
    bool immortal_refcounts = false;
    void* library = nullptr;
    bool initialised = false;
};

extern XpyVersion xpy_version;
extern XpyOffsets xoff;

// Binds the API and computes the layouts, once per process. 0, or -1 (with a
// Python exception set when the interpreter could be reached).
int init_xpy_c_api();

inline bool py_version_at_least(int major, int minor) {
    return xpy_version.major > major || (xpy_version.major == major && xpy_version.minor >= minor);
}
inline bool py2() { return xpy_version.major == 2; }

}  // namespace tracer
