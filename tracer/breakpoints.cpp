/*
 * Stores breakpoints and decides whether a running frame stops at one. One table leads from a line
 * number to a linked list of records, another from file names to the module files they stand for;
 * a record matches module code only once it is tied to such a file, when it is set or when the
 * module turns up. tracer_any_bps gives a cached answer per code object, and check_bp_hit then
 * matches file, condition and counts. Hits collect on a changed list until take_changed_bps_lists
 * hands them over. Walks that can run Python code hold the tables for one thread at a time.
 */
#include "breakpoints.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "accessors.h"
#include "conames.h"
#include "dprintf.h"
#include "lnotab_walk.h"
#include "pathnames.h"
#include "sublang.h"
#include "tracer_core.h"
#include "xpy_platform.h"

namespace tracer {

namespace {

// One breakpoint, which owns its five strings. It can sit on two lists at once, that of its line
// and the changed list, so it must leave both before it is freed. A fired temporary breakpoint is
// for a while on the changed list alone.
struct Breakpoint {
    int32_t id;
    char* user_filename;
    char* match_filename;  // user_filename made absolute when set: what it is resolved by
    char* checksum;
    // Null until a module file is found for the breakpoint; until then it cannot match ordinary
    // module code.
    char* module_filename;
    int32_t line;
    uint8_t enabled;
    uint8_t temporary;
    uint8_t in_line_list;
    // Null means the breakpoint has no condition.
    char* cond;
    int32_t ignore_count;
    int32_t hit_count;
    // Set when a temporary breakpoint fires. The record lives on until its id has been reported.
    int32_t deleted;
    int32_t on_changed_list;
    Breakpoint* next_at_line;
    Breakpoint* next_changed;
};

// How a record's file is compared: module goes by the resolved module file, sub_language by the
// name as the user gave it or by the checksum.
enum class MatchMode { module, sub_language };

// The whole breakpoint state, of which there is one instance. Names stored as values in
// module_files are allocated copies owned by the table. It starts zeroed with ready false, and
// adding a breakpoint or resolving a file sets it up on first use.
struct BpTable {
    hash_table lines;         // line -> newest Breakpoint of that line
    Breakpoint* changed_head;
    int32_t next_id;
    hash_table module_files;  // name -> registered module file (own name or synonym)
    int32_t registered_module_count;
    bool ready;
};

BpTable table;
// Shared scratch space that the next normalisation overwrites, so a result must be copied out
// before other calls are made.
char path_buffer[kMaxPathChars + 1];

// The thread that walks the tables, as the address of its own depth counter,
// and how many threads wait for them. Only touched with the interpreter lock
// held; the wait itself releases it.
thread_local int walk_depth = 0;
int* walk_owner = nullptr;
int walk_waiters = 0;

// Makes this thread the owner of the tables, or goes one level deeper if it already is. A nested
// walk takes the depth from 1 to 2, and its end brings it back to 1 with the owner unchanged; only
// the outermost give_tables frees the tables for others.
void take_tables() {
    if (walk_owner == &walk_depth) {
        walk_depth += 1;
        return;
    }
    if (walk_owner) {
        walk_waiters += 1;
        // The interpreter lock is released during each pause, since the owner needs it to finish
        // its walk. The owner is tested again once the lock is back, because another waiting
        // thread may have been quicker. From the last test to the assignment below the lock stays
        // held, so two threads cannot both get in.
        while (walk_owner) {
            PyThreadState* saved = xpy.PyEval_SaveThread();
            sleep_a_moment();
            xpy.PyEval_RestoreThread(saved);
        }
        walk_waiters -= 1;
    }
    walk_owner = &walk_depth;
    walk_depth = 1;
}

// Must run on the thread that took the tables, because the depth counter belongs to the thread.
void give_tables() {
    if (--walk_depth == 0) walk_owner = nullptr;
}

// Python code (conditions, hooks, the checksum callback, the log file) runs
// while the lists are walked and lets other threads run: the lists stay as
// they are meanwhile, and other threads' walks and changes wait.
struct TableWalk {
    TableWalk() { take_tables(); }
    ~TableWalk() { give_tables(); }
    TableWalk(const TableWalk&) = delete;
    TableWalk& operator=(const TableWalk&) = delete;
};


// ---- records ------------------------------------------------------------------

void free_bp(Breakpoint* bp) {
    // Freeing null does nothing, so a record that bp_table_add filled only in part can also end
    // here. The caller must have taken it off its lists first.
    std::free(bp->user_filename);
    std::free(bp->match_filename);
    std::free(bp->checksum);
    std::free(bp->module_filename);
    std::free(bp->cond);
    std::free(bp);
}

// A record goes on the list once, however often it is hit. Three hits before the next report give
// one entry with the hit count reached by then.
void push_changed(Breakpoint* bp) {
    if (bp->on_changed_list) return;
    bp->next_changed = table.changed_head;
    table.changed_head = bp;
    bp->on_changed_list = 1;
}

void remove_changed(Breakpoint* bp) {
    if (!bp->on_changed_list) return;
    // The walk goes over the links rather than the records, so taking out the head needs no case
    // of its own.
    for (Breakpoint** link = &table.changed_head; *link; link = &(*link)->next_changed) {
        if (*link == bp) {
            *link = bp->next_changed;
            break;
        }
    }
    bp->next_changed = nullptr;
    bp->on_changed_list = 0;
}

// Takes the record out of its line's list; the entry goes when the list empties.
void unlink_from_line(Breakpoint* bp) {
    if (!bp->in_line_list) return;
    hash_entry* entry = hash_find_int(&table.lines, bp->line);
    if (entry) {
        // The entry's value serves as the first link of the list, so removing the newest record
        // writes its successor straight into the entry.
        for (Breakpoint** link = reinterpret_cast<Breakpoint**>(&entry->value); *link; link = &(*link)->next_at_line) {
            if (*link == bp) {
                *link = bp->next_at_line;
                break;
            }
        }
        // An emptied entry has to go, because several functions take an entry count of 0 to mean
        // that there are no breakpoints and skip all further work.
        if (!entry->value) hash_delete_entry(entry);
    }
    bp->next_at_line = nullptr;
    bp->in_line_list = 0;
}

Breakpoint* line_list(int line) {
    // Also covers the time before bp_table_init has set the table up, when its count is still 0.
    if (table.lines.entry_count == 0) return nullptr;
    hash_entry* entry = hash_find_int(&table.lines, line);
    return entry ? static_cast<Breakpoint*>(entry->value) : nullptr;
}

template <class Visit>
void for_each_bp(Visit&& visit) {
    hash_for_each(&table.lines, [&](hash_entry* entry) {
        for (auto* bp = static_cast<Breakpoint*>(entry->value); bp;) {
            // Read before the visit, because the visitor may free the record.
            Breakpoint* next = bp->next_at_line;
            visit(bp);
            bp = next;
        }
    });
}

// Code objects cache whether they contain a breakpoint. Adding or removing one makes those answers
// stale, and a stale False would keep the new breakpoint from being noticed. Failure to clear them
// is not reported.
void invalidate_any_bps() {
    if (clear_any_bps_in_all_codes() != 0) xpy.PyErr_Clear();
}

char* copy_text(const char* text) { return text ? strdup(text) : nullptr; }

// A relative breakpoint name means the file in the directory it was set in,
// as bdb takes it: a later change of directory must not move it. Pseudo
// names stay as they are.
char* match_name_for(const char* user_filename) {
    size_t n = std::strlen(user_filename);
    // A name such as <string> stands for no file on disk, and making it absolute would keep it
    // from matching. A plain a.py set while in /work is kept as /work/a.py.
    bool pseudo =
        is_pseudo_filename(user_filename) || (n > 0 && user_filename[0] == '<' && user_filename[n - 1] == '>');
    const char* absolute = pseudo ? nullptr : absname(user_filename);
    // If no absolute form can be had, the name is used as given.
    if (!pseudo && !absolute) xpy.PyErr_Clear();
    return copy_text(absolute ? absolute : user_filename);
}

// Copies a name into the path buffer with a compiled suffix dropped; false
// for a name the buffer cannot hold.
bool normalise_into_buffer(const char* name) {
    size_t n = std::strlen(name);
    // The buffer has one byte more than kMaxPathChars, so a name of exactly that length still fits
    // with its terminator.
    if (n > static_cast<size_t>(kMaxPathChars)) {
        DPRINTF(DPRINTF_BREAKPOINTS, "FAILURE: File name too long: %.200s\n", name);
        return false;
    }
    std::memcpy(path_buffer, name, n + 1);
    is_compiled_filename(path_buffer);
    return true;
}

// ---- file resolution ----------------------------------------------------------------

const char* module_file_value(const char* key) {
    hash_entry* entry = table.module_files.find(&table.module_files, key);
    return entry ? static_cast<const char*>(entry->value) : nullptr;
}

// Answers 1 only when checksums are enabled, the breakpoint has one and the file's sum is the same
// text. A failure to compute or convert the sum counts as no match, and its error is cleared so
// that a search can go on to the next file.
int bp_checksum_matches(const char* checksum, const char* path) {
    if (!gSelf.checksums_enabled || !checksum || !*checksum) return 0;
    Ref sum = Ref::steal(get_file_checksum(path));
    if (!sum) {
        xpy.PyErr_Clear();
        return 0;
    }
    if (!is_str(sum.get())) return 0;
    const char* text = pystr_as_utf8(sum.get());
    if (!text) {
        xpy.PyErr_Clear();
        return 0;
    }
    return std::strcmp(text, checksum) == 0 ? 1 : 0;
}

// Stores `value` under `key` in module_files (replacing); the stored copy, or null.
const char* set_module_file(const char* key, const char* value) {
    int is_new = 0;
    hash_entry* entry = table.module_files.create(&table.module_files, key, &is_new);
    if (!entry) return nullptr;
    // Copied before the old value is freed, so a failure leaves an existing entry as it was. Only
    // an entry created by this call is removed again, as it would otherwise stay behind without a
    // value.
    char* copy = copy_text(value);
    if (!copy) {
        if (is_new) hash_delete_entry(entry);
        return nullptr;
    }
    std::free(entry->value);
    entry->value = copy;
    return copy;
}

// Adds `name` to module_files as its own value, counted once: 1 when added,
// 0 when it stood there already, -1 on failure.
int register_module_file(const char* name) {
    int is_new = 0;
    hash_entry* entry = table.module_files.create(&table.module_files, name, &is_new);
    if (!entry) return -1;
    if (!is_new) return 0;
    entry->value = copy_text(name);
    if (!entry->value) {
        hash_delete_entry(entry);
        return -1;
    }
    // Synonyms stored through set_module_file do not come through here, so the count covers module
    // files and not their other names.
    table.registered_module_count += 1;
    return 1;
}

// Visits every breakpoint whose module file is not known yet.
template <class Visit>
void for_each_unresolved_bp(Visit&& visit) {
    for_each_bp([&](Breakpoint* bp) {
        DPRINTF(DPRINTF_BREAKPOINTS, "lineno = %d, user_filename = %s, module_filename = %s\n", bp->line,
                bp->user_filename, c_str_for_log(bp->module_filename));
        if (!bp->module_filename) visit(bp);
    });
}

const char* try_bp_file_synonym(const char* name, const char* checksum, const char* module_file) {
    // Checked again although the caller's search found a match. The file test comes first, and the
    // checksum is consulted only if the paths are not the same file.
    if (!samefile(name, module_file) && !(checksum && bp_checksum_matches(checksum, module_file))) return nullptr;
    std::string target(module_file);  // the value may belong to the entry being replaced
    const char* copy = set_module_file(name, target.c_str());
    if (copy) DPRINTF(DPRINTF_BREAKPOINTS, "Found synonym %s\n", copy);
    return copy;
}

// Maps a name to its registered module file, or null. Suppose /lib/m.py is registered and
// /link/m.py is a symbolic link to it: the first lookup of the link finds nothing, the search
// recognises the same file and stores the synonym, and the next lookup hits directly. The result
// points into the table and lasts only until that entry is replaced or removed.
const char* find_module_file(const char* name, const char* checksum) {
    TableWalk walk;
    if (gSelf.use_canonical_pathnames) {
        const char* canonical = lookup_canonical_pathname_impl(name, checksum);
        return canonical ? module_file_value(canonical) : nullptr;
    }
    const char* hit = module_file_value(name);
    DPRINTF(DPRINTF_BREAKPOINTS, "Finding module for %s\n", name);
    if (hit) return hit;
    DPRINTF(DPRINTF_BREAKPOINTS, "Nothing found... searching for synonyms\n");
    // Collected first: a synonym found is stored in the table being walked.
    std::string found_for;
    hash_for_each(&table.module_files, [&](hash_entry* entry) {
        // The walk has no early end here, so once a match is found the remaining entries are
        // passed over without the costly file comparison.
        if (!found_for.empty()) return;
        const char* value = static_cast<const char*>(entry->value);
        if (value && (samefile(name, value) || (checksum && bp_checksum_matches(checksum, value)))) found_for = value;
    });
    if (!found_for.empty()) return try_bp_file_synonym(name, checksum, found_for.c_str());
    DPRINTF(DPRINTF_BREAKPOINTS, "No synonyms found\n");
    return nullptr;
}

// Returns true even when no module file is found, because the module may simply not be loaded yet
// and resolve_bp_filenames ties the record later. False means only that memory ran out, with
// MemoryError set.
bool find_bp_filename_synonyms(Breakpoint* bp) {
    DPRINTF(DPRINTF_BREAKPOINTS, "FINDING BP FILENAME SYNONYMS\n");
    if (bp->module_filename) {
        DPRINTF(DPRINTF_BREAKPOINTS, "Not adding:  Already added before\n");
        return true;
    }
    const char* modfile = find_module_file(bp->match_filename, bp->checksum);
    DPRINTF(DPRINTF_BREAKPOINTS, "  modfile = %s\n", c_str_for_log(modfile));
    if (!modfile) {
        DPRINTF(DPRINTF_BREAKPOINTS, "No loaded module for the bp... exiting find_bp_filename_synonyms\n");
        return true;
    }
    bp->module_filename = copy_text(modfile);
    if (!bp->module_filename) {
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return false;
    }
    DPRINTF(DPRINTF_BREAKPOINTS, "bp->module_filename = %s\n", bp->module_filename);
    DPRINTF(DPRINTF_BREAKPOINTS, "^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^^\n");
    DPRINTF(DPRINTF_BREAKPOINTS, "Added bp %s, %i\n", bp->module_filename, bp->line);
    return true;
}

// Whether `module_filename` names a module file not registered yet; its
// normalised name into `name`.
bool unknown_module_file(const char* module_filename, std::string& name) {
    if (!module_filename) {
        DPRINTF(DPRINTF_BREAKPOINTS, "  returning because module_filename is NULL\n");
        return false;
    }
    if (!normalise_into_buffer(module_filename)) return false;
    name = path_buffer;
    // A synonym of a registered file counts as known too, and this lookup stores it as a side
    // effect.
    return !find_module_file(name.c_str(), nullptr);
}

void resolve_using_canonical(const char* module_filename) {
    DPRINTF(DPRINTF_BREAKPOINTS, "__tracer_resolve_bp_filenames_using_canonical(module_filename = %s)\n",
            c_str_for_log(module_filename));
    std::string name;
    if (!unknown_module_file(module_filename, name)) return;
    Ref sum = Ref::steal(get_file_checksum(name.c_str()));
    if (!sum) {
        DPRINTF_FAILURE("Failure in register_canonical_pathname(); pychecksum == NULL\n");
        xpy.PyErr_Clear();
        return;
    }
    // A checksum that is not a string, or cannot be converted, is passed on as null; the
    // registration then goes ahead without one.
    const char* sum_text = is_str(sum.get()) ? pystr_as_utf8(sum.get()) : nullptr;
    if (!sum_text) xpy.PyErr_Clear();
    int added = 0;
    const char* canonical = register_canonical_pathname(name.c_str(), sum_text, &added);
    if (!canonical) {
        DPRINTF_FAILURE("register_canonical_pathname() failed\n");
        xpy.PyErr_Clear();
        return;
    }
    // A result of 0 means the canonical file was registered before. The breakpoints existing then
    // were resolved at that time, and ones set later resolve themselves in bp_table_add, so there
    // is nothing left to do.
    if (register_module_file(canonical) <= 0) return;
    for_each_unresolved_bp([&](Breakpoint* bp) {
        const char* found = lookup_canonical_pathname_impl(bp->match_filename, bp->checksum);
        DPRINTF(DPRINTF_BREAKPOINTS, "  found = %s\n", c_str_for_log(found));
        if (found) bp->module_filename = copy_text(found);
    });
    DPRINTF(DPRINTF_BREAKPOINTS, "Done with __tracer_resolve_bp_filenames_using_canonical()\n");
}

// Finding the file also registers it, so breakpoints waiting for this file are tied to it before
// the caller compares them. An error pending at entry is put aside meanwhile. Null means the path
// could not be found.
const char* get_code_file_for_frame(PyObject* frame) {
    SavedError saved;
    const char* path = get_full_path(frame);
    DPRINTF(DPRINTF_BREAKPOINTS, "CODE FILE %s\n", c_str_for_log(path));
    if (path) {
        std::string keep(path);  // resolution reuses the buffers a path may sit in
        resolve_bp_filenames(keep.c_str());
    }
    return path;
}

int bp_matches_file(Breakpoint* bp, const char* code_file, MatchMode mode) {
    if (!code_file) return 0;
    if (mode == MatchMode::sub_language) {
        DPRINTF(DPRINTF_BREAKPOINTS, "sub_language bp codefile = %s, bp->user_filename = %s\n", code_file,
                bp->user_filename);
        if (std::strcmp(code_file, bp->user_filename) == 0) {
            DPRINTF(DPRINTF_BREAKPOINTS, "  filename match\n");
            return 1;
        }
        if (bp_checksum_matches(bp->checksum, code_file)) {
            DPRINTF(DPRINTF_BREAKPOINTS, "  checksum match\n");
            return 1;
        }
        return 0;
    }
    // Code can match only after the breakpoint was resolved. The code's own name is then mapped
    // through the same table, so two names for one file compare equal: code from /link/m.py
    // matches a breakpoint tied to /lib/m.py when the first is a known synonym.
    if (!bp->module_filename) return 0;
    const char* modfile = find_module_file(code_file, nullptr);
    DPRINTF(DPRINTF_BREAKPOINTS, "modfile = %s, bp->module_filename = %s\n", c_str_for_log(modfile),
            bp->module_filename);
    if (modfile && std::strcmp(modfile, bp->module_filename) == 0) {
        DPRINTF(DPRINTF_BREAKPOINTS, "  filename match\n");
        return 1;
    }
    return 0;
}

// ---- hits ---------------------------------------------------------------------

int eval_bp_condition(Breakpoint* bp, PyObject* frame, PyObject* hook) {
    // Returns 0 for false, 1 for true and 2 when the condition could not be evaluated. With a
    // hook, the hook's _Eval does the work; otherwise the text runs in the frame's own globals and
    // locals.
    SavedError saved;
    // Brings the locals dictionary up to date first; otherwise the condition could see old values
    // of the function's variables.
    xpy.PyFrame_FastToLocals(frame);
    xpy.PyErr_Clear();
    PyObject* result = nullptr;
    if (hook) {
        Ref text = Ref::steal(py2() ? xpy.PyString_FromString(bp->cond) : xpy.PyUnicode_FromString(bp->cond));
        if (text) result = xpy.PyObject_CallMethod(hook, "_Eval", "OO", text.get(), frame);
    } else {
        Ref globals = Ref::steal(get_frame_globals(frame));
        Ref locals = Ref::steal(get_frame_locals(frame));
        if (globals && locals) result = xpy.PyRun_String(bp->cond, 258, globals.get(), locals.get());
    }
    int answer;
    if (!result || xpy.PyErr_Occurred()) {
        answer = 2;
    } else {
        // The truth test can run Python code and fail as well, which counts as an error like any
        // other.
        int truth = xpy.PyObject_IsTrue(result);
        answer = truth < 0 ? 2 : truth ? 1 : 0;
    }
    xpy_xdecref(result);
    xpy.PyErr_Clear();  // the condition's own error is dropped
    return answer;
}

// The file and line a hook's key frame stands for; false when it does not stop.
bool hook_location(thread_data* td, PyObject* frame, int event_value, Ref* file, int* line) {
    SavedError saved;
    Ref stop = Ref::steal(xpy.PyObject_CallMethod(td->sub_language_hook, "_StopHere", "Oii", frame, event_value, 1));
    if (!stop) {
        DPRINTF(DPRINTF_FLOW, "Exception from _StopHere in __tracer_sub_language_get_frame_category\n");
        xpy.PyErr_Clear();
        return false;
    }
    int truth = xpy.PyObject_IsTrue(stop.get());
    // A hook that says no and one whose answer has no truth value are treated alike: the frame
    // does not stop.
    if (truth <= 0) {
        xpy.PyErr_Clear();
        return false;
    }
    Ref where = Ref::steal(xpy.PyObject_CallMethod(td->sub_language_hook, "_TranslateFrame", "Oi", frame, 0));
    if (!where || !xpy_type_check(where.get(), xpy.PyTuple_Type) || xpy.PyTuple_Size(where.get()) < 2) {
        DPRINTF(DPRINTF_FLOW, "Exception from _TranslateFrame in __tracer_sub_language_get_frame_category\n");
        xpy.PyErr_Clear();
        return false;
    }
    // The tuple only lends its items and is released on return, so the caller's Ref takes a
    // reference of its own. The line is range-checked before it is narrowed to int, so a huge
    // number is rejected instead of turning into some other line.
    PyObject* name = xpy.PyTuple_GetItem(where.get(), 0);
    long long number = 0;
    if (!is_str(name) || !object_as_int64(xpy.PyTuple_GetItem(where.get(), 1), &number) || number < INT32_MIN ||
        number > INT32_MAX) {
        xpy.PyErr_Clear();
        return false;
    }
    *file = Ref::borrow(name);
    *line = static_cast<int>(number);
    return true;
}

// ---- lines of a code object -------------------------------------------------------

int bp_line_has_match(int line, const char** code_file, PyObject* frame) {
    // Returns 1 for a match, 0 for none and -1 when the code's file cannot be found. The line is
    // looked up first, since that costs far less than comparing file names.
    Breakpoint* bp = line_list(line);
    if (!bp) return 0;
    DPRINTF(DPRINTF_BREAKPOINTS, "breakpoints found for line %d\n", line);
    if (!*code_file) {
        *code_file = get_code_file_for_frame(frame);
        if (!*code_file) return -1;
    }
    for (; bp; bp = bp->next_at_line) {
        if (bp_matches_file(bp, *code_file, MatchMode::module)) return 1;
    }
    return 0;
}

int any_bp_in_lnotab(PyObject* code, const char** code_file, PyObject* frame) {
    Ref table_obj = Ref::steal(xpy.PyObject_GetAttrString(code, "co_lnotab"));
    Py_ssize_t first = get_code_firstlineno(code);
    if (!table_obj || first < 0) return -1;
    const unsigned char* bytes;
    Py_ssize_t size;
    if (py2()) {
        bytes = reinterpret_cast<const unsigned char*>(xpy.PyString_AsString(table_obj.get()));
        size = bytes ? xpy.PyString_Size(table_obj.get()) : -1;
    } else {
        bytes = reinterpret_cast<const unsigned char*>(xpy.PyBytes_AsString(table_obj.get()));
        size = bytes ? xpy.PyBytes_Size(table_obj.get()) : -1;
    }
    if (!bytes || size < 0) return -1;
    // From Python 3.6 on the line steps in co_lnotab are signed, so the walker has to be told
    // which reading applies.
    return walk_lnotab_lines(bytes, static_cast<size_t>(size), first, py_version_at_least(3, 6), [&](int line) {
        int found = bp_line_has_match(line, code_file, frame);
        if (found > 0) DPRINTF(DPRINTF_BREAKPOINTS, "  bp found on line %d\n", line);
        return found;
    });
}

int any_bp_in_co_lines(PyObject* code, const char** code_file, PyObject* frame) {
    Ref lines = Ref::steal(xpy.PyObject_CallMethod(code, "co_lines", nullptr));
    // The builtin iter(): co_lines' own iterator type has no __iter__ on 3.11.
    PyObject* builtins = xpy.PyEval_GetBuiltins();
    PyObject* iter_function = builtins ? xpy.PyDict_GetItemString(builtins, "iter") : nullptr;
    Ref iter = lines && iter_function ? Ref::steal(call_with_one_arg(iter_function, lines.get())) : Ref();
    if (!iter) {
        if (!xpy.PyErr_Occurred()) xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "no iterator over co_lines()");
        return -1;
    }
    while (Ref item = Ref::steal(xpy.PyIter_Next(iter.get()))) {
        // Each item is (start, end, line). An instruction range that belongs to no source line has
        // None in third place and is skipped below.
        if (!xpy_type_check(item.get(), xpy.PyTuple_Type) || xpy.PyTuple_Size(item.get()) < 3) continue;
        PyObject* number = xpy.PyTuple_GetItem(item.get(), 2);
        long long line = 0;
        if (number == xpy.Py_None || !object_as_int64(number, &line) || line < INT32_MIN || line > INT32_MAX) continue;
        int found = bp_line_has_match(static_cast<int>(line), code_file, frame);
        if (found != 0) {
            if (found > 0) DPRINTF(DPRINTF_BREAKPOINTS, "  bp found on line %d\n", static_cast<int>(line));
            return found;
        }
    }
    // PyIter_Next returns null both at the end and on an error, and only the error indicator tells
    // the two apart.
    return xpy.PyErr_Occurred() ? -1 : 0;
}

// Works out whether a code object holds a breakpoint, cheapest tests first: no breakpoints at all,
// then none for this file, and only then the object's line table. Returns 1, 0, or -1 on failure.
int calculate_any_bps(PyObject* code, PyObject* frame) {
    TableWalk walk;
    dprintf_repr(DPRINTF_BREAKPOINTS, "calculate_any_bps: co = ", code);
    if (table.lines.entry_count == 0) return 0;
    const char* code_file = get_code_file_for_frame(frame);
    if (!code_file) {
        DPRINTF_FAILURE("calculate_any_bps failed\n");
        return -1;
    }
    bool any_match = false;
    // Settles the file before the lines, so code from a file without breakpoints never has its
    // line table read.
    for_each_bp([&](Breakpoint* bp) {
        if (!any_match && bp_matches_file(bp, code_file, MatchMode::module)) any_match = true;
    });
    if (!any_match) return 0;
    int found;
    if (py_version_at_least(3, 11)) {
        found = any_bp_in_co_lines(code, &code_file, frame);
        if (found < 0) DPRINTF_FAILURE("calculate_any_bps_using_co_lines failed\n");
    } else {
        found = any_bp_in_lnotab(code, &code_file, frame);
        if (found < 0) DPRINTF_FAILURE("calculate_any_bps_using_co_lnotab failed\n");
    }
    return found;
}

PyObject* cond_object(const Breakpoint* bp) {
    if (!bp->cond) return new_none();
    return py2() ? xpy.PyString_FromString(bp->cond) : xpy.PyUnicode_FromString(bp->cond);
}

}  // namespace

