// Breakpoints, exception filters, modules, sub-languages and canonical
// pathnames.
#include "api.h"
#include "breakpoints.h"
#include "dprintf.h"
#include "exceptions.h"
#include "pathnames.h"
#include "sublang.h"

namespace tracer {

namespace {

// Common last step of a breakpoint change. Before the core is initialised there is nothing to
// schedule and the change alone is enough. A scheduling failure keeps the error already set, if
// there is one, and otherwise gets a RuntimeError, so null is not returned without an exception.
PyObject* after_breakpoint_change() {
    if (gSelf.core_initialised && schedule_f_trace_update() != 0) {
        if (!xpy.PyErr_Occurred()) xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "Failed to schedule_f_trace_update");
        return nullptr;
    }
    return new_none();
}

// A breakpoint list the tables made; null with MemoryError unless another
// error is set.
PyObject* list_or_no_memory(PyObject* list) {
    if (!list && !xpy.PyErr_Occurred()) xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
    return list;
}

// Runs `change` on the breakpoint tables and answers as every change does.
template <class Change>
PyObject* change_breaks(Change change) {
    // When the change is not let in, null goes back at once and no f_trace update is scheduled.
    if (!change_bp_tables(change)) return nullptr;
    return after_breakpoint_change();
}

}  // namespace

// Has to run before the tables are touched. bp_table_add only logs a condition it cannot convert
// and stores none, which would turn a conditional breakpoint into one that stops at each arrival.
bool cond_argument_ok(PyObject* cond) {
    if (cond == xpy.Py_None) return true;
    if (!is_str(cond)) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "a breakpoint condition must be a string or None");
        return false;
    }
    // A text that has no UTF-8 form (a lone surrogate) is refused with the
    // interpreter's UnicodeEncodeError rather than dropped on the way in.
    return py2() || xpy.PyUnicode_AsUTF8(cond) != nullptr;
}

// Checks the condition, adds the record, schedules the f_trace update and returns the new id. The
// id is carried out of the lambda by reference and starts at -1, the same value bp_table_add
// returns on failure.
PyObject* fn_set_break(PyObject*, PyObject* args) {
    const char* checksum = nullptr;
    int line = 0, enabled = 0, temporary = 0, ignore_count = 0;
    PyObject* cond = nullptr;
    HostNameArg file;
    if (!parse_file_args(args, "OsiiiOi:tracer_set_break", file, &checksum, &line, &enabled, &temporary, &cond,
                         &ignore_count))
        return nullptr;
    const char* filename = file.text;
    DPRINTF(DPRINTF_FLOW, "SETTING BREAK\n");
    DPRINTF(DPRINTF_FLOW, "  line = %d, filename = %s\n", line, c_str_for_log(filename));
    if (!cond_argument_ok(cond)) return nullptr;
    int id = -1;
    if (!change_bp_tables([&] { id = bp_table_add(filename, checksum, line, enabled, temporary, cond, ignore_count); }))
        return nullptr;
    // bp_table_add reports failure by the number alone and clears the interpreter's error on its
    // way out, so the exception has to be set here.
    if (id < 0) {
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return nullptr;
    }
    // Only success or failure matters here. The None that comes back is owned by the Ref and
    // released, since the caller gets the id instead.
    Ref done = Ref::steal(after_breakpoint_change());
    if (!done) return nullptr;
    return make_int(id);
}

// The name is compared as text with the name each breakpoint was set under, not as a resolved
// path. Another spelling of the same file therefore matches nothing, and the call still returns
// None as a success.
PyObject* fn_clear_breaks(PyObject*, PyObject* args) {
    int line = 0;
    HostNameArg file;
    if (!parse_file_args(args, "Oi:tracer_clear_breaks", file, &line)) return nullptr;
    return change_breaks([&] { bp_table_clear_at(file.text, line); });
}

