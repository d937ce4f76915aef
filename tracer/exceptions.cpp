/*
 * Keeps the tracer's records about exceptions in tables that hang off gSelf. Ignored locations
 * live in a hash table keyed by line, where each entry heads a linked list of filenames. Catch
 * information is a dict from function name to a list of items, which the frame queries search by
 * module and class. Exception information is a dict keyed by frame; it is created by the first
 * store, swept of dead frames on later stores and on forgetting, and released once empty.
 */
#include "exceptions.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "accessors.h"
#include "dprintf.h"
#include "conames.h"
#include "pathnames.h"

namespace tracer {
namespace {

// One ignored file for a line key. The node owns its filename copy and a reference to lineno;
// nodes with the same key are chained from the value of one hash entry.
struct IgnoreNode {
    char* filename;
    PyObject* lineno;
    IgnoreNode* next;
};

// A failed conversion may or may not have set an error. The TypeError is added only when none is
// pending, so false comes with an error in either case.
bool as_int64(PyObject* o, long long* out) {
    if (object_as_int64(o, out)) return true;
    if (!xpy.PyErr_Occurred())
        xpy.PyErr_SetString(xpy.PyExc_TypeError, "a line number must be an integer or a tuple of two integers");
    return false;
}

// A (a, b) tuple is keyed at a + b, anything else as an integer. 1 with the
// key; 0 for a line beyond the 32-bit keys, which no location can have; -1
// with an error for a value that is no line number.
int line_key(PyObject* lineno, int32_t* key) {
    long long value = 0;
    if (xpy_type_check(lineno, xpy.PyTuple_Type)) {
        // Extra items are accepted and ignored; only the first two are read.
        if (xpy.PyTuple_Size(lineno) < 2) {
            xpy.PyErr_SetString(xpy.PyExc_ValueError, "line number tuple needs two items");
            return -1;
        }
        long long a = 0, b = 0;
        if (!as_int64(xpy.PyTuple_GetItem(lineno, 0), &a) || !as_int64(xpy.PyTuple_GetItem(lineno, 1), &b)) {
            return -1;
        }
        // A sum too large for 64 bits is treated like one outside the 32-bit range: no key and no
        // error. The tuple (10, 5) gives key 15.
        if (__builtin_add_overflow(a, b, &value)) return 0;
    } else if (!as_int64(lineno, &value)) {
        return -1;
    }
    if (value < INT32_MIN || value > INT32_MAX) return 0;
    *key = static_cast<int32_t>(value);
    return 1;
}

void free_node(IgnoreNode* node) {
    std::free(node->filename);
    xpy_xdecref(node->lineno);
    std::free(node);
}

// References to the frame from the traceback's entries and their callers;
// 0 once the traceback is too long to count.
Py_ssize_t traceback_references(PyObject* tb, PyObject* frame) {
    // Every traceback entry refers to its frame, and every frame to its caller, so each chain is
    // walked to its end. If main calls f and the traceback has an entry for both, main is counted
    // twice: once for its own entry and once as the caller of f.
    Py_ssize_t count = 0;
    int entries = 0;
    Ref entry = Ref::borrow(tb);
    while (entry && xpy_type_check(entry.get(), xpy.PyTraceBack_Type)) {
        // Giving up returns 0 rather than the partial count, so nothing is subtracted and the
        // caller treats the frame as still in use.
        if (++entries > 1000) return 0;
        Ref tb_frame = Ref::steal(xpy.PyObject_GetAttrString(entry.get(), "tb_frame"));
        for (Ref f = std::move(tb_frame); f && is_frame(f.get());) {
            if (f.get() == frame) count += 1;
            f = Ref::steal(get_frame_back(f.get()));
        }
        entry = Ref::steal(xpy.PyObject_GetAttrString(entry.get(), "tb_next"));
    }
    // A failed attribute read ends the walk like a normal end, and its error is dropped here.
    xpy.PyErr_Clear();
    return count;
}

// The dict's key is itself one reference, so a count below 2 means that nothing else holds the
// frame. A stored traceback also keeps its frames alive, so its references are taken off first: a
// count of 3 with 2 from the traceback leaves 1, and the frame is dead.
bool frame_refcount_is_dead(PyObject* frame, PyObject* info) {
    if (refcount_of(frame) < 2) return true;
    if (is_exact(info, xpy.PyTuple_Type) && xpy.PyTuple_Size(info) >= 3) {
        PyObject* tb = xpy.PyTuple_GetItem(info, 2);
        if (xpy_type_check(tb, xpy.PyTraceBack_Type)) return refcount_of(frame) - traceback_references(tb, frame) < 2;
    }
    return false;
}

void gc_exc_info_for_frame() {
    PyObject* dict = gSelf.frame_exc_info;
    if (!dict) return;
    // Dead keys are gathered first because a dict must not lose entries during PyDict_Next. The
    // pointers are borrowed and stay valid through the dict's own references until each key is
    // deleted. A pass takes at most 100; the rest wait for a later call.
    PyObject* dead[100];
    int count = 0;
    Py_ssize_t pos = 0;
    PyObject *key, *value;
    while (count < 100 && xpy.PyDict_Next(dict, &pos, &key, &value)) {
        if (frame_refcount_is_dead(key, value)) dead[count++] = key;
    }
    for (int i = 0; i < count; ++i) {
        if (xpy.PyDict_DelItem(dict, dead[i]) != 0) {
            DPRINTF(DPRINTF_EXCEPTIONS, "PyDict_DelItem failed in gc_exc_info_for_frame()\n");
            xpy.PyErr_Clear();
            return;
        }
    }
}

}  // namespace

void clear_exception_ignores() {
    hash_for_each(&gSelf.exc_ignore_table, [](hash_entry* entry) {
        for (auto* node = static_cast<IgnoreNode*>(entry->value); node;) {
            // Read before free_node releases the node that holds it.
            IgnoreNode* next = node->next;
            free_node(node);
            node = next;
        }
        hash_delete_entry(entry);
    });
    hash_delete_table(&gSelf.exc_ignore_table);
    // A deleted table answers every find and create with null, so it must be initialised again
    // before it can take new locations. The 4 is the key size in bytes, matching the int32_t keys.
    hash_init(&gSelf.exc_ignore_table, 4);
}

// Adds or removes one location. Adding a location twice, or removing one that is not there,
// succeeds without a change.
int ignore_exception_loc(const char* filename, PyObject* lineno, int ignore) {
    int32_t key = 0;
    int known = line_key(lineno, &key);
    if (known < 0) return -1;
    if (known == 0) {
        if (!ignore) return 0;  // never ignored, so nothing to forget
        xpy.PyErr_SetString(xpy.PyExc_ValueError, "line number out of range");
        return -1;
    }
    if (ignore) {
        hash_entry* entry = hash_find_int(&gSelf.exc_ignore_table, key);
        for (auto* n = entry ? static_cast<IgnoreNode*>(entry->value) : nullptr; n; n = n->next) {
            if (samefile(filename, n->filename)) return 0;
        }
        // The node and the filename copy are made before the hash entry, so running out of memory
        // cannot leave an entry with an empty list in the table. Freeing null is harmless, which
        // lets one branch handle all three failures.
        auto* node = static_cast<IgnoreNode*>(std::calloc(1, sizeof(IgnoreNode)));
        char* copy = node ? strdup(filename) : nullptr;
        int is_new = 0;
        entry = copy ? hash_create_int(&gSelf.exc_ignore_table, key, &is_new) : nullptr;
        if (!entry) {
            std::free(copy);
            std::free(node);
            xpy.PyErr_SetString(xpy.PyExc_MemoryError, "Out of memory");
            return -1;
        }
        node->filename = copy;
        node->lineno = new_ref(lineno);
        // A newly created entry has a null value, which ends the list; otherwise the new node goes
        // in front of the existing ones.
        node->next = static_cast<IgnoreNode*>(entry->value);
        entry->value = node;
        return 0;
    }
    hash_entry* entry = hash_find_int(&gSelf.exc_ignore_table, key);
    if (!entry) return 0;
    // Walks the links rather than the nodes, so the first node, whose link is entry->value itself,
    // is removed in the same way as a later one.
    for (IgnoreNode** link = reinterpret_cast<IgnoreNode**>(&entry->value); *link; link = &(*link)->next) {
        // Removal compares the exact spelling of the name, whereas adding and looking up go
        // through samefile.
        if (std::strcmp((*link)->filename, filename) == 0) {
            IgnoreNode* node = *link;
            *link = node->next;
            free_node(node);
            break;
        }
    }
    // An entry is kept only while it has nodes, so the last removal also takes the key out of the
    // table.
    if (!entry->value) hash_delete_entry(entry);
    return 0;
}

int exception_loc_ignored(const char* filename, PyObject* lineno) {
    int32_t key = 0;
    int known = line_key(lineno, &key);
    // A line outside the 32-bit range is reported as not ignored, since ignore_exception_loc
    // refuses to store one; an error passes through as -1.
    if (known <= 0) return known;
    hash_entry* entry = hash_find_int(&gSelf.exc_ignore_table, key);
    for (auto* n = entry ? static_cast<IgnoreNode*>(entry->value) : nullptr; n; n = n->next) {
        if (samefile(filename, n->filename)) return 1;
    }
    return 0;
}

void set_stop_excepts(PyObject*& slot, PyObject* tuple) {
    // The slot is null whenever there is nothing to match, whether the tuple was null or empty;
    // get_stop_excepts turns that back into an empty tuple.
    clear_ref(slot);
    if (tuple && xpy.PyTuple_Size(tuple) > 0) slot = new_ref(tuple);
}

PyObject* get_stop_excepts(PyObject* slot) { return slot ? new_ref(slot) : xpy.PyTuple_New(0); }

// Groups the items by function name: items for run, run and main become a list of two under "run"
// and a list of one under "main". List order is kept, and it matters because find_catch_info
// returns the first match.
int set_exc_catch_info_list_impl(PyObject* list) {
    // The old information goes whatever follows. A value that is not a list, or an empty list,
    // therefore switches the feature off and returns 0, and a failure leaves it off with -1.
    clear_ref(gSelf.catch_info);
    if (!xpy_type_check(list, xpy.PyList_Type)) return 0;
    Py_ssize_t n = xpy.PyList_Size(list);
    if (n < 0) return -1;
    if (n == 0) return 0;
    PyObject* dict = xpy.PyDict_New();
    if (!dict) return -1;
    PyObject* co_name = attr_name(Attr::co_name);
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject* item = xpy.PyList_GetItem(list, i);
        PyObject* name = co_name ? xpy.PyObject_GetAttr(item, co_name) : nullptr;
        if (!name) {
            xpy_decref(dict);
            return -1;
        }
        PyObject* items = xpy.PyDict_GetItem(dict, name);
        bool ok;
        if (items) {
            ok = xpy.PyList_Append(items, item) == 0;
        } else {
            PyObject* fresh = xpy.PyList_New(0);
            ok = fresh && xpy.PyList_Append(fresh, item) == 0 && xpy.PyDict_SetItem(dict, name, fresh) == 0;
            // PyDict_SetItem takes its own reference, so this one is released on success and
            // failure alike.
            xpy_xdecref(fresh);
        }
        xpy_decref(name);
        if (!ok) {
            xpy_decref(dict);
            return -1;
        }
    }
    // Stored only when complete, so a lookup cannot meet a half-filled dict.
    gSelf.catch_info = dict;
    return 0;
}