// ---- table operations ---------------------------------------------------------------

void bp_table_init() {
    TableWalk walk;  // a reset from another thread waits for the walk it would free
    if (table.ready) {
        for_each_bp([](Breakpoint* bp) {
            // Taking listed records off the changed list here means the loop below meets only
            // those that had already left their line, the fired temporary ones. Neither group is
            // freed twice.
            remove_changed(bp);
            free_bp(bp);
        });
        while (Breakpoint* bp = table.changed_head) {
            table.changed_head = bp->next_changed;
            free_bp(bp);
        }
        hash_for_each(&table.module_files, [](hash_entry* entry) {
            std::free(entry->value);
            hash_delete_entry(entry);
        });
        hash_delete_table(&table.lines);
        hash_delete_table(&table.module_files);
    }
    hash_init(&table.lines, 4);
    hash_init(&table.module_files, 0);
    table.changed_head = nullptr;
    table.next_id = 1;
    table.registered_module_count = 0;
    table.ready = true;
    // Answers cached in code objects come from the old table and must not outlive it.
    invalidate_any_bps();
}

void bp_table_reset() { bp_table_init(); }

// Refuses a change from the thread that is already walking, which happens when a condition or hook
// calls back into the breakpoint functions; a change there could free the very record being
// examined. Another thread is not refused but waits in take_tables.
BpTableChange::BpTableChange() : refused_(walk_owner == &walk_depth) {
    if (refused_) {
        xpy.PyErr_SetString(xpy.PyExc_RuntimeError, "breakpoints cannot change while a breakpoint condition runs");
        return;
    }
    take_tables();
}

