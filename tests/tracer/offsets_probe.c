/* Prints the offsets of every interpreter field the tracer reads or writes,
 * taken with offsetof from the interpreter's own headers. The tracer's layout
 * tables must give the same numbers; fields the version does not have are not
 * printed (the tracer must give -1 for them). */
#if PY_PROBE_CORE
#define Py_BUILD_CORE 1
#endif
#include <Python.h>
#include <frameobject.h>
#include <stddef.h>
#include <stdio.h>
#if PY_VERSION_HEX >= 0x030B0000
#include "internal/pycore_frame.h"
#endif
#if PY_VERSION_HEX >= 0x03080000 && PY_VERSION_HEX < 0x03090000
#include "internal/pycore_pystate.h"
#endif

/* Prints one line per field, a name and a decimal byte offset, for the interpreter version whose
   headers it is compiled against. The version checks are needed because offsetof on a field that
   does not exist fails to compile. Some names stand for a role and not for one field, so different
   versions fill them from different structures. The program must therefore be built anew for each
   version. */
#define SHOW(name, type, field) printf("%s %d\n", name, (int)offsetof(type, field))

int main(void)
{
    SHOW("ob_refcnt_offset", PyObject, ob_refcnt);
    SHOW("ob_type_offset", PyObject, ob_type);

#if PY_MAJOR_VERSION >= 3
    SHOW("module_def_m_name_offset", PyModuleDef, m_name);
    SHOW("module_def_m_doc_offset", PyModuleDef, m_doc);
    SHOW("module_def_m_size_offset", PyModuleDef, m_size);
    SHOW("module_def_m_methods_offset", PyModuleDef, m_methods);
    SHOW("module_def_m_slots_offset", PyModuleDef, m_slots);
    SHOW("module_def_m_traverse_offset", PyModuleDef, m_traverse);
    SHOW("module_def_m_clear_offset", PyModuleDef, m_clear);
    SHOW("module_def_m_free_offset", PyModuleDef, m_free);
#endif

#if PY_VERSION_HEX < 0x030B0000
    SHOW("frame_f_back_offset", PyFrameObject, f_back);
    SHOW("frame_f_code_offset", PyFrameObject, f_code);
    SHOW("frame_f_builtins_offset", PyFrameObject, f_builtins);
    SHOW("frame_f_globals_offset", PyFrameObject, f_globals);
    SHOW("frame_f_locals_offset", PyFrameObject, f_locals);
    SHOW("frame_f_trace_offset", PyFrameObject, f_trace);
    /* The same field goes out under a second name. From 3.11 on only this second name is printed,
       taken from struct _frame. */
    SHOW("frame_f_trace_read_offset", PyFrameObject, f_trace);
    SHOW("frame_f_iblock_offset", PyFrameObject, f_iblock);
#if PY_VERSION_HEX < 0x030A0000
    SHOW("frame_f_stacktop_offset", PyFrameObject, f_stacktop);
#else
    /* In 3.10 f_state takes the place of f_stacktop, so exactly one of the two is printed for
       versions before 3.11. */
    SHOW("frame_f_state_offset", PyFrameObject, f_state);
#endif
#if PY_VERSION_HEX >= 0x03040000
    SHOW("frame_f_gen_offset", PyFrameObject, f_gen);
#endif
#else
    SHOW("frame_f_trace_read_offset", struct _frame, f_trace);
#endif

    SHOW("code_co_flags_offset", PyCodeObject, co_flags);
    SHOW("list_ob_item_offset", PyListObject, ob_item);

    SHOW("tstate_interp_offset", PyThreadState, interp);
    SHOW("tstate_c_profilefunc_offset", PyThreadState, c_profilefunc);
    SHOW("tstate_c_tracefunc_offset", PyThreadState, c_tracefunc);
    SHOW("tstate_c_traceobj_offset", PyThreadState, c_traceobj);
    SHOW("tstate_tracing_offset", PyThreadState, tracing);
    SHOW("tstate_thread_id_offset", PyThreadState, thread_id);
    /* The reader needs the width as well as the offset, since long has 4 or 8 bytes depending on
       the platform. sizeof does not evaluate its operand, so the null pointer is never followed. */
    printf("tstate_thread_id_size %d\n", (int)sizeof(((PyThreadState *)0)->thread_id));
#if PY_VERSION_HEX < 0x030A0000
    /* From 3.10 the flag moves to the C frame structure, printed below as
       cframe_use_tracing_offset for 3.10 and 3.11. */
    SHOW("tstate_use_tracing_offset", PyThreadState, use_tracing);
#endif
#if PY_VERSION_HEX >= 0x030C0000
    SHOW("tstate_what_event_offset", PyThreadState, what_event);
#endif
#if PY_VERSION_HEX < 0x030B0000
    SHOW("tstate_frame_offset", PyThreadState, frame);
#elif PY_VERSION_HEX < 0x030D0000
    /* In 3.11 and 3.12 the thread state leads to the frame in two steps, through cframe and then
       its current_frame. From 3.13 current_frame is in the thread state itself, so one step is
       enough. */
    SHOW("tstate_frame_holder_offset", PyThreadState, cframe);
#else
    SHOW("tstate_frame_holder_offset", PyThreadState, current_frame);
#endif
#if PY_VERSION_HEX >= 0x030A0000 && PY_VERSION_HEX < 0x030B0000
    SHOW("tstate_cframe_offset", PyThreadState, cframe);
    SHOW("cframe_use_tracing_offset", CFrame, use_tracing);
#endif
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030D0000
    SHOW("tstate_cframe_offset", PyThreadState, cframe);
    SHOW("cframe_current_frame_offset", _PyCFrame, current_frame);
#endif
#if PY_VERSION_HEX >= 0x030B0000 && PY_VERSION_HEX < 0x030C0000
    SHOW("cframe_use_tracing_offset", _PyCFrame, use_tracing);
#endif
#if PY_VERSION_HEX >= 0x03060000 && PY_VERSION_HEX < 0x03090000
    /* PyInterpreterState is opaque in the public headers of 3.8, so that version needs the
       internal header included at the top. */
    SHOW("interp_eval_frame_offset", PyInterpreterState, eval_frame);
#endif
    return 0;
}
