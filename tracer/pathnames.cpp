/*
 * Makes file names absolute and tells files apart by asking the running interpreter's own os
 * module, so the answers match what the debugged program sees. Names are joined to os.getcwd() and
 * identity is the device and inode from os.stat; both kinds of answer go into the tables of
 * gPaths. pathcanon_create has to run first, since it sets up those tables and picks the road, a
 * set of function pointers. samefile then uses the Windows comparison or the shared number-based
 * one, depending on that road.
 */
#include "pathnames.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "accessors.h"
#include "dprintf.h"
#if defined(_WIN32)
#include "pathnames_win32.h"
#include "tracer_state.h"
#endif

namespace tracer {

namespace {

// The current directory through the os module, as the program sees it.
bool current_directory(std::string* out) {
    // PySys_GetObject and PyDict_GetItemString lend their results, so the registry takes its own
    // reference before keeping the module for later calls.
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
    // Declared outside the branch so that whatever it holds for the text lives until the copy
    // below.
    Ref keep;
    if (result) {
        text = (py2() && xpy_type_check(result, xpy.PyString_Type)) ? xpy.PyString_AsString(result)
                                                                   : pystr_as_host_name(result, &keep);
        if (!text) xpy.PyErr_Clear();
    }
    if (!text) {
        DPRINTF(DPRINTF_PATHS, "getcwd() returned NULL; errno = %i\n", errno);
        xpy_xdecref(result);
        return false;
    }
    // Copy before the release: for a 2.x byte string the text points into the result object
    // itself.
    out->assign(text);
    xpy_decref(result);
    return true;
}

// os.stat's device and inode, 64 bits each: 1 found, 0 missing, -1 failure.
int os_stat_dev_ino(const char* path, unique_fileno* out) {
    if (cached_fileno(path, out)) return 1;
    if (path_recently_failed(path)) return 0;
    if (!gPaths.os_module) {
        // Called only for its side effect of filling gPaths.os_module; the directory is thrown
        // away.
        std::string ignored;
        current_directory(&ignored);
    }
    Ref name = Ref::steal(host_name_as_pystr(path));
    PyObject* result = gPaths.os_module && name ? xpy.PyObject_CallMethod(gPaths.os_module, "stat", "O", name.get())
                                                : nullptr;
    if (!result) {
        PyObject *type = nullptr, *value = nullptr, *tb = nullptr;
        // PyErr_Fetch clears the error and hands over three references. Either PyErr_Restore gives
        // them back, and PyErr_Clear then drops them, or the other branch releases them one by
        // one.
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
        remember_path_failure(path);
        return 0;
    }
    long long dev = 0, ino = 0;
    Ref dev_obj = Ref::steal(xpy.PyObject_GetAttrString(result, "st_dev"));
    Ref ino_obj = Ref::steal(xpy.PyObject_GetAttrString(result, "st_ino"));
    xpy_decref(result);
    if (!dev_obj || !ino_obj || !object_as_int64(dev_obj.get(), &dev) || !object_as_int64(ino_obj.get(), &ino)) {
        DPRINTF_FAILURE("Call to os.stat failed\n");
        xpy.PyErr_Clear();
        remember_path_failure(path);
        return -1;
    }
    // The casts keep all 64 bits, so a negative value still compares equal to itself: -1 becomes
    // 0xFFFFFFFFFFFFFFFF.
    out->high = static_cast<uint64_t>(dev);
    out->low = static_cast<uint64_t>(ino);
    store_fileno(path, *out);
    return 1;
}

}  // namespace

const char* posix_absname(const char* path) {
    if (std::strlen(path) > static_cast<size_t>(kMaxPathChars)) {
        DPRINTF(DPRINTF_PATHS, "FAILURE: File name too long: %.200s\n", path);
        return nullptr;
    }
    // Absolute names are stored as given, with no ".." resolved: "/a/../b.py" stays "/a/../b.py".
    if (path[0] == '/') {
        if (const char* hit = cached_text(&gPaths.absname_cache, path)) return hit;
        return store_text(&gPaths.absname_cache, path, path);
    }
    // A relative name means something else after a change of directory:
    // its cache key holds the directory it was resolved in.
    std::string directory;
    if (!current_directory(&directory)) return nullptr;
    // In /home/u, "../a.py" gets the key "/home/u", newline, "../a.py"; the joined
    // "/home/u/../a.py" resolves to "/home/a.py".
    std::string key = directory;
    key += '\n';
    key += path;
    if (const char* hit = cached_text(&gPaths.absname_cache, key.c_str())) return hit;
    std::string joined = directory;
    // In the root directory the slash is already there, so "x.py" becomes "/x.py" and not
    // "//x.py".
    if (joined.empty() || joined.back() != '/') joined += '/';
    joined += path;
    DPRINTF(DPRINTF_PATHS, "In __posix_absname: resolving %s in %s\n", path, directory.c_str());
    std::string resolved = resolve_posix_parts(joined);
    // Checked again because directory and name together can pass the limit when the name alone
    // does not.
    if (resolved.size() > static_cast<size_t>(kMaxPathChars)) return nullptr;
    const char* stored = store_text(&gPaths.absname_cache, key.c_str(), resolved.c_str());
    DPRINTF(DPRINTF_PATHS, "resolved %s to %s\n", path, c_str_for_log(stored));
    return stored;
}

namespace {

char* posix_absname_for_canonical(const char* path) {
    const char* absolute = path[0] == '/' ? path : posix_absname(path);
    if (!absolute) return nullptr;
    // The suffix is cut in place, so this works on a copy and leaves the caller's or the
    // registry's string intact: "/a/b.pyc" gives "/a/b.py".
    char* copy = strdup(absolute);
    if (copy) is_compiled_filename(copy);
    return copy;
}

int posix_fileno_of(const char* path, unique_fileno* out) { return os_stat_dev_ino(path, out); }

const path_road kPosixRoad = {posix_absname_for_canonical, posix_fileno_of, posix_absname};

// Windows interpreters take the Windows road; Cygwin ones and every other
// platform the POSIX one.
const path_road* road_for_this_interpreter() {
#if defined(_WIN32)
    if (!xpy_version.cygwin) {
        win32_set_code_page(py2() ? CP_ACP : CP_UTF8);
        return &kWin32Road;
    }
#endif
    return &kPosixRoad;
}

}  // namespace

// A missing os module is logged but does not fail the setup, because current_directory looks for
// it again when it is first needed.
bool pathcanon_create() {
    path_tables_init(road_for_this_interpreter());
    PyObject* modules = xpy.PySys_GetObject("modules");
    PyObject* os = modules ? xpy.PyDict_GetItemString(modules, "os") : nullptr;
    if (os) {
        gPaths.os_module = new_ref(os);
    } else {
        DPRINTF_FAILURE("Failure to find os module\n");
        xpy.PyErr_Clear();
    }
    return true;
}

int samefile(const char* a, const char* b) {
    if (!a || !b) return 0;
#if defined(_WIN32)
    // The road is tested at run time because a Windows build serving a Cygwin interpreter must go
    // on to the number comparison below, which keeps case significant.
    if (gPaths.road == &kWin32Road) return win32_samefile(a, b, gSelf.use_canonical_pathnames != 0);
#endif
    DPRINTF(DPRINTF_PATHS, "**** SAMEFILE %s %s\n", c_str_for_log(a), c_str_for_log(b));
    return samefile_by_number(a, b, false);
}

}  // namespace tracer