BpTableChange::~BpTableChange() {
    // A refused change never took the tables, so it must not lower the depth of the walk it
    // interrupted.
    if (!refused_) give_tables();
}

bool bp_table_walking() { return walk_owner == &walk_depth; }

bool bp_table_wanted() { return walk_waiters > 0; }

// Returns the new id, or -1 with nothing left in the table. The id is used up even when a later
// step fails, so ids can have gaps but are not handed out twice before a reset.
int bp_table_add(const char* user_filename, const char* checksum, int line, int enabled, int temporary,
                 PyObject* cond, int ignore_count) {
    TableWalk walk;
    if (!table.ready) bp_table_init();
    int id = table.next_id++;
    auto* bp = static_cast<Breakpoint*>(std::calloc(1, sizeof(Breakpoint)));
    if (!bp) return -1;
    bp->id = id;
    bp->user_filename = copy_text(user_filename);
    bp->match_filename = match_name_for(user_filename);
    bp->checksum = copy_text(checksum ? checksum : "");
    bp->line = line;
    bp->enabled = enabled ? 1 : 0;
    bp->temporary = temporary ? 1 : 0;
    bp->ignore_count = ignore_count;
    if (cond && cond != xpy.Py_None) {
        const char* text = is_str(cond) ? pystr_as_utf8(cond) : nullptr;
        bp->cond = text ? copy_text(text) : nullptr;
        if (!bp->cond) {
            DPRINTF(DPRINTF_PATHS, "FAILURE: Out of memory copying string: %s", c_str_for_log(text));
            xpy.PyErr_Clear();
        }
    }
    int is_new = 0;
    hash_entry* entry = (bp->user_filename && bp->match_filename && bp->checksum)
                            ? hash_create_int(&table.lines, line, &is_new)
                            : nullptr;
    if (!entry) {
        free_bp(bp);
        return -1;
    }
    // The new record goes in front, so the newest breakpoint of a line is examined and listed
    // first.
    bp->next_at_line = static_cast<Breakpoint*>(entry->value);
    entry->value = bp;
    bp->in_line_list = 1;
    invalidate_any_bps();
    // The module may already be loaded, in which case no later registration would tie the
    // breakpoint to it.
    if (!find_bp_filename_synonyms(bp)) {
        unlink_from_line(bp);
        free_bp(bp);
        xpy.PyErr_Clear();
        return -1;
    }
    return id;
}

