// Text at the host boundary: UTF-8 and UTF-16, paths, error codes.
#include <cerrno>
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hostbridge.h"
#include "internal.h"

namespace zelvo::win32 {
namespace {

// Converts text between UTF-8 and UTF-16 and maps error numbers both ways between errno and
// Windows codes. The decoders read one code point and advance an index, the append helpers encode
// one, and the strict or lenient loops over them serve the conversion functions below. Names and
// paths take their own route, in which bytes that are not UTF-8 survive a round trip instead of
// becoming U+FFFD. The last error is kept per thread, and the functions that hand text to a
// caller's buffer report the size needed when it does not fit.
constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 sequence at text[i]; advances i. Overlong forms,
// surrogates and values past U+10FFFF are invalid, as is a cut sequence.
bool DecodeUtf8(std::string_view text, size_t& i, char32_t& out) {
  // The cast matters where char is signed: a byte from 0x80 up would otherwise be negative and
  // fail the comparisons below.
  const auto byte = [&](size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    out = lead;
    ++i;
    return true;
  }
  // The lead byte gives the number of continuation bytes, the smallest value that may use this
  // length, and the top bits of the result.
  int extra;
  char32_t min;
  if ((lead & 0xE0) == 0xC0) {
    extra = 1, min = 0x80, out = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    extra = 2, min = 0x800, out = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    extra = 3, min = 0x10000, out = lead & 0x07;
  } else {
    // A continuation byte or an impossible lead such as 0xFF is skipped alone. Nothing is stored
    // in out here, so callers must not use it after a failure.
    ++i;
    return false;
  }
  size_t k = i + 1;
  for (int n = 0; n < extra; ++n, ++k) {
    if (k >= text.size() || (byte(k) & 0xC0) != 0x80) {
      i = k;  // resume at the byte that broke the sequence
      return false;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    out = (out << 6) | (byte(k) & 0x3F);
  }
  i = k;
  // The index has already moved past the sequence, so a rejected one counts as a single error. C0
  // 80 decodes to 0, which is below its minimum of 0x80, and is refused as overlong.
  return out >= min && out <= 0x10FFFF && !(out >= 0xD800 && out <= 0xDFFF);
}

// Expects a valid code point. Above U+FFFF it takes two units: U+1F600 less 0x10000 is 0xF600,
// whose upper ten bits 0x3D give D83D and whose lower ten bits 0x200 give DE00.
void AppendUtf16(std::u16string& out, char32_t c) {
  if (c >= 0x10000) {
    c -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out.push_back(static_cast<char16_t>(c));
  }
}

// Decodes one UTF-16 code point at text[i]; advances i. An unpaired
// surrogate is invalid.
bool DecodeUtf16(std::u16string_view text, size_t& i, char32_t& out) {
  // The index moves on before any check, so a failure still makes progress and text[i] below is
  // the following unit.
  const char16_t unit = text[i++];
  if (unit < 0xD800 || unit > 0xDFFF) {
    out = unit;
    return true;
  }
  if (unit <= 0xDBFF && i < text.size() && text[i] >= 0xDC00 && text[i] <= 0xDFFF) {
    out = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i++] - 0xDC00);
    return true;
  }
  // Unlike the UTF-8 decoder, this one sets out on failure too. Lenient callers rely on that and
  // append the result without testing the return value.
  out = kReplacement;
  return false;
}

// The lead byte marks the length and every later byte carries six bits: U+00E9 becomes C3 A9.
void AppendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Converts; returns false on the first invalid sequence when `strict`.
bool ToWide(std::string_view text, std::u16string& out, bool strict) {
  out.clear();
  // Enough for the whole result, since one to three bytes give one unit and four bytes give two.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    if (!DecodeUtf8(text, i, c)) {
      if (strict) return false;
      c = kReplacement;
    }
    AppendUtf16(out, c);
  }
  return true;
}

// The opposite direction of ToWide. On a strict failure out holds the part converted so far, so
// the caller has to discard it.
bool ToUtf8(std::u16string_view text, std::string& out, bool strict) {
  out.clear();
  // A starting size only, because one unit can need up to three bytes.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    if (!DecodeUtf16(text, i, c) && strict) return false;
    AppendUtf8(out, c);
  }
  return true;
}

