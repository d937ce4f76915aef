// The tracer's interpreter-free parts: hash tables, library name rules and
// the layout arithmetic.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "hash_table.h"
#include "xpy_layout.h"
#include "xpy_names.h"

using namespace tracer;

// Covers the growth rule: the insertion that brings the entry count to three per bucket multiplies
// the buckets by four. With 4 buckets, 11 keys fit and the 12th (3 * 4) grows the table to 16,
// whose own threshold is 3 * 16 = 48.
TEST(HashTable, GrowsByFourAtTheThresholds) {
    hash_table t;
    hash_init(&t, 8);
    int is_new = 0;
    for (uint64_t k = 1; k <= 11; ++k) ASSERT_TRUE(t.create(&t, &k, &is_new));
    EXPECT_EQ(t.bucket_count, 4u);
    uint64_t k12 = 12;
    t.create(&t, &k12, &is_new);
    EXPECT_EQ(t.bucket_count, 16u);
    EXPECT_EQ(t.index_shift, 26);
    EXPECT_EQ(t.index_mask, 15u);
    EXPECT_EQ(t.grow_at, 48u);
    // Stops exactly at the second threshold, so key 48 is the one that takes the table from 16 to
    // 64 buckets.
    for (uint64_t k = 13; k <= 48; ++k) t.create(&t, &k, &is_new);
    EXPECT_EQ(t.bucket_count, 64u);
    // Both growths move entries to new buckets, so every key must still be found with its bytes
    // intact.
    for (uint64_t k = 1; k <= 48; ++k) {
        hash_entry* e = t.find(&t, &k);
        ASSERT_TRUE(e);
        EXPECT_EQ(std::memcmp(e->key(), &k, 8), 0);
    }
    hash_delete_table(&t);
    // The lookup goes through the table's own function pointer, which must stay callable after
    // deletion and report a miss.
    EXPECT_EQ(t.find(&t, &k12), nullptr);
}

TEST(HashTable, ExistingKeysPermutationsAndDeletion) {
    hash_table t;
    hash_init(&t, 8);
    int is_new = 0;
    unsigned char a[8] = {1, 2, 3, 4, 5, 6, 7, 8}, b[8] = {8, 7, 6, 5, 4, 3, 2, 1};
    hash_entry* ea = t.create(&t, a, &is_new);
    EXPECT_EQ(is_new, 1);
    EXPECT_EQ(t.create(&t, a, &is_new), ea);
    EXPECT_EQ(is_new, 0);
    EXPECT_EQ(t.entry_count, 1);
    hash_entry* eb = t.create(&t, b, &is_new);
    EXPECT_EQ(hash_bytes_index(&t, a), hash_bytes_index(&t, b));  // same byte sum, same bucket
    EXPECT_NE(ea, eb);
    // Swapping two bytes keeps the sum at 36, so all three keys share one chain. Three entries are
    // below the growth threshold of 12, so nothing redistributes the chain before the deletions.
    unsigned char c[8] = {2, 1, 3, 4, 5, 6, 7, 8};
    hash_entry* ec = t.create(&t, c, &is_new);
    hash_delete_entry(eb);  // a middle entry of the chain
    EXPECT_EQ(t.find(&t, a), ea);
    EXPECT_EQ(t.find(&t, c), ec);
    hash_delete_entry(ec);  // the head
    EXPECT_EQ(t.find(&t, a), ea);
    hash_delete_entry(ea);
    EXPECT_EQ(t.entry_count, 0);
    hash_delete_table(&t);
}

TEST(HashTable, StringKeys) {
    hash_table t;
    // A key size of 0 selects NUL-terminated string keys; the other tests pass the key's length in
    // bytes.
    hash_init(&t, 0);
    int is_new = 0;
    EXPECT_EQ(hash_string_index(&t, ""), 0u);
    hash_entry* empty = t.create(&t, "", &is_new);
    hash_entry* name = t.create(&t, "module.py", &is_new);
    EXPECT_EQ(t.find(&t, ""), empty);
    EXPECT_EQ(t.find(&t, "module.py"), name);
    EXPECT_EQ(t.find(&t, "module.pyc"), nullptr);
    hash_delete_table(&t);
}

