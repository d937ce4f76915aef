// The path registry's tables, the failed-path memory and the canonical
// registry: the same on every platform, over the road that makes names
// absolute and gives file numbers. No interpreter calls.
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "dprintf.h"
#include "pathnames.h"

namespace tracer {

// State shared by the common code and the Windows road. The tables are called through function
// pointers they hold themselves, so path_tables_init has to run before a lookup or a store.
path_registry gPaths;

namespace {

// How long a failure is believed. One remembered at second 100 still counts at 102 and has lapsed
// at 103.
constexpr int64_t kFailureMemorySeconds = 3;

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The folding loop does not stop at a NUL, so both texts must hold at least n characters. The
// callers here pass the length of the shorter one.
bool equal_text(const char* a, const char* b, size_t n, bool fold_case) {
    if (!fold_case) return std::strncmp(a, b, n) == 0;
    for (size_t i = 0; i < n; ++i) {
        if (ascii_lower(a[i]) != ascii_lower(b[i])) return false;
    }
    return true;
}

}  // namespace

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

// The road is set before the ready test, so a later call can change the road while the filled
// tables stay as they are.
void path_tables_init(const path_road* road) {
    gPaths.road = road;
    if (gPaths.ready) return;
    hash_table* string_tables[] = {&gPaths.absname_cache,        &gPaths.lower_absname_cache, &gPaths.failed_paths,
                                   &gPaths.short_name_cache,     &gPaths.fileno_cache,        &gPaths.canonical_by_absname,
                                   &gPaths.canonical_by_checksum};
    for (hash_table* table : string_tables) hash_init(table, 0);
    // This table is keyed by the bytes of a whole unique_fileno instead of by text, hence the key
    // size. The numbers used as keys here are value-initialized before they are filled.
    hash_init(&gPaths.canonical_by_fileno, static_cast<int32_t>(sizeof(unique_fileno)));
    gPaths.ready = 1;
}

// The text belongs to the table: callers must not free it, and it lasts no longer than its entry.
const char* cached_text(hash_table* table, const char* key) {
    hash_entry* entry = table->find(table, key);
    return entry ? static_cast<const char*>(entry->value) : nullptr;
}

// Keeps a copy of the value and returns the table's own text, which is the older one if the key
// was already there. Null means that no memory was left.
const char* store_text(hash_table* table, const char* key, const char* value) {
    int is_new = 0;
    hash_entry* entry = table->create(table, key, &is_new);
    if (!entry) return nullptr;
    if (!is_new) return static_cast<const char*>(entry->value);  // first wins
    char* copy = strdup(value);
    if (!copy) {
        // An entry without a value must not stay behind, or later calls would find the key and
        // take it for stored.
        hash_delete_entry(entry);
        return nullptr;
    }
    entry->value = copy;
    return copy;
}

bool path_recently_failed(const char* path) {
    hash_entry* entry = gPaths.failed_paths.find(&gPaths.failed_paths, path);
    if (!entry) return false;
    // The entry's value is the time itself packed into the pointer, not an address, so it must not
    // be dereferenced or freed.
    int64_t when = static_cast<int64_t>(reinterpret_cast<intptr_t>(entry->value));
    int64_t age = now_seconds() - when;
    // The wall clock can be set back, which makes the age negative. Taking the distance keeps a
    // time far in the future from blocking the path until the clock catches up.
    if (age < 0) age = -age;
    if (age < kFailureMemorySeconds) return true;
    // A lapsed entry is removed on the way out, so the caller tries the path again and a new
    // failure starts a new period.
    hash_delete_entry(entry);
    return false;
}

void remember_path_failure(const char* path) {
    int is_new = 0;
    hash_entry* entry = gPaths.failed_paths.create(&gPaths.failed_paths, path, &is_new);
    // Written for old entries too, so a repeated failure restarts the period. If no entry could be
    // made, the path is simply tried again next time.
    if (entry) entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(now_seconds()));
}

// Leaves out untouched on a miss. Unlike failures, a stored number has no age test here.
bool cached_fileno(const char* path, unique_fileno* out) {
    hash_entry* hit = gPaths.fileno_cache.find(&gPaths.fileno_cache, path);
    if (!hit) return false;
    std::memcpy(out, hit->value, sizeof *out);
    return true;
}

void store_fileno(const char* path, const unique_fileno& number) {
    int is_new = 0;
    hash_entry* entry = gPaths.fileno_cache.create(&gPaths.fileno_cache, path, &is_new);
    // The first number stored for a path stays; a later one is ignored.
    if (!entry || !is_new) return;
    void* copy = std::malloc(sizeof number);
    if (!copy) {
        // cached_fileno copies from the value without a null test, so an entry without a number
        // has to go.
        hash_delete_entry(entry);
        return;
    }
    std::memcpy(copy, &number, sizeof number);
    entry->value = copy;
}