thread_local DWORD t_last_error = ERROR_SUCCESS;

}  // namespace

std::u16string WideFromUtf8(std::string_view text) {
  std::u16string out;
  ToWide(text, out, false);
  return out;
}

std::string Utf8FromWide(std::u16string_view text) {
  std::string out;
  ToUtf8(text, out, false);
  return out;
}

// Returns the text as a JSON string with its quotes. Working on UTF-8 bytes is enough, because
// every byte of a multi-byte character is 0x80 or higher and cannot be mistaken for a quote,
// backslash or control character.
std::string JsonString(std::u16string_view text) {
  std::string out = "\"";
  for (char c : Utf8FromWide(text)) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          char escaped[8];
          std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
          out += escaped;
        } else {
          out.push_back(c);
        }
    }
  }
  return out + "\"";
}

// A null pointer becomes an empty view; the view borrows the caller's text and must not outlive
// it.
std::u16string_view WideView(LPCWSTR text) { return text ? std::u16string_view(text) : std::u16string_view(); }

// Keeps names that are not valid UTF-8 reversible: a stray byte 0x80 to 0xFF becomes the lone low
// surrogate DC80 to DCFF. Valid UTF-8 never decodes to a surrogate, so HostNameFromWide can tell
// the two apart.
std::u16string WideFromHostName(std::string_view bytes) {
  size_t i = 0;
  while (i < bytes.size() && static_cast<unsigned char>(bytes[i]) < 0x80) ++i;
  std::u16string out(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(i));
  while (i < bytes.size()) {
    const size_t start = i;
    char32_t c;
    if (DecodeUtf8(bytes, i, c)) {
      AppendUtf16(out, c);
    } else {
      // One stray byte at a time, so that a valid sequence after it is kept.
      out.push_back(static_cast<char16_t>(0xDC00 + static_cast<unsigned char>(bytes[start])));
      // The decoder may have skipped several bytes. For E2 82 41 this goes back to 82, giving
      // DCE2, DC82 and then the letter A.
      i = start + 1;
    }
  }
  return out;
}

std::string HostNameFromWide(std::u16string_view text) {
  std::string out;
  size_t i = 0;
  while (i < text.size() && text[i] < 0x80) ++i;  // an ASCII start is copied as it is
  out.resize(i);
  for (size_t k = 0; k < i; ++k) out[k] = static_cast<char>(text[k]);
  while (i < text.size()) {
    // Saved first, because the decoder advances the index and replaces an unpaired surrogate with
    // U+FFFD.
    const char16_t unit = text[i];
    char32_t c;
    if (!DecodeUtf16(text, i, c) && unit >= 0xDC80 && unit <= 0xDCFF) {
      // Undoes the mapping of WideFromHostName: DCE2 becomes the byte E2 again. Other unpaired
      // surrogates go out as U+FFFD below.
      out.push_back(static_cast<char>(unit - 0xDC00));
    } else {
      AppendUtf8(out, c);
    }
  }
  return out;
}

std::string HostPath(std::u16string_view path) {
  std::string out = HostNameFromWide(path);
  // Replacing single bytes cannot damage a character, since no byte of a multi-byte UTF-8 sequence
  // equals a backslash.
  for (char& c : out) {
    if (c == '\\') c = '/';
  }
  return out;
}

std::u16string WindowsPath(std::string_view host_path) {
  std::u16string out = WideFromHostName(host_path);
  for (char16_t& c : out) {
    if (c == u'/') c = u'\\';
  }
  return out;
}

// On success returns the length without the NUL, otherwise the size needed with it, leaving the
// buffer untouched. "abc" with size 3 returns 4; with size 4 it is copied and returns 3. Given a
// buffer, a result below size therefore means success.
DWORD CopyOut(std::u16string_view text, LPWSTR buffer, DWORD size) {
  if (!buffer || text.size() >= size) return static_cast<DWORD>(text.size() + 1);
  text.copy(buffer, text.size());
  buffer[text.size()] = u'\0';
  return static_cast<DWORD>(text.size());
}

