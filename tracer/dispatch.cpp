// The hot path: every call, line, return and exception event of every traced
// thread comes here, is dismissed as cheaply as possible when it cannot
// matter, and otherwise passes the stop rules and may call the debug server.
#include <cstring>

#include "accessors.h"
#include "breakpoints.h"
#include "conames.h"
#include "dprintf.h"
#include "exceptions.h"
#include "sublang.h"
#include "tracer_core.h"
#include "xpy_platform.h"

namespace tracer {
namespace {

int c_dispatch(dispatch_ctx* ctx);

// Counts the event; the clock is read only once the interval has passed, and
// a check that finds the time not yet come starts the count again. Every
// event asks it: kept inline.
[[gnu::always_inline]] inline bool idle_call_due() {
    if (!gSelf.trace_started || gSelf.idling || gSelf.idle_period == 0) return false;
    if (++gSelf.idle_event_count <= gSelf.idle_check_interval) return false;
    if (tick_count_ms() >= gSelf.next_idle_time) return true;
    gSelf.idle_event_count = 0;
    return false;
}

long thread_ident() { return xpy.PyThread_get_thread_ident ? static_cast<long>(xpy.PyThread_get_thread_ident()) : 1; }

bool other_thread_holds_mutex(thread_data* td) {
    return gSelf.mutex_thread_id != -1 && gSelf.mutex_thread_id != td->thread_id;
}

PyObject* make_args(int count, PyObject* a = nullptr, PyObject* b = nullptr) {
    PyObject* args = xpy.PyTuple_New(count);
    if (!args) return nullptr;
    if (count > 0) xpy.PyTuple_SetItem(args, 0, new_ref(a ? a : xpy.Py_None));
    if (count > 1) xpy.PyTuple_SetItem(args, 1, new_ref(b ? b : xpy.Py_None));
    return args;
}

// Calls a server callback; 0, or -1 with its exception pending.
int call_callback(PyObject* callback, int count, PyObject* a = nullptr, PyObject* b = nullptr, int headroom = 50) {
    PyObject* args = make_args(count, a, b);
    if (!args) return -1;
    PyObject* result = call_server(callback, args, headroom);
    xpy_decref(args);
    if (!result) return -1;
    xpy_decref(result);
    return 0;
}

void call_quit_cb(dispatch_ctx* ctx) {
    if (!dispatch_ctx_acquire_mutex(ctx)) return;
    if (call_callback(gSelf.quit_cb, 0) != 0) xpy.PyErr_Clear();  // the answer is not used
}

void account_hit(dispatch_ctx* ctx, int event_value) {
    int line = -1;
    check_bp_hit(event_value, ctx->thread, ctx->frame, &line);
}

bool frame_is_suspended_generator_for_step(dispatch_ctx* ctx, int event_value) {
    // Only a return event can find its own frame suspended: at a line or an
    // exception event the frame is running.
    return event_value == 2 && get_frame_suspended_generator(ctx->frame);
}

// -1 when the version has no block stack to read.
int frame_block_depth(PyObject* frame) {
    if (xoff.frame_f_iblock_offset < 0 || !is_frame(frame)) return -2;
    return field_at<int>(frame, xoff.frame_f_iblock_offset);
}

constexpr int kUnwindEvent = 12;

bool stop_here(dispatch_ctx* ctx, int event_value) {
    thread_data* td = ctx->thread;
    if (gSelf.in_import_cb) {
        DPRINTF(DPRINTF_FLOW, "Not stopping here because import callback is active\n");
        return false;
    }
    if (!gSelf.trace_started) {
        DPRINTF(DPRINTF_FLOW, "Not stopping here because no longer tracing\n");
        return false;
    }
    if (!td) {
        DPRINTF(DPRINTF_FLOW, "ERROR: UNEXPECTED thread_data == NULL (while still tracing)!\n");
        return false;
    }
    if (td->sub_language_hook) {
        if (sub_language_stop(ctx, event_value)) {
            DPRINTF(DPRINTF_FLOW, "Stopping here for sub-language\n");
            return true;
        }
        if (!dispatch_ctx_acquire_mutex(ctx)) return false;
        if (in_sub_language_impl(td, ctx->frame)) return false;
    }
    if (!td->stop_frame) {
        DPRINTF(DPRINTF_FLOW, "Not stopping here because stop_frame == NULL\n");
        return false;
    }
    if (td->stop_frame == xpy.Py_None) {
        account_hit(ctx, event_value);
        DPRINTF(DPRINTF_FLOW, "Stopping here because stop_frame == None\n");
        return true;
    }
    if (ctx->frame == td->stop_frame) {
        int line = td->first_line == -1 ? 0 : get_frame_lineno(ctx->frame);
        if (td->first_line == -1 || line < td->first_line || line > td->last_line) {
            account_hit(ctx, event_value);
            DPRINTF(DPRINTF_FLOW, "Stopping here because stop_frame == current frame\n");
            return true;
        }
    }
    if (!td->stop_on_leave) return false;
    if (!py_version_at_least(3, 11) && frame_is_suspended_generator_for_step(ctx, event_value)) {
        td->stop_on_leave = 0;
        return false;
    }
    PyObject* frame = new_ref(ctx->frame);
    while (frame) {
        if (frame == td->stop_frame) {
            xpy_decref(frame);
            return false;  // the stop frame is still running
        }
        if (frame == td->bot_frame) {
            xpy_decref(frame);
            account_hit(ctx, event_value);
            DPRINTF(DPRINTF_FLOW, "Stopping because bot_frame is found before the stop frame\n");
            return true;
        }
        PyObject* back = get_frame_back(frame);
        xpy_decref(frame);
        frame = back;
    }
    return false;
}

bool ignored_top_level_exception(PyObject* frame) {
    DPRINTF(DPRINTF_EXCEPTIONS, "entering ignored_top_level_exception()\n");
    Ref name = Ref::steal(get_code_name(frame));
    if (!name) {
        xpy.PyErr_Clear();
        return false;
    }
    const char* text = is_str(name.get()) ? pystr_as_utf8(name.get()) : nullptr;
    if (!text) {
        xpy.PyErr_Clear();
        return false;
    }
    if (std::strcmp(text, "execusercustomize") == 0) return true;
    Ref back = Ref::steal(get_frame_back(frame));
    if (back) return false;
    if (std::strcmp(text, "<frozen zipimport>") == 0) {
        DPRINTF(DPRINTF_EXCEPTIONS, "  NOT STOPPING - single frame with <frozen zipimport>\n");
        return true;
    }
    if (std::strcmp(text, "path_hook_for_FileFinder") == 0) {
        DPRINTF(DPRINTF_EXCEPTIONS, "  NOT STOPPING - single frame in path_hook_for_FileFinder\n");
        return true;
    }
    return false;
}

bool type_matches(PyObject* type, PyObject* tuple) {
    return tuple && type && xpy.PyErr_GivenExceptionMatches(type, tuple);
}

// Lines at which the regular-expression parser raises exceptions that it
// catches itself (its lookahead at the end of the pattern, and the restart
// for a verbose flag), per interpreter and, where releases of one version
// differ, for each release seen (3.11.2 and 3.11.7); 0 ends a list.
struct ParserLines {
    int major, minor;
    int lines[4];
};
constexpr ParserLines kParserLines[] = {
    {2, 7, {145}},           {3, 6, {166, 235, 746}},  {3, 7, {167, 236, 793}}, {3, 8, {167, 236, 817}},
    {3, 9, {168, 237, 824}}, {3, 10, {168, 237, 824}}, {3, 11, {171, 243, 165, 234}}, {3, 12, {171, 243}},
    {3, 13, {170, 242}},
};

bool ends_with_text(const char* text, const char* suffix) {
    size_t n = std::strlen(text), m = std::strlen(suffix);
    return n >= m && std::strcmp(text + n - m, suffix) == 0;
}

bool in_regex_parser(const char* filename, int line) {
    if (!ends_with_text(filename, "sre_parse.py") && !ends_with_text(filename, "re/_parser.py") &&
        !ends_with_text(filename, "re\\_parser.py"))
        return false;
    for (const ParserLines& entry : kParserLines) {
        if (entry.major != xpy_version.major || entry.minor != xpy_version.minor) continue;
        for (int candidate : entry.lines) {
            if (candidate == line) return true;
        }
    }
    return false;
}

// An exception in a key frame of the active language stops where the hook
// says, at the location it translates the frame to.
int sub_language_exception_stop(dispatch_ctx* ctx, PyObject* exc_frame, PyObject* tuple) {
    PyObject* hook = ctx->thread->sub_language_hook;
    Ref held = Ref::borrow(hook);
    Ref where;
    {
        SavedError saved;
        Ref stop = Ref::steal(xpy.PyObject_CallMethod(hook, "_StopHere", "Oii", exc_frame, -1, -1));
        int truth = stop ? xpy.PyObject_IsTrue(stop.get()) : -1;
        if (truth < 0) DPRINTF(DPRINTF_FLOW, "Exception from _StopHere in __tracer_sub_language_get_frame_category\n");
        if (truth <= 0) {
            xpy.PyErr_Clear();
            return 0;
        }
        where = Ref::steal(xpy.PyObject_CallMethod(hook, "_TranslateFrame", "Oi", exc_frame, 1));
        if (!where || !xpy_type_check(where.get(), xpy.PyTuple_Type) || xpy.PyTuple_Size(where.get()) < 2) {
            DPRINTF(DPRINTF_FLOW, "Exception from _TranslateFrame in __tracer_sub_language_get_frame_category\n");
            xpy.PyErr_Clear();
            where = Ref();
        }
    }
    if (where) {
        PyObject* name = xpy.PyTuple_GetItem(where.get(), 0);
        Ref keep;
        const char* file = is_str(name) ? pystr_as_host_name(name, &keep) : nullptr;
        if (!file) xpy.PyErr_Clear();
        int ignored = file ? exception_loc_ignored(file, xpy.PyTuple_GetItem(where.get(), 1)) : 0;
        if (ignored < 0) xpy.PyErr_Clear();
        if (ignored > 0) return 0;
    }
    return call_callback(gSelf.exception_cb, 2, ctx->frame, tuple, 150);
}

int exception_stop_filters(dispatch_ctx* ctx, PyObject* frame, PyObject* tuple) {
    if (!xpy_type_check(tuple, xpy.PyTuple_Type) || xpy.PyTuple_Size(tuple) < 3) return 0;
    PyObject* type = xpy.PyTuple_GetItem(tuple, 0);
    PyObject* tb = xpy.PyTuple_GetItem(tuple, 2);
    if (!tb) {
        xpy.PyErr_Clear();
        return 0;
    }
    Ref exc_frame = Ref::borrow(frame);
    Ref last_tb;
    if (tb != xpy.Py_None) {
        Ref last = Ref::borrow(tb);
        for (int guard = 0; guard < 100000; ++guard) {
            Ref next = Ref::steal(xpy.PyObject_GetAttrString(last.get(), "tb_next"));
            if (!next || next.get() == xpy.Py_None) break;
            last = std::move(next);
        }
        xpy.PyErr_Clear();
        last_tb = Ref::borrow(last.get());
        Ref tb_frame = Ref::steal(xpy.PyObject_GetAttrString(last.get(), "tb_frame"));
        if (tb_frame && tb_frame.get() != xpy.Py_None) exc_frame = std::move(tb_frame);
        xpy.PyErr_Clear();
    }
    int category = sub_language_frame_category(ctx->thread, exc_frame.get());
    if (category == 0) return 0;  // inside the language's implementation
    if (category == 1) return sub_language_exception_stop(ctx, exc_frame.get(), tuple);
    if (!ctx->thread->stop_on_leave && type_matches(type, xpy.PyExc_StopIteration)) return 0;

    const char* filename = get_full_path(exc_frame.get());
    // File and line of one place: the traceback's last entry, where the
    // exception was raised.
    Ref lineno;
    if (tb == xpy.Py_None) {
        lineno = Ref::steal(make_int(get_frame_lineno(exc_frame.get())));
    } else {
        lineno = Ref::steal(xpy.PyObject_GetAttrString(last_tb.get(), "tb_lineno"));
    }
    if (!lineno) {
        xpy.PyErr_Clear();
    } else if (filename) {
        int ignored = exception_loc_ignored(filename, lineno.get());
        if (ignored < 0) xpy.PyErr_Clear();
        if (ignored > 0) return 0;
    }
    if (filename && in_regex_parser(filename, get_frame_lineno(exc_frame.get()))) return 0;
    return call_callback(gSelf.exception_cb, 2, ctx->frame, tuple, 150);
}

// A (type, value, traceback) tuple of the current exception, which stays current.
PyObject* current_exception_tuple() {
    PyObject *type, *value, *traceback;
    xpy.PyErr_Fetch(&type, &value, &traceback);
    PyObject* tuple = xpy.PyTuple_New(3);
    if (tuple) {
        PyObject* items[3] = {type, value, traceback};
        for (int i = 0; i < 3; ++i) xpy.PyTuple_SetItem(tuple, i, new_ref(items[i] ? items[i] : xpy.Py_None));
    }
    xpy.PyErr_Restore(type, value, traceback);
    return tuple;
}

int dispatch_exception_at_bottom(dispatch_ctx* ctx, PyObject* info) {
    thread_data* td = ctx->thread;
    PyObject* frame = ctx->frame;
    if (!is_frame(frame)) return 0;
    bool leaving = false;
    if ((gSelf.exception_mode == 4 || gSelf.exception_mode == 5) && frame_prints_exc(frame)) leaving = true;
    if (frame == td->bot_frame) {
        // Where the version keeps a block stack, an exception that left the
        // bottom frame unhandled at its exception event (depth 0) has been
        // reported there; one that met a with or finally block first is
        // reported now, when it leaves the frame after all. The info kept at
        // the exception event tells the two apart.
        int depth = frame_block_depth(frame);
        if (depth == -2) leaving = true;
        else if (info) {
            leaving = true;
            td->exiting_bottom = 1;
        }
    }
    int result = 0;
    if (leaving) {
        if (!dispatch_ctx_acquire_mutex(ctx)) return 0;
        Ref tuple = info ? Ref::borrow(info) : Ref::steal(current_exception_tuple());
        if (!tuple) return -1;
        result = exception_stop_filters(ctx, frame, tuple.get());
    }
    if (frame == td->bot_frame) {
        set_ref(td->bot_frame, xpy.Py_None);
        if (gSelf.autoquit && !gSelf.ignored_top_level) {
            DPRINTF(DPRINTF_FLOW, "QUIT_CB 1\n");
            if (result == 0) call_quit_cb(ctx);
        }
        td->debug_decision = -1;
    }
    return result;
}

int dispatch_call(dispatch_ctx* ctx) {
    if (!gSelf.trace_started) return -1;
    PyObject* frame = ctx->frame;
    if (!is_frame(frame)) return 0;
    thread_data* td = ctx->thread;
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) return -1;
    bool toplevel = is_module_toplevel_frame(frame, code.get());
    if (dprintf_enabled(DPRINTF_FLOW)) {
        Ref name = Ref::steal(get_code_name(frame));
        dprintf_write("in call: name = %s, filename = %s, lineno = %zd, is module toplevel = %d, thread = %ld\n",
                      object_str_for_log(name.get()), c_str_for_log(lookup_code_pathname(code.get())),
                      get_code_firstlineno(code.get()), toplevel ? 1 : 0, thread_ident());
        xpy.PyErr_Clear();
    }
    if (!td->thread_name && !is_internal_frame_impl(frame)) set_thread_name(ctx);
    if (toplevel) {
        if (register_frame_code(frame) != 0) {
            DPRINTF(DPRINTF_FAILURES, "Exiting dispatch_call on error in __tracer_top_level_call\n");
            return -2;
        }
    } else if (!code_has_pathname(code.get())) {
        if (xpy.PyErr_Occurred()) return -2;
        if (register_frame_pathname(frame) != 0) return -2;
    }
    if (td->bot_frame == xpy.Py_None) {
        set_ref(td->bot_frame, frame);
        DPRINTF(DPRINTF_FLOW, "********************** SET BOT FRAME = %p\n", static_cast<void*>(frame));
    }
    if (gSelf.sub_language_active) {
        load_sub_language_hooks(ctx);
        activate_sub_language(ctx);
        if (td->sub_language_hook && sub_language_stop(ctx, 0)) {
            if (!dispatch_ctx_acquire_mutex(ctx)) return 0;
            if (call_callback(gSelf.line_cb, 1, frame) != 0) return -1;
        }
    }
    if (tstate_traceobj(td->tstate) == gSelf.trace_dispatch_func) {
        if (update_f_trace_for_frame(frame, td) != 0) return -1;
    }
    return 0;
}

int dispatch_line(dispatch_ctx* ctx) {
    if (!gSelf.trace_started) return -1;
    if (!is_frame(ctx->frame)) return 0;
    SavedError saved;  // the callback's own exception never reaches user code
    DPRINTF(DPRINTF_FLOW, "in dispatch_line: file=%s, lineno=%d\n", c_str_for_log(get_full_path(ctx->frame)),
            get_frame_lineno(ctx->frame));
    if (!stop_here(ctx, 1)) {
        if (ctx->thread->sub_language_hook) return 0;
        int line = get_frame_lineno(ctx->frame);
        if (!bp_line_has_any(line)) return 0;
        DPRINTF(DPRINTF_BREAKPOINTS, "breakpoints found for line %d\n", line);
        if (!dispatch_ctx_acquire_mutex(ctx)) return 0;
        if (!check_bp_hit(1, ctx->thread, ctx->frame, &line)) return 0;
        DPRINTF(DPRINTF_FLOW, "Stopping here for breakpoint\n");
    }
    if (!dispatch_ctx_acquire_mutex(ctx)) return 0;
    return call_callback(gSelf.line_cb, 1, ctx->frame);
}

int dispatch_return(dispatch_ctx* ctx) {
    thread_data* td = ctx->thread;
    PyObject* frame = ctx->frame;
    PyObject* value = ctx->arg;
    DPRINTF(DPRINTF_FLOW, "entering dispatch_return; frame = %s\n", frame_location_str(frame));
    if (!gSelf.trace_started) return -1;
    int result = 0;
    bool stop = false;
    // 3.12 hands None to the return event of a frame that an exception
    // unwinds; the thread state's event (PY_UNWIND) tells it from a return.
    if (value == xpy.Py_None && py_version_at_least(3, 12) && xoff.tstate_what_event_offset >= 0 &&
        field_at<int>(td->tstate, xoff.tstate_what_event_offset) == kUnwindEvent)
        value = nullptr;
    if (!value) {
        if (gSelf.ignored_top_level) return 0;
        if (dispatch_exception_at_bottom(ctx, lookup_frame_exc_info(frame)) != 0) {
            result = -1;
            goto done;
        }
    }
    if (frame == td->return_frame) {
        bool generator_test = true;
        if (py_version_at_least(3, 12)) {
            int what = xoff.tstate_what_event_offset >= 0 ? field_at<int>(td->tstate, xoff.tstate_what_event_offset) : -1;
            if (what >= 0) DPRINTF(DPRINTF_FLOW, "get_thread_state_what_event() returned %i\n", what);
            else generator_test = false;
        }
        if (generator_test && get_frame_suspended_generator(frame)) {
            td->stop_on_leave = 0;
        } else {
            stop = true;
            DPRINTF(DPRINTF_FLOW, "Stopping here because frame is return_frame\n");
        }
    } else {
        stop = stop_here(ctx, 2);
        if (stop) DPRINTF(DPRINTF_FLOW, "Stopping here on other stopping point\n");
    }
    if (stop) {
        if (!dispatch_ctx_acquire_mutex(ctx)) return 0;
        if (call_callback(gSelf.return_cb, 2, frame, value) != 0) result = -1;
    } else if (frame == td->bot_frame) {
        set_ref(td->bot_frame, xpy.Py_None);
        if (gSelf.autoquit && !gSelf.ignored_top_level) {
            DPRINTF(DPRINTF_FLOW, "QUIT_CB 2\n");
            call_quit_cb(ctx);
        }
        gSelf.ignored_top_level = 0;
        td->debug_decision = -1;
    }
done:
    if (frame == td->stop_frame && td->stop_on_leave && gSelf.trace_dispatch_func) {
        // The stop frame is leaving: its caller's next line is where a step
        // over or out lands, and a caller without f_trace delivers no lines.
        if (PyObject* caller = get_frame_back(frame)) {
            if (is_frame(caller) && !get_frame_trace(caller)) set_frame_trace(caller, gSelf.trace_dispatch_func);
            xpy_decref(caller);
        }
    }
    forget_frame_exc_info(frame);
    if (frame == td->sub_language_frame) {
        clear_ref(td->sub_language_frame);
        clear_ref(td->sub_language_hook);
    }
    return result;
}

int dispatch_exception(dispatch_ctx* ctx) {
    DPRINTF(DPRINTF_FLOW, "---EXCEPTION---\n");
    if (!gSelf.trace_started) return -1;
    thread_data* td = ctx->thread;
    PyObject* frame = ctx->frame;
    PyObject* tuple = ctx->arg;
    if (!is_frame(frame) || !is_exact(tuple, xpy.PyTuple_Type) || xpy.PyTuple_Size(tuple) < 1) {
        DPRINTF(DPRINTF_FLOW, "  exit 0\n");
        return 0;
    }
    gSelf.ignored_top_level = ignored_top_level_exception(frame) ? 1 : 0;
    PyObject* type = xpy.PyTuple_GetItem(tuple, 0);
    dprintf_repr(DPRINTF_FLOW, "exc_type: ", type);
    bool dispatched = stop_here(ctx, -1);
    if (!dispatched) {
        DPRINTF(DPRINTF_EXCEPTIONS, "entering stop_at_exception_no_filters()\n");
        if (gSelf.ignored_top_level) {
        } else if (gSelf.exception_mode == 1) {
            dispatched = true;
        } else if (type_matches(type, gSelf.never_stop_excepts)) {
            DPRINTF(DPRINTF_FLOW, "  never stop\n");
        } else if (frame == td->bot_frame && frame_block_depth(frame) == 0) {
            DPRINTF(DPRINTF_FLOW, "  leaving bottom frame\n");
            td->exiting_bottom = 1;
            dispatched = true;
        } else if (type_matches(type, gSelf.always_stop_excepts)) {
            DPRINTF(DPRINTF_FLOW, "  always stop\n");
            dispatched = true;
        } else if ((gSelf.exception_mode == 4 || gSelf.exception_mode == 5) && frame_prints_exc(frame)) {
            DPRINTF(DPRINTF_FLOW, "  frame prints\n");
            dispatched = true;
        }
    }
    if (dispatched) {
        DPRINTF(DPRINTF_FLOW, "  dispatched=TRUE\n");
        if (exception_stop_filters(ctx, frame, tuple) != 0) {
            DPRINTF(DPRINTF_FLOW, "  failure\n");
            return -1;
        }
    }
    if (gSelf.ignored_top_level) return 0;
    int depth = frame_block_depth(frame);
    // An exception that stopped here is not reported again when it leaves
    // the bottom frame, nor one of a type that never stops.
    if (((gSelf.exception_mode == 4 || gSelf.exception_mode == 5) && get_prints_and_parent(frame)) ||
        (frame == td->bot_frame && depth != 0 && !dispatched &&
         !(gSelf.exception_mode != 1 && type_matches(type, gSelf.never_stop_excepts)))) {
        set_frame_exc_info(frame, tuple);
    } else if (frame == td->bot_frame) {
        forget_frame_exc_info(frame);
    }
    return 0;
}

void run_idle_callback(dispatch_ctx* ctx) {
    if (!idle_call_due() || !dispatch_ctx_acquire_mutex(ctx)) return;
    gSelf.idling = 1;
    refresh_event_gates();
    DPRINTF(DPRINTF_FLOW, "Calling idle cb\n");
    if (call_callback(gSelf.idle_cb, 0) != 0) {
        DPRINTF_FAILURE("Exception raised by idle callback\n");
        xpy.PyErr_Clear();
    }
    gSelf.idling = 0;
    refresh_event_gates();
    gSelf.idle_event_count = 0;
    gSelf.next_idle_time = tick_count_ms() + gSelf.idle_period;
}

void event_dispatch(dispatch_ctx* ctx) {
    gSelf.event_count += 1;
    if (other_thread_holds_mutex(ctx->thread)) {
        DPRINTF(DPRINTF_FLOW, "Aquiring dbgserver mutex to stop thread %d\n", static_cast<int>(ctx->thread->thread_id));
        if (!dispatch_ctx_acquire_mutex(ctx)) return;
    }
    if (!gSelf.trace_started) {
        DPRINTF(DPRINTF_FLOW, "IDLE STOPPED TRACER\n");
        ctx->tracer_stopped = 1;
        return;
    }
    run_idle_callback(ctx);
    int result = 0;
    switch (ctx->event) {
    case PyTrace_CALL:
        result = dispatch_call(ctx);
        if (result == -2) {
            DPRINTF(DPRINTF_FLOW, "PROPAGATING EXCEPTION INTO USER CODE\n");
            ctx->propagate_exception = 1;
            return;
        }
        if (result) DPRINTF(DPRINTF_FLOW, "TRACER CALL STOPPED TRACER\n");
        break;
    case PyTrace_EXCEPTION:
        if (!dispatch_ctx_acquire_mutex(ctx)) return;
        result = dispatch_exception(ctx);
        if (result) DPRINTF(DPRINTF_FLOW, "TRACER EXC STOPPED TRACER\n");
        break;
    case PyTrace_LINE:
        result = dispatch_line(ctx);
        if (result) DPRINTF(DPRINTF_FLOW, "TRACER LINE STOPPED TRACER\n");
        break;
    case PyTrace_RETURN:
        result = dispatch_return(ctx);
        if (result) DPRINTF(DPRINTF_FLOW, "TRACER RETURN STOPPED TRACER\n");
        break;
    default:
        break;
    }
    if (result) {
        // The failing callback's exception is the server's, not the program's.
        if (xpy.PyErr_Occurred()) {
            DPRINTF_FAILURE("Failure in trace dispatch\n");
            xpy.PyErr_Clear();
        }
        ctx->tracer_stopped = 1;
    }
}

int c_dispatch(dispatch_ctx* ctx) {
    thread_data* td = ctx->thread;
    if (gSelf.pending_exception_count && td->pending_exception) {
        DPRINTF(DPRINTF_FLOW, "Raising pending exception: %p\n", static_cast<void*>(td->pending_exception));
        PyObject* exc = td->pending_exception;
        td->pending_exception = nullptr;
        gSelf.pending_exception_count -= 1;
        refresh_event_gates();
        if (xpy_type_check(exc, xpy.PyType_Type)) xpy.PyErr_SetObject(exc, xpy.Py_None);
        else xpy.PyErr_SetObject(type_of(exc), exc);
        xpy_decref(exc);
        return -1;
    }
    if (gSelf.mutex_thread_id == td->thread_id) {
        DPRINTF(DPRINTF_FLOW, "recursive c_dispatch\n");
        return 0;
    }
    if (!gSelf.debug_all_threads && other_thread_holds_mutex(td)) {
        DPRINTF(DPRINTF_FLOW, "ignoring thread in c_dispatch\n");
        return 0;
    }
    if (!call_debug_thread_cb(td)) {
        DPRINTF(DPRINTF_FLOW, "ignore thread by policy\n");
        return 0;
    }
    PyObject* kept_frame = td->curr_frame;
    td->curr_frame = new_ref(ctx->frame);
    event_dispatch(ctx);
    if (ctx->tracer_stopped || !gSelf.trace_started) {
        remove_tracer_from_thread(td->tstate);
        set_tracer_in_tstate(td, false);
    }
    PyObject* current = td->curr_frame;
    td->curr_frame = kept_frame;
    xpy_xdecref(current);
    return 0;
}

// Everything but the lines that are dismissed at once.
[[gnu::noinline]] int dispatch_event(PyObject* frame, int what, PyObject* arg) {
    dispatch_ctx ctx{frame, what, arg, nullptr, 0, 0, 0};
    ErrnoGuard errno_guard;
    thread_data* td = get_thread_data(current_tstate());
    if (!td) return -1;
    ctx.thread = td;
    dispatch_ctx* outer = td->dispatch;
    td->dispatch = &ctx;
    int result = c_dispatch(&ctx);
    td->dispatch = outer;
    if (ctx.mutex_acquired) release_dbgserver_mutex(td);  // may free a record removed meanwhile
    else release_removed_thread_data(td);
    return ctx.propagate_exception ? -1 : result;
}

// A line event that the quick test below could not dismiss: the pending
// f_trace update, then the full test.
[[gnu::noinline]] int dispatch_line_event(PyObject* frame, PyObject* arg) {
    if (gSelf.pending_f_trace_updates) {
        thread_data* td = get_thread_data(current_tstate());
        if (!td) return -1;
        if (td->f_trace_update_pending) {
            bool counted = td->f_trace_update_pending == kFTraceUpdateCounted;
            int limit = xpy.Py_GetRecursionLimit();
            xpy.Py_SetRecursionLimit(limit + 50);
            int failed = update_all_f_trace_in_thread(td->tstate, td);
            xpy.Py_SetRecursionLimit(limit);
            if (failed) return -1;
            if (counted) {
                gSelf.pending_f_trace_updates -= 1;
                refresh_event_gates();
            }
        }
    }
    if (!gSelf.pending_exception_count && !idle_call_due() && gSelf.mutex_thread_id == -1 &&
        !frame_has_trace_fast(frame))
        return 0;
    return dispatch_event(frame, PyTrace_LINE, arg);
}

// Log lines that a call or return event may write; while any is on, every
// such event takes the full dispatch, which writes them.
constexpr unsigned kEventLogs = DPRINTF_PATHS | DPRINTF_FLOW | DPRINTF_BREAKPOINTS | DPRINTF_EXCEPTIONS;

// Whether the event's idle count stays below the clock check (the gate says
// the events count): the quiet paths count it themselves.
[[gnu::always_inline]] inline bool idle_count_stays_below(uint32_t gate) {
    return !(gate & kGateIdleCount) || gSelf.idle_event_count + 1 <= gSelf.idle_check_interval;
}

// The record of the running thread when the quiet paths may use it: the one
// of the last lookup, still in the table, and a thread the policy debugs
// without asking.
[[gnu::always_inline]] inline thread_data* quiet_record() {
    thread_data* td = last_thread_record;
    if (!td || td->removed_from_table || td->tstate != current_tstate()) return nullptr;
    if (gSelf.debug_thread_cb && td->debug_decision != 1) return nullptr;
    if (td->sub_language_hook) return nullptr;
    return td;
}

// What every dispatched event does to the counters, done by the quiet paths
// in place of the full dispatch.
[[gnu::always_inline]] inline void count_quiet_event(thread_data* td, uint32_t gate) {
    td->thread_id = tstate_thread_id(td->tstate);
    gSelf.event_count += 1;
    if (gate & kGateIdleCount) gSelf.idle_event_count += 1;
}

constexpr int kNotQuiet = 1;  // the event takes the full dispatch; nothing has changed

// A call event after which the full dispatch would have done nothing but
// count: the code is a function's with a known pathname, the thread has its
// name and bottom frame, and the f_trace rule leaves the frame's switch as it
// is. Any other event is left, untouched, to the full dispatch; so is one
// whose any-breakpoint answer is not cached, or whose pathname lookup would
// run dict mode's collection (either may run code).
int quiet_call(PyObject* frame) {
    const uint32_t gate = gSelf.event_gate;
    if ((gate & kGateFull) || !idle_count_stays_below(gate) || !is_exact(frame, xpy.PyFrame_Type)) return kNotQuiet;
    thread_data* td = quiet_record();
    if (!td || !td->thread_name || td->bot_frame == xpy.Py_None) return kNotQuiet;
    // Borrowed where the frame's field can be read, else a new reference.
    const bool borrowed = xoff.frame_f_code_offset >= 0;
    PyObject* code = borrowed ? field_at<PyObject*>(frame, xoff.frame_f_code_offset) : get_frame_code(frame);
    if (!code) return kNotQuiet;  // the full dispatch meets the same failure and reports it
    int result = kNotQuiet;
    if (xoff.code_co_flags_offset >= 0 && is_exact(code, xpy.PyCode_Type) &&
        (field_at<int>(code, xoff.code_co_flags_offset) & CO_OPTIMIZED) && code_pathname_known(code)) {
        // The f_trace rule, where it applies (the thread's trace object is
        // the tracer's), for a frame no step targets.
        const bool rule = tstate_traceobj(td->tstate) == gSelf.trace_dispatch_func;
        int any = 0;
        if (rule && bp_table_has_lines()) any = code_any_bps_known(code);
        PyObject* trace = field_at<PyObject*>(frame, xoff.frame_f_trace_read_offset);  // the gate says it is known
        if (trace == xpy.Py_None) trace = nullptr;
        bool unchanged = !rule || (td->stop_frame != frame && td->stop_frame != xpy.Py_None && any >= 0 &&
                                   trace == (any ? gSelf.trace_dispatch_func : nullptr));
        if (unchanged && count_quiet_pathname_lookup()) {
            ErrnoGuard errno_guard;
            count_quiet_event(td, gate);
            if (rule && gSelf.use_idle_thread && set_frame_trace_lines(frame, any != 0) != 0) xpy.PyErr_Clear();
            result = 0;
        }
    }
    if (!borrowed) xpy_decref(code);
    return result;
}

// A return event that no rule stops and that ends nothing of the thread's:
// a plain return (no exception leaving), no step under way, not the bottom,
// return or sub-language frame, and no frame has exception info to forget.
int quiet_return(PyObject* frame, PyObject* value) {
    const uint32_t gate = gSelf.event_gate;
    if ((gate & kGateFull) || !idle_count_stays_below(gate) || !value || gSelf.frame_exc_info) return kNotQuiet;
    thread_data* td = quiet_record();
    if (!td || td->stop_frame || frame == td->return_frame || frame == td->bot_frame ||
        frame == td->sub_language_frame)
        return kNotQuiet;
    // 3.12 hands None to the return event of a frame that an exception unwinds.
    if (value == xpy.Py_None && py_version_at_least(3, 12) &&
        (xoff.tstate_what_event_offset < 0 || field_at<int>(td->tstate, xoff.tstate_what_event_offset) == kUnwindEvent))
        return kNotQuiet;
    count_quiet_event(td, gate);
    return 0;
}

// Calls, returns and exceptions: out of line, so that the line test needs no
// stack frame.
[[gnu::noinline]] int dispatch_other_event(PyObject* frame, int what, PyObject* arg) {
    if (what == PyTrace_CALL) {
        if (quiet_call(frame) == 0) return 0;
    } else if (what == PyTrace_RETURN) {
        if (quiet_return(frame, arg) == 0) return 0;
    }
    return dispatch_event(frame, what, arg);
}

}  // namespace