PyObject* fn_enable_breaks(PyObject*, PyObject* args) {
    int line = 0, flag = 0;
    HostNameArg file;
    if (!parse_file_args(args, "Oii:tracer_enable_breaks", file, &line, &flag)) return nullptr;
    return change_breaks([&] { bp_table_enable_at(file.text, line, flag); });
}

PyObject* fn_ignore_breaks(PyObject*, PyObject* args) {
    int line = 0, count = 0;
    HostNameArg file;
    if (!parse_file_args(args, "Oii:tracer_ignore_breaks", file, &line, &count)) return nullptr;
    return change_breaks([&] { bp_table_ignore_at(file.text, line, count); });
}

// Returns null only when the tables refuse the change or the text cannot be converted. A result of
// 0, no breakpoint of that file on the line, goes on to the scheduling step just as a match does.
PyObject* fn_set_breaks_cond(PyObject*, PyObject* args) {
    int line = 0;
    PyObject* cond = nullptr;
    HostNameArg file;
    if (!parse_file_args(args, "OiO:tracer_set_breaks_cond", file, &line, &cond)) return nullptr;
    if (!cond_argument_ok(cond)) return nullptr;
    int set = -1;
    if (!change_bp_tables([&] { set = bp_table_set_cond_at(file.text, line, cond); }) || set < 0) return nullptr;
    return after_breakpoint_change();
}

PyObject* fn_clear_all_breaks(PyObject*, PyObject*) {
    return change_breaks([&] { bp_table_clear_all(); });
}

// Each item is a tuple (id, enabled, temporary, condition, ignore count, hit count), newest
// breakpoint first. A line without breakpoints gives an empty list.
PyObject* fn_get_breaks(PyObject*, PyObject* args) {
    int line = 0;
    HostNameArg file;
    if (!parse_file_args(args, "Oi:tracer_get_breaks", file, &line)) return nullptr;
    return list_or_no_memory(bp_table_get_at(file.text, line));
}

// Like the lookup by line, but each tuple starts with the line number, because the breakpoints can
// sit on different lines.
PyObject* fn_get_file_breaks(PyObject*, PyObject* args) {
    HostNameArg file;
    if (!parse_file_args(args, "O:tracer_get_file_breaks", file)) return nullptr;
    return list_or_no_memory(bp_table_get_file(file.text));
}

PyObject* fn_get_changed_bps_lists(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_changed_bps_lists")) return nullptr;
    // Taking the lists frees fired temporary records, so it counts as a change and needs the same
    // guard. If this thread is already walking the tables, for instance from inside a condition,
    // the guard has set a RuntimeError and null is returned.
    BpTableChange change;
    if (change.refused()) return nullptr;
    return take_changed_bps_lists();
}

// ---- Exceptions -----------------------------------------------------------------

PyObject* fn_set_exception_mode(PyObject*, PyObject* args) {
    int mode = 0;
    if (!xpy.PyArg_ParseTuple(args, "i:tracer_set_exception_mode", &mode)) return nullptr;
    gSelf.exception_mode = mode;
    return new_none();
}

PyObject* fn_get_exception_mode(PyObject*, PyObject*) { return make_int(gSelf.exception_mode); }

PyObject* fn_ignore_exception_loc(PyObject*, PyObject* args) {
    PyObject* lineno = nullptr;
    int ignore = 0;
    HostNameArg file;
    if (!parse_file_args(args, "OOi:tracer_ignore_exception_loc", file, &lineno, &ignore)) return nullptr;
    if (ignore_exception_loc(file.text, lineno, ignore) != 0) return nullptr;
    return new_none();
}

PyObject* fn_exception_loc_ignored(PyObject*, PyObject* args) {
    PyObject* lineno = nullptr;
    HostNameArg file;
    if (!parse_file_args(args, "OO:tracer_exception_loc_ignored", file, &lineno)) return nullptr;
    int ignored = exception_loc_ignored(file.text, lineno);
    // The lookup has three outcomes: negative for an error, 0 for not ignored and positive for
    // ignored. The error must be split off first, or it would turn into True below.
    if (ignored < 0) return nullptr;
    return make_bool_int(ignored != 0);
}

