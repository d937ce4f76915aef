#include "pathnames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "accessors.h"
#include "dprintf.h"

namespace tracer {

path_registry gPaths;

namespace {

constexpr int64_t kFailureMemorySeconds = 3;

// String tables keep their own copy of every value.
const char* text_value(hash_table* table, const char* key) {
    hash_entry* entry = table->find(table, key);
    return entry ? static_cast<const char*>(entry->value) : nullptr;
}

const char* put_text(hash_table* table, const char* key, const char* value) {
    int is_new = 0;
    hash_entry* entry = table->create(table, key, &is_new);
    if (!entry) return nullptr;
    if (!is_new) return static_cast<const char*>(entry->value);  // first wins
    char* copy = strdup(value);
    if (!copy) {
        hash_delete_entry(entry);
        return nullptr;
    }
    entry->value = copy;
    return copy;
}

bool recently_failed(const char* path) {
    hash_entry* entry = gPaths.failed_paths.find(&gPaths.failed_paths, path);
    if (!entry) return false;
    int64_t when = static_cast<int64_t>(reinterpret_cast<intptr_t>(entry->value));
    int64_t age = now_seconds() - when;
    if (age < 0) age = -age;
    if (age < kFailureMemorySeconds) return true;
    hash_delete_entry(entry);
    return false;
}

void remember_failure(const char* path) {
    int is_new = 0;
    hash_entry* entry = gPaths.failed_paths.create(&gPaths.failed_paths, path, &is_new);
    if (entry) entry->value = reinterpret_cast<void*>(static_cast<intptr_t>(now_seconds()));
}

// The current directory through the os module, as the program sees it.
bool current_directory(std::string* out) {
    if (!gPaths.os_module) {
        PyObject* modules = xpy.PySys_GetObject("modules");
        PyObject* os = modules ? xpy.PyDict_GetItemString(modules, "os") : nullptr;
        if (os) gPaths.os_module = new_ref(os);
    }
    PyObject* result = gPaths.os_module ? xpy.PyObject_CallMethod(gPaths.os_module, "getcwd", "") : nullptr;
    if (!result && xpy.PyErr_Occurred()) {
        DPRINTF_FAILURE("Call to os.getcwd() failed\n");
        xpy.PyErr_Clear();
    }
    const char* text = nullptr;
    if (result) {
        text = (py2() && xpy_type_check(result, xpy.PyString_Type)) ? xpy.PyString_AsString(result)
                                                                   : pystr_as_utf8(result);
        if (!text) xpy.PyErr_Clear();
    }
    if (!text) {
        DPRINTF(DPRINTF_PATHS, "getcwd() returned NULL; errno = %i\n", errno);
        xpy_xdecref(result);
        return false;
    }
    out->assign(text);
    xpy_decref(result);
    return true;
}

std::string resolve_parts(const std::string& joined) {
    std::vector<std::string> parts;
    size_t start = 0;
    while (true) {
        size_t slash = joined.find('/', start);
        parts.push_back(joined.substr(start, slash == std::string::npos ? std::string::npos : slash - start));
        if (slash == std::string::npos) break;
        start = slash + 1;
    }
    std::vector<std::string> kept;
    for (size_t i = 0; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        DPRINTF(DPRINTF_PATHS, "parts[%i] = %s\n", static_cast<int>(i), part.c_str());
        if (part == ".") continue;
        if (part.empty() && i != 0) continue;
        if (part == "..") {
            if (kept.size() > 1) kept.pop_back();  // never above the root
            continue;
        }
        kept.push_back(part);
    }
    std::string result;
    for (size_t i = 0; i < kept.size(); ++i) {
        if (i) result += '/';
        result += kept[i];
    }
    if (result.empty()) result = "/";
    return result;
}

// os.stat's device and inode, 64 bits each: 1 found, 0 missing, -1 failure.
int os_stat_dev_ino(const char* path, unique_fileno* out) {
    if (hash_entry* hit = gPaths.fileno_cache.find(&gPaths.fileno_cache, path)) {
        std::memcpy(out, hit->value, sizeof *out);
        return 1;
    }
    if (recently_failed(path)) return 0;
    if (!gPaths.os_module) {
        std::string ignored;
        current_directory(&ignored);
    }
    PyObject* result = gPaths.os_module ? xpy.PyObject_CallMethod(gPaths.os_module, "stat", "s", path) : nullptr;
    if (!result) {
        PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
        xpy.PyErr_Fetch(&type, &value, &tb);
        bool missing = type && xpy.PyErr_GivenExceptionMatches(type, xpy.PyExc_OSError);
        if (!missing && type) {
            xpy.PyErr_Restore(type, value, tb);
            DPRINTF_FAILURE("Call to os.stat failed\n");
            xpy.PyErr_Clear();
        } else {
            xpy_xdecref(type);
            xpy_xdecref(value);
            xpy_xdecref(tb);
        }
        remember_failure(path);
        return 0;
    }
    long long dev = 0, ino = 0;
    Ref dev_obj = Ref::steal(xpy.PyObject_GetAttrString(result, "st_dev"));
    Ref ino_obj = Ref::steal(xpy.PyObject_GetAttrString(result, "st_ino"));
    xpy_decref(result);
    if (!dev_obj || !ino_obj || !object_as_int64(dev_obj.get(), &dev) || !object_as_int64(ino_obj.get(), &ino)) {
        DPRINTF_FAILURE("Call to os.stat failed\n");
        xpy.PyErr_Clear();
        remember_failure(path);
        return -1;
    }
    out->high = static_cast<uint64_t>(dev);
    out->low = static_cast<uint64_t>(ino);
    int is_new = 0;
    hash_entry* entry = gPaths.fileno_cache.create(&gPaths.fileno_cache, path, &is_new);
    if (entry && is_new) {
        void* copy = std::malloc(sizeof *out);
        if (copy) {
            std::memcpy(copy, out, sizeof *out);
            entry->value = copy;
        } else {
            hash_delete_entry(entry);
        }
    }
    return 1;
}

bool equal_modulo_compiled(const char* a, const char* b) {
    size_t na = std::strlen(a), nb = std::strlen(b);
    if (na == nb) return std::strcmp(a, b) == 0;
    if (na + 1 == nb) std::swap(a, b), std::swap(na, nb);
    if (na != nb + 1 || !has_compiled_suffix(a)) return false;
    return std::strncmp(a, b, nb) == 0;
}

}  // namespace

int64_t now_seconds() { return static_cast<int64_t>(std::time(nullptr)); }

bool pathcanon_create() {
    hash_table* string_tables[] = {&gPaths.absname_cache,        &gPaths.lower_absname_cache, &gPaths.failed_paths,
                                   &gPaths.short_name_cache,     &gPaths.fileno_cache,        &gPaths.canonical_by_absname,
                                   &gPaths.canonical_by_checksum};
    for (hash_table* table : string_tables) hash_init(table, 0);
    hash_init(&gPaths.canonical_by_fileno, static_cast<int32_t>(sizeof(unique_fileno)));
    PyObject* modules = xpy.PySys_GetObject("modules");
    PyObject* os = modules ? xpy.PyDict_GetItemString(modules, "os") : nullptr;
    if (os) {
        gPaths.os_module = new_ref(os);
    } else {
        DPRINTF_FAILURE("Failure to find os module\n");
        xpy.PyErr_Clear();
    }
    gPaths.ready = 1;
    return true;
}

bool has_compiled_suffix(const char* path) {
    size_t n = std::strlen(path);
    if (n <= 3 + 1 || path[n - 4] != '.') return false;
    char p = static_cast<char>(path[n - 3] | 0x20), y = static_cast<char>(path[n - 2] | 0x20);
    char last = static_cast<char>(path[n - 1] | 0x20);
    return p == 'p' && y == 'y' && (last == 'c' || last == 'o');
}

bool is_compiled_filename(char* path) {
    if (!has_compiled_suffix(path)) return false;
    path[std::strlen(path) - 1] = '\0';
    return true;
}

const char* posix_absname(const char* path) {
    if (std::strlen(path) > static_cast<size_t>(kMaxPathChars)) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: File name too long: %.200s\n", path);
        return nullptr;
    }
    if (path[0] == '/') {
        if (const char* hit = text_value(&gPaths.absname_cache, path)) return hit;
        return put_text(&gPaths.absname_cache, path, path);
    }
    // A relative name means something else after a change of directory:
    // its cache key holds the directory it was resolved in.
    std::string directory;
    if (!current_directory(&directory)) return nullptr;
    std::string key = directory;
    key += '\n';
    key += path;
    if (const char* hit = text_value(&gPaths.absname_cache, key.c_str())) return hit;
    std::string joined = directory;
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += path;
    DPRINTF(DPRINTF_PATHS, "In __posix_absname: resolving %s in %s\n", path, directory.c_str());
    std::string resolved = resolve_parts(joined);
    if (resolved.size() > static_cast<size_t>(kMaxPathChars)) return nullptr;
    const char* stored = put_text(&gPaths.absname_cache, key.c_str(), resolved.c_str());
    DPRINTF(DPRINTF_PATHS, "resolved %s to %s\n", path, c_str_for_log(stored));
    return stored;
}

