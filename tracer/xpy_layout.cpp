/*
 * Works out where the interpreter's private structures keep their fields, without its headers, by
 * describing each structure as a table of rows and adding up sizes and alignment.
 * compute_layout_offsets picks the tables for a version and asks field_offset_in_layout, mostly
 * through Lookup, for each field it needs. Header sizes follow from the offset of ob_type, which
 * must therefore be settled before the other tables are walked. A table has to name every field in
 * front of the last one wanted, in order, since one wrong row shifts all that follow; rows after
 * that point can be left out.
 */
#include "xpy_layout.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace tracer {
namespace {

// H and L are markers, not sizes, and row_size resolves them: L by platform, H from the header's
// row name. An H row with another name has no size until with_sizes writes one in.
constexpr int64_t H = kSizeComputed;
constexpr int64_t L = kSizeLong;
constexpr RowPlatform WIN = RowPlatform::windows_only;
constexpr RowPlatform POSIX = RowPlatform::posix_only;

// Object header, then the module definition record from its header on.
const LayoutRow kModuleDef[] = {
    {"ob_refcnt", 8}, {"ob_type", 8}, {"<PyObject_HEAD>", H},
    {"m_base.m_init", 8}, {"m_base.m_index", 8}, {"m_base.m_copy", 8},
    {"m_name", 8}, {"m_doc", 8}, {"m_size", 8}, {"m_methods", 8}, {"m_slots", 8},
    {"m_traverse", 8}, {"m_clear", 8}, {"m_free", 8}, {nullptr, 0}};

// Serves 2.x and 3.0 to 3.3. With a plain 24-byte variable-size header, f_back lies at 24, f_code
// at 32, f_locals at 56, f_stacktop at 72 and f_trace at 80.
const LayoutRow kFrame2x[] = {
    {"<PyObject_VAR_HEAD>", H}, {"f_back", 8}, {"f_code", 8}, {"f_builtins", 8}, {"f_globals", 8},
    {"f_locals", 8}, {"f_valuestack", 8}, {"f_stacktop", 8}, {"f_trace", 8}, {"f_exc_type", 8},
    {"f_exc_value", 8}, {"f_exc_traceback", 8}, {"f_tstate", 8}, {"f_lasti", 4}, {"f_lineno", 4},
    {"f_iblock", 4}, {nullptr, 0}};

// For 3.4 to 3.6. f_gen sits where f_tstate was, at 112 with a plain header, so the offsets around
// it do not move.
const LayoutRow kFrame34[] = {
    {"<PyObject_VAR_HEAD>", H}, {"f_back", 8}, {"f_code", 8}, {"f_builtins", 8}, {"f_globals", 8},
    {"f_locals", 8}, {"f_valuestack", 8}, {"f_stacktop", 8}, {"f_trace", 8}, {"f_exc_type", 8},
    {"f_exc_value", 8}, {"f_exc_traceback", 8}, {"f_gen", 8}, {"f_lasti", 4}, {"f_lineno", 4},
    {"f_iblock", 4}, {nullptr, 0}};

// For 3.7 to 3.9. The exception triple is gone and two one-byte flags follow f_trace: they take 88
// and 89, and alignment then puts f_gen at 96.
const LayoutRow kFrame37[] = {
    {"<PyObject_VAR_HEAD>", H}, {"f_back", 8}, {"f_code", 8}, {"f_builtins", 8}, {"f_globals", 8},
    {"f_locals", 8}, {"f_valuestack", 8}, {"f_stacktop", 8}, {"f_trace", 8}, {"f_trace_lines", 1},
    {"f_trace_opcodes", 1}, {"f_gen", 8}, {"f_lasti", 4}, {"f_lineno", 4}, {"f_iblock", 4}, {nullptr, 0}};

// For 3.10 only. f_stacktop is gone, which moves f_trace from 80 to 72, and f_stackdepth with the
// two flags fills 80 to 85 before f_gen at 88.
const LayoutRow kFrame310[] = {
    {"<PyObject_VAR_HEAD>", H}, {"f_back", 8}, {"f_code", 8}, {"f_builtins", 8}, {"f_globals", 8},
    {"f_locals", 8}, {"f_valuestack", 8}, {"f_trace", 8}, {"f_stackdepth", 4}, {"f_trace_lines", 1},
    {"f_trace_opcodes", 1}, {"f_gen", 8}, {"f_lasti", 4}, {"f_lineno", 4}, {"f_iblock", 4},
    {"f_state", 1}, {nullptr, 0}};

// From 3.11 the frame object is a thin wrapper of the interpreter frame; only
// its trace slot is read here, on the line fast path.
const LayoutRow kFrameObject311[] = {
    {"<PyObject_HEAD>", H}, {"f_back", 8}, {"f_frame", 8}, {"f_trace", 8}, {nullptr, 0}};

// Plain header: co_flags comes out at 28, after three ints that start at 16.
const LayoutRow kCode2x[] = {
    {"<PyObject_HEAD>", H}, {"co_argcount", 4}, {"co_nlocals", 4}, {"co_stacksize", 4}, {"co_flags", 4},
    {nullptr, 0}};
// For 3.0 to 3.7; the added co_kwonlyargcount moves co_flags to 32.
const LayoutRow kCode30[] = {
    {"<PyObject_HEAD>", H}, {"co_argcount", 4}, {"co_kwonlyargcount", 4}, {"co_nlocals", 4},
    {"co_stacksize", 4}, {"co_flags", 4}, {nullptr, 0}};
// For 3.8 to 3.10; co_posonlyargcount moves co_flags on to 36.
const LayoutRow kCode38[] = {
    {"<PyObject_HEAD>", H}, {"co_argcount", 4}, {"co_posonlyargcount", 4}, {"co_kwonlyargcount", 4},
    {"co_nlocals", 4}, {"co_stacksize", 4}, {"co_flags", 4}, {nullptr, 0}};
// From 3.11 the code object has a variable-size header and starts with three pointers, so co_flags
// lands at 48.
const LayoutRow kCode311[] = {
    {"<PyObject_VAR_HEAD>", H}, {"co_consts", 8}, {"co_names", 8}, {"co_exceptiontable", 8},
    {"co_flags", 4}, {nullptr, 0}};

const LayoutRow kList[] = {{"<PyObject_VAR_HEAD>", H}, {"ob_item", 8}, {"allocated", 8}, {nullptr, 0}};

// A thread state is not a Python object, so there is no header row and the first field is at 0.
// use_tracing takes 32 to 35, and padding then puts c_profilefunc at 40.
const LayoutRow kTstate2x[] = {
    {"next", 8}, {"interp", 8}, {"frame", 8}, {"recursion_depth", 4}, {"tracing", 4}, {"use_tracing", 4},
    {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8},
    {"curexc_value", 8}, {"curexc_traceback", 8}, {"exc_type", 8}, {"exc_value", 8}, {"exc_traceback", 8},
    {"dict", 8}, {"tick_counter", 4}, {"gilstate_counter", 4}, {"async_exc", 8}, {"thread_id", L},
    {nullptr, 0}};

// For 3.0 to 3.3. The two one-byte flags at 28 and 29 push `tracing` to 32, yet c_profilefunc is
// still at 40 because the padding absorbs them.
const LayoutRow kTstate30[] = {
    {"next", 8}, {"interp", 8}, {"frame", 8}, {"recursion_depth", 4}, {"overflowed", 1},
    {"recursion_critical", 1}, {"tracing", 4}, {"use_tracing", 4}, {"c_profilefunc", 8}, {"c_tracefunc", 8},
    {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8}, {"curexc_value", 8}, {"curexc_traceback", 8},
    {"exc_type", 8}, {"exc_value", 8}, {"exc_traceback", 8}, {"dict", 8}, {"tick_counter", 4},
    {"gilstate_counter", 4}, {"async_exc", 8}, {"thread_id", L}, {nullptr, 0}};

// For 3.4 to 3.6. The leading `prev` moves `interp` to 16 and `frame` to 24.
const LayoutRow kTstate34[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"frame", 8}, {"recursion_depth", 4}, {"overflowed", 1},
    {"recursion_critical", 1}, {"tracing", 4}, {"use_tracing", 4}, {"c_profilefunc", 8}, {"c_tracefunc", 8},
    {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8}, {"curexc_value", 8}, {"curexc_traceback", 8},
    {"exc_type", 8}, {"exc_value", 8}, {"exc_traceback", 8}, {"dict", 8}, {"gilstate_counter", 4},
    {"async_exc", 8}, {"thread_id", L}, {nullptr, 0}};

