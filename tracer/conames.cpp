/*
 * Finds the file pathname a code object goes by and keeps it on a four-item list per code, next to
 * a cached answer whether the code holds a breakpoint. The list sits in the code's extra slot
 * where the interpreter grants one, else in a dict keyed by the code's address, which also needs a
 * periodic collection. A pathname is chosen from co_filename and the module's __file__, made full,
 * stored, and passed on to nested codes and, on request, to the functions and classes of the
 * module's globals. Breakpoint answers count only while their marker is the current generation, so
 * replacing that one object outdates them together.
 */
#include "conames.h"

#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "accessors.h"
#include "dprintf.h"
#include "pathnames.h"
#include "tracer_core.h"

namespace tracer {

namespace {

constexpr char kShellScheme[] = "x-zelvoide-python-shell://";
// Both values are negative so that extra_index >= 0 alone means a real slot index.
constexpr Py_ssize_t kUndecided = -1, kDictMode = -2;
constexpr int kCollectEvery = 5000, kCollectBatch = 100, kMaxWalkDepth = 9;

Py_ssize_t extra_index = kUndecided;
PyObject* entries = nullptr;     // dict mode: address -> entry
int collect_counter = 0;
// Compared by identity, not by content: it is an empty list. Entries hold a reference to the
// marker they were written under, so its address cannot come back as a newer marker while a stale
// entry still points to it.
PyObject* generation = nullptr;  // the current any-breakpoint marker
// Dict mode: the addresses of the codes whose entry holds a pathname. An
// entry keeps its code alive and a pathname once stored stays, so an address
// leaves the set only when the collection drops the entry.
hash_table named_codes;
bool named_codes_ready = false;
// The named codes met lately, by address: a call event of a hot function
// finds its code here without walking the set's chain. A code leaves with its
// set entry, so each slot holds a member of the set or null.
constexpr size_t kRecentSlots = 64;
const void* recent_named[kRecentSlots];
// Objects are aligned, so the low four bits of an address tell little and are shifted away. For
// example 0x7f10 gives 0x7f1, which is 2033, and 2033 % 64 is slot 49.
size_t recent_slot(const void* code) { return (reinterpret_cast<uintptr_t>(code) >> 4) % kRecentSlots; }

// A slot is filled only after the set has confirmed the code, and a later code with the same slot
// simply overwrites it. A miss in the slot therefore proves nothing and the set decides.
bool is_named_code(PyObject* code) {
    if (!named_codes_ready) return false;
    const void*& slot = recent_named[recent_slot(code)];
    if (slot == code) return true;
    if (!hash_find_ptr(&named_codes, code)) return false;
    slot = code;
    return true;
}

void remember_named_code(PyObject* code) {
    if (!named_codes_ready) {
        hash_init(&named_codes, 8);
        named_codes_ready = true;
    }
    int is_new = 0;
    hash_create_ptr(&named_codes, code, &is_new);  // without memory the lookups take the dict
}

// The slot is cleared only if it holds this very code, since another named code may share it.
// Leaving it would make a new code at the same address look named.
void forget_named_code(PyObject* code) {
    if (!named_codes_ready) return;
    const void*& slot = recent_named[recent_slot(code)];
    if (slot == code) slot = nullptr;
    if (hash_entry* entry = hash_find_ptr(&named_codes, code)) hash_delete_entry(entry);
}
// Shared by get_relative_path and in_path_buffer, which return pointers into it: the next call of
// either overwrites the text, so a caller that goes on resolving must copy it first. The extra
// char is for the terminator.
char path_buffer[kMaxPathChars + 1];

// Positions in the list that make_entry builds. kAnyBps means something only together with
// kGeneration, so the two are written as a pair.
enum EntryItem { kPathname = 0, kUnused = 1, kAnyBps = 2, kGeneration = 3 };

// Called by the interpreter when a code object with a filled slot goes away. It gives up the
// reference that lookup_entry handed to the slot.
void free_extra(void* entry) {
    if (entry) xpy_decref(static_cast<PyObject*>(entry));
}

// Runs once; later calls keep the first decision, because entries already stored in one place
// would not be found in the other. Dict mode is set first, so it stands when the interpreter is
// older than 3.7 or has no index left to give.
void decide_mode() {
    if (extra_index != kUndecided) return;
    extra_index = kDictMode;
    if (py_version_at_least(3, 7)) {
        Py_ssize_t index = xpy.PyEval_RequestCodeExtraIndex(free_extra);
        if (index >= 0) extra_index = index;
        else xpy.PyErr_Clear();
    }
}

PyObject* make_entry() {
    PyObject* entry = xpy.PyList_New(4);
    if (!entry) {
        DPRINTF_FAILURE("Failure: CreateNewEntry()\n");
        return nullptr;
    }
    // A new list's items are null until set. Filling them with None lets the readers compare items
    // without meeting a null.
    for (int i = 0; i < 4; ++i) xpy.PyList_SetItem(entry, i, new_none());
    return entry;
}

// Drops entries whose code only the table still holds, a batch at a time.
void collect_garbage() {
    // Lookups in dict mode are counted here, and only the 5000th does the scan; the rest return
    // after the increment.
    if (++collect_counter < kCollectEvery) return;
    collect_counter = 0;
    // A dict must not change size while PyDict_Next walks it, so the dead keys are gathered first
    // and deleted afterwards. A full batch means there may be more: with 250 dead entries the
    // passes take 100, 100 and 50, and the short one ends the loop.
    while (entries) {
        PyObject* dead[kCollectBatch];
        int count = 0;
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (count < kCollectBatch && xpy.PyDict_Next(entries, &pos, &key, &value)) {
            auto* code = static_cast<PyObject*>(xpy.PyLong_AsVoidPtr(key));
            // One reference left means the one taken in lookup_entry when the entry was made. The
            // key is held because the deletion would free it while it is still in use below.
            // Nested codes kept alive by a dead code's constants drop to one reference only after
            // that code is freed, so they go in a later pass.
            if (code && refcount_of(code) == 1) dead[count++] = new_ref(key);
        }
        for (int i = 0; i < count; ++i) {
            auto* code = static_cast<PyObject*>(xpy.PyLong_AsVoidPtr(dead[i]));
            if (xpy.PyDict_DelItem(entries, dead[i]) != 0) {
                DPRINTF(DPRINTF_PATHS, "FATAL ERROR: UNEXPECTED EXCEPTION in conames, CollectGarbage (PyDict_DelItem)\n");
                xpy.PyErr_Clear();
            } else {
                forget_named_code(code);  // before the address can be reused
                xpy_decref(code);
            }
            xpy_decref(dead[i]);
        }
        if (count < kCollectBatch) break;
    }
}

// A new reference to the code's entry; to None when it has none and `create`
// is off; null on error. Without `collect`, the caller has run the dict
// mode's collection step for this lookup itself.
PyObject* lookup_entry(PyObject* code, bool create, bool collect = true) {
    decide_mode();
    // A null code yields None rather than an error, so callers can treat it as a code without an
    // entry.
    if (!code) return new_none();
    if (extra_index == kDictMode) {
        if (entries && collect) collect_garbage();
        else if (create && !(entries = xpy.PyDict_New())) return nullptr;
        if (!entries) return new_none();
        Ref key = Ref::steal(xpy.PyLong_FromVoidPtr(code));
        if (!key) return nullptr;
        PyObject* found = xpy.PyDict_GetItem(entries, key.get());
        if (found) return new_ref(found);
        if (!create) return new_none();
        PyObject* entry = make_entry();
        if (!entry) return nullptr;
        // The dict takes its own reference to the entry, so the one from make_entry goes to the
        // caller. The reference added to the code below is the one collect_garbage looks for and
        // releases.
        if (xpy.PyDict_SetItem(entries, key.get(), entry) != 0) {
            xpy_decref(entry);
            return nullptr;
        }
        xpy_incref(code);  // the address stays this code's while the entry lives
        return entry;
    }
    void* extra = nullptr;
    if (xpy.PyCode_GetExtra(code, extra_index, &extra) != 0) return nullptr;
    if (extra) return new_ref(static_cast<PyObject*>(extra));
    if (!create) return new_none();
    PyObject* entry = make_entry();
    if (!entry) return nullptr;
    if (xpy.PyCode_SetExtra(code, extra_index, entry) != 0) {
        xpy_decref(entry);
        return nullptr;
    }
    return new_ref(entry);  // one reference in the slot, one for the caller
}

// The result points into the stored string object and carries no reference. It is good while that
// object stays in the list; a registration with replace on puts another in its place.
const char* entry_pathname(PyObject* entry) {
    if (entry == xpy.Py_None || !xpy_type_check(entry, xpy.PyList_Type)) return nullptr;
    PyObject* path = xpy.PyList_GetItem(entry, kPathname);
    if (!path || path == xpy.Py_None) return nullptr;
    return py2() ? xpy.PyString_AsString(path) : xpy.PyBytes_AsString(path);
}

// A file name's host bytes: in the object, or in `keep` for an escaped name.
const char* str_text(PyObject* value, Ref* keep) {
    if (!value || !is_str(value)) return nullptr;
    return pystr_as_host_name(value, keep);
}

bool exact_str(PyObject* value) {
    return value && (is_exact(value, xpy.PyUnicode_Type) || (py2() && is_exact(value, xpy.PyString_Type)));
}

bool begins_with(const char* text, const char* prefix) { return std::strncmp(text, prefix, std::strlen(prefix)) == 0; }

// True for an empty name, a shell scheme name or one wholly in angle brackets: "<stdin>"
// qualifies, "<a>b" does not.
bool pseudo_like(const char* name) {
    size_t n = std::strlen(name);
    return n == 0 || begins_with(name, kShellScheme) || (name[0] == '<' && name[n - 1] == '>');
}

// mod.py and MOD.PYC match; mod.py and mod.pycx do not.
bool names_match(const char* a, const char* b) {
    if (!a || !b) return false;
    size_t na = std::strlen(a), nb = std::strlen(b);
    // After the swap a is the shorter name. Equal lengths must match throughout; otherwise b may
    // have exactly one more character, c or o. So mod.py (6) and mod.pyc (7) compare six
    // characters and then accept the c.
    if (na > nb) std::swap(a, b), std::swap(na, nb);
    if (na < 3 || nb > na + 1) return false;
    for (size_t i = 0; i < na; ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    }
    if (nb == na) return true;
    char extra = static_cast<char>(std::tolower(static_cast<unsigned char>(b[na])));
    return extra == 'c' || extra == 'o';
}

// Takes whichever of the two separators comes last, so mixed paths work on either platform. A path
// without one is returned whole.
const char* last_component(const char* path) {
    const char* slash = std::strrchr(path, '/');
    const char* back = std::strrchr(path, '\\');
    if (back && (!slash || back > slash)) slash = back;
    return slash ? slash + 1 : path;
}

// Whether the module's __file__ is a better name than co_filename: the code
// was compiled elsewhere (a moved compiled file) or under a frozen name.
bool prefer_file_text(const char* file, const char* name) {
    if (!file) return false;
    // Has to come before the pseudo_like test, which would also accept a "<frozen ...>" name and
    // so keep it over a usable __file__.
    if (!name || begins_with(name, "<frozen ")) return true;
    if (pseudo_like(name)) return false;
    if (names_match(file, name)) return false;
    // A name that cannot be opened points nowhere useful, so __file__ wins. If it opens, __file__
    // wins only when the checks below show a compiled file whose neighbouring source is the same
    // file or an identical copy.
    if (FILE* f = std::fopen(name, "r")) {
        std::fclose(f);
    } else {
        return true;
    }
    size_t n = std::strlen(file);
    if (n >= static_cast<size_t>(kMaxPathChars) || n == 0) return false;
    char last = static_cast<char>(std::tolower(static_cast<unsigned char>(file[n - 1])));
    if (last != 'c' && last != 'o') return false;
    if (!names_match(last_component(file), last_component(name))) return false;
    // With a compiled suffix the last letter goes, so /new/mod.pyc is checked as /new/mod.py.
    // Equal size and modification time with the file at co_filename then count as the same source,
    // and the place of the compiled file is taken.
    std::string source(file);
    if (has_compiled_suffix(source.c_str())) source.pop_back();
    struct stat a, b;
    if (stat(source.c_str(), &a) != 0 || stat(name, &b) != 0) return false;
    return a.st_size == b.st_size && a.st_mtime == b.st_mtime;
}

// A name in the path buffer, cut to the buffer.
const char* in_path_buffer(const char* name) {
    std::snprintf(path_buffer, sizeof path_buffer, "%s", name);
    return path_buffer;
}

// The name the code's file goes by, in the path buffer.
const char* get_relative_path(PyObject* globals, PyObject* co_filename) {
    DPRINTF(DPRINTF_PATHS, "get_relative_path(globals = %p, co_filename = %s)\n", static_cast<void*>(globals),
            object_str_for_log(co_filename));
    const char* file = nullptr;
    // An escaped name's text lives in these holders and dies with them at return, which is why the
    // chosen text is copied to the path buffer before leaving.
    Ref file_keep, name_keep;
    if (globals && xpy_type_check(globals, xpy.PyDict_Type)) {
        PyObject* value = xpy.PyDict_GetItemString(globals, "__file__");
        if (exact_str(value)) file = str_text(value, &file_keep);
    }
    const char* name = exact_str(co_filename) ? str_text(co_filename, &name_keep) : nullptr;
    const char* chosen;
    if (name && std::strcmp(name, "<string>") == 0) chosen = name;
    else if (prefer_file_text(file, name)) chosen = file;
    else chosen = name ? name : "<string>";
    // A name of exactly kMaxPathChars still fits, as the buffer has one more for the terminator. A
    // longer one becomes a bracketed name, which full_path_for then refuses to resolve.
    if (std::strlen(chosen) > static_cast<size_t>(kMaxPathChars)) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: File name too long: %.200s\n", chosen);
        chosen = "<filename too long>";
    }
    std::memmove(path_buffer, chosen, std::strlen(chosen) + 1);
    is_compiled_filename(path_buffer);
    return path_buffer;
}

int register_matching_dict_values(PyObject* globals, const char* pathname, PyObject* seen, PyObject* dict, int depth);

int register_matching_function(PyObject* globals, const char* pathname, PyObject* function, int depth) {
    if (!xpy_type_check(function, xpy.PyFunction_Type)) {
        DPRINTF(DPRINTF_PATHS, "Non-function object passed to RegisterMatchingFunction\n");
        return -1;
    }
    if (dprintf_enabled(DPRINTF_PATHS)) {
        Ref name = Ref::steal(xpy.PyObject_GetAttrString(function, py2() ? "func_name" : "__name__"));
        DPRINTF(DPRINTF_PATHS, "RegisterMatchingFunction called on %s; depth = %i\n", object_str_for_log(name.get()),
                depth);
        xpy.PyErr_Clear();
    }
    if (depth > kMaxWalkDepth) return 0;
    Ref code = Ref::steal(xpy.PyObject_GetAttrString(function, py2() ? "func_code" : "__code__"));
    if (!code) {
        DPRINTF(DPRINTF_FAILURES, "Exception in GetFunctionCode\n");
        xpy.PyErr_Clear();
        return 0;
    }
    if (!is_code(code.get())) return 0;
    Ref function_globals = Ref::steal(xpy.PyObject_GetAttrString(function, py2() ? "func_globals" : "__globals__"));
    if (!function_globals) {
        DPRINTF(DPRINTF_FAILURES, "Exception in GetFunctionGlobals\n");
        xpy.PyErr_Clear();
        return 0;
    }
    // A function imported from another module carries that module's globals and is left alone;
    // without this test it would get this module's pathname. A code already named keeps its name,
    // since replace is off.
    if (function_globals.get() != globals) return 0;
    return register_code_pathname(code.get(), pathname, false);
}

int register_matching_dict_values(PyObject* globals, const char* pathname, PyObject* seen, PyObject* dict, int depth) {
    DPRINTF(DPRINTF_PATHS, "RegisterMatchingDictValues: obj = %p; pathname = %s; globals = %p; depth = %d\n",
            static_cast<void*>(dict), pathname, static_cast<void*>(globals), depth);
    // Together with the test in register_matching_function this bounds the nesting. The globals
    // are depth 0 and a function counts one deeper than its dict, so functions in dicts of depth 0
    // to 8 are registered; a dict at depth 9 is still walked, but its functions come in at 10 and
    // are skipped.
    if (depth >= kMaxWalkDepth + 1) return 0;
    // Dicts are remembered by address, so classes that refer to each other, or one class bound to
    // several names, are walked once and cannot loop.
    Ref key = Ref::steal(xpy.PyLong_FromVoidPtr(dict));
    if (!key) return -1;
    if (xpy.PyDict_GetItem(seen, key.get())) {
        DPRINTF(DPRINTF_PATHS, "  Already seen obj\n");
        return 0;
    }
    if (xpy.PyDict_SetItem(seen, key.get(), xpy.Py_None) != 0) return -1;
    DPRINTF(DPRINTF_PATHS, "  Starting iteration; dict len = %d\n", static_cast<int>(xpy.PyDict_Size(dict)));
    // A snapshot of the values: registration runs no Python code, but the
    // dict is the program's.
    Ref values = Ref::steal(xpy.PyDict_Values(dict));
    if (!values) return -1;
    Py_ssize_t n = xpy.PyList_Size(values.get());
    Ref keys;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* value = xpy.PyList_GetItem(values.get(), i);
        int result = 0;
        if (xpy_type_check(value, xpy.PyFunction_Type)) {
            result = register_matching_function(globals, pathname, value, depth + 1);
        } else if (xpy_type_check(value, xpy.PyMethod_Type)) {
            // In Python 3 method objects are passed over. In Python 2 the plain function is taken
            // out of the method and handled like a function found directly.
            if (!py2()) continue;
            Ref function = Ref::steal(xpy.PyObject_GetAttrString(value, "im_func"));
            if (!function) {
                DPRINTF(DPRINTF_FAILURES, "Exception in GetMethodFunction\n");
                xpy.PyErr_Clear();
                continue;
            }
            if (xpy_type_check(function.get(), xpy.PyFunction_Type))
                result = register_matching_function(globals, pathname, function.get(), depth + 1);
        } else if (xpy_type_check(value, xpy.PyType_Type) || (py2() && xpy_type_check(value, xpy.PyClass_Type))) {
            // Reaches the class's real dict; its __dict__ attribute would give a proxy, which the
            // dict check below rejects.
            PyObject** slot = xpy._PyObject_GetDictPtr(value);
            if (!slot && xpy.PyErr_Occurred()) {
                DPRINTF(DPRINTF_FAILURES, "Exception raised by _PyObject_GetDictPtr\n");
                xpy.PyErr_Clear();
            }
            PyObject* members = slot ? *slot : nullptr;
            if (members && xpy_type_check(members, xpy.PyDict_Type)) {
                DPRINTF(DPRINTF_PATHS, "  Recursing into type/class bound to %s\n", "(class)");
                result = register_matching_dict_values(globals, pathname, seen, members, depth + 1);
            }
        }
        // One value that fails does not end the walk. The error is cleared so that the next value
        // does not start with it pending.
        if (result != 0) {
            DPRINTF(DPRINTF_PATHS, "Returning %i from RegisterMatchingDictValues()\n", result);
            xpy.PyErr_Clear();
        }
    }
    return 0;
}

