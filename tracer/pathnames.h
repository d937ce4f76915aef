// Absolute pathnames, file identity and the canonical pathname registry: one
// registry per process that caches every answer touching the file system.
// On POSIX systems names follow POSIX rules and identity comes from os.stat;
// the Windows road lives in pathnames_win32.
#pragma once

#include <cstdint>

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

}  // namespace tracer