int get_unique_fileno(const char* path, unique_fileno* out) {
    if (std::strlen(path) > static_cast<size_t>(kMaxPathChars)) return 0;
    return os_stat_dev_ino(path, out);
}

int samefile(const char* a, const char* b) {
    DPRINTF(DPRINTF_PATHS, "**** SAMEFILE %s %s\n", c_str_for_log(a), c_str_for_log(b));
    if (!a || !b || !*a || !*b) return 0;
    // One name, or a compiled file and its source.
    if (equal_modulo_compiled(a, b)) return 1;
    if (std::strlen(a) >= static_cast<size_t>(kMaxPathChars) || std::strlen(b) >= static_cast<size_t>(kMaxPathChars))
        return 0;
    std::string ac = std::string(a) + "c", bc = std::string(b) + "c";
    unique_fileno na{}, nb{};
    int ea = get_unique_fileno(ac.c_str(), &na);
    int eb = get_unique_fileno(bc.c_str(), &nb);
    if (ea < 0 || eb < 0) return 0;
    if (ea == 0 || eb == 0) {
        ea = get_unique_fileno(a, &na);
        eb = get_unique_fileno(b, &nb);
        if (ea <= 0 || eb <= 0) return 0;
    }
    int same = na.high == nb.high && na.low == nb.low ? 1 : 0;
    DPRINTF(DPRINTF_PATHS, "  returning %d\n", same);
    return same;
}