void walk_globals(PyObject* globals, const char* pathname) {
    if (!globals || !xpy_type_check(globals, xpy.PyDict_Type)) return;
    DPRINTF(DPRINTF_PATHS, "RegisterMatchingCodeValues: globals = %p\n", static_cast<void*>(globals));
    Ref seen = Ref::steal(xpy.PyDict_New());
    if (!seen) {
        xpy.PyErr_Clear();
        return;
    }
    // The pathname may sit in the path buffer, which the walk does not touch.
    std::string path(pathname);
    if (register_matching_dict_values(globals, path.c_str(), seen.get(), globals, 0) != 0) xpy.PyErr_Clear();
}

// The checksum text of a file as the debug server gives it (None: no text).
// False when it cannot be had at all.
bool file_checksum(const char* path, std::string* text, bool* has_text) {
    *has_text = false;
    Ref sum = Ref::steal(get_file_checksum(path));
    if (!sum) return false;
    if (is_str(sum.get())) {
        const char* t = pystr_as_utf8(sum.get());
        if (t) {
            text->assign(t);
            *has_text = true;
        } else {
            xpy.PyErr_Clear();
        }
    }
    return true;
}

// Returns null for an empty or bracketed name, and a shell scheme name unchanged and unregistered.
// Other names are made full through the canonical table or absname, then stored on the code if one
// is given. With walk on, functions found through the globals get the name too, unless they have
// one.
const char* full_path_for(PyObject* globals, PyObject* co_filename, PyObject* code, bool walk) {
    const char* relative = get_relative_path(globals, co_filename);
    DPRINTF(DPRINTF_PATHS, "resolving '%s'\n", relative);
    size_t n = std::strlen(relative);
    if (n == 0 || (relative[0] == '<' && relative[n - 1] == '>')) return nullptr;
    Ref own_keep;
    const char* own = exact_str(co_filename) ? str_text(co_filename, &own_keep) : nullptr;
    // An unescaped name points into co_filename and outlives this call. An escaped one belongs to
    // own_keep, which dies at return, so it is copied to the shared buffer.
    if (own && is_pseudo_filename(own)) return own_keep ? in_path_buffer(own) : own;
    std::string rel(relative);  // the buffer is shared
    const char* full = nullptr;
    if (gSelf.use_canonical_pathnames) {
        full = lookup_canonical_pathname_impl(rel.c_str(), nullptr);
        if (!full) {
            std::string sum;
            bool has_sum = false;
            // Only a path the canonical table does not know yet costs a checksum. If none can be
            // had, the path is made absolute without being entered in the table.
            if (file_checksum(rel.c_str(), &sum, &has_sum)) {
                int added = 0;
                full = register_canonical_pathname(rel.c_str(), has_sum ? sum.c_str() : nullptr, &added);
            } else {
                DPRINTF_FAILURE("Failure: get_full_path_using_canonical_pathnames()\n");
                xpy.PyErr_Clear();
                full = absname(rel.c_str());
            }
        }
    } else {
        full = absname(rel.c_str());
    }
    DPRINTF(DPRINTF_PATHS, "fullname = %s\n", c_str_for_log(full));
    if (!full) return nullptr;
    // Replaces an earlier pathname on this code and its nested codes. If storing fails, the path
    // is still returned; it is just not remembered.
    if (code && register_code_pathname(code, full, true) != 0) xpy.PyErr_Clear();
    if (walk) walk_globals(globals, full);
    return full;
}

