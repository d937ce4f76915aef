// The C runtime's wide globals, formatted output and streams.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "internal.h"
#include "ucrt.h"

// Provides the wide-character side of the C runtime: program arguments, formatted output, file
// opening and a few string functions. StartRuntime fills these three globals, which are zero or
// null until it has run. The printf functions format into a UTF-16 string first, then copy it to
// the caller's buffer or write it to the stream as UTF-8. Files opened without "b" go through a
// custom stdio stream that translates line ends over a host descriptor.
int __argc = 0;
WCHAR** __wargv = nullptr;
WCHAR* _wpgmptr = nullptr;

using namespace zelvo::win32;

namespace {

// Returns the count of UTF-16 units, not of the bytes written, or -1 on a short write.
int WriteWide(FILE* stream, const std::u16string& text) {
  const std::string bytes = Utf8FromWide(text);
  if (std::fwrite(bytes.data(), 1, bytes.size(), stream) != bytes.size()) return -1;
  return static_cast<int>(text.size());
}

// A text-mode stream: "\r\n" reads as "\n" and "\n" writes as "\r\n".
struct TextStream {
  int fd;
  int carry = -1;  // a byte read ahead after a carriage return

  // Translation never lengthens the data, so out cannot overflow. Returning 0 would mean end of
  // file to stdio, hence it happens only when nothing at all was read.
  ssize_t Read(char* out, size_t size) {
    size_t produced = 0;
    while (produced == 0) {
      char raw[4096];
      size_t have = 0;
      // The byte read ahead last time goes first and takes part in translation again, so a carried
      // carriage return can still pair with a line feed.
      if (carry >= 0) raw[have++] = static_cast<char>(carry), carry = -1;
      const ssize_t n = ReadSome(raw + have, std::min(size, sizeof raw) - have);
      if (n < 0) return -1;
      have += static_cast<size_t>(n);
      if (have == 0) return 0;
      for (size_t k = 0; k < have; ++k) {
        if (raw[k] != '\r') {
          out[produced++] = raw[k];
          continue;
        }
        if (k + 1 < have) {
          // Skipping to the line feed drops the carriage return; a lone one is kept, so "\r\r\n"
          // reads as "\r\n".
          if (raw[k + 1] == '\n') ++k;
          out[produced++] = raw[k];
          continue;
        }
        // A carriage return at the end of what was read: look one byte on.
        char next;
        const ssize_t m = ReadSome(&next, 1);
        if (m == 1 && next == '\n') {
          out[produced++] = '\n';
        } else {
          out[produced++] = '\r';
          // Held for the next call, as out may have no room for it. Unsigned storage keeps byte
          // 0xFF distinct from -1, which means empty.
          if (m == 1) carry = static_cast<unsigned char>(next);
        }
      }
    }
    return static_cast<ssize_t>(produced);
  }

  ssize_t ReadSome(char* out, size_t size) {
    ssize_t n;
    do {
      n = read(fd, out, size);
    } while (n == -1 && errno == EINTR);
    return n;
  }

  // Each line feed gains a carriage return, so "a\nb" puts four bytes in the file. The return
  // value is still 3, because stdio counts the bytes it passed in.
  ssize_t Write(const char* data, size_t size) {
    std::string translated;
    translated.reserve(size + size / 8);
    for (size_t k = 0; k < size; ++k) {
      if (data[k] == '\n') translated.push_back('\r');
      translated.push_back(data[k]);
    }
    // write may take part of the data, so the loop continues from where it stopped.
    for (size_t done = 0; done < translated.size();) {
      const ssize_t n = write(fd, translated.data() + done, translated.size() - done);
      if (n == -1 && errno == EINTR) continue;
      if (n <= 0) return 0;  // the stream reports the error
      done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(size);
  }
};

// Takes over fd: closing the stream closes it and frees the state, and a failure here does both at
// once.
FILE* OpenTextStream(int fd, const char* mode) {
  auto* stream = new TextStream{fd};
  cookie_io_functions_t io{
      [](void* c, char* buf, size_t size) { return static_cast<TextStream*>(c)->Read(buf, size); },
      [](void* c, const char* buf, size_t size) { return static_cast<TextStream*>(c)->Write(buf, size); },
      [](void* c, off64_t* offset, int whence) {
        auto* s = static_cast<TextStream*>(c);
        const off64_t at = lseek64(s->fd, *offset, whence);
        if (at < 0) return -1;
        // The byte read ahead belongs to the old position.
        s->carry = -1;
        *offset = at;
        return 0;
      },
      [](void* c) {
        auto* s = static_cast<TextStream*>(c);
        const int rc = close(s->fd);
        delete s;
        return rc;
      },
  };
  FILE* file = fopencookie(stream, mode, io);
  if (!file) {
    close(fd);
    delete stream;
  }
  return file;
}

}  // namespace

int vfwprintf(FILE* stream, const WCHAR* format, va_list args) {
  std::u16string text;
  FormatWide(text, format, args);
  return WriteWide(stream, text);
}

int fwprintf(FILE* stream, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf(stream, format, args);
  va_end(args);
  return n;
}

int wprintf(const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vfwprintf(stdout, format, args);
  va_end(args);
  return n;
}

// Text that does not fit is cut, terminated and reported as -1: "hello" with count 4 leaves "hel",
// while count 6 returns 5.
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args) {
  std::u16string text;
  FormatWide(text, format, args);
  if (!buffer || count == 0) return -1;
  const size_t n = std::min(text.size(), count - 1);
  text.copy(buffer, n);
  buffer[n] = u'\0';
  return n == text.size() ? static_cast<int>(n) : -1;
}

