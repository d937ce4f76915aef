// What a program on this layer needs when it hands text to a host library
// directly (not through the layer), such as an interpreter library loaded with
// LoadLibraryW: the host's wchar_t is UTF-32 where WCHAR is UTF-16, and host
// paths take '/' where Windows paths take '\'. Not part of the Windows API.
#pragma once

#include <cstdint>
#include <string>

#include "windef.h"

namespace zelvo::win32 {

// UTF-16 to the host's wide text; unpaired surrogates become U+FFFD.
std::wstring HostWideString(const WCHAR* text);
// The same for a path, with every backslash turned into a slash.
std::wstring HostWidePath(const WCHAR* path);

// The identity of the file or directory a path names (links followed): the
// host's device and inode, where Windows has the volume serial and file index.
bool HostFileId(const WCHAR* path, uint64_t& volume, uint64_t& file);

}  // namespace zelvo::win32