// Errors are logged and cleared here, so a null result means no path and leaves no Python error
// pending.
const char* resolve_full_path_for_frame(PyObject* frame, bool walk) {
    DPRINTF(DPRINTF_PATHS, "Entering __resolve_full_path_for_frame()\n");
    Ref globals = Ref::steal(get_frame_globals(frame));
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        DPRINTF_FAILURE("Failure in __resolve_full_path_for_frame()\n");
        xpy.PyErr_Clear();
        return nullptr;
    }
    PyObject* file_name = borrow_attrib(code.get(), Attr::co_filename);
    const char* full = full_path_for(globals.get(), file_name, code.get(), walk);
    if (!full && xpy.PyErr_Occurred()) {
        DPRINTF_FAILURE("Failure in __resolve_full_path_for_frame()\n");
        xpy.PyErr_Clear();
    }
    return full;
}

}  // namespace

bool is_pseudo_filename(const char* name) {
    if (!name) return false;
    // Frozen names are bracketed too but are not pseudo here, because the module's __file__ may
    // still lead to a real source. The test must precede pseudo_like.
    if (begins_with(name, "<frozen ")) return false;
    return pseudo_like(name);
}

int conames_uses_extra_slot() {
    decide_mode();
    return extra_index >= 0 ? 1 : 0;
}