void refresh_event_gates() {
    const bool mutex_held = gSelf.mutex_thread_id != -1;
    const uint32_t counting = gSelf.trace_started && !gSelf.idling && gSelf.idle_period != 0 ? kGateIdleCount : 0;
    const bool line_full = gSelf.pending_f_trace_updates || gSelf.pending_exception_count || mutex_held ||
                           xoff.frame_f_trace_read_offset < 0;
    const bool event_full = !gSelf.trace_started || gSelf.pending_exception_count || mutex_held ||
                            gSelf.sub_language_active || xoff.tstate_thread_id_offset < 0 ||
                            xoff.frame_f_trace_read_offset < 0 || dprintf_enabled(kEventLogs);
    gSelf.line_gate = (line_full ? kGateFull : 0) | counting;
    gSelf.event_gate = (event_full ? kGateFull : 0) | counting;
}

// Most events are lines of frames that cannot stop. The common case (the line
// gate clear, or only counting with the idle check not yet reached, and a
// frame without f_trace) is dismissed here with a few loads and no stack
// frame; every other line goes out of line, where the full tests run in their
// order. Calls and returns that nothing can stop and that need nothing but
// their counts take the quiet paths above.
int native_trace_function(PyObject*, PyObject* frame, int what, PyObject* arg) {
    if (what == PyTrace_LINE) {
        const uint32_t gate = gSelf.line_gate;
        if (gate && (gate != kGateIdleCount || gSelf.idle_event_count + 1 > gSelf.idle_check_interval))
            return dispatch_line_event(frame, arg);  // counts there
        PyObject* trace = field_at<PyObject*>(frame, xoff.frame_f_trace_read_offset);
        if (trace && trace != xpy.Py_None) return dispatch_line_event(frame, arg);
        if (gate) gSelf.idle_event_count += 1;
        return 0;
    }
    return dispatch_other_event(frame, what, arg);
}

