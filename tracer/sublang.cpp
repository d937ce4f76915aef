/*
 * Decides, for a thread running a sub-language, whether to stop at a frame and whether that frame
 * is a key frame, implementation code or neither. Hooks wait in a queue until
 * load_sub_language_hooks fills the shared tables, which map code objects to hooks and hooks to
 * path lists. A frame whose code is in marker_codes then makes its hook the thread's active one,
 * and the stop and category tests answer from the tables for that thread.
 */
#include "sublang.h"

#include <cctype>
#include <cstdint>
#include <cstring>

#include "accessors.h"
#include "conames.h"
#include "breakpoints.h"
#include "dprintf.h"
#include "tracer_core.h"

namespace tracer {

namespace {

// Compares byte by byte, ignoring case. An empty prefix matches any path; a path that ends before
// the prefix does not match.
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
    // The first entry whose prefix fits decides, so the order of the hook's list matters. With
    // ("c:\lib\a", 0) before ("c:\lib", 1), a code in c:\lib\a\x.py gets 0 and one in c:\lib\b.py
    // gets 1; in the reverse order both get 1.
    Py_ssize_t n = xpy.PyList_Size(paths);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = xpy.PyList_GetItem(paths, i);
        if (!xpy_type_check(item, xpy.PyTuple_Type) || xpy.PyTuple_Size(item) < 2) continue;
        PyObject* prefix = xpy.PyTuple_GetItem(item, 0);
        Ref keep;
        const char* text = is_str(prefix) ? pystr_as_host_name(prefix, &keep) : nullptr;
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

// The cached form: keyed by the code object, which the cache holds so that
// a new code at a reused address cannot inherit the answer.
long long cached_in_impl(thread_data* td, PyObject* code) {
    if (!td->sub_language_hook) return 0;
    // The entry itself is tested, not its value: the number is stored in the pointer field, so a
    // cached 0 looks like null.
    hash_entry* hit = hash_find_ptr(&gSelf.in_impl_cache, code);
    if (hit) return static_cast<long long>(reinterpret_cast<intptr_t>(hit->value));
    long long value = in_impl(td, code);
    // A failure is not cached, so the next event asks again.
    if (value == -1) return -1;
    int is_new = 0;
    hash_entry* entry = hash_create_ptr(&gSelf.in_impl_cache, code, &is_new);
    // The reference taken here is given back when init_tracer_core empties the cache. Without an
    // entry the answer is returned uncached.
    if (entry && is_new) {
        xpy_incref(code);
        entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(value));
    }
    return value;
}

// Calls a hook method without arguments: a new reference to a non-empty
// list, or null (the error cleared).
PyObject* hook_list(PyObject* hook, const char* method) {
    PyObject* result = xpy.PyObject_CallMethod(hook, method, nullptr);
    // An empty list counts as a failure, just like a raised error, so load_hook gives false and
    // the hook stays queued.
    if (!result || !xpy_type_check(result, xpy.PyList_Type) || xpy.PyList_Size(result) <= 0) {
        xpy_xdecref(result);
        xpy.PyErr_Clear();
        return nullptr;
    }
    return result;
}

bool store_all(PyObject* dict, PyObject* keys, PyObject* value) {
    Py_ssize_t n = xpy.PyList_Size(keys);
    for (Py_ssize_t i = 0; i < n; ++i) {
        if (xpy.PyDict_SetItem(dict, xpy.PyList_GetItem(keys, i), value) != 0) {
            xpy.PyErr_Clear();
            return false;
        }
    }
    return true;
}

bool load_sub_language_frames(PyObject* hook) {
    SavedError saved;
    if (!gSelf.sub_language_codes) return false;
    Ref frames = Ref::steal(hook_list(hook, "_GetSubLanguageFrames"));
    if (!frames) {
        DPRINTF(DPRINTF_FLOW, "Exception from _GetSubLanguageFrames in __tracer_load_sub_language_frames\n");
        return false;
    }
    return store_all(gSelf.sub_language_codes, frames.get(), hook);
}

// Fills the tables in the order markers, module paths, key frames. A false result leaves in place
// what was already stored, so a hook whose markers are loaded can become active while its other
// tables are still being retried.
bool load_hook(PyObject* hook) {
    Ref markers = Ref::steal(hook_list(hook, "_GetMarkerFrames"));
    if (!markers || !store_all(gSelf.marker_codes, markers.get(), hook)) return false;
    Ref paths = Ref::steal(hook_list(hook, "_GetModulePaths"));
    if (!paths || xpy.PyDict_SetItem(gSelf.module_paths, hook, paths.get()) != 0) {
        xpy.PyErr_Clear();
        return false;
    }
    return load_sub_language_frames(hook);
}

}  // namespace