namespace {
// Null has two meanings: with a Python error left set the lookup itself failed, without one the
// code has no pathname. get_full_path tells them apart by that error.
const char* lookup_pathname(PyObject* code, bool collect) {
    PyObject* entry = lookup_entry(code, false, collect);
    if (!entry) {
        DPRINTF_FAILURE("failure in LookupCOPathname()");
        return nullptr;
    }
    const char* path = entry_pathname(entry);
    // The entry lives on in its slot or dict: the text stays with it.
    xpy_decref(entry);
    if (!path) xpy.PyErr_Clear();
    return path;
}
}  // namespace

const char* lookup_code_pathname(PyObject* code) { return lookup_pathname(code, true); }

namespace {
// The code's entry as its extra slot holds it (borrowed), or null: no
// reference is taken, nothing runs meanwhile.
PyObject* entry_in_slot(PyObject* code) {
    void* extra = nullptr;
    if (!code || extra_index < 0 || xpy.PyCode_GetExtra(code, extra_index, &extra) != 0 || !extra) return nullptr;
    auto* entry = static_cast<PyObject*>(extra);  // always a list of four made here
    return is_exact(entry, xpy.PyList_Type) ? entry : nullptr;
}

// An item of an entry (borrowed), read in place where the layout is known.
PyObject* entry_item(PyObject* entry, EntryItem item) {
    // A negative offset means the list layout is not known, and the item is then fetched through
    // the API.
    if (xoff.list_ob_item_offset >= 0) return field_at<PyObject**>(entry, xoff.list_ob_item_offset)[item];
    return xpy.PyList_GetItem(entry, item);
}
}  // namespace

