/*
 * Converts text between Python objects and the forms Windows calls take, and turns Windows error
 * codes into OSError. An argument can pass through ToUnicodeArg and then WideFromStr on its way to
 * a wide call; StrFromWide brings results back. A conversion that returns an empty Ref or false
 * leaves a Python exception set, so the caller only has to return. The conversions and error
 * builders use the Python API and need the interpreter lock held.
 */
#include "common.h"

#include <cstring>

namespace zelvo::oshelpers {

Ref ToUnicodeArg(PyObject* arg, BadBytes bad) {
  if (PyUnicode_Check(arg)) return Ref::borrow(arg);
  if (!PyBytes_Check(arg)) {
    PyErr_SetString(PyExc_TypeError, "arg must be an unicode object or a utf8 encoded str object");
    return {};
  }
  const char* data = PyBytes_AS_STRING(arg);
  const Py_ssize_t size = PyBytes_GET_SIZE(arg);
  Ref text = Ref::steal(PyUnicode_DecodeUTF8(data, size, "strict"));
  if (text) return text;
  // The error is taken out of the interpreter so that the reporting below starts with none set,
  // and so that it can still be raised afterwards.
  Ref error = Ref::steal(PyErr_GetRaisedException());
  PyObject* stderr_file = PySys_GetObject("stderr");  // borrowed
  if (stderr_file && stderr_file != Py_None) {
    // Printing can run Python code that rebinds sys.stderr, so the borrowed object is held until
    // the last write.
    Ref keep = Ref::borrow(stderr_file);
    // PyErr_Print consumes the reference it is given; the extra one keeps the error alive for
    // kRaise.
    PyErr_SetRaisedException(error.newref());
    PyErr_Print();
    if (PyFile_WriteString("Input string is: ", keep.get()) < 0 || PyFile_WriteObject(arg, keep.get(), 0) < 0 ||
        PyFile_WriteString("\n", keep.get()) < 0) {
      // A failed report is dropped: it must not replace the decoding error or make the kReplace
      // result look like a failure.
      PyErr_Clear();
    }
  }
  if (bad == BadBytes::kRaise) {
    PyErr_SetRaisedException(error.release());
    return {};
  }
  return Ref::steal(PyUnicode_DecodeUTF8(data, size, "replace"));
}

bool WideFromStr(PyObject* str, std::u16string& out) {
  const Py_ssize_t length = PyUnicode_GET_LENGTH(str);
  const int kind = PyUnicode_KIND(str);
  const void* data = PyUnicode_DATA(str);
  if (kind == PyUnicode_1BYTE_KIND) {  // the common case: no pairs, one unit per character
    const auto* chars = static_cast<const Py_UCS1*>(data);
    if (std::memchr(chars, 0, static_cast<size_t>(length))) {
      PyErr_SetString(PyExc_ValueError, "embedded null character");
      return false;
    }
    out.assign(chars, chars + length);
    return true;
  }
  out.clear();
  out.reserve(static_cast<size_t>(length));
  for (Py_ssize_t i = 0; i < length; ++i) {
    const Py_UCS4 c = PyUnicode_READ(kind, data, i);
    if (c == 0) {
      PyErr_SetString(PyExc_ValueError, "embedded null character");
      // Here `out` already holds the units before the NUL, so it must not be used after a false
      // return.
      return false;
    }
    if (c >= 0x10000) {
      // U+1F600 leaves 0xF600 after the subtraction: the upper bits give 0xD83D, the lower ten
      // 0xDE00.
      out.push_back(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      out.push_back(static_cast<char16_t>(c));
    }
  }
  return true;
}

Ref HostBytesFromStr(PyObject* str) {
  Ref bytes = Ref::steal(PyUnicode_AsEncodedString(str, "utf-8", "surrogateescape"));
  if (!bytes) return {};
  // Checked on the encoded bytes, since a C string call would silently stop at the first zero.
  if (std::memchr(PyBytes_AS_STRING(bytes.get()), 0, static_cast<size_t>(PyBytes_GET_SIZE(bytes.get())))) {
    PyErr_SetString(PyExc_ValueError, "embedded null character");
    return {};
  }
  return bytes;
}

Ref StrFromWide(const WCHAR* text, size_t length) {
  size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  // Pure ASCII, the empty text included, needs no decoder: each unit is copied into one byte.
  if (ascii == length) {
    PyObject* out = PyUnicode_New(static_cast<Py_ssize_t>(length), 127);
    if (!out) return {};
    Py_UCS1* chars = PyUnicode_1BYTE_DATA(out);
    for (size_t k = 0; k < length; ++k) chars[k] = static_cast<Py_UCS1>(text[k]);
    return Ref::steal(out);
  }
  // A fixed byte order also keeps a leading U+FEFF as a character; with 0 the decoder would
  // consume it as a byte order mark.
  int byteorder = -1;  // little-endian, which is how char16_t lies in memory here
  static_assert(sizeof(WCHAR) == 2);
  return Ref::steal(PyUnicode_DecodeUTF16(reinterpret_cast<const char*>(text), static_cast<Py_ssize_t>(length * 2),
                                          "surrogatepass", &byteorder));
}

Ref StrFromWide(const WCHAR* text) { return StrFromWide(text, std::char_traits<char16_t>::length(text)); }

// Exact entries come first, then two ranges, then EINVAL. Code 2 gives ENOENT from the table, 32
// falls in 19 to 36 and gives EACCES, and 0 matches nothing and gives EINVAL.
int ErrnoFromWindowsError(DWORD code) {
  // The interpreter's own table for Windows error codes.
  struct Mapping {
    DWORD code;
    int err;
  };
  static constexpr Mapping kTable[] = {
      {1, EINVAL},   {2, ENOENT},    {3, ENOENT},   {4, EMFILE},  {5, EACCES},     {6, EBADF},   {7, ENOMEM},
      {8, ENOMEM},   {9, ENOMEM},    {10, E2BIG},   {11, ENOEXEC}, {12, EINVAL},   {13, EINVAL}, {15, ENOENT},
      {16, EACCES},  {17, EXDEV},    {18, ENOENT},  {53, ENOENT}, {65, EACCES},    {67, ENOENT}, {80, EEXIST},
      {82, EACCES},  {83, EACCES},   {87, EINVAL},  {89, EAGAIN}, {108, EACCES},   {109, EPIPE}, {112, ENOSPC},
      {114, EBADF},  {123, ENOENT},  {128, ECHILD}, {129, ECHILD}, {130, EBADF},   {131, EINVAL}, {132, EACCES},
      {145, ENOTEMPTY}, {158, EACCES}, {161, ENOENT}, {164, EAGAIN}, {167, EACCES}, {183, EEXIST}, {206, ENOENT},
      {215, EAGAIN}, {267, ENOTDIR}, {1816, ENOMEM},
  };
  for (const auto& entry : kTable) {
    if (entry.code == code) return entry.err;
  }
  if (code >= 19 && code <= 36) return EACCES;   // write-protect to sharing-buffer-exceeded
  if (code >= 188 && code <= 202) return ENOEXEC;  // invalid-starting-codeseg to infloop-in-reloc-chain
  return EINVAL;
}

PyObject* SetWindowsError(DWORD code, const char* message) {
  Ref error = Ref::steal(PyObject_CallFunction(PyExc_OSError, "isOi", ErrnoFromWindowsError(code), message, Py_None,
                                               static_cast<int>(code)));
  if (!error) return nullptr;
#ifndef _WIN32
  // Only the Windows build of the interpreter gives OSError this attribute.
  Ref winerror = Ref::steal(PyLong_FromUnsignedLong(code));
  if (!winerror || PyObject_SetAttrString(error.get(), "winerror", winerror.get()) < 0) return nullptr;
#endif
  // Calling OSError picks a subclass by errno, such as FileNotFoundError for ENOENT, so the type
  // is read from the object made.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.get())), error.get());
  return nullptr;
}

PyObject* SetFromWindowsErr(DWORD code) {
#ifdef _WIN32
  return PyErr_SetFromWindowsErr(static_cast<int>(code));
#else
  // Read before any other call here can overwrite the thread's last error.
  if (code == 0) code = GetLastError();
  char* text = nullptr;
  // The system allocates the buffer, released by LocalFree below. IGNORE_INSERTS leaves
  // placeholders such as %1 as text, as there are no arguments to fill them.
  const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                                 reinterpret_cast<LPSTR>(&text), 0, nullptr);
  std::string message;
  if (n && text) {
    // The unsigned cast in the loop keeps bytes from 0x80 up from counting as negative and being
    // trimmed as blanks.
    message.assign(text, n);
    // As the interpreter trims it: trailing blanks, line ends and dots.
    while (!message.empty() && (static_cast<unsigned char>(message.back()) <= ' ' || message.back() == '.'))
      message.pop_back();
  } else {
    char fallback[32];
    // Code 999 gives "Windows Error 0x3e7"; eight hex digits and the NUL need 25 bytes, so 32
    // suffice.
    std::snprintf(fallback, sizeof fallback, "Windows Error 0x%x", static_cast<unsigned>(code));
    message = fallback;
  }
  if (text) LocalFree(text);
  return SetWindowsError(code, message.c_str());
#endif
}

}  // namespace zelvo::oshelpers