void clear_catch_info_state() {
    clear_ref(gSelf.catch_info);
    gSelf.ignored_top_level = 0;
}

namespace {

// 1 when the item names the frame's class (or any, "*"), 0 when not, -1 on error.
int containing_class(PyObject* item, PyObject* frame) {
    Ref wanted = Ref::steal(xpy.PyObject_GetAttrString(item, "containing_class"));
    if (!wanted || !is_str(wanted.get()) || !is_frame(frame)) return -1;
    const char* text = pystr_as_utf8(wanted.get());
    if (!text) return -1;
    // Tested before the class is looked up, so the wildcard also accepts functions outside a
    // class.
    if (std::strcmp(text, "*") == 0) return 1;
    Ref globals = Ref::steal(get_frame_globals(frame));
    Ref code = Ref::steal(get_frame_code(frame));
    if (!globals || !code) return -1;
    Ref cls = Ref::steal(find_class_in_dict(globals.get(), code.get()));
    if (!cls) return -1;
    // None is an answer, namely no class for this code, and only rules the item out; a null from
    // find_class_in_dict is an error and ends the whole search.
    if (cls.get() == xpy.Py_None) return 0;
    Ref name = Ref::steal(get_class_name(cls.get()));
    if (!name) return -1;
    return object_name_equals(name.get(), wanted.get()) ? 1 : 0;
}

// A new reference to the first catch-info item for the frame's function, or null.
PyObject* find_catch_info(PyObject* frame) {
    DPRINTF(DPRINTF_EXCEPTIONS, "entering find_catch_info\n");
    if (!gSelf.catch_info || !is_frame(frame)) {
        DPRINTF(DPRINTF_EXCEPTIONS, "  null dict or not frame\n");
        return nullptr;
    }
    // The function name narrows the search to one list; the loop below then checks module and
    // class for each item in it.
    Ref name = Ref::steal(get_code_name(frame));
    PyObject* items = name ? xpy.PyDict_GetItem(gSelf.catch_info, name.get()) : nullptr;
    if (!items) {
        DPRINTF(DPRINTF_EXCEPTIONS, "  null info_list; looking for %s\n", object_str_for_log(name.get()));
        xpy.PyErr_Clear();
        return nullptr;
    }
    bool failed = false;
    if (!xpy_type_check(items, xpy.PyList_Type)) {
        DPRINTF(DPRINTF_EXCEPTIONS, "  not list\n");
        failed = true;
    }
    Ref held = Ref::borrow(items);  // the items' attribute reads may run Python code
    Py_ssize_t n = failed ? 0 : xpy.PyList_Size(items);
    for (Py_ssize_t i = 0; i < n && !failed; ++i) {
        // Held because reading its attributes may run code that changes the list. If the list has
        // shrunk meanwhile, the null item ends the loop.
        Ref item = Ref::borrow(xpy.PyList_GetItem(items, i));
        if (!item) break;
        Ref module = Ref::steal(xpy.PyObject_GetAttrString(item.get(), "mod_name"));
        if (!module) {
            failed = true;
            break;
        }
        if (!is_str(module.get())) continue;
        const char* text = pystr_as_utf8(module.get());
        if (!text) {
            failed = true;
            break;
        }
        // The wildcard skips the module test. Otherwise the item's mod_name must equal __name__ in
        // the frame's globals, and a frame without that name fails the search instead of just
        // skipping the item.
        if (std::strcmp(text, "*") != 0) {
            Ref globals = Ref::steal(get_frame_globals(frame));
            PyObject* own = globals && xpy_type_check(globals.get(), xpy.PyDict_Type)
                                ? xpy.PyDict_GetItemString(globals.get(), "__name__")
                                : nullptr;
            if (!own) {
                failed = true;
                break;
            }
            if (!object_name_equals(own, module.get())) continue;
        }
        DPRINTF(DPRINTF_EXCEPTIONS, "  match1\n");
        int in_class = containing_class(item.get(), frame);
        if (in_class < 0) {
            failed = true;
            break;
        }
        if (in_class == 0) continue;
        DPRINTF(DPRINTF_EXCEPTIONS, "  match2\n");
        return item.release();
    }
    if (failed) DPRINTF(DPRINTF_EXCEPTIONS, "  failure\n");
    // No match and a failure both end as null without an error, so callers cannot tell them apart
    // except in the log.
    xpy.PyErr_Clear();
    return nullptr;
}

// The item's prints and parent flags; false (cleared) when they cannot be read.
bool prints_and_parent(PyObject* item, int* prints, int* parent) {
    // An attribute that cannot be read is given -1, the same value PyObject_IsTrue returns on
    // error, so one test covers every failure.
    Ref p = Ref::steal(xpy.PyObject_GetAttrString(item, "prints"));
    Ref q = p ? Ref::steal(xpy.PyObject_GetAttrString(item, "parent")) : Ref();
    *prints = p ? xpy.PyObject_IsTrue(p.get()) : -1;
    *parent = q ? xpy.PyObject_IsTrue(q.get()) : -1;
    if (*prints < 0 || *parent < 0) {
        xpy.PyErr_Clear();
        return false;
    }
    return true;
}

}  // namespace