// A quick test that takes no reference and counts no collection step. True is certain, false is
// not: a named code can be absent from the set when memory ran out while adding it, so callers
// follow a false with the full lookup.
bool code_pathname_known(PyObject* code) {
    if (extra_index < 0) {
        decide_mode();
        if (extra_index == kDictMode) return code && entries && is_named_code(code);
    }
    PyObject* entry = entry_in_slot(code);
    PyObject* path = entry ? entry_item(entry, kPathname) : nullptr;
    return path && is_exact(path, xpy.PyBytes_Type);
}

bool count_quiet_pathname_lookup() {
    decide_mode();
    if (extra_index != kDictMode || !entries) return true;
    // With the counter at 4998 this step makes it 4999 and returns true. At 4999 the next step
    // would collect, so false is returned with the counter untouched, and the next collecting
    // lookup does the work.
    if (collect_counter + 1 >= kCollectEvery) return false;
    collect_garbage();  // counts only: the collection is the next one's
    return true;
}

// Answers 1 or 0 only from a slot entry written under the current generation. Everything else is
// -1, unknown: no entry, an outdated marker, no answer stored, and dict mode, where entry_in_slot
// gives null.
int code_any_bps_known(PyObject* code) {
    decide_mode();
    PyObject* entry = entry_in_slot(code);
    if (!entry || entry_item(entry, kGeneration) != generation) return -1;
    PyObject* value = entry_item(entry, kAnyBps);
    return value == xpy.Py_True ? 1 : value == xpy.Py_False ? 0 : -1;
}