// For 3.7 to 3.9. exc_state is a record embedded whole, hence its 32 bytes; it occupies 112 to
// 143, and exc_info follows at 144.
const LayoutRow kTstate37[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"frame", 8}, {"recursion_depth", 4}, {"overflowed", 1},
    {"recursion_critical", 1}, {"stackcheck_counter", 4}, {"tracing", 4}, {"use_tracing", 4},
    {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8},
    {"curexc_value", 8}, {"curexc_traceback", 8}, {"exc_state", 32}, {"exc_info", 8}, {"dict", 8},
    {"gilstate_counter", 4}, {"async_exc", 8}, {"thread_id", L}, {nullptr, 0}};

// For 3.10. use_tracing has left the thread state for the record that `cframe` points to,
// described by kCframe310.
const LayoutRow kTstate310[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"frame", 8}, {"recursion_depth", 4}, {"recursion_headroom", 4},
    {"stackcheck_counter", 4}, {"tracing", 4}, {"cframe", 8}, {"c_profilefunc", 8}, {"c_tracefunc", 8},
    {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8}, {"curexc_value", 8}, {"curexc_traceback", 8},
    {"exc_state", 32}, {"exc_info", 8}, {"dict", 8}, {"gilstate_counter", 4}, {"async_exc", 8},
    {"thread_id", L}, {nullptr, 0}};