int frame_prints_exc(PyObject* frame) {
    Ref item = Ref::steal(find_catch_info(frame));
    DPRINTF(DPRINTF_EXCEPTIONS, "frame_prints_exc");
    if (!item) {
        DPRINTF(DPRINTF_EXCEPTIONS, "catch_info == NULL\n");
        return 0;
    }
    int prints = 0, parent = 0;
    if (!prints_and_parent(item.get(), &prints, &parent)) {
        DPRINTF(DPRINTF_EXCEPTIONS, "get_prints_and_parent failed\n");
        return 0;
    }
    DPRINTF(DPRINTF_EXCEPTIONS, "prints=%i, parent=%i\n", prints, parent);
    // Needs prints set and parent clear. An item with both set is answered by
    // get_prints_and_parent instead.
    return prints && !parent ? 1 : 0;
}

int get_prints_and_parent(PyObject* frame) {
    Ref item = Ref::steal(find_catch_info(frame));
    Ref back = Ref::steal(get_frame_back(frame));
    // A frame with no caller gives 1 whatever its catch information says, so this test comes
    // before the one for a missing item.
    if (!back) {
        xpy.PyErr_Clear();
        return 1;
    }
    if (!item) return 0;
    int prints = 0, parent = 0;
    if (!prints_and_parent(item.get(), &prints, &parent)) return 0;
    return prints && parent ? 1 : 0;
}