bool code_has_pathname(PyObject* code) {
    // Every call event asks this. In dict mode the set of named codes
    // answers after the collection step that the lookup would have counted;
    // what the quick read cannot tell takes the full lookup.
    decide_mode();
    if (code && extra_index == kDictMode && entries) {
        collect_garbage();
        return code_pathname_known(code) || lookup_pathname(code, false) != nullptr;
    }
    return code_pathname_known(code) || lookup_code_pathname(code) != nullptr;
}

int register_code_pathname(PyObject* code, const char* pathname, bool replace) {
    DPRINTF(DPRINTF_PATHS, "Registering %s as pathname for code object %p\n", pathname, static_cast<void*>(code));
    if (!code) {
        xpy._PyErr_BadInternalCall("conames", 377);
        return -1;
    }
    Ref entry = Ref::steal(lookup_entry(code, true));
    if (!entry || entry.get() == xpy.Py_None) {
        xpy.PyErr_Clear();
        return -1;
    }
    // An existing name also ends the descent: the nested codes are not visited when replace is
    // off.
    if (!replace && entry_pathname(entry.get())) return 0;
    PyObject* text = py2() ? xpy.PyString_FromString(pathname) : xpy.PyBytes_FromString(pathname);
    // PyList_SetItem takes over the reference to the text even when it fails, so there is nothing
    // to release here.
    if (!text || xpy.PyList_SetItem(entry.get(), kPathname, text) != 0) {
        xpy.PyErr_Clear();
        return -1;
    }
    if (extra_index == kDictMode) remember_named_code(code);
    // Functions, comprehensions and class bodies defined inside this code are code objects among
    // its constants and come from the same file. If the constants cannot be read, the code's own
    // name is already stored, so the result is still 0.
    Ref consts = Ref::steal(xpy.PyObject_GetAttrString(code, "co_consts"));
    if (!consts) {
        DPRINTF_FAILURE("Exception in GetCodeConstants\n");
        xpy.PyErr_Clear();
        return 0;
    }
    if (!xpy_type_check(consts.get(), xpy.PyTuple_Type)) return 0;
    // The pathname text may be the entry's own: keep a copy for the nested codes.
    std::string path(pathname);
    Py_ssize_t n = xpy.PyTuple_Size(consts.get());
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = xpy.PyTuple_GetItem(consts.get(), i);
        if (is_code(item) && register_code_pathname(item, path.c_str(), replace) != 0) return -1;
    }
    return 0;
}