// Expects an absolute name, whose text before the first slash is empty and stands for the root.
// "/a/./b/../c" gives "/a/c", and "/" or "/.." gives "/".
std::string resolve_posix_parts(const std::string& joined) {
    // One pass over the text: each kept part is remembered by where it
    // starts in the result, so that ".." cuts the result back.
    std::string result;
    std::vector<size_t> starts;
    size_t start = 0;
    size_t index = 0;
    while (true) {
        size_t slash = joined.find('/', start);
        size_t end = slash == std::string::npos ? joined.size() : slash;
        const char* part = joined.data() + start;
        size_t n = end - start;
        if (dprintf_enabled(DPRINTF_PATHS))
            dprintf_write("parts[%i] = %s\n", static_cast<int>(index), std::string(part, n).c_str());
        bool dot = n == 1 && part[0] == '.';
        bool dotdot = n == 2 && part[0] == '.' && part[1] == '.';
        // An empty part is kept at index 0 alone, where it is the root. Later ones come from
        // doubled or trailing slashes, so "/a//b/" becomes "/a/b".
        if (dot || (n == 0 && index != 0)) {
            // dropped
        } else if (dotdot) {
            if (starts.size() > 1) {  // never above the root
                // Cuts off the last part with the slash before it. In "/a/b" the starts are 0, 1
                // and 3, so ".." resizes the result to 2 and leaves "/a".
                result.resize(starts.back() ? starts.back() - 1 : 0);
                starts.pop_back();
            }
        } else {
            // The root counts as a part though it adds no text, and that is what puts the leading
            // slash before the first real name.
            if (!starts.empty()) result += '/';
            starts.push_back(result.size());
            result.append(part, n);
        }
        if (slash == std::string::npos) break;
        start = slash + 1;
        ++index;
    }
    // With nothing but the root left the result is empty, because slashes are written between
    // parts.
    if (result.empty()) result.push_back('/');
    return result;
}

// Takes "m.py" and "m.pyc" as equal, in either order, and likewise "m.py" and "m.pyo". "m.pyc" and
// "m.pyo" have equal lengths and are compared in full, so they differ.
bool equal_modulo_compiled(const char* a, const char* b, bool fold_case) {
    size_t na = std::strlen(a), nb = std::strlen(b);
    if (na == nb) return equal_text(a, b, na, fold_case);
    // Puts the longer name in a, so that one suffix test and one comparison over the shorter
    // length serve both orders.
    if (na + 1 == nb) std::swap(a, b), std::swap(na, nb);
    if (na != nb + 1 || !has_compiled_suffix(a)) return false;
    return equal_text(a, b, nb, fold_case);
}

bool has_compiled_suffix(const char* path) {
    size_t n = std::strlen(path);
    // At least one character must come before the suffix: ".pyc" alone is not a compiled name,
    // "a.pyc" is.
    if (n <= 3 + 1 || path[n - 4] != '.') return false;
    char p = ascii_lower(path[n - 3]), y = ascii_lower(path[n - 2]), last = ascii_lower(path[n - 1]);
    return p == 'p' && y == 'y' && (last == 'c' || last == 'o');
}

// Changes the caller's buffer: the last letter is cut, so "m.pyc" and "m.pyo" both become "m.py".
// The text must therefore be writable.
bool is_compiled_filename(char* path) {
    if (!has_compiled_suffix(path)) return false;
    path[std::strlen(path) - 1] = '\0';
    return true;
}

const char* absname(const char* path) { return gPaths.road ? gPaths.road->absname(path) : nullptr; }

// The result is a heap copy that the caller frees, or null on failure.
char* get_absname_for_canonical(const char* path) {
    char* form = gPaths.road ? gPaths.road->absname_for_canonical(path) : nullptr;
    if (!form) DPRINTF_FAILURE("Failure: get_absname_for_canonical()\n");
    return form;
}

// Above 0 means the file exists and out is filled, 0 that there is no such file, below 0 an error
// or no road. A length of exactly kMaxPathChars is let through, which samefile_by_number needs for
// the letter it adds.
int get_unique_fileno(const char* path, unique_fileno* out) {
    if (std::strlen(path) > static_cast<size_t>(kMaxPathChars)) return 0;
    return gPaths.road ? gPaths.road->fileno_of(path, out) : -1;
}

int samefile_by_number(const char* a, const char* b, bool fold_case) {
    if (!*a || !*b) return 0;
    // One name, or a compiled file and its source.
    if (equal_modulo_compiled(a, b, fold_case)) return 1;
    if (std::strlen(a) >= static_cast<size_t>(kMaxPathChars) || std::strlen(b) >= static_cast<size_t>(kMaxPathChars))
        return 0;
    std::string ac(a), bc(b);
    // Compiled files are asked for first: "x/m.py" and "y/m.py" are compared as "x/m.pyc" and
    // "y/m.pyc" when both of these exist.
    ac += 'c';
    bc += 'c';
    unique_fileno na{}, nb{};
    int ea = get_unique_fileno(ac.c_str(), &na);
    int eb = get_unique_fileno(bc.c_str(), &nb);
    if (ea < 0 || eb < 0) return 0;
    // If either compiled file is missing, both numbers are taken again from the names as given, so
    // that a compiled file is not compared with a source.
    if (ea == 0 || eb == 0) {
        ea = get_unique_fileno(a, &na);
        eb = get_unique_fileno(b, &nb);
        if (ea <= 0 || eb <= 0) return 0;
    }
    int same = na.high == nb.high && na.low == nb.low ? 1 : 0;
    DPRINTF(DPRINTF_PATHS, "  returning %d\n", same);
    return same;
}

