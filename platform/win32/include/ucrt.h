// The wide-character part of the C runtime library that Windows programs link:
// the start-up globals, formatted output with the runtime's wide conventions,
// streams opened by wide names, and wide strings. Names and meanings are the
// runtime's; WCHAR strings are UTF-16 and go out as UTF-8.
//
// Format conventions (as in the runtime's wide functions): %s and %c take wide
// text, %hs/%S and %hc/%C narrow (UTF-8) text, %ls/%lc wide; integers take
// h, l, ll, I64, I32, z, j and t; %p prints 16 upper-case hex digits. Floating
// conversions are not supported and are copied as written.
//
// Streams: text mode (the default, or "t") drops a carriage return before a
// line feed on reading and writes every line feed as carriage return and line
// feed; "b" is binary. Share flags are accepted and not enforced. The standard
// streams keep the host's line ends.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdio>

#include "windef.h"

// Set by the program entry before wmain/wWinMain runs: the runtime's split of
// the command line and the program's full path.
extern int __argc;
extern WCHAR** __wargv;
extern WCHAR* _wpgmptr;

// The console program's entry, defined by the program.
int wmain(int argc, WCHAR** argv);

int fwprintf(FILE* stream, const WCHAR* format, ...);
int vfwprintf(FILE* stream, const WCHAR* format, va_list args);
int wprintf(const WCHAR* format, ...);
// Writes at most count units including the NUL; returns -1 when the text was
// cut (it is still NUL-terminated when count > 0).
int swprintf(WCHAR* buffer, size_t count, const WCHAR* format, ...);
int vswprintf(WCHAR* buffer, size_t count, const WCHAR* format, va_list args);
// The number of units the formatted text needs, without the NUL.
int _vscwprintf(const WCHAR* format, va_list args);

#define _SH_DENYRW 0x10
#define _SH_DENYWR 0x20
#define _SH_DENYRD 0x30
#define _SH_DENYNO 0x40
FILE* _wfopen(const WCHAR* filename, const WCHAR* mode);
FILE* _wfsopen(const WCHAR* filename, const WCHAR* mode, int shflag);

size_t wcslen(const WCHAR* s);
int wcscmp(const WCHAR* a, const WCHAR* b);
WCHAR* _wcsdup(const WCHAR* s);

// The runtime's _putenv on the process environment: "NAME=value" sets,
// "NAME=" removes; anything else (no '=', an empty name) returns -1 with
// errno EINVAL. Returns 0 on success.
int _putenv(const char* envstring);