// For 3.11. There is no `frame` row any more: the running frame is reached through `cframe`.
const LayoutRow kTstate311[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"_initialized", 4}, {"_static", 4}, {"recursion_remaining", 4},
    {"recursion_limit", 4}, {"recursion_headroom", 4}, {"tracing", 4}, {"tracing_what", 4}, {"cframe", 8},
    {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8}, {"c_traceobj", 8}, {"curexc_type", 8},
    {"curexc_value", 8}, {"curexc_traceback", 8}, {"exc_info", 8}, {"dict", 8}, {"gilstate_counter", 4},
    {"async_exc", 8}, {"thread_id", L}, {nullptr, 0}};

// For 3.12. A single current_exception replaces the three curexc rows, and what_event follows
// `tracing`.
const LayoutRow kTstate312[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"status", 4}, {"py_recursion_remaining", 4},
    {"py_recursion_limit", 4}, {"c_recursion_remaining", 4}, {"recursion_headroom", 4}, {"tracing", 4},
    {"what_event", 4}, {"cframe", 8}, {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8},
    {"c_traceobj", 8}, {"current_exception", 8}, {"exc_info", 8}, {"dict", 8}, {"gilstate_counter", 4},
    {"async_exc", 8}, {"thread_id", L}, {nullptr, 0}};

// For 3.13. `cframe` is gone, and current_frame, at 72, is held by the thread state directly.
const LayoutRow kTstate313[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"eval_breaker", 8}, {"_status", 4}, {"whence", 4},
    {"state", 4}, {"py_recursion_remaining", 4}, {"py_recursion_limit", 4}, {"c_recursion_remaining", 4},
    {"recursion_headroom", 4}, {"tracing", 4}, {"what_event", 4}, {"current_frame", 8},
    {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8}, {"c_traceobj", 8},
    {"current_exception", 8}, {"exc_info", 8}, {"dict", 8}, {"gilstate_counter", 4}, {"async_exc", 8},
    {"thread_id", L}, {nullptr, 0}};

