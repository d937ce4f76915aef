// The post-install program: records the installation directory, read from the
// registry, in the installation's debug stub.
#pragma once

#include <string>

#include <windows.h>

namespace zelvo::launchers {

// The stub's line for a home (UTF-8, trailing backslash already removed):
// ZELVOHOME = r"<home>" as long as a raw literal can hold the home, else an
// escaped literal with the same value.
std::string StubHomeLine(const std::string& home);

// Replaces every occurrence of `search` in the text-mode file at `path`; the
// file is replaced whole, never left half written. On failure returns false
// with the reason.
bool ReplaceInFile(const std::u16string& path, const std::string& search, const std::string& replacement,
                   std::u16string& reason);

// The whole run for the registry key path given on the command line
// ("/" separated); returns the exit code.
int PatchDebugStub(const std::u16string& key_argument);

}  // namespace zelvo::launchers