TEST(Names, WindowsInterpreterLibraries) {
    struct Case {
        const char16_t* name;
        bool ok, libpython;
    } cases[] = {
        {u"python27.dll", true, false},      {u"PYTHON313.DLL", true, false},  {u"python39_d.dll", true, false},
        {u"python3.dll", false, false},      {u"libpython3.9.dll", true, true}, {u"msys-python3.11.dll", true, false},
        {u"python27.exe", false, false},     {u"pythoncom39.dll", false, false}, {u"x.dll", false, false},
    };
    for (const Case& c : cases) {
        // Reset for each case, so a rejected name must leave the flag false and cannot inherit
        // true from an earlier row.
        bool lib = false;
        EXPECT_EQ(is_python_dll_name(c.name, &lib), c.ok);
        EXPECT_EQ(lib, c.libpython);
    }
    EXPECT_TRUE(is_cygwin_runtime_name(u"CYGWIN1.DLL"));
    EXPECT_FALSE(is_cygwin_runtime_name(u"cygwin1.dl"));
}

// An accepted name needs both major and minor version and the full .so.1.0 ending; an m after the
// version is allowed, a t is not.
TEST(Names, PosixInterpreterLibraries) {
    EXPECT_TRUE(is_libpython_so_name("libpython2.7.so.1.0"));
    EXPECT_TRUE(is_libpython_so_name("libpython3.6m.so.1.0"));
    EXPECT_TRUE(is_libpython_so_name("libpython3.13.so.1.0"));
    EXPECT_FALSE(is_libpython_so_name("libpython3.so"));
    EXPECT_FALSE(is_libpython_so_name("libpython3.12.so"));
    EXPECT_FALSE(is_libpython_so_name("libpython3.13t.so.1.0"));
}

TEST(Names, PreferredHandle) {
    EXPECT_EQ(parse_preferred_handle(u"7ffa1230", 8), 0x7ffa1230u);
    EXPECT_EQ(parse_preferred_handle(u"1f:rest", 7), 0x1fu);
    EXPECT_EQ(parse_preferred_handle(u"zz", 2), 0u);
    EXPECT_EQ(parse_preferred_handle(u"", 0), 0u);
    // Has no terminator, so the length argument alone bounds the parse. Seventeen hex digits of 1
    // need 65 bits, one more than a 64-bit value holds.
    char16_t long_value[41];
    for (auto& c : long_value) c = u'1';
    EXPECT_EQ(parse_preferred_handle(long_value, 40), 0u);
    EXPECT_EQ(parse_preferred_handle(long_value, 17), 0u);  // out of range
}

TEST(Layout, WalkRules) {
    // Each offset is rounded up to the field's size: a takes 0..1, b moves from 1 to 8, c takes
    // 16..20. The null name matches the closing row and gives the end, 20, without tail padding to
    // 24.
    const LayoutRow rows[] = {{"a", 1}, {"b", 8}, {"c", 4}, {nullptr, 0}};
    LayoutContext ctx{8, LayoutPlatform::posix};
    EXPECT_EQ(field_offset_in_layout("a", rows, ctx), 0);
    EXPECT_EQ(field_offset_in_layout("b", rows, ctx), 8);
    EXPECT_EQ(field_offset_in_layout(nullptr, rows, ctx), 20);
    EXPECT_EQ(field_offset_in_layout("zz", rows, ctx), -1);
    // Reused across the calls, so each one must also overwrite fields its version lacks with -1:
    // what_event is set for 3.12 and has to be cleared again for 3.9.
    XpyOffsets o;
    compute_layout_offsets(3, 12, false, LayoutPlatform::windows, &o, nullptr);
    EXPECT_EQ(o.tstate_use_tracing_offset, -1);
    EXPECT_GE(o.tstate_what_event_offset, 0);
    compute_layout_offsets(3, 9, false, LayoutPlatform::windows, &o, nullptr);
    EXPECT_GE(o.tstate_use_tracing_offset, 0);
    EXPECT_EQ(o.tstate_what_event_offset, -1);
    compute_layout_offsets(3, 11, false, LayoutPlatform::posix, &o, nullptr);
    EXPECT_EQ(o.frame_f_back_offset, -1);
    EXPECT_EQ(o.frame_f_trace_offset, -1);
}