void bp_table_clear_at(const char* user_filename, int line) {
    TableWalk walk;
    hash_entry* entry = hash_find_int(&table.lines, line);
    if (entry) {
        // The link moves on only past a record that stays. After a removal it already points at
        // the next one, so neighbours are both caught: from A, A, B with A's name, just B is left.
        for (Breakpoint** link = reinterpret_cast<Breakpoint**>(&entry->value); *link;) {
            Breakpoint* bp = *link;
            if (std::strcmp(bp->user_filename, user_filename) == 0) {
                *link = bp->next_at_line;
                // A record with unreported hits is still on the changed list, which would
                // otherwise point at freed memory.
                remove_changed(bp);
                free_bp(bp);
            } else {
                link = &bp->next_at_line;
            }
        }
        if (!entry->value) hash_delete_entry(entry);
    }
    invalidate_any_bps();
}

// The cached per-code answers need no clearing here, because they count disabled breakpoints too;
// the enabled flag is looked at only in check_bp_hit.
void bp_table_enable_at(const char* user_filename, int line, int flag) {
    for (Breakpoint* bp = line_list(line); bp; bp = bp->next_at_line) {
        if (std::strcmp(bp->user_filename, user_filename) == 0) bp->enabled = flag ? 1 : 0;
    }
}