void load_sub_language_hooks(dispatch_ctx* ctx) {
    if (!gSelf.sub_language_hooks || !gSelf.marker_codes || !gSelf.module_paths) return;
    if (!dispatch_ctx_acquire_mutex(ctx)) return;
    SavedError saved;
    Ref queue = Ref::borrow(gSelf.sub_language_hooks);  // a hook may register another meanwhile
    Ref waiting = Ref::steal(xpy.PyList_New(0));
    if (!waiting) {
        xpy.PyErr_Clear();
        return;
    }
    Py_ssize_t n = xpy.PyList_Size(queue.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        Ref hook = Ref::borrow(xpy.PyList_GetItem(queue.get(), i));
        if (hook && !load_hook(hook.get()) && xpy.PyList_Append(waiting.get(), hook.get()) != 0) xpy.PyErr_Clear();
    }
    if (gSelf.sub_language_hooks != queue.get()) return;  // replaced by a registration: keep that one
    Py_ssize_t later = xpy.PyList_Size(gSelf.sub_language_hooks);
    // Hooks appended while the loop ran lie past the old length and have not been tried. With n =
    // 2 and one added meanwhile, index 2 is carried over.
    for (Py_ssize_t i = n; i < later; ++i) xpy.PyList_Append(waiting.get(), xpy.PyList_GetItem(gSelf.sub_language_hooks, i));
    clear_ref(gSelf.sub_language_hooks);
    // An empty queue is left null, so later calls return at the first test without taking the
    // mutex.
    if (xpy.PyList_Size(waiting.get()) > 0) gSelf.sub_language_hooks = waiting.release();
}

// The first marker frame wins: while the thread has a sub-language frame, a nested marker does not
// replace it.
void activate_sub_language(dispatch_ctx* ctx) {
    thread_data* td = ctx->thread;
    if (!gSelf.marker_codes || td->sub_language_frame) return;
    Ref code = Ref::steal(get_frame_code(ctx->frame));
    PyObject* hook = code ? xpy.PyDict_GetItem(gSelf.marker_codes, code.get()) : nullptr;
    if (!code) xpy.PyErr_Clear();
    if (!hook) return;
    set_ref(td->sub_language_frame, ctx->frame);
    set_ref(td->sub_language_hook, hook);
}

void reload_sub_language_frames(thread_data* td) {
    if (td && td->sub_language_hook) {
        Ref hook = Ref::borrow(td->sub_language_hook);
        load_sub_language_frames(hook.get());
    }
}

bool sub_language_stop(dispatch_ctx* ctx, int event_value) {
    thread_data* td = ctx->thread;
    if (!gSelf.trace_started || !td->sub_language_hook || !gSelf.sub_language_codes) return false;
    Ref code = Ref::steal(get_frame_code(ctx->frame));
    PyObject* hook = code ? xpy.PyDict_GetItem(gSelf.sub_language_codes, code.get()) : nullptr;
    if (!code) xpy.PyErr_Clear();
    if (!hook) return false;
    Ref held = Ref::borrow(hook);
    if (!dispatch_ctx_acquire_mutex(ctx)) return false;
    int mode;
    // The mode tells the hook which stop is pending: -1 none that concerns it, 2 a return frame is
    // set, 0 anywhere, 1 the stop frame runs key code. Order matters: a null stop_frame outranks a
    // return frame, and a return frame gives 2 even when stop_frame is None.
    if (!td->stop_frame) {
        mode = -1;
    } else if (td->return_frame && td->return_frame != xpy.Py_None) {
        mode = 2;
    } else if (td->stop_frame == xpy.Py_None) {
        mode = 0;
    } else {
        Ref stop_code = Ref::steal(get_frame_code(td->stop_frame));
        mode = stop_code && xpy.PyDict_GetItem(gSelf.sub_language_codes, stop_code.get()) ? 1 : -1;
        xpy.PyErr_Clear();
    }
    SavedError saved;
    Ref answer = Ref::steal(xpy.PyObject_CallMethod(held.get(), "_StopHere", "Oii", ctx->frame, event_value, mode));
    if (!answer) {
        xpy.PyErr_Clear();
        return false;
    }
    int truth = xpy.PyObject_IsTrue(answer.get());
    if (truth < 0) xpy.PyErr_Clear();
    if (truth > 0) return true;
    // When the hook declines, a breakpoint can still stop here.
    int line = -1;
    return check_bp_hit(event_value, td, ctx->frame, &line) != 0;
}

bool in_sub_language_impl(thread_data* td, PyObject* frame) {
    if (!td->sub_language_hook) return false;
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        xpy.PyErr_Clear();
        return false;
    }
    long long value = cached_in_impl(td, code.get());
    if (value < 0) xpy.PyErr_Clear();
    return value > 0;
}

int sub_language_frame_category(thread_data* td, PyObject* frame) {
    if (!td || !td->sub_language_hook || !is_frame(frame)) return -1;
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        xpy.PyErr_Clear();
        return -1;
    }
    // Key frames are looked up first, so a code that also lies under an implementation path is
    // still reported as 1.
    if (gSelf.sub_language_codes && xpy.PyDict_GetItem(gSelf.sub_language_codes, code.get())) return 1;
    long long value = cached_in_impl(td, code.get());
    if (value < 0) {
        if (xpy.PyErr_Occurred()) {
            DPRINTF_FAILURE("__tracer_sub_language_get_frame_category failed");
            xpy.PyErr_Clear();
            return -1;
        }
        return 0;
    }
    return value != 0 ? 0 : -1;
}

}  // namespace tracer