int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...) {
  va_list args;
  va_start(args, format);
  const int n = vswprintf(buffer, count, format, args);
  va_end(args);
  return n;
}

// The length leaves out the NUL, so a buffer for vswprintf needs one more.
int _vscwprintf(const WCHAR* format, va_list args) {
  std::u16string text;
  FormatWide(text, format, args);
  return static_cast<int>(text.size());
}

FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int /*shflag: no share modes here*/) {
  if (!filename || !mode) {
    errno = EINVAL;
    return nullptr;
  }
  const std::string flags = Utf8FromWide(mode);
  int open_flags = O_CLOEXEC;
  // An empty mode falls to the default case and fails, which is why substr(1) and flags[0] can be
  // used further down.
  switch (flags.empty() ? '\0' : flags[0]) {
    case 'r': open_flags |= O_RDONLY; break;
    case 'w': open_flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
    case 'a': open_flags |= O_WRONLY | O_CREAT | O_APPEND; break;
    default: errno = EINVAL; return nullptr;
  }
  bool binary = false;
  for (char c : flags.substr(1)) {
    // Swaps the access mode but keeps creation, truncation and append flags, so "w+" still empties
    // the file.
    if (c == '+') open_flags = (open_flags & ~(O_WRONLY | O_RDONLY)) | O_RDWR;
    else if (c == 'b') binary = true;
    else if (c == 'x') open_flags |= O_EXCL;
    else if (c != 't') {
      errno = EINVAL;  // ccs= encodings and the rest are not supported
      return nullptr;
    }
  }
  const int fd = open(HostPath(filename).c_str(), open_flags, 0666);
  if (fd == -1) return nullptr;
  // Only the access letter and plus are passed on, since open has already applied the rest.
  // Read-only is 0 and write-only 1, so the O_RDWR bit is set just for a plus.
  const std::string host_mode = std::string(1, flags[0]) + ((open_flags & O_RDWR) ? "+" : "");
  if (!binary) return OpenTextStream(fd, host_mode.c_str());
  FILE* file = fdopen(fd, host_mode.c_str());
  if (!file) close(fd);
  return file;
}

FILE* _wfopen(const WCHAR* filename, const WCHAR* mode) { return _wfsopen(filename, mode, _SH_DENYNO); }

size_t wcslen(const WCHAR* s) { return std::char_traits<char16_t>::length(s); }

// Compares UTF-16 units as unsigned numbers, so a character above U+FFFF, starting at D800 or
// higher, sorts before U+FFFD.
int wcscmp(const WCHAR* a, const WCHAR* b) {
  for (; *a && *a == *b; ++a, ++b) {
  }
  return *a < *b ? -1 : *a > *b ? 1 : 0;
}

// The copy comes from malloc and the caller releases it with free.
WCHAR* _wcsdup(const WCHAR* s) {
  if (!s) {
    errno = EINVAL;
    return nullptr;
  }
  const size_t bytes = (wcslen(s) + 1) * sizeof(WCHAR);
  auto* copy = static_cast<WCHAR*>(std::malloc(bytes));
  if (copy) std::memcpy(copy, s, bytes);
  return copy;
}

namespace zelvo::win32 {

void StartRuntime() {
  std::vector<std::u16string> args;
  if (HasRawCommandLine()) {
    args = SplitCommandLine(ProcessCommandLine(), ArgvRules::kRuntime);
  } else {
    // The first argument is the program and becomes a Windows path. The others keep their slashes,
    // which may start an option or belong to plain text.
    for (const auto& arg : HostArgv()) args.push_back(args.empty() ? WindowsPath(arg) : WideFromUtf8(arg));
  }
  // Kept for the life of the process, as the runtime keeps them.
  __wargv = new WCHAR*[args.size() + 1];
  for (size_t k = 0; k < args.size(); ++k) __wargv[k] = _wcsdup(args[k].c_str());
  __wargv[args.size()] = nullptr;
  __argc = static_cast<int>(args.size());
  // Static, because _wpgmptr points into this string after the function returns.
  static std::u16string program = WindowsPath(HostProgramPath());
  _wpgmptr = program.data();
  // Removed after the arguments are built, so that processes started later do not inherit it.
  unsetenv(kRawCommandLineVariable);
}

// Returns a pointer into the process command line, not a copy, past the program name and the
// blanks after it. Blanks inside quotes do not end the name: "C:\my app.exe" -x, with the quotes
// as shown, gives -x. Without arguments the result is an empty string.
LPWSTR CommandLineTail() {
  LPWSTR p = GetCommandLineW();
  for (bool quoted = false; *p && (quoted || (*p != u' ' && *p != u'\t')); ++p) {
    if (*p == u'"') quoted = !quoted;
  }
  while (*p == u' ' || *p == u'\t') ++p;
  return p;
}

}  // namespace zelvo::win32