void bp_table_ignore_at(const char* user_filename, int line, int count) {
    for (Breakpoint* bp = line_list(line); bp; bp = bp->next_at_line) {
        if (std::strcmp(bp->user_filename, user_filename) == 0) bp->ignore_count = count;
    }
}

// Returns 1 when a record matched, 0 when none did and -1 when the text cannot be converted.
// Conversion comes before the loop, so a bad condition leaves the existing ones unchanged.
int bp_table_set_cond_at(const char* user_filename, int line, PyObject* cond) {
    const char* text = nullptr;
    if (cond && cond != xpy.Py_None) {
        text = pystr_as_utf8(cond);
        if (!text) return -1;
    }
    int matched = 0;
    for (Breakpoint* bp = line_list(line); bp; bp = bp->next_at_line) {
        if (std::strcmp(bp->user_filename, user_filename) != 0) continue;
        matched = 1;
        std::free(bp->cond);
        bp->cond = text ? copy_text(text) : nullptr;
        if (text && !bp->cond) DPRINTF(DPRINTF_PATHS, "FAILURE: Out of memory copying string: %s", text);
    }
    return matched;
}

// Drops the breakpoints but keeps the module files, so ones set later still find modules already
// loaded. Ids go on from where they were, and temporary breakpoints that fired but were not yet
// reported stay on the changed list.
void bp_table_clear_all() {
    TableWalk walk;
    for_each_bp([](Breakpoint* bp) {
        remove_changed(bp);
        free_bp(bp);
    });
    hash_delete_table(&table.lines);
    hash_init(&table.lines, 4);
    invalidate_any_bps();
}