// For 3.14. holds_gil comes in and c_recursion_remaining goes out, both four bytes, so `tracing`
// stays at 60 and current_frame at 72 as in 3.13, while the rows between them shift.
const LayoutRow kTstate314[] = {
    {"prev", 8}, {"next", 8}, {"interp", 8}, {"eval_breaker", 8}, {"_status", 4}, {"holds_gil", 4},
    {"_whence", 4}, {"state", 4}, {"py_recursion_remaining", 4}, {"py_recursion_limit", 4},
    {"recursion_headroom", 4}, {"tracing", 4}, {"what_event", 4}, {"current_frame", 8},
    {"c_profilefunc", 8}, {"c_tracefunc", 8}, {"c_profileobj", 8}, {"c_traceobj", 8},
    {"current_exception", 8}, {"exc_info", 8}, {"dict", 8}, {"gilstate_counter", 4}, {"async_exc", 8},
    {"thread_id", L}, {nullptr, 0}};

// 3.10's record has no frame pointer yet: only the tracing switch and the link.
const LayoutRow kCframe310[] = {{"use_tracing", 4}, {"previous", 8}, {nullptr, 0}};
// The switch is one byte here against four in 3.10, but current_frame is aligned to 8 all the
// same.
const LayoutRow kCframe311[] = {{"use_tracing", 1}, {"current_frame", 8}, {"previous", 8}, {nullptr, 0}};
const LayoutRow kCframe312[] = {{"current_frame", 8}, {"previous", 8}, {nullptr, 0}};

// dlopenflags exists on POSIX only and changes everything after it: with it builtins_copy is at 96
// and eval_frame at 112, without it they are at 88 and 104.
const LayoutRow kInterp36[] = {
    {"next", 8}, {"tstate_head", 8}, {"modules", 8}, {"modules_by_index", 8}, {"sysdict", 8},
    {"builtins", 8}, {"importlib", 8}, {"codec_search_path", 8}, {"codec_search_cache", 8},
    {"codec_error_registry", 8}, {"codecs_initialized", 4}, {"fscodec_initialized", 4},
    {"dlopenflags", 4, POSIX}, {"builtins_copy", 8}, {"import_func", 8}, {"eval_frame", 8}, {nullptr, 0}};

// The two config rows carry no size of their own. compute_layout_offsets must fill them in, or any
// lookup at or past core_config gives -1.
const LayoutRow kInterp37[] = {
    {"next", 8}, {"tstate_head", 8}, {"id", 8}, {"id_refcount", 8}, {"id_mutex", 8}, {"modules", 8},
    {"modules_by_index", 8}, {"sysdict", 8}, {"builtins", 8}, {"importlib", 8}, {"check_interval", 4},
    {"num_threads", L}, {"pythread_stacksize", 8}, {"codec_search_path", 8}, {"codec_search_cache", 8},
    {"codec_error_registry", 8}, {"codecs_initialized", 4}, {"fscodec_initialized", 4},
    {"core_config", H}, {"config", H}, {"dlopenflags", 4, POSIX}, {"builtins_copy", 8},
    {"import_func", 8}, {"eval_frame", 8}, {nullptr, 0}};

// 3.8 embeds one config record, measured from kConfig38; until its size is written in, eval_frame
// behind it cannot be found.
const LayoutRow kInterp38[] = {
    {"next", 8}, {"tstate_head", 8}, {"id", 8}, {"id_refcount", 8}, {"requires_idref", 4},
    {"id_mutex", 8}, {"finalizing", 4}, {"modules", 8}, {"modules_by_index", 8}, {"sysdict", 8},
    {"builtins", 8}, {"importlib", 8}, {"check_interval", 4}, {"num_threads", L},
    {"pythread_stacksize", 8}, {"codec_search_path", 8}, {"codec_search_cache", 8},
    {"codec_error_registry", 8}, {"codecs_initialized", 4}, {"fscodec.encoding", 8},
    {"fscodec.errors", 8}, {"fscodec.error_handler", 8}, {"config", H}, {"dlopenflags", 4, POSIX},
    {"dict", 8}, {"builtins_copy", 8}, {"import_func", 8}, {"eval_frame", 8}, {nullptr, 0}};