// Returns 0 whether or not a path was found; what counts is the pathname left on the code.
int register_frame_pathname(PyObject* frame, bool walk) {
    if (!is_frame(frame)) return 0;
    resolve_full_path_for_frame(frame, walk);
    return 0;
}

// No code object is at hand here, so the module's own top-level code gets no name. Functions and
// classes in its globals do, through the walk.
const char* register_module_globals(PyObject* globals, PyObject* file_name) {
    const char* full = full_path_for(globals, file_name, nullptr, true);
    if (!full) xpy.PyErr_Clear();
    return full;
}

// Callers must expect several kinds of result: "<cframe>" for something that is no frame, an empty
// text when the frame's code cannot be had, null when the entry lookup fails, and otherwise a name
// of some sort. A successful resolve stores the path, so the next frame of the same code ends at
// the first lookup.
const char* get_full_path(PyObject* frame) {
    if (!is_frame(frame)) return "<cframe>";
    Ref code = Ref::steal(get_frame_code(frame));
    if (!code) {
        xpy.PyErr_Clear();
        return "";
    }
    // A code object's pathname is decided once: later frames of it reuse it.
    const char* found = lookup_code_pathname(code.get());
    if (found) return found;
    if (xpy.PyErr_Occurred()) {
        DPRINTF_FAILURE("Failure in __tracer_get_full_path()\n");
        xpy.PyErr_Clear();
        return nullptr;
    }
    if (const char* resolved = resolve_full_path_for_frame(frame, false)) return resolved;
    PyObject* file_name = borrow_attrib(code.get(), Attr::co_filename);
    Ref own_keep;
    const char* own = str_text(file_name, &own_keep);
    // The code keeps its file name alive; an escaped one is copied.
    if (own && is_pseudo_filename(own)) return own_keep ? in_path_buffer(own) : own;
    Ref globals = Ref::steal(get_frame_globals(frame));
    const char* relative = get_relative_path(globals.get(), file_name);
    // The canonical table is only consulted here; unlike in full_path_for, an unknown path is not
    // added to it.
    const char* full = gSelf.use_canonical_pathnames ? lookup_canonical_pathname_impl(relative, nullptr) : nullptr;
    if (!full) full = absname(relative);
    if (full) return full;
    DPRINTF(DPRINTF_PATHS, "No full name found for relative name %s\n", relative);
    xpy.PyErr_Clear();
    // This text is the shared path buffer itself and lasts until the next name is put there.
    return relative;
}

