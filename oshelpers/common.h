// What ossundry and fileprobe share: the text argument routine, UTF-16 text
// in both directions, and the OSError the interpreter builds on Windows from
// a Windows error code.
#pragma once

#define PY_SSIZE_T_CLEAN
#include <Python.h>

#include <string>

#include <windows.h>

#include "../pysource/common/ref.h"

namespace zelvo::oshelpers {

// Bytes that are not UTF-8 are reported on sys.stderr (the decoding error,
// then "Input string is: " and the argument's repr); then either decoded with
// U+FFFD in their place, or the decoding error is raised.
enum class BadBytes { kReplace, kRaise };

// A str as it comes; bytes decoded as UTF-8; anything else a TypeError.
Ref ToUnicodeArg(PyObject* arg, BadBytes bad = BadBytes::kReplace);

// A str as the UTF-16 units of its code points. Lone surrogates are kept as
// they are, so the U+DC80..U+DCFF that stand for a host name's stray bytes
// reach the Windows layer unchanged. False (with ValueError set) when the
// text holds a NUL, which no Windows call could take.
bool WideFromStr(PyObject* str, std::u16string& out);

// A str for the calls that take host bytes (the ANSI calls, _putenv): UTF-8,
// with each U+DC80..U+DCFF turned back into the stray byte it stands for, as
// os.fsencode gives it, so a name read from the host reaches the same file.
// A NUL raises ValueError, as the "s" argument code does; any other lone
// surrogate, which no host name holds, raises UnicodeEncodeError.
Ref HostBytesFromStr(PyObject* str);

// UTF-16 units as a str, lone surrogates kept.
Ref StrFromWide(const WCHAR* text, size_t length);
Ref StrFromWide(const WCHAR* text);  // up to the NUL

// The errno that the interpreter maps a Windows error code to on Windows.
int ErrnoFromWindowsError(DWORD code);

// What PyErr_SetFromWindowsErr gives on Windows: the OSError subclass of the
// errno the code maps to, with the system's message text (without its
// trailing dot and line end) and the `winerror` attribute. A code of 0 takes
// GetLastError(). Returns null for the caller to return.
PyObject* SetFromWindowsErr(DWORD code);
// The same with a message of the caller's.
PyObject* SetWindowsError(DWORD code, const char* message);

}  // namespace zelvo::oshelpers