char* get_absname_for_canonical(const char* path) {
    const char* absolute = path[0] == '/' ? path : posix_absname(path);
    if (!absolute) {
        DPRINTF_FAILURE("Failure: get_absname_for_canonical()\n");
        return nullptr;
    }
    char* copy = strdup(absolute);
    if (copy) is_compiled_filename(copy);
    return copy;
}

const char* lookup_canonical_pathname_impl(const char* path, const char* checksum) {
    char* form = get_absname_for_canonical(path);
    if (!form) return nullptr;
    const char* found = text_value(&gPaths.canonical_by_absname, form);
    if (!found) {
        unique_fileno number{};
        int exists = get_unique_fileno(form, &number);
        if (exists > 0) {
            hash_entry* entry = gPaths.canonical_by_fileno.find(&gPaths.canonical_by_fileno, &number);
            if (entry) found = text_value(&gPaths.canonical_by_absname, static_cast<const char*>(entry->value));
            if (entry && !found) found = static_cast<const char*>(entry->value);
        } else if (exists == 0 && checksum && *checksum) {
            // Content stands in for identity only for a name that is no file
            // here (a copy elsewhere); two real files are never merged.
            found = text_value(&gPaths.canonical_by_checksum, checksum);
        }
    }
    std::free(form);
    return found;
}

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
        const char* target = text_value(&gPaths.canonical_by_absname, canonical);
        if (target && canonical != form) canonical = target;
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
