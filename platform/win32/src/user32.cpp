// Message boxes without a window system, and wsprintfW.
#include <cstdio>
#include <cstdlib>

#include "internal.h"

using namespace zelvo::win32;

namespace {

// The answer a box gives when its first button is pressed, by button set.
constexpr INT kFirstButton[] = {IDOK, IDOK, 3 /*IDABORT*/, IDYES, IDYES, 4 /*IDRETRY*/, IDCANCEL};

}  // namespace

INT MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType) {
  const std::u16string_view caption = lpCaption ? std::u16string_view(lpCaption) : u"Error";
  const std::u16string_view text = WideView(lpText);
  std::fprintf(stderr, "%s: %s\n", Utf8FromWide(caption).c_str(), Utf8FromWide(text).c_str());
  std::fflush(stderr);
  if (const char* log = std::getenv("ZELVO_WIN32_MESSAGEBOX_LOG"); log && *log) {
    if (FILE* file = std::fopen(log, "ae")) {
      std::fprintf(file, "{\"owner\": %llu, \"type\": %u, \"caption\": %s, \"text\": %s}\n",
                   static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(hWnd)), uType,
                   JsonString(caption).c_str(), JsonString(text).c_str());
      std::fclose(file);
    }
  }
  const UINT buttons = uType & 0xF;
  return buttons < std::size(kFirstButton) ? kFirstButton[buttons] : IDOK;
}

INT wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...) {
  constexpr size_t kLimit = 1024;  // Windows' own cap, NUL included
  va_list args;
  va_start(args, lpFmt);
  std::u16string text;
  FormatWide(text, lpFmt, args);
  va_end(args);
  if (text.size() > kLimit - 1) text.resize(kLimit - 1);
  text.copy(lpOut, text.size());
  lpOut[text.size()] = u'\0';
  return static_cast<INT>(text.size());
}