PyObject* fn_clear_exception_ignores(PyObject*, PyObject*) {
    clear_exception_ignores();
    return new_none();
}

// True only when autoquit is on, the thread has a record and that record is marked exiting_bottom.
// A thread without a record gives False rather than an error.
PyObject* fn_exiting_on_exception(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":exiting_on_exception")) return nullptr;
    thread_data* td = find_thread_data(current_tstate());
    return make_bool_int(gSelf.autoquit && td && td->exiting_bottom);
}

// Defines a setter and getter pair around one slot. For always_stop_excepts it makes
// fn_set_always_stop_excepts and fn_get_always_stop_excepts, and the parse formats carry the
// matching Python name into argument errors. The setter accepts a tuple and nothing else.
#define STOP_EXCEPTS(name, slot)                                                              \
    PyObject* fn_set_##name(PyObject*, PyObject* args) {                           \
        PyObject* tuple = nullptr;                                                            \
        if (!xpy.PyArg_ParseTuple(args, "O!:set_" #name, xpy.PyTuple_Type, &tuple)) return nullptr; \
        set_stop_excepts(slot, tuple);                                                        \
        return new_none();                                                                    \
    }                                                                                         \
    PyObject* fn_get_##name(PyObject*, PyObject* args) {                           \
        if (!xpy.PyArg_ParseTuple(args, ":get_" #name)) return nullptr;                       \
        return get_stop_excepts(slot);                                                        \
    }
STOP_EXCEPTS(always_stop_excepts, gSelf.always_stop_excepts)
STOP_EXCEPTS(never_stop_excepts, gSelf.never_stop_excepts)

PyObject* fn_set_exc_catch_info_list(PyObject*, PyObject* args) {
    PyObject* list = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O!:set_exc_catch_info_list", xpy.PyList_Type, &list)) return nullptr;
    if (set_exc_catch_info_list_impl(list) != 0) return nullptr;
    return new_none();
}

// ---- Modules and sub-languages ----------------------------------------------------

PyObject* fn_get_new_imports(PyObject*, PyObject*) {
    if (!gSelf.new_imports) return xpy.PyList_New(0);
    // The replacement list is made before the old one is given up. If that fails, the imports
    // collected so far stay in place for a later call.
    PyObject* fresh = xpy.PyList_New(0);
    if (!fresh) return nullptr;
    // The reference held by gSelf moves to the caller here, so no count is changed.
    PyObject* result = gSelf.new_imports;
    gSelf.new_imports = fresh;
    return result;
}

PyObject* fn_register_module(PyObject*, PyObject* args) {
    PyObject* module = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O:register_module", &module)) return nullptr;
    if (!xpy_type_check(module, xpy.PyModule_Type)) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "object is not a module instance");
        return nullptr;
    }
    return register_module_direct(module);
}

PyObject* fn_get_registered_module_count(PyObject*, PyObject* args) {
    if (!xpy.PyArg_ParseTuple(args, ":get_registered_module_count")) return nullptr;
    return make_int(registered_module_count());
}

