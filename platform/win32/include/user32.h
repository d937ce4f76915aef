// user32: message boxes and wsprintfW.
//
// There is no window system: a message box is written to the standard error
// stream as "<caption>: <text>" and, when ZELVO_WIN32_MESSAGEBOX_LOG names a
// file, appended to it as one JSON line {"owner", "type", "caption", "text"}.
// It returns at once with the answer of its first button (IDOK for MB_OK).
#pragma once

#include "windef.h"

#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_YESNO 0x00000004u
#define MB_ICONERROR 0x00000010u
#define MB_ICONWARNING 0x00000030u
#define MB_ICONINFORMATION 0x00000040u

#define SW_SHOWDEFAULT 10

#define IDOK 1
#define IDCANCEL 2
#define IDYES 6
#define IDNO 7

INT MessageBoxW(HWND hWnd, LPCWSTR lpText, LPCWSTR lpCaption, UINT uType);

// Formats as the C runtime's wide functions do (%s is a wide string, %hs a
// narrow UTF-8 one), writing at most 1024 units including the NUL; returns the
// number of units written without the NUL.
INT wsprintfW(LPWSTR lpOut, LPCWSTR lpFmt, ...);

// System parameters: only the foreground lock time-out (milliseconds), kept
// in the registry store as the DWORD HKCU\Control Panel\Desktop
// "ForegroundLockTimeout" (200000 until set). GET writes a DWORD to pvParam;
// SET takes the value in pvParam itself. Other actions fail with
// ERROR_INVALID_PARAMETER.
#define SPI_GETFOREGROUNDLOCKTIMEOUT 0x2000
#define SPI_SETFOREGROUNDLOCKTIMEOUT 0x2001
#define SPIF_UPDATEINIFILE 0x0001
#define SPIF_SENDCHANGE 0x0002
BOOL SystemParametersInfoA(UINT uiAction, UINT uiParam, PVOID pvParam, UINT fWinIni);
