// Layouts of the interpreter structures the tracer reads or writes, per
// version range, and the field offsets computed from them for the running
// interpreter. Pure data and arithmetic: no interpreter is needed, so the
// tables are checked against every installed interpreter's headers.
#pragma once

#include <cstdint>

namespace tracer {

// Sizes of C `long` and the rows that exist only on one platform differ
// between 64-bit Windows and the POSIX builds of the interpreter.
enum class LayoutPlatform { windows, posix };

#if defined(_WIN32)
inline constexpr LayoutPlatform kHostLayoutPlatform = LayoutPlatform::windows;
#else
inline constexpr LayoutPlatform kHostLayoutPlatform = LayoutPlatform::posix;
#endif

inline constexpr int64_t kSizeComputed = -1;  // object headers and nested records
inline constexpr int64_t kSizeLong = -2;      // C long: 4 bytes on Windows, 8 elsewhere

enum class RowPlatform : uint8_t { all, windows_only, posix_only };

struct LayoutRow {
    const char* name;  // nullptr ends the table; nested fields are written "a.b"
    int64_t size;
    RowPlatform platform = RowPlatform::all;
};

struct LayoutContext {
    int64_t ob_type_offset;
    LayoutPlatform platform;
};

// Offset of `name` in the table, or -1; with no name, the end of the last
// field (the size without trailing padding).
int64_t field_offset_in_layout(const char* name, const LayoutRow* table, const LayoutContext& context);

// Every offset the tracer uses; -1 means the running version has no such field.
#define XPY_OFFSETS(X)                \
    X(ob_refcnt_offset)               \
    X(ob_type_offset)                 \
    X(module_def_m_name_offset)       \
    X(module_def_m_doc_offset)        \
    X(module_def_m_size_offset)       \
    X(module_def_m_methods_offset)    \
    X(module_def_m_slots_offset)      \
    X(module_def_m_traverse_offset)   \
    X(module_def_m_clear_offset)      \
    X(module_def_m_free_offset)       \
    X(frame_f_code_offset)            \
    X(frame_f_builtins_offset)        \
    X(frame_f_globals_offset)         \
    X(frame_f_locals_offset)          \
    X(frame_f_trace_offset)           \
    X(frame_f_iblock_offset)          \
    X(frame_f_back_offset)            \
    X(frame_f_stacktop_offset)        \
    X(frame_f_state_offset)           \
    X(frame_f_gen_offset)             \
    X(frame_f_trace_read_offset)      \
    X(code_co_flags_offset)           \
    X(list_ob_item_offset)            \
    X(tstate_interp_offset)           \
    X(tstate_frame_offset)            \
    X(tstate_frame_holder_offset)     \
    X(tstate_cframe_offset)           \
    X(tstate_c_profilefunc_offset)    \
    X(tstate_c_tracefunc_offset)      \
    X(tstate_c_traceobj_offset)       \
    X(tstate_tracing_offset)          \
    X(tstate_use_tracing_offset)      \
    X(tstate_what_event_offset)       \
    X(tstate_thread_id_offset)        \
    X(tstate_thread_id_size)          \
    X(cframe_current_frame_offset)    \
    X(cframe_use_tracing_offset)      \
    X(interp_eval_frame_offset)

struct XpyOffsets {
#define XPY_DECLARE_OFFSET(name) int64_t name = -1;
    XPY_OFFSETS(XPY_DECLARE_OFFSET)
#undef XPY_DECLARE_OFFSET
};

struct OffsetName {
    const char* name;
    int64_t XpyOffsets::*member;
};
extern const OffsetName kOffsetNames[];
extern const int kOffsetNameCount;

// Reports a field the version's table should have but lacks.
using LayoutMessageFn = void (*)(const char* text);

// Fills `out` for interpreter major.minor; a trace-refs build puts two list
// pointers ahead of every object header.
void compute_layout_offsets(int major, int minor, bool trace_refs, LayoutPlatform platform, XpyOffsets* out,
                            LayoutMessageFn message);

}  // namespace tracer