PyObject* fn_register_sub_language_hook(PyObject*, PyObject* args) {
    PyObject* hook = nullptr;
    if (!xpy.PyArg_ParseTuple(args, "O:register_sub_language_hook", &hook)) return nullptr;
    // The four containers are created by the first registration; later ones append to the same
    // hook list.
    if (!gSelf.sub_language_hooks) gSelf.sub_language_hooks = xpy.PyList_New(0);
    if (!gSelf.marker_codes) gSelf.marker_codes = xpy.PyDict_New();
    if (!gSelf.module_paths) gSelf.module_paths = xpy.PyDict_New();
    if (!gSelf.sub_language_codes) gSelf.sub_language_codes = xpy.PyDict_New();
    // Registration is all or nothing. If a container is missing or the append fails, all four are
    // dropped, hooks registered earlier go with them, and the feature is switched off. An active
    // flag of 1 therefore implies that all four exist.
    if (!gSelf.sub_language_hooks || !gSelf.marker_codes || !gSelf.module_paths || !gSelf.sub_language_codes ||
        xpy.PyList_Append(gSelf.sub_language_hooks, hook) != 0) {
        clear_ref(gSelf.sub_language_hooks);
        clear_ref(gSelf.marker_codes);
        clear_ref(gSelf.module_paths);
        clear_ref(gSelf.sub_language_codes);
        gSelf.sub_language_active = 0;
        refresh_event_gates();
        return nullptr;
    }
    gSelf.sub_language_active = 1;
    // Comes after the flag is set so that the refresh sees the new value, just as on the failure
    // path.
    refresh_event_gates();
    return new_none();
}

PyObject* fn_sub_language_get_active_hook(PyObject*, PyObject* args) {
    PyObject* arg = positional(args, 0, "sub_language_get_active_hook");
    PyThreadState* ts = nullptr;
    if (!arg || !thread_id_from(arg, &ts)) return nullptr;
    thread_data* td = find_thread_data(ts);
    // The caller receives its own reference, because the thread record may let go of its hook
    // later.
    if (gSelf.sub_language_active && td && td->sub_language_hook) return new_ref(td->sub_language_hook);
    return new_none();
}

PyObject* fn_sub_language_get_frame_category(PyObject*, PyObject* args) {
    PyObject* arg = positional(args, 0, "sub_language_get_frame_category");
    PyThreadState* ts = nullptr;
    // The frame argument is fetched only after the thread id was accepted, so the first error
    // found is the one raised.
    PyObject* frame = arg && thread_id_from(arg, &ts) ? positional(args, 1, "sub_language_get_frame_category")
                                                      : nullptr;
    if (!frame) return nullptr;
    return make_int(sub_language_frame_category(find_thread_data(ts), frame));
}

// ---- Canonical pathnames ----------------------------------------------------------

PyObject* text_or_none(const char* text) {
    // Null means no known pathname and becomes None, so a failed lookup does not look like an
    // exception.
    if (!text) return new_none();
    return host_name_as_pystr(text);
}

PyObject* fn_lookup_canonical_pathname(PyObject*, PyObject* args) {
    const char* checksum = nullptr;
    HostNameArg file;
    if (!parse_file_args(args, "O|z:lookup_canonical_pathname", file, &checksum)) return nullptr;
    return text_or_none(lookup_canonical_pathname_impl(file.text, checksum));
}

// Returns a pair of the canonical pathname and the added flag set by the registration. The
// checksum may be left out or None, and arrives as null in both cases.
PyObject* fn_register_canonical_pathname(PyObject*, PyObject* args) {
    const char* checksum = nullptr;
    HostNameArg file;
    if (!parse_file_args(args, "O|z:register_canonical_pathname", file, &checksum)) return nullptr;
    const char* path = file.text;
    int added = 0;
    const char* canonical = register_canonical_pathname(path, checksum, &added);
    if (!canonical) {
        // Whatever went wrong inside is replaced by one ValueError that names the path, cut to 200
        // bytes.
        xpy.PyErr_Clear();
        xpy.PyErr_Format(xpy.PyExc_ValueError, "cannot register a canonical pathname for %.200s", path);
        return nullptr;
    }
    // The text must stay owned until the tuple is built, because "O" takes a reference of its own
    // and leaves this one to be released.
    Ref text = Ref::steal(text_or_none(canonical));
    if (!text) return nullptr;
    return xpy.Py_BuildValue("(Oi)", text.get(), added);
}

}  // namespace tracer
