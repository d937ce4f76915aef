/*
 * Answers the tracer's Win32 file calls from a layout held in memory, with one static State behind
 * them all. A wide name is narrowed, split into root and components, and walked to a node's
 * position in the layout, which also makes up its handle. Install has to come first: it sets the
 * layout, clears the counts, swaps the call table and rebuilds the registry. Uninstall restores
 * the call table alone.
 */
#include "fake_files.h"

#include <cstdlib>
#include <cstring>
#include <map>

namespace fakefs {
namespace {

using wtext = std::u16string;

// Handles are positions in layout.nodes, so a handle means something only until the layout is
// replaced.
struct State {
    Layout layout;
    std::map<std::string, int> calls;
    DWORD last_error = 0;
};
State state;

int Count(const char* name) {
    state.calls[name] += 1;
    return 0;
}

// Folds ASCII only: bytes from 0x80 up stay as they are, so names that differ in the case of such
// a letter are different names.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
std::string Lowered(std::string s) {
    for (char& c : s) c = Lower(c);
    return s;
}

// The fake's names are ASCII, or bytes a host holds (0x80 and above, each the
// lone surrogate U+DC80..U+DCFF in a wide name, as the host layer keeps them).
std::string Narrow(const wtext& w) {
    std::string out;
    for (char16_t c : w) {
        // 0xDCE9 becomes the byte 0xE9. Wide characters outside both ranges all turn into '?', so
        // they can't be told apart afterwards.
        out.push_back(c < 0x80                       ? static_cast<char>(c)
                      : c >= 0xDC80 && c <= 0xDCFF ? static_cast<char>(c - 0xDC00)
                                                   : '?');
    }
    return out;
}
wtext Wide(const std::string& s) {
    wtext out;
    for (char c : s) {
        // Where char is signed, 0xE9 would be negative and pass the test for ASCII, hence the
        // unsigned byte.
        auto byte = static_cast<unsigned char>(c);
        out.push_back(static_cast<char16_t>(byte < 0x80 ? byte : 0xDC00 + byte));
    }
    return out;
}

// The 0 returned is the failure value of the DWORD and BOOL calls, so they can return Fail(...)
// directly. A successful call leaves last_error alone.
DWORD Fail(DWORD error) {
    state.last_error = error;
    return 0;
}

// Splits a name into its root ("C:", "\\server\share") and components; the
// long-name prefixes are taken off first. False for a name with no root.
bool Split(std::string name, std::string* root, std::vector<std::string>* parts) {
    for (char& c : name) {
        if (c == '/') c = '\\';
    }
    // The UNC prefix is tested first because it also begins with the shorter one.
    // "\\?\UNC\server\share\x" loses 8 characters and becomes "\\server\share\x".
    if (name.rfind("\\\\?\\UNC\\", 0) == 0) name = "\\\\" + name.substr(8);
    else if (name.rfind("\\\\?\\", 0) == 0) name = name.substr(4);
    size_t at;
    if (name.rfind("\\\\", 0) == 0) {
        size_t server = name.find('\\', 2);
        if (server == std::string::npos) return false;
        size_t share = name.find('\\', server + 1);
        // With nothing after the share, the whole name is the root and no components follow.
        at = share == std::string::npos ? name.size() : share;
        *root = name.substr(0, at);
    } else if (name.size() >= 2 && name[1] == ':') {
        *root = name.substr(0, 2);
        at = 2;
    } else {
        return false;
    }
    parts->clear();
    while (at < name.size()) {
        size_t end = name.find('\\', at);
        if (end == std::string::npos) end = name.size();
        // Empty pieces are dropped, so doubled and trailing backslashes don't matter: "C:\a\\b\"
        // gives "a" and "b".
        if (end > at) parts->push_back(name.substr(at, end - at));
        at = end + 1;
    }
    return true;
}

// The pointer leads into state.layout and goes stale when a new layout is installed.
const Volume* VolumeOf(const std::string& root) {
    for (const Volume& v : state.layout.volumes) {
        if (Lowered(v.root) == Lowered(root)) return &v;
    }
    return nullptr;
}

// The node a name reaches by long names or aliases, component by component;
// -1 when a component is missing, -2 for the volume's root itself.
int Walk(const std::string& root, const std::vector<std::string>& parts) {
    if (!VolumeOf(root)) return -1;
    if (parts.empty()) return -2;
    std::string parent = Lowered(root);
    int found = -1;
    for (const std::string& part : parts) {
        found = -1;
        for (size_t i = 0; i < state.layout.nodes.size(); ++i) {
            const Node& node = state.layout.nodes[i];
            std::string lowered = Lowered(node.path);
            size_t slash = lowered.rfind('\\');
            // Only direct children of the parent count. "C:\Proj" cut at its last backslash leaves
            // "c:", which is how the root is held in parent.
            if (lowered.substr(0, slash) != parent) continue;
            std::string leaf = lowered.substr(slash + 1);
            if (leaf == Lowered(part) || (!node.alias.empty() && Lowered(node.alias) == Lowered(part))) {
                found = static_cast<int>(i);
                break;
            }
        }
        if (found < 0) return -1;
        // The stored long path becomes the parent, not the spelling asked for. After "PROGRA~1"
        // matches, the parent is "c:\program files", under which "Tool" is listed.
        parent = Lowered(state.layout.nodes[found].path);
    }
    return found;
}

// The name with each component in its stored long form, or its alias.
std::string Spelled(const std::string& root, const std::vector<std::string>& parts, bool short_form) {
    std::string out = root;
    std::vector<std::string> prefix;
    for (const std::string& part : parts) {
        prefix.push_back(part);
        // Walk's result is used as an index unchecked: the caller has already ruled out -1 for the
        // full name, and prefix is never empty here, so -2 can't come back.
        const Node& node = state.layout.nodes[Walk(root, prefix)];
        std::string leaf = node.path.substr(node.path.rfind('\\') + 1);
        // A component without an alias keeps its long name in the short form too.
        out += "\\" + (short_form && !node.alias.empty() ? node.alias : leaf);
    }
    if (parts.empty()) out += "\\";
    return out;
}

// Keeps the Win32 length rule: "C:\Proj" has 7 characters, so a size of 8 returns 7, while a size
// of 7 returns 8, terminator included, and leaves the buffer untouched.
DWORD CopyOut(const std::string& text, LPWSTR buffer, DWORD size) {
    wtext w = Wide(text);
    if (w.size() + 1 > size) return static_cast<DWORD>(w.size() + 1);
    std::memcpy(buffer, w.c_str(), (w.size() + 1) * sizeof(WCHAR));
    return static_cast<DWORD>(w.size());
}

DWORD FakeGetFullPathNameW(LPCWSTR name, DWORD size, LPWSTR buffer, LPWSTR*) {
    Count("GetFullPathNameW");
    std::string text = Narrow(name);
    if (text.empty()) return Fail(ERROR_INVALID_NAME);
    for (char& c : text) {
        if (c == '/') c = '\\';
    }
    if (text.rfind("\\\\?\\", 0) == 0) {
        // Taken as it stands.
        return CopyOut(text, buffer, size);
    }
    std::string root;
    std::vector<std::string> parts;
    if (!Split(text, &root, &parts)) {
        // A name with no root is resolved after the current directory: "Mod.py" in "C:\Proj"
        // becomes "C:\Proj\Mod.py". No node is looked up, so missing files get a full name as
        // well.
        if (!Split(state.layout.cwd + "\\" + text, &root, &parts)) return Fail(ERROR_INVALID_NAME);
    }
    std::vector<std::string> kept;
    for (const std::string& part : parts) {
        if (part == ".") continue;
        if (part == "..") {
            // At the root there is nothing to take away, so "C:\..\x" gives "C:\x".
            if (!kept.empty()) kept.pop_back();
            continue;
        }
        kept.push_back(part);
    }
    std::string out = root;
    for (const std::string& part : kept) out += "\\" + part;
    if (kept.empty()) out += "\\";
    return CopyOut(out, buffer, size);
}

DWORD PathForm(const char* call, LPCWSTR name, LPWSTR buffer, DWORD size, bool short_form) {
    Count(call);
    std::string root;
    std::vector<std::string> parts;
    if (!Split(Narrow(name), &root, &parts)) return Fail(ERROR_INVALID_NAME);
    // Walk also gives -1 for an unknown volume, so VolumeOf can't be null on the next line. The
    // root's -2 passes.
    if (Walk(root, parts) == -1) return Fail(ERROR_FILE_NOT_FOUND);
    if (short_form && !VolumeOf(root)->short_names) return Fail(ERROR_NOT_SUPPORTED);
    return CopyOut(Spelled(root, parts, short_form), buffer, size);
}

DWORD FakeGetLongPathNameW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    return PathForm("GetLongPathNameW", name, buffer, size, false);
}
DWORD FakeGetShortPathNameW(LPCWSTR name, LPWSTR buffer, DWORD size) {
    return PathForm("GetShortPathNameW", name, buffer, size, true);
}

// The offset keeps node 0 from being a null handle. The root's -2 becomes 0xFFFE, which is neither
// null nor INVALID_HANDLE_VALUE.
HANDLE Handle(int node) { return reinterpret_cast<HANDLE>(static_cast<intptr_t>(0x10000 + node)); }
int NodeOf(HANDLE h) { return static_cast<int>(reinterpret_cast<intptr_t>(h) - 0x10000); }

HANDLE FakeFindFirstFileW(LPCWSTR name, LPWIN32_FIND_DATAW data) {
    Count("FindFirstFileW");
    std::string root;
    std::vector<std::string> parts;
    std::string text = Narrow(name);
    // The search takes "\\?\" names only, as the road gives them.
    if (text.rfind("\\\\?\\", 0) != 0 || !Split(text, &root, &parts)) {
        Fail(ERROR_INVALID_NAME);
        return INVALID_HANDLE_VALUE;
    }
    int node = Walk(root, parts);
    // Catches -2 as well: a volume's root has no entry of its own to find.
    if (node < 0) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    *data = WIN32_FIND_DATAW{};
    const Node& n = state.layout.nodes[node];
    wtext leaf = Wide(n.path.substr(n.path.rfind('\\') + 1)), alias = Wide(n.alias);
    // copy() writes no terminator; the zeroed structure supplies it, as both limits stop short of
    // the array's end.
    leaf.copy(data->cFileName, MAX_PATH - 1);
    alias.copy(data->cAlternateFileName, 13);
    return Handle(node);
}

BOOL FakeFindClose(HANDLE) {
    Count("FindClose");
    return TRUE;
}

HANDLE FakeCreateFileW(LPCWSTR name, DWORD, DWORD, LPSECURITY_ATTRIBUTES, DWORD, DWORD, HANDLE) {
    Count("CreateFileW");
    std::string root;
    std::vector<std::string> parts;
    int node = Split(Narrow(name), &root, &parts) ? Walk(root, parts) : -1;
    // Only -1 fails here, so a volume's root can be opened, though asking for its information then
    // gives ERROR_INVALID_HANDLE.
    if (node == -1) {
        Fail(ERROR_FILE_NOT_FOUND);
        return INVALID_HANDLE_VALUE;
    }
    return Handle(node);
}

BOOL FakeGetFileInformationByHandle(HANDLE file, LPBY_HANDLE_FILE_INFORMATION info) {
    Count("GetFileInformationByHandle");
    int node = NodeOf(file);
    if (node < 0 || static_cast<size_t>(node) >= state.layout.nodes.size()) return Fail(ERROR_INVALID_HANDLE);
    const Node& n = state.layout.nodes[node];
    if (n.no_information) return Fail(ERROR_NOT_SUPPORTED);
    std::string root;
    std::vector<std::string> parts;
    Split(n.path, &root, &parts);
    *info = BY_HANDLE_FILE_INFORMATION{};
    info->dwVolumeSerialNumber = VolumeOf(root)->serial;
    // Node 4 without an index gets 1004. A layout's own indices should stay clear of these
    // numbers, or two files on one volume look like one.
    uint64_t index = n.index ? n.index : 1000 + static_cast<uint64_t>(node);
    info->nFileIndexHigh = static_cast<DWORD>(index >> 32);
    info->nFileIndexLow = static_cast<DWORD>(index);
    return TRUE;
}

BOOL FakeCloseHandle(HANDLE) {
    Count("CloseHandle");
    return TRUE;
}

DWORD FakeGetLastError() { return state.last_error; }

void ResetRegistry() {
    using tracer::gPaths;
    // The tables whose entry values are freed along with them; failed_paths is left out and only
    // has its table deleted.
    tracer::hash_table* owned[] = {&gPaths.absname_cache,        &gPaths.lower_absname_cache, &gPaths.short_name_cache,
                                   &gPaths.fileno_cache,         &gPaths.canonical_by_fileno, &gPaths.canonical_by_absname,
                                   &gPaths.canonical_by_checksum};
    if (gPaths.ready) {
        for (tracer::hash_table* table : owned) {
            // Values go before their table, since the entries that lead to them are gone
            // afterwards.
            tracer::hash_for_each(table, [](tracer::hash_entry* e) { std::free(e->value); });
            tracer::hash_delete_table(table);
        }
        tracer::hash_delete_table(&gPaths.failed_paths);
        gPaths.ready = 0;
    }
    tracer::path_tables_init(&tracer::kWin32Road);
}

}  // namespace

void Install(const Layout& layout) {
    state.layout = layout;
    state.calls.clear();
    tracer::gWin32Calls = {FakeGetFullPathNameW, FakeGetLongPathNameW, FakeGetShortPathNameW,
                           FakeFindFirstFileW,   FakeFindClose,        FakeCreateFileW,
                           FakeGetFileInformationByHandle,             FakeCloseHandle,
                           FakeGetLastError};
    tracer::win32_set_code_page(CP_UTF8);
    ResetRegistry();
}

void Uninstall() { tracer::gWin32Calls = tracer::kSystemWin32Calls; }

// The registry's tables and the counts are kept, so later lookups run against whatever was cached
// under the old directory.
void SetCurrentDirectory(const std::string& cwd) { state.layout.cwd = cwd; }

int Calls() {
    int total = 0;
    for (const auto& entry : state.calls) total += entry.second;
    return total;
}

int CallsTo(const char* name) {
    auto it = state.calls.find(name);
    // Looked up with find, so asking about a call never made adds no entry.
    return it == state.calls.end() ? 0 : it->second;
}

void ResetCalls() { state.calls.clear(); }

}  // namespace fakefs