PyObject* bp_table_get_at(const char* user_filename, int line) {
    TableWalk walk;
    Ref list = Ref::steal(xpy.PyList_New(0));
    if (!list) return nullptr;
    for (Breakpoint* bp = line_list(line); bp; bp = bp->next_at_line) {
        if (std::strcmp(bp->user_filename, user_filename) != 0) continue;
        Ref cond = Ref::steal(cond_object(bp));
        Ref item = cond ? Ref::steal(xpy.Py_BuildValue("(iiiOii)", bp->id, bp->enabled, bp->temporary, cond.get(),
                                                       bp->ignore_count, bp->hit_count))
                        : Ref();
        if (!item || xpy.PyList_Append(list.get(), item.get()) != 0) return nullptr;
    }
    return list.release();
}

PyObject* bp_table_get_file(const char* user_filename) {
    TableWalk walk;
    Ref list = Ref::steal(xpy.PyList_New(0));
    if (!list) return nullptr;
    bool failed = false;
    for_each_bp([&](Breakpoint* bp) {
        // The visitor cannot end the walk, so after a failure the remaining records are passed
        // over and the error set first is kept.
        if (failed || std::strcmp(bp->user_filename, user_filename) != 0) return;
        Ref cond = Ref::steal(cond_object(bp));
        Ref item = cond ? Ref::steal(xpy.Py_BuildValue("(iiiiOii)", bp->line, bp->id, bp->enabled, bp->temporary,
                                                       cond.get(), bp->ignore_count, bp->hit_count))
                        : Ref();
        if (!item || xpy.PyList_Append(list.get(), item.get()) != 0) failed = true;
    });
    if (failed) return nullptr;
    return list.release();
}