// Returns a new reference: the cached value, None when nothing valid is cached, or null on error.
// When the entry is None, the reference from lookup_entry is passed straight on.
PyObject* get_cached_any_bps(PyObject* code) {
    PyObject* entry = lookup_entry(code, false);
    if (!entry) return nullptr;
    if (entry == xpy.Py_None) return entry;
    Ref held = Ref::steal(entry);
    PyObject* value = xpy.PyList_GetItem(entry, kAnyBps);
    PyObject* marker = xpy.PyList_GetItem(entry, kGeneration);
    if (!value) return nullptr;
    // An answer from before the last clear counts as none, which makes the caller work it out
    // again.
    if (value != xpy.Py_None && marker != generation) return new_none();
    return new_ref(value);
}

int set_any_bps_in_code(PyObject* code, PyObject* value) {
    Ref entry = Ref::steal(lookup_entry(code, true));
    if (!entry) {
        DPRINTF_FAILURE("SetAnyBpsInCodeObject failed\n");
        return -1;
    }
    // With create on, lookup_entry gives None only for a null code, so there is nothing to store
    // and that is no failure.
    if (entry.get() == xpy.Py_None) return 0;
    // The first marker is made on demand. Until then entries have None as their marker, which does
    // not equal the null generation.
    if (!generation && !(generation = xpy.PyList_New(0))) {
        DPRINTF_FAILURE("SetAnyBpsInCodeObject failed\n");
        return -1;
    }
    xpy.PyList_SetItem(entry.get(), kAnyBps, new_ref(value));
    xpy.PyList_SetItem(entry.get(), kGeneration, new_ref(generation));
    return 0;
}

int clear_any_bps_in_all_codes() {
    // The new marker is made before the old one is released, so a failure leaves the cache as it
    // was, and the two cannot share an address.
    PyObject* fresh = xpy.PyList_New(0);
    if (!fresh) {
        DPRINTF_FAILURE("Failure: ClearAnyBpsInAllCodeObjects()\n");
        return -1;
    }
    clear_ref(generation);
    generation = fresh;
    // Codes with slot entries cannot be listed, so the new marker alone outdates those. Dict
    // entries are also reset one by one; this changes the lists and not the dict, so the walk
    // stays valid.
    if (entries) {
        Py_ssize_t pos = 0;
        PyObject *key, *value;
        while (xpy.PyDict_Next(entries, &pos, &key, &value)) {
            if (xpy_type_check(value, xpy.PyList_Type)) xpy.PyList_SetItem(value, kAnyBps, new_none());
        }
    }
    return 0;
}

// Finds the class whose own dict holds a plain function with this very code object; the first
// match in dict order wins. Inherited methods, nested classes, and functions wrapped as static or
// class methods are not searched, and no match gives None.
PyObject* find_class_in_dict(PyObject* dict, PyObject* code) {
    if (!dict || !xpy_type_check(dict, xpy.PyDict_Type)) return new_none();
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (xpy.PyDict_Next(dict, &pos, &key, &value)) {
        if (!xpy_type_check(value, xpy.PyType_Type) && !(py2() && xpy_type_check(value, xpy.PyClass_Type))) continue;
        PyObject** slot = xpy._PyObject_GetDictPtr(value);
        PyObject* members = slot ? *slot : nullptr;
        if (!members || !xpy_type_check(members, xpy.PyDict_Type)) {
            xpy.PyErr_Clear();
            continue;
        }
        Py_ssize_t inner = 0;
        PyObject *name, *member;
        while (xpy.PyDict_Next(members, &inner, &name, &member)) {
            if (!xpy_type_check(member, xpy.PyFunction_Type)) continue;
            Ref member_code = Ref::steal(xpy.PyObject_GetAttrString(member, py2() ? "func_code" : "__code__"));
            if (!member_code) {
                xpy.PyErr_Clear();
                continue;
            }
            if (member_code.get() == code) return new_ref(value);
        }
    }
    return new_none();
}

// None stands both for an object that is no class and for a name that could not be read; no Python
// error is left set by the failed read.
PyObject* get_class_name(PyObject* object) {
    if (xpy_type_check(object, xpy.PyType_Type) || (py2() && xpy_type_check(object, xpy.PyClass_Type))) {
        PyObject* name = xpy.PyObject_GetAttrString(object, "__name__");
        if (name) return name;
        DPRINTF_FAILURE("Exception in GetPyClassName\n");
        xpy.PyErr_Clear();
    }
    return new_none();
}

}  // namespace tracer
