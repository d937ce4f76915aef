/*
 * Implements a chained hash table that keeps a copy of each key in the same allocation as its
 * entry. A key_kind of 0 means null-terminated strings; another value is the fixed key size in
 * bytes. Callers go through the table's find and create pointers, which hash_init sets and
 * hash_delete_table replaces with stubs. Buckets start inside the table itself and move to the
 * heap when it grows. The table owns its entries but not what their values point to.
 */
#include "hash_table.h"

#include <cstdlib>
#include <cstring>

namespace tracer {
namespace {

// Multiplies by 9 and adds each byte as a signed number, wrapping at 32 bits. "ab" gives 97 * 9 +
// 98 = 971, which mask 3 puts in bucket 3.
uint32_t string_hash(const char* key) {
    uint32_t h = 0;
    for (const signed char* p = reinterpret_cast<const signed char*>(key); *p; ++p) {
        h = 9u * h + static_cast<uint32_t>(static_cast<int32_t>(*p));
    }
    return h;
}

// Sums the bytes, scrambles the sum and takes bits from the high end. A sum of 10 becomes
// 0x91BF1042; shifted by 28 and masked with 3 it selects bucket 1. The sign bits that the shift
// brings in are removed by the mask. Keys with the same bytes in another order share a bucket, and
// key_equals tells them apart.
uint32_t bytes_index(int32_t length, int32_t shift, uint32_t mask, const void* key) {
    const signed char* p = static_cast<const signed char*>(key);
    uint32_t sum = 0;
    for (int32_t i = 0; i < length; ++i) sum += static_cast<uint32_t>(static_cast<int32_t>(p[i]));
    int32_t scrambled = static_cast<int32_t>(sum * 1103515245u);
    return static_cast<uint32_t>(scrambled >> shift) & mask;
}

uint32_t index_for(const hash_table* table, const void* key, int32_t shift, uint32_t mask) {
    if (table->key_kind == 0) return string_hash(static_cast<const char*>(key)) & mask;
    return bytes_index(table->key_kind, shift, mask, key);
}

bool key_equals(const hash_table* table, const hash_entry* entry, const void* key) {
    if (table->key_kind == 0) return std::strcmp(entry->key(), static_cast<const char*>(key)) == 0;
    if (table->key_kind == 8) {  // pointers, the most common key: one compare, no call
        uint64_t a, b;
        std::memcpy(&a, entry->key(), 8);
        std::memcpy(&b, key, 8);
        return a == b;
    }
    return std::memcmp(entry->key(), key, static_cast<size_t>(table->key_kind)) == 0;
}

hash_entry* find_in_chain(hash_table* table, const void* key) {
    uint32_t index = index_for(table, key, table->index_shift, table->index_mask);
    for (hash_entry* e = table->buckets[index]; e; e = e->next) {
        if (key_equals(table, e, key)) return e;
    }
    return nullptr;
}

// When the bigger bucket array cannot be had the table keeps its size; the
// next insertion tries again.
void grow(hash_table* table) {
    uint32_t new_count = table->bucket_count * 4;
    auto** fresh = static_cast<hash_entry**>(std::calloc(new_count, sizeof(hash_entry*)));
    if (!fresh) return;
    // Shift and mask change together so that two more bits are used: from 28 and 3 to 26 and 15,
    // the sum of 10 moves from bucket 1 of 4 to bucket 4 of 16.
    int32_t new_shift = table->index_shift - 2;
    uint32_t new_mask = table->index_mask * 4 + 3;
    for (uint32_t i = 0; i < table->bucket_count; ++i) {
        hash_entry* e = table->buckets[i];
        while (e) {
            hash_entry* next = e->next;
            uint32_t index = index_for(table, e->key(), new_shift, new_mask);
            // Entries are relinked, not copied, so pointers to them stay valid across growth.
            // Their bucket_slot has to follow, because hash_delete_entry starts from it.
            e->next = fresh[index];
            e->bucket_slot = &fresh[index];
            fresh[index] = e;
            e = next;
        }
    }
    // The first bucket array is a member of the table and must not be freed.
    if (table->buckets != table->small_buckets) std::free(table->buckets);
    table->buckets = fresh;
    table->bucket_count = new_count;
    table->grow_at *= 4;
    table->index_shift = new_shift;
    table->index_mask = new_mask;
}

// Returns the existing entry with its value untouched, or a new one with a null value. A null
// return means that memory ran out, and is_new is then 1 as well.
hash_entry* create_entry(hash_table* table, const void* key, int* is_new) {
    if (hash_entry* found = find_in_chain(table, key)) {
        *is_new = 0;
        return found;
    }
    *is_new = 1;
    size_t key_size = table->key_kind == 0 ? std::strlen(static_cast<const char*>(key)) + 1
                                           : static_cast<size_t>(table->key_kind);
    auto* entry = static_cast<hash_entry*>(std::malloc(sizeof(hash_entry) + key_size));
    if (!entry) return nullptr;
    uint32_t index = index_for(table, key, table->index_shift, table->index_mask);
    entry->table = table;
    entry->bucket_slot = &table->buckets[index];
    entry->next = table->buckets[index];
    entry->value = nullptr;
    std::memcpy(entry->key(), key, key_size);
    table->buckets[index] = entry;
    table->entry_count += 1;
    // Counted after linking: the twelfth entry takes a new table from 4 buckets to 16, and the
    // next growth comes at 48.
    if (static_cast<uint32_t>(table->entry_count) >= table->grow_at) grow(table);
    return entry;
}

// Stand in after hash_delete_table, so a lookup finds nothing and an insertion looks like a failed
// allocation.
hash_entry* find_none(hash_table*, const void*) { return nullptr; }
hash_entry* create_none(hash_table*, const void*, int* is_new) {
    *is_new = 1;
    return nullptr;
}

}  // namespace

void hash_init(hash_table* table, int32_t key_kind) {
    // The table points into itself, so it must not be copied or moved bytewise: the copy would go
    // on using the original's buckets.
    table->buckets = table->small_buckets;
    for (auto& b : table->small_buckets) b = nullptr;
    table->bucket_count = 4;
    table->entry_count = 0;
    table->grow_at = 12;
    table->index_shift = 28;
    table->index_mask = 3;
    table->key_kind = key_kind;
    table->find = find_in_chain;
    table->create = create_entry;
}

// The value is not freed, so the caller must release what it points to first, as
// clear_exception_ignores does.
void hash_delete_entry(hash_entry* entry) {
    hash_entry** slot = entry->bucket_slot;
    if (*slot == entry) {
        *slot = entry->next;
    } else {
        // Entries are linked one way only, so the predecessor is found by walking from the
        // bucket's head.
        hash_entry* prev = *slot;
        while (prev && prev->next != entry) prev = prev->next;
        if (prev) prev->next = entry->next;
    }
    entry->table->entry_count -= 1;
    std::free(entry);
}

// Frees the entries and any heap buckets, but not the values. The table needs hash_init before it
// can be used again.
void hash_delete_table(hash_table* table) {
    for (uint32_t i = 0; i < table->bucket_count; ++i) {
        hash_entry* e = table->buckets[i];
        while (e) {
            hash_entry* next = e->next;
            std::free(e);
            e = next;
        }
        table->buckets[i] = nullptr;
    }
    if (table->buckets != table->small_buckets) std::free(table->buckets);
    // A walk of a deleted table must not run past the built-in buckets.
    table->buckets = table->small_buckets;
    table->bucket_count = 4;
    table->find = find_none;
    table->create = create_none;
}

uint32_t hash_string_index(const hash_table* table, const char* key) {
    return string_hash(key) & table->index_mask;
}

// Suits only tables with fixed-size keys: with a key_kind of 0 no byte is summed and the result is
// bucket 0 for any key.
uint32_t hash_bytes_index(const hash_table* table, const void* key) {
    return bytes_index(table->key_kind, table->index_shift, table->index_mask, key);
}

}  // namespace tracer
