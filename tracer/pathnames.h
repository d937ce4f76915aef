// Absolute pathnames, file identity and the canonical pathname registry: one
// registry per process that caches every answer touching the file system.
// On POSIX systems (and Cygwin interpreters) names follow POSIX rules and
// identity comes from os.stat (pathnames.cpp); on Windows they go through the
// Windows API (pathnames_win32). The tables, the failed-path memory and the
// canonical registry are shared by both (pathnames_common.cpp).
#pragma once

#include <cstdint>
#include <string>

#include "hash_table.h"
#include "xpy_object.h"

namespace tracer {

// The longest path text the tracer handles; longer names are refused.
inline constexpr int kMaxPathChars = 32000;

// Two 64-bit words: device and inode on POSIX, volume serial and file index
// on Windows.
struct unique_fileno {
    uint64_t high;
    uint64_t low;
};

// How one platform makes names absolute and tells files apart.
struct path_road {
    // The form a path is registered under in the canonical registry: a heap
    // copy the caller frees, or null (logged).
    char* (*absname_for_canonical)(const char* path);
    // 1 when the file exists (number filled), 0 when it does not (or failed
    // less than 3 seconds ago), -1 on failure.
    int (*fileno_of)(const char* path, unique_fileno* out);
    // The absolute name, owned by the registry, or null.
    const char* (*absname)(const char* path);
};

struct path_registry {
    hash_table absname_cache;           // path text -> absolute name (relative names keyed with the directory)
    hash_table lower_absname_cache;     // path text -> lower-cased absolute name (Windows)
    hash_table failed_paths;            // path text -> time of the last failure (seconds)
    hash_table short_name_cache;        // path text -> full short form (Windows)
    hash_table fileno_cache;            // path text -> unique_fileno
    hash_table canonical_by_fileno;     // unique_fileno -> lookup form first registered
    hash_table canonical_by_absname;    // lookup form -> canonical pathname
    hash_table canonical_by_checksum;   // checksum text -> lookup form first registered
    PyObject* os_module;
    const path_road* road;
    int ready;
};

extern path_registry gPaths;

// Sets the registry up at module load; false when it cannot be (the caller
// reports it).
bool pathcanon_create();

// Drops the last character of a name longer than 3 that ends in .pyc or .pyo
// (any case); true when it did.
bool is_compiled_filename(char* path);
bool has_compiled_suffix(const char* path);

// The absolute POSIX name: an absolute path unchanged, a relative one joined
// to the current directory with ".", ".." and empty parts resolved. Owned by
// the registry; null (logged) when the directory cannot be had or the name is
// too long.
const char* posix_absname(const char* path);

// The unique number of a file: 1 when the file exists, 0 when it does not (or
// failed less than 3 seconds ago), -1 on failure.
int get_unique_fileno(const char* path, unique_fileno* out);

// 1 when the two names denote one file.
int samefile(const char* a, const char* b);

// The form a path is registered under in the canonical registry: absolute,
// compiled suffix dropped. A heap copy the caller frees, or null.
char* get_absname_for_canonical(const char* path);
// Owned by the registry, or null.
const char* lookup_canonical_pathname_impl(const char* path, const char* checksum);
// Owned by the registry, or null on failure (logged). `added` says whether the
// lookup form was new.
const char* register_canonical_pathname(const char* path, const char* checksum, int* added);

// Seconds since the epoch, for the failed-path table.
int64_t now_seconds();

// The absolute name of a file name by the road in use, owned by the registry.
const char* absname(const char* path);

// ---- shared by both roads (no interpreter calls)

// Sets up the registry's tables and the road, once.
void path_tables_init(const path_road* road);
// A string table's value for the key, or null.
const char* cached_text(hash_table* table, const char* key);
// Stores a copy of the value under the key unless the key is there; the
// stored value, or null when memory runs out.
const char* store_text(hash_table* table, const char* key, const char* value);
// A failure less than 3 seconds old; an older one is forgotten.
bool path_recently_failed(const char* path);
void remember_path_failure(const char* path);
// The unique-number cache.
bool cached_fileno(const char* path, unique_fileno* out);
void store_fileno(const char* path, const unique_fileno& number);
// "/"-separated parts with ".", empty parts (but the root) and ".." with the
// part before it dropped, never above the root.
std::string resolve_posix_parts(const std::string& joined);
// The file-number comparison: equal names (modulo a compiled suffix), else
// the same unique number for both compiled files or, when either is missing,
// for both names.
int samefile_by_number(const char* a, const char* b, bool fold_case);
// Equal names, or a name and its compiled file (".pyc"/".pyo" for ".py");
// ASCII case ignored when `fold_case` is set.
bool equal_modulo_compiled(const char* a, const char* b, bool fold_case);

}  // namespace tracer