// Looks a name up without adding it: first by its canonical form, then by file number, then by
// checksum. The result belongs to the tables; null means the name is unknown or could not be made
// canonical.
const char* lookup_canonical_pathname_impl(const char* path, const char* checksum) {
    char* form = get_absname_for_canonical(path);
    if (!form) return nullptr;
    const char* found = cached_text(&gPaths.canonical_by_absname, form);
    if (!found) {
        unique_fileno number{};
        // An error, below 0, is kept apart from a missing file, 0: only the latter may go on to
        // the checksum.
        int exists = get_unique_fileno(form, &number);
        if (exists > 0) {
            hash_entry* entry = gPaths.canonical_by_fileno.find(&gPaths.canonical_by_fileno, &number);
            // The number leads to the first name registered for the file, and that name leads to
            // its canonical one. The first name itself serves if it has no entry.
            if (entry) found = cached_text(&gPaths.canonical_by_absname, static_cast<const char*>(entry->value));
            if (entry && !found) found = static_cast<const char*>(entry->value);
        } else if (exists == 0 && checksum && *checksum) {
            // Content stands in for identity only for a name that is no file
            // here (a copy elsewhere); two real files are never merged.
            found = cached_text(&gPaths.canonical_by_checksum, checksum);
        }
    }
    std::free(form);
    return found;
}

// Returns the table's canonical text, or null on failure. Registering a known name again returns
// what was stored, leaves added at 0 and can still record a checksum.
const char* register_canonical_pathname(const char* path, const char* checksum, int* added) {
    if (added) *added = 0;
    char* form = get_absname_for_canonical(path);
    if (!form) {
        DPRINTF_FAILURE("Failure: register_canonical_pathname()\n");
        return nullptr;
    }
    int is_new = 0;
    hash_entry* entry = gPaths.canonical_by_absname.create(&gPaths.canonical_by_absname, form, &is_new);
    if (!entry) {
        std::free(form);
        DPRINTF_FAILURE("Failure: register_canonical_pathname()\n");
        return nullptr;
    }
    if (is_new) {
        const char* canonical = form;
        unique_fileno number{};
        int exists = get_unique_fileno(form, &number);
        if (exists > 0) {
            int fresh = 0;
            hash_entry* by_number = gPaths.canonical_by_fileno.create(&gPaths.canonical_by_fileno, &number, &fresh);
            if (by_number && fresh) {
                // The first name registered for a file number becomes the anchor for later names
                // of that file.
                by_number->value = strdup(form);
                if (!by_number->value) {
                    hash_delete_entry(by_number);
                    by_number = nullptr;
                }
            }
            if (by_number) canonical = static_cast<const char*>(by_number->value);
            else DPRINTF_FAILURE("Failure: register_canonical_in_by_unique_fileno()\n");
        }
        // The canonical name of the first registration of the file.
        const char* target = cached_text(&gPaths.canonical_by_absname, canonical);
        // If "/a/m.py" is registered and "/b/m.py" has the same file number, by_number gives
        // "/a/m.py", whose own canonical name is then stored for "/b/m.py" as well.
        if (target && canonical != form) canonical = target;
        // Copied because form is freed below and the other candidates belong to other entries.
        entry->value = strdup(canonical);
        if (!entry->value) {
            hash_delete_entry(entry);
            std::free(form);
            DPRINTF_FAILURE("Failure: register_canonical_pathname()\n");
            return nullptr;
        }
        if (added) *added = 1;
    }
    if (checksum && *checksum) {
        int fresh = 0;
        hash_entry* by_sum = gPaths.canonical_by_checksum.create(&gPaths.canonical_by_checksum, checksum, &fresh);
        if (!by_sum) {
            DPRINTF_FAILURE("Failure: register_canonical_in_by_checksum()\n");
        } else if (fresh) {
            by_sum->value = strdup(form);
            // Losing the checksum entry does not undo the registration; the name is still
            // returned.
            if (!by_sum->value) hash_delete_entry(by_sum);
        } else {
            DPRINTF(DPRINTF_PATHS, "Duplicate files for checksum: canonical = '%s'; other = '%s'\n",
                    static_cast<const char*>(by_sum->value), form);
        }
    }
    std::free(form);
    return static_cast<const char*>(entry->value);
}

}  // namespace tracer