// Used only for its total length, 80 bytes: an int padded to 8, then nine pointers.
const LayoutRow kMainInterpConfig37[] = {
    {"install_signal_handlers", 4}, {"argv", 8}, {"executable", 8}, {"prefix", 8}, {"base_prefix", 8},
    {"exec_prefix", 8}, {"base_exec_prefix", 8}, {"warnoptions", 8}, {"xoptions", 8},
    {"module_search_path", 8}, {nullptr, 0}};

// Also used just for its length. On POSIX that is 220 bytes, because the total has no tail
// padding; the alignment of the row after the record makes up for it.
const LayoutRow kCoreConfig37[] = {
    {"install_signal_handlers", 4}, {"ignore_environment", 4}, {"use_hash_seed", 4}, {"hash_seed", L},
    {"allocator", 8}, {"dev_mode", 4}, {"faulthandler", 4}, {"tracemalloc", 4}, {"import_time", 4},
    {"show_ref_count", 4}, {"show_alloc_count", 4}, {"dump_refs", 4}, {"malloc_stats", 4},
    {"coerce_c_locale", 4}, {"coerce_c_locale_warn", 4}, {"utf8_mode", 4}, {"program_name", 8},
    {"argc", 4}, {"argv", 8}, {"program", 8}, {"nxoption", 4}, {"xoptions", 8}, {"nwarnoption", 4},
    {"warnoptions", 8}, {"module_search_path_env", 8}, {"home", 8}, {"nmodule_search_path", 4},
    {"module_search_paths", 8}, {"executable", 8}, {"prefix", 8}, {"base_prefix", 8}, {"exec_prefix", 8},
    {"base_exec_prefix", 8}, {"_disable_importlib", 4}, {nullptr, 0}};

// Again only the total counts, so a wrong row anywhere here misplaces eval_frame. The 16-byte rows
// are embedded two-word records, and legacy_windows_stdio takes space on Windows alone.
const LayoutRow kConfig38[] = {
    {"_config_init", 4}, {"isolated", 4}, {"use_environment", 4}, {"dev_mode", 4},
    {"install_signal_handlers", 4}, {"use_hash_seed", 4}, {"hash_seed", L}, {"faulthandler", 4},
    {"tracemalloc", 4}, {"import_time", 4}, {"show_ref_count", 4}, {"show_alloc_count", 4},
    {"dump_refs", 4}, {"malloc_stats", 4}, {"filesystem_encoding", 8}, {"filesystem_errors", 8},
    {"pycache_prefix", 8}, {"parse_argv", 4}, {"argv", 16}, {"program_name", 8}, {"xoptions", 16},
    {"warnoptions", 16}, {"site_import", 4}, {"bytes_warning", 4}, {"inspect", 4}, {"interactive", 4},
    {"optimization_level", 4}, {"parser_debug", 4}, {"write_bytecode", 4}, {"verbose", 4}, {"quiet", 4},
    {"user_site_directory", 4}, {"configure_c_stdio", 4}, {"buffered_stdio", 4}, {"stdio_encoding", 8},
    {"stdio_errors", 8}, {"legacy_windows_stdio", 4, WIN}, {"check_hash_pycs_mode", 8},
    {"pathconfig_warnings", 4}, {"pythonpath_env", 8}, {"home", 8}, {"module_search_paths_set", 4},
    {"module_search_paths", 16}, {"executable", 8}, {"base_executable", 8}, {"prefix", 8},
    {"base_prefix", 8}, {"exec_prefix", 8}, {"base_exec_prefix", 8}, {"skip_source_first_line", 4},
    {"run_command", 8}, {"run_module", 8}, {"run_filename", 8}, {"_install_importlib", 4},
    {"_init_main", 4}, {nullptr, 0}};