// Returns a pair: the ids of deleted breakpoints, and full tuples for the others that were hit.
// The result is built completely before a record is touched, so a failure leaves the changed list
// whole and the call can be repeated.
PyObject* take_changed_bps_lists() {
    TableWalk walk;
    Ref deleted = Ref::steal(xpy.PyList_New(0));
    Ref changed = Ref::steal(xpy.PyList_New(0));
    if (!deleted || !changed) {
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return nullptr;
    }
    for (Breakpoint* bp = table.changed_head; bp; bp = bp->next_changed) {
        Ref item;
        if (bp->deleted) {
            item = Ref::steal(make_int(bp->id));
        } else {
            Ref cond = Ref::steal(cond_object(bp));
            Ref name = cond ? Ref::steal(host_name_as_pystr(bp->user_filename)) : Ref();
            if (name) {
                item = Ref::steal(xpy.Py_BuildValue("(OiiiiOii)", name.get(), bp->line, bp->id, bp->enabled,
                                                    bp->temporary, cond.get(), bp->ignore_count, bp->hit_count));
            }
        }
        if (!item || xpy.PyList_Append(bp->deleted ? deleted.get() : changed.get(), item.get()) != 0) {
            xpy.PyErr_Clear();
            xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
            return nullptr;
        }
    }
    Ref result = Ref::steal(xpy.PyTuple_New(2));
    if (!result) {
        xpy.PyErr_Clear();
        xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
        return nullptr;
    }
    // PyTuple_SetItem takes over the reference, which is why each list is released from its Ref.
    xpy.PyTuple_SetItem(result.get(), 0, deleted.release());
    xpy.PyTuple_SetItem(result.get(), 1, changed.release());
    Breakpoint* bp = table.changed_head;
    table.changed_head = nullptr;
    while (bp) {
        Breakpoint* next = bp->next_changed;
        bp->next_changed = nullptr;
        bp->on_changed_list = 0;
        if (bp->deleted) {
            // Does nothing for a record that left its line when it fired.
            unlink_from_line(bp);
            free_bp(bp);
        }
        bp = next;
    }
    return result.release();
}

bool bp_line_has_any(int line) { return line_list(line) != nullptr; }
bool bp_table_has_lines() { return table.lines.entry_count != 0; }

// Returns 1 when the frame must stop. Each matching breakpoint of the line is processed even after
// one has asked for a stop, so each keeps its own hit and ignore counts. The line is written to
// line_slot even if it has no breakpoint.
int check_bp_hit(int event_value, thread_data* td, PyObject* frame, int* line_slot) {
    if (!is_frame(frame)) return 0;
    TableWalk walk;
    Ref hook_file, hook_file_bytes;
    const char* code_file = nullptr;
    MatchMode mode = MatchMode::module;
    int line;
    PyObject* hook = td ? td->sub_language_hook : nullptr;
    // Held for the whole call, because Python code run below could make the thread record drop its
    // hook.
    Ref hook_held = Ref::borrow(hook);
    if (hook && sub_language_frame_category(td, frame) == 1) {
        if (!hook_location(td, frame, event_value, &hook_file, &line)) return 0;
        code_file = pystr_as_host_name(hook_file.get(), &hook_file_bytes);
        if (!code_file) {
            xpy.PyErr_Clear();
            return 0;
        }
        mode = MatchMode::sub_language;
    } else {
        // Other frames count as ordinary Python, so their conditions must not go through the hook.
        hook = nullptr;
        line = get_frame_lineno(frame);
    }
    if (line_slot) *line_slot = line;
    Breakpoint* bp = line_list(line);
    if (!bp) return 0;
    DPRINTF(DPRINTF_BREAKPOINTS, "Found bp table entry for lineno %d\n", line);
    bool code_file_tried = mode == MatchMode::sub_language;
    int stop = 0;
    for (; bp; bp = bp->next_at_line) {
        if (!code_file_tried) {
            code_file = get_code_file_for_frame(frame);
            code_file_tried = true;
        }
        int matches = code_file ? bp_matches_file(bp, code_file, mode) : 0;
        DPRINTF(DPRINTF_BREAKPOINTS, "files_match = %d\n", matches);
        if (!matches || !bp->enabled || bp->deleted) continue;
        bp->hit_count += 1;
        // Recorded before the condition and the ignore count are looked at, so arrivals that do
        // not stop still have their new hit count reported.
        push_changed(bp);
        if (bp->cond) {
            int value = eval_bp_condition(bp, frame, mode == MatchMode::sub_language ? hook : nullptr);
            // A condition that cannot be evaluated stops the program rather than being passed
            // over. It uses up no ignore count and does not retire a temporary breakpoint.
            if (value == 2) {
                stop = 1;
                continue;
            }
            if (value == 0) continue;
        }
        // With an ignore count of 2, the first two arrivals whose condition holds are passed over
        // and the third stops.
        if (bp->ignore_count > 0) {
            bp->ignore_count -= 1;
            continue;
        }
        stop = 1;
        if (bp->temporary) bp->deleted = 1;
    }
    // Fired temporary breakpoints leave their lines now, wherever they sit on
    // the changed list (an earlier ignored arrival may have put them there);
    // they are freed once reported.
    for (Breakpoint* changed = table.changed_head; changed; changed = changed->next_changed) {
        // Unlinking changes only the line list, so the walk along next_changed is not disturbed.
        if (changed->deleted && changed->in_line_list) unlink_from_line(changed);
    }
    return stop;
}