namespace {

struct ErrnoMapping {
  int err;
  DWORD error;
};
// Searched from the top in both directions, so the first row that matches wins and row order
// matters. ENOENT gives ERROR_FILE_NOT_FOUND, while ERROR_PATH_NOT_FOUND leads back to ENOENT and
// not to ENOTDIR.
constexpr ErrnoMapping kErrnoTable[] = {
      {0, ERROR_SUCCESS},
      {ENOENT, ERROR_FILE_NOT_FOUND},
      {ENOENT, ERROR_PATH_NOT_FOUND},  // so that a missing directory's message says so
      {ENOTDIR, ERROR_PATH_NOT_FOUND},
      {ELOOP, ERROR_PATH_NOT_FOUND},
      {EMFILE, ERROR_TOO_MANY_OPEN_FILES},
      {ENFILE, ERROR_TOO_MANY_OPEN_FILES},
      {EACCES, ERROR_ACCESS_DENIED},
      {EPERM, ERROR_ACCESS_DENIED},
      {EISDIR, ERROR_ACCESS_DENIED},
      {EROFS, ERROR_WRITE_PROTECT},
      {EBADF, ERROR_INVALID_HANDLE},
      {ENOMEM, ERROR_NOT_ENOUGH_MEMORY},
      {EEXIST, ERROR_FILE_EXISTS},
      {EINVAL, ERROR_INVALID_PARAMETER},
      {EPIPE, ERROR_BROKEN_PIPE},
      {ENOSPC, ERROR_DISK_FULL},
      {ENAMETOOLONG, ERROR_FILENAME_EXCED_RANGE},
      {ENOTEMPTY, ERROR_DIR_NOT_EMPTY},
      {ENOEXEC, ERROR_BAD_EXE_FORMAT},
      {ETXTBSY, ERROR_SHARING_VIOLATION},
      {ENOSYS, ERROR_NOT_SUPPORTED},
      {ETIMEDOUT, ERROR_TIMEOUT},
};

}  // namespace

DWORD ErrorFromErrno(int err) {
  for (const auto& entry : kErrnoTable) {
    if (entry.err == err) return entry.error;
  }
  return ERROR_GEN_FAILURE;
}

int ErrnoFromError(DWORD error) {
  for (const auto& entry : kErrnoTable) {
    if (entry.error == error) return entry.err;
  }
  // Not 0, which is the valid answer for ERROR_SUCCESS.
  return -1;
}

// Builds a string with one wchar_t per code point, as the host's 32-bit wchar_t expects, so a
// surrogate pair becomes one element.
std::wstring HostWideString(const WCHAR* text) {
  std::wstring out;
  const std::u16string_view view = WideView(text);
  for (size_t i = 0; i < view.size();) {
    char32_t c;
    // The result can be ignored, since an unpaired surrogate leaves U+FFFD in c.
    DecodeUtf16(view, i, c);
    out.push_back(static_cast<wchar_t>(c));
  }
  return out;
}

std::wstring HostWidePath(const WCHAR* path) {
  std::wstring out = HostWideString(path);
  for (wchar_t& c : out) {
    if (c == L'\\') c = L'/';
  }
  return out;
}

}  // namespace zelvo::win32

using namespace zelvo::win32;

DWORD GetLastError() { return t_last_error; }
void SetLastError(DWORD dwErrCode) { t_last_error = dwErrCode; }

// Both directions: a length of -1 takes the NUL along; an output size of 0
// asks for the size; too small an output fails with ERROR_INSUFFICIENT_BUFFER.
namespace {
template <class Text>
INT CopyConverted(const Text& converted, typename Text::value_type* out, INT size) {
  if (size == 0) return static_cast<INT>(converted.size());
  // An exact fit is accepted and no NUL is added: "ab" passed with length 2 fills two places and
  // stays unterminated, while length -1 needs three.
  if (converted.size() > static_cast<size_t>(size)) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  converted.copy(out, converted.size());
  return static_cast<INT>(converted.size());
}
}  // namespace

