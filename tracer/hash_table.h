// Chained hash tables in plain memory, used for every keyed lookup of the
// tracer so that the per-event path costs no interpreter calls.
#pragma once

#include <cstdint>

namespace tracer {

struct hash_table;

struct hash_entry {
    hash_entry* next;
    hash_table* table;
    hash_entry** bucket_slot;
    void* value;
    // The key follows the header in the same allocation.
    char* key() { return reinterpret_cast<char*>(this + 1); }
    const char* key() const { return reinterpret_cast<const char*>(this + 1); }
};

using hash_find_fn = hash_entry* (*)(hash_table* table, const void* key);
using hash_create_fn = hash_entry* (*)(hash_table* table, const void* key, int* is_new);

struct hash_table {
    hash_entry** buckets;
    hash_entry* small_buckets[4];
    uint32_t bucket_count;
    int32_t entry_count;
    uint32_t grow_at;
    int32_t index_shift;
    uint32_t index_mask;
    int32_t key_kind;  // 0: NUL-terminated strings; n > 0: keys of n bytes
    hash_find_fn find;
    hash_create_fn create;
};

// key_kind 0 takes string keys, n > 0 takes keys of exactly n bytes.
void hash_init(hash_table* table, int32_t key_kind);
void hash_delete_entry(hash_entry* entry);
void hash_delete_table(hash_table* table);

// Convenience for the common pointer-keyed tables (8-byte keys).
inline hash_entry* hash_find_ptr(hash_table* table, const void* ptr) {
    return table->find(table, &ptr);
}
inline hash_entry* hash_create_ptr(hash_table* table, const void* ptr, int* is_new) {
    return table->create(table, &ptr, is_new);
}
inline hash_entry* hash_find_int(hash_table* table, int32_t key) { return table->find(table, &key); }
inline hash_entry* hash_create_int(hash_table* table, int32_t key, int* is_new) {
    return table->create(table, &key, is_new);
}

// Visits every entry; the visitor may delete the entry it is given.
template <class Visit>
void hash_for_each(hash_table* table, Visit&& visit) {
    for (uint32_t i = 0; i < table->bucket_count; ++i) {
        hash_entry* entry = table->buckets[i];
        while (entry) {
            hash_entry* next = entry->next;
            visit(entry);
            entry = next;
        }
    }
}

// The bucket index functions, exposed for tests of the distribution rules.
uint32_t hash_string_index(const hash_table* table, const char* key);
uint32_t hash_bytes_index(const hash_table* table, const void* key);

}  // namespace tracer