int event_from_name(PyObject* name) {
    const char* text = is_str(name) ? pystr_as_utf8(name) : nullptr;
    if (!text) {
        xpy.PyErr_Clear();
        return -1;
    }
    switch (text[0]) {
    case 'c': return PyTrace_CALL;
    case 'e': return PyTrace_EXCEPTION;
    case 'l': return PyTrace_LINE;
    case 'r': return PyTrace_RETURN;
    default: return -1;
    }
}

PyObject* trace_dispatch_from_python(PyObject* args, bool bootstrap) {
    if (!xpy_type_check(args, xpy.PyTuple_Type) || xpy.PyTuple_Size(args) != 3) {
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "trace function takes exactly 3 arguments (frame, event, arg)");
        return nullptr;
    }
    if (!gSelf.core_initialised) return new_none();
    PyObject* frame = xpy.PyTuple_GetItem(args, 0);
    int event = event_from_name(xpy.PyTuple_GetItem(args, 1));
    PyObject* arg = xpy.PyTuple_GetItem(args, 2);
    PyThreadState* ts = current_tstate();
    thread_data* td = get_thread_data(ts);
    if (!td) return nullptr;
    if (bootstrap) {
        RecordPin pin(td);  // the policy callback may end the record
        reinit_thread_data(td, ts);
        if (!call_debug_thread_cb(td) || td->removed_from_table) {
            xpy.PyEval_SetTrace(nullptr, nullptr);
            return new_none();
        }
        install_tracer_into_frames(ts);
        if (!td->installed) set_tracer_in_tstate(td, true);
    }
    if (event >= 0 && is_frame(frame)) {
        int result = native_trace_function(gSelf.trace_dispatch_func, frame, event, arg);
        if (result != 0) return xpy.PyErr_Occurred() ? nullptr : new_none();
    }
    if (tstate_traceobj(ts) == gSelf.trace_dispatch_func) {
        xpy.PyEval_SetTrace(native_trace_function, gSelf.trace_dispatch_func);
        if ((td = find_thread_data(ts))) td->installed = 1;
    }
    return new_ref(gSelf.trace_dispatch_func);
}

}  // namespace tracer