INT MultiByteToWideChar(UINT CodePage, DWORD dwFlags, LPCSTR lpMultiByteStr, INT cbMultiByte,
                        LPWSTR lpWideCharStr, INT cchWideChar) {
  if ((CodePage != CP_UTF8 && CodePage != CP_ACP) || !lpMultiByteStr || cbMultiByte == 0 || cchWideChar < 0 ||
      (cchWideChar > 0 && !lpWideCharStr)) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  // Any negative length counts as -1, and the extra one makes the NUL part of the converted text.
  const size_t length = cbMultiByte < 0 ? std::strlen(lpMultiByteStr) + 1 : static_cast<size_t>(cbMultiByte);
  std::u16string wide;
  if (!ToWide(std::string_view(lpMultiByteStr, length), wide, dwFlags & MB_ERR_INVALID_CHARS)) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  }
  return CopyConverted(wide, lpWideCharStr, cchWideChar);
}

INT WideCharToMultiByte(UINT CodePage, DWORD dwFlags, LPCWSTR lpWideCharStr, INT cchWideChar,
                        LPSTR lpMultiByteStr, INT cbMultiByte, LPCSTR lpDefaultChar, LPBOOL lpUsedDefaultChar) {
  // UTF-8 has no default character: Windows requires both to be NULL.
  if ((CodePage != CP_UTF8 && CodePage != CP_ACP) || !lpWideCharStr || cchWideChar == 0 || cbMultiByte < 0 ||
      (cbMultiByte > 0 && !lpMultiByteStr) || lpDefaultChar || lpUsedDefaultChar) {
    return Fail(ERROR_INVALID_PARAMETER, 0);
  }
  const size_t length =
      cchWideChar < 0 ? std::char_traits<char16_t>::length(lpWideCharStr) + 1 : static_cast<size_t>(cchWideChar);
  std::string narrow;
  if (!ToUtf8(std::u16string_view(lpWideCharStr, length), narrow, dwFlags & WC_ERR_INVALID_CHARS)) {
    return Fail(ERROR_NO_UNICODE_TRANSLATION, 0);
  }
  return CopyConverted(narrow, lpMultiByteStr, cbMultiByte);
}

DWORD FormatMessageA(DWORD dwFlags, LPCVOID lpSource, DWORD dwMessageId, DWORD, LPSTR lpBuffer, DWORD nSize,
                     va_list*) {
  const DWORD supported = FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS | FORMAT_MESSAGE_ALLOCATE_BUFFER;
  if (!(dwFlags & FORMAT_MESSAGE_FROM_SYSTEM) || (dwFlags & ~supported) || lpSource || !lpBuffer)
    return Fail(ERROR_INVALID_PARAMETER, 0);
  // Message text comes from the host's description of the matching errno, so a code that is not in
  // the table has no message.
  int err = ErrnoFromError(dwMessageId);
  if (err < 0) return Fail(ERROR_MR_MID_NOT_FOUND, 0);
  std::string text = dwMessageId == ERROR_SUCCESS ? "The operation completed successfully." : strerror(err);
  text += ".\r\n";
  const auto n = static_cast<DWORD>(text.size());
  if (dwFlags & FORMAT_MESSAGE_ALLOCATE_BUFFER) {
    // The block holds at least the text with its NUL, and at least nSize characters if the caller
    // asked for more. It comes from LocalAlloc and passes to the caller, who receives its address
    // through lpBuffer.
    auto* block = static_cast<char*>(LocalAlloc(LMEM_FIXED, std::max<DWORD>(n + 1, nSize)));
    if (!block) return Fail(ERROR_NOT_ENOUGH_MEMORY, 0);
    memcpy(block, text.c_str(), n + 1);
    *reinterpret_cast<LPSTR*>(lpBuffer) = block;
    return n;
  }
  if (n + 1 > nSize) return Fail(ERROR_INSUFFICIENT_BUFFER, 0);
  memcpy(lpBuffer, text.c_str(), n + 1);
  return n;
}