namespace {
[[gnu::noinline]] int any_bps_in_frame_code(PyObject* frame) {
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        DPRINTF_FAILURE("tracer_any_bps failed\n");
        return -1;
    }
    if (dprintf_enabled(DPRINTF_BREAKPOINTS)) {
        Ref name = Ref::steal(get_code_name(frame));
        DPRINTF(DPRINTF_BREAKPOINTS, "tracer_any_bps() called for name = %s, lineno = %zd\n",
                object_str_for_log(name.get()), get_code_firstlineno(code.get()));
    }
    Ref cached = Ref::steal(get_cached_any_bps(code.get()));
    if (!cached) {
        DPRINTF_FAILURE("tracer_any_bps failed\n");
        return -1;
    }
    if (cached.get() == xpy.Py_True) return 1;
    if (cached.get() == xpy.Py_False) return 0;
    DPRINTF(DPRINTF_BREAKPOINTS, "  no cached value\n");
    // The cache held neither True nor False, so the answer is worked out now and stored below. If
    // storing fails, the answer is still valid and the next call simply computes it again.
    int any = calculate_any_bps(code.get(), frame);
    if (any < 0) {
        DPRINTF_FAILURE("tracer_any_bps failed\n");
        return -1;
    }
    if (set_any_bps_in_code(code.get(), any ? xpy.Py_True : xpy.Py_False) != 0) xpy.PyErr_Clear();
    DPRINTF(DPRINTF_BREAKPOINTS, "  tracer_any_bps() returning %s\n", any ? "True" : "False");
    return any;
}
}  // namespace

int tracer_any_bps(PyObject* frame) {
    if (table.lines.entry_count == 0) return 0;  // no file name is computed then
    return any_bps_in_frame_code(frame);
}

void resolve_bp_filenames(const char* module_filename) {
    TableWalk walk;
    if (!table.ready) bp_table_init();
    if (gSelf.use_canonical_pathnames) {
        resolve_using_canonical(module_filename);
        return;
    }
    DPRINTF(DPRINTF_BREAKPOINTS, "__tracer_resolve_bp_filenames(module_filename = %s)\n", c_str_for_log(module_filename));
    std::string name;
    // A known file, or a synonym of one, needs no second pass over the breakpoints. Beyond this
    // point the file is new, and only breakpoints without a module file are compared with it.
    if (!unknown_module_file(module_filename, name)) return;
    if (register_module_file(name.c_str()) < 0) return;
    for_each_unresolved_bp([&](Breakpoint* bp) {
        if (samefile(bp->match_filename, name.c_str()) ||
            (bp->checksum[0] && bp_checksum_matches(bp->checksum, name.c_str()))) {
            // Stored under the breakpoint's own name as well, so later lookups of that name hit
            // without another search.
            const char* value = set_module_file(bp->match_filename, name.c_str());
            if (!value) return;
            DPRINTF(DPRINTF_BREAKPOINTS, "Found synonym %s\n", value);
            bp->module_filename = copy_text(value);
        }
    });
    DPRINTF(DPRINTF_BREAKPOINTS, "Done resolving\n");
}

void register_module_code_and_bps(PyObject* module) {
    if (!xpy_type_check(module, xpy.PyModule_Type)) return;
    PyObject* dict = xpy.PyModule_GetDict(module);
    const char* name = xpy.PyModule_GetName(module);
    if (!name) xpy.PyErr_Clear();
    DPRINTF(DPRINTF_BREAKPOINTS, "MODNAME %s\n", c_str_for_log(name));
    if (!dict) {
        DPRINTF(DPRINTF_BREAKPOINTS, "MDICT IS NULL for %s\n", c_str_for_log(name));
        xpy.PyErr_Clear();
        return;
    }
    PyObject* file = xpy.PyDict_GetItemString(dict, "__file__");
    DPRINTF(DPRINTF_BREAKPOINTS, "XFER %s\n", object_str_for_log(file));
    Ref keep;
    // Modules without a usable __file__, such as built-in ones, have no source to tie a breakpoint
    // to and are left out without an error.
    const char* text = file && is_str(file) ? pystr_as_host_name(file, &keep) : nullptr;
    if (!text) {
        xpy.PyErr_Clear();
        DPRINTF(DPRINTF_BREAKPOINTS, "********** NO FILE NAME ****************\n");
        return;
    }
    std::string path(text);  // resolution may run code that drops the module's __file__
    resolve_bp_filenames(path.c_str());
}

int registered_module_count() { return table.registered_module_count; }

}  // namespace tracer
