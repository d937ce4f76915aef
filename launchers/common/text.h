// Text helpers the launchers share: formatting into owned UTF-16 strings,
// environment values and command-line quoting.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

namespace zelvo::launchers {

// The runtime's wide formatting (%s is wide text) into a string of any length.
std::u16string FormatText(const WCHAR* format, ...);
std::u16string FormatTextV(const WCHAR* format, va_list args);

// An environment value; unset and empty both give nothing, as the launchers
// treat them alike.
std::optional<std::u16string> ReadEnvironment(const WCHAR* name);

// Appends arg in double quotes with the escaping that the runtime's split
// undoes exactly: backslashes before a quote or the closing quote doubled,
// every quote escaped.
void AppendQuoted(std::u16string& line, std::u16string_view arg);

}  // namespace zelvo::launchers