void set_frame_exc_info(PyObject* frame, PyObject* info) {
    DPRINTF(DPRINTF_EXCEPTIONS, "entering set_frame_exc_info for frame %s\n", frame_location_str(frame));
    if (gSelf.frame_exc_info) {
        // Sweeping before the insertion keeps frames that have finished from piling up in the
        // dict. It also spares the new frame, which is not yet in there unless it was stored
        // before.
        gc_exc_info_for_frame();
        xpy.PyErr_Clear();
    } else if (!(gSelf.frame_exc_info = xpy.PyDict_New())) {
        xpy.PyErr_Clear();
        DPRINTF(DPRINTF_FLOW, "  set_frame_exc_info failed\n");
        return;
    }
    // The dict now holds references to both the frame and its info, which is why
    // frame_refcount_is_dead has to discount them. Storing again for the same frame replaces the
    // earlier info.
    if (xpy.PyDict_SetItem(gSelf.frame_exc_info, frame, info) != 0) {
        DPRINTF(DPRINTF_FLOW, "  set_frame_exc_info failed\n");
        xpy.PyErr_Clear();
    }
}

PyObject* lookup_frame_exc_info(PyObject* frame) {
    if (!gSelf.frame_exc_info) return nullptr;
    return xpy.PyDict_GetItem(gSelf.frame_exc_info, frame);
}

void forget_frame_exc_info_now(PyObject* frame) {
    DPRINTF(DPRINTF_EXCEPTIONS, "entering forget_frame_exc_info for frame %s\n", frame_location_str(frame));
    if (!gSelf.frame_exc_info) return;
    // The dict calls and the sweep below clear errors, which must not take away an exception that
    // was pending on entry.
    SavedError saved;
    // Looked up first because deleting a missing key would raise KeyError, and a frame without
    // stored info is an ordinary case.
    if (xpy.PyDict_GetItem(gSelf.frame_exc_info, frame) && xpy.PyDict_DelItem(gSelf.frame_exc_info, frame) != 0)
        xpy.PyErr_Clear();
    gc_exc_info_for_frame();
    // Releasing the empty dict lets the inline forget_frame_exc_info skip this call again on later
    // returns. A size of -1 also ends here, with its error cleared.
    if (xpy.PyDict_Size(gSelf.frame_exc_info) <= 0) {
        xpy.PyErr_Clear();
        clear_ref(gSelf.frame_exc_info);
    }
}

}  // namespace tracer
