// What the IDE launcher and the post-install program share about an
// installation: paths under its directory, the registry value that records
// it, and the one way they report a failure.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zelvo::launchers {

// base, then a backslash unless base already ends in one or a slash, then
// relative; an empty part or an absolute relative part (leading separator or
// drive colon) gives the other part alone.
std::u16string JoinPath(std::u16string_view base, std::u16string_view relative);

// True when the path names something that exists and is not a directory.
bool IsExistingFile(const std::u16string& path);

// The value "ZELVOHOME" under key_path, current user first, then machine.
// The data is read into 4096 bytes and taken up to its first NUL within them.
std::optional<std::u16string> ReadInstalledHome(const std::u16string& key_path);

// Removes one trailing backslash.
void DropTrailingBackslash(std::u16string& path);

enum class MessageSuffix {
  kReport,  // ".  Please report this error to <support address>."
  kPlain,   // "."
};

// One error box, no owner: "<caption> because <reason><suffix>".
void ShowFailure(const WCHAR* caption, std::u16string_view reason, MessageSuffix suffix);

// Called before the box is shown, with caption and text (the console build's trace).
using FailureTrace = void (*)(const std::u16string& caption, const std::u16string& text);
void SetFailureTrace(FailureTrace trace);

}  // namespace zelvo::launchers