// A row that does not apply is skipped entirely: it takes no space and does not affect alignment.
bool row_applies(const LayoutRow& row, LayoutPlatform platform) {
    if (row.platform == RowPlatform::windows_only) return platform == LayoutPlatform::windows;
    if (row.platform == RowPlatform::posix_only) return platform == LayoutPlatform::posix;
    return true;
}

int64_t row_size(const LayoutRow& row, const LayoutContext& context) {
    // A C long has four bytes on 64-bit Windows and eight on 64-bit POSIX systems.
    if (row.size == kSizeLong) return context.platform == LayoutPlatform::windows ? 4 : 8;
    if (row.size != kSizeComputed) return row.size;
    // Without a known ob_type offset no header size can be derived, and -1 makes the whole lookup
    // fail instead of giving a wrong position.
    if (context.ob_type_offset < 1) return -1;
    // The plain header ends right after the type pointer, and the variable one adds an eight-byte
    // count. With ob_type at 8 they are 16 and 24 bytes; in a trace-refs build, with ob_type at
    // 24, they are 32 and 40.
    if (std::strcmp(row.name, "<PyObject_HEAD>") == 0) return context.ob_type_offset + 8;
    if (std::strcmp(row.name, "<PyObject_VAR_HEAD>") == 0) return context.ob_type_offset + 16;
    return -1;  // a nested record whose size was never written in
}

// A table with some of its computed rows given their sizes.
std::vector<LayoutRow> with_sizes(const LayoutRow* table, std::initializer_list<std::pair<const char*, int64_t>> sizes) {
    std::vector<LayoutRow> rows;
    for (const LayoutRow* row = table; row->name; ++row) {
        // Works on copies because the tables are shared constants. Rows not named in `sizes` keep
        // whatever they had, markers included.
        LayoutRow copy = *row;
        for (const auto& [name, size] : sizes) {
            if (std::strcmp(copy.name, name) == 0) copy.size = size;
        }
        rows.push_back(copy);
    }
    // The walkers stop at a null name, so the copy needs its own end row.
    rows.push_back({nullptr, 0});
    return rows;
}

// Ties a table to its context so that a field can be asked for by name alone. The table is
// borrowed and must outlive the object. A failed lookup gives -1 and a message, unless `quiet`
// marks the field as one that some versions lack.
struct Lookup {
    const LayoutRow* table;
    LayoutContext context;
    LayoutMessageFn message;

    int64_t operator()(const char* name, bool quiet = false) const {
        int64_t offset = field_offset_in_layout(name, table, context);
        if (offset < 0 && !quiet && message) {
            std::string text = std::string("Unable to find field offset for: ") + name + "\n";
            message(text.c_str());
        }
        return offset;
    }
};

}  // namespace

// With a name, gives that field's offset or -1; with a null name, gives the length of the whole
// record, which is how the nested config records are measured.
int64_t field_offset_in_layout(const char* name, const LayoutRow* table, const LayoutContext& context) {
    if (!table || !table->name) return name ? -1 : 0;
    int64_t offset = 0;
    bool first = true;
    for (const LayoutRow* row = table; row->name; ++row) {
        if (!row_applies(*row, context.platform)) continue;
        int64_t size = row_size(*row, context);
        // One row of unknown size spoils the wanted row itself and those behind it, so the search
        // ends here. Fields in front of it are still found, because the loop returns before
        // reaching it.
        if (size < 1) return -1;
        if (!first) {
            // Fields align to their own size, capped at 8 for embedded records. In kTstate34 the
            // one-byte flags end at 38, and the four-byte `tracing` gets (38 + 3) / 4 * 4 = 40.
            int64_t align = std::min<int64_t>(size, 8);
            offset = (offset + align - 1) / align * align;
        }
        first = false;
        if (name && std::strcmp(row->name, name) == 0) return offset;
        offset += size;
    }
    // The length leaves out any padding at the record's end.
    return name ? -1 : offset;
}

