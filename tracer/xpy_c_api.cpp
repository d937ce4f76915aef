/*
 * Finds the interpreter already loaded in this process, looks up its exports by name and fills the
 * shared `xpy` table, with `xpy_version` and `xoff` describing what was found. init_xpy_c_api
 * drives it: get_ptr binds the entries, unsupported builds are then turned away, and the real
 * layouts are computed last. A handful of functions must work before the version can be read, and
 * the version in turn decides how some later entries are bound. Some Backup_ functions do the work
 * themselves, by reading fields at `xoff` offsets or through other calls; others only report and
 * give a failure value.
 */
#include "xpy_c_api.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "xpy_object.h"
#include "xpy_platform.h"

namespace tracer {

XpyApi xpy;
XpyVersion xpy_version;
XpyOffsets xoff;

namespace {

// The handle that find() searches. get_ptr sets it before its first lookup, so nothing may call
// find() ahead of that.
void* library = nullptr;

void* find(const char* name) { return lookup_symbol(library, name); }

// Pointer slots, whether function or object, resolve to this overload because `Fn*&` is the more
// specialised match. The memcpy form below takes any other slot type and insists that it is
// pointer-sized.
template <class Fn>
void store(Fn*& slot, void* address) {
    slot = reinterpret_cast<Fn*>(address);
}
template <class Fn>
void store(Fn& slot, void* address) {
    static_assert(sizeof(Fn) == sizeof(void*));
    std::memcpy(&slot, &address, sizeof(void*));
}

void report_missing(const char* prefix, const char* name) {
    std::string text = std::string(prefix) + name + "\n";
    report_error(text.c_str());
}

// "Required" means that a miss is reported, not that binding stops: the slot then holds null and
// the caller carries on.
template <class Slot>
void bind_required(Slot& slot, const char* name) {
    void* address = find(name);
    if (!address) report_missing("GetPtr() failed for ", name);
    store(slot, address);
}

// A miss leaves null without a word, so code using such an entry has to test it first.
template <class Slot>
void bind_optional(Slot& slot, const char* name) {
    store(slot, find(name));
}

// Tries the alternative names (a list ended by an empty name), or `name`
// itself when there are none; gives whether one was found.
template <class Slot>
bool bind_first(Slot& slot, const char* name, const char* alternatives) {
    // When alternatives are given, `name` itself is not looked up, so it must appear in the list
    // if it is also acceptable. A failed search of the list leaves the slot untouched.
    if (!*alternatives) {
        store(slot, find(name));
        return slot != nullptr;
    }
    // The names lie back to back, each with its own terminator. For "A\0BC\0" the walk visits
    // offsets 0 and 2, then stops at offset 5 on the literal's implicit final null.
    for (const char* alt = alternatives; *alt; alt += std::strlen(alt) + 1) {
        if (void* address = find(alt)) {
            store(slot, address);
            return true;
        }
    }
    return false;
}

// prefix + "PyUnicode" + variant + suffix, variants "", "UCS2", "UCS4".
void* get_unicode_function(const char* suffix, const char* prefix, bool quiet) {
    // CPython builds with narrow or wide Unicode put the width into the exported names. For suffix
    // "_FromString" and an empty prefix this tries PyUnicode_FromString, PyUnicodeUCS2_FromString
    // and PyUnicodeUCS4_FromString, and the first hit wins.
    for (const char* variant : {"", "UCS2", "UCS4"}) {
        char name[4096];
        std::snprintf(name, sizeof name, "%sPyUnicode%s%s", prefix, variant, suffix);
        if (void* address = find(name)) return address;
    }
    if (!quiet) report_missing("GetUnicodeFunction() failed for: ", suffix);
    return nullptr;
}

// Version numbers are int objects in 2.x, a type apart from long, so the PyInt conversion is
// preferred. get_ptr binds it early only for generation 2, which sends 3.x to the PyLong one.
Py_ssize_t as_ssize(PyObject* o) {
    return xpy.PyInt_AsSsize_t ? xpy.PyInt_AsSsize_t(o) : xpy.PyLong_AsSsize_t(o);
}

// Gives -1 on failure and leaves the Python exception pending, which get_ptr prints once it gives
// up on the version. The key and the item are both new references and are released here.
Py_ssize_t get_version_item(PyObject* version_info, Py_ssize_t index) {
    PyObject* key = xpy.PyLong_FromSsize_t(index);
    if (!key) return -1;
    PyObject* item = xpy.PyObject_GetItem(version_info, key);
    xpy.Py_DecRef(key);
    if (!item) return -1;
    Py_ssize_t value = as_ssize(item);
    xpy.Py_DecRef(item);
    return xpy.PyErr_Occurred() ? -1 : value;
}

// ---- Replacements for entries a version lacks --------------------------------

void not_available(const char* text, bool raise) {
    // With `raise` set, the stub's null or -1 comes with a RuntimeError, as C API callers expect
    // of a failure; without it the caller gets the failure value and no exception. Both slots are
    // tested because they stay null until get_ptr reaches them.
    report_error(text);
    if (raise && xpy.PyErr_SetString && xpy.PyExc_RuntimeError) xpy.PyErr_SetString(xpy.PyExc_RuntimeError, text);
}

// Raw conversions behind the two Ssize_t replacements below. They are kept outside `xpy` and
// looked up before those replacements are installed, since reading the version may already call
// them.
long long (*long_as_long_long)(PyObject*) = nullptr;
PyObject* (*int_from_long)(long) = nullptr;
PyObject* (*long_from_long_long)(long long) = nullptr;

Py_ssize_t Backup_PyLong_AsSsize_t(PyObject* o) { return static_cast<Py_ssize_t>(long_as_long_long(o)); }
PyObject* Backup_PyLong_FromSsize_t(Py_ssize_t v) {
    // A C long has only 32 bits on Windows, so just the values that fit go through it. 2147483648,
    // one above INT32_MAX, takes the long long route, as does everything when PyInt_FromLong was
    // not found.
    if (int_from_long && v >= INT32_MIN && v <= INT32_MAX) return int_from_long(static_cast<long>(v));
    return long_from_long_long(v);
}

int Backup_Py_IsFinalizing() { return 0; }
PyThreadState* Backup_PyThreadState_GetUnchecked() {
    // The slot holds the address of the interpreter's variable, not a copy of its content, so each
    // call sees the thread that is current at that moment.
    if (xpy.PyThreadState_Current_2x) return *static_cast<PyThreadState**>(xpy.PyThreadState_Current_2x);
    return nullptr;
}
PyObject* Backup_PyFrame_GetGenerator(PyObject*) { return nullptr; }
void* Backup_PyCapsule_GetPointer(PyObject*, const char*) {
    not_available("PyCapsule not available", true);
    return nullptr;
}
PyObject* Backup_PyCapsule_New(void*, const char*, void (*)(PyObject*)) {
    not_available("PyCapsule not available", true);
    return nullptr;
}
int Backup_PyCapsule_SetDestructor(PyObject*, void (*)(PyObject*)) {
    not_available("PyCapsule not available", true);
    return -1;
}
int Backup_PyCode_GetExtra(PyObject*, Py_ssize_t, void**) {
    not_available("_PyCode_GetExtra not available", true);
    return -1;
}
int Backup_PyCode_SetExtra(PyObject*, Py_ssize_t, void*) {
    not_available("_PyCode_SetExtra not available", true);
    return -1;
}
Py_ssize_t Backup_PyEval_RequestCodeExtraIndex(void (*)(void*)) {
    not_available("_PyEval_RequestCodeExtraIndex not available", true);
    return -1;
}
PyObject* Backup_PyErr_GetHandledException() {
    not_available("PyErr_GetHandledException not available", false);
    return nullptr;
}
void Backup_PyErr_SetHandledException(PyObject*) { not_available("PyErr_SetHandledException not available", false); }
PyObject* Backup_PyErr_GetRaisedException() {
    not_available("PyErr_GetRaisedException not available", false);
    return nullptr;
}
void Backup_PyErr_SetRaisedException(PyObject*) { not_available("PyErr_SetRaisedException not available", false); }
int Backup__PyEval_SetTrace(PyThreadState*, Py_tracefunc, PyObject*) {
    report_error("Backup__PyEval_SetTrace() called\n");
    return -1;
}
void Backup_PyEval_SetTraceAllThreads(Py_tracefunc, PyObject*) {
    report_error("Backup_PyEval_SetTraceAllThreads called\n");
}

// Gives a new reference, as the exported getters do. A field that is null becomes None, while an
// unknown offset gives null with no exception set.
PyObject* frame_field_or_none(PyObject* frame, int64_t offset) {
    if (offset < 0) return nullptr;
    PyObject* value = field_at<PyObject*>(frame, offset);
    return new_ref(value ? value : xpy.Py_None);
}
PyObject* Backup_PyFrame_GetBuiltins(PyObject* f) { return frame_field_or_none(f, xoff.frame_f_builtins_offset); }
PyObject* Backup_PyFrame_GetGlobals(PyObject* f) { return frame_field_or_none(f, xoff.frame_f_globals_offset); }
// The slot is read as it stands: nothing here refreshes it from the frame's fast locals, so a
// frame whose dictionary was never built yields None.
PyObject* Backup_PyFrame_GetLocals(PyObject* f) { return frame_field_or_none(f, xoff.frame_f_locals_offset); }
PyObject* Backup_PyFrame_GetCode(PyObject* f) {
    if (xoff.frame_f_code_offset < 0) return nullptr;
    PyObject* code = field_at<PyObject*>(f, xoff.frame_f_code_offset);
    // Unlike the fields above, a null code pointer stays null and is not turned into None.
    return code ? new_ref(code) : nullptr;
}
int Backup_PyFrame_GetLineNumber(PyObject* f) {
    // Goes through the attribute because the frame's stored line number is kept current only while
    // the frame is being traced; the getter works it out otherwise.
    PyObject* value = xpy.PyObject_GetAttrString(f, "f_lineno");
    if (!value) {
        // The failure is reported by -1 alone, so a pending exception must not leak into the code
        // being traced.
        xpy.PyErr_Clear();
        return -1;
    }
    Py_ssize_t line = as_ssize(value);
    xpy_decref(value);
    return static_cast<int>(line);
}
void* Backup_PyModule_GetState(PyObject*) {
    not_available("PyModule_GetState() not available before 3.9", false);
    return nullptr;
}
PyObject* Backup_PyType_FromModuleAndSpec(PyObject*, void*, PyObject*) {
    not_available("PyType_FromModuleAndSpec() not available before 3.9", false);
    return nullptr;
}
PyObject* Backup_PyType_GetModule(PyObject*) {
    not_available("PyType_GetModule() not available before 3.9", false);
    return nullptr;
}
void* Backup_PyType_GetModuleState(PyObject*) {
    not_available("PyType_GetModuleState() not available before 3.9", false);
    return nullptr;
}
void* Backup_PyType_GetSlot(PyObject*, int) {
    not_available("PyType_GetSlot not available", true);
    return nullptr;
}
PyObject* Backup_PyObject_VectorcallDict(PyObject*, PyObject* const*, size_t, PyObject*) {
    report_error("Backup_PyObject_VectorcallDict called\n");
    return nullptr;
}
PyObject* Backup_PyThreadState_GetDict() {
    report_error("Backup_PyThreadState_GetDict called\n");
    return nullptr;
}
PyObject* Backup_PyThreadState_GetFrame(PyThreadState* ts) {
    // compute_layout_offsets sets this offset only for versions whose thread state points straight
    // at a frame object, up to 3.10.
    if (xoff.tstate_frame_offset < 0) return nullptr;
    PyObject* frame = field_at<PyObject*>(ts, xoff.tstate_frame_offset);
    return frame ? new_ref(frame) : nullptr;
}
PyInterpreterState* Backup_PyThreadState_GetInterpreter(PyThreadState* ts) {
    if (xoff.tstate_interp_offset < 0) {
        report_error("Backup_PyThreadState_GetInterpreter called\n");
        return nullptr;
    }
    return field_at<PyInterpreterState*>(ts, xoff.tstate_interp_offset);
}
void Backup__PyThreadState_SetCurrent(PyThreadState* ts) {
    if (!py_version_at_least(3, 11)) xpy._PyThreadState_Init(ts);
}

// 3.10 keeps a "tracing possible" switch in its current cframe record; the
// interpreter's own enter/leave steps clear it and recompute it from the
// thread's trace and profile functions, and so do these.
void set_310_use_tracing(PyThreadState* ts, bool entering) {
    // The version test matters because 3.11 and 3.12 also have a cframe offset, but in 3.11 the
    // switch is a single byte and in 3.12 it is gone, so the int write below would not fit either.
    if (xpy_version.major != 3 || xpy_version.minor != 10 || xoff.tstate_cframe_offset < 0) return;
    char* cframe = field_at<char*>(ts, xoff.tstate_cframe_offset);
    if (!cframe) return;
    int value = 0;
    if (!entering) {
        bool on = field_at<void*>(ts, xoff.tstate_c_tracefunc_offset) ||
                  field_at<void*>(ts, xoff.tstate_c_profilefunc_offset);
        value = on ? 255 : 0;
    }
    field_at<int>(cframe, xoff.cframe_use_tracing_offset) = value;
}
void Backup_PyThreadState_EnterTracing(PyThreadState* ts) {
    // From 3.11 on this does nothing; the counter is touched only on versions up to 3.10.
    if (py_version_at_least(3, 11) || xoff.tstate_tracing_offset < 0) return;
    int& tracing = field_at<int>(ts, xoff.tstate_tracing_offset);
    tracing += 1;
    set_310_use_tracing(ts, true);
}
void Backup_PyThreadState_LeaveTracing(PyThreadState* ts) {
    if (py_version_at_least(3, 11) || xoff.tstate_tracing_offset < 0) return;
    int& tracing = field_at<int>(ts, xoff.tstate_tracing_offset);
    tracing -= 1;
    // Calls nest, and only the outermost leave brings the switch back. After two enters the
    // counter is 2: the first leave makes it 1 and the switch stays 0, the second makes it 0 and
    // the switch is recomputed. An unpaired call would upset this.
    if (tracing == 0) set_310_use_tracing(ts, false);
}
void* Backup_PyThread_tss_alloc() {
    not_available("PyThread_tss_alloc not available", true);
    return nullptr;
}
void* Backup_PyThread_tss_get(void*) {
    not_available("PyThread_tss_get not available", true);
    return nullptr;
}
int Backup_PyThread_tss_create(void*) {
    not_available("PyThread_tss_create not available", true);
    return -1;
}
int Backup_PyThread_tss_set(void*, void*) {
    not_available("PyThread_tss_set not available", true);
    return -1;
}
void Backup_PyThread_tss_free(void*) { not_available("PyThread_tss_free not available", false); }
void Backup_PyThread_tss_delete(void*) { not_available("PyThread_tss_delete not available", false); }
int Backup_PyThread_acquire_lock_timed(PyThread_type_lock, long long, int) {
    report_error("Backup_PyThread_acquire_lock_timed() called\n");
    // 0 is the status for a lock that was not acquired, so callers must not go on as if they held
    // it.
    return 0;
}

// Accepts only str objects, as the exported conversion does.
const char* Backup_PyUnicode_AsUTF8(PyObject* o) {
    if (!xpy_type_check(o, xpy.PyUnicode_Type)) {
        xpy._PyErr_BadInternalCall("xpy_c_api", 1698);
        return nullptr;
    }
    // The "s" format works only on an argument tuple, hence the one-element wrapper. It yields a
    // pointer to text kept by the object, and fails with an exception if the string contains a
    // null character.
    PyObject* args = xpy.PyTuple_New(1);
    if (!args) return nullptr;
    // PyTuple_SetItem takes over the reference it is given, so an extra one is made here;
    // releasing the tuple gives it back.
    xpy.PyTuple_SetItem(args, 0, new_ref(o));
    const char* text = nullptr;
    int ok = xpy.PyArg_ParseTuple(args, "s", &text);
    xpy_decref(args);  // the text lives in the object, which the caller holds
    return ok ? text : nullptr;
}
const char* Backup_PyUnicode_AsUTF8AndSize(PyObject*, Py_ssize_t*) {
    not_available("PyUnicode_AsUTF8AndSize not available", true);
    return nullptr;
}

// ---- The binding ------------------------------------------------------------

#define XPY_KIND_REQUIRED(slot, name, alt) bind_required(slot, #name);
// XPY_FN pastes an entry's kind onto XPY_KIND_ to pick one of these macros. They use the local
// `g2`, so they expand properly only inside get_ptr.
#define XPY_KIND_REQUIRED_G2(slot, name, alt) \
    if (g2) bind_required(slot, #name);
#define XPY_KIND_REQUIRED_G3(slot, name, alt) \
    if (!g2) bind_required(slot, #name);
#define XPY_KIND_OPTIONAL(slot, name, alt) bind_optional(slot, #name);
#define XPY_KIND_OPTIONAL_G2(slot, name, alt) \
    if (g2) bind_optional(slot, #name);

// Fails only when no interpreter or no module-creation export is found. Functions that are
// missing, and even an unreadable version, are reported and binding continues.
int get_ptr() {
    LoadedInterpreter found;
    if (!find_loaded_interpreter(&found)) return -1;
    library = found.handle;
    xpy_version.library = found.handle;
    xpy_version.cygwin = found.is_libpython && found.cygwin_runtime;

    struct Probe {
        const char* name;
        int generation;
        bool trace_refs;
    };
    // One export answers two questions, because trace-refs builds rename the module-creation
    // function. Finding PyModule_Create2TraceRefs, for instance, means generation 3 with
    // trace_refs true.
    const Probe probes[] = {{"Py_InitModule4_64", 2, false},
                            {"Py_InitModule4TraceRefs_64", 2, true},
                            {"PyModule_Create2", 3, false},
                            {"PyModule_Create2TraceRefs", 3, true}};
    for (const Probe& probe : probes) {
        if (void* address = find(probe.name)) {
            xpy.module_create = address;
            xpy_version.generation = probe.generation;
            xpy_version.trace_refs = probe.trace_refs;
            break;
        }
    }
    if (!xpy.module_create) {
        report_error("Failed to find module init function\n");
        return -1;
    }
    // Whether counts may be changed inline depends on the version, which is not known yet;
    // init_xpy_c_api decides it after binding.
    xpy_version.inline_refcounts = false;
    const bool g2 = xpy_version.generation == 2;

    // The object header first: the replacements below read objects.
    compute_layout_offsets(2, 7, xpy_version.trace_refs, kHostLayoutPlatform, &xoff, report_error);

    // From here to PySys_GetObject come the few calls needed to read sys.version_info. They cannot
    // wait for the table, whose own binding asks for the version.
    bind_required(xpy.Py_DecRef, "Py_DecRef");
    bind_required(xpy.PyErr_Occurred, "PyErr_Occurred");
    if (g2) bind_required(xpy.PyInt_AsSsize_t, "PyInt_AsSsize_t");
    long_as_long_long = reinterpret_cast<long long (*)(PyObject*)>(find("PyLong_AsLongLong"));
    int_from_long = reinterpret_cast<PyObject* (*)(long)>(find("PyInt_FromLong"));
    long_from_long_long = reinterpret_cast<PyObject* (*)(long long)>(find("PyLong_FromLongLong"));
    if (!bind_first(xpy.PyLong_AsSsize_t, "PyLong_AsSsize_t", "")) xpy.PyLong_AsSsize_t = Backup_PyLong_AsSsize_t;
    if (!bind_first(xpy.PyLong_FromSsize_t, "PyLong_FromSsize_t", ""))
        xpy.PyLong_FromSsize_t = Backup_PyLong_FromSsize_t;
    bind_required(xpy.PyObject_GetItem, "PyObject_GetItem");
    bind_required(xpy.PySys_GetObject, "PySys_GetObject");

    bool version_ok = false;
    // PySys_GetObject lends its result, so neither `info` nor `api` is released. Each item is read
    // only if the one before it succeeded: a failed minor makes micro -1 too and skips
    // api_version.
    if (PyObject* info = xpy.PySys_GetObject("version_info")) {
        Py_ssize_t major = get_version_item(info, 0);
        Py_ssize_t minor = major >= 0 ? get_version_item(info, 1) : -1;
        Py_ssize_t micro = minor >= 0 ? get_version_item(info, 2) : -1;
        xpy_version.major = static_cast<int>(major);
        xpy_version.minor = static_cast<int>(minor);
        xpy_version.micro = static_cast<int>(micro);
        if (PyObject* api = micro >= 0 ? xpy.PySys_GetObject("api_version") : nullptr) {
            xpy_version.api_version = static_cast<int>(as_ssize(api));
            version_ok = !xpy.PyErr_Occurred();
        }
    }
    if (!version_ok) {
        report_error("Unable to get version numbers\n");
        if (void* print = find("PyErr_Print")) reinterpret_cast<void (*)()>(print)();
    }

#define XPY_FN(kind, ret, name, params, alt) XPY_KIND_##kind(xpy.name, name, alt)
#define XPY_KIND_SINCE_312(slot, name, alt)  \
    if (py_version_at_least(3, 12)) {        \
        bind_required(slot, #name);           \
    } else {                                 \
        slot = Backup_PyEval_SetTraceAllThreads; \
    }
// The fallback is found by name, so each entry of this kind needs a Backup_ function with exactly
// its signature: _PyEval_SetTrace pairs with Backup__PyEval_SetTrace, double underscore included.
#define XPY_KIND_REPLACED(slot, name, alt) \
    if (!bind_first(slot, #name, alt)) slot = Backup_##name;
#include "xpy_api.def"
#undef XPY_KIND_SINCE_312
#undef XPY_KIND_REPLACED

    // String entries, by their PyUnicode variant names.
    auto text = [](auto& slot, const char* suffix, const char* prefix, bool quiet) {
        store(slot, get_unicode_function(suffix, prefix, quiet));
    };
    // The underscore export is tried first and quietly, then on 3.x the public name, then the
    // replacement. A failed lookup stores null, so the fallback has to be assigned after it.
    text(xpy.PyUnicode_AsUTF8, "_AsString", "_", true);
    if (!g2 && !xpy.PyUnicode_AsUTF8) text(xpy.PyUnicode_AsUTF8, "_AsUTF8", "", false);
    if (!xpy.PyUnicode_AsUTF8) xpy.PyUnicode_AsUTF8 = Backup_PyUnicode_AsUTF8;
    text(xpy.PyUnicode_AsEncodedString, "_AsEncodedString", "", false);
    // Host names come back to 3.x as os.fsdecode gives them (2.x names are bytes).
    text(xpy.PyUnicode_DecodeUTF8, "_DecodeUTF8", "", g2);
    if (!xpy_version.cygwin) {
        // The MBCS codec exists only in Windows builds of the interpreter.
        const bool quiet = kHostLayoutPlatform != LayoutPlatform::windows;
        text(xpy.PyUnicode_AsMBCSString, "_AsMBCSString", "", quiet);
        text(xpy.PyUnicode_DecodeMBCS, "_DecodeMBCS", "", quiet);
    }
    text(xpy.PyUnicode_FromEncodedObject, "_FromEncodedObject", "", false);
    text(xpy.PyUnicode_FromFormatV, "_FromFormatV", "", g2);
    if (!g2) text(xpy.PyUnicode_FromFormat, "_FromFormat", "", false);
    text(xpy.PyUnicode_FromString, "_FromString", "", g2);
    text(xpy.PyUnicode_FromStringAndSize, "_FromStringAndSize", "", g2);
    text(xpy.PyUnicode_FromWideChar, "_FromWideChar", "", false);
    text(xpy.PyUnicode_AsUTF8AndSize, "_AsUTF8AndSize", "", true);
    if (!xpy.PyUnicode_AsUTF8AndSize) xpy.PyUnicode_AsUTF8AndSize = Backup_PyUnicode_AsUTF8AndSize;

    // Data last: variable contents, then object addresses.
    auto data = [&](auto& slot, const char* sym2, const char* sym3, bool value, bool optional) {
        // An empty symbol marks an entry that this generation does not have; its slot keeps null
        // without a report.
        const char* symbol = g2 ? sym2 : sym3;
        if (!*symbol) return;
        void* address = find(symbol);
        if (!address) {
            if (!optional) report_missing("GetPtr() failed for ", symbol);
            return;
        }
        // PyExc_ImportError is a variable that holds the object's address, so such a symbol must
        // be read through once. PyUnicode_Type is the object itself, so there the symbol's address
        // is already the wanted value.
        store(slot, value ? *static_cast<void**>(address) : address);
    };
#define XPY_DATA(kind, type, name, sym2, sym3) \
    data(xpy.name, sym2, sym3, std::strcmp(#kind, "VALUE") == 0, std::strcmp(#kind, "ADDRESS_OPT") == 0);
#include "xpy_api.def"

    // The 2.x byte string is `str`, so the PyBytes slots borrow the PyString ones. This copies
    // slots and therefore has to follow the table and the data.
    if (g2) {
        store(xpy.PyBytes_AsString, reinterpret_cast<void*>(xpy.PyString_AsString));
        store(xpy.PyBytes_FromString, reinterpret_cast<void*>(xpy.PyString_FromString));
        store(xpy.PyBytes_Size, reinterpret_cast<void*>(xpy.PyString_Size));
        xpy.PyBytes_Type = xpy.PyString_Type;
    }
    return 0;
}

// Free-threaded builds lay objects out differently; nothing of this tracer
// may touch them.
bool is_free_threaded_build() {
    if (!py_version_at_least(3, 13)) return false;
    for (const char* attribute : {"abiflags", "winver"}) {
        PyObject* value = xpy.PySys_GetObject(attribute);
        if (!value) continue;
        const char* text = xpy.PyUnicode_AsUTF8(value);
        if (!text) {
            xpy.PyErr_Clear();
            continue;
        }
        // A "t" anywhere counts in abiflags, as in "td", but winver must end in it: "3.13t"
        // matches and "3.13" does not.
        if (std::strcmp(attribute, "abiflags") == 0 ? std::strchr(text, 't') != nullptr
                                                     : (*text && text[std::strlen(text) - 1] == 't'))
            return true;
    }
    return false;
}

}  // namespace

int init_xpy_c_api() {
    // The flag is set only after every test has passed, so a failed call can be repeated and will
    // bind again from the start.
    if (xpy_version.initialised) return 0;
    if (get_ptr() != 0) return -1;
    if (is_free_threaded_build()) {
        xpy.PyErr_SetString(xpy.PyExc_ImportError,
                            "framehook_x64 does not support free-threaded (no-GIL) builds of Python");
        return -1;
    }
    if (xpy_version.major == 3 && xpy_version.minor > 14) {
        xpy.PyErr_Format(xpy.PyExc_ImportError, "framehook_x64 does not know the layout of Python %d.%d",
                         xpy_version.major, xpy_version.minor);
        return -1;
    }
    compute_layout_offsets(xpy_version.major, xpy_version.minor, xpy_version.trace_refs, kHostLayoutPlatform,
                           &xoff, report_error);
    xpy_version.initialised = true;
    // 3.11 without trace-refs counts inline, 3.12 without them uses the immortal rule, and a
    // trace-refs build gets neither flag whatever its version.
    xpy_version.inline_refcounts =
        !xpy_version.trace_refs && (xpy_version.major == 2 || xpy_version.minor < 12);
    xpy_version.immortal_refcounts = !xpy_version.trace_refs && !xpy_version.inline_refcounts;
    return 0;
}

}  // namespace tracer
