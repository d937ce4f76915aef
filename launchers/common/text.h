// Text helpers the launchers share: formatting into owned UTF-16 strings,
// environment values and command-line quoting (argquote.h).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <windows.h>

#include "argquote.h"

namespace zelvo::launchers {

// The runtime's wide formatting (%s is wide text) into a string of any length.
std::u16string FormatText(const WCHAR* format, ...);
std::u16string FormatTextV(const WCHAR* format, va_list args);

// An environment value; unset and empty both give nothing, as the launchers
// treat them alike.
std::optional<std::u16string> ReadEnvironment(const WCHAR* name);

}  // namespace zelvo::launchers