// Pairs each field name with its member pointer. Both come from the XPY_OFFSETS list, so a field
// added there appears here as well.
const OffsetName kOffsetNames[] = {
#define XPY_OFFSET_NAME(name) {#name, &XpyOffsets::name},
    XPY_OFFSETS(XPY_OFFSET_NAME)
#undef XPY_OFFSET_NAME
};
const int kOffsetNameCount = sizeof(kOffsetNames) / sizeof(kOffsetNames[0]);

void compute_layout_offsets(int major, int minor, bool trace_refs, LayoutPlatform platform, XpyOffsets* out,
                            LayoutMessageFn message) {
    *out = XpyOffsets{};
    const bool py2 = major == 2;
    auto between = [&](int lo, int hi) { return major == 3 && minor >= lo && minor <= hi; };

    // The object header comes from the first two rows of the module table; a
    // trace-refs build puts its two list links in front of both.
    LayoutContext bare{8, platform};
    out->ob_refcnt_offset = field_offset_in_layout("ob_refcnt", kModuleDef, bare);
    out->ob_type_offset = field_offset_in_layout("ob_type", kModuleDef, bare);
    if (trace_refs) {
        // Two eight-byte links move ob_refcnt from 0 to 16 and ob_type from 8 to 24. This has to
        // precede `context`, from which the header rows get their sizes.
        out->ob_refcnt_offset += 16;
        out->ob_type_offset += 16;
    }
    const LayoutContext context{out->ob_type_offset, platform};

    if (!py2) {
        // Skips the two raw header rows, because the `<PyObject_HEAD>` row behind them covers the
        // same bytes and the header would count twice. m_name is then at 40, or at 56 with
        // trace-refs.
        Lookup def{kModuleDef + 2, context, message};
        out->module_def_m_name_offset = def("m_name");
        out->module_def_m_doc_offset = def("m_doc");
        out->module_def_m_size_offset = def("m_size");
        out->module_def_m_methods_offset = def("m_methods");
        out->module_def_m_slots_offset = def("m_slots");
        out->module_def_m_traverse_offset = def("m_traverse");
        out->module_def_m_clear_offset = def("m_clear");
        out->module_def_m_free_offset = def("m_free");
    }

    const LayoutRow* frame = py2 || between(0, 3) ? kFrame2x
                             : between(4, 6)      ? kFrame34
                             : between(7, 9)      ? kFrame37
                             : between(10, 10)    ? kFrame310
                                                  : nullptr;
    if (frame) {
        Lookup f{frame, context, message};
        out->frame_f_code_offset = f("f_code");
        out->frame_f_builtins_offset = f("f_builtins");
        out->frame_f_trace_offset = f("f_trace");
        out->frame_f_iblock_offset = f("f_iblock");
        out->frame_f_locals_offset = f("f_locals");
        out->frame_f_globals_offset = f("f_globals");
        out->frame_f_back_offset = f("f_back");
        // Each layout has only one of these two fields, so asking for the other would produce a
        // false report.
        if (frame == kFrame310) out->frame_f_state_offset = f("f_state");
        else out->frame_f_stacktop_offset = f("f_stacktop");
        // Quiet because the layout for 2.x and early 3.x has no f_gen.
        out->frame_f_gen_offset = f("f_gen", true);
        out->frame_f_trace_read_offset = out->frame_f_trace_offset;
    } else if (between(11, 14)) {
        // Only the read offset is set from 3.11 on; frame_f_trace_offset keeps its default, so
        // code can tell the two cases apart. With a plain header f_trace is at 32.
        out->frame_f_trace_read_offset = Lookup{kFrameObject311, context, message}("f_trace");
    }

    const LayoutRow* code = py2 ? kCode2x : between(0, 7) ? kCode30 : between(8, 10) ? kCode38
                                          : between(11, 14) ? kCode311 : nullptr;
    if (code) out->code_co_flags_offset = Lookup{code, context, message}("co_flags");
    out->list_ob_item_offset = Lookup{kList, context, message}("ob_item");

    const LayoutRow* cframe = between(10, 10) ? kCframe310 : between(11, 11) ? kCframe311
                              : between(12, 12) ? kCframe312 : nullptr;
    if (cframe) {
        Lookup c{cframe, context, message};
        // Both are quiet: 3.10's record has no current_frame and 3.12's has no use_tracing.
        out->cframe_current_frame_offset = c("current_frame", true);
        out->cframe_use_tracing_offset = c("use_tracing", true);
    }

    const LayoutRow* tstate = py2 ? kTstate2x : between(0, 3) ? kTstate30 : between(4, 6) ? kTstate34
                              : between(7, 9) ? kTstate37 : between(10, 10) ? kTstate310
                              : between(11, 11) ? kTstate311 : between(12, 12) ? kTstate312
                              : between(13, 13) ? kTstate313 : between(14, 14) ? kTstate314 : nullptr;
    if (!tstate) {
        if (message) message("Cannot find tstate fields for this python version\n");
    } else {
        Lookup t{tstate, context, message};
        out->tstate_interp_offset = t("interp");
        out->tstate_c_profilefunc_offset = t("c_profilefunc");
        out->tstate_c_tracefunc_offset = t("c_tracefunc");
        out->tstate_c_traceobj_offset = t("c_traceobj");
        out->tstate_tracing_offset = t("tracing");
        out->tstate_use_tracing_offset = t("use_tracing", true);
        out->tstate_thread_id_offset = t("thread_id");
        // Must agree with the L marker in the thread_id row, so that readers take as many bytes as
        // the layout reserves.
        out->tstate_thread_id_size = platform == LayoutPlatform::windows ? 4 : 8;
        out->tstate_what_event_offset = t("what_event", true);
        // The holder means different things: in 3.11 and 3.12 it points to the cframe record,
        // which in turn holds the frame, while from 3.13 it is the frame pointer itself. Older
        // versions set tstate_frame_offset instead, never both.
        if (between(11, 12)) {
            out->tstate_frame_holder_offset = t("cframe");
        } else if (major == 3 && minor >= 13) {
            out->tstate_frame_holder_offset = t("current_frame");
        } else {
            out->tstate_frame_offset = t("frame");
        }
        if (between(10, 12)) out->tstate_cframe_offset = t("cframe");
    }

    if (between(6, 6)) {
        out->interp_eval_frame_offset = Lookup{kInterp36, context, message}("eval_frame");
    } else if (between(7, 8)) {
        // 3.8 has no core record, so its size is 0 there and the test below rejects only a
        // negative one; `config` exists in both versions and must have a real length.
        int64_t core = between(7, 7) ? field_offset_in_layout(nullptr, kCoreConfig37, context) : 0;
        int64_t config = field_offset_in_layout(nullptr, between(7, 7) ? kMainInterpConfig37 : kConfig38, context);
        if (core < 0 || config < 1) {
            if (message) message("Unable to find size of all fields\n");
        } else {
            // On POSIX 3.7 core_config starts at 136 and its 220 bytes end at 356, so `config` is
            // aligned to 360 and ends at 440; eval_frame comes out at 464.
            auto rows = between(7, 7) ? with_sizes(kInterp37, {{"core_config", core}, {"config", config}})
                                      : with_sizes(kInterp38, {{"config", config}});
            // The lookup reads straight from the vector's storage, so it has to finish while
            // `rows` is alive.
            out->interp_eval_frame_offset = Lookup{rows.data(), context, message}("eval_frame");
        }
    }
}

}  // namespace tracer
