// A fake Windows file system for the tracer's names road: names compared
// ignoring case, 8.3 aliases per component, drives and UNC shares (with or
// without short names), volume serials and 64-bit file indices, and hard links
// or other drive mappings as two names with one identity. It stands in for the
// calls of win32_file_calls and counts them.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pathnames_win32.h"

namespace fakefs {

struct Volume {
    std::string root;       // "C:" or "\\server\share"
    uint32_t serial;
    bool short_names;       // false: GetShortPathNameW fails with ERROR_NOT_SUPPORTED
};

struct Node {
    std::string path;       // long name with its root, e.g. "C:\Program Files\Tool"
    std::string alias;      // the last component's 8.3 name, or empty
    uint64_t index;         // file index; 0: one of its own
    bool no_information;    // GetFileInformationByHandle fails on it
};

struct Layout {
    std::vector<Volume> volumes;
    std::vector<Node> nodes;  // every directory on the way must be listed
    std::string cwd;          // the full name relative names are resolved in
};

// Installs the layout in place of the system calls (and the registry's tables
// anew); Uninstall puts the system calls back.
void Install(const Layout& layout);
void Uninstall();
void SetCurrentDirectory(const std::string& cwd);

// Calls made since the last reset, other than GetLastError.
int Calls();
int CallsTo(const char* name);
void ResetCalls();

}  // namespace fakefs
