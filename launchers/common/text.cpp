/*
 * Wraps calls that fill a caller's buffer so that they return owned strings instead.
 */
#include "text.h"

#include <ucrt.h>

namespace zelvo::launchers {

std::u16string FormatTextV(const WCHAR* format, va_list args) {
  // Measuring uses up a va_list, so it works on a copy and args stays fresh for the real
  // formatting.
  va_list measure;
  va_copy(measure, args);
  const int length = _vscwprintf(format, measure);
  va_end(measure);
  if (length <= 0) return {};
  std::u16string text(static_cast<size_t>(length), u'\0');
  vswprintf(text.data(), text.size() + 1, format, args);
  return text;
}

std::u16string FormatText(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  std::u16string text = FormatTextV(format, args);
  va_end(args);
  return text;
}

std::optional<std::u16string> ReadEnvironment(const WCHAR* name) {
  // Windows caps an environment value at 32767 units with its NUL.
  std::u16string value(32767, u'\0');
  const DWORD length = GetEnvironmentVariableW(name, value.data(), static_cast<DWORD>(value.size()));
  // On success the length leaves out the NUL; for a buffer too small it is the size needed.
  if (length == 0 || length >= value.size()) return std::nullopt;
  value.resize(length);
  return value;
}

}  // namespace zelvo::launchers
